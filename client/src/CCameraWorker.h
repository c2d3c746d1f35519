// The thread on which the viewer's calls to one camera run. A camera call
// can wait on the network for the library's whole time-out (seconds when the
// camera falls silent), so the GUI thread never makes one and never waits
// for one: it hands the call to the camera's worker and goes on; the answer
// comes back to the GUI thread as a queued call, which is dropped when the
// object that asked has ended by then (AskCamera, PostToCamera). Nothing
// here runs an event loop of its own, so no widget is re-entered while one
// of its calls is outstanding. The worker runs the calls of its camera one at
// a time, in the order they were handed over, so a read that follows a write
// sees the written value.
//
// One worker per camera, made at the camera's first call and kept until its
// session ends (End). The worker owns its thread: destroying it runs the
// calls still queued and joins the thread. A worker of its own also serves
// work that belongs to no one camera's session (the main window's connect).
#pragma once

#include "OpticoreInterfaces.h"

#include <QObject>
#include <QWidget>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ovra {

// The flags of every register and memory call the viewer makes: the camera
// acknowledges, so the call learns its result.
constexpr GVCP_FLAGS kAcknowledge = GVCP_FLAGS(1);

class CCameraWorker
{
public:
    CCameraWorker();
    ~CCameraWorker();
    CCameraWorker(const CCameraWorker&) = delete;
    CCameraWorker& operator=(const CCameraWorker&) = delete;

    // Queues a call behind the ones handed over before it.
    void Post(std::function<void()> call);
    bool IsWorkerThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // The camera's worker, made at its first call.
    static std::shared_ptr<CCameraWorker> Of(const IDevice& device);
    // Ends the camera's session: the worker leaves the list and goes to the
    // caller, whose release of it waits for the calls still queued (so it is
    // released off the GUI thread). The camera's next call makes a new one.
    static std::shared_ptr<CCameraWorker> End(const IDevice& device);
    // Ends every camera's session (the window goes): the workers go to the
    // caller, whose release of them joins their threads.
    static std::vector<std::shared_ptr<CCameraWorker>> EndAll();
    // How many AskCamera calls are not answered yet (answers dropped count
    // as answered).
    static int Outstanding();

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_calls; // guarded by m_mutex
    bool m_stop = false;                       // guarded by m_mutex
    std::thread m_thread;
};

// Hands `call` to the camera's worker without waiting for it; `done` runs on
// the GUI thread once the call has run, unless `receiver` ended by then.
// For callers that must not spin an event loop (a model's data(), the display
// loop). A null device runs `call` at once; `done` still comes later.
void PostToCamera(const IDevice& device, QObject* receiver, std::function<void()> call, std::function<void()> done);

// Hands `answer` to the GUI thread, from any thread, to run after the
// answers handed over before it. Only once a camera call was posted (the GUI
// thread makes the desk that runs them then).
void AnswerOnGui(std::function<void()> answer);

// PostToCamera for a question the window waits on (Outstanding counts it
// until its answer is in): the device list and the sessions do not change
// meanwhile.
void AskCamera(QObject& receiver, const IDevice& device, std::function<void()> call, std::function<void()> done);

// The busy mark of a widget that waits for camera calls: it takes no input
// from its first mark until its last mark is taken back.
void MarkBusy(QWidget& widget);
void MarkIdle(QWidget& widget);

// AskCamera for a widget that shows it is busy: the widget takes no input
// until its last call outstanding is answered. `done` is dropped when the
// widget ended meanwhile.
void AskCameraFrom(QWidget& asker, const IDevice& device, std::function<void()> call, std::function<void()> done);

// The same with a result: `read` runs on the camera's worker, `use` gets
// what it returned on the GUI thread.
template <typename TRead, typename TUse>
void AskCameraFor(QWidget& asker, const IDevice& device, TRead read, TUse use)
{
    using TResult = decltype(read());
    auto result = std::make_shared<TResult>();
    AskCameraFrom(
        asker, device, [result, read = std::move(read)] { *result = read(); },
        [result, use = std::move(use)]() mutable { use(*result); });
}

} // namespace ovra
