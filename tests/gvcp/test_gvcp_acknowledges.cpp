// Which acknowledges end a pending command: late, duplicate, wrong-id,
// wrong-answer, wrong-port and wrong-sender answers are ignored; malformed
// and odd-sized datagrams are harmless; status codes are named.

#include "ApiTestFixture.h"
#include "api/COpticoreAPI.h"
#include "CameraApiFixture.h"

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

// The same address in two forms, to be kept in step: 0x0A is 10, 0x4E is 78, then 0 and 3.
constexpr const char* kAliasText = "10.78.0.3";
constexpr uint32_t kAliasIp = 0x0A4E0003u;

// Starts each test with a connected camera that listens on two addresses, and with an empty
// transcript and event record, so that counts and log checks cover the test's own commands only.
class CGvcpAcknowledgeTest : public CApiTest
{
protected:
    void SetUp() override
    {
        CApiTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so the failure has
        // to be checked for here before going on.
        if (HasFatalFailure())
            return;
        // A second address of the camera's host, to answer from.
        network.AddPeerAddress(peer, std::string(kAliasText) + "/24");
        // Destroys the old camera first. Assigning straight from make_unique would build the new
        // one while the old one still existed.
        camera.reset();
        camera = std::make_unique<CSimCamera>(CameraConfig());
        bool opened = false;
        // The result is carried out through a captured flag, and the assertion is made in SetUp
        // itself, where a fatal failure can end it.
        network.CallInPeer(peer, [&] { opened = camera->Open(std::vector<std::string>{kCameraText, kAliasText}); });
        ASSERT_TRUE(opened) << camera->LastError();
        device = ConnectCamera();
        ASSERT_NE(device, nullptr) << connectFailure;
        // Drops the traffic and events of the connect, which would otherwise be counted by the
        // tests.
        camera->Transcript().Clear();
        events.Clear();
    }

    IDevice* device = nullptr;
};

// Each fault spoils the first acknowledge; the read must ignore it and
// succeed with the value of a later, proper one.
TEST_F(CGvcpAcknowledgeTest, SpoiledAcknowledgesAreIgnored)
{
    struct SCase
    {
        const char* name;
        EFault fault;
        // The fault's argument: the sending address for OtherAddress, the delay for Delay, and 0
        // for the faults that are given none.
        uint32_t param;
        size_t attempts; // READREGs the camera sees
    };
    // Two attempts are expected where the spoiled answer takes the place of the proper one or
    // comes too late, so the command must be sent again. One is enough where the proper answer
    // still arrives beside the stray datagram.
    const SCase cases[] = {
        {"wrong ack id", EFault::WrongAckId, 0, 2},
        {"wrong answer code", EFault::WrongAnswerCode, 0, 2},
        {"wrong port", EFault::OtherPort, 0, 2},
        {"wrong sender", EFault::OtherAddress, kAliasIp, 2},
        {"late: after its attempt timed out", EFault::Delay, uint32_t(1600 * kFastPeriod), 2},
        {"duplicate", EFault::Duplicate, 0, 1},
        {"oversize datagram first", EFault::Oversize, 0, 1},
        {"3-byte datagram first", EFault::Short, 0, 1},
        {"unsolicited 12-byte success first", EFault::Unsolicited, 0, 1},
    };
    // Each case gets its own value, 1001 for the first up to 1009 for the ninth, so an answer left
    // over from an earlier case cannot pass for the right one.
    uint32_t expected = 1000;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++expected;
        ASSERT_TRUE(camera->SetRegister(0x0D08, expected));
        camera->Transcript().Clear();
        camera->InjectFault(c.fault, 1, c.param);
        uint32_t value = 0;
        // Starts as something other than success, so the check below proves that the call has
        // written it.
        _GEV_STATUS status = GEV_STATUS_BUSY;
        EXPECT_TRUE(api.Facade().GetRegister(Concrete(device), 0x0D08, &value, &status, 4 * kFastPeriod, 1));
        EXPECT_EQ(value, expected);
        EXPECT_EQ(status, GEV_STATUS_SUCCESS);
        // Has to be counted before the second read below, which sends a READREG of its own.
        EXPECT_EQ(Received(0x0080).size(), c.attempts);
        camera->ClearFaults();
        // A late or duplicate answer still on its way must not disturb the next command.
        uint32_t next = 0;
        EXPECT_TRUE(api.Facade().GetRegister(Concrete(device), 0x0D08, &next, nullptr, 4 * kFastPeriod, 1));
        EXPECT_EQ(next, expected);
    }
    // Covers all cases together: none of these ignored answers leaves a log line. The streamed
    // front() is evaluated only when the check fails, so it is never called on an empty list.
    EXPECT_TRUE(events.Logs().empty()) << events.Logs().front().text;
}

TEST_F(CGvcpAcknowledgeTest, SizeMismatchesGiveStatusErrorAndAreLogged)
{
    // One register takes 4 bytes; this acknowledge brings 8, and the read must fail instead of
    // taking the first half.
    camera->InjectFault(EFault::ReadRegLength8, 1);
    uint32_t value = 77;
    _GEV_STATUS status = GEV_STATUS_SUCCESS;
    EXPECT_FALSE(api.Facade().GetRegister(Concrete(device), 0x0D08, &value, &status, kFastPeriod, 1));
    EXPECT_EQ(status, GEV_STATUS_ERROR);
    EXPECT_EQ(value, 77u) << "nothing is taken from an answer of the wrong size";

    // Two registers are written below, but the acknowledge's index says 1.
    camera->InjectFault(EFault::WriteRegIndexMinusOne, 1);
    const uint32_t addresses[] = {0x0D08, 0x0938};
    const uint32_t values[] = {1, 4000};
    uint16_t written = 0;
    EXPECT_FALSE(
        api.Facade().SetRegisterMulti(Concrete(device), 2, addresses, values, &written, &status, kFastPeriod, 1));
    EXPECT_EQ(status, GEV_STATUS_ERROR);
    EXPECT_EQ(written, 1) << "the index is handed back even when it falls short";

    // The status line keeps its text; the reason comes first, as its own
    // event, since a malformed answer's status may well read "success". The
    // status line names the library's own error, never a success.
    const auto logs = events.Logs();
    // Two lines for each of the two failed commands. ASSERT stops the test here, since the
    // indexing below needs all four.
    ASSERT_EQ(logs.size(), 4u);
    EXPECT_EQ(logs[0].text,
              "OpticoreAPI: READREG acknowledge malformed: it announces 8 bytes and holds 8 for 1 registers asked.");
    EXPECT_EQ(logs[1].text, "OpticoreAPI: Reading from register failed. Status = GEV_STATUS_ERROR");
    EXPECT_EQ(logs[2].text,
              "OpticoreAPI: WRITEREG acknowledge malformed: its index says 1 of 2 registers were written.");
    EXPECT_EQ(logs[3].text, "OpticoreAPI: Writing to register failed. Status = GEV_STATUS_ERROR");
    for (const auto& log : logs) {
        EXPECT_EQ(log.priority, 1);
        EXPECT_EQ(log.type, 2);
    }
}

TEST_F(CGvcpAcknowledgeTest, CameraErrorsAreLoggedWithTheStatusName)
{
    struct SCase
    {
        uint16_t status;
        const char* text;
    };
    const SCase cases[] = {
        {0x8003, "OpticoreAPI: Reading from memory failed. Status = GEV_STATUS_INVALID_ADDRESS"},
        {0x8006, "OpticoreAPI: Writing to memory failed. Status = GEV_STATUS_ACCESS_DENIED"},
    };
    uint8_t bytes[8] = {};
    _GEV_STATUS status = GEV_STATUS_SUCCESS;
    // The table's status code is handed to the fault, so the code sent and the name expected in
    // the log come from the same row.
    camera->InjectFault(EFault::ErrorStatus, 1, cases[0].status);
    EXPECT_FALSE(api.Facade().GetMemory(Concrete(device), 0x00080000u, 8, bytes, &status, kFastPeriod, 1));
    // The caller gets the general error, while the log line checked below still names the camera's
    // own code, 0x8003.
    EXPECT_EQ(status, GEV_STATUS_ERROR) << "a failed READMEM always reports 0xFFFF";
    camera->InjectFault(EFault::ErrorStatus, 1, cases[1].status);
    EXPECT_FALSE(api.Facade().SetMemory(Concrete(device), 0x00080000u, 8, bytes, &status, kFastPeriod, 1));
    // Unlike the failed read, a failed write passes the camera's code, 0x8006, on to the caller.
    EXPECT_EQ(status, GEV_STATUS_ACCESS_DENIED);
    const auto logs = events.Logs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].text, cases[0].text);
    EXPECT_EQ(logs[1].text, cases[1].text);
}

// A camera that refuses a register answers the values before it and its
// status: that status is the read's, not the library's "wrong size" error.
TEST_F(CGvcpAcknowledgeTest, RefusedRegisterReadsGiveTheCamerasStatus)
{
    // No fault is injected in this test: the simulated camera itself refuses this address.
    constexpr uint32_t kUnmapped = 0x00F00000u;
    struct SCase
    {
        const char* name;
        std::vector<uint32_t> addresses;
    };
    const SCase cases[] = {
        {"one unmapped register", {kUnmapped}},
        {"the first of two unmapped", {kUnmapped, 0x0D08}},
        {"the second of two unmapped: one value answered", {0x0D08, kUnmapped}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        events.Clear();
        const auto count = static_cast<uint16_t>(c.addresses.size());
        // 77 marks the values as untouched; the comparison below fails if the call stores even
        // one.
        std::vector<uint32_t> values(count, 77);
        _GEV_STATUS status = GEV_STATUS_SUCCESS;
        // A single address goes through GetRegister and two go through GetRegisterMulti, so both
        // calls are held to the same rule.
        if (count == 1)
            EXPECT_FALSE(
                api.Facade().GetRegister(Concrete(device), c.addresses[0], values.data(), &status, kFastPeriod, 1));
        else
            EXPECT_FALSE(api.Facade().GetRegisterMulti(Concrete(device), count, c.addresses.data(), values.data(),
                                                       nullptr, &status, kFastPeriod, 1));
        EXPECT_EQ(status, GEV_STATUS_INVALID_ADDRESS);
        // This holds in the third case too, where the camera did answer a value for 0x0D08 before
        // it refused the second address.
        EXPECT_EQ(values, std::vector<uint32_t>(count, 77)) << "a refused read hands out no values";
        const auto logs = events.Logs();
        // Must be fatal, because back() on an empty list is undefined.
        ASSERT_FALSE(logs.empty());
        EXPECT_EQ(logs.back().text, "OpticoreAPI: Reading from register failed. Status = GEV_STATUS_INVALID_ADDRESS");
    }
}

// An answer to another address or from another sender is not this
// command's answer: it is logged and ignored, and the next attempt's proper
// answer completes the command.
TEST_F(CGvcpAcknowledgeTest, ForeignMemoryAndForceIpAnswersAreIgnored)
{
    // READMEM: the acknowledge echoes an address 4 above the one asked.
    uint8_t expected[16] = {};
    // An undisturbed read supplies the reference bytes. The transcript and events are cleared
    // after it, so that only the spoiled read is counted.
    ASSERT_TRUE(
        api.Facade().GetMemory(Concrete(device), 0x0200, sizeof(expected), expected, nullptr, 4 * kFastPeriod, 1));
    camera->Transcript().Clear();
    events.Clear();
    camera->InjectFault(EFault::WrongMemoryAddress, 1);
    uint8_t bytes[16] = {};
    _GEV_STATUS status = GEV_STATUS_BUSY;
    EXPECT_TRUE(api.Facade().GetMemory(Concrete(device), 0x0200, sizeof(bytes), bytes, &status, 4 * kFastPeriod, 1));
    EXPECT_EQ(status, GEV_STATUS_SUCCESS);
    // Copied into vectors because comparing the arrays directly would compare their addresses.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), std::vector<uint8_t>(expected, expected + 16));
    EXPECT_EQ(Received(0x0084).size(), 2u) << "the foreign answer did not complete the read";
    auto logs = events.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].text,
              "OpticoreAPI: READMEM acknowledge ignored: it answers address 0x00000204, 0x00000200 was asked.");

    // FORCEIP (to the address the camera has): an answer from the camera's
    // host's other address is a third sender.
    camera->Transcript().Clear();
    events.Clear();
    // The same fault passes silently for READREG in SpoiledAcknowledgesAreIgnored; for FORCEIP a
    // log line is expected.
    camera->InjectFault(EFault::OtherAddress, 1, kAliasIp);
    status = GEV_STATUS_BUSY;
    // Forcing the address the camera already has leaves it reachable for the second attempt.
    EXPECT_TRUE(api.Facade().ForceIpAddress(Concrete(device), kCameraIp, 0xFFFFFF00u, 0, &status, 4 * kFastPeriod, 1));
    EXPECT_EQ(status, GEV_STATUS_SUCCESS);
    EXPECT_EQ(Received(0x0004).size(), 2u) << "the third sender's answer did not complete the command";
    logs = events.Logs();
    ASSERT_EQ(logs.size(), 1u);
    // Both accepted addresses read the same because the forced address is also the present one.
    EXPECT_EQ(logs[0].text, std::string("OpticoreAPI: FORCEIP acknowledge from ") + kAliasText +
                                " ignored: the camera answers from 10.78.0.2 or 10.78.0.2.");
}

TEST_F(CGvcpAcknowledgeTest, TwelveByteSuccessRestoresHeartbeatRetriesEvenWhenLate)
{
    // Starts from 0, so that the 3 awaited below can only come from the stray success being
    // handled.
    SetHeartbeatRetries(device, 0);
    camera->InjectFault(EFault::Unsolicited, 1);
    uint32_t value = 0;
    EXPECT_TRUE(api.Facade().GetRegister(Concrete(device), 0x0D08, &value, nullptr, kFastPeriod, 1));
    // The register's own acknowledge completes the read on the socket thread;
    // the stray datagram before it is handled on the worker, possibly later.
    EXPECT_TRUE(WaitFor([&] { return GetHeartbeatRetries(device) == 3; }, std::chrono::seconds(5)))
        << "retries " << GetHeartbeatRetries(device);
}

TEST_F(CGvcpAcknowledgeTest, ClaimRefusedIsLoggedAndFails)
{
    // The camera has to be released first, so that the connect below claims it anew. Clearing the
    // events then removes those of the disconnect, which the last check would otherwise see.
    ASSERT_TRUE(ApiDisconnect(api, device));
    events.Clear();
    // A count of 100 keeps the refusal up if the connect sends more than one command, where a
    // count of 1 would spoil the first acknowledge only.
    camera->InjectFault(EFault::ErrorStatus, 100, 0x8006);
    EXPECT_FALSE(ApiConnect(api, device));
    EXPECT_FALSE(device->IsConnected());
    const auto logs = events.Logs();
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back().text, "OpticoreAPI: Connecting to device failed. Status = GEV_STATUS_ACCESS_DENIED");
    EXPECT_TRUE(events.Events().empty()) << "no connect event";
}

TEST(GevStatusNames, EveryCodeIsNamed)
{
    // The last four rows are codes without a name: 0x8000 and 0x800F lie just outside the named
    // run 0x8001 to 0x800E, and 0x0001 and 0xC001 lie well away from it.
    const std::pair<uint32_t, const char*> names[] = {
        {0x0000, "GEV_STATUS_SUCCESS"},
        {0x8001, "GEV_STATUS_NOT_IMPLEMENTED"},
        {0x8002, "GEV_STATUS_INVALID_PARAMETER"},
        {0x8003, "GEV_STATUS_INVALID_ADDRESS"},
        {0x8004, "GEV_STATUS_WRITE_PROTECT"},
        {0x8005, "GEV_STATUS_BAD_ALIGNMENT"},
        {0x8006, "GEV_STATUS_ACCESS_DENIED"},
        {0x8007, "GEV_STATUS_BUSY"},
        {0x8008, "GEV_STATUS_LOCAL_PROBLEM"},
        {0x8009, "GEV_STATUS_MSG_MISMATCH"},
        {0x800A, "GEV_STATUS_INVALID_PROTOCOL"},
        {0x800B, "GEV_STATUS_NO_MSG"},
        {0x800C, "GEV_STATUS_PACKET_UNAVAILABLE"},
        {0x800D, "GEV_STATUS_DATA_OVERRUN"},
        {0x800E, "GEV_STATUS_INVALID_HEADER"},
        {0xFFFF, "GEV_STATUS_ERROR"},
        {0x8000, "GEV_STATUS_UNKNOWN"},
        {0x800F, "GEV_STATUS_UNKNOWN"},
        {0x0001, "GEV_STATUS_UNKNOWN"},
        {0xC001, "GEV_STATUS_UNKNOWN"},
    };
    for (const auto& [code, name] : names) {
        EXPECT_STREQ(GevStatusName(code), name) << std::hex << code;
        // A raw acknowledge header with the status in its first two bytes, high byte first: 0x8006
        // becomes 0x80, 0x06. The rest is the same for every row.
        const uint8_t acknowledge[8] = {uint8_t(code >> 8), uint8_t(code), 0, 0x81, 0, 4, 0, 1};
        EXPECT_EQ(COpticoreAPI::GevStatusText(acknowledge), name);
    }
}

TEST(GvcpRequestIds, RunFromOneAndSkipZeroWhenTheyWrap)
{
    COpticoreAPI api; // never started: request ids need no worker
    EXPECT_EQ(api.GetNextRequestId(), 1);
    // Uses up ids 2 to 65534, so the next call must give 65535, the largest 16-bit value. One more
    // would wrap to 0, which is skipped, and 1 follows.
    for (int i = 2; i < 65535; ++i)
        api.GetNextRequestId();
    EXPECT_EQ(api.GetNextRequestId(), 65535);
    EXPECT_EQ(api.GetNextRequestId(), 1);
}

TEST(GvcpCommandHeader, IsBigEndianWithTheKeyFirst)
{
    COpticoreAPI api;
    uint8_t header[8] = {};
    // Apart from the command code, the 16-bit arguments have two non-zero, differing bytes, so a
    // swapped order or a misplaced field shows up in the comparison.
    EXPECT_TRUE(api.WriteCommandHeader(header, 0x11, 0x0084, 0x0102, 0xBEEF));
    // The key byte 0x42 and the flags 0x11 come first, then three 16-bit fields with the high byte
    // first; 0xBEEF, for example, ends the header as 0xBE, 0xEF.
    const uint8_t expected[8] = {0x42, 0x11, 0x00, 0x84, 0x01, 0x02, 0xBE, 0xEF};
    EXPECT_EQ(std::vector<uint8_t>(header, header + 8), std::vector<uint8_t>(expected, expected + 8));
}

TEST(GvcpRemainingTime, CountsWholeMillisecondsDown)
{
    const auto now = std::chrono::steady_clock::now();
    // Two seconds have passed of a one-second limit. The result is unsigned, so it must stop at 0
    // and not wrap to a huge wait.
    EXPECT_EQ(COpticoreAPI::GetRemainingMs(now - std::chrono::seconds(2), 1.0), 0u);
    // A negative limit also gives 0, even with a start that lies slightly in the future.
    EXPECT_EQ(COpticoreAPI::GetRemainingMs(now + std::chrono::milliseconds(10), -1.0), 0u);
    const uint32_t remaining = COpticoreAPI::GetRemainingMs(now - std::chrono::milliseconds(250), 1.0);
    // At least 250 ms of the 1000 have passed, which leaves 750 at the most. The lower bound of
    // 500 allows a slow machine another 250 ms between taking the time and the call.
    EXPECT_LE(remaining, 750u);
    EXPECT_GE(remaining, 500u);
}

} // namespace
} // namespace ovra::test
