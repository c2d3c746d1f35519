#include "CThread.h"

#include <exception>

namespace ovra {

CThread::CThread()
{
    // Every member exists before the thread starts, so the thread never sees
    // a half-built base.
    RunThread();
}

CThread::~CThread()
{
    // Derived classes have already called this (see the header); for a plain
    // CThread this is where the thread ends.
    ShutdownThread();
}

void CThread::RunThread()
{
    m_thread = std::thread([this] { ThreadProcedure(); });
}

bool CThread::IsOwnThread() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void CThread::Start()
{
    CLock lock(m_mutex);
    m_trigger = true;
    m_stop = false;
    m_wakeUp.notify_all();
}

void CThread::Stop()
{
    CLock lock(m_mutex);
    if (!m_busy)
        return;
    m_trigger = false;
    m_stop = true;
    ++m_stopCount;
    m_wakeUp.notify_all();
}

void CThread::RestartLocked()
{
    // A run in progress counts one more stop, which ends it even though the
    // flags below ask for a new run; when no run is in progress, the pending
    // or new start is picked up with whatever the caller stored under this
    // same lock.
    if (m_busy)
        ++m_stopCount;
    m_trigger = true;
    m_stop = false;
    m_wakeUp.notify_all();
}

void CThread::SetBetweenRunsHook(std::function<void()> hook)
{
    CLock lock(m_mutex);
    m_betweenRunsHook = std::move(hook);
}

void CThread::Run()
{
    m_runSignal.emit();
}

void CThread::WaitUntilIdle()
{
    // Waiting for our own run to end would never return.
    if (IsOwnThread())
        return;
    CLock lock(m_mutex);
    m_wakeUp.wait(lock.Native(), [this] { return !m_busy; });
}

void CThread::RequestExit()
{
    CLock lock(m_mutex);
    m_exit = true;
    m_stop = true;
    m_wakeUp.notify_all();
}

void CThread::ShutdownThread()
{
    RequestExit();
    if (m_thread.joinable())
        m_thread.join();
}

void CThread::OnRunFailed(const char* what) noexcept
{
    // On the own thread, no lock held, before the run counts as finished; the
    // thread recovers as usual once the report returns.
    m_faultHook.Report("run ended by an exception", what);
}

void CThread::ThreadProcedure()
{
    for (;;) {
        {
            CLock lock(m_mutex);
            m_wakeUp.wait(lock.Native(), [this] { return m_exit || m_trigger; });
            m_trigger = false;
            if (m_exit)
                return;
            // Busy is set in the same critical section that takes the trigger:
            // a Stop that arrives right after the pick-up must find the run in
            // progress, or it would be ignored and the run would go unstopped.
            m_busy = true;
            m_runStopCount = m_stopCount.load();
        }

        RunGuarded();

        {
            CLock lock(m_mutex);
            m_busy = false;
            m_wakeUp.notify_all();
        }
        if (m_exit)
            return;
        BetweenRuns();
    }
}

void CThread::BetweenRuns()
{
    std::function<void()> hook;
    {
        CLock lock(m_mutex);
        hook = m_betweenRunsHook;
    }
    if (hook)
        hook();
}

void CThread::RunGuarded()
{
    // An exception escaping a thread function calls std::terminate. A run is
    // library plumbing for sockets and timers: a throwing slot must cost one
    // run, not the user's process.
    try {
        Run();
    } catch (const std::exception& error) {
        OnRunFailed(error.what());
    } catch (...) {
        OnRunFailed("unknown exception");
    }
}

} // namespace ovra
