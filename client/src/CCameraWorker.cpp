#include "CCameraWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <atomic>
#include <map>

namespace ovra {

namespace {

struct SWorkers
{
    std::mutex mutex;
    std::map<void*, std::shared_ptr<CCameraWorker>> byDevice; // guarded by mutex
};

SWorkers& Workers()
{
    static SWorkers workers;
    return workers;
}

std::atomic<int> g_waiting{0};

} // namespace

CCameraWorker::CCameraWorker() : m_thread(&CCameraWorker::Run, this) {}

CCameraWorker::~CCameraWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CCameraWorker::Post(std::function<void()> call)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    m_wake.notify_all();
}

// A stop still runs the queued calls: each has a caller waiting for it.
void CCameraWorker::Run()
{
    for (;;) {
        std::function<void()> call;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_calls.empty(); });
            if (m_calls.empty())
                return;
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        call();
    }
}

std::shared_ptr<CCameraWorker> CCameraWorker::Of(const IDevice& device)
{
    SWorkers& workers = Workers();
    std::lock_guard<std::mutex> lock(workers.mutex);
    std::shared_ptr<CCameraWorker>& worker = workers.byDevice[device.GetHandle()];
    if (!worker)
        worker = std::make_shared<CCameraWorker>();
    return worker;
}

std::shared_ptr<CCameraWorker> CCameraWorker::End(const IDevice& device)
{
    SWorkers& workers = Workers();
    std::lock_guard<std::mutex> lock(workers.mutex);
    const auto it = workers.byDevice.find(device.GetHandle());
    if (it == workers.byDevice.end())
        return nullptr;
    std::shared_ptr<CCameraWorker> worker = std::move(it->second);
    workers.byDevice.erase(it);
    return worker;
}

int CCameraWorker::Waiting()
{
    return g_waiting.load();
}

void PostToCamera(const IDevice& device, QObject* receiver, std::function<void()> call, std::function<void()> done)
{
    // The guard is only read on the GUI thread; the worker merely carries it.
    const QPointer<QObject> guard(receiver);
    CCameraWorker::Of(device)->Post([call = std::move(call), done = std::move(done), guard] {
        call();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done, guard] {
                if (guard)
                    done();
            },
            Qt::QueuedConnection);
    });
}

void CallCamera(const IDevice& device, const std::function<void()>& call)
{
    if (!device.GetHandle()) {
        call();
        return;
    }
    const std::shared_ptr<CCameraWorker> worker = CCameraWorker::Of(device);
    if (worker->IsWorkerThread()) {
        call();
        return;
    }
    // The worker's part outlives this frame only by its lock and flag; the
    // loop and the call are touched before the flag is set.
    struct SDone
    {
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false;
    };
    auto done = std::make_shared<SDone>();
    QEventLoop loop;
    ++g_waiting;
    worker->Post([done, &call, &loop] {
        call();
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        std::lock_guard<std::mutex> lock(done->mutex);
        done->done = true;
        done->ran.notify_all();
    });
    bool finished = false;
    {
        std::lock_guard<std::mutex> lock(done->mutex);
        finished = done->done;
    }
    if (!finished)
        loop.exec();
    // The loop also ends when the application quits: then wait without it,
    // as the call refers to the caller's frame.
    std::unique_lock<std::mutex> lock(done->mutex);
    done->ran.wait(lock, [&] { return done->done; });
    --g_waiting;
}

} // namespace ovra
