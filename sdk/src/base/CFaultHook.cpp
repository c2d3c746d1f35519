#include "CFaultHook.h"

#include <exception>
#include <utility>

namespace ovra {

namespace {

// Set while this thread is inside a report: a report that the handler's own
// work raises on the same thread is dropped instead of recursing.
thread_local bool t_reporting = false;

constexpr const char* kUnknownException = "unknown exception";

} // namespace

void CFaultHook::Set(Handler handler)
{
    std::shared_ptr<const Handler> fresh;
    if (handler)
        fresh = std::make_shared<const Handler>(std::move(handler));
    std::shared_ptr<const Handler> previous;
    {
        CLock lock(m_lock);
        previous = std::exchange(m_handler, std::move(fresh));
    }
    // A report under way on another thread keeps its own reference; the last
    // one lets the old handler go, outside the lock.
}

std::shared_ptr<const CFaultHook::Handler> CFaultHook::Current() const noexcept
{
    CLock lock(m_lock);
    return m_handler;
}

void CFaultHook::Report(const char* where, const char* what) const noexcept
{
    if (t_reporting)
        return;
    const std::shared_ptr<const Handler> handler = Current();
    if (!handler)
        return;
    t_reporting = true;
    try {
        std::string text(where != nullptr ? where : "");
        text += ": ";
        text += what != nullptr ? what : kUnknownException;
        (*handler)(text);
    } catch (...) {
        // Out of memory for the text, or a handler that throws: the report is
        // lost, the reporting thread goes on.
    }
    t_reporting = false;
}

void CFaultHook::ReportCurrentException(const char* where) const noexcept
{
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        Report(where, kUnknownException);
        return;
    }
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& error) {
        Report(where, error.what());
    } catch (...) {
        Report(where, kUnknownException);
    }
}

void CFaultHook::Forward(const std::string& text) const noexcept
{
    const std::shared_ptr<const Handler> handler = Current();
    if (!handler)
        return;
    try {
        (*handler)(text);
    } catch (...) {
        // As in Report: a failing handler loses this one text.
    }
}

} // namespace ovra
