// Streaming through both capture engines, read through the caller mapping;
// resynchronisation; queue, buffer and mapping requests.
#include "UsbcamdrvFixture.h"

#include <atomic>
#include <cerrno>
#include <thread>

namespace ovra {
namespace test {
namespace {

using Options = SU3VSimConfig;
using SFault = SU3VStreamFault;
using EStream = EU3VStreamFault;

constexpr unsigned long kStreamParams = 0x8038730Eu;
constexpr uint32_t kMono8 = 0x01080001;

struct SEngine
{
    const char* name;
    bool synchronous;
};
const SEngine kEngines[] = {{"synchronous", true}, {"asynchronous", false}};

class U3VStreamTest : public UsbcamdrvFixture
{
protected:
    bool Enable() { return Write32(2, 4, 1); }
    bool Disable() { return Write32(2, 4, 0); }

    // Takes one frame, checks its bytes through the mapping, gives it back.
    void TakeAndCheck(const Options& options, uint32_t height)
    {
        _U3VFrameInfo info{};
        ASSERT_TRUE(GetFrame(info));
        ASSERT_EQ(info.Mapped, 1u);
        ASSERT_EQ(info.SizeX, options.width);
        ASSERT_EQ(info.SizeY, height);
        ASSERT_EQ(info.PixelFormat, kMono8);
        ASSERT_EQ(info.BytesPerLine, options.width);
        ASSERT_EQ(info.ValidPayloadSize, options.width * height);
        const auto* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(info.DataAddress));
        const std::vector<uint8_t> expected = camera->ExpectedPayload(info.BlockId);
        ASSERT_EQ(expected.size(), info.ValidPayloadSize);
        for (uint32_t i = 0; i < info.ValidPayloadSize; ++i)
            if (data[i] != expected[i])
                FAIL() << "byte " << i << " of block " << info.BlockId;
        ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
    }

    _U3VStreamStatistics Statistics()
    {
        _U3VStreamStatistics stats{};
        EXPECT_TRUE(Ok(OVRA_U3V_STREAM_STATISTICS, &stats));
        return stats;
    }

    void StopAndRelease()
    {
        EXPECT_TRUE(Disable());
        EXPECT_TRUE(Ok(OVRA_U3V_FREE_BUFFERS));
        EXPECT_TRUE(Ok(OVRA_U3V_DEINIT_QUEUE));
        EXPECT_EQ(host::layer::LiveCallerMappings(), 0u);
    }
};

// 50 frames of a known pattern through each engine, bit-exact through the
// caller mapping, for an image in one transfer and one that needs a full
// 1 MiB transfer and a final transfer.
TEST_F(U3VStreamTest, FiftyFramesBitExactThroughEachEngine)
{
    struct SImage
    {
        uint32_t width;
        uint32_t height;
    };
    const SImage images[] = {{64, 48}, {1024, 1100}};
    for (const SEngine& engine : kEngines) {
        for (const SImage& image : images) {
            SCOPED_TRACE(engine.name);
            Options options = DriverTestCamera();
            options.width = image.width;
            options.height = image.height;
            PlugAndOpen(options);
            PrepareStream(engine.synchronous);
            ASSERT_TRUE(Enable());
            for (int i = 0; i < 50; ++i)
                TakeAndCheck(options, image.height);
            StopAndRelease();
            const _U3VStreamStatistics stats = Statistics();
            EXPECT_EQ(stats.LeadersReceived, 0u) << "cleared by request 10";
            EXPECT_EQ(host->LogCount("Resynchronizing stream..."), 0u);
            EXPECT_EQ(host->Close(fd), 0);
            fd = -1;
            host.reset();
            host = std::make_unique<host::CUsbcamdrvHost>();
        }
    }
}

TEST_F(U3VStreamTest, CountersAndStopWithinAFrame)
{
    for (const SEngine& engine : kEngines) {
        SCOPED_TRACE(engine.name);
        Options options = DriverTestCamera();
        PlugAndOpen(options);
        PrepareStream(engine.synchronous, 3);
        ASSERT_TRUE(Enable());
        for (int i = 0; i < 10; ++i)
            TakeAndCheck(options, options.height);
        ASSERT_TRUE(Disable()); // returns once the capture is inactive
        const _U3VStreamStatistics stats = Statistics();
        EXPECT_GE(stats.LeadersReceived, 10u);
        EXPECT_GE(stats.TrailersReceived, 10u);
        EXPECT_GE(stats.PayloadsCompleted, stats.TrailersReceived);
        EXPECT_EQ(stats.Resynchronisations, 0u);
        // all frames ready or held: the capture waits, nothing is lost
        ASSERT_TRUE(Enable());
        ASSERT_TRUE(WaitFor([&] {
            _U3VQueueInfo q{};
            return Ok(OVRA_U3V_QUEUE_INFO, &q) && q.Full == 1 && q.Count == 3;
        }));
        const uint64_t sent = camera->FramesSent();
        _U3VFrameInfo info{};
        ASSERT_TRUE(GetFrame(info));
        ASSERT_TRUE(Ok(OVRA_U3V_HOLD_FRAME, &info));
        EXPECT_EQ(info.Held, 1u);
        EXPECT_LE(camera->FramesSent(), sent + 1);
        StopAndRelease();
        host->Close(fd);
        fd = -1;
        host.reset();
        host = std::make_unique<host::CUsbcamdrvHost>();
    }
}

// Every fault drops the frame, logs the resynchronisation once, and the next
// good leader ends it with the counter at 1.
TEST_F(U3VStreamTest, ResynchronisationTable)
{
    const SFault faults[] = {
        {EStream::BadLeaderMagic, 0},     {EStream::TrailerBlockId, 0},   {EStream::TrailerStatus, 0xA100},
        {EStream::TrailerStatus, 0xA101}, {EStream::ZeroLengthLeader, 0},
    };
    for (const SEngine& engine : kEngines) {
        for (const SFault& fault : faults) {
            SCOPED_TRACE(std::string(engine.name) + " fault " + std::to_string(static_cast<int>(fault.kind)));
            Options options = DriverTestCamera();
            PlugAndOpen(options);
            PrepareStream(engine.synchronous);
            camera->InjectStreamFault({});
            camera->InjectStreamFault(fault);
            ASSERT_TRUE(Enable());
            for (int i = 0; i < 4; ++i)
                TakeAndCheck(options, options.height);
            EXPECT_EQ(host->LogCount("Resynchronizing stream..."), 1u);
            EXPECT_EQ(host->LogCount("Stream resynchronized"), 1u);
            EXPECT_EQ(Statistics().Resynchronisations, 1u);
            StopAndRelease();
            host->Close(fd);
            fd = -1;
            host.reset();
            host = std::make_unique<host::CUsbcamdrvHost>();
        }
    }
}

// A silent camera: the asynchronous engine kills its URB after the frame
// time-out, the frame stays free, and the stream goes on.
TEST_F(U3VStreamTest, SilentFrameTimesOut)
{
    host::layer::SetTimeScale(0.02);
    for (const SEngine& engine : kEngines) {
        SCOPED_TRACE(engine.name);
        Options options = DriverTestCamera();
        PlugAndOpen(options);
        PrepareStream(engine.synchronous);
        camera->InjectStreamFault({EStream::LostFrame, 0});
        ASSERT_TRUE(Enable());
        for (int i = 0; i < 3; ++i)
            TakeAndCheck(options, options.height);
        if (engine.synchronous) {
            EXPECT_TRUE(host->LogContains("Sync transfer failed"));
        }
        StopAndRelease();
        host->Close(fd);
        fd = -1;
        host.reset();
        host = std::make_unique<host::CUsbcamdrvHost>();
    }
}

// A stop while the asynchronous engine waits for a frame of a silent camera
// ends that wait at once: the stop does not sit out the frame time-out
// (stretched here far beyond the test's deadline).
TEST_F(U3VStreamTest, StopEndsTheWaitForAnAsynchronousFrame)
{
    host::layer::SetTimeScale(100.0);
    PlugAndOpen();
    PrepareStream(false);
    camera->InjectStreamFault({EStream::Silence, 0});
    ASSERT_TRUE(Enable());
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        EXPECT_TRUE(Disable());
        stopped = true;
    });
    EXPECT_TRUE(WaitFor([&] { return stopped.load(); }, 20000)) << "the stop waited for the frame time-out";
    if (!stopped)
        camera->Unplug();
    stopper.join();
}

// The camera announces a new size within what it announced at set-up: the
// frame's buffers are rebuilt from the values programmed before (no GenCP
// from the capture side, which would deadlock against a stop holding the
// channel), and a stop right then completes. The camera still sends with its
// programmed sizes, so what the frame holds is not checked here.
TEST_F(U3VStreamTest, NewSizeRebuildsTheFrameAndAStopStillCompletes)
{
    for (const SEngine& engine : kEngines) {
        SCOPED_TRACE(engine.name);
        Options options = DriverTestCamera();
        PlugAndOpen(options);
        PrepareStream(engine.synchronous);
        camera->InjectStreamFault({EStream::NewHeight, 30});
        camera->InjectStreamFault({EStream::NewHeight, 48});
        camera->InjectStreamFault({EStream::NewHeight, 40});
        ASSERT_TRUE(Enable());
        ASSERT_TRUE(WaitFor([&] { return host->LogCount("Changing buffer size") >= 2; }));
        EXPECT_TRUE(Disable());
        StopAndRelease();
        host->Close(fd);
        fd = -1;
        host.reset();
        host = std::make_unique<host::CUsbcamdrvHost>();
    }
}

// Unplugged mid-frame while streaming, with a frame mapped: the thread ends,
// nothing runs on freed frames; the mapping keeps the file and its pages
// after the close, and its unmap lets the release free everything.
TEST_F(U3VStreamTest, UnplugMidFrame)
{
    for (const SEngine& engine : kEngines) {
        SCOPED_TRACE(engine.name);
        Options options = DriverTestCamera();
        PlugAndOpen(options);
        PrepareStream(engine.synchronous, 2);
        ASSERT_TRUE(Enable());
        _U3VFrameInfo info{};
        ASSERT_TRUE(GetFrame(info));
        ASSERT_TRUE(WaitFor([&] {
            _U3VQueueInfo q{};
            return Ok(OVRA_U3V_QUEUE_INFO, &q) && q.Full == 1;
        }));
        // the other frame goes back; the next one the camera sends breaks off
        camera->InjectStreamFault({EStream::UnplugMidFrame, 1});
        _U3VFrameInfo other = info;
        other.FrameId = info.FrameId ^ 1u;
        ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &other));
        ASSERT_TRUE(host->WaitUnplugged(minor, 10000));
        EXPECT_EQ(host::layer::RunningThreads(), 0u);
        EXPECT_EQ(host::layer::LiveCallerMappings(), 1u) << "the opener's mapping stays until release";
        EXPECT_EQ(Request(OVRA_U3V_QUEUE_INFO, &info), -1);
        EXPECT_EQ(host->Close(fd), 0);
        fd = -1;
        EXPECT_EQ(host::layer::LiveCallerMappings(), 1u);
        EXPECT_NE(host::layer::LiveAllocations(), 0u) << "the mapping holds the file";
        EXPECT_TRUE(host::layer::UnmapMapping(info.DataAddress));
        EXPECT_EQ(host::layer::LiveCallerMappings(), 0u);
        EXPECT_EQ(host::layer::LiveAllocations(), 0u);
        host.reset();
        host = std::make_unique<host::CUsbcamdrvHost>();
    }
}

// Requests 11, 12, 13 and 15 never leave a caller mapping onto freed or
// reused memory (the stand-in aborts on kfree of mapped memory).
TEST_F(U3VStreamTest, MappingsNeverOutliveTheirBuffers)
{
    Options options = DriverTestCamera();
    PlugAndOpen(options);
    PrepareStream(true);
    ASSERT_TRUE(Enable());
    _U3VFrameInfo first{};
    ASSERT_TRUE(GetFrame(first));
    _U3VFrameInfo again{};
    ASSERT_TRUE(GetFrame(again));
    EXPECT_EQ(again.FrameId, first.FrameId) << "the same frame twice";
    EXPECT_EQ(host::layer::LiveCallerMappings(), 1u) << "the first mapping went";
    ASSERT_TRUE(Disable());
    EXPECT_TRUE(Ok(OVRA_U3V_REINIT_QUEUE));
    EXPECT_EQ(host::layer::LiveCallerMappings(), 0u);
    ASSERT_TRUE(Enable());
    ASSERT_TRUE(GetFrame(first));
    ASSERT_TRUE(Disable());
    _U3VValue32 other{1000};
    EXPECT_TRUE(Ok(OVRA_U3V_ALLOCATE_BUFFERS, &other)) << "a new size frees the old buffers first";
    EXPECT_EQ(host::layer::LiveCallerMappings(), 0u);
    ASSERT_TRUE(Enable());
    ASSERT_TRUE(GetFrame(first));
    ASSERT_TRUE(Disable());
    EXPECT_TRUE(Ok(OVRA_U3V_FREE_BUFFERS));
    EXPECT_EQ(host::layer::LiveCallerMappings(), 0u);
    EXPECT_TRUE(Ok(OVRA_U3V_DEINIT_QUEUE));
}

TEST_F(U3VStreamTest, HoldThenPutReturnsTheFrameUnmapped)
{
    Options options = DriverTestCamera();
    PlugAndOpen(options);
    PrepareStream(true, 3);
    ASSERT_TRUE(Enable());
    _U3VFrameInfo info{};
    ASSERT_TRUE(GetFrame(info));
    ASSERT_TRUE(Ok(OVRA_U3V_HOLD_FRAME, &info));
    EXPECT_EQ(info.Held, 1u);
    EXPECT_EQ(info.Mapped, 1u);
    ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
    EXPECT_EQ(host::layer::LiveCallerMappings(), 0u);
    _U3VFrameInfo unknown{};
    unknown.FrameId = 9;
    host->ClearLog();
    ASSERT_TRUE(WaitFor([&] {
        _U3VQueueInfo q{};
        return Ok(OVRA_U3V_QUEUE_INFO, &q) && q.Count > 0;
    }));
    EXPECT_FALSE(Ok(OVRA_U3V_PUT_FRAME, &unknown));
    EXPECT_TRUE(host->LogContains("Given frame not in buffer"));
    host->ClearLog();
    EXPECT_FALSE(Ok(OVRA_U3V_HOLD_FRAME, &unknown));
    EXPECT_TRUE(host->LogContains("Given frame not in buffer"));
    StopAndRelease();
}

TEST_F(U3VStreamTest, QueueAndBufferRequests)
{
    Options options = DriverTestCamera();
    PlugAndOpen(options);
    _U3VValue32 count{3};
    host->ClearLog();
    EXPECT_FALSE(Ok(OVRA_U3V_INIT_QUEUE, &count));
    EXPECT_TRUE(host->LogContains("Control interface not initialized"));
    ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));

    const uint32_t payload = options.width * options.height;
    struct Case
    {
        uint32_t requested;
        uint32_t frames;
    };
    for (const Case& c : {Case{0, 10}, Case{3, 3}, Case{10, 10}, Case{11, 10}}) {
        _U3VValue32 value{c.requested};
        ASSERT_TRUE(Ok(OVRA_U3V_INIT_QUEUE, &value));
        _U3VValue32 second{5};
        EXPECT_TRUE(Ok(OVRA_U3V_INIT_QUEUE, &second)) << "a second init keeps the queue";
        _U3VValue32 size{payload};
        ASSERT_TRUE(Ok(OVRA_U3V_ALLOCATE_BUFFERS, &size));
        uint32_t params[14] = {};
        ASSERT_TRUE(Ok(kStreamParams, params));
        EXPECT_EQ(params[0], c.frames);
        EXPECT_EQ(params[4], 1u);
        EXPECT_EQ(params[5], 1u);
        camera->ClearCommands();
        EXPECT_TRUE(Ok(OVRA_U3V_ALLOCATE_BUFFERS, &size));
        EXPECT_TRUE(camera->Commands().empty()) << "the same size needs no camera traffic";
        ASSERT_TRUE(Ok(OVRA_U3V_DEINIT_QUEUE));
    }

    _U3VValue32 zero{0};
    host->ClearLog();
    EXPECT_FALSE(Ok(OVRA_U3V_ALLOCATE_BUFFERS, &zero));
    EXPECT_TRUE(host->LogContains("Invalid payload size"));
    _U3VValue32 size{payload};
    EXPECT_FALSE(Ok(OVRA_U3V_ALLOCATE_BUFFERS, &size));
    EXPECT_TRUE(host->LogContains("Frame queues not initialized"));
    EXPECT_FALSE(Ok(OVRA_U3V_FREE_BUFFERS));
    EXPECT_TRUE(host->LogContains("Frame buffers not allocated"));
    EXPECT_FALSE(Ok(OVRA_U3V_REINIT_QUEUE));
    EXPECT_TRUE(host->LogContains("Frame buffers not initialized"));

    // an allocation failing half-way releases what it made
    _U3VValue32 four{4};
    ASSERT_TRUE(Ok(OVRA_U3V_INIT_QUEUE, &four));
    const std::size_t before = host::layer::LiveAllocations();
    for (unsigned n = 1; n < 12; ++n) {
        host::layer::FailAllocationAfter(n);
        _U3VValue32 big{1u << 21};
        const bool ok = Ok(OVRA_U3V_ALLOCATE_BUFFERS, &big);
        host::layer::FailAllocationAfter(0);
        if (ok) {
            ASSERT_TRUE(Ok(OVRA_U3V_FREE_BUFFERS));
        }
        EXPECT_EQ(host::layer::LiveAllocations(), before) << n;
    }

    // SI Control before buffers leaves the capture off; request 13 while
    // streaming is refused
    EXPECT_TRUE(Write32(2, 4, 1));
    ASSERT_TRUE(Ok(OVRA_U3V_ALLOCATE_BUFFERS, &size));
    EXPECT_EQ(camera->FramesSent(), 0u);
    ASSERT_TRUE(Write32(2, 4, 1));
    ASSERT_TRUE(WaitFor([&] { return camera->FramesSent() > 0; }));
    host->ClearLog();
    EXPECT_FALSE(Ok(OVRA_U3V_FREE_BUFFERS));
    EXPECT_TRUE(host->LogContains("Streaming in progress"));
    EXPECT_FALSE(Ok(OVRA_U3V_REINIT_QUEUE));
    ASSERT_TRUE(Write32(2, 4, 0));
    EXPECT_TRUE(Ok(OVRA_U3V_FREE_BUFFERS));
}

// A plain mmap of the node outside request 15 is refused (no area is ever
// mapped from a stale description).
TEST_F(U3VStreamTest, MmapOutsideRequest15IsRefused)
{
    PlugAndOpen();
    uint64_t address = 0;
    EXPECT_EQ(host->Mmap(fd, 4096, &address), -EINVAL);
    PrepareStream(true);
    ASSERT_TRUE(Enable());
    _U3VFrameInfo info{};
    ASSERT_TRUE(GetFrame(info));
    // a frame described for request 15 is not mapped by a later mmap()
    EXPECT_EQ(host->Mmap(fd, 1 << 20, &address), -EINVAL);
    EXPECT_EQ(host::layer::LiveCallerMappings(), 1u);
    StopAndRelease();
}

} // namespace
} // namespace test
} // namespace ovra
