#include "CCameraWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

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

namespace {

// Runs the answers of posted calls on the GUI thread. The worker hands each
// answer over under the desk's lock and only starts the desk's zero timer
// (a queued slot call), so every answer is made, run and destroyed in order
// with the GUI thread.
class CAnswerDesk : public QObject
{
public:
    explicit CAnswerDesk(QObject* parent) : QObject(parent), m_wake(this)
    {
        m_wake.setSingleShot(true);
        m_wake.setInterval(0);
        connect(&m_wake, &QTimer::timeout, this, &CAnswerDesk::Drain);
    }

    void Add(std::function<void()> answer)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_answers.push_back(std::move(answer));
        }
        QMetaObject::invokeMethod(&m_wake, "start", Qt::QueuedConnection);
    }

private:
    void Drain()
    {
        std::deque<std::function<void()>> answers;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            answers.swap(m_answers);
        }
        for (const auto& answer : answers)
            answer();
    }

    QTimer m_wake;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_answers; // guarded by m_mutex
};

// The desk of the running application (made on the GUI thread, its child).
CAnswerDesk* AnswerDesk()
{
    static QPointer<CAnswerDesk> desk;
    if (!desk)
        desk = new CAnswerDesk(QCoreApplication::instance());
    return desk;
}

} // namespace

void PostToCamera(const IDevice& device, QObject* receiver, std::function<void()> call, std::function<void()> done)
{
    CAnswerDesk* desk = AnswerDesk();
    std::function<void()> answer = [done = std::move(done), guard = QPointer<QObject>(receiver)] {
        if (guard)
            done();
    };
    CCameraWorker::Of(device)->Post([call = std::move(call), answer = std::move(answer), desk]() mutable {
        call();
        desk->Add(std::move(answer));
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
