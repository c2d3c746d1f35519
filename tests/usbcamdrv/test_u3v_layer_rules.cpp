// Rules of the kernel the host layer models beyond memory and locks: which
// sleepers a wake reaches, what a reset, an unbind and a completed URB may
// find, and what the driver may print.
#include "TestPaths.h"
#include "UsbcamdrvFixture.h"

extern "C" {
#include "u3v_core.h"
}

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace ovra {
namespace test {
namespace {

using EFault = EGenCPFault;

constexpr unsigned long kResetDevice = 0x7305u;

// The kernel call the compile-checked kernel-facing layer makes in `wrapper`
// for the pattern `call` (one capture group), or "" when it makes none.
std::string KernelCallIn(const char* wrapper, const char* call)
{
    std::ifstream in(SourcePath("scripts/kbuild/u3v_layer_stub.c"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string head = std::string(" ") + wrapper + "(";
    const std::size_t at = text.find(head);
    if (at == std::string::npos)
        return "";
    const std::size_t from = at + head.size();
    const std::string body = text.substr(from, text.find("\n}", from) - from);
    std::smatch match;
    if (!std::regex_search(body, match, std::regex(call)))
        return "";
    return match[1];
}

class U3VLayerRulesTest : public UsbcamdrvFixture
{
public:
    using UsbcamdrvFixture::camera;
    using UsbcamdrvFixture::host;
    using UsbcamdrvFixture::minor;
    using UsbcamdrvFixture::Ok;
    using UsbcamdrvFixture::PrepareStream;
    using UsbcamdrvFixture::Read32;
    using UsbcamdrvFixture::Request;
    using UsbcamdrvFixture::Write32;

    bool Enable() { return Write32(2, 4, 1); }

    bool FrameReady()
    {
        _U3VQueueInfo q{};
        return Ok(OVRA_U3V_QUEUE_INFO, &q) && q.Count > 0;
    }

    // The open device's stream, as the driver keeps it; null without one.
    const stream_context* Stream()
    {
        const auto* pd = static_cast<const private_data*>(host->FileData(fd));
        return pd ? &pd->context->stream : nullptr;
    }
};

// Every uninterruptible wait of the driver is woken by the kernel-facing
// layer's wake_up as that layer calls it: a wake of interruptible sleepers
// only would leave the disconnect waiting for a request, a reset waiting for
// the control channel, and the disconnect waiting for the removal waiter,
// asleep for good (the host aborts them as hung tasks).
TEST_F(U3VLayerRulesTest, TheLayersWakeReachesEveryUninterruptibleWait)
{
    const std::string wake = KernelCallIn("wake_up_wrapper", R"((wake_up\w*)\s*\()");
    struct Case
    {
        const char* name;
        void (*run)(U3VLayerRulesTest& t);
    };
    const Case cases[] = {
        {"the disconnect waits for a request in flight",
         [](U3VLayerRulesTest& t) {
             t.PrepareStream(true);
             ASSERT_TRUE(t.Enable());
             ASSERT_TRUE(WaitFor([&] { return t.FrameReady(); }));
             // request 15 is in flight (mapping) while the disconnect starts
             // waiting for it
             host::layer::OnNextMmap([&t] {
                 t.camera->Unplug();
                 ASSERT_TRUE(WaitFor([&] { return host::layer::IsWaitingUninterruptibly(t.host->HubThread()); }));
             });
             _U3VFrameInfo info{};
             t.Request(OVRA_U3V_GET_FRAME, &info);
             EXPECT_TRUE(t.host->WaitUnplugged(t.minor, 60000));
         }},
        {"a reset waits for a transaction in flight",
         [](U3VLayerRulesTest& t) {
             ASSERT_TRUE(t.Ok(OVRA_U3V_SETUP_CONTROL));
             t.camera->InjectGenCPFault({EFault::Pending, 1000u, 5000u});
             std::thread reader([&t] {
                 uint32_t value = 0;
                 t.Read32(0, 0, value);
             });
             ASSERT_TRUE(WaitFor([&] { return host::layer::IsWaiting(reader.get_id()); }));
             std::thread resetter([&t] { t.Request(kResetDevice); });
             ASSERT_TRUE(WaitFor([&] { return host::layer::IsWaitingUninterruptibly(resetter.get_id()); }));
             host::layer::PendSignal(reader.get_id());
             reader.join();
             resetter.join();
         }},
        {"the disconnect waits for the removal waiter",
         [](U3VLayerRulesTest& t) {
             _U3VEventWait wait{OVRA_U3V_WAIT_REMOVAL, 0};
             std::thread waiter([&t, &wait] { t.Request(OVRA_U3V_WAIT_EVENT, &wait); });
             ASSERT_TRUE(WaitFor([&] { return host::layer::IsWaiting(waiter.get_id()); }));
             t.camera->Unplug();
             waiter.join();
             EXPECT_TRUE(t.host->WaitUnplugged(t.minor, 60000));
             EXPECT_EQ(wait.Result, OVRA_U3V_WAIT_RESULT_REMOVED);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlugAndOpen();
        ASSERT_TRUE(host::layer::ModelKernelWakeUp(wake)) << "wake_up_wrapper calls '" << wake << "'";
        c.run(*this);
        RestartHost();
    }
}

// A port reset while the stream waits for a camera that sends nothing: the
// stream's pre_reset returns with no transfer in flight on its interface
// (the host checks), in either engine, and the stream goes on afterwards.
TEST_F(U3VLayerRulesTest, PreResetLeavesNoTransferInFlight)
{
    host::layer::SetTimeScale(10.0); // every transfer stays in flight long
    for (bool synchronous : {true, false}) {
        SCOPED_TRACE(synchronous ? "synchronous" : "asynchronous");
        PlugAndOpen();
        PrepareStream(synchronous);
        camera->InjectStreamFault({EU3VStreamFault::Silence, 0});
        ASSERT_TRUE(Enable());
        ASSERT_TRUE(WaitFor([&] { return host->TransfersInFlight(minor) > 0; }));
        EXPECT_TRUE(Ok(kResetDevice));
        ASSERT_TRUE(WaitFor([&] { return host->TransfersInFlight(minor) > 0; })) << "the stream goes on";
        ReleaseStream();
        RestartHost();
    }
}

// A port reset that comes while the synchronous engine reads a frame:
// pre_reset waits for the read under way only (the frame's other reads do
// not start, however long each could take), and the capture thread starts
// nothing between pre_reset and post_reset (the host aborts on that).
TEST_F(U3VLayerRulesTest, PreResetWaitsForTheReadUnderWayOnly)
{
    PlugAndOpen();
    PrepareStream(true);
    const stream_context* sc = Stream();
    ASSERT_NE(sc, nullptr);
    std::atomic<bool> held{false};
    std::atomic<bool> resetDone{false};
    std::atomic<std::thread::id> resetterId{};
    std::thread resetter;
    host::layer::OnNextBulkRead(2, [&] {
        // the frame's leader read is under way: the reset comes now, and the
        // read goes on once the stream's pre_reset waits for it
        resetter = std::thread([&] {
            resetterId = std::this_thread::get_id();
            EXPECT_TRUE(Ok(kResetDevice));
            resetDone = true;
        });
        held = WaitFor([&] {
            return __atomic_load_n(&sc->reset_hold, __ATOMIC_RELAXED) != 0 &&
                   host::layer::IsWaitingUninterruptibly(resetterId.load());
        });
    });
    ASSERT_TRUE(Enable());
    ASSERT_TRUE(WaitFor([&] { return resetDone.load(); }));
    resetter.join();
    EXPECT_TRUE(held.load()) << "the reset did not meet the read";
    EXPECT_EQ(host::layer::TransfersStartedInPreReset(2), 0u);
    _U3VFrameInfo info{};
    ASSERT_TRUE(GetFrame(info)) << "the stream goes on after the reset";
    ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
    ReleaseStream();
}

// A port reset that meets a long split read (a description file, say, read
// in parts of 1,012 bytes whose answers the camera keeps pending) waits for
// the part under way only: it waits uninterruptibly and under the device
// lock, and the whole read could take its bound once for every part. The
// read stops at the next part boundary and fails with EAGAIN, the parts
// after it are never sent, and no request takes the channel before the
// reset; after the reset the channel serves whole split reads again.
TEST_F(U3VLayerRulesTest, APortResetWaitsForThePartUnderWayOnly)
{
    SU3VSimConfig options = DriverTestCamera();
    options.responseTimeMs = 10000;
    options.scratchBytes = 0x8000; // room for the whole read
    PlugAndOpen(options);
    ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
    ASSERT_TRUE(DriverControl(OVRA_U3V_CONTROL_TRANSFER_SIZE_CHECK, 0, 1));
    camera->ClearCommands();
    constexpr uint32_t kParts = 30;
    constexpr uint32_t kMeetsPart = 3;
    for (uint32_t i = 0; i < kParts; ++i)
        camera->InjectGenCPFault({EFault::Pending, 2, 20});
    // the reset comes while the read waits for the answer of part 3 (its
    // pending acknowledges and its answer follow; each read of a part is
    // its pending acknowledges and its answer)
    std::atomic<bool> held{false};
    std::atomic<int> resetResult{1};
    std::thread resetter;
    std::function<void()> meet = [&] {
        if (camera->Commands().size() < kMeetsPart) {
            host::layer::OnNextBulkRead(0, meet);
            return;
        }
        resetter = std::thread([&] { resetResult = Request(kResetDevice); });
        held = WaitFor([&] { return host::layer::IsWaitingUninterruptibly(resetter.get_id()); });
    };
    host::layer::OnNextBulkRead(0, meet);
    auto read = GenCP(0, 0, kU3VScratchAddress, kParts * 1012);
    const int result = Request(OVRA_U3V_GENCP_REQUEST, read.get());
    const int error = errno;
    ASSERT_TRUE(resetter.joinable()) << "the read never met the reset";
    resetter.join();
    EXPECT_TRUE(held.load()) << "the reset did not wait for the part under way";
    EXPECT_EQ(resetResult.load(), 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, EAGAIN);
    EXPECT_EQ(camera->Commands().size(), kMeetsPart) << "parts sent after the reset began waiting";

    // the channel is free again, and a split read runs to its end
    camera->ClearCommands();
    ASSERT_TRUE(Ok(OVRA_U3V_GENCP_REQUEST, read.get()));
    EXPECT_EQ(camera->Commands().size(), kParts);
}

// A request that comes while a port reset waits for the channel waits for
// the reset: it never takes the channel first (the reset would then wait for
// it too, and for every request after it), and nothing of it is sent between
// pre_reset and post_reset.
TEST_F(U3VLayerRulesTest, ARequestThatComesDuringAResetWaitsForIt)
{
    PlugAndOpen();
    ASSERT_TRUE(Ok(OVRA_U3V_SETUP_CONTROL));
    const auto* pd = static_cast<const private_data*>(host->FileData(fd));
    ASSERT_NE(pd, nullptr);
    std::atomic<bool> readDone{false};
    std::atomic<bool> readOk{false};
    std::atomic<bool> metTheReset{false};
    std::thread reader;
    // the reset has begun waiting for the channel (which is free): a read
    // comes now, and the reset looks at the channel once the read waits or
    // has run
    host::layer::OnNextWaitOn(pd->context->control.request_queue, [&] {
        reader = std::thread([&] {
            uint32_t value = 0;
            readOk = Read32(0, 0, value);
            readDone = true;
        });
        metTheReset = WaitFor([&] { return readDone.load() || host::layer::IsWaiting(reader.get_id()); });
    });
    EXPECT_TRUE(Ok(kResetDevice));
    ASSERT_TRUE(reader.joinable());
    reader.join();
    EXPECT_TRUE(metTheReset.load());
    EXPECT_TRUE(readOk.load()) << "the read goes on after the reset";
    EXPECT_EQ(host::layer::TransfersStartedInPreReset(0), 0u) << "the read took the channel from the reset";
}

// A port reset that comes while the capture thread is between two frames:
// the thread's next frame must not start (capture_one looks at the hold
// itself), so it parks for the whole hold and tries no transfer. The
// asynchronous engine would otherwise submit its leader's URB into the
// poison, and the host aborts on any submission between pre_reset and
// post_reset.
TEST_F(U3VLayerRulesTest, TheCaptureThreadStartsNoFrameDuringTheResetHold)
{
    PlugAndOpen();
    PrepareStream(false);
    const stream_context* sc = Stream();
    ASSERT_NE(sc, nullptr);
    std::atomic<std::thread::id> captureId{};
    std::atomic<bool> inPortReset{false};
    std::atomic<bool> parked{false};
    std::atomic<bool> resetStarted{false};
    std::atomic<bool> resetDone{false};
    std::thread resetter;
    host::layer::OnNextPortReset([&] {
        // every pre_reset has returned: the capture thread must park now
        inPortReset = true;
        parked = WaitFor([&] { return host::layer::IsWaiting(captureId.load()); });
    });
    // the first frame is over and the next not begun: the reset comes now
    host::layer::OnNextWaitOn(sc->capture_queue, [&] {
        captureId = std::this_thread::get_id();
        resetter = std::thread([&] {
            EXPECT_TRUE(Ok(kResetDevice));
            resetDone = true;
        });
        resetStarted = true;
        EXPECT_TRUE(WaitFor([&] { return inPortReset.load(); }));
    });
    ASSERT_TRUE(Enable());
    ASSERT_TRUE(WaitFor([&] { return resetStarted.load() && resetDone.load(); }));
    resetter.join();
    EXPECT_TRUE(parked.load()) << "the capture thread ran on through the hold";
    _U3VFrameInfo info{};
    ASSERT_TRUE(GetFrame(info)) << "the stream goes on after the reset";
    ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
    ReleaseStream();
}

// Unbinding the stream or the event interface alone (a sysfs unbind) stops
// what the driver runs on it: the host aborts on any transfer on an
// interface the driver is no longer bound to. The control channel goes on,
// and the stream comes back when its interface is bound again.
TEST_F(U3VLayerRulesTest, UnbindingAnInterfaceStopsWhatRunsOnIt)
{
    for (bool synchronous : {true, false}) {
        SCOPED_TRACE(synchronous ? "stream, synchronous" : "stream, asynchronous");
        PlugAndOpen();
        PrepareStream(synchronous);
        ASSERT_TRUE(Enable());
        _U3VFrameInfo info{};
        ASSERT_TRUE(GetFrame(info));
        ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
        const std::size_t threads = host::layer::RunningThreads();
        ASSERT_TRUE(host->UnbindInterface(minor, 2));
        EXPECT_EQ(host->TransfersInFlight(minor), 0u);
        EXPECT_EQ(host::layer::RunningThreads(), threads - 1) << "the capture thread has ended";
        ASSERT_TRUE(Write32(2, 4, 0));
        ASSERT_TRUE(Enable()) << "the camera takes SI Control; the driver streams nothing";
        uint32_t value = 0;
        EXPECT_TRUE(Read32(0, 0, value));
        EXPECT_EQ(host->TransfersInFlight(minor), 0u);
        ASSERT_TRUE(Write32(2, 4, 0));
        ASSERT_TRUE(host->BindInterface(minor, 2));
        ASSERT_TRUE(Enable());
        ASSERT_TRUE(GetFrame(info)) << "bound again, the stream comes back";
        ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
        ReleaseStream();
        RestartHost();
    }
    SCOPED_TRACE("event");
    PlugAndOpen();
    _U3VEventWait wait{OVRA_U3V_WAIT_EVENT_KIND, 0};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        Request(OVRA_U3V_WAIT_EVENT, &wait);
        done = true;
    });
    ASSERT_TRUE(WaitFor([&] { return host::layer::IsWaiting(waiter.get_id()); }));
    ASSERT_TRUE(host->UnbindInterface(minor, 1));
    EXPECT_TRUE(WaitFor([&] { return done.load(); })) << "no event can come any more";
    if (!done) {
        _U3VEventWait finish{OVRA_U3V_WAIT_EVENT_KIND, 0};
        Request(OVRA_U3V_END_EVENT_WAIT, &finish);
    }
    waiter.join();
    EXPECT_EQ(wait.Result, OVRA_U3V_WAIT_RESULT_ENDED);
    _U3VEventWait late{OVRA_U3V_WAIT_EVENT_KIND, 0};
    std::atomic<bool> lateDone{false};
    std::thread lateWaiter([&] {
        Request(OVRA_U3V_WAIT_EVENT, &late);
        lateDone = true;
    });
    EXPECT_TRUE(WaitFor([&] { return lateDone.load(); })) << "a wait begun after the unbind ends at once";
    if (!lateDone)
        host::layer::PendSignal(lateWaiter.get_id());
    lateWaiter.join();
    EXPECT_EQ(late.Result, OVRA_U3V_WAIT_RESULT_ENDED);
}

// Whatever a camera repeats, no message of the driver, at any level (debug
// messages print too once dynamic debug is on), prints more often than the
// kernel's rate limit lets through in one interval.
TEST_F(U3VLayerRulesTest, EveryMessageACameraCanRepeatIsRateLimited)
{
    host::layer::SetTimeScale(20.0); // the interval outlasts the flood, however busy the machine
    struct Case
    {
        const char* name;
        std::vector<SU3VStreamFault> frame; // the faults of one round, repeated
    };
    const Case cases[] = {
        {"bad leaders between good frames", {{EU3VStreamFault::BadLeaderMagic, 0}, {EU3VStreamFault::None, 0}}},
        {"the image size changing", {{EU3VStreamFault::NewHeight, 40}, {EU3VStreamFault::NewHeight, 48}}},
    };
    constexpr int kRounds = 15;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlugAndOpen();
        PrepareStream(true, 2);
        for (int round = 0; round < kRounds; ++round)
            for (const SU3VStreamFault& fault : c.frame)
                camera->InjectStreamFault(fault);
        ASSERT_TRUE(Enable());
        _U3VFrameInfo info{};
        for (int frame = 0; frame < kRounds; ++frame) {
            ASSERT_TRUE(GetFrame(info));
            ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
        }
        std::map<std::string, unsigned> printed;
        for (std::string line : host->LogLines()) {
            // an argument form's number is not part of its text
            const std::size_t space = line.find_last_of(' ');
            if (space != std::string::npos && line.find_first_not_of("-0123456789", space + 1) == std::string::npos)
                line.erase(space);
            ++printed[line];
        }
        for (const auto& text : printed)
            EXPECT_LE(text.second, DRV_RATELIMIT_BURST) << text.first;
        ReleaseStream();
        RestartHost();
    }
}

// The compile-checked kernel-facing layer hands every entry point of the
// logic to the kernel: a 32-bit process on a 64-bit kernel reaches the
// requests through compat_ioctl, a reset quiesces through pre_reset and
// post_reset.
TEST(U3VLayerRules, TheKernelFacingLayerWiresEveryEntryPoint)
{
    std::ifstream in(SourcePath("scripts/kbuild/u3v_layer_stub.c"));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* entry : {".open", ".release", ".unlocked_ioctl", ".compat_ioctl", ".mmap", ".fops", ".probe",
                              ".disconnect", ".pre_reset", ".post_reset"})
        EXPECT_TRUE(std::regex_search(text, std::regex(std::string("\\") + entry + "\\s*=\\s*&?\\w+"))) << entry;
}

// Reference counts catch what a bare counter lets through: a reference
// taken on a count that reached 0, or one dropped below it.
TEST(U3VLayerRulesDeathTest, ReferenceCountsCatchUseAfterFree)
{
    u3v_refcount count{};
    refcount_set_wrapper(&count, 1);
    refcount_inc_wrapper(&count);
    EXPECT_FALSE(refcount_dec_and_test_wrapper(&count));
    EXPECT_TRUE(refcount_dec_and_test_wrapper(&count));
    EXPECT_DEATH(refcount_inc_wrapper(&count), "addition on 0");
    EXPECT_DEATH(refcount_dec_and_test_wrapper(&count), "underflow");
}

// The end of an asynchronous frame poisons the URB before it cancels the
// work: a completion right after the cancel (of a URB a running work item
// submitted again) cannot exist, so no work runs against the next frame.
TEST_F(U3VLayerRulesTest, NoCompletionAfterTheFrameEndsCancel)
{
    PlugAndOpen();
    PrepareStream(false);
    host::layer::CompleteUrbsAfterNextCancel();
    ASSERT_TRUE(Enable());
    _U3VFrameInfo info{};
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(GetFrame(info));
        ASSERT_TRUE(Ok(OVRA_U3V_PUT_FRAME, &info));
    }
    ReleaseStream();
}

// The host's own model: a wake of interruptible sleepers only that was
// meant for an uninterruptible sleeper (its condition holds) aborts, as
// that sleeper would sleep for good; a wake of all reaches it.
TEST(U3VLayerRulesDeathTest, AnInterruptibleWakeLeavesUninterruptibleSleepersAsleep)
{
    const auto wakeASleeper = [](const char* kernelCall) {
        u3v_waitq* q = wait_queue_init_wrapper();
        std::atomic<int> flag{0};
        std::thread sleeper([q, &flag] {
            wait_event_wrapper(
                q, [](void* arg) { return static_cast<std::atomic<int>*>(arg)->load(); }, &flag);
        });
        while (!host::layer::IsWaitingUninterruptibly(sleeper.get_id()))
            std::this_thread::yield();
        flag = 1;
        host::layer::ModelKernelWakeUp(kernelCall);
        wake_up_wrapper(q);
        sleeper.join();
        wait_queue_deinit_wrapper(q);
        host::layer::ModelKernelWakeUp("wake_up_all");
    };
    wakeASleeper("wake_up_all");
    EXPECT_DEATH(wakeASleeper("wake_up_interruptible_all"), "left an uninterruptible sleeper asleep");
}

} // namespace
} // namespace test
} // namespace ovra
