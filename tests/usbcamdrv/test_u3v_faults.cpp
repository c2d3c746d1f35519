// The driver's sound forms where its first design would hang, leak or touch
// freed memory; each case names the fault it pins.
#include "UsbcamdrvFixture.h"

extern "C" {
#include "u3v_core.h"
}

#include <atomic>
#include <cerrno>
#include <thread>

namespace ovra {
namespace test {
namespace {

using Options = SU3VSimConfig;
using EFault = EGenCPFault;
using EStream = EU3VStreamFault;

class U3VFaultTest : public UsbcamdrvFixture
{
protected:
    // A GenCP read of one register on a thread of its own: `result` takes the
    // request's result (and `error` its errno) and `done` turns true when it
    // has returned.
    std::thread StartGenCPRead(int& result, std::atomic<bool>& done, int* error = nullptr)
    {
        return std::thread([this, &result, &done, error] {
            auto req = GenCP(0, 0, 0, 4);
            result = Request(OVRA_U3V_GENCP_REQUEST, req.get());
            if (error)
                *error = errno;
            done = true;
        });
    }
};

// A camera that reports a response time of 0 does not make every transfer
// wait forever: the default time-out stands in.
TEST_F(U3VFaultTest, ResponseTimeZeroStillTimesOut)
{
    host::layer::SetTimeScale(0.05);
    Options options = DriverTestCamera();
    options.responseTimeMs = 0;
    PlugAndOpen(options);
    ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
    camera->InjectGenCPFault({EFault::DropAcknowledge});
    uint32_t value = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Read32(0, 0, value));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Pending acknowledges: a signal ends the wait between them and the request
// fails, whatever delay the camera names (a wait of no delay does not look at
// signals, so the driver must).
TEST_F(U3VFaultTest, PendingAcknowledgesEndOnASignal)
{
    for (uint32_t delay : {5000u, 0u}) {
        SCOPED_TRACE(delay);
        PlugAndOpen();
        ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
        camera->ClearCommands();
        camera->InjectGenCPFault({EFault::Pending, delay ? 1000u : 100000u, delay});
        std::atomic<bool> done{false};
        int result = 0;
        std::thread caller = StartGenCPRead(result, done);
        ASSERT_TRUE(WaitFor([&] { return !camera->Commands().empty(); }));
        host::layer::PendSignal(caller.get_id());
        EXPECT_TRUE(WaitFor([&] { return done.load(); })) << "the signal did not end the request";
        if (!done)
            camera->Unplug();
        caller.join();
        EXPECT_EQ(result, -1);
        RestartHost();
    }
}

// A camera that keeps its answer pending for ever, in many short delays or
// in one long one: the request fails once the pending acknowledges would take
// longer than the driver's longest response time (10 s), and the driver never
// sleeps beyond that bound.
TEST_F(U3VFaultTest, PendingAcknowledgesAreBoundedInTotal)
{
    struct Case
    {
        const char* what;
        uint32_t count;
        uint32_t delayMs;
    };
    const Case cases[] = {
        {"1000 pending acknowledges 20 ms apart", 1000, 20},
        {"one pending acknowledge of 60 s", 1, 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::layer::SetTimeScale(0.01);
        Options options = DriverTestCamera();
        options.responseTimeMs = 10000;
        PlugAndOpen(options);
        ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
        camera->InjectGenCPFault({EFault::Pending, c.count, c.delayMs});
        std::atomic<bool> done{false};
        int result = 0;
        std::thread caller = StartGenCPRead(result, done);
        EXPECT_TRUE(WaitFor([&] { return done.load(); })) << "pending acknowledges held the request";
        if (!done)
            camera->Unplug();
        caller.join();
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(host->LogContains("Answer pending beyond the response time limit"));
        EXPECT_LE(host::layer::LongestTimedWait(), 10000u);
        RestartHost();
    }
}

// A signal ends a GenCP request: before the channel is its own, with
// -ERESTARTSYS (nothing was sent, the call may restart); while it waits for
// the camera's answer, with -EINTR after the transfer under way, without the
// remaining tries.
TEST_F(U3VFaultTest, SignalsEndGenCPRequests)
{
    Options options = DriverTestCamera();
    options.responseTimeMs = 500;
    for (bool holdTheChannel : {false, true}) {
        SCOPED_TRACE(holdTheChannel ? "waiting for the channel" : "waiting for the answer");
        PlugAndOpen(options);
        ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
        camera->ClearCommands();
        camera->InjectGenCPFault({EFault::DropAcknowledge});
        std::atomic<bool> holderDone{false};
        int holderResult = 0;
        int holderError = 0;
        std::thread holder = StartGenCPRead(holderResult, holderDone, &holderError);
        ASSERT_TRUE(WaitFor([&] { return !camera->Commands().empty(); }));
        int result = 0;
        int error = 0;
        std::thread caller;
        std::atomic<bool> done{false};
        if (holdTheChannel) {
            caller = std::thread([&] {
                auto req = GenCP(0, 0, 0, 4);
                result = Request(OVRA_U3V_GENCP_REQUEST, req.get());
                error = errno;
                done = true;
            });
            ASSERT_TRUE(WaitFor([&] { return host::layer::IsWaiting(caller.get_id()); }));
            host::layer::PendSignal(caller.get_id());
        } else {
            host::layer::PendSignal(holder.get_id());
        }
        if (holdTheChannel) {
            caller.join();
            EXPECT_EQ(result, -1);
            EXPECT_EQ(error, 512) << "ERESTARTSYS";
            holder.join();
        } else {
            holder.join();
            EXPECT_EQ(holderResult, -1);
            EXPECT_EQ(holderError, EINTR);
        }
        RestartHost();
    }
}

// A camera that never answers: the whole transaction, every try included,
// waits no longer than the driver's longest response time (10 s), not a
// response time per try.
TEST_F(U3VFaultTest, AGenCPTransactionKeepsOneBound)
{
    host::layer::SetTimeScale(0.1);
    Options options = DriverTestCamera();
    options.responseTimeMs = 10000;
    PlugAndOpen(options);
    ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
    const std::size_t before = host::layer::TimedOutTransferMs();
    camera->InjectGenCPFault({EFault::DropAcknowledge});
    uint32_t value = 0;
    EXPECT_FALSE(Read32(0, 0, value));
    // three tries of 10 s each would wait 30 s
    EXPECT_LT(host::layer::TimedOutTransferMs() - before, 2 * 10000u);
}

// Memory as fragmented as a long-running machine's: no GenCP transaction
// needs a high-order allocation, so the channel, the stream set-up and the
// stream work as on a fresh machine.
TEST_F(U3VFaultTest, NoHighOrderAllocationForTheChannel)
{
    host::layer::FailHighOrderAllocations(true);
    PlugAndOpen();
    PrepareStream(true);
    ASSERT_TRUE(Write32(2, 4, 1));
    _U3VFrameInfo info{};
    ASSERT_TRUE(GetFrame(info));
    EXPECT_EQ(info.SizeY, DriverTestCamera().height);
    ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
    ReleaseStream();
    EXPECT_EQ(host::layer::HighOrderFailures(), 0u);
}

// A stream register the driver could not even ask for (no memory, a signal
// while another request holds the channel) fails the stream set-up with that
// error; it is never programmed as a value of 0, and nothing of the failed
// set-up counts as done: the next set-up programs the stream and frames come.
TEST_F(U3VFaultTest, AFailedQueueSetUpIsDoneAgain)
{
    struct Case
    {
        const char* what;
        int error; // 0: the set-up succeeds the first time
        bool holdTheChannel;
    };
    const Case cases[] = {
        {"no failure", 0, false},
        {"no memory for a register read", ENOMEM, false},
        {"signal while the channel is held", 512 /* ERESTARTSYS */, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlugAndOpen();
        ASSERT_TRUE(DriverControl(OVRA_U3V_CONTROL_SYNCHRONOUS_CAPTURE, 0, 1));
        ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
        _U3VValue32 count{4};
        if (c.error) {
            std::atomic<bool> holderDone{false};
            int holderResult = 0;
            std::thread holder;
            if (c.holdTheChannel) {
                camera->ClearCommands();
                camera->InjectGenCPFault({EFault::DropAcknowledge});
                holder = StartGenCPRead(holderResult, holderDone);
                ASSERT_TRUE(WaitFor([&] { return !camera->Commands().empty(); }));
            } else {
                // the first stream register's read: a record of 4 bytes of data
                host::layer::FailNextAllocationOfSize(offsetof(_U3VGenCPRequest, Data) + 4);
            }
            int result = 0;
            int error = 0;
            std::thread caller([&] {
                result = Request(OVRA_U3V_INIT_QUEUE, &count);
                error = errno;
            });
            if (c.holdTheChannel) {
                ASSERT_TRUE(WaitFor([&] { return host::layer::IsWaiting(caller.get_id()); }));
                host::layer::PendSignal(caller.get_id());
            }
            caller.join();
            if (holder.joinable())
                holder.join();
            EXPECT_EQ(result, -1);
            EXPECT_EQ(error, c.error);
            EXPECT_TRUE(host->LogContains("Unable to program SIRM"));
        }
        ASSERT_TRUE(Ok(OVRA_U3V_INIT_QUEUE, &count)) << "the set-up again";
        _U3VValue32 payload{camera->PeekU32(kU3VSirmAddress + 8)};
        ASSERT_TRUE(Ok(OVRA_U3V_ALLOCATE_BUFFERS, &payload));
        ASSERT_TRUE(Write32(2, 4, 1));
        _U3VFrameInfo info{};
        EXPECT_TRUE(GetFrame(info)) << "no frame after the set-up";
        EXPECT_EQ(info.SizeY, DriverTestCamera().height);
        RestartHost();
    }
}

// Frame buffers are charged to the caller (the ledger of accounted memory)
// and bounded per opener: a queue whose frames together would make the
// kernel hold more than 1 GiB is refused with ENOMEM before anything is
// allocated.
TEST_F(U3VFaultTest, FrameBuffersAreBoundedPerOpener)
{
    Options options = DriverTestCamera();
    options.width = 8192;
    options.height = 16384; // 128 MiB a frame
    PlugAndOpen(options);
    ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
    _U3VValue32 count{10};
    ASSERT_TRUE(Ok(OVRA_U3V_INIT_QUEUE, &count));
    _U3VValue32 payload{camera->PeekU32(kU3VSirmAddress + 8)};
    ASSERT_EQ(payload.Value, 8192u * 16384u);
    errno = 0;
    EXPECT_EQ(Request(OVRA_U3V_ALLOCATE_BUFFERS, &payload), -1);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_TRUE(host->LogContains("Frame buffers beyond the limit of one opener"));
    EXPECT_EQ(host::layer::PeakAccountedBytes(), 0u) << "frames were allocated before the refusal";
    RestartHost();

    // a camera of a usual size: every frame's buffer is charged, and given
    // back with the buffers
    PlugAndOpen();
    PrepareStream(true, 4);
    EXPECT_EQ(host::layer::AccountedBytes(), 4u * 4096u) << "64 x 48 bytes in a page a frame";
    ReleaseStream();
    EXPECT_EQ(host::layer::AccountedBytes(), 0u);
}

// The driver's own count of frame-buffer bytes, which its 1 GiB budget is
// checked against, follows the payload set a camera's new image size makes
// (the old set goes, the new one is charged) and is 0 once the buffers are
// gone.
TEST_F(U3VFaultTest, TheBufferBudgetFollowsResizes)
{
    PlugAndOpen();
    PrepareStream(true, 1);
    const auto* pd = static_cast<const private_data*>(host->FileData(fd));
    ASSERT_NE(pd, nullptr);
    const auto charged = [&] { return __atomic_load_n(&pd->context->stream.buffer_bytes, __ATOMIC_RELAXED); };
    EXPECT_EQ(charged(), 64u * 48u);
    camera->InjectStreamFault({EStream::NewHeight, 24});
    ASSERT_TRUE(Write32(2, 4, 1));
    _U3VFrameInfo info{};
    ASSERT_TRUE(GetFrame(info));
    ASSERT_EQ(info.SizeY, 24u);
    EXPECT_EQ(charged(), 64u * 24u);
    ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
    ReleaseStream();
    EXPECT_EQ(charged(), 0u);
}

// The budget holds on the camera's side too: a new image size makes a new
// payload set while the old one is still charged, and a set that would take
// the opener past 1 GiB is refused (the frame is dropped). Ten sets of 102
// MiB are set up, and the camera streams 5 MiB images from the start, so no
// large frame is ever written.
TEST_F(U3VFaultTest, TheBufferBudgetHoldsWhenTheCameraResizes)
{
    Options options = DriverTestCamera();
    options.width = 8192;
    options.height = 13056; // 102 MiB a frame
    options.repeatPayload = true;
    PlugAndOpen(options);
    PrepareStream(true, 10);
    const auto* pd = static_cast<const private_data*>(host->FileData(fd));
    ASSERT_NE(pd, nullptr);
    const auto charged = [&] { return __atomic_load_n(&pd->context->stream.buffer_bytes, __ATOMIC_RELAXED); };
    ASSERT_EQ(charged(), 10ul * 8192u * 13056u);
    host->ClearLog();
    camera->InjectStreamFault({EStream::NewHeight, 640});
    ASSERT_TRUE(Write32(2, 4, 1));
    EXPECT_TRUE(WaitFor([&] { return host->LogContains("Frame buffers beyond the limit of one opener"); }, 30000))
        << "a set past the budget was made";
    EXPECT_LE(host::layer::PeakAccountedBytes(), std::size_t{1} << 30);
    _U3VQueueInfo queue{};
    ASSERT_TRUE(Ok(OVRA_U3V_QUEUE_INFO, &queue));
    EXPECT_EQ(queue.Count, 0u) << "a frame came in a set past the budget";
    ReleaseStream();
}

// A camera without a SIRM: request 9 computes no transfers (no division by
// zero), and a write at absolute address 4 is not taken for SI Control.
TEST_F(U3VFaultTest, CameraWithoutSirm)
{
    Options options = DriverTestCamera();
    options.withSirm = false;
    PlugAndOpen(options);
    ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
    _U3VValue32 count{2};
    ASSERT_TRUE(Ok(OVRA_U3V_INIT_QUEUE, &count));
    _U3VValue32 size{4096};
    ASSERT_TRUE(Ok(OVRA_U3V_ALLOCATE_BUFFERS, &size));
    ASSERT_TRUE(Write32(0, 4, 1));
    EXPECT_TRUE(Ok(OVRA_U3V_FREE_BUFFERS)) << "the capture was not started by address 4";
    EXPECT_TRUE(Ok(OVRA_U3V_DEINIT_QUEUE));
}

// Writing 0 to SI Control clears a halt the camera left on its stream endpoint.
TEST_F(U3VFaultTest, StopClearsAHaltedStreamEndpoint)
{
    PlugAndOpen();
    ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
    camera->SetHalt(kU3VStreamIn);
    ASSERT_EQ(camera->EndpointStatus(kU3VStreamIn), 1u);
    ASSERT_TRUE(Write32(2, 4, 0));
    EXPECT_EQ(camera->EndpointStatus(kU3VStreamIn), 0u);
}

// Request 10 with buffers still allocated releases them.
TEST_F(U3VFaultTest, DeinitQueueReleasesBuffers)
{
    PlugAndOpen();
    const std::size_t before = host::layer::LiveAllocations();
    PrepareStream(true);
    ASSERT_TRUE(Ok(OVRA_U3V_DEINIT_QUEUE));
    EXPECT_EQ(host::layer::LiveAllocations(), before);
}

// A failed caller mapping fails request 15; the frame is not marked mapped.
TEST_F(U3VFaultTest, FailedMappingFailsRequest15)
{
    PlugAndOpen();
    PrepareStream(true);
    ASSERT_TRUE(Write32(2, 4, 1));
    _U3VFrameInfo info{};
    ASSERT_TRUE(GetFrame(info));
    ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
    ASSERT_TRUE(WaitFor([&] {
        _U3VQueueInfo q{};
        return Ok(OVRA_U3V_QUEUE_INFO, &q) && q.Count > 0;
    }));
    host::layer::FailNextMmap();
    _U3VFrameInfo failed{};
    EXPECT_FALSE(Ok(OVRA_U3V_GET_FRAME, &failed));
    EXPECT_EQ(failed.Mapped, 0u);
    EXPECT_EQ(host::layer::LiveCallerMappings(), 0u);
    ASSERT_TRUE(GetFrame(info));
    EXPECT_EQ(info.Mapped, 1u);
    ASSERT_TRUE(Write32(2, 4, 0));
    ASSERT_TRUE(Ok(OVRA_U3V_FREE_BUFFERS));
}

// A frame whose new set cannot be made keeps its old one and is dropped;
// the stream goes on.
TEST_F(U3VFaultTest, FailedResizeKeepsTheFrameSafe)
{
    for (bool synchronous : {true, false}) {
        SCOPED_TRACE(synchronous ? "synchronous" : "asynchronous");
        Options options = DriverTestCamera();
        options.height = 100;
        PlugAndOpen(options);
        PrepareStream(synchronous, 2);
        // 64 x 48 lines need a buffer of 4096 bytes; the first one fails
        camera->InjectStreamFault({EStream::NewHeight, 48});
        host::layer::FailNextAllocationOfSize(4096);
        ASSERT_TRUE(Write32(2, 4, 1));
        _U3VFrameInfo info{};
        EXPECT_TRUE(GetFrame(info));
        EXPECT_TRUE(host->LogContains("Buffer allocation failed"));
        host::layer::FailNextAllocationOfSize(0);
        ReleaseStream();
        RestartHost();
    }
}

// Opens racing the unplug never reach a device being freed.
TEST_F(U3VFaultTest, OpenRacingUnplug)
{
    for (int round = 0; round < 20; ++round) {
        ASSERT_GE(Plug(), 0);
        const std::string path = host::CUsbcamdrvHost::NodePath(minor);
        std::atomic<bool> stop{false};
        std::thread opener([&] {
            while (!stop) {
                const int f = host->Open(path.c_str(), O_RDWR);
                if (f >= 0) {
                    uint32_t value = 0;
                    host->Ioctl(f, OVRA_U3V_SETUP_CONTROL, nullptr);
                    (void)value;
                    host->Close(f);
                }
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        camera->Unplug();
        ASSERT_TRUE(host->WaitUnplugged(minor, 5000));
        stop = true;
        opener.join();
        host.reset();
        host = std::make_unique<host::CUsbcamdrvHost>();
    }
}

// Stream requests from two threads of the opener are serialised: a thread
// taking and giving back frames against one resetting the queue.
TEST_F(U3VFaultTest, StreamRequestsFromTwoThreads)
{
    PlugAndOpen();
    PrepareStream(true, 4);
    ASSERT_TRUE(Write32(2, 4, 1));
    ASSERT_TRUE(WaitFor([&] {
        _U3VQueueInfo q{};
        return Ok(OVRA_U3V_QUEUE_INFO, &q) && q.Full == 1;
    }));
    ASSERT_TRUE(Write32(2, 4, 0));
    std::atomic<bool> stop{false};
    std::thread taker([&] {
        while (!stop) {
            _U3VFrameInfo info{};
            if (Ok(OVRA_U3V_GET_FRAME, &info))
                Ok(OVRA_U3V_PUT_FRAME, &info);
        }
    });
    for (int i = 0; i < 200; ++i) {
        Ok(OVRA_U3V_REINIT_QUEUE);
        _U3VValue32 size{static_cast<uint32_t>(i % 2 ? 4096 : 3072)};
        Ok(OVRA_U3V_ALLOCATE_BUFFERS, &size);
    }
    stop = true;
    taker.join();
    Ok(OVRA_U3V_FREE_BUFFERS);
    EXPECT_EQ(host::layer::LiveCallerMappings(), 0u);
}

} // namespace
} // namespace test
} // namespace ovra
