#include "LibraryLog.h"

#include "ThreadSafety.h"

#include <memory>
#include <mutex>

namespace ovra {

namespace {

COvraMutex g_sinkLock{ELockLevel::LogSink, "library log sink"};
// Shared so that an event in flight keeps its sink alive while another
// thread replaces it.
std::shared_ptr<const LibraryLogSink> g_sink GUARDED_BY(g_sinkLock);

} // namespace

LibraryLogSink SetLibraryLogSink(LibraryLogSink sink)
{
    auto next = sink ? std::make_shared<const LibraryLogSink>(std::move(sink)) : nullptr;
    CLock lock(g_sinkLock);
    LibraryLogSink previous = g_sink ? *g_sink : LibraryLogSink();
    g_sink = std::move(next);
    return previous;
}

void LogLibraryEvent(std::int32_t priority, const std::string& source, const std::string& text)
{
    // A sink whose handler fails again (a node read inside a log handler)
    // would reach the sink inside itself: that event is dropped.
    thread_local bool delivering = false;
    if (delivering)
        return;
    std::shared_ptr<const LibraryLogSink> sink;
    {
        CLock lock(g_sinkLock);
        sink = g_sink;
    }
    if (!sink)
        return;
    struct SDelivering
    {
        bool& flag;
        explicit SDelivering(bool& f) : flag(f) { flag = true; }
        ~SDelivering() { flag = false; }
    } inSink(delivering);
    (*sink)(priority, source, text);
}

} // namespace ovra
