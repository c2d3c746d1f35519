#include "CCameraWorker.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QVariant>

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

std::atomic<int> g_outstanding{0};

} // namespace

CCameraWorker::CCameraWorker() : m_thread(&CCameraWorker::Run, this)
{}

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

// A stop still runs the queued calls: each may have an answer to hand back.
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

std::vector<std::shared_ptr<CCameraWorker>> CCameraWorker::EndAll()
{
    SWorkers& workers = Workers();
    std::lock_guard<std::mutex> lock(workers.mutex);
    std::vector<std::shared_ptr<CCameraWorker>> ended;
    for (auto& entry : workers.byDevice)
        ended.push_back(std::move(entry.second));
    workers.byDevice.clear();
    return ended;
}

int CCameraWorker::Outstanding()
{
    return g_outstanding.load();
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
    // One at a time: an answer that opens a modal box runs the answers
    // after it from the box's loop, still in order.
    void Drain()
    {
        for (;;) {
            std::function<void()> answer;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_answers.empty())
                    return;
                answer = std::move(m_answers.front());
                m_answers.pop_front();
            }
            answer();
        }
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

// Runs `call` on the camera's worker and `answer` on the GUI thread after it.
void HandOver(const IDevice& device, std::function<void()> call, std::function<void()> answer)
{
    CAnswerDesk* desk = AnswerDesk();
    if (!device.GetHandle()) {
        // Nothing to wait for (the API's own nodes): the answer still comes later.
        call();
        desk->Add(std::move(answer));
        return;
    }
    CCameraWorker::Of(device)->Post([call = std::move(call), answer = std::move(answer), desk]() mutable {
        call();
        desk->Add(std::move(answer));
    });
}

} // namespace

void AnswerOnGui(std::function<void()> answer)
{
    AnswerDesk()->Add(std::move(answer));
}

void PostToCamera(const IDevice& device, QObject* receiver, std::function<void()> call, std::function<void()> done)
{
    HandOver(device, std::move(call), [done = std::move(done), guard = QPointer<QObject>(receiver)] {
        if (guard)
            done();
    });
}

void AskCamera(QObject& receiver, const IDevice& device, std::function<void()> call, std::function<void()> done)
{
    // Counted down on the GUI thread whether the answer is used or dropped.
    ++g_outstanding;
    HandOver(device, std::move(call), [done = std::move(done), guard = QPointer<QObject>(&receiver)] {
        --g_outstanding;
        if (guard)
            done();
    });
}

namespace {

// The count of marks lives on the widget, so that callers of one widget
// that do not know of each other share it.
constexpr const char* kBusy = "ovraCameraCallsOutstanding";

} // namespace

void MarkBusy(QWidget& widget)
{
    const int busy = widget.property(kBusy).toInt();
    widget.setProperty(kBusy, busy + 1);
    if (busy == 0)
        widget.setEnabled(false);
}

void MarkIdle(QWidget& widget)
{
    const int left = widget.property(kBusy).toInt() - 1;
    widget.setProperty(kBusy, qMax(0, left));
    if (left == 0)
        widget.setEnabled(true);
}

void AskCameraFrom(QWidget& asker, const IDevice& device, std::function<void()> call, std::function<void()> done)
{
    MarkBusy(asker);
    AskCamera(asker, device, std::move(call), [&asker, done = std::move(done)] {
        MarkIdle(asker);
        done();
    });
}

} // namespace ovra
