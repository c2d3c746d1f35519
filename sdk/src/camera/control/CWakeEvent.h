// CWakeEvent: a signal that a thread can wait for with poll(), beside the
// sockets it waits on. Signal from any thread makes Fd() readable until the
// waiter clears it. Without an event descriptor (the system refused one)
// Fd() is -1 and Signal does nothing: a waiter then relies on its own
// time-outs.
#pragma once

namespace ovra {

class CWakeEvent
{
public:
    CWakeEvent();
    ~CWakeEvent();
    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;

    int Fd() const { return m_fd; }
    void Signal() noexcept;
    void Clear() noexcept;

private:
    int m_fd = -1;
};

} // namespace ovra
