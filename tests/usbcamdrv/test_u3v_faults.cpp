// The driver's sound forms where its first design would hang, leak or touch
// freed memory; each case names the fault it pins.
#include "UsbcamdrvFixture.h"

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
    // request's result and `done` turns true when it has returned.
    std::thread StartGenCPRead(int& result, std::atomic<bool>& done)
    {
        return std::thread([this, &result, &done] {
            auto req = GenCP(0, 0, 0, 4);
            result = Request(OVRA_U3V_GENCP_REQUEST, req.get());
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

// A camera that keeps its answer pending for ever: the request fails once
// the pending acknowledges took the driver's longest response time (10 s).
TEST_F(U3VFaultTest, PendingAcknowledgesAreBoundedInTotal)
{
    host::layer::SetTimeScale(0.01);
    Options options = DriverTestCamera();
    options.responseTimeMs = 10000;
    PlugAndOpen(options);
    ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
    // 1000 pending acknowledges 20 ms apart: 20 s of the camera's time
    camera->InjectGenCPFault({EFault::Pending, 1000, 20});
    std::atomic<bool> done{false};
    int result = 0;
    std::thread caller = StartGenCPRead(result, done);
    EXPECT_TRUE(WaitFor([&] { return done.load(); })) << "pending acknowledges held the request";
    if (!done)
        camera->Unplug();
    caller.join();
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(host->LogContains("Answer pending beyond the response time limit"));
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
