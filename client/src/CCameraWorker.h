// The thread on which the viewer's calls to one camera run. A camera call
// can wait on the network for the library's whole time-out (seconds when the
// camera falls silent), so the GUI thread never makes one: it hands the call
// to the camera's worker and waits for it in a local event loop, which keeps
// the window answering (CallCamera). The worker runs the calls of its camera
// one at a time, in the order they were handed over, so a read that follows
// a write sees the written value.
//
// One worker per camera, made at the camera's first call and kept until its
// session ends (End). The worker owns its thread: destroying it runs the
// calls still queued (their callers wait for them) and joins the thread.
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

namespace ovra {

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
    // How many GUI-thread callers wait for a camera call now.
    static int Waiting();

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_calls; // guarded by m_mutex
    bool m_stop = false;                       // guarded by m_mutex
    std::thread m_thread;
};

// Runs `call` on the camera's worker after the calls handed over before it and
// returns when it has run, processing the GUI thread's events meanwhile. A
// null device runs it at once (nodes of the API's own parameters never wait),
// as does a call made on the camera's worker itself.
void CallCamera(const IDevice& device, const std::function<void()>& call);

// CallCamera for a widget that asks: the widget takes no input until its last
// call outstanding has run. False when the widget was deleted meanwhile (the
// caller then returns at once and touches none of its members).
bool CallCameraFrom(QWidget& asker, const IDevice& device, const std::function<void()>& call);

// Hands `call` to the camera's worker without waiting for it; `done` runs on
// the GUI thread once the call has run, unless `receiver` ended by then.
// For callers that must not spin an event loop (a model's data(), the display
// loop). A null device runs `call` at once; `done` still comes later.
void PostToCamera(const IDevice& device, QObject* receiver, std::function<void()> call, std::function<void()> done);

} // namespace ovra
