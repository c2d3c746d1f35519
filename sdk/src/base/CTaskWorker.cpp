// CTaskWorker: the thread's loop, the queue and the stop.
#include "CTaskWorker.h"

namespace ovra {

CTaskWorker::~CTaskWorker()
{
    if (!IsOwnThread())
        Join();
}

void CTaskWorker::Start(std::function<void()> onThreadStart)
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this, onThreadStart = std::move(onThreadStart)] { Loop(onThreadStart); });
    m_threadId.store(m_thread.get_id());
}

bool CTaskWorker::Enqueue(std::function<void()> task)
{
    {
        CLock lock(m_lock);
        if (m_closed)
            return false;
        m_tasks.emplace_back(std::move(task));
    }
    m_wake.notify_one();
    return true;
}

bool CTaskWorker::TryPush(std::function<void()> task) noexcept
{
    try {
        return Enqueue(std::move(task));
    } catch (...) {
        return false; // out of memory: the producer's event is lost, the process lives
    }
}

void CTaskWorker::Close()
{
    {
        CLock lock(m_lock);
        m_closed = true;
    }
    m_wake.notify_all();
}

void CTaskWorker::Join()
{
    Close();
    if (m_thread.joinable())
        m_thread.join();
}

void CTaskWorker::Loop(const std::function<void()>& onThreadStart)
{
    if (onThreadStart)
        onThreadStart();
    for (;;) {
        std::function<void()> task;
        {
            CLock lock(m_lock);
            m_wake.wait(lock.Native(), [this]() REQUIRES(m_lock) { return m_closed || !m_tasks.empty(); });
            if (m_closed)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        try {
            task();
        } catch (...) {
            // A task of TryPush has no future to keep its failure; the thread
            // must outlive any one task.
            m_faults.ReportCurrentException("task threw");
        }
    }
}

} // namespace ovra
