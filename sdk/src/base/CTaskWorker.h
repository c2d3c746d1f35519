// CTaskWorker: one thread that runs queued tasks strictly in the order they
// were queued, one at a time.
//
// The owner starts it, closes the queue and joins the thread; the destructor
// does both when the owner did not. Closing takes effect between tasks: the
// task under way finishes, later ones are dropped unrun (their futures break).
// A task queued with TryPush has no future to keep its failure: what it
// throws goes to the fault handler, and the thread goes on with the next.
//
// Lock order: the queue's lock is a leaf; nothing is called under it. An
// owner may queue while holding a lock of its own (the camera API's start
// queues its initialisation under its init lock).
#pragma once

#include "ThreadSafety.h"

#include "CFaultHook.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

namespace ovra {

class CTaskWorker
{
public:
    CTaskWorker() = default;
    // Closes the queue and joins the thread, unless called on that thread
    // (a thread cannot join itself; the owner is then at fault).
    ~CTaskWorker();
    CTaskWorker(const CTaskWorker&) = delete;
    CTaskWorker& operator=(const CTaskWorker&) = delete;

    // Where a failure a TryPush task threw is reported; set before Start.
    void SetFaultHandler(CFaultHook::Handler handler) { m_faults.Set(std::move(handler)); }
    // Starts the thread once; `onThreadStart` (may be empty) runs first on it.
    // A second call does nothing.
    void Start(std::function<void()> onThreadStart);
    bool IsStarted() const { return m_thread.joinable(); }
    bool IsOwnThread() const { return std::this_thread::get_id() == m_threadId.load(); }

    // The text of the std::runtime_error that Push throws once the queue is
    // closed. It reaches applications (a camera call queued after the stop
    // throws it), which may match it, so it stays word for word the camera
    // API's published text, though no class of that name is left.
    static constexpr const char* kStoppedMessage = "enqueue on stopped ThreadPool";

    // Queues a callable with its arguments; throws std::runtime_error
    // kStoppedMessage once the queue is closed.
    template <class F, class... Args>
    auto Push(F&& callable, Args&&... args) -> std::future<std::invoke_result_t<F, Args...>>;
    // The non-throwing form for producers that must never fail (socket,
    // timer and event threads): false when the task was not queued.
    bool TryPush(std::function<void()> task) noexcept;

    // Refuses every later task; the thread ends after the task under way
    // (called from a task, after that task). Does not wait.
    void Close();
    // Closes the queue and waits for the thread to end. Not on the worker's
    // own thread.
    void Join();

private:
    // Queues a task unless the queue is closed; may throw std::bad_alloc.
    bool Enqueue(std::function<void()> task);
    void Loop(const std::function<void()>& onThreadStart);

    COvraMutex m_lock{ELockLevel::TaskQueue, "CTaskWorker::m_lock"};
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks GUARDED_BY(m_lock);
    bool m_closed GUARDED_BY(m_lock) = false;
    CFaultHook m_faults;
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
};

template <class F, class... Args>
auto CTaskWorker::Push(F&& callable, Args&&... args) -> std::future<std::invoke_result_t<F, Args...>>
{
    using Result = std::invoke_result_t<F, Args...>;
    auto task = std::make_shared<std::packaged_task<Result()>>(
        std::bind(std::forward<F>(callable), std::forward<Args>(args)...));
    std::future<Result> future = task->get_future();
    if (!Enqueue([task] { (*task)(); }))
        throw std::runtime_error(kStoppedMessage);
    return future;
}

} // namespace ovra
