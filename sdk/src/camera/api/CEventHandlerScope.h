// CEventHandlerScope: marks the calling thread as inside an application's
// event handler while the scope lives (nested scopes count).
//
// What a handler must not do on its thread is told by IsActive: the exit of
// the camera API from there would destroy the object whose call is still on
// the stack (a connect that logs) or join the very thread that runs the
// handler (a socket or timer thread), so the exit refuses instead.
#pragma once

namespace ovra {

class CEventHandlerScope
{
public:
    CEventHandlerScope() { ++t_depth; }
    ~CEventHandlerScope() { --t_depth; }
    CEventHandlerScope(const CEventHandlerScope&) = delete;
    CEventHandlerScope& operator=(const CEventHandlerScope&) = delete;

    static bool IsActive() { return t_depth > 0; }

private:
    static inline thread_local int t_depth = 0;
};

} // namespace ovra
