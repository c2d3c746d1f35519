// The fault hook that building blocks report through: the text it builds, a
// handler that fails or reports again from inside itself, and a handler
// replaced while another thread reports.
#include "CFaultHook.h"

#include "FaultRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using ovra::CFaultHook;
using ovra_test::CFaultRecorder;

TEST(FaultHook, ReportsWhereAndWhatOfTheExceptionBeingHandled)
{
    struct Case
    {
        void (*raise)();
        const char* text;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("bad slot"); }, "DataReady slot threw: bad slot"},
        {[] { throw 7; }, "DataReady slot threw: unknown exception"},
    };
    for (const Case& c : cases) {
        CFaultRecorder faults;
        CFaultHook hook;
        hook.Set(faults.Handler());
        try {
            c.raise();
        } catch (...) {
            hook.ReportCurrentException("DataReady slot threw");
        }
        EXPECT_EQ(faults.Texts(), std::vector<std::string>{c.text});
    }
}

TEST(FaultHook, WithoutAHandlerOrWithAnEmptyOneNothingIsCalled)
{
    CFaultHook hook;
    hook.Report("run", "dropped"); // no handler yet
    CFaultRecorder faults;
    hook.Set(faults.Handler());
    hook.Set(CFaultHook::Handler());
    hook.Report("run", "dropped too");
    hook.Forward("forwarded");
    EXPECT_TRUE(faults.Texts().empty());
}

// A handler whose own work fails again on the same thread (it emits into a
// throwing slot of the block that reported) must not report in a loop; a
// handler that throws must not leave the guard set for later reports.
TEST(FaultHook, ReportFromInsideAHandlerIsDroppedAndAThrowingHandlerIsSurvived)
{
    CFaultHook hook;
    int calls = 0;
    hook.Set([&](const std::string&) {
        ++calls;
        hook.Report("nested", "again");
        throw std::runtime_error("handler fault");
    });
    hook.Report("run", "first");
    hook.Report("run", "second");
    EXPECT_EQ(calls, 2) << "each outer report once, no nested one";
}

// A socket set passes its sockets' reports on with Forward: that chain is not
// taken for a loop.
TEST(FaultHook, ForwardFromInsideAHandlerReachesTheOwner)
{
    CFaultRecorder faults;
    CFaultHook owner;
    owner.Set(faults.Handler());
    CFaultHook block;
    block.Set([&](const std::string& text) { owner.Forward("socket 1: " + text); });
    block.Report("DataReady slot threw", "boom");
    EXPECT_EQ(faults.Texts(), std::vector<std::string>{"socket 1: DataReady slot threw: boom"});
}

// Run under the thread sanitizer: replacing the handler races with nothing.
TEST(FaultHook, HandlerMayBeReplacedWhileAnotherThreadReports)
{
    constexpr int kReports = 2000;
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    CFaultHook hook;
    hook.Set([&](const std::string&) { ++first; });
    std::thread reporter([&] {
        for (int i = 0; i < kReports; ++i)
            hook.Report("run", "boom");
    });
    for (int i = 0; i < 200; ++i) {
        hook.Set([&](const std::string&) { ++second; });
        hook.Set([&](const std::string&) { ++first; });
    }
    reporter.join();
    EXPECT_EQ(first.load() + second.load(), kReports);
}

} // namespace
