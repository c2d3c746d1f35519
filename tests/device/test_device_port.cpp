// The device as the register port of its camera's node map: register values
// most significant byte first, long values through memory in pieces one
// message can carry, and a failure as an exception instead of stale bytes.
#include "DeviceTestFixture.h"

#include "GenICam/GCException.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace ovra::test {
namespace {

constexpr uint32_t kValueRegister = 0x000A0000u; // holds 0x11223344
// The two words are adjacent, so a write of more than four bytes at the first continues into the
// second.
constexpr uint32_t kWordA = 0x000A0010u;
constexpr uint32_t kWordB = 0x000A0014u;
constexpr uint32_t kReadOnlyRegister = 0x000A0020u;
// SetUp adds no register at this address, so the camera answers an access to it with an error.
constexpr uint32_t kUnmapped = 0x00DEAD00u;

// The description and source of the RuntimeException a call raises; empty
// texts when it raises none.
struct SRaised
{
    std::string description;
    std::string source;
};

// Returning empty texts instead of failing here lets the caller's comparison report a missing
// exception together with its own case name. Exceptions of other types pass through to the test.
SRaised Raised(const std::function<void()>& call)
{
    try {
        call();
    } catch (const GenICam::RuntimeException& e) {
        // Both texts are copied into strings here, because the exception that holds them is gone
        // once the handler ends.
        return {e.GetDescription(), e.GetSourceFileName()};
    }
    return {};
}

// A file that cannot be opened gives an empty text, not an error.
std::string ReadDescription(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives lower-case digits without prefix or leading zeros, the form the device's messages use:
// 0x000A0020 becomes "a0020".
std::string Hex(uint32_t v)
{
    char text[16];
    snprintf(text, sizeof text, "%x", v);
    return text;
}

class CDevicePortTest : public CDeviceTest
{
protected:
    // A camera of a 1.0 description: its port reads and writes a register
    // of four bytes or less with READREG and WRITEREG.
    SSimCameraConfig CameraConfig() const override
    {
        SSimCameraConfig config = CDeviceTest::CameraConfig();
        config.descriptionText = ReadDescription(config.descriptionPath);
        const std::string minor = "SchemaMinorVersion=\"1\"";
        // Only the first occurrence is changed. The check against npos is needed because replace
        // would throw for a position past the end; a description without this exact text is used
        // as it is.
        const size_t at = config.descriptionText.find(minor);
        if (at != std::string::npos)
            config.descriptionText.replace(at, minor.size(), "SchemaMinorVersion=\"0\"");
        return config;
    }

    void SetUp() override
    {
        CDeviceTest::SetUp();
        // A failed ASSERT in the base class only leaves that function, so without this check the
        // lines below could use a camera that was not created.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(camera->AddRegister(kValueRegister, 0x11223344u));
        ASSERT_TRUE(camera->AddRegister(kWordA, 0));
        ASSERT_TRUE(camera->AddRegister(kWordB, 0));
        ASSERT_TRUE(camera->AddRegister(kReadOnlyRegister, 7, EAccess::ReadOnly));
    }

    // Payload sizes of the memory commands the camera received, in order.
    std::vector<uint32_t> MemorySizes(uint16_t command) const
    {
        std::vector<uint32_t> sizes;
        // READMEM states its byte count at offset 14. For WRITEMEM the size comes from the
        // header's payload length at offset 4, less the four address bytes in front of the data: a
        // length field of 540 means 536 bytes written.
        for (const auto& m : Received(command))
            sizes.push_back(command == gvcp::kReadMemCmd ? BeU16(m, 14) : uint32_t(BeU16(m, 4) - 4));
        return sizes;
    }
};

// A short read still fetches the whole register and hands out its leading bytes, so one byte of
// 0x11223344 is 0x11 and not 0x44. A length of zero sends nothing and leaves the buffer as it was.
TEST_F(CDevicePortTest, ShortReadsTakeTheMostSignificantBytesOfTheRegister)
{
    struct Case
    {
        int64_t length;
        std::vector<uint8_t> expected; // the buffer afterwards
    };
    const Case cases[] = {
        {1, {0x11, 0xEE, 0xEE, 0xEE, 0xEE}}, {2, {0x11, 0x22, 0xEE, 0xEE, 0xEE}}, {3, {0x11, 0x22, 0x33, 0xEE, 0xEE}},
        {4, {0x11, 0x22, 0x33, 0x44, 0xEE}}, {0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the counts below cover this read alone.
        camera->Transcript().Clear();
        std::vector<uint8_t> buffer(5, 0xEE);
        device->Read(buffer.data(), kValueRegister, c.length);
        EXPECT_EQ(buffer, c.expected) << "length " << c.length;
        EXPECT_EQ(Received(gvcp::kReadRegCmd).size(), c.length == 0 ? 0u : 1u) << "length " << c.length;
        EXPECT_TRUE(Received(gvcp::kReadMemCmd).empty());
    }
}

TEST_F(CDevicePortTest, LongReadsArriveWholeThroughPiecesOfOneMessage)
{
    struct Case
    {
        int64_t length;
        // A piece holds at most 536 bytes, and the last one is rounded up to whole words. 537
        // bytes need 536 and then 1, fetched as 4; 1202 leave 130 after two full pieces, fetched
        // as 132.
        std::vector<uint32_t> pieces; // READMEM sizes
    };
    const Case cases[] = {
        {5, {8}},
        {8, {8}},
        {536, {536}},
        {537, {536, 4}},
        {1200, {536, 536, 128}},
        {1202, {536, 536, 132}},
        {2048, {536, 536, 536, 440}},
    };
    for (const Case& c : cases) {
        camera->Transcript().Clear();
        // The spare bytes catch rounding that leaks out: a read of 5 fetches 8 from the camera,
        // but the byte after the fifth must still be 0xEE.
        std::vector<uint8_t> buffer(size_t(c.length) + 4, 0xEE);
        device->Read(buffer.data(), kPatternAddress, c.length);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.length, pattern.begin())) << "length " << c.length;
        EXPECT_EQ(buffer[size_t(c.length)], 0xEE) << "length " << c.length;
        EXPECT_EQ(MemorySizes(gvcp::kReadMemCmd), c.pieces) << "length " << c.length;
        const auto reads = Received(gvcp::kReadMemCmd);
        // Pieces follow each other without gap or overlap, so the third piece of a 1200-byte read
        // starts 1072 bytes after the first.
        for (size_t i = 0; i < reads.size(); ++i)
            EXPECT_EQ(BeU32(reads[i], 8), kPatternAddress + 536 * i) << "length " << c.length << " piece " << i;
    }
}

TEST_F(CDevicePortTest, FailedReadsRaiseNamingTheFailingAccess)
{
    // 600 bytes before the end, the first piece of 536 fits and leaves 64, too few for the second.
    // The message then names the second piece's own address and size, 536 being 218 in
    // hexadecimal, and not those of the whole read.
    const uint32_t nearEnd = kPatternAddress + kPatternSize - 600;
    struct Case
    {
        const char* what;
        uint32_t address;
        int64_t length;
        std::string description;
    };
    const Case cases[] = {
        {"register", kUnmapped, 4, "GetRegister(" + Hex(kUnmapped) + ", 0) failed"},
        {"memory", kUnmapped, 8, "GetMemory(" + Hex(kUnmapped) + ", 8) failed"},
        // The first piece is read, the second runs past the camera's memory.
        {"second piece", nearEnd, 1200, "GetMemory(" + Hex(nearEnd + 536) + ", 218) failed"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(size_t(c.length), 0xEE);
        const SRaised raised = Raised([&] { device->Read(buffer.data(), c.address, c.length); });
        EXPECT_EQ(raised.description, c.description) << c.what;
        EXPECT_EQ(raised.source, "CDevice") << c.what;
    }
}

TEST_F(CDevicePortTest, WritesWithoutWriteMemGoOutAsPaddedRegisterWords)
{
    // The camera connected anew as one without WRITEMEM.
    device->Disconnect();
    SSimCameraConfig withoutWriteMem = CameraConfig();
    // The device takes this capability over when it connects, so the bit has to be cleared before
    // the camera is opened.
    withoutWriteMem.gvcpCapability &= ~gvcp::kCapWriteMem;
    ASSERT_NO_FATAL_FAILURE(OpenCamera(withoutWriteMem));
    // The registers added in SetUp are not part of the configuration, so the words this test
    // writes are added again.
    ASSERT_TRUE(camera->AddRegister(kWordA, 0));
    ASSERT_TRUE(camera->AddRegister(kWordB, 0));
    ASSERT_TRUE(device->Connect()) << DescribeLog();
    ASSERT_FALSE(device->GetWriteMemSupportedFlag());
    camera->Transcript().Clear();
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    // Six bytes make one full word and a half. The rest, 05 06, fills the upper half of the second
    // word and zeros the lower, giving 0x05060000, so the write also overwrites the two bytes
    // behind the value.
    device->Write(bytes, kWordA, 6);
    const auto writes = Received(gvcp::kWriteRegCmd);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(BeU32(writes[0], 8), kWordA);
    EXPECT_EQ(BeU32(writes[0], 12), 0x01020304u);
    EXPECT_EQ(BeU32(writes[1], 8), kWordB);
    EXPECT_EQ(BeU32(writes[1], 12), 0x05060000u);
    EXPECT_EQ(camera->GetRegister(kWordB), 0x05060000u);
    EXPECT_TRUE(Received(gvcp::kWriteMemCmd).empty());
}

TEST_F(CDevicePortTest, WritesWithWriteMemUseMemoryForLongValuesInPieces)
{
    // Sets the device's view of the camera directly, without a new connection. Even with WRITEMEM
    // available, a value of four bytes goes out as one WRITEREG.
    device->SetGvcpCapability(0x2);
    struct Case
    {
        int64_t length;
        std::vector<uint32_t> pieces; // WRITEMEM sizes
        size_t registerWrites;
    };
    const Case cases[] = {
        {4, {}, 1},
        {8, {8}, 0},
        {536, {536}, 0},
        {1200, {536, 536, 128}, 0},
    };
    for (const Case& c : cases) {
        camera->Transcript().Clear();
        std::vector<uint8_t> bytes(size_t(c.length));
        // The values repeat after 256 bytes, which does not divide the piece size, so a piece sent
        // from the wrong offset shows up: byte 0 is 0xA0 while byte 536 is 0xE8.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(0xA0 + i * 3);
        const uint32_t address = c.length == 4 ? kWordA : kPatternAddress;
        device->Write(bytes.data(), address, c.length);
        EXPECT_EQ(MemorySizes(gvcp::kWriteMemCmd), c.pieces) << "length " << c.length;
        EXPECT_EQ(Received(gvcp::kWriteRegCmd).size(), c.registerWrites) << "length " << c.length;
        EXPECT_EQ(camera->GetMemory(address, uint32_t(c.length)), bytes) << "length " << c.length;
    }
}

TEST_F(CDevicePortTest, FailedWritesRaiseNamingTheFailingAccess)
{
    // The first two words are 0x09080706 and 0x05040302, and the messages print them without the
    // leading zero. The remaining bytes are zero.
    const uint8_t bytes[1200] = {9, 8, 7, 6, 5, 4, 3, 2};
    const uint32_t nearEnd = kPatternAddress + kPatternSize - 600;
    struct Case
    {
        const char* what;
        bool writeMem;
        uint32_t address;
        int64_t length;
        std::string description;
        // An error in a later word or piece does not undo the earlier ones: the word at kWordB is
        // sent before the one behind it fails, giving 2. A length of 1074 splits into 536, 536 and
        // 2, and the odd last piece stops even the two whole ones from being sent.
        size_t commands; // commands the camera received
    };
    const Case cases[] = {
        {"read-only register", false, kReadOnlyRegister, 4,
         "SetRegister(" + Hex(kReadOnlyRegister) + ", 9080706) failed", 1},
        {"second word", false, kWordB, 8, "SetRegister(" + Hex(kWordB + 4) + ", 5040302) failed", 2},
        {"second piece", true, nearEnd, 1200, "SetMemory(" + Hex(nearEnd + 536) + ", 218) failed", 2},
        // A write that is no whole number of words is refused before anything is sent.
        {"half a word", true, kPatternAddress, 6, "SetMemory(" + Hex(kPatternAddress) + ", 6) failed", 0},
        {"half a word last", true, kPatternAddress, 1074, "SetMemory(" + Hex(kPatternAddress + 1072) + ", 2) failed",
         0},
    };
    for (const Case& c : cases) {
        // Set for each case, because the device keeps the capability from the case before.
        device->SetGvcpCapability(c.writeMem ? 0x2 : 0);
        camera->Transcript().Clear();
        const SRaised raised = Raised([&] { device->Write(bytes, c.address, c.length); });
        EXPECT_EQ(raised.description, c.description) << c.what;
        EXPECT_EQ(raised.source, "CDevice") << c.what;
        // Attempts after an error status repeat the same command; count distinct ones.
        std::vector<std::vector<uint8_t>> distinct;
        for (const auto& d : camera->Transcript().Snapshot()) {
            if (d.direction != SDatagram::EDirection::Received)
                continue;
            // The first 8 bytes are the message header. Leaving them out makes repeated attempts
            // count as one command even if their headers differ.
            std::vector<uint8_t> body(d.bytes.begin() + 8, d.bytes.end());
            if (std::find(distinct.begin(), distinct.end(), body) == distinct.end())
                distinct.push_back(body);
        }
        EXPECT_EQ(distinct.size(), c.commands) << c.what;
    }
}

// Reading through a type other than GigE Vision sends nothing and leaves the buffer untouched,
// whether or not it raises. Writing differs: apart from the USB3 Vision type, the types here still
// send a WRITEREG.
TEST_F(CDevicePortTest, DevicesOfOtherTypesReadNothing)
{
    struct Case
    {
        ovra_DEVICE_TYPE type;
        size_t writeCommands; // only the USB3 Vision path leaves the camera alone on writes
        bool fails;           // the USB3 Vision path, with no USB3 Vision node here, fails each access
    };
    const Case cases[] = {
        {ovra_DEVICE_TYPE_U3V, 0, true},
        {ovra_DEVICE_TYPE_U3V_UNUSABLE, 1, false},
        {ovra_DEVICE_TYPE_GEV_UNUSABLE, 1, false},
        {ovra_DEVICE_TYPE_UNKNOWN, 1, false},
    };
    for (const Case& c : cases) {
        device->SetDeviceType(c.type);
        camera->Transcript().Clear();
        // The lengths cover a part of a register, a whole one, a memory read and one longer than a
        // single 536-byte piece.
        for (int64_t length : {2, 4, 8, 600}) {
            std::vector<uint8_t> buffer(size_t(length), 0xEE);
            if (c.fails)
                EXPECT_THROW(device->Read(buffer.data(), kValueRegister, length), GenICam::GenericException);
            else
                EXPECT_NO_THROW(device->Read(buffer.data(), kValueRegister, length)) << c.type;
            EXPECT_EQ(buffer, std::vector<uint8_t>(size_t(length), 0xEE)) << "type " << c.type << " length " << length;
        }
        EXPECT_EQ(ReceivedCount(), 0u) << "type " << c.type;
        const uint8_t word[] = {0, 0, 0, 9};
        if (c.fails)
            EXPECT_THROW(device->Write(word, kWordA, 4), GenICam::GenericException);
        else
            EXPECT_NO_THROW(device->Write(word, kWordA, 4)) << c.type;
        EXPECT_EQ(Received(gvcp::kWriteRegCmd).size(), c.writeCommands) << "type " << c.type;
    }
    // Gives the fixture's tear-down a GigE Vision device again.
    device->SetDeviceType(ovra_DEVICE_TYPE_GEV);
}

// Batched reads: the registers a node map's read snapshot asks for ahead.
class CDeviceBatchTest : public CDevicePortTest
{
protected:
    using SRead = GenApi::IPortReadBatch::SRead;

    // One entry per address, `length` bytes each, into `bytes`.
    std::vector<SRead> Reads(const std::vector<uint32_t>& addresses, int64_t length = 4)
    {
        // Each read gets a slot of four bytes, so `length` must not exceed 4. The entries point
        // into this member, and another call may move its storage, so reads from an earlier call
        // must not be used after it.
        bytes.assign(addresses.size() * 4, 0xEE);
        std::vector<SRead> reads;
        for (size_t i = 0; i < addresses.size(); ++i)
            reads.push_back({addresses[i], length, bytes.data() + 4 * i, false, false});
        return reads;
    }
    static std::vector<bool> Done(const std::vector<SRead>& reads)
    {
        std::vector<bool> done;
        for (const SRead& r : reads)
            done.push_back(r.Done);
        return done;
    }
    static std::vector<bool> Refused(const std::vector<SRead>& reads)
    {
        std::vector<bool> refused;
        for (const SRead& r : reads)
            refused.push_back(r.Refused);
        return refused;
    }
    // The register counts of the READREGs the camera received.
    std::vector<size_t> ReadRegCounts() const
    {
        std::vector<size_t> counts;
        // A READREG carries four bytes per register address, so a payload length of 540 stands for
        // 135 registers.
        for (const auto& m : Received(gvcp::kReadRegCmd))
            counts.push_back(BeU16(m, 4) / 4u);
        return counts;
    }

    std::vector<uint8_t> bytes;
};

TEST_F(CDeviceBatchTest, OnlyWhatReadFetchesWithOneReadRegTravelsInABatch)
{
    struct Case
    {
        int64_t address;
        int64_t length;
        bool batched;
    };
    // A batch takes 1 to 4 bytes at a word-aligned address that fits 32 bits. Eight bytes would
    // need READMEM, kWordA + 2 is not aligned, and 0x100000000 is one past the largest 32-bit
    // address.
    const Case cases[] = {
        {kWordA, 4, true},  {kWordA, 1, true},      {kWordA, 0, false},
        {kWordA, 8, false}, {kWordA + 2, 2, false}, {0x100000000ll, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(device->CanReadInBatch(c.address, c.length), c.batched) << c.address << " " << c.length;
    device->SetDeviceType(ovra_DEVICE_TYPE_U3V);
    EXPECT_FALSE(device->CanReadInBatch(kWordA, 4));
    device->SetDeviceType(ovra_DEVICE_TYPE_GEV);
}

TEST_F(CDeviceBatchTest, RegistersTravelUpTo135InOneReadReg)
{
    std::vector<uint32_t> addresses;
    // 140 registers are five more than one message holds, which forces a second READREG.
    for (uint32_t i = 0; i < 140; ++i)
        addresses.push_back(kPatternAddress + 4 * i);
    std::vector<SRead> reads = Reads(addresses);
    reads[0].Length = 1; // the most significant bytes, as Read hands them out
    reads[1].Length = 3;
    device->ReadBatch(reads.data(), reads.size());
    EXPECT_EQ(Done(reads), std::vector<bool>(140, true));
    EXPECT_EQ(ReadRegCounts(), (std::vector<size_t>{135, 5}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<uint8_t>{pattern[0], 0xEE, 0xEE, 0xEE, pattern[4], pattern[5], pattern[6], 0xEE}));
    // From the third slot on the reads are four bytes long and their addresses consecutive, so the
    // slots together must equal the pattern, also across the border between the two messages.
    EXPECT_TRUE(std::equal(bytes.begin() + 8, bytes.end(), pattern.begin() + 8));
}

TEST_F(CDeviceBatchTest, ARefusedRegisterIsFoundByReadingEachAlone)
{
    // The unmapped address stands between two good ones, so the register behind it shows that the
    // single reads go on after a refusal. Refused marks just the register that failed alone.
    std::vector<SRead> reads = Reads({kValueRegister, kUnmapped, kReadOnlyRegister});
    device->ReadBatch(reads.data(), reads.size());
    EXPECT_EQ(Done(reads), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(Refused(reads), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.end()), (std::vector<uint8_t>{0, 0, 0, 7}));
    // One refused register says nothing of the camera's batches.
    EXPECT_TRUE(device->CanReadInBatch(kWordA, 4));
}

TEST_F(CDeviceBatchTest, ACameraRefusingSeveralRegistersAtOnceIsAskedOneByOne)
{
    // The three errors use up the attempts of the two-register READREG, and the single reads after
    // them succeed. As no register is to blame, the device concludes that the camera cannot batch,
    // and CanReadInBatch answers false from then on.
    camera->InjectFault(EFault::ErrorStatus, 3, 0x8001); // every attempt of the batch
    std::vector<SRead> reads = Reads({kValueRegister, kReadOnlyRegister});
    device->ReadBatch(reads.data(), reads.size());
    EXPECT_EQ(Done(reads), (std::vector<bool>{true, true}));
    EXPECT_EQ(ReadRegCounts(), (std::vector<size_t>{2, 2, 2, 1, 1}));
    EXPECT_FALSE(device->CanReadInBatch(kWordA, 4));
}

TEST_F(CDeviceBatchTest, ASilentCameraEndsTheBatchAtOnce)
{
    // Silence is treated differently from an error status: reading 140 registers one by one would
    // wait out the timeouts for each. The batch therefore stops, and neither the registers nor the
    // camera's ability to batch are judged by it.
    camera->InjectFault(EFault::Drop, 3);
    std::vector<uint32_t> addresses;
    for (uint32_t i = 0; i < 140; ++i)
        addresses.push_back(kPatternAddress + 4 * i);
    std::vector<SRead> reads = Reads(addresses);
    device->ReadBatch(reads.data(), reads.size());
    EXPECT_EQ(Done(reads), std::vector<bool>(140, false));
    EXPECT_EQ(Refused(reads), std::vector<bool>(140, false)); // nothing to hold against the registers
    // The three attempts of the first READREG and nothing after them.
    EXPECT_EQ(ReadRegCounts(), (std::vector<size_t>{135, 135, 135}));
    EXPECT_TRUE(device->CanReadInBatch(kWordA, 4));
}

} // namespace
} // namespace ovra::test

namespace ovra::test {
namespace {

// The statistics port against the camera API's own statistic of whether the
// camera resends packets (known to the device from its capability register):
// the value's bytes in host order, only as many as asked for.
TEST(DeviceStatisticsPortWithApi, ValueBytesInHostOrderAndOnlyTheAskedOnes)
{
    CTestApi api;
    api.CreateWithoutStart(); // no socket, no worker
    std::vector<uint8_t> image(256, 0);
    image[21] = 0x01; // a MAC address makes it a GigE Vision device
    CDevice* device = Concrete(AddDevice(api, image.data(), image.size(), ovra_DEVICE_TYPE_GEV, 0));
    ASSERT_NE(device, nullptr);
    CDevice::CStatisticsPort port(device);
    constexpr int64_t kPacketResendSupported = 0xC017;
    struct Case
    {
        uint32_t capability;
        int64_t length;
        // The bytes are those of a little-endian host, where the value 1 starts with its low byte;
        // a shorter read therefore still gives 1. The ninth byte lies past the longest allowed
        // read and must stay 0xEE.
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {0x4, 8, {1, 0, 0, 0, 0, 0, 0, 0, 0xEE}},
        {0x4, 1, {1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {0x4, 4, {1, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {0x0, 8, {0, 0, 0, 0, 0, 0, 0, 0, 0xEE}},
    };
    for (const Case& c : cases) {
        // The port is created once, before the capability changes, so each read has to take the
        // statistic from the device's current state.
        device->SetGvcpCapability(c.capability);
        std::vector<uint8_t> buffer(9, 0xEE);
        port.Read(buffer.data(), kPacketResendSupported, c.length);
        EXPECT_EQ(buffer, c.expected) << "capability " << c.capability << " length " << c.length;
    }
    // Larger than the refused length of 9, so that a write past it would be seen as well.
    std::vector<uint8_t> buffer(16, 0xEE);
    EXPECT_THROW(port.Read(buffer.data(), kPacketResendSupported, 9), GenICam::RuntimeException);
    EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0xEE));
}

} // namespace
} // namespace ovra::test
