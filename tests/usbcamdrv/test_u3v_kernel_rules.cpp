// Rules a kernel enforces by an oops, a splat or a hang, which the host
// layer enforces by aborting: caller mappings against the pages they map,
// the release at process exit, waits that cannot spin, bounded waits and
// frame sizes, and copies to the caller that fail.
#include "UsbcamdrvFixture.h"
#include "UsbHostKernel.h"

extern "C" {
#include "u3v_layer.h"
}

#include <algorithm>
#include <cerrno>
#include <vector>

namespace ovra {
namespace test {
namespace {

using Options = SU3VSimConfig;
using EFault = EGenCPFault;
using EStream = EU3VStreamFault;

constexpr unsigned long kStreamParams = 0x8038730Eu;

class U3VKernelRulesTest : public UsbcamdrvFixture
{
protected:
    bool Enable() { return Write32(2, 4, 1); }
    bool Disable() { return Write32(2, 4, 0); }

    // Streams until a frame is taken (mapped) into `info`.
    void TakeFrame(_U3VFrameInfo& info, bool synchronous = true)
    {
        PrepareStream(synchronous);
        ASSERT_TRUE(Enable());
        ASSERT_TRUE(GetFrame(info));
        ASSERT_EQ(info.Mapped, 1u);
    }

    static std::vector<uint8_t> Bytes(uint64_t address, uint32_t size)
    {
        const auto* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
        return std::vector<uint8_t>(data, data + size);
    }
};

// A process that dies holding a frame: its memory map goes first, then the
// final release of the node runs without one. Whichever goes last, the
// mapping or the file, the pages and the device stay sound and the node can
// be opened again.
TEST_F(U3VKernelRulesTest, ReleaseAtProcessExitNeedsNoMemoryMap)
{
    for (bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "close, then exit" : "exit with the file open");
        PlugAndOpen();
        _U3VFrameInfo info{};
        TakeFrame(info);
        if (closeFirst) {
            ASSERT_EQ(host->Close(fd), 0);
            fd = -1;
            EXPECT_EQ(host::layer::LiveCallerMappings(), 1u) << "the mapping keeps the file";
        }
        host::layer::UnmapAllMappings();
        if (fd >= 0) {
            ASSERT_EQ(host->Close(fd), 0);
        }
        fd = -1;
        EXPECT_EQ(host::layer::LiveCallerMappings(), 0u);
        fd = host->Open(host::CUsbcamdrvHost::NodePath(minor).c_str(), O_RDWR);
        ASSERT_GE(fd, 0) << "the release ran";
        RestartHost();
    }
}

// The caller copies a frame's mapping (fork's child, mremap) and lets the
// driver drop the frame's buffers: the copy keeps the pages until it is
// unmapped (the stand-in aborts on freeing a page any mapping still maps,
// and fills a freed page with poison).
TEST_F(U3VKernelRulesTest, NoPageIsFreedWhileACopyMapsIt)
{
    struct Case
    {
        const char* name;
        uint64_t (*copy)(uint64_t address);
    };
    const Case cases[] = {{"fork", host::layer::ForkMapping}, {"mremap", host::layer::MoveMapping}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlugAndOpen();
        _U3VFrameInfo info{};
        TakeFrame(info);
        const uint64_t copy = c.copy(info.DataAddress);
        ASSERT_NE(copy, 0u);
        ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
        ReleaseStream();
        EXPECT_EQ(host::layer::LiveCallerMappings(), 1u) << "only the copy is left";
        const std::vector<uint8_t> kept = Bytes(copy, info.ValidPayloadSize);
        EXPECT_NE(std::count(kept.begin(), kept.end(), uint8_t{0x6B}), static_cast<long>(kept.size()))
            << "the copy still sees live pages";
        const std::size_t held = host::layer::LiveAllocations();
        EXPECT_TRUE(host::layer::UnmapMapping(copy));
        EXPECT_LT(host::layer::LiveAllocations(), held) << "the last unmap frees the pages";
        RestartHost();
    }
}

// Another thread of the caller maps the node while request 15 is mapping:
// its mapping is counted like request 15's and keeps the pages.
TEST_F(U3VKernelRulesTest, AMappingFromAnotherThreadDuringRequest15IsCounted)
{
    PlugAndOpen();
    PrepareStream(true);
    ASSERT_TRUE(Enable());
    ASSERT_TRUE(WaitFor([&] {
        _U3VQueueInfo q{};
        return Ok(OVRA_U3V_QUEUE_INFO, &q) && q.Count > 0;
    }));
    uint64_t other = 0;
    int otherResult = -1;
    host::layer::OnNextMmap([&] {
        std::thread thread([&] { otherResult = host->Mmap(fd, 4096, &other); });
        thread.join();
    });
    _U3VFrameInfo info{};
    ASSERT_TRUE(Ok(OVRA_U3V_GET_FRAME, &info));
    ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
    ASSERT_TRUE(Disable());
    ASSERT_TRUE(Ok(OVRA_U3V_FREE_BUFFERS));
    if (otherResult == 0) {
        EXPECT_EQ(host::layer::LiveCallerMappings(), 1u);
        EXPECT_TRUE(host::layer::UnmapMapping(other));
    }
    EXPECT_EQ(host::layer::LiveCallerMappings(), 0u);
    EXPECT_TRUE(Ok(OVRA_U3V_DEINIT_QUEUE));
}

// A signal pending on the thread that runs the disconnect (a process
// unbinding the driver) does not turn its wait for a request in flight into
// a spin: the disconnect waits for the request and then completes.
TEST_F(U3VKernelRulesTest, SignalDuringDisconnectDoesNotSpin)
{
    Options options = DriverTestCamera();
    options.responseTimeMs = 500;
    PlugAndOpen(options);
    ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
    camera->ClearCommands();
    camera->InjectGenCPFault({EFault::DropAcknowledge});
    std::thread caller([&] {
        uint32_t value = 0;
        Read32(0, 0, value);
    });
    ASSERT_TRUE(WaitFor([&] { return !camera->Commands().empty(); }));
    host::layer::PendSignal(host->HubThread());
    host->Unplug(minor);
    caller.join();
    EXPECT_FALSE(host->IsPlugged(minor));
}

// A camera that announces a response time of an hour: no transfer of the
// channel waits longer than the driver's bound.
TEST_F(U3VKernelRulesTest, ResponseTimeIsBounded)
{
    Options options = DriverTestCamera();
    options.responseTimeMs = 3600000;
    PlugAndOpen(options);
    ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
    uint32_t value = 0;
    ASSERT_TRUE(Read32(0, 0, value));
    EXPECT_GT(host::layer::LongestTransferTimeout(), 0u);
    EXPECT_LE(host::layer::LongestTransferTimeout(), 10000u);
}

// A stream endpoint that fails every transfer at once: the capture backs
// off between failing frames instead of spinning, in both engines.
TEST_F(U3VKernelRulesTest, PersistentStreamErrorsBackOff)
{
    for (bool synchronous : {true, false}) {
        SCOPED_TRACE(synchronous ? "synchronous" : "asynchronous");
        PlugAndOpen();
        PrepareStream(synchronous);
        camera->SetHalt(kU3VStreamIn);
        ASSERT_TRUE(Enable());
        ASSERT_TRUE(WaitFor([] { return host::layer::FailedTransfers() >= 20; }, 20000));
        EXPECT_LE(host::layer::MostFailuresWithoutSleep(), 2u);
        ReleaseStream();
        RestartHost();
    }
}

// Leaders announcing a larger image than the stream was set up for are
// dropped and counted, without any allocation for them; the stream goes on.
TEST_F(U3VKernelRulesTest, OversizeLeadersAreRefused)
{
    for (uint32_t lines : {49u, 0xFFFFu}) {
        SCOPED_TRACE(lines);
        PlugAndOpen();
        PrepareStream(true, 2);
        const std::size_t allocations = host::layer::LiveAllocations();
        camera->InjectStreamFault({EStream::NewHeight, lines});
        camera->InjectStreamFault({EStream::NewHeight, 48});
        ASSERT_TRUE(Enable());
        _U3VFrameInfo info{};
        ASSERT_TRUE(GetFrame(info));
        EXPECT_EQ(info.SizeY, 48u);
        EXPECT_EQ(host->LogCount("Leader larger than the stream set-up, dropped: 1"), 1u);
        EXPECT_EQ(host::layer::LiveAllocations(), allocations);
        ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
        ReleaseStream();
        RestartHost();
    }
}

// A camera that sends one oversize leader after the other: its warnings are
// rate limited (the kernel's 10 in 5 s), the rest are counted, not printed.
TEST_F(U3VKernelRulesTest, CameraWarningsAreRateLimited)
{
    host::layer::SetTimeScale(10.0); // the interval outlasts the frames, however busy the machine
    PlugAndOpen();
    PrepareStream(true, 2);
    for (int i = 0; i < 30; ++i)
        camera->InjectStreamFault({EStream::NewHeight, 49});
    camera->InjectStreamFault({EStream::NewHeight, 48});
    ASSERT_TRUE(Enable());
    _U3VFrameInfo info{};
    ASSERT_TRUE(GetFrame(info));
    EXPECT_EQ(info.SizeY, 48u);
    EXPECT_EQ(host->LogCount("Leader larger than the stream set-up, dropped:"), 10u);
    EXPECT_GE(host::layer::SuppressedMessages(), 20u);
    ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
    ReleaseStream();
}

// A camera that keeps answering GenCP commands wrongly: every warning of the
// control channel it can repeat is rate limited too.
TEST_F(U3VKernelRulesTest, ControlChannelWarningsAreRateLimited)
{
    host::layer::SetTimeScale(10.0); // the interval outlasts the requests, however busy the machine
    struct Case
    {
        const char* text;
        EFault fault;
        int perRequest; // faults that fail every try of a request
    };
    const Case cases[] = {
        {"Unable to perform USB transfer. Code:", EFault::SendError, 3},
        {"Unable to perform USB transfer. Code:", EFault::DropAcknowledge, 1},
        {"Usb transfer incomplete", EFault::ShortAcknowledge, 1},
        {"Wrong prefix in GenCP response", EFault::WrongPrefix, 1},
        {"Wrong request_id in GenCP response", EFault::WrongRequestId, 1},
        {"Wrong command_id in GenCP response", EFault::WrongCommandId, 1},
    };
    Options options = DriverTestCamera();
    options.responseTimeMs = 1; // the tries after a wrong answer wait for nothing
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PlugAndOpen(options);
        ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
        for (int i = 0; i < 15; ++i) {
            for (int k = 0; k < c.perRequest; ++k)
                camera->InjectGenCPFault({c.fault});
            uint32_t value = 0;
            EXPECT_FALSE(Read32(0, 0, value));
        }
        EXPECT_EQ(host->LogCount(c.text), 10u);
        EXPECT_GE(host::layer::SuppressedMessages(), 5u);
        RestartHost();
    }
}

// A copy to the caller that fails (its page went away) fails the request
// with EFAULT, whatever the request.
TEST_F(U3VKernelRulesTest, FailedCopiesToTheCallerFailWithEfault)
{
    PlugAndOpen();
    PrepareStream(true, 3);
    ASSERT_TRUE(Enable());
    ASSERT_TRUE(WaitFor([&] {
        _U3VQueueInfo q{};
        return Ok(OVRA_U3V_QUEUE_INFO, &q) && q.Count >= 2;
    }));

    _U3VDriverControl control{OVRA_U3V_CONTROL_READ_PARAMETER, 0, 0};
    uint8_t device[18] = {};
    uint8_t config[9] = {};
    uint8_t text[257] = {2};
    auto gencp = GenCP(0, 0, 0, 4);
    _U3VManifestRecord manifest{};
    uint32_t params[14] = {};
    _U3VQueueInfo queue{};
    _U3VStreamStatistics stats{};
    _U3VFrameInfo frame{};
    struct Case
    {
        const char* name;
        unsigned long code;
        void* argument;
    };
    const Case cases[] = {
        {"driver control", OVRA_U3V_DRIVER_CONTROL, &control}, {"device descriptor", 0x80127302, device},
        {"configuration descriptor", 0x80097303, config},      {"string descriptor", 0xC1017304, text},
        {"GenCP", OVRA_U3V_GENCP_REQUEST, gencp.get()},        {"manifest", OVRA_U3V_MANIFEST, &manifest},
        {"stream parameters", kStreamParams, params},          {"queue", OVRA_U3V_QUEUE_INFO, &queue},
        {"statistics", OVRA_U3V_STREAM_STATISTICS, &stats},    {"take a frame", OVRA_U3V_GET_FRAME, &frame},
        {"hold a frame", OVRA_U3V_HOLD_FRAME, &frame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::layer::FailNextCopyToUser();
        errno = 0;
        EXPECT_EQ(Request(c.code, c.argument), -1);
        EXPECT_EQ(errno, EFAULT);
        if (c.code == OVRA_U3V_GET_FRAME) {
            // the frame is mapped all the same: take it again to hold it
            ASSERT_TRUE(Ok(OVRA_U3V_GET_FRAME, &frame));
        }
    }

    // an event wait that ends by a signal
    int result = 0;
    int error = 0;
    std::thread waiter([&] {
        _U3VEventWait wait{};
        wait.Request = OVRA_U3V_WAIT_EVENT_KIND;
        result = Request(OVRA_U3V_WAIT_EVENT, &wait);
        error = errno;
    });
    ASSERT_TRUE(WaitFor([&] { return host::layer::IsWaiting(waiter.get_id()); }));
    host::layer::FailNextCopyToUser();
    host::layer::PendSignal(waiter.get_id());
    waiter.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, EFAULT);

    ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &frame));
    ASSERT_TRUE(Disable());
    EXPECT_TRUE(Ok(OVRA_U3V_FREE_BUFFERS));
    EXPECT_TRUE(Ok(OVRA_U3V_DEINIT_QUEUE));
}

// kmalloc serves at most KMALLOC_MAX_SIZE (4 MiB) at once; a larger ask
// fails (and warns in a kernel) whatever memory is free.
TEST(U3VHostRules, KmallocAboveItsLimitFails)
{
    host::CUsbcamdrvHost host;
    const std::size_t refused = host::layer::OversizeKmallocs();
    void* largest = kzalloc_wrapper(std::size_t{4} << 20);
    EXPECT_NE(largest, nullptr);
    kfree_wrapper(largest);
    EXPECT_EQ(kzalloc_wrapper((std::size_t{4} << 20) + 1), nullptr);
    EXPECT_EQ(kzalloc_wrapper(std::size_t{8} << 20), nullptr);
    EXPECT_EQ(host::layer::OversizeKmallocs(), refused + 2);
}

// wait_event_interruptible_timeout with no time left evaluates its
// condition once and returns: a pending signal is not seen, as in the kernel.
TEST(U3VHostRules, ZeroTimeoutWaitDoesNotSeeSignals)
{
    host::CUsbcamdrvHost host;
    u3v_waitq* queue = wait_queue_init_wrapper();
    const u3v_cond_fn never = [](void*) { return 0; };
    host::layer::PendSignal(std::this_thread::get_id());
    EXPECT_EQ(wait_event_interruptible_timeout_wrapper(queue, never, nullptr, 0), 0);
    EXPECT_EQ(signal_pending_wrapper(), 1);
    EXPECT_EQ(wait_event_interruptible_timeout_wrapper(queue, never, nullptr, 1), get_erestartsys());
    host::kernel::RequestReturned();
    wait_queue_deinit_wrapper(queue);
}

// GFP_KERNEL allocations may sleep: under a spin lock the kernel's
// might_sleep warns, and so does the host (it aborts).
TEST(U3VHostRulesDeathTest, SleepingAllocationUnderASpinLockAborts)
{
    const auto allocateUnderLock = [](void* (*allocate)(std::size_t)) {
        u3v_spinlock* lock = spin_lock_init_wrapper();
        spin_lock_wrapper(lock);
        allocate(64);
    };
    EXPECT_DEATH(allocateUnderLock([](std::size_t size) { return kzalloc_wrapper(size); }),
                 "kzalloc called under a spin lock");
    EXPECT_DEATH(allocateUnderLock([](std::size_t size) { return vmalloc_user_wrapper(size); }),
                 "vmalloc_user called under a spin lock");
}

// Interface data belongs to the driver bound to the interface: setting it on
// another interface aborts (the USB core would clear it behind the driver).
TEST(U3VHostRulesDeathTest, InterfaceDataOnlyOnABoundInterface)
{
    u3v_interface intf;
    EXPECT_DEATH(usb_set_intfdata_wrapper(&intf, &intf), "usb_driver_claim_interface missing");
}

// A mark (a word read with acquire) is written with release only: a relaxed
// store to one aborts, whether it comes before or after the first acquire;
// freed memory is forgotten, so its next user starts clean.
TEST(U3VHostRulesDeathTest, AMarkIsNeverStoredRelaxed)
{
    const auto relaxedAfterAcquire = [] {
        auto* word = static_cast<u32*>(kzalloc_wrapper(sizeof(u32)));
        (void)DRV_LOAD_ACQUIRE(*word);
        DRV_WRITE_ONCE(*word, 1u);
    };
    const auto acquireAfterRelaxed = [] {
        auto* word = static_cast<u32*>(kzalloc_wrapper(sizeof(u32)));
        DRV_WRITE_ONCE(*word, 1u);
        (void)DRV_XCHG(*word, 0u);
    };
    EXPECT_DEATH(relaxedAfterAcquire(), "a mark is written with release");
    EXPECT_DEATH(acquireAfterRelaxed(), "a mark is written with release");
    auto* word = static_cast<u32*>(kzalloc_wrapper(sizeof(u32)));
    DRV_STORE_RELEASE(*word, 1u);
    EXPECT_EQ(DRV_LOAD_ACQUIRE(*word), 1u);
    kfree_wrapper(word);
    word = static_cast<u32*>(kzalloc_wrapper(sizeof(u32)));
    DRV_WRITE_ONCE(*word, 2u);
    kfree_wrapper(word);
}

// A poisoned URB is killed and refuses submissions until it is unpoisoned
// as often as it was poisoned.
TEST(U3VHostRules, PoisonedUrbRefusesSubmissions)
{
    host::CUsbcamdrvHost host;
    u3v_usbdev device;
    device.model = std::make_shared<CU3VSimCamera>(DriverTestCamera());
    void* buffer = kzalloc_wrapper(512);
    u3v_urb* urb = usb_alloc_urb_wrapper();
    const u3v_urb_complete_fn complete = [](u3v_urb*) {};
    usb_fill_bulk_urb_wrapper(urb, &device, usb_rcvbulkpipe_wrapper(&device, kU3VStreamIn), buffer, 512, complete,
                              nullptr);
    ASSERT_EQ(usb_submit_urb_wrapper(urb), 0);
    usb_poison_urb_wrapper(urb); // kills the URB in flight
    usb_poison_urb_wrapper(urb);
    EXPECT_EQ(usb_submit_urb_wrapper(urb), -EPERM);
    usb_unpoison_urb_wrapper(urb);
    EXPECT_EQ(usb_submit_urb_wrapper(urb), -EPERM);
    usb_unpoison_urb_wrapper(urb);
    EXPECT_EQ(usb_submit_urb_wrapper(urb), 0);
    usb_kill_urb_wrapper(urb);
    usb_free_urb_wrapper(urb);
    kfree_wrapper(buffer);
}

// The camera's alignment exponent does not size the driver's allocations:
// up to a whole transfer (2^20) the frames stream and map as usual, beyond
// it request 12 is refused; no kmalloc ever asks beyond its limit.
TEST_F(U3VKernelRulesTest, CameraAlignmentDoesNotSizeAKmalloc)
{
    for (uint8_t exponent : {12, 20, 23}) {
        SCOPED_TRACE(static_cast<int>(exponent));
        Options options = DriverTestCamera();
        options.alignmentExponent = exponent;
        PlugAndOpen(options);
        ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
        _U3VValue32 count{2};
        _U3VValue32 payload{64 * 48};
        const bool allocated = Ok(OVRA_U3V_INIT_QUEUE, &count) && Ok(OVRA_U3V_ALLOCATE_BUFFERS, &payload);
        EXPECT_EQ(allocated, exponent <= 20);
        EXPECT_EQ(host::layer::OversizeKmallocs(), 0u);
        if (allocated) {
            ASSERT_TRUE(Enable());
            _U3VFrameInfo info{};
            ASSERT_TRUE(GetFrame(info));
            EXPECT_EQ(info.ValidPayloadSize, 64u * 48u);
            const std::vector<uint8_t> image = Bytes(info.DataAddress, info.ValidPayloadSize);
            EXPECT_EQ(image, camera->ExpectedPayload(info.BlockId));
            ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
            ReleaseStream();
        }
        EXPECT_TRUE(host->LogContains("Alignment above the driver's limit") == (exponent > 20));
        RestartHost();
    }
}

} // namespace
} // namespace test
} // namespace ovra
