// The GenCP control channel through request 7 and the driver's own users:
// the bytes on the wire, the fault table, split transfers, the register walk
// of request 6, the manifest, driver control.
#include "UsbcamdrvFixture.h"

namespace ovra {
namespace test {
namespace {

using Fault = SGenCPFault;
using EFault = EGenCPFault;
using Options = SU3VSimConfig;

// Offset of the camera's scratch memory in address space 1 (the SBRM's).
constexpr uint64_t kScratchInSbrm = kU3VScratchAddress - kU3VSbrmAddress;

uint64_t Le(const std::vector<uint8_t>& bytes, std::size_t at, int n)
{
    uint64_t value = 0;
    for (int i = n - 1; i >= 0; --i)
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

class U3VGenCPTest : public UsbcamdrvFixture
{
protected:
    // The channel initialised, the transcript cleared.
    void Ready(const Options& options = DriverTestCamera())
    {
        PlugAndOpen(options);
        ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
        camera->ClearCommands();
    }

    uint64_t LastRequestId() { return camera->Commands().back().requestId; }
};

TEST_F(U3VGenCPTest, CommandBytesOnTheWire)
{
    PlugAndOpen();
    auto read = GenCP(0, 0, 0x01CC, 4);
    ASSERT_TRUE(Ok(OVRA_U3V_GENCP_REQUEST, read.get()));
    // request 7 initialised the channel first: the walk, then the read
    const auto commands = camera->Commands();
    ASSERT_EQ(commands.size(), 9u);
    EXPECT_EQ(commands[0].requestId, 0u) << "the device's first command carries id 0";
    const std::vector<uint8_t>& cmd = commands.back().bytes;
    ASSERT_EQ(cmd.size(), 24u);
    EXPECT_EQ(Le(cmd, 0, 4), 0x43563355u);
    EXPECT_EQ(Le(cmd, 4, 2), 0x4000u);
    EXPECT_EQ(Le(cmd, 6, 2), 0x0800u);
    EXPECT_EQ(Le(cmd, 8, 2), 12u);
    EXPECT_EQ(Le(cmd, 10, 2), 8u);
    EXPECT_EQ(Le(cmd, 12, 8), 0x01CCu);
    EXPECT_EQ(Le(cmd, 20, 2), 0u);
    EXPECT_EQ(Le(cmd, 22, 2), 4u);
    EXPECT_EQ(read->Command, 3u);
    EXPECT_EQ(read->Flags, 0x100u);
    EXPECT_EQ(Le(std::vector<uint8_t>(read->Data, read->Data + 4), 0, 4), 200u);

    auto write = GenCP(1, 1, kScratchInSbrm, 6, 3);
    std::memcpy(write->Data, "abcdef", 6);
    ASSERT_TRUE(Ok(OVRA_U3V_GENCP_REQUEST, write.get()));
    const std::vector<uint8_t> w = camera->Commands().back().bytes;
    ASSERT_EQ(w.size(), 26u);
    EXPECT_EQ(Le(w, 4, 2), 0xC000u);
    EXPECT_EQ(Le(w, 6, 2), 0x0802u);
    EXPECT_EQ(Le(w, 8, 2), 14u);
    EXPECT_EQ(Le(w, 12, 8), kU3VScratchAddress);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&w[20]), 6), "abcdef");
    EXPECT_EQ(write->Command, 4u);
    EXPECT_EQ(write->Length, 6u);

    // without the acknowledge flag nothing is read back
    auto silent = GenCP(1, 0, kU3VScratchAddress, 4, 0);
    ASSERT_TRUE(Ok(OVRA_U3V_GENCP_REQUEST, silent.get()));
    EXPECT_EQ(camera->Commands().back().flags, 0u);
    auto after = GenCP(0, 0, 0, 4);
    ASSERT_TRUE(Ok(OVRA_U3V_GENCP_REQUEST, after.get()));
}

TEST_F(U3VGenCPTest, FaultTable)
{
    host::layer::SetTimeScale(0.05);
    Ready();
    struct Case
    {
        const char* what;
        std::vector<Fault> faults;
        bool ok;
        int idAdvance; // request ids used by the transaction
        const char* text;
        uint32_t flags;
    };
    const Case cases[] = {
        {"send fails 3 times",
         {{EFault::SendError}, {EFault::SendError}, {EFault::SendError}},
         false,
         0,
         "Unable to perform USB transfer. Code:",
         0},
        {"send fails twice", {{EFault::SendError}, {EFault::SendError}}, true, 1, nullptr, 0x100},
        {"acknowledge dropped 3 times",
         {{EFault::DropAcknowledge}},
         false,
         1,
         "Unable to perform USB transfer. Code:",
         0},
        {"wrong prefix", {{EFault::WrongPrefix}}, false, 1, "Wrong prefix in GenCP response", 0},
        {"wrong request id", {{EFault::WrongRequestId}}, false, 1, "Wrong request_id in GenCP response", 0},
        {"wrong command id", {{EFault::WrongCommandId}}, false, 1, "Wrong command_id in GenCP response", 0},
        {"short, status 0", {{EFault::ShortAcknowledge}}, false, 1, "Usb transfer incomplete", 0},
        {"short with a failure status", {{EFault::ShortErrorAcknowledge, 0x8006}}, false, 1, nullptr, 0},
        {"status 0x8004", {{EFault::Status, 0x8004}}, true, 1, nullptr, 0x100 | 0x2000},
        {"status 0xA001", {{EFault::Status, 0xA001}}, true, 1, nullptr, 0x100 | 0x400000},
        {"3 pending acknowledges", {{EFault::Pending, 3, 5}}, true, 1, nullptr, 0x100},
    };
    for (const Case& c : cases) {
        host->ClearLog();
        camera->ClearCommands();
        auto probe = GenCP(0, 0, 0, 4);
        ASSERT_TRUE(Ok(OVRA_U3V_GENCP_REQUEST, probe.get())) << c.what;
        const uint64_t before = LastRequestId();
        for (const Fault& f : c.faults)
            camera->InjectGenCPFault(f);
        auto req = GenCP(1, 0, kU3VScratchAddress, 4);
        req->Data[0] = 0x5A;
        const bool ok = Ok(OVRA_U3V_GENCP_REQUEST, req.get());
        EXPECT_EQ(ok, c.ok) << c.what;
        if (c.text) {
            EXPECT_TRUE(host->LogContains(c.text)) << c.what;
        }
        if (ok) {
            EXPECT_EQ(req->Flags, c.flags) << c.what;
        } else {
            EXPECT_EQ(req->Command, 1u) << c.what << ": a failed request comes back unchanged";
            EXPECT_EQ(req->Flags, 1u) << c.what;
        }
        // Any acknowledges left from the faults are drained by the next probe.
        auto next = GenCP(0, 0, 0, 4);
        Ok(OVRA_U3V_GENCP_REQUEST, next.get());
        EXPECT_EQ((LastRequestId() - before + 0x10000) % 0x10000, static_cast<uint64_t>(c.idAdvance + 1)) << c.what;
    }
}

TEST_F(U3VGenCPTest, RequestIdWrapsFromFFFFToOne)
{
#if defined(__SANITIZE_THREAD__)
    // 65,536 round trips through the host-controller thread take minutes
    // under ThreadSanitizer; the wrap has no threading of its own, and the
    // other presets run it.
    GTEST_SKIP() << "too slow under ThreadSanitizer";
#endif
    Ready();
    uint32_t first = 0;
    ASSERT_TRUE(Read32(0, 0, first));
    uint64_t previous = LastRequestId();
    bool wrapped = false;
    for (int i = 0; i < 0x10000 && !wrapped; ++i) {
        uint32_t value = 0;
        camera->ClearCommands();
        ASSERT_TRUE(Read32(0, 0, value));
        const uint64_t id = LastRequestId();
        if (previous == 0xFFFF) {
            EXPECT_EQ(id, 1u);
            wrapped = true;
        }
        previous = id;
    }
    EXPECT_TRUE(wrapped);
}

TEST_F(U3VGenCPTest, SplitTransfers)
{
    // The camera announces 1,024-byte acknowledges but takes longer ones, so
    // that the unsplit read at the end is answered.
    Options options = DriverTestCamera();
    options.maxAckLength = 4096;
    PlugAndOpen(options);
    camera->PokeU32(kU3VSbrmAddress + 0x18, 1024);
    ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
    camera->ClearCommands();
    ASSERT_TRUE(DriverControl(OVRA_U3V_CONTROL_TRANSFER_SIZE_CHECK, 0, 1));
    auto read = GenCP(0, 0, kU3VScratchAddress, 3000);
    ASSERT_TRUE(Ok(OVRA_U3V_GENCP_REQUEST, read.get()));
    auto commands = camera->Commands();
    ASSERT_EQ(commands.size(), 3u);
    const uint32_t lengths[] = {1012, 1012, 976};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(commands[i].length, lengths[i]);
        EXPECT_EQ(commands[i].address, kU3VScratchAddress + 1012 * i);
    }

    camera->ClearCommands();
    const uint64_t target = kU3VScratchAddress + 0x1000;
    auto write = GenCP(1, 0, target, 2500);
    for (int i = 0; i < 2500; ++i)
        write->Data[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(Ok(OVRA_U3V_GENCP_REQUEST, write.get()));
    commands = camera->Commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].bytes.size(), 20u + 1004);
    EXPECT_EQ(commands[2].bytes.size(), 20u + 492);
    EXPECT_EQ(camera->PeekU32(target + 2496), 0xC3C2C1C0u);

    // a failing part stops the rest
    camera->ClearCommands();
    camera->InjectGenCPFault({});
    for (int i = 0; i < 3; ++i)
        camera->InjectGenCPFault({EFault::SendError});
    EXPECT_FALSE(Ok(OVRA_U3V_GENCP_REQUEST, read.get()));
    EXPECT_EQ(camera->Commands().size(), 1u);

    // split off: one command
    ASSERT_TRUE(DriverControl(OVRA_U3V_CONTROL_TRANSFER_SIZE_CHECK, 0, 0));
    camera->ClearCommands();
    ASSERT_TRUE(Ok(OVRA_U3V_GENCP_REQUEST, read.get()));
    EXPECT_EQ(camera->Commands().size(), 1u);
}

// Request 7 and the driver's own reads copy and allocate a record as far as
// its length reaches: a register's read needs no 64 KiB record (an
// allocation of that size fails here), and the caller's bytes past the data
// it asked for stay as they were.
TEST_F(U3VGenCPTest, RecordsAreSizedToTheirRequest)
{
    Ready();
    host::layer::FailNextAllocationOfSize(sizeof(_U3VGenCPRequest));
    auto read = GenCP(0, 0, kU3VScratchAddress, 4);
    std::memset(read->Data, 0xA5, sizeof(read->Data));
    ASSERT_TRUE(Ok(OVRA_U3V_GENCP_REQUEST, read.get()));
    EXPECT_EQ(std::vector<uint8_t>(read->Data, read->Data + 4), camera->Peek(kU3VScratchAddress, 4));
    EXPECT_EQ(read->Data[4], 0xA5);
    EXPECT_EQ(read->Data[sizeof(read->Data) - 1], 0xA5);
    _U3VValue32 count{2};
    EXPECT_TRUE(Ok(OVRA_U3V_INIT_QUEUE, &count)) << "the stream registers' reads";
    host::layer::FailNextAllocationOfSize(0);
}

// Request 7 copies the record's fields first, then as much of the record as
// their length asks for: a length that another thread of the caller changes
// between the two copies has the request refused (EINVAL) before anything is
// sent, either way. Taken at the longer length, a record made for the
// shorter one would be read and written past its end (the camera here
// answers reads of either length).
TEST_F(U3VGenCPTest, ALengthChangedBetweenTheTwoCopiesIsRefused)
{
    Options options = DriverTestCamera();
    options.scratchBytes = 0xE000;
    options.maxAckLength = 12 + 0xE000;
    Ready(options);
    struct Case
    {
        uint32_t sent;
        uint32_t changedTo;
    };
    for (const Case& c : {Case{4, 57344}, Case{57344, 4}}) {
        SCOPED_TRACE(std::to_string(c.sent) + " changed to " + std::to_string(c.changedTo));
        auto read = GenCP(0, 0, kU3VScratchAddress, c.sent);
        host::layer::OnNextCopyFromUser([&] {
            std::thread caller([&] { __atomic_store_n(&read->Length, c.changedTo, __ATOMIC_RELAXED); });
            caller.join();
        });
        EXPECT_EQ(Request(OVRA_U3V_GENCP_REQUEST, read.get()), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_TRUE(camera->Commands().empty());
    }
    auto read = GenCP(0, 0, kU3VScratchAddress, 57344);
    EXPECT_TRUE(Ok(OVRA_U3V_GENCP_REQUEST, read.get())) << "the camera answers the long read";
}

// A pending acknowledge is a camera's normal answer to any read, whole or
// split into parts, and however much shorter it is than the answer with the
// data: the read waits the time the camera names (longer than its response
// time here) and succeeds.
TEST_F(U3VGenCPTest, PendingAcknowledgesOnReadsOfEverySize)
{
    Options options = DriverTestCamera();
    options.responseTimeMs = 100;
    Ready(options);
    ASSERT_TRUE(DriverControl(OVRA_U3V_CONTROL_TRANSFER_SIZE_CHECK, 0, 1));
    for (uint32_t length : {4u, 8u, 1012u, 4096u}) {
        SCOPED_TRACE(length);
        host->ClearLog();
        camera->InjectGenCPFault({EFault::Pending, 1, 400});
        auto read = GenCP(0, 0, kU3VScratchAddress, length);
        ASSERT_TRUE(Ok(OVRA_U3V_GENCP_REQUEST, read.get()));
        EXPECT_EQ(std::vector<uint8_t>(read->Data, read->Data + length), camera->Peek(kU3VScratchAddress, length));
        EXPECT_FALSE(host->LogContains("Usb transfer incomplete"));
    }
}

// Every part of a split read is a transaction with a bound of its own: parts
// that each keep their answer pending for a while, together longer than one
// transaction may take, still make a read (16 parts, each 0.7 s of the
// driver's time). The driver's clock counts only its own waits, so a busy
// machine that runs it late cannot push a part past its bound.
TEST_F(U3VGenCPTest, EveryPartOfASplitReadHasItsOwnBound)
{
    host::layer::SetTimeScale(0.01);
    host::layer::SetClockOfWaits(true);
    Options options = DriverTestCamera();
    options.responseTimeMs = 10000;
    Ready(options);
    ASSERT_TRUE(DriverControl(OVRA_U3V_CONTROL_TRANSFER_SIZE_CHECK, 0, 1));
    constexpr uint32_t kLength = 16 * 1012;
    for (int i = 0; i < 16; ++i)
        camera->InjectGenCPFault({EFault::Pending, 1, 700, true});
    auto read = GenCP(0, 0, kU3VScratchAddress, kLength);
    ASSERT_TRUE(Ok(OVRA_U3V_GENCP_REQUEST, read.get()));
    EXPECT_EQ(camera->Commands().size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(read->Data, read->Data + kLength), camera->Peek(kU3VScratchAddress, kLength));
}

TEST_F(U3VGenCPTest, MalformedRequestsAreRefusedWithoutOverrun)
{
    Options options = DriverTestCamera();
    options.withSirm = false;
    PlugAndOpen(options);
    // limits that leave no room for data; the camera takes more all the same,
    // so that the walk itself is answered
    camera->PokeU32(kU3VSbrmAddress + 0x14, 20);
    camera->PokeU32(kU3VSbrmAddress + 0x18, 12);
    ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
    camera->ClearCommands();
    struct Case
    {
        const char* what;
        uint32_t command;
        uint32_t space;
        uint32_t length;
        bool split;
    };
    const Case cases[] = {
        {"read longer than the data", 0, 0, 65537, false},
        {"read longer than the wire field", 0, 0, 65536, false},
        {"write longer than the wire field", 1, 0, 65528, false},
        {"address space 5", 0, 5, 4, false},
        {"SIRM space without a SIRM", 0, 2, 4, false},
        {"event command", 2, 0, 4, false},
        {"split with no room for data", 0, 0, 64, true},
        {"split write with no room for data", 1, 0, 64, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(DriverControl(OVRA_U3V_CONTROL_TRANSFER_SIZE_CHECK, 0, c.split ? 1 : 0));
        host->ClearLog();
        camera->ClearCommands();
        auto req = GenCP(c.command, c.space, 0, c.length);
        EXPECT_FALSE(Ok(OVRA_U3V_GENCP_REQUEST, req.get())) << c.what;
        EXPECT_TRUE(host->LogContains("Unable to structure request")) << c.what;
        EXPECT_TRUE(camera->Commands().empty()) << c.what;
    }
}

TEST_F(U3VGenCPTest, RegisterWalkOfRequest6)
{
    // SBRM capability bit 0: a SIRM, bit 1: an EIRM
    struct Case
    {
        bool sirm;
        bool eirm;
        std::vector<uint64_t> addresses;
    };
    const uint64_t sbrm = kU3VSbrmAddress;
    const Case cases[] = {
        {true, true, {0, 0x1CC, 0x1D8, sbrm + 4, sbrm + 0x20, sbrm + 0x2C, sbrm + 0x14, sbrm + 0x18}},
        {true, false, {0, 0x1CC, 0x1D8, sbrm + 4, sbrm + 0x20, sbrm + 0x14, sbrm + 0x18}},
        {false, false, {0, 0x1CC, 0x1D8, sbrm + 4, sbrm + 0x14, sbrm + 0x18}},
    };
    for (const Case& c : cases) {
        Options options = DriverTestCamera();
        options.withSirm = c.sirm;
        options.interfaces.event = c.eirm;
        PlugAndOpen(options);
        ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
        std::vector<uint64_t> addresses;
        for (const SGenCPCommand& cmd : camera->Commands())
            addresses.push_back(cmd.address);
        EXPECT_EQ(addresses, c.addresses);
        uint32_t length = 0;
        _U3VDriverControl rec{OVRA_U3V_CONTROL_READ_PARAMETER, 0, 0};
        ASSERT_TRUE(Ok(OVRA_U3V_DRIVER_CONTROL, &rec));
        EXPECT_EQ(rec.Value, 1024u);
        (void)length;
        host->Close(fd);
        fd = -1;
        host.reset();
        host = std::make_unique<host::CUsbcamdrvHost>();
    }

    // the read of 0x0000 may fail; any later one fails the request
    PlugAndOpen();
    _U3VDriverControl before{OVRA_U3V_CONTROL_READ_PARAMETER, 0, 77};
    ASSERT_TRUE(Ok(OVRA_U3V_DRIVER_CONTROL, &before));
    EXPECT_EQ(before.Value, 0u) << "nothing known before the walk";
    camera->InjectGenCPFault({EFault::ShortErrorAcknowledge, 0x8001});
    EXPECT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
    camera->InjectGenCPFault({});
    camera->InjectGenCPFault({EFault::ShortErrorAcknowledge, 0x8001});
    EXPECT_FALSE(Ok(OVRA_U3V_SETUP_CONTROL));
}

TEST_F(U3VGenCPTest, ManifestInTwoSteps)
{
    PlugAndOpen();
    _U3VManifestRecord rec{};
    host->ClearLog();
    EXPECT_FALSE(Ok(OVRA_U3V_MANIFEST, &rec));
    EXPECT_TRUE(host->LogContains("Control interface not initialized"));
    ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
    // the entry as the camera's table holds it, with a SHA-1 of its own
    const std::vector<uint8_t> sha1 = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
                                       0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3};
    for (std::size_t i = 0; i < sha1.size(); i += 4)
        camera->PokeU32(kU3VManifestTable + 8 + 24 + i, static_cast<uint32_t>(Le(sha1, i, 4)));
    const std::vector<uint8_t> entry = camera->Peek(kU3VManifestTable + 8, 24);
    ASSERT_TRUE(Ok(OVRA_U3V_MANIFEST, &rec));
    EXPECT_EQ(rec.TableAddress, kU3VManifestTable);
    EXPECT_EQ(rec.EntryCount, 1u);
    EXPECT_EQ(rec.EntryIndex, 0u);
    ASSERT_TRUE(Ok(OVRA_U3V_MANIFEST, &rec));
    EXPECT_EQ(rec.FileVersion, Le(entry, 0, 4));
    EXPECT_EQ(rec.FileTypeSchema, Le(entry, 4, 4));
    EXPECT_EQ(rec.RegisterAddress, kU3VManifestFile);
    EXPECT_EQ(rec.FileSize, camera->ManifestFile().size());
    EXPECT_EQ(std::vector<uint8_t>(rec.Sha1, rec.Sha1 + 20), sha1);
    rec.EntryIndex = 1;
    EXPECT_FALSE(Ok(OVRA_U3V_MANIFEST, &rec));
    EXPECT_TRUE(host->LogContains("Invalid manifest tabel entry index"));
    rec.EntryIndex = 0;
    camera->InjectGenCPFault({EFault::ShortErrorAcknowledge, 0x8006});
    EXPECT_FALSE(Ok(OVRA_U3V_MANIFEST, &rec));
}

TEST_F(U3VGenCPTest, DriverControlTable)
{
    Ready();
    EXPECT_TRUE(DriverControl(0, 0, 1));
    EXPECT_TRUE(DriverControl(1, 0, 1));
    EXPECT_TRUE(DriverControl(2, 0, 0));
    EXPECT_FALSE(DriverControl(4, 0, 0));
    _U3VDriverControl other{3, 1, 55};
    ASSERT_TRUE(Ok(OVRA_U3V_DRIVER_CONTROL, &other));
    EXPECT_EQ(other.Value, 55u);
}

// Two threads' transactions never interleave on the wire: every command is
// answered before the next one is sent, with consecutive request ids.
TEST_F(U3VGenCPTest, TwoThreadsNeverInterleave)
{
    Ready();
    auto worker = [this](uint64_t address) {
        for (int i = 0; i < 1000; ++i) {
            auto req = GenCP(1, 0, address, 4);
            std::memcpy(req->Data, &i, 4);
            EXPECT_TRUE(Ok(OVRA_U3V_GENCP_REQUEST, req.get()));
        }
    };
    std::thread a(worker, kU3VScratchAddress);
    std::thread b(worker, kU3VScratchAddress + 0x100);
    a.join();
    b.join();
    const auto commands = camera->Commands();
    ASSERT_EQ(commands.size(), 2000u);
    for (std::size_t i = 1; i < commands.size(); ++i)
        EXPECT_EQ(commands[i].requestId, commands[i - 1].requestId + 1) << i;
    EXPECT_EQ(camera->PeekU32(kU3VScratchAddress), 999u);
    EXPECT_EQ(camera->PeekU32(kU3VScratchAddress + 0x100), 999u);
}

} // namespace
} // namespace test
} // namespace ovra
