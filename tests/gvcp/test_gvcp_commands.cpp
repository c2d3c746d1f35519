// Register and memory commands as the camera receives them: exact bytes of
// every command the library sends, and the values that come back.

#include "ApiTestFixture.h"
#include "api/COpticoreAPI.h"

#include <algorithm>
#include <future>
#include <iterator>

namespace ovra::test {
namespace {

using namespace std::chrono_literals;
using TBytes = std::vector<uint8_t>;

// The length counts only the bytes after this 8-byte header, and every field of two bytes goes
// high byte first: Header(0x01, 0x0082, 8, 0x0102) gives 42 01 00 82 00 08 01 02. Tests mostly
// pass the id found at offset 6 of the received command, so a comparison pins its size and every
// byte except the id.
TBytes Header(uint8_t flags, uint16_t command, uint16_t length, uint16_t id)
{
    return {0x42,
            flags,
            uint8_t(command >> 8),
            uint8_t(command),
            uint8_t(length >> 8),
            uint8_t(length),
            uint8_t(id >> 8),
            uint8_t(id)};
}

// Appends high byte first, the shifts running 24, 16, 8, 0: 0x0D08 becomes 00 00 0D 08.
void Append32(TBytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (24 - 8 * i)));
}

using CGvcpCommandTest = CApiTest;

TEST_F(CGvcpCommandTest, DiscoveryAndClaimAreSentAsSpecifiedAndListTheCamera)
{
    IDevice* device = ConnectCamera();
    ASSERT_NE(device, nullptr) << connectFailure;
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(camera->IsControlChannelHeld());
    EXPECT_EQ(device->GetMacAddress(), camera->Config().mac);
    EXPECT_EQ(device->GetSerialNumber(), camera->Config().serial);

    // The search that listed the camera, then the connect's own look at its
    // address (a try more each, should an answer come late).
    const auto discovery = Received(0x0002);
    ASSERT_GE(discovery.size(), 2u);
    for (const auto& search : discovery) {
        EXPECT_EQ(search, Header(0x01, 0x0002, 0, BeU16(search, 6)));
        // Request id 0 must not appear on the wire.
        EXPECT_NE(BeU16(search, 6), 0);
    }

    // The claim is the first write.
    const auto writes = Received(0x0082);
    ASSERT_FALSE(writes.empty());
    // The claim's id is computed from the last discovery instead of copied from the claim, so a
    // command sent between the two would break the comparison.
    TBytes expected = Header(0x01, 0x0082, 8, BeU16(discovery.back(), 6) + 1);
    Append32(expected, 0x0A00);
    Append32(expected, 1);
    EXPECT_EQ(writes.front(), expected) << "the claim takes the next request id";
    // Offset 8 holds the first address of a write. Connecting may write other registers too, but
    // 0x0A00 just once.
    EXPECT_EQ(std::count_if(writes.begin(), writes.end(), [](const TBytes& w) { return BeU32(w, 8) == 0x0A00; }), 1);
    EXPECT_EQ(events.Events(), std::vector<std::string>{"connect"});
}

TEST_F(CGvcpCommandTest, WriteThenReadRegisterRoundTrips)
{
    IDevice* device = ConnectCamera();
    ASSERT_NE(device, nullptr) << connectFailure;
    // Drops the traffic of the connect, whose claim is also a 0x0082 write and would upset the
    // count of one below.
    camera->Transcript().Clear();

    // Starts as an error so that the success checked afterwards can only come from the call. The
    // same reset precedes the read.
    _GEV_STATUS status = GEV_STATUS_ERROR;
    ASSERT_TRUE(api.Facade().SetRegister(Concrete(device), 0x0D08, 0x1234, &status, 0.0, 0x01));
    EXPECT_EQ(status, GEV_STATUS_SUCCESS);
    // Asks the simulated camera itself, so a write and a read that were wrong in the same way
    // could not hide each other.
    EXPECT_EQ(camera->GetRegister(0x0D08), 0x1234u);

    uint32_t value = 0;
    status = GEV_STATUS_ERROR;
    ASSERT_TRUE(api.Facade().GetRegister(Concrete(device), 0x0D08, &value, &status, 0.0, 0x01));
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(status, GEV_STATUS_SUCCESS);

    const auto writes = Received(0x0082);
    ASSERT_EQ(writes.size(), 1u);
    TBytes write = Header(0x01, 0x0082, 8, BeU16(writes[0], 6));
    Append32(write, 0x0D08);
    Append32(write, 0x1234);
    EXPECT_EQ(writes[0], write);

    const auto reads = Received(0x0080);
    ASSERT_EQ(reads.size(), 1u);
    // The read must carry the id right after the write's: both commands draw from one counter and
    // nothing was sent in between. The sum is an int, hence the cast back to 16 bits.
    TBytes read = Header(0x01, 0x0080, 4, uint16_t(BeU16(writes[0], 6) + 1));
    Append32(read, 0x0D08);
    EXPECT_EQ(reads[0], read);
}

// A register or memory command goes out from the caller's thread and its
// successful answer completes it on the socket thread that receives it: the
// round trip never waits for the worker, here held up by a task of its own.
TEST_F(CGvcpCommandTest, RegisterAndMemoryRoundTripsDoNotWaitForTheWorker)
{
    IDevice* device = ConnectCamera();
    ASSERT_NE(device, nullptr) << connectFailure;

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> holding;
    // The task holds its own copy of the shared future, so it can still wait on it after the
    // test's locals are gone. The promise it takes by reference is used only while the test waits
    // for it.
    ASSERT_TRUE(api.Facade().TryPush([released, &holding] {
        holding.set_value();
        released.wait_for(60s); // bounded: a failing test must not hang the worker for ever
    }));
    // Goes on only when the worker is inside the task. Without this wait the round trips could
    // finish before the worker picked the task up, and the test would prove nothing.
    holding.get_future().wait();

    _GEV_STATUS status = GEV_STATUS_ERROR;
    EXPECT_TRUE(api.Facade().SetRegister(Concrete(device), 0x0D08, 0x5678, &status, 0.0, 0x01));
    EXPECT_EQ(status, GEV_STATUS_SUCCESS);
    uint32_t value = 0;
    EXPECT_TRUE(api.Facade().GetRegister(Concrete(device), 0x0D08, &value, &status, 0.0, 0x01));
    EXPECT_EQ(value, 0x5678u);
    const uint32_t addresses[] = {0x0D08, 0x0938};
    uint32_t values[2] = {};
    EXPECT_TRUE(api.Facade().GetRegisterMulti(Concrete(device), 2, addresses, values, nullptr, &status, 0.0, 0x01));
    // Only the first value is checked, because this test never set 0x0938.
    EXPECT_EQ(values[0], 0x5678u);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(api.Facade().SetMemory(Concrete(device), 0x00080000u, 8, bytes, &status, 0.0, 0x01));
    uint8_t back[8] = {};
    EXPECT_TRUE(api.Facade().GetMemory(Concrete(device), 0x00080000u, 8, back, &status, 0.0, 0x01));
    EXPECT_TRUE(std::equal(std::begin(bytes), std::end(bytes), back));
    // Frees the worker at once instead of after its 60 s bound. The checks made while it is held
    // are EXPECTs, since a failing ASSERT would return before this line.
    release.set_value();
}

} // namespace
} // namespace ovra::test

namespace ovra::test {
namespace {

// Connects first and then empties the transcript, so that each test can demand exactly one command
// of a code and compare it byte for byte.
class CGvcpGoldenTest : public CApiTest
{
protected:
    void SetUp() override
    {
        CApiTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so the failure has to be
        // looked for here before the camera is used.
        if (HasFatalFailure())
            return;
        device = ConnectCamera();
        ASSERT_NE(device, nullptr) << connectFailure;
        camera->Transcript().Clear();
    }

    // The only command of that code the camera received since SetUp.
    TBytes Only(uint16_t command)
    {
        const auto all = Received(command);
        // GoogleTest's ASSERT macros cannot be used in a function that returns a value, so a wrong
        // count is recorded and the function goes on. That is why the empty case needs its own
        // return: front() of an empty vector is undefined.
        EXPECT_EQ(all.size(), 1u) << "command 0x" << std::hex << command;
        return all.empty() ? TBytes{} : all.front();
    }

    static constexpr uint32_t kUserMemory = 0x00080000u;
    IDevice* device = nullptr;
};

// Both registers must travel in a single datagram, in the caller's order. Only() fails if the
// library splits them into one command each.
TEST_F(CGvcpGoldenTest, MultiRegisterCommandsCarryEveryPairInOrder)
{
    const uint32_t addresses[] = {0x0D08, 0x0938};
    const uint32_t values[] = {7, 5000};
    uint16_t written = 0;
    _GEV_STATUS status = GEV_STATUS_ERROR;
    ASSERT_TRUE(api.Facade().SetRegisterMulti(Concrete(device), 2, addresses, values, &written, &status, 0.0, 0x01));
    // Counts registers, not bytes.
    EXPECT_EQ(written, 2);
    EXPECT_EQ(status, GEV_STATUS_SUCCESS);
    TBytes write = Only(0x0082);
    // Two pairs of a 4-byte address and a 4-byte value make a length of 16. The read further down
    // carries addresses alone, so its length is 2 × 4 = 8.
    TBytes expected = Header(0x01, 0x0082, 16, BeU16(write, 6));
    for (int i = 0; i < 2; ++i) {
        Append32(expected, addresses[i]);
        Append32(expected, values[i]);
    }
    EXPECT_EQ(write, expected);

    uint32_t read[2] = {};
    ASSERT_TRUE(api.Facade().GetRegisterMulti(Concrete(device), 2, addresses, read, nullptr, &status, 0.0, 0x01));
    EXPECT_EQ(read[0], 7u);
    EXPECT_EQ(read[1], 5000u);
    TBytes readCommand = Only(0x0080);
    expected = Header(0x01, 0x0080, 8, BeU16(readCommand, 6));
    Append32(expected, 0x0D08);
    Append32(expected, 0x0938);
    EXPECT_EQ(readCommand, expected);
}

TEST_F(CGvcpGoldenTest, MemoryCommandsAndTheirData)
{
    const uint32_t urlAddress = 0x0200;
    uint8_t url[16] = {};
    _GEV_STATUS status = GEV_STATUS_ERROR;
    // The flags passed are 0x11, yet the header expected below has 0x01.
    ASSERT_TRUE(api.Facade().GetMemory(Concrete(device), urlAddress, sizeof(url), url, &status, 0.0, 0x11));
    EXPECT_EQ(status, GEV_STATUS_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(url), 6), "local:");
    TBytes read = Only(0x0084);
    TBytes expected = Header(0x01, 0x0084, 8, BeU16(read, 6)); // a read sends only the acknowledge bit
    Append32(expected, urlAddress);
    Append32(expected, sizeof(url)); // reserved 0, then the count
    EXPECT_EQ(read, expected);

    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(api.Facade().SetMemory(Concrete(device), kUserMemory, sizeof(data), data, &status, 0.0, 0x01));
    TBytes write = Only(0x0086);
    // The length is 4 bytes of address plus 8 of data. No count is sent, as the length already
    // implies it.
    expected = Header(0x01, 0x0086, 12, BeU16(write, 6));
    Append32(expected, kUserMemory);
    expected.insert(expected.end(), data, data + sizeof(data));
    EXPECT_EQ(write, expected);
    EXPECT_EQ(camera->GetMemory(kUserMemory, 8), TBytes(data, data + sizeof(data)));
}

TEST_F(CGvcpGoldenTest, WritesWithoutAcknowledgeSucceedAtOnceWithStatusZero)
{
    _GEV_STATUS status = GEV_STATUS_ERROR;
    ASSERT_TRUE(api.Facade().SetRegister(Concrete(device), 0x0D08, 99, &status, 0.0, 0x00));
    EXPECT_EQ(status, GEV_STATUS_SUCCESS);
    // Without an acknowledge the call can return before the camera has the datagram, so the test
    // has to wait before it looks at the transcript.
    ASSERT_TRUE(camera->Transcript().WaitForReceived(0x0082, 1, 2s));
    TBytes write = Only(0x0082);
    EXPECT_EQ(write[1], 0x00) << "the caller's flags byte goes out whole";

    // A read still waits for its answer, and sends only bit 0 of the flags.
    uint32_t value = 0;
    // 0x10 has bit 0 clear, so the camera is not asked to answer and the read can only run into
    // its time-out. The short time-out keeps that quick.
    EXPECT_FALSE(api.Facade().GetRegister(Concrete(device), 0x0D08, &value, &status, kFastPeriod, 0x10));
    TBytes read = Only(0x0080);
    EXPECT_EQ(read[1], 0x00);
    // No read answer left the camera, so the failure above comes from silence and not from a
    // refused read.
    EXPECT_EQ(camera->Transcript().CountSent(0x0081), 0u);
}

TEST_F(CGvcpGoldenTest, PacketDelayAndControlChannelRelease)
{
    ASSERT_TRUE(api.Facade().SetPacketDelay(Concrete(device), nullptr, 0.0, 0x01));
    TBytes delay = Only(0x0082);
    TBytes expected = Header(0x01, 0x0082, 8, BeU16(delay, 6));
    Append32(expected, 0x0D08);
    Append32(expected, 0); // no inter-packet delay, whichever engine receives
    EXPECT_EQ(delay, expected);
    // The release is a 0x0082 write as well, and Only() would otherwise count the packet delay
    // with it.
    camera->Transcript().Clear();

    ASSERT_TRUE(ApiDisconnect(api, device));
    TBytes release = Only(0x0082);
    expected = Header(0x01, 0x0082, 8, BeU16(release, 6));
    Append32(expected, 0x0A00);
    Append32(expected, 0);
    EXPECT_EQ(release, expected);
    // The device object must still answer after the disconnect, now as not connected.
    EXPECT_FALSE(device->IsConnected());
    EXPECT_TRUE(camera->WaitForControlChannel(false, 2s));
    EXPECT_EQ(events.Events(), (std::vector<std::string>{"connect", "disconnect"}));
}

TEST_F(CGvcpGoldenTest, ForceIpIsBroadcastWithTheCameraMac)
{
    // Address 0 is never answered: the attempt succeeds right after sending.
    _GEV_STATUS status = GEV_STATUS_ERROR;
    ASSERT_TRUE(api.Facade().ForceIpAddress(Concrete(device), 0, 0xFFFFFF00u, 0x0A4E00FEu, &status, 0.0, 0x01));
    EXPECT_EQ(status, GEV_STATUS_SUCCESS);
    ASSERT_TRUE(camera->Transcript().WaitForReceived(0x0004, 1, 2s));
    const auto entries = camera->Transcript().Snapshot();
    // Searches the snapshot instead of calling Only(), because the address the datagram was sent
    // to is needed besides its bytes.
    const auto forceIp = std::find_if(entries.begin(), entries.end(), [](const SDatagram& d) {
        return d.direction == SDatagram::EDirection::Received && d.Code() == 0x0004;
    });
    ASSERT_NE(forceIp, entries.end());
    EXPECT_EQ(forceIp->localIp, 0xFFFFFFFFu) << "sent as a limited broadcast";
    TBytes expected = Header(0x01, 0x0004, 56, BeU16(forceIp->bytes, 6));
    // The 8-byte header plus a length of 56 gives 64 bytes. Filling with zeros makes the
    // comparison also demand that every byte not set below is 0, including those of the requested
    // address, which is 0 here.
    expected.resize(64, 0);
    const uint64_t mac = camera->Config().mac;
    // The 48-bit MAC is split: its top 16 bits go to offsets 10 and 11, the low 32 bits to 12 to
    // 15 in the loop.
    expected[10] = uint8_t(mac >> 40);
    expected[11] = uint8_t(mac >> 32);
    // Fills three 4-byte fields side by side, high byte first: the rest of the MAC at 12, the
    // subnet mask at 44 and the gateway at 60. The gateway 0x0A4E00FE ends up as 0A 4E 00 FE in
    // bytes 60 to 63.
    for (int i = 0; i < 4; ++i) {
        expected[12 + i] = uint8_t(mac >> (24 - 8 * i));
        expected[44 + i] = uint8_t(0xFFFFFF00u >> (24 - 8 * i));
        expected[60 + i] = uint8_t(0x0A4E00FEu >> (24 - 8 * i));
    }
    EXPECT_EQ(forceIp->bytes, expected);
}

TEST_F(CGvcpGoldenTest, BroadcastDiscoveryLeavesThroughTheInterfaceAndEndsByTimeOut)
{
    const auto start = std::chrono::steady_clock::now();
    api->FindAllDevices(kFastPeriod, 0x11, ovra_DEVICE_TYPE_GEV);
    // The camera does answer, yet the search must not end with that answer: it keeps listening for
    // others until its time is over.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    TBytes discovery = Only(0x0002);
    // Discovery sends the flags byte 0x11 whole, unlike a register or memory read, which keeps
    // only bit 0.
    EXPECT_EQ(discovery, Header(0x11, 0x0002, 0, BeU16(discovery, 6)));
    EXPECT_EQ(api->GetAllDevices().size(), 1u) << "the answer updates the listed camera";
}

// Size limits: the largest messages go out whole, one more is refused with
// 0x8002 and sends nothing.
TEST_F(CGvcpGoldenTest, SizeLimits)
{
    // One entry more than the largest read, 135 registers. Writes take a part of the same arrays.
    std::vector<uint32_t> addresses(136, 0x0D08);
    std::vector<uint32_t> values(136, 0);
    _GEV_STATUS status = GEV_STATUS_SUCCESS;

    // 68 pairs would need 8 + 68 × 8 = 552 bytes, whereas 67 make 544. For reads, 136 addresses
    // make 552 and 135 make 548.
    EXPECT_FALSE(api.Facade().SetRegisterMulti(Concrete(device), 68, addresses.data(), values.data(), nullptr, &status,
                                               kFastPeriod, 1));
    EXPECT_EQ(status, GEV_STATUS_INVALID_PARAMETER);
    status = GEV_STATUS_SUCCESS;
    EXPECT_FALSE(api.Facade().GetRegisterMulti(Concrete(device), 136, addresses.data(), values.data(), nullptr, &status,
                                               kFastPeriod, 1));
    EXPECT_EQ(status, GEV_STATUS_INVALID_PARAMETER);
    std::vector<uint8_t> bytes(540, 0);
    // Set back before each refused call, so that the error seen is that call's own and not left
    // from the one before.
    status = GEV_STATUS_SUCCESS;
    EXPECT_FALSE(api.Facade().GetMemory(Concrete(device), 0x0200, 540, bytes.data(), &status, kFastPeriod, 1));
    EXPECT_EQ(status, GEV_STATUS_INVALID_PARAMETER);
    status = GEV_STATUS_SUCCESS;
    EXPECT_FALSE(api.Facade().SetMemory(Concrete(device), 0x0200, 540, bytes.data(), &status, kFastPeriod, 1));
    EXPECT_EQ(status, GEV_STATUS_INVALID_PARAMETER);
    // Not a multiple of 4: refused before anything is tried; status untouched.
    status = GEV_STATUS_BUSY;
    EXPECT_FALSE(api.Facade().GetMemory(Concrete(device), 0x0200, 6, bytes.data(), &status, kFastPeriod, 1));
    EXPECT_EQ(status, GEV_STATUS_BUSY);
    // Only what the camera received counts: its answer to the claim may be
    // recorded just after SetUp cleared the transcript.
    for (const auto& d : camera->Transcript().Snapshot())
        EXPECT_NE(d.direction, SDatagram::EDirection::Received) << "nothing may be sent for a refused request";

    // The refused calls came first and sent nothing, so each Only() from here on sees just the one
    // accepted command of its code.
    EXPECT_TRUE(
        api.Facade().SetRegisterMulti(Concrete(device), 67, addresses.data(), values.data(), nullptr, &status, 0.0, 1));
    EXPECT_EQ(Only(0x0082).size(), 544u);
    EXPECT_TRUE(api.Facade().GetRegisterMulti(Concrete(device), 135, addresses.data(), values.data(), nullptr, &status,
                                              0.0, 1));
    EXPECT_EQ(Only(0x0080).size(), 548u);
    EXPECT_TRUE(api.Facade().GetMemory(Concrete(device), 0x0200, 536, bytes.data(), &status, 0.0, 1))
        << std::hex << status;
    // 8 bytes of header, 4 of address and 536 of data make the 548 bytes checked below. With flags
    // 0 the call does not wait for an answer, hence the wait for the camera that follows.
    EXPECT_TRUE(api.Facade().SetMemory(Concrete(device), kUserMemory, 536, bytes.data(), &status, 0.0, 0));
    ASSERT_TRUE(camera->Transcript().WaitForReceived(0x0086, 1, 2s));
    EXPECT_EQ(Only(0x0086).size(), 548u);
}

TEST_F(CGvcpGoldenTest, OperationsOnANotConnectedDeviceSendNothing)
{
    // Disconnecting writes the release, which the Clear must remove before the test can demand
    // that nothing was received.
    ASSERT_TRUE(ApiDisconnect(api, device));
    camera->Transcript().Clear();
    uint32_t value = 0;
    _GEV_STATUS status = GEV_STATUS_BUSY;
    EXPECT_FALSE(api.Facade().GetRegister(Concrete(device), 0, &value, &status, 0.0, 1));
    EXPECT_FALSE(api.Facade().SetRegister(Concrete(device), 0x0D08, 1, &status, 0.0, 1));
    // Still the value set at the start: neither refused call may touch the status.
    EXPECT_EQ(status, GEV_STATUS_BUSY);
    // A null device is refused in the same way as one that is not connected.
    EXPECT_FALSE(api.Facade().GetRegister(nullptr, 0, &value, &status, 0.0, 1));
    // The camera's answer to the release may be recorded after the Clear.
    for (const auto& d : camera->Transcript().Snapshot())
        EXPECT_NE(d.direction, SDatagram::EDirection::Received);
}

} // namespace
} // namespace ovra::test
