#include "CEventDispatcher.h"

#include "CEventHandlerScope.h"
#include "ICallbackEvent.h"

#include <utility>

namespace ovra {

namespace {

// Per thread: the nesting of the application's calls, the batch of the
// outermost one, the route the worker set, and whether a log handler runs.
// One record, so that a function finds the thread's state once: in a shared
// library every read of a thread-local variable on its own went through
// __tls_get_addr, some 20 times per register read.
struct SThreadEvents
{
    int scopeDepth = 0;
    std::shared_ptr<CEventBatch> batch;
    std::shared_ptr<CEventBatch> route;
    bool inOnLog = false;
    bool libraryThread = false;
    bool eventThread = false;
};
thread_local SThreadEvents t_events;
// Handler calls under way on this thread, of any dispatcher: a stop on a
// thread inside a handler does not wait for its own call.
thread_local int t_deliveries = 0;
std::atomic<int> g_stopsWaiting{0};

// Counts one handler call of a slot for its whole length, however it ends.
class CCountedDelivery
{
public:
    explicit CCountedDelivery(SHandlerSlot& slot) : m_counted(slot.calls) { ++t_deliveries; }
    ~CCountedDelivery() { --t_deliveries; }
    CCountedDelivery(const CCountedDelivery&) = delete;
    CCountedDelivery& operator=(const CCountedDelivery&) = delete;

private:
    const CCallCount::CCounted m_counted;
};

// Marks a handler call on this thread for its whole length.
class CInCallback
{
public:
    explicit CInCallback(bool log) : m_previousLog(t_events.inOnLog) { t_events.inOnLog = m_previousLog || log; }
    ~CInCallback() { t_events.inOnLog = m_previousLog; }
    CInCallback(const CInCallback&) = delete;
    CInCallback& operator=(const CInCallback&) = delete;

private:
    const CEventHandlerScope m_handler;
    bool m_previousLog;
};

} // namespace

// ---- a call's batch ----

bool CEventBatch::Append(SRaisedEvent& event)
{
    CLock lock(m_lock);
    if (m_closed)
        return false;
    m_events.push_back(std::move(event));
    m_count.store(m_events.size(), std::memory_order_release);
    return true;
}

bool CEventBatch::IsEmpty()
{
    return m_count.load(std::memory_order_acquire) == 0;
}

bool CEventBatch::TakeNext(SRaisedEvent& event)
{
    CLock lock(m_lock);
    if (m_events.empty()) {
        m_closed = true;
        return false;
    }
    event = std::move(m_events.front());
    m_events.pop_front();
    m_count.store(m_events.size(), std::memory_order_release);
    return true;
}

void CEventBatch::Reopen()
{
    CLock lock(m_lock);
    m_closed = false;
}

CEventScope::CEventScope()
{
    SThreadEvents& thread = t_events;
    m_active = !thread.libraryThread;
    if (m_active)
        ++thread.scopeDepth;
}

CEventScope::~CEventScope()
{
    if (!m_active)
        return;
    SThreadEvents& thread = t_events;
    if (thread.scopeDepth > 1) {
        --thread.scopeDepth;
        return;
    }
    // Delivered while still counted: a call made from a handler nests here,
    // and what it raises joins this batch behind the event being delivered.
    if (std::shared_ptr<CEventBatch>& batch = thread.batch) {
        // Held by nothing else, no event can join it now: a call that raised
        // none (most register reads) leaves it open as it is, without
        // closing and reopening it. The fence pairs with the release of the
        // last other holder's share, so what it added is seen.
        const bool onlyHere = batch.use_count() == 1;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (!onlyHere || !batch->IsEmpty()) {
            SRaisedEvent event;
            while (batch->TakeNext(event))
                CEventDispatcher::Deliver(event);
            // Kept for the next call unless a late attempt still holds it.
            if (batch.use_count() == 1)
                batch->Reopen();
            else
                batch.reset();
        }
    }
    thread.scopeDepth = 0;
}

CEventRoute::CEventRoute(const std::shared_ptr<CEventBatch>& batch)
{
    SThreadEvents& thread = t_events;
    // A caller that runs its own attempt, or takes its own answer, would
    // route its events to where they go anyway: its own call's batch.
    if (!thread.route && batch && batch == thread.batch && thread.scopeDepth > 0)
        return;
    m_set = true;
    m_previous = std::move(thread.route);
    thread.route = batch;
}

CEventRoute::~CEventRoute()
{
    if (m_set)
        t_events.route = std::move(m_previous);
}

// ---- the dispatcher ----

CEventDispatcher::CEventDispatcher() : m_handler(std::make_shared<SHandlerSlot>())
{}

CEventDispatcher::~CEventDispatcher()
{
    Stop();
}

void CEventDispatcher::Start()
{
    CLock lock(m_lock);
    if (m_running || m_stopping)
        return;
    m_running = true;
    m_thread = std::thread([this] { Run(); });
}

void CEventDispatcher::Stop()
{
    bool running = false;
    {
        CLock lock(m_lock);
        running = m_running;
        m_stopping = m_stopping || running;
    }
    if (running) {
        m_changed.notify_all();
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
        CLock lock(m_lock);
        m_running = false;
    }
    ForgetHandlerAndDrain();
}

void CEventDispatcher::ForgetHandlerAndDrain()
{
    m_handler->handler.store(nullptr);
    CCallCount& calls = m_handler->calls;
    const int own = t_deliveries;
    if (calls.InFlight() <= own)
        return;
    g_stopsWaiting.fetch_add(1);
    calls.WaitUntilAtMost(own);
    g_stopsWaiting.fetch_sub(1);
}

int CEventDispatcher::StopsWaitingForHandlers()
{
    return g_stopsWaiting.load();
}

void CEventDispatcher::Run()
{
    t_events.libraryThread = true;
    t_events.eventThread = true;
    CLock lock(m_lock);
    for (;;) {
        m_changed.wait(lock.Native(), [this]() REQUIRES(m_lock) { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopping, and everything raised before is delivered
        SRaisedEvent event = std::move(m_queue.front());
        m_queue.pop_front();
        lock.Unlock();
        if (event.kind == SRaisedEvent::EKind::Release)
            event.kept.reset(); // destroyed here, with no lock held
        else
            Deliver(event);
        lock.Lock();
    }
}

void CEventDispatcher::SetHandler(ICallbackEvent* handler)
{
    m_handler->handler.store(handler);
}

bool CEventDispatcher::HasHandler() const
{
    return m_handler->handler.load() != nullptr;
}

bool CEventDispatcher::RaiseLog(IDevice* device, _EventMessage message)
{
    if (!HasHandler() || t_events.inOnLog)
        return false;
    SRaisedEvent event;
    event.kind = SRaisedEvent::EKind::Log;
    event.device = device;
    event.message = std::move(message);
    Raise(std::move(event));
    return true;
}

void CEventDispatcher::RaiseConnection(IDevice* device, bool connected)
{
    if (!HasHandler())
        return;
    SRaisedEvent event;
    event.kind = connected ? SRaisedEvent::EKind::Connect : SRaisedEvent::EKind::Disconnect;
    event.device = device;
    Raise(std::move(event));
}

void CEventDispatcher::RaiseDropped(IDevice* device, const std::string& serial)
{
    if (!HasHandler())
        return;
    SRaisedEvent event;
    event.kind = SRaisedEvent::EKind::Dropped;
    event.device = device;
    event.serial = serial;
    Raise(std::move(event));
}

void CEventDispatcher::ReleaseAfterQueued(std::shared_ptr<void> object)
{
    SRaisedEvent release;
    release.kind = SRaisedEvent::EKind::Release;
    release.kept = std::move(object);
    CLock lock(m_lock);
    if (!m_running || m_stopping) {
        lock.Unlock();
        release.kept.reset();
        return;
    }
    m_queue.push_back(std::move(release));
    m_changed.notify_one();
}

void CEventDispatcher::Raise(SRaisedEvent&& event)
{
    event.handler = m_handler;
    const std::shared_ptr<CEventBatch>& route = t_events.route;
    const std::shared_ptr<CEventBatch> batch = route ? route : CallerBatch();
    if (batch && batch->Append(event))
        return;
    {
        CLock lock(m_lock);
        if (m_running && !m_stopping) {
            m_queue.push_back(std::move(event));
            m_changed.notify_one();
            return;
        }
    }
    // No thread to take it (not started yet, or stopped): no call waits on
    // this one, so it is delivered here.
    Deliver(event);
}

std::shared_ptr<CEventBatch> CEventDispatcher::CallerBatch()
{
    SThreadEvents& thread = t_events;
    if (thread.scopeDepth == 0)
        return nullptr;
    if (!thread.batch)
        thread.batch = std::make_shared<CEventBatch>();
    return thread.batch;
}

bool CEventDispatcher::InCallback()
{
    return CEventHandlerScope::IsActive();
}

bool CEventDispatcher::IsEventThread()
{
    return t_events.eventThread;
}

void CEventDispatcher::MarkLibraryThread()
{
    t_events.libraryThread = true;
}

void CEventDispatcher::Deliver(const SRaisedEvent& event) noexcept
{
    if (!event.handler)
        return;
    // Counted before the handler is read: a stop that cleared it waits for
    // this call, or this call finds no handler.
    const CCountedDelivery counted(*event.handler);
    ICallbackEvent* handler = event.handler->handler.load();
    if (handler == nullptr)
        return;
    CInCallback marked(event.kind == SRaisedEvent::EKind::Log);
    try {
        switch (event.kind) {
        case SRaisedEvent::EKind::Connect: handler->OnConnect(event.device); break;
        case SRaisedEvent::EKind::Disconnect: handler->OnDisconnect(event.device); break;
        case SRaisedEvent::EKind::Log: {
            _EventMessage message = event.message;
            handler->OnLog(event.device, &message);
            break;
        }
        case SRaisedEvent::EKind::Dropped: handler->OnU3VDeviceDropped(event.device, event.serial); break;
        case SRaisedEvent::EKind::Release: break;
        }
    } catch (...) {
        // A handler's failure must not end the thread that delivers.
    }
}

} // namespace ovra
