#include "CapiCallback.h"

#include "api/EventMessage.h"
#include "api/IOpticoreAPI.h"
#include "CapiGuard.h"

#include <ctime>

namespace ovra {

namespace {

// Depth of C callback calls on this thread: an unregister from inside the
// callback must not wait for the call it is part of.
thread_local int t_callbackDepth = 0;

// Counts one call in flight for its whole length, however it ends.
class CInFlight
{
public:
    explicit CInFlight(CCallCount& calls) : m_counted(calls) { ++t_callbackDepth; }
    ~CInFlight() { --t_callbackDepth; }
    CInFlight(const CInFlight&) = delete;
    CInFlight& operator=(const CInFlight&) = delete;

private:
    const CCallCount::CCounted m_counted;
};

} // namespace

CCallbackEventHandler& CCallbackEventHandler::Instance()
{
    // Deliberately never destroyed (see the header).
    static CCallbackEventHandler* const handler = new CCallbackEventHandler();
    return *handler;
}

bool CCallbackEventHandler::Register(IOpticoreAPI& api, void* user, ovra_CALLBACK_FUNCTION function)
{
    CLock lock(m_registration);
    if (m_function.load() != nullptr)
        return false;
    // The handler joins the camera API before the function is stored: an
    // event arriving in between finds no function and is dropped.
    const bool registered = api.RegisterCallback(this);
    if (registered) {
        // User data first: a thread that sees the function sees its user data.
        m_user.store(user);
        m_function.store(function);
    }
    return registered;
}

bool CCallbackEventHandler::Unregister(IOpticoreAPI& api, ovra_CALLBACK_FUNCTION function)
{
    {
        CLock lock(m_registration);
        if (function == nullptr || m_function.load() != function)
            return false;
        if (!api.UnregisterCallback())
            return false;
        m_function.store(nullptr);
    }
    Drain();
    ClearUserIfUnregistered();
    return true;
}

void CCallbackEventHandler::Forget(void* user)
{
    {
        CLock lock(m_registration);
        if (user == nullptr || m_function.load() == nullptr || m_user.load() != user)
            return;
        m_function.store(nullptr);
    }
    Drain();
    ClearUserIfUnregistered();
}

void CCallbackEventHandler::Drain()
{
    m_calls.WaitUntilAtMost(t_callbackDepth);
}

void CCallbackEventHandler::ClearUserIfUnregistered()
{
    CLock lock(m_registration);
    if (m_function.load() == nullptr)
        m_user.store(nullptr);
}

void CCallbackEventHandler::Deliver(IDevice* device, std::uint32_t type, const _OVRA_CALLbackInfo& info) noexcept
{
    // Counted before the function is read, so that an unregister that cleared
    // it after this read waits for this call.
    const CInFlight counted(m_calls);
    const ovra_CALLBACK_FUNCTION function = m_function.load();
    if (function == nullptr)
        return;
    void* const user = m_user.load();
    // The device handle is the device seen as IDevice, as every export takes it.
    GuardVoid([&] { function(user, static_cast<void*>(device), type, &info); });
}

void CCallbackEventHandler::OnConnect(IDevice* device)
{
    if (m_function.load() == nullptr)
        return;
    // Nothing to report beyond the device, but never hand out stack garbage.
    const _OVRA_CALLbackInfo info{};
    Deliver(device, OVRA_EVENT_CONNECT, info);
}

void CCallbackEventHandler::OnDisconnect(IDevice* device)
{
    if (m_function.load() == nullptr)
        return;
    const _OVRA_CALLbackInfo info{};
    Deliver(device, OVRA_EVENT_DISCONNECT, info);
}

void CCallbackEventHandler::OnLog(IDevice* device, _EventMessage* message)
{
    if (m_function.load() == nullptr || message == nullptr)
        return;
    _OVRA_CALLbackInfo info{};
    info.priority = static_cast<std::uint32_t>(message->priority);
    info.timestamp = static_cast<std::int64_t>(message->timestamp);
    info.type = static_cast<std::uint32_t>(message->type);
    info.reserved = static_cast<std::uint32_t>(message->value);
    info.message = message->text.c_str();
    Deliver(device, OVRA_EVENT_LOG, info);
}

void CCallbackEventHandler::OnU3VDeviceDropped(IDevice* device, const std::string& serialNumber)
{
    if (m_function.load() == nullptr)
        return;
    _OVRA_CALLbackInfo info{};
    info.timestamp = static_cast<std::int64_t>(std::time(nullptr));
    info.message = serialNumber.c_str();
    Deliver(device, OVRA_EVENT_U3V_DEVICE_DROPPED, info);
}

} // namespace ovra
