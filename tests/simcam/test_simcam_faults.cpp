// Every fault knob once: what the host sees on the wire, and that the fault
// is used up by one command.

#include <functional>

#include "SimCamFixture.h"

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

// Injects a fault into the simulated camera, sends it commands and judges the datagrams that come
// back. Most faults are rows of one table: each row names the fault, the command, how many
// datagrams to collect and a check to run on them, and the loop reopens the camera for every row.
// Faults that show as silence, lateness or a count over several commands have tests of their own,
// as do malformed input and raw sends. A fault is injected after any Claim, so that its count is
// left for the command under test.
struct SFaultCase
{
    const char* what;
    EFault fault;
    uint32_t param;
    // The WRITEREG row needs this: an unclaimed write would be refused with 0x8006 instead of
    // showing the altered index.
    bool claimFirst;
    TBytes command;   // id 77
    // Must be exact. With too low a number the extra datagram stays queued in the socket and is
    // taken for the answer to the follow-up command.
    size_t datagrams; // how many the host receives
    std::function<void(const std::vector<SReply>&, uint32_t cameraIp)> check;
};

// Checks the undamaged acknowledge that still has to arrive beside an extra datagram. The id is
// fixed at 77 because every command in the table uses it.
void ExpectNormalAck(const SReply& r, uint16_t answer)
{
    EXPECT_EQ(r.Status(), 0);
    EXPECT_EQ(r.Answer(), answer);
    EXPECT_EQ(r.AckId(), 77);
    EXPECT_EQ(r.fromPort, 3956);
}

TEST_F(CSimCamTest, EachFaultKnobShowsOnTheWire)
{
    const TBytes read = ReadRegs(77, {0x0938});
    const TBytes write = WriteRegs(77, {0x0D08, 1, 0x0D00, 2});
    const SFaultCase cases[] = {
        {"error status", EFault::ErrorStatus, 0x8006, false, read, 1,
         [](auto& r, uint32_t) {
             // Status 0x8006, answer 0x0081, length 0, id 77: an error acknowledge is the bare
             // 8-byte header with no register value behind it.
             const TBytes expected = {0x80, 0x06, 0x00, 0x81, 0, 0, 0, 77};
             EXPECT_EQ(r[0].bytes, expected);
         }},
        {"error status on memory", EFault::ErrorStatus, 0x8003, false, ReadMem(77, 0x0200, 16), 1,
         [](auto& r, uint32_t) { EXPECT_EQ(r[0].Status(), 0x8003); }},
        {"wrong ack id", EFault::WrongAckId, 0, false, read, 1,
         [](auto& r, uint32_t) {
             EXPECT_EQ(r[0].AckId(), 78);
             EXPECT_EQ(r[0].Answer(), 0x0081);
         }},
        {"wrong answer code", EFault::WrongAnswerCode, 0, false, read, 1,
         [](auto& r, uint32_t) {
             EXPECT_NE(r[0].Answer(), 0x0081);
             EXPECT_EQ(r[0].AckId(), 77);
         }},
        {"other port", EFault::OtherPort, 0, false, read, 1,
         [](auto& r, uint32_t ip) {
             EXPECT_NE(r[0].fromPort, 3956);
             EXPECT_EQ(r[0].fromIp, ip);
         }},
        {"other address", EFault::OtherAddress, Ip("127.0.0.3"), false, read, 1,
         [](auto& r, uint32_t) {
             // The fault's parameter is the source address, while the port stays the normal one.
             EXPECT_EQ(r[0].fromIp, Ip("127.0.0.3"));
             EXPECT_EQ(r[0].fromPort, 3956);
         }},
        {"READREG length 8", EFault::ReadRegLength8, 0, false, read, 1,
         [](auto& r, uint32_t) {
             EXPECT_EQ(r[0].Length(), 8);
             // One register was asked for, which normally gives 8 + 4 = 12 bytes. Here the
             // datagram really grows to match the false length, 8 + 8 = 16.
             EXPECT_EQ(r[0].bytes.size(), 16u);
         }},
        {"WRITEREG index n-1", EFault::WriteRegIndexMinusOne, 0, true, write, 1,
         [](auto& r, uint32_t) {
             EXPECT_EQ(r[0].Status(), 0);
             // The command writes two registers, so a full success would report index 2 at offset
             // 10. The fault reports 1 although the status is 0.
             EXPECT_EQ(U16(r[0].bytes, 10), 1);
         }},
        {"oversize datagram", EFault::Oversize, 0, false, read, 2,
         [](auto& r, uint32_t) {
             // The bad datagram comes first and the real acknowledge second, so a host has to
             // discard the first and go on listening.
             EXPECT_EQ(r[0].bytes.size(), 2000u);
             ExpectNormalAck(r[1], 0x0081);
         }},
        {"short datagram", EFault::Short, 0, false, read, 2,
         [](auto& r, uint32_t) {
             EXPECT_EQ(r[0].bytes.size(), 3u);
             ExpectNormalAck(r[1], 0x0081);
         }},
        {"duplicate", EFault::Duplicate, 0, false, read, 2,
         [](auto& r, uint32_t) {
             EXPECT_EQ(r[0].bytes, r[1].bytes);
             ExpectNormalAck(r[1], 0x0081);
         }},
        {"unsolicited status 0", EFault::Unsolicited, 0, false, read, 2,
         [](auto& r, uint32_t) {
             EXPECT_EQ(r[0].bytes.size(), 12u);
             EXPECT_EQ(r[0].Status(), 0);
             // Status and size look like a good answer to this read, so the id is what tells a
             // host to ignore it.
             EXPECT_NE(r[0].AckId(), 77);
             ExpectNormalAck(r[1], 0x0081);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenCamera(SmallCameraConfig());
        if (c.claimFirst)
            Claim(client);
        camera->InjectFault(c.fault, 1, c.param);
        // Send and Receive are used apart because some rows yield two datagrams, and Transact
        // hands back one reply.
        client.Send(c.command, cameraIp);
        std::vector<SReply> replies;
        for (size_t i = 0; i < c.datagrams; ++i) {
            auto reply = client.Receive();
            // Stops at the first missing datagram, so the checks can index the replies without
            // testing their number.
            ASSERT_TRUE(reply) << "datagram " << i;
            replies.push_back(*reply);
        }
        c.check(replies, cameraIp);
        // Used up: the next command gets one plain acknowledge.
        auto next = client.Transact(ReadRegs(78, {0x0938}), cameraIp);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->AckId(), 78);
        EXPECT_EQ(next->Status(), 0);
        EXPECT_EQ(next->fromPort, 3956);
        EXPECT_EQ(next->bytes.size(), 12u);
    }
}

TEST_F(CSimCamTest, DropSwallowsTheNextCommandsEntirely)
{
    camera->InjectFault(EFault::Drop, 2);
    client.Send(ReadRegs(1, {0x0938}), cameraIp);
    // This claim is the second of the two dropped commands. The read after it is the first to be
    // served and shows whether the claim had any effect.
    client.Send(WriteRegs(2, {0x0A00, 1}), cameraIp);
    client.Send(ReadRegs(3, {0x0A00}), cameraIp);
    auto reply = client.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->AckId(), 3);
    EXPECT_EQ(U32(reply->bytes, 8), 0u) << "the dropped claim never took effect";
    // 0x0080 is READREG, so this counts ids 1 and 3. The dropped write has another command code.
    EXPECT_EQ(camera->Transcript().CountReceived(0x0080), 2u) << "dropped commands stay in the transcript";
}

TEST_F(CSimCamTest, DelayHoldsTheAcknowledgeBack)
{
    // The parameter is the delay in milliseconds.
    camera->InjectFault(EFault::Delay, 1, 300);
    const auto sent = std::chrono::steady_clock::now();
    client.Send(ReadRegs(1, {0x0938}), cameraIp);
    // Meanwhile the camera keeps serving other commands.
    auto reply = client.Transact(ReadRegs(2, {0x0938}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->AckId(), 2);
    // The answers arrive in reverse order, id 2 before id 1, so this second receive gets the
    // delayed one.
    reply = client.Receive(2s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->AckId(), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 290ms);
}

TEST_F(CSimCamTest, FaultsCountCommandsNotDatagrams)
{
    camera->InjectFault(EFault::WrongAckId, 2);
    for (uint16_t id : {1, 2}) {
        auto reply = client.Transact(ReadRegs(id, {0x0938}), cameraIp);
        ASSERT_TRUE(reply);
        // With a count of 2, command 1 is answered as 2 and command 2 as 3. Command 3 below gets
        // its own id back.
        EXPECT_EQ(reply->AckId(), id + 1);
    }
    auto reply = client.Transact(ReadRegs(3, {0x0938}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->AckId(), 3);

    camera->InjectFault(EFault::WrongAckId, 5);
    // All five faults are still pending here, so a correct id on the next command shows that
    // clearing discards them.
    camera->ClearFaults();
    reply = client.Transact(ReadRegs(4, {0x0938}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->AckId(), 4);
}

TEST_F(CSimCamTest, HostileDatagramsAreDroppedAndTheCameraGoesOn)
{
    client.Send(TBytes(2000, 0x42), cameraIp);
    client.Send(TBytes{0x42}, cameraIp);
    client.Send(TBytes{}, cameraIp);
    TBytes badKey = ReadRegs(1, {0x0938});
    // A command starts with the key byte 0x42. With any other first byte the datagram gets no
    // answer at all.
    badKey[0] = 0x43;
    client.Send(badKey, cameraIp);
    TBytes lies = ReadRegs(2, {0x0938});
    // Offset 4 is the length field. It now claims 65535 bytes while 4 follow the header.
    PutU16(lies, 4, 0xFFFF);
    client.Send(lies, cameraIp);
    // Transact returns the first datagram that arrives, which is the refusal of command 2. The
    // answer to command 3 is fetched by the Receive below.
    auto reply = client.Transact(ReadRegs(3, {0x0938}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->AckId(), 2) << "a length field larger than the datagram is refused";
    EXPECT_EQ(reply->Status(), 0x8002);
    reply = client.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->AckId(), 3);
    SUCCEED() << camera->Transcript().Snapshot().size();
}

} // namespace
} // namespace ovra::test

namespace ovra::test {
namespace {

TEST_F(CSimCamTest, RawDatagramsLeaveFromTheCameraPort)
{
    // Laid out as a WRITEREG acknowledge: status 0, answer 0x0083, length 4, id 0x1234, index 1.
    // No command was sent, so it matches nothing the client asked.
    const TBytes unsolicited = {0, 0, 0x00, 0x83, 0, 4, 0x12, 0x34, 0, 0, 0, 1};
    camera->SendRaw(Ip("127.0.0.1"), client.Port(), unsolicited);
    auto reply = client.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, unsolicited);
    EXPECT_EQ(reply->fromIp, cameraIp);
    EXPECT_EQ(reply->fromPort, 3956);

    // The payload need not be a valid acknowledge. The last argument, 0, makes the datagram leave
    // from a port other than 3956.
    camera->SendRaw(Ip("127.0.0.1"), client.Port(), {1, 2, 3}, 0);
    reply = client.Receive();
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->fromPort, 3956);
}

} // namespace
} // namespace ovra::test
