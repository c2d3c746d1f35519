// CFaultHook: how a building block tells its owner about a failure it caught
// on its own thread.
//
// Threads, timers and sockets catch what their slots throw, so that one faulty
// slot costs one emission or one run instead of the process. The failure must
// still reach someone: the block reports it through this hook as one line of
// text ("<where>: <what>"), and the owner decides what becomes of it (the
// camera API turns it into a log event). The building blocks know nothing of
// that log; they only know the handler their owner gave them.
//
// Threads: Set may be called from any thread at any time, also while the block
// runs; a report takes the handler that is current when it starts. Reports run
// on the reporting thread with no lock of the hook held, so a handler may call
// back into the block. A report never throws: a failing handler is dropped.
// A report raised on a thread that is already inside a report of any hook is
// dropped too, so a handler whose own work fails again can never report in a
// loop.
#pragma once

#include "ThreadSafety.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ovra {

class CFaultHook
{
public:
    // Receives the text of one caught failure, on the thread that caught it.
    // It should only hand the text on (queue it), not block.
    using Handler = std::function<void(const std::string& text)>;

    CFaultHook() = default;
    CFaultHook(const CFaultHook&) = delete;
    CFaultHook& operator=(const CFaultHook&) = delete;

    // An empty handler switches reporting off.
    void Set(Handler handler);

    // Reports "<where>: <what>". A null `what` reads as "unknown exception".
    void Report(const char* where, const char* what) const noexcept;
    // Reports the exception being handled: its what() when it derives from
    // std::exception, "unknown exception" otherwise. Call it inside a catch
    // block; outside one it reports "unknown exception".
    void ReportCurrentException(const char* where) const noexcept;
    // Hands a finished text to the handler without the loop guard: for a
    // handler that passes a block's report on to its own owner (a socket set
    // adding which socket it was). Never throws.
    void Forward(const std::string& text) const noexcept;

private:
    std::shared_ptr<const Handler> Current() const noexcept;

    mutable COvraMutex m_lock{ELockLevel::FaultHook, "CFaultHook::m_lock"};
    std::shared_ptr<const Handler> m_handler GUARDED_BY(m_lock); // null: no reporting
};

} // namespace ovra
