// The simulated USB3 Vision camera's descriptors, register maps, manifest and
// GenCP responder, driven by hand-built commands.
#include <chrono>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <string>

#include "U3VSimHost.h"

namespace ovra::test {
namespace {

// Checks the simulated camera byte by byte: descriptors are parsed from their raw form, and
// registers and commands go through CGenCPHost. Expected values are read at literal offsets in the
// acknowledge, whose data starts at byte 12 behind the header. TextAt relies on that offset and
// ends the text at the first zero or after length bytes, so the answer must hold 12 + length
// bytes. Cameras are built inside the tests, so request ids, faults and logs do not carry over.
// Besides the answers, the tests read the camera's own record through Violations and Commands.
std::string TextAt(const SAck& ack, size_t length)
{
    return std::string(reinterpret_cast<const char*>(ack.bytes.data() + 12),
                       strnlen(reinterpret_cast<const char*>(ack.bytes.data() + 12), length));
}

// Interface protocols and endpoint addresses in the order the configuration lists them.
struct SLayout
{
    bool association = false;
    std::vector<uint8_t> protocols;
    std::vector<uint8_t> endpoints;
};

SLayout Parse(const std::vector<uint8_t>& config)
{
    SLayout layout;
    // Each descriptor starts with its length and type, so the length byte leads to the next one.
    // The test for a length above 0 keeps a malformed entry from looping forever.
    for (size_t at = 0; at + 2 <= config.size() && config[at] > 0; at += config[at]) {
        // Type 0x0B is an interface association, 4 an interface with its protocol in byte 7, and 5
        // an endpoint with its address in byte 2.
        if (config[at + 1] == 0x0B)
            layout.association = true;
        if (config[at + 1] == 4)
            layout.protocols.push_back(config[at + 7]);
        if (config[at + 1] == 5)
            layout.endpoints.push_back(config[at + 2]);
    }
    return layout;
}

TEST(U3VSimDescriptors, DeviceAndConfigurationFollowTheVariant)
{
    CU3VSimCamera camera;
    const std::vector<uint8_t> device = camera.DeviceDescriptor();
    ASSERT_EQ(device.size(), 18u);
    // Bytes 8 and 9 hold the vendor id; the class 0xEF in byte 4 goes with the use of interface
    // associations.
    EXPECT_EQ(LoadLE(&device[8], 2), 0x1234u);
    EXPECT_EQ(device[4], 0xEF);

    const std::vector<uint8_t> config = camera.ConfigurationDescriptor();
    // The total length at bytes 2 and 3 must cover all descriptors that follow, not just the
    // 9-byte configuration header.
    EXPECT_EQ(LoadLE(&config[2], 2), config.size());
    SLayout full = Parse(config);
    EXPECT_TRUE(full.association);
    EXPECT_EQ(full.protocols, (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(full.endpoints, (std::vector<uint8_t>{kU3VControlIn, kU3VControlOut, kU3VEventIn, kU3VStreamIn}));

    SU3VSimConfig bare;
    bare.interfaces.association = false;
    bare.interfaces.event = false;
    bare.interfaces.controlInterrupt = true;
    SLayout other = Parse(CU3VSimCamera(bare).ConfigurationDescriptor());
    EXPECT_FALSE(other.association);
    EXPECT_EQ(other.protocols, (std::vector<uint8_t>{0, 2}));
    // Dropping the event interface takes one endpoint away and the extra control interrupt adds
    // one, so the count stays at four.
    EXPECT_EQ(other.endpoints.size(), 4u);

    char text[256];
    // The return value is the text length without the terminating zero.
    EXPECT_EQ(camera.StringDescriptor(2, text, sizeof(text)), 13);
    EXPECT_STREQ(text, "OvraU3VSimCam");
    EXPECT_EQ(camera.StringDescriptor(9, text, sizeof(text)), -EINVAL);
}

TEST(U3VSimRegisters, BootstrapMapsAndManifestDescribeTheCamera)
{
    CU3VSimCamera camera;
    CGenCPHost host(camera);
    SAck model = host.Read(0x0044, 64);
    ASSERT_EQ(model.Status(), kGenCPSuccess);
    EXPECT_EQ(TextAt(model, 64), "OvraU3VSimCam");
    // The register maps are found by following addresses: 0x01D8 leads to the SBRM, and the SBRM's
    // field at 0x20 leads to the SIRM.
    EXPECT_EQ(LoadLE(&host.Read(0x01D8, 8).bytes[12], 8), kU3VSbrmAddress);
    EXPECT_EQ(LoadLE(&host.Read(kU3VSbrmAddress + 0x04, 8).bytes[12], 8), 3u);
    EXPECT_EQ(LoadLE(&host.Read(kU3VSbrmAddress + 0x20, 8).bytes[12], 8), kU3VSirmAddress);
    EXPECT_EQ(LoadLE(&host.Read(kU3VSbrmAddress + 0x18, 4).bytes[12], 4), 1024u);

    // The manifest table is an 8-byte entry count followed by 64-byte entries; inside an entry the
    // file information is at 4, the address at 8 and the size at 16.
    const uint64_t table = LoadLE(&host.Read(0x01D0, 8).bytes[12], 8);
    EXPECT_EQ(LoadLE(&host.Read(table, 8).bytes[12], 8), 1u);
    SAck entry = host.Read(table + 8, 64);
    ASSERT_EQ(entry.Status(), kGenCPSuccess);
    // The file type sits in bits 10 to 15, so a field of 0x400 gives 1.
    EXPECT_EQ((LoadLE(&entry.bytes[12 + 4], 4) >> 10) & 0x3F, 1u) << "zip";
    const uint64_t address = LoadLE(&entry.bytes[12 + 8], 8);
    const uint64_t size = LoadLE(&entry.bytes[12 + 16], 8);
    EXPECT_EQ(size, camera.ManifestFile().size());
    SAck head = host.Read(address, 4);
    // The bytes are "PK", 3, 4 in file order, read as one little-endian number.
    EXPECT_EQ(LoadLE(&head.bytes[12], 4), 0x04034B50u) << "a ZIP local header";

    // The geometry drives PayloadSize and the SIRM's required payload.
    EXPECT_EQ(camera.PeekU32(CU3VSimCamera::kPayloadSizeRegister), 320u * 240u);
    // Writing the width alone must bring the dependent registers along: 76800 bytes become 64 *
    // 240 = 15360.
    EXPECT_EQ(host.WriteU32(CU3VSimCamera::kWidthRegister, 64).Status(), kGenCPSuccess);
    EXPECT_EQ(camera.PeekU32(CU3VSimCamera::kPayloadSizeRegister), 64u * 240u);
    EXPECT_EQ(camera.PeekU32(kU3VSirmAddress + 0x08), 64u * 240u);
    EXPECT_TRUE(camera.Violations().empty());
}

TEST(U3VSimGenCP, AnswersFollowTheCommand)
{
    CU3VSimCamera camera;
    CGenCPHost host(camera);
    SAck read = host.Read(0x01CC, 4);
    // 12 header bytes plus the 4 bytes read.
    EXPECT_EQ(read.result, 16);
    EXPECT_EQ(read.Prefix(), 0x43563355u);
    // An acknowledge carries the command's id plus one: 0x0800 is answered by 0x0801, 0x0802 by
    // 0x0803.
    EXPECT_EQ(read.Id(), 0x0801);
    EXPECT_EQ(read.RequestId(), 0);
    EXPECT_EQ(LoadLE(&read.bytes[12], 4), 200u);

    SAck write = host.WriteU32(CU3VSimCamera::kHeightRegister, 100);
    EXPECT_EQ(write.result, 16);
    EXPECT_EQ(write.Id(), 0x0803);
    EXPECT_EQ(write.RequestId(), 1);
    // The write acknowledge has two reserved bytes at 12, then the count at 14.
    EXPECT_EQ(LoadLE(&write.bytes[14], 2), 4u) << "bytes written";

    struct SCase
    {
        const char* what;
        uint64_t address;
        uint16_t status;
    };
    for (const SCase& c :
         {SCase{"read-only SBRM", kU3VSbrmAddress + 0x14, kGenCPWriteProtect},
          SCase{"unmapped", 0x7000000, kGenCPInvalidAddress}, SCase{"user-defined name", 0x0184, kGenCPSuccess}}) {
        EXPECT_EQ(host.WriteU32(c.address, 0x41).Status(), c.status) << c.what;
    }
    // The SBRM gives 1024 bytes as the largest acknowledge, and 1100 data bytes exceed that even
    // before the header.
    EXPECT_EQ(host.Read(0x30000, 1100).Status(), kGenCPInvalidParameter) << "longer than the acknowledge maximum";

    // Without the acknowledge flag the camera only acts.
    host.Send(CGenCPHost::WriteCommand(host.NextId(), CU3VSimCamera::kHeightRegister, {8, 0, 0, 0}, 0));
    // A short timeout is enough, as no answer is due; the register below proves that the write
    // itself took effect.
    EXPECT_EQ(host.Receive(64, 20).result, -ETIMEDOUT);
    EXPECT_EQ(camera.PeekU32(CU3VSimCamera::kHeightRegister), 8u);
    EXPECT_TRUE(camera.Violations().empty());
}

TEST(U3VSimGenCP, RecordsWhatAHostGetsWrong)
{
    CU3VSimCamera camera;
    CGenCPHost host(camera);
    // Uses up request id 0, so that 1 is the next one due.
    host.Read(0, 4);
    // Request id 5 where 1 is due; then a SCD length that lies.
    host.Send(CGenCPHost::ReadCommand(5, 0, 4));
    // The wrong id is noted but still answered, and counting goes on from it: the next command
    // uses 6 without a further violation.
    EXPECT_EQ(host.Receive().Status(), kGenCPSuccess);
    std::vector<uint8_t> lying = CGenCPHost::WriteCommand(6, CU3VSimCamera::kHeightRegister, {1, 0, 0, 0});
    // The true length is 8 address bytes + 4 data bytes = 12; 20 claims more than the transfer
    // holds.
    StoreLE(lying, 8, 20, 2);
    host.Send(lying);
    EXPECT_EQ(host.Receive().Status(), kGenCPInvalidHeader);
    std::vector<uint8_t> badPrefix = CGenCPHost::ReadCommand(7, 0, 4);
    badPrefix[0] ^= 1;
    host.Send(badPrefix);
    EXPECT_EQ(host.Receive(64, 20).result, -ETIMEDOUT) << "no answer to a foreign prefix";
    std::vector<uint8_t> unknown = CGenCPHost::ReadCommand(7, 0, 4); // the foreign command took no id
    StoreLE(unknown, 6, 0x0804, 2);
    host.Send(unknown);
    EXPECT_EQ(host.Receive().Status(), kGenCPNotImplemented);

    const std::vector<std::string> violations = camera.Violations();
    ASSERT_EQ(violations.size(), 4u);
    EXPECT_EQ(violations[0], "request id 5 where 1 was due");
    EXPECT_EQ(violations[1], "SCD length does not match the transfer");
    EXPECT_EQ(violations[2], "wrong prefix");
    EXPECT_EQ(violations[3], "unknown command id");
    // Refused commands are recorded as well: the first read, id 5, the lying write, the foreign
    // prefix and the unknown id.
    EXPECT_EQ(camera.Commands().size(), 5u);

    // The id after 0xFFFF is 1, never 0.
    CU3VSimCamera wrapped;
    CGenCPHost wrapHost(wrapped);
    wrapHost.Send(CGenCPHost::ReadCommand(0, 0, 4));
    wrapHost.Send(CGenCPHost::ReadCommand(0xFFFF, 0, 4));
    wrapHost.Send(CGenCPHost::ReadCommand(1, 0, 4));
    // Three commands go out with ids 0, 0xFFFF and 1. The first jump is a violation, while 0xFFFF
    // to 1 is the regular wrap.
    EXPECT_EQ(wrapped.Violations().size(), 1u) << "only the jump from 0 to 0xFFFF";
}

TEST(U3VSimGenCP, InjectedFaultsBendTheNextAnswer)
{
    struct SCase
    {
        SGenCPFault fault;
        int result; // of the first read of the answer
        uint16_t status;
        uint16_t ackId;
        uint32_t prefix;
    };
    const SCase cases[] = {
        {{EGenCPFault::DropAcknowledge}, -ETIMEDOUT, 0, 0, 0},
        {{EGenCPFault::WrongPrefix}, 16, 0, 0x0801, 0x45563355},
        {{EGenCPFault::WrongCommandId}, 16, 0, 0x0807, 0x43563355},
        {{EGenCPFault::ShortAcknowledge}, 8, 0, 0x0801, 0x43563355},
        {{EGenCPFault::ShortErrorAcknowledge, 0x8006}, 12, 0x8006, 0x0801, 0x43563355},
        {{EGenCPFault::Status, 0xA002}, 12, 0xA002, 0x0801, 0x43563355},
        {{EGenCPFault::Pending, 2, 30}, 16, 0, 0x0805, 0x43563355},
    };
    for (const SCase& c : cases) {
        // A new camera per case keeps unread answers, such as the rest of a pending sequence, away
        // from the next one.
        CU3VSimCamera camera;
        CGenCPHost host(camera);
        camera.InjectGenCPFault(c.fault);
        host.Send(CGenCPHost::ReadCommand(host.NextId(), 0x01CC, 4));
        SAck ack = host.Receive(64, 20);
        EXPECT_EQ(ack.result, c.result) << static_cast<int>(c.fault.kind);
        // The command id ends at byte 8, so a shorter answer has nothing more to compare.
        if (ack.result < 8)
            continue;
        EXPECT_EQ(ack.Prefix(), c.prefix);
        EXPECT_EQ(ack.Id(), c.ackId);
        if (ack.result >= 12) {
            EXPECT_EQ(ack.Status(), c.status);
        }
    }

    // Pending: the answer comes after the announced delays, the id is kept.
    CU3VSimCamera camera;
    CGenCPHost host(camera);
    camera.InjectGenCPFault({EGenCPFault::Pending, 2, 30});
    const auto sent = std::chrono::steady_clock::now();
    host.Send(CGenCPHost::ReadCommand(host.NextId(), 0x01CC, 4));
    // A pending acknowledge announces its delay in milliseconds at byte 14. With a count of 2, two
    // of these come before the real answer.
    EXPECT_EQ(LoadLE(&host.Receive(64, 2000).bytes[14], 2), 30u);
    EXPECT_EQ(host.Receive(64, 2000).Id(), 0x0805);
    SAck final = host.Receive(64, 2000);
    // Not ready before both delays have passed; a late reader may find it
    // ready at once, so only the lower bound is judged.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(60));
    EXPECT_EQ(final.Id(), 0x0801);
    EXPECT_EQ(final.RequestId(), 0);

    // A failed send takes nothing.
    camera.InjectGenCPFault({EGenCPFault::SendError});
    EXPECT_EQ(host.Send(CGenCPHost::ReadCommand(host.NextId(), 0, 4)), -EPIPE);
    // The one recorded command is the read above; the failed send was not logged.
    EXPECT_EQ(camera.Commands().size(), 1u);
}

TEST(U3VSimUnplug, EndsEveryTransferAndCallsTheHandlerOnce)
{
    CU3VSimCamera camera;
    int calls = 0;
    camera.SetUnplugHandler([&calls] { ++calls; });
    CGenCPHost host(camera);
    SAck waiting;
    // The timeout is far longer than the test needs, so -ENODEV shows that the unplug ended the
    // read. The result is the same if the unplug comes before the read starts.
    std::thread reader([&] { waiting = host.Receive(64, 10000); });
    camera.Unplug();
    // The join must come before `waiting` is read, since the other thread writes it.
    reader.join();
    // A second unplug has to do nothing, which the call count of 1 confirms.
    camera.Unplug();
    EXPECT_EQ(waiting.result, -ENODEV);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(camera.IsAttached());
    EXPECT_EQ(host.Send(CGenCPHost::ReadCommand(0, 0, 4)), -ENODEV);
    EXPECT_EQ(camera.Reset(), -ENODEV);
}

} // namespace
} // namespace ovra::test
