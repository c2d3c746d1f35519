// The simulated camera's answers to each GVCP command, byte by byte.

#include <algorithm>
#include <cstring>

#include "SimCamFixture.h"

namespace ovra::test {
namespace {

// Sends hand-built commands to a simulated camera and compares replies, register contents and the
// recorded transcript with literal expected values. The fixture opens a fresh camera before each
// test, and writes to registers generally need the control channel claimed first. Where the camera
// must stay silent, a test does not wait for a timeout: it sends a further command that is
// answered and checks that this reply arrives first. That reasoning depends on commands being
// handled in the order sent. The text helper here decodes fixed-width, NUL-padded fields from
// replies.
std::string Text(const TBytes& b, size_t off, size_t width)
{
    const auto begin = b.begin() + off;
    // Without a NUL in the field the full width is returned. The field must lie inside the vector,
    // since the iterators are not range-checked.
    return std::string(begin, std::find(begin, begin + width, uint8_t(0)));
}

TEST_F(CSimCamTest, DiscoveryAckCarriesTheBootstrapFieldsAndTexts)
{
    auto reply = client.Transact(Command(0x01, 0x0002, 7), cameraIp);
    ASSERT_TRUE(reply);
    const TBytes& b = reply->bytes;
    // 256 bytes are the 8-byte header plus the 248 reported in the length field, so the offsets
    // below count from the start of the header.
    ASSERT_EQ(b.size(), 256u);
    EXPECT_EQ(reply->fromIp, cameraIp);
    EXPECT_EQ(reply->fromPort, 3956);
    EXPECT_EQ(reply->Status(), 0x0000);
    EXPECT_EQ(reply->Answer(), 0x0003);
    EXPECT_EQ(reply->Length(), 248);
    EXPECT_EQ(reply->AckId(), 7);
    EXPECT_EQ(U16(b, 8), 2);            // version major
    EXPECT_EQ(U16(b, 10), 0);           // version minor
    EXPECT_EQ(U32(b, 12), 0x80000001u); // big-endian, UTF-8
    EXPECT_EQ(U16(b, 16), 0);
    const uint64_t mac = camera->Config().mac;
    // The 48-bit MAC is split: its upper 16 bits at offset 18, its lower 32 at offset 20.
    EXPECT_EQ(U16(b, 18), uint16_t(mac >> 32));
    EXPECT_EQ(U32(b, 20), uint32_t(mac));
    EXPECT_EQ(U32(b, 24), 7u);
    EXPECT_EQ(U32(b, 28), 6u);
    EXPECT_EQ(U32(b, 44), cameraIp);
    EXPECT_EQ(U32(b, 60), 0xFFFFFF00u);
    EXPECT_EQ(U32(b, 76), 0u);
    // The 12 bytes before each of the address, mask and gateway words at 44, 60 and 76 must be
    // zero.
    for (size_t reserved : {32u, 48u, 64u})
        EXPECT_TRUE(std::all_of(b.begin() + reserved, b.begin() + reserved + 12, [](uint8_t c) { return c == 0; }));
    const auto& c = camera->Config();
    EXPECT_EQ(Text(b, 80, 32), c.manufacturer);
    EXPECT_EQ(Text(b, 112, 32), c.model);
    EXPECT_EQ(Text(b, 144, 32), c.deviceVersion);
    // The manufacturer information fills its 48 bytes: no NUL at all.
    EXPECT_EQ(std::string(b.begin() + 176, b.begin() + 224), c.manufacturerInfo);
    EXPECT_EQ(Text(b, 224, 16), c.serial);
    EXPECT_EQ(Text(b, 240, 16), c.userName);
}

TEST_F(CSimCamTest, CommandsWithoutTheAcknowledgeFlagAreNotAnswered)
{
    client.Send(Command(0x00, 0x0002, 1), cameraIp);
    client.Send(ReadRegs(2, {0x0000}, 0x00), cameraIp);
    TBytes readMem = ReadMem(3, 0x0200, 16);
    // ReadMem has no flags parameter and sets the acknowledge flag itself, so the flag byte is
    // cleared by hand.
    readMem[1] = 0x00;
    client.Send(readMem, cameraIp);
    // A write without the flag still takes effect.
    client.Send(WriteRegs(4, {0x0A00, 1}, 0x00), cameraIp);
    // The one command of the five that asks for an answer. A reply to any of the first four would
    // be queued ahead of it and show its own id.
    client.Send(ReadRegs(5, {0x0A00}), cameraIp);
    ExpectNextReplyIs(5);
    EXPECT_TRUE(camera->IsControlChannelHeld());
}

TEST_F(CSimCamTest, ReadRegReturnsEveryValueUpToTheLimit)
{
    auto reply = client.Transact(ReadRegs(9, {0x0934, 0x0004, 0x0938}), cameraIp);
    ASSERT_TRUE(reply);
    // Status 0, answer 0x0081, length 12 and id 9, then the values in the order requested rather
    // than by address: 6, 0x80000001 and 3000 (0x0BB8).
    const TBytes expected = {0x00, 0x00, 0x00, 0x81, 0x00, 0x0C, 0x00, 0x09, 0,    0,
                             0,    6,    0x80, 0,    0,    1,    0,    0,    0x0B, 0xB8};
    EXPECT_EQ(reply->bytes, expected);

    // 135 addresses of 4 bytes plus the header make 548 bytes, the largest read accepted here. The
    // same address may be repeated.
    const std::vector<uint32_t> many(135, 0x0938);
    reply = client.Transact(ReadRegs(10, many), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0);
    EXPECT_EQ(reply->bytes.size(), 548u);

    // 136 addresses make a 552-byte datagram: no GVCP message, dropped.
    client.Send(ReadRegs(11, std::vector<uint32_t>(136, 0x0938)), cameraIp);
    client.Send(ReadRegs(12, {0x0938}), cameraIp);
    ExpectNextReplyIs(12);
    // Entries 0 to 3 are the two earlier requests and their replies, so the dropped datagram is
    // entry 4. Waiting for reply 12 first ensures it has been recorded.
    EXPECT_EQ(camera->Transcript().Snapshot().at(4).note, "oversize datagram, dropped");
}

// One refused command. claimFirst decides whether the client holds control beforehand, so that a
// write is refused for the intended reason and not with 0x8006 for lacking privilege.
struct SStatusCase
{
    const char* what;
    bool claimFirst;
    TBytes command;
    uint16_t status;
};

TEST_F(CSimCamTest, RefusalsCarryTheirStatus)
{
    TBytes badLength = ReadRegs(1, {0x0000});
    PutU16(badLength, 4, 8); // says two addresses, carries one
    // The count of 8 is a multiple of four; the address 0x0202 is what breaks the alignment.
    TBytes readMemOdd = ReadMem(1, 0x0202, 8);
    // 540 is word-aligned and just one word above 536, so the size limit alone causes the refusal.
    TBytes readMemBig = ReadMem(1, 0x0200, 540);
    const SStatusCase cases[] = {
        {"unknown address", false, ReadRegs(1, {0x7FFF0000}), 0x8003},
        {"misaligned register", false, ReadRegs(1, {0x0002}), 0x8005},
        {"misaligned memory", false, readMemOdd, 0x8005},
        {"memory read over 536 bytes", false, readMemBig, 0x8002},
        {"write without privilege", false, WriteRegs(1, {0x0D08, 5}), 0x8006},
        {"write to a read-only register", true, WriteRegs(1, {0x0000, 5}), 0x8004},
        {"write to an unknown address", true, WriteRegs(1, {0x7FFF0000, 5}), 0x8003},
        {"unknown command", false, Command(1, 0x0042, 1), 0x8001},
        {"length field disagrees", false, badLength, 0x8002},
        {"discovery with a body", false, Command(1, 0x0002, 1, Words({0})), 0x8002},
        {"no register to read", false, ReadRegs(1, {}), 0x8002},
        {"half a register pair", true, Command(1, 0x0082, 1, Words({0x0D08, 1, 0x0D00})), 0x8002},
        {"WRITEMEM without data", true, Command(1, 0x0086, 1, Words({0x00E8})), 0x8002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new camera for each row drops the control claim and register changes of the row
        // before, so the order of the rows does not matter.
        OpenCamera(SmallCameraConfig());
        if (c.claimFirst)
            Claim(client);
        TBytes command = c.command;
        // The id is patched at offset 6 after the packet is built, so the rows can use whatever id
        // they like and the check stays the same.
        PutU16(command, 6, 55);
        auto reply = client.Transact(command, cameraIp);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->Status(), c.status);
        // The answer code is the command plus one even for an unknown command: 0x0042 is refused
        // with 0x0043.
        EXPECT_EQ(reply->Answer(), uint16_t(U16(command, 2) + 1));
        EXPECT_EQ(reply->AckId(), 55);
    }
}

TEST_F(CSimCamTest, WriteRegStopsAtTheFirstFailingRegister)
{
    Claim(client);
    // Three pairs, of which the second targets the read-only register 0x0000. The first write must
    // survive and the third must not be attempted.
    auto reply = client.Transact(WriteRegs(20, {0x0D08, 11, 0x0000, 1, 0x0D00, 5000}), cameraIp);
    ASSERT_TRUE(reply);
    // Status 0x8004, answer 0x0083, length 4, id 20, then index 1: the zero-based position of the
    // failing pair, which equals the number of writes done.
    const TBytes expected = {0x80, 0x04, 0x00, 0x83, 0x00, 0x04, 0x00, 20, 0, 0, 0, 1};
    EXPECT_EQ(reply->bytes, expected);
    EXPECT_EQ(camera->GetRegister(0x0D08), 11u);
    EXPECT_EQ(camera->GetRegister(0x0D00), 0u);

    std::vector<uint32_t> pairs;
    // 67 pairs of 8 bytes plus the header make 544 bytes; one more would reach 552, the size
    // dropped in the read test. All go to the same register, so the final value 66 shows they were
    // applied in order.
    for (uint32_t i = 0; i < 67; ++i)
        pairs.insert(pairs.end(), {0x0D08, i});
    reply = client.Transact(WriteRegs(21, pairs), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0);
    // On full success the index is the number of pairs written.
    EXPECT_EQ(U16(reply->bytes, 10), 67);
    EXPECT_EQ(camera->GetRegister(0x0D08), 66u);
}

TEST_F(CSimCamTest, ReadMemEchoesTheAddressBeforeTheData)
{
    auto reply = client.Transact(ReadMem(30, 0x0048, 32), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Answer(), 0x0085);
    // 4 bytes of echoed address plus 32 of data, so the text starts at offset 12 of the datagram.
    EXPECT_EQ(reply->Length(), 36);
    EXPECT_EQ(U32(reply->bytes, 8), 0x0048u);
    EXPECT_EQ(Text(reply->bytes, 12, 32), camera->Config().manufacturer);

    // A read may run across neighbouring registers: model, version and info.
    reply = client.Transact(ReadMem(31, 0x0068, 536), cameraIp);
    // The count of 536 is itself allowed; the refusal comes from the range 0x0068 to 0x0280
    // containing unmapped addresses. One hole fails the whole read.
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0x8003) << "0x0068 + 536 runs past the mapped bootstrap texts into a hole";
    reply = client.Transact(ReadMem(32, 0x0200, 512), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0);
    EXPECT_EQ(reply->bytes.size(), 8u + 4 + 512);
    EXPECT_EQ(Text(reply->bytes, 12, 512), camera->Url(0));
}

TEST_F(CSimCamTest, WriteMemWritesWordsAndCanBeSwitchedOff)
{
    Claim(client);
    TBytes body = Words({0x00E8});
    const char name[] = "renamed camera!";
    // 15 characters and the terminating NUL give 16 bytes, exactly four words.
    body.insert(body.end(), name, name + 16);
    auto reply = client.Transact(Command(1, 0x0086, 40, body), cameraIp);
    ASSERT_TRUE(reply);
    // The index is 16 here: WRITEMEM reports bytes written, whereas WRITEREG reports registers.
    const TBytes expected = {0, 0, 0x00, 0x87, 0, 4, 0, 40, 0, 0, 0, 16};
    EXPECT_EQ(reply->bytes, expected);
    // The new name shows up in the discovery reply, so that reply follows the register and not the
    // starting configuration.
    auto discovery = client.Transact(Command(1, 0x0002, 41), cameraIp);
    ASSERT_TRUE(discovery);
    EXPECT_EQ(Text(discovery->bytes, 240, 16), "renamed camera!");

    // Into a read-only word half way: stops there, index = bytes written.
    ASSERT_TRUE(camera->AddRegister(0x30000, 0, EAccess::ReadWrite));
    // Adjacent to the writable word, so a single write of two words crosses from one access mode
    // into the other.
    ASSERT_TRUE(camera->AddRegister(0x30004, 0, EAccess::ReadOnly));
    reply = client.Transact(Command(1, 0x0086, 42, Words({0x30000, 9, 9})), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0x8004);
    // The first word was stored and is kept; the failure does not roll it back.
    EXPECT_EQ(U16(reply->bytes, 10), 4);
    EXPECT_EQ(camera->GetRegister(0x30000), 9u);
    EXPECT_EQ(camera->GetRegister(0x30004), 0u);

    // The register read 6 at start; writing 4 clears the bit of value 2. The same body that
    // succeeded above is then refused as an unknown command, although control is still held.
    camera->SetRegister(0x0934, 0x4); // WRITEMEM no longer offered
    reply = client.Transact(Command(1, 0x0086, 43, body), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0x8001);
}

TEST_F(CSimCamTest, ForceIpMovesTheCameraToTheNewAddress)
{
    const uint64_t mac = camera->Config().mac;
    // Builds a 56-byte body: MAC at offset 2 in the same 16/32-bit split as in discovery, address
    // at 20, mask at 36 and gateway at 52. The unset bytes stay zero.
    auto forceIp = [&](uint16_t id, uint64_t toMac, uint32_t ip) {
        TBytes body(56, 0);
        PutU16(body, 2, uint16_t(toMac >> 32));
        PutU32(body, 4, uint32_t(toMac));
        PutU32(body, 20, ip);
        PutU32(body, 36, 0xFFFF0000u);
        PutU32(body, 52, Ip("127.0.0.254"));
        return Command(1, 0x0004, id, body);
    };
    // Another camera's MAC and the address 0 are both left unanswered.
    client.Send(forceIp(50, mac ^ 1, Ip("127.0.0.9")), cameraIp);
    // Three requests go out before anything is read, so the first reply carrying id 52 proves the
    // two before it went unanswered.
    client.Send(forceIp(51, mac, 0), cameraIp);
    client.Send(forceIp(52, mac, Ip("127.0.0.9")), cameraIp);
    auto reply = client.Receive();
    ASSERT_TRUE(reply);
    const TBytes expected = {0, 0, 0x00, 0x05, 0, 0, 0, 52};
    EXPECT_EQ(reply->bytes, expected);
    // The acknowledge already comes from the new address, although the request was sent to the old
    // one. The client receives it because its socket accepts any source.
    EXPECT_EQ(reply->fromIp, Ip("127.0.0.9"));
    EXPECT_EQ(reply->fromPort, 3956);
    EXPECT_EQ(camera->CurrentIp(), Ip("127.0.0.9"));

    reply = client.Transact(Command(1, 0x0002, 53), Ip("127.0.0.9"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->fromIp, Ip("127.0.0.9"));
    EXPECT_EQ(U32(reply->bytes, 44), Ip("127.0.0.9"));
    EXPECT_EQ(U32(reply->bytes, 60), 0xFFFF0000u);
    EXPECT_EQ(U32(reply->bytes, 76), Ip("127.0.0.254"));
    // The bootstrap register must move along with the socket, or a later register read would
    // report the old address.
    EXPECT_EQ(camera->GetRegister(0x0024), Ip("127.0.0.9"));

    // The old address no longer answers.
    client.Send(Command(1, 0x0002, 54), cameraIp);
    client.Send(Command(1, 0x0002, 55), Ip("127.0.0.9"));
    // An answer from the old address would carry id 54 and arrive ahead of this one.
    ExpectNextReplyIs(55);
}

TEST_F(CSimCamTest, FireBitSendsOneTestPacketThatFitsTheMtu)
{
    // A second socket stands in for the stream receiver, which keeps test packets apart from
    // command replies.
    CGvcpTestClient stream;
    Claim(client);
    // The destination address and port must be set before the fire bit, as the packet is sent to
    // wherever these registers point.
    auto reply = client.Transact(WriteRegs(60, {0x0D18, Ip("127.0.0.1"), 0x0D00, stream.Port()}), cameraIp);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->Status(), 0);

    // The top bit fires, the next one stays set in the register, and the low part is the packet
    // size.
    reply = client.Transact(WriteRegs(61, {0x0D04, 0xC0000000u | 1400}), cameraIp);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->Status(), 0);
    auto packet = stream.Receive();
    ASSERT_TRUE(packet);
    // The size includes 20 bytes of IP and 8 of UDP header, so a setting of 1400 delivers 1372
    // bytes of payload.
    EXPECT_EQ(packet->bytes.size(), 1400u - 28);
    EXPECT_EQ(U16(packet->bytes, 2), 0) << "block id";
    EXPECT_EQ(packet->fromIp, cameraIp);
    EXPECT_EQ(camera->GetRegister(0x0D04), 0x40000000u | 1400) << "the fire bit clears itself";

    // Over the emulated MTU with do-not-fragment: lost, as on a real link.
    // The next small one is the first to arrive.
    client.Transact(WriteRegs(62, {0x0D04, 0xC0000000u | 1600}), cameraIp);
    // Each Transact waits for its acknowledge before the next write goes out, which fixes the
    // order. Had the 1600 packet got through, it would be received first with 1572 bytes instead
    // of 572.
    client.Transact(WriteRegs(63, {0x0D04, 0xC0000000u | 600}), cameraIp);
    packet = stream.Receive();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->bytes.size(), 600u - 28);
}

TEST_F(CSimCamTest, TranscriptHoldsEveryDatagramWithEndpoints)
{
    const TBytes command = ReadRegs(70, {0x0938});
    auto reply = client.Transact(command, cameraIp);
    ASSERT_TRUE(reply);
    // Three bytes cannot hold the eight-byte header, so the datagram gets no reply, just a
    // transcript entry.
    client.Send(TBytes{0x42, 0x01, 0x00}, cameraIp);
    ASSERT_TRUE(camera->Transcript().WaitFor([](const std::vector<SDatagram>& d) { return d.size() >= 3; },
                                             std::chrono::seconds(2)));

    const auto entries = camera->Transcript().Snapshot();
    // Request, its reply and the short datagram, in that order. Waiting for three entries first is
    // needed because nothing else tells the client when the last one has been recorded.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].direction, SDatagram::EDirection::Received);
    EXPECT_EQ(entries[0].bytes, command);
    EXPECT_EQ(entries[0].remoteIp, Ip("127.0.0.1"));
    EXPECT_EQ(entries[0].remotePort, client.Port());
    EXPECT_EQ(entries[0].localIp, cameraIp);
    EXPECT_EQ(entries[0].localPort, 3956);
    EXPECT_EQ(entries[1].direction, SDatagram::EDirection::Sent);
    EXPECT_EQ(entries[1].bytes, reply->bytes);
    EXPECT_EQ(entries[1].remotePort, client.Port());
    // Equal times are allowed, since both entries may fall within one clock tick.
    EXPECT_LE(entries[0].time, entries[1].time);
    EXPECT_EQ(entries[2].bytes.size(), 3u);
    EXPECT_FALSE(entries[2].note.empty()) << "a short datagram is recorded as dropped";

    // The counts go by command code, so neither the reply nor the short datagram adds to the reads
    // received.
    EXPECT_EQ(camera->Transcript().CountReceived(0x0080), 1u);
    EXPECT_EQ(camera->Transcript().CountSent(0x0081), 1u);
    for (uint16_t id = 71; id < 74; ++id)
        client.Send(Command(0, 0x0002, id), cameraIp);
    EXPECT_TRUE(camera->Transcript().WaitForReceived(0x0002, 3, std::chrono::seconds(2)));
    // Together the two waits pin the count to exactly three: the first needs at least three, and
    // this one must run out its 50 ms without a fourth.
    EXPECT_FALSE(camera->Transcript().WaitForReceived(0x0002, 4, std::chrono::milliseconds(50)));
}

} // namespace
} // namespace ovra::test
