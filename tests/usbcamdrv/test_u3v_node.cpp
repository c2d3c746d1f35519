// Probe, node, open and dispatch, removal.
#include "UsbHostKernel.h"
#include "UsbcamdrvFixture.h"

extern "C" {
#include "u3v_layer.h"
}

#include <cerrno>

namespace ovra {
namespace test {
namespace {

using Options = SU3VSimConfig;

class U3VNodeTest : public UsbcamdrvFixture
{
};

// Every probe order of every interface set ends with one node, registered
// only by the last probe of the association.
TEST_F(U3VNodeTest, EveryProbeOrderRegistersOneNodeAfterTheLastProbe)
{
    struct Case
    {
        bool event;
        bool stream;
        std::vector<std::vector<int>> orders;
    };
    const Case cases[] = {
        {false, false, {{0}}},
        {false, true, {{0, 1}, {1, 0}}},
        {true, true, {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}},
    };
    for (const Case& c : cases) {
        for (const std::vector<int>& order : c.orders) {
            Options options = DriverTestCamera();
            options.interfaces.event = c.event;
            options.interfaces.stream = c.stream;
            if (order.size() > 1) {
                // a probe before the control interface's claims it: with the
                // control interface last, the others bind the whole set
                std::vector<int> partial(order.begin(), order.end() - 1);
                Plug(options, partial);
                EXPECT_EQ(host->NodeNames().empty(), order.back() != 0) << "node before the last binding";
                host.reset(); // unplugs the half-probed device and checks for leaks
                host = std::make_unique<host::CUsbcamdrvHost>();
            }
            EXPECT_EQ(Plug(options, order), 0);
            EXPECT_EQ(host->NodeNames(), std::vector<std::string>{"u3v0"});
            host->Unplug(minor);
            EXPECT_TRUE(host->NodeNames().empty());
            EXPECT_EQ(host::layer::LiveAllocations(), 0u);
            host.reset();
            host = std::make_unique<host::CUsbcamdrvHost>();
        }
    }
}

TEST_F(U3VNodeTest, BadInterfaceSetsRegisterNoNode)
{
    struct Case
    {
        const char* what;
        std::function<void(Options&)> change;
        bool node;
        bool failedText;
    };
    const Case cases[] = {
        {"protocol 3 never completes the association", [](Options& o) { o.interfaces.streamProtocol = 3; }, false,
         false},
        {"interrupt endpoint on control", [](Options& o) { o.interfaces.controlInterrupt = true; }, false, true},
        {"extra non-bulk endpoint on stream", [](Options& o) { o.interfaces.streamInterrupt = true; }, true, false},
        {"stream packet size 0", [](Options& o) { o.interfaces.streamMaxPacket = 0; }, false, true},
    };
    for (const Case& c : cases) {
        Options options = DriverTestCamera();
        c.change(options);
        host->ClearLog();
        EXPECT_EQ(Plug(options) >= 0, c.node) << c.what;
        EXPECT_EQ(host->LogContains("Driver failed to initialize"), c.failedText) << c.what;
        host.reset(); // unplugs and checks for leaks
        host = std::make_unique<host::CUsbcamdrvHost>();
    }
}

TEST_F(U3VNodeTest, InterfaceWithoutAssociationStandsAlone)
{
    Options options = DriverTestCamera();
    options.interfaces.association = false;
    options.interfaces.event = false;
    options.interfaces.stream = false;
    EXPECT_EQ(Plug(options), 0);
}

TEST_F(U3VNodeTest, OneOpenerAtATime)
{
    PlugAndOpen();
    const std::string path = host::CUsbcamdrvHost::NodePath(minor);
    errno = 0;
    EXPECT_EQ(host->Open(path.c_str(), O_RDWR), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_TRUE(host->LogContains("Device file already open"));
    EXPECT_EQ(host->Close(fd), 0);
    fd = host->Open(path.c_str(), O_RDWR);
    EXPECT_GE(fd, 0);
    errno = 0;
    EXPECT_EQ(host->Open("/dev/u3v7", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    // a node whose camera went while its file was being opened
    u3v_inode gone;
    gone.minor = 7;
    u3v_file file;
    EXPECT_EQ(u3v_open(&gone, &file, host::kernel::OpenMutex(), nullptr), -ENODEV);
}

TEST_F(U3VNodeTest, DispatchCodes)
{
    PlugAndOpen();
    struct Case
    {
        unsigned long code;
        int result;
        int error;
        const char* text;
    };
    _U3VDriverControl unknown{4, 0, 0};
    const Case cases[] = {
        {0x7316, -1, ENOTTY, "Unknown IOCTL code"},     // request 22
        {0x7300, -1, ENOTTY, "Unknown IOCTL code"},     // request 0: index -1
        {0x730A, 0, 0, nullptr},                        // request 10 on no queue
        {0x4004730A, -1, ENOTTY, "Unknown IOCTL code"}, // request 10 with a record
        {0xC0107301, -1, ENOTTY, "Unknown IOCTL code"}, // request 1 of another size
        {0x800C7401, -1, ENOTTY, "Unknown IOCTL code"}, // request 1 of another type
        {0x400C7301, -1, ENOTTY, "Unknown IOCTL code"}, // request 1 in one direction
    };
    for (const Case& c : cases) {
        host->ClearLog();
        errno = 0;
        EXPECT_EQ(Request(c.code), c.result) << std::hex << c.code;
        EXPECT_EQ(errno, c.error) << std::hex << c.code;
        if (c.text) {
            EXPECT_TRUE(host->LogContains(c.text));
        }
    }
    errno = 0;
    EXPECT_EQ(Request(OVRA_U3V_DRIVER_CONTROL, &unknown), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(U3VNodeTest, StaleFileAfterUnplugAndCloseAfterwards)
{
    PlugAndOpen();
    camera->Unplug();
    ASSERT_TRUE(host->WaitUnplugged(minor, 5000));
    host->ClearLog();
    errno = 0;
    EXPECT_EQ(Request(OVRA_U3V_SETUP_CONTROL), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(host->LogContains("Stale file descriptor"));
    // the file's release after the unplug touches nothing freed
    EXPECT_EQ(host->Close(fd), 0);
    fd = -1;
    EXPECT_EQ(host::layer::LiveAllocations(), 0u);
}

TEST_F(U3VNodeTest, CloseThenUnplugTouchesNoFreedFile)
{
    PlugAndOpen();
    EXPECT_EQ(host->Close(fd), 0);
    fd = -1;
    host->Unplug(minor);
    EXPECT_EQ(host::layer::LiveAllocations(), 0u);
}

// The removal waiter sees 1 before the node is gone; the disconnect waits
// for it.
TEST_F(U3VNodeTest, UnplugWakesTheRemovalWaiterBeforeTheNodeGoes)
{
    PlugAndOpen();
    _U3VEventWait wait{OVRA_U3V_WAIT_REMOVAL, 0};
    uint32_t resultWhenNodeWent = 0;
    host->SetNodeObserver([&](const std::string&, bool present) {
        if (!present)
            resultWhenNodeWent = wait.Result;
    });
    std::thread waiter([&] { EXPECT_EQ(Request(OVRA_U3V_WAIT_EVENT, &wait), 0); });
    ASSERT_TRUE(WaitFor([&] { return host::layer::IsWaiting(waiter.get_id()); }));
    camera->Unplug();
    waiter.join();
    EXPECT_TRUE(host->WaitUnplugged(minor, 5000));
    EXPECT_EQ(wait.Result, OVRA_U3V_WAIT_RESULT_REMOVED);
    EXPECT_EQ(resultWhenNodeWent, OVRA_U3V_WAIT_RESULT_REMOVED);
}

TEST_F(U3VNodeTest, EventWaitsEndByFinishOrSignal)
{
    PlugAndOpen();
    struct Case
    {
        uint32_t wait;
        uint32_t finish; // 99: a signal instead
        uint32_t result;
    };
    const Case cases[] = {
        {OVRA_U3V_WAIT_REMOVAL, OVRA_U3V_WAIT_BOTH, OVRA_U3V_WAIT_RESULT_ENDED},
        {OVRA_U3V_WAIT_REMOVAL, OVRA_U3V_WAIT_REMOVAL, OVRA_U3V_WAIT_RESULT_ENDED},
        {OVRA_U3V_WAIT_EVENT_KIND, OVRA_U3V_WAIT_EVENT_KIND, OVRA_U3V_WAIT_RESULT_ENDED},
        {OVRA_U3V_WAIT_REMOVAL, 99, OVRA_U3V_WAIT_RESULT_INTERRUPTED},
        {OVRA_U3V_WAIT_EVENT_KIND, 99, OVRA_U3V_WAIT_RESULT_INTERRUPTED},
    };
    for (const Case& c : cases) {
        _U3VEventWait wait{c.wait, 0};
        int result = -2;
        std::thread waiter([&] { result = Request(OVRA_U3V_WAIT_EVENT, &wait); });
        ASSERT_TRUE(WaitFor([&] { return host::layer::IsWaiting(waiter.get_id()); }));
        if (c.finish == 99) {
            host::layer::PendSignal(waiter.get_id());
        } else {
            _U3VEventWait finish{c.finish, 0};
            EXPECT_EQ(Request(OVRA_U3V_END_EVENT_WAIT, &finish), 0);
        }
        waiter.join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(wait.Result, c.result);
    }
    _U3VEventWait bad{OVRA_U3V_WAIT_BOTH, 0};
    host->ClearLog();
    EXPECT_EQ(Request(OVRA_U3V_WAIT_EVENT, &bad), -1);
    EXPECT_TRUE(host->LogContains("Unknown event request ID"));
    _U3VEventWait worse{3, 0};
    EXPECT_EQ(Request(OVRA_U3V_END_EVENT_WAIT, &worse), -1);
}

// The library's event thread: a removal wait on one thread, ended by a
// finish of both waits at teardown.
TEST_F(U3VNodeTest, FinishWithNobodyWaitingDoesNotCarryOver)
{
    PlugAndOpen();
    _U3VEventWait finish{OVRA_U3V_WAIT_BOTH, 0};
    EXPECT_EQ(Request(OVRA_U3V_END_EVENT_WAIT, &finish), 0);
    _U3VEventWait wait{OVRA_U3V_WAIT_REMOVAL, 0};
    std::thread waiter([&] { Request(OVRA_U3V_WAIT_EVENT, &wait); });
    ASSERT_TRUE(WaitFor([&] { return host::layer::IsWaiting(waiter.get_id()); }));
    EXPECT_EQ(wait.Result, 0u);
    EXPECT_EQ(Request(OVRA_U3V_END_EVENT_WAIT, &finish), 0);
    waiter.join();
    EXPECT_EQ(wait.Result, OVRA_U3V_WAIT_RESULT_ENDED);
}

// A request blocked on another thread when the camera goes: the disconnect
// waits for it, and nothing is used after it is freed (ASan run).
TEST_F(U3VNodeTest, UnplugWithARequestInFlight)
{
    PlugAndOpen();
    _U3VEventWait wait{OVRA_U3V_WAIT_EVENT_KIND, 0};
    int result = -2;
    std::thread waiter([&] { result = Request(OVRA_U3V_WAIT_EVENT, &wait); });
    ASSERT_TRUE(WaitFor([&] { return host::layer::IsWaiting(waiter.get_id()); }));
    camera->Unplug();
    waiter.join();
    EXPECT_TRUE(host->WaitUnplugged(minor, 5000));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(wait.Result, OVRA_U3V_WAIT_RESULT_ENDED);
}

TEST_F(U3VNodeTest, DescriptorsAndReset)
{
    PlugAndOpen();
    // 16-bit fields come most significant byte first
    const std::vector<uint8_t> wire = camera->DeviceDescriptor();
    uint8_t device[18] = {};
    ASSERT_TRUE(Ok(0x80127302, device));
    EXPECT_EQ(device[8], 0x12);
    EXPECT_EQ(device[9], 0x34);
    EXPECT_EQ(device[2], wire[3]) << "bcdUSB";
    EXPECT_EQ(device[3], wire[2]) << "bcdUSB";
    uint8_t config[9] = {};
    ASSERT_TRUE(Ok(0x80097303, config));
    EXPECT_EQ(config[1], 2);
    EXPECT_EQ(config[2], 0); // total length, most significant byte first
    uint8_t text[257] = {2};
    ASSERT_TRUE(Ok(0xC1017304, text));
    EXPECT_STREQ(reinterpret_cast<char*>(text + 1), DriverTestCamera().model.c_str());
    uint8_t missing[257] = {9};
    host->ClearLog();
    EXPECT_FALSE(Ok(0xC1017304, missing));
    EXPECT_TRUE(host->LogContains("Error while obtaining string descriptor. Code:"));

    EXPECT_TRUE(Ok(0x7305));
    EXPECT_EQ(camera->EndpointStatus(kU3VStreamIn), 0u) << "not halted";
    host::layer::InjectResetResult(-EIO);
    EXPECT_TRUE(Ok(0x7305));
    host::layer::InjectResetResult(-ENODEV);
    EXPECT_FALSE(Ok(0x7305));
    EXPECT_TRUE(host->LogContains("Device not connected"));
}

// Request 5 resets the port while frames stream and another thread uses the
// channel: the driver quiesces its interfaces for the reset and resumes
// after it, so it is not unbound (whose disconnect would wait for request 5
// itself); the node stays and both the channel and the stream go on.
TEST_F(U3VNodeTest, ResetWhileStreamingKeepsTheDevice)
{
    host::layer::SetTimeScale(0.05);
    for (bool synchronous : {false, true}) {
        SCOPED_TRACE(synchronous ? "synchronous" : "asynchronous");
        PlugAndOpen();
        PrepareStream(synchronous);
        ASSERT_TRUE(Write32(2, 4, 1));
        _U3VFrameInfo info{};
        ASSERT_TRUE(GetFrame(info));
        ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            uint32_t value = 0;
            while (!stop)
                Read32(0, 0, value);
        });
        EXPECT_TRUE(Ok(0x7305));
        stop = true;
        reader.join();
        EXPECT_EQ(host->NodeNames(), std::vector<std::string>{host::CUsbcamdrvHost::NodeName(minor)});
        uint32_t value = 0;
        EXPECT_TRUE(Read32(0, 0, value));
        ASSERT_TRUE(GetFrame(info)) << "the stream goes on after the reset";
        ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
        ReleaseStream();
        RestartHost();
    }
}

// The USB core's reset: a driver that names pre_reset and post_reset keeps
// its interfaces; one without them is unbound for the reset (its node goes)
// and probed again after it (a node comes back).
TEST_F(U3VNodeTest, ResetUnbindsADriverWithoutResetHooks)
{
    for (bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "without hooks" : "with hooks");
        ASSERT_GE(Plug(), 0);
        std::vector<std::string> events;
        host->SetNodeObserver(
            [&events](const std::string& name, bool present) { events.push_back(name + (present ? "+" : "-")); });
        events.clear();
        host::layer::HideResetHooks(hide);
        EXPECT_EQ(host->ResetPort(minor), 0);
        host::layer::HideResetHooks(false);
        host->SetNodeObserver(nullptr);
        const std::vector<std::string> expected = hide ? std::vector<std::string>{"u3v0-", "u3v0+"}
                                                       : std::vector<std::string>{};
        EXPECT_EQ(events, expected);
        RestartHost();
    }
}

// A device whose node cannot be registered leaves nothing behind, whichever
// interface was probed last: its memory goes with the failed probe itself,
// while the camera is still plugged in (the unplug would free it only much
// later), and the host checks for leaks when it goes.
TEST_F(U3VNodeTest, FailedRegistrationLeavesNothing)
{
    for (const std::vector<int>& order :
         {std::vector<int>{0, 1, 2}, std::vector<int>{1, 2, 0}, std::vector<int>{2, 0, 1}}) {
        const std::size_t before = host::layer::LiveAllocations();
        host->FailNextRegistration();
        EXPECT_EQ(Plug(DriverTestCamera(), order), -1);
        EXPECT_TRUE(host->NodeNames().empty());
        EXPECT_EQ(host::layer::LiveAllocations(), before) << "the failed device's memory is left";
        RestartHost();
        EXPECT_EQ(host::layer::LiveAllocations(), 0u);
    }
}

} // namespace
} // namespace test
} // namespace ovra
