// Bridge from the library's event interface to the one C callback an
// application registers with ovra_ICameraAPI_RegisterCallback.
//
// Exactly one handler exists in the process; it is created on first use and
// never destroyed, so that events raised while static objects are torn down
// (a camera API still alive at process exit) still find it.
//
// Registration fields are atomics read without a lock by the threads that
// deliver events (the camera API's event thread, and an application's thread
// at the end of its own call, api/CEventDispatcher.h). Unregistration clears
// the function first and then waits until no other thread is inside the C
// callback any more: once
// ovra_ICameraAPI_UnregisterCallback has returned true, the function is not
// called again. A callback that unregisters itself does not wait for its own
// call (nor for calls nested inside it on the same thread), so it cannot
// deadlock. It does wait for calls on other threads: a callback that blocks
// until another thread's callback ends must not unregister. The wait is done
// outside the registration lock, so a callback on another thread may call
// register or unregister meanwhile.
#pragma once

#include "Opticore.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "api/ICallbackEvent.h"
#include "CCallCount.h"

namespace ovra {

class IOpticoreAPI;

class CCallbackEventHandler final : public ICallbackEvent
{
public:
    static CCallbackEventHandler& Instance();

    // Refused (false) when a function is already held; otherwise registers
    // this handler with `api` and, when that succeeds, stores `user` and then
    // the function. Answers the camera API's result.
    bool Register(IOpticoreAPI& api, void* user, ovra_CALLBACK_FUNCTION function);
    // Refused (false) when `function` is not the one held; otherwise takes the
    // handler out of `api` and, when that succeeds, clears the function and
    // waits for calls in flight on other threads. Answers the camera API's
    // result.
    bool Unregister(IOpticoreAPI& api, ovra_CALLBACK_FUNCTION function);
    // Drops the registration made with camera API `user` (which has just been
    // destroyed) so that its dead handle is never handed to the callback and a
    // new camera API can be given a callback again. Nothing when the held
    // registration belongs to another camera API.
    void Forget(void* user);

    ovra_CALLBACK_FUNCTION Function() const { return m_function.load(); }
    void* UserData() const { return m_user.load(); }

    void OnConnect(IDevice* device) override;
    void OnDisconnect(IDevice* device) override;
    void OnLog(IDevice* device, _EventMessage* message) override;
    void OnU3VDeviceDropped(IDevice* device, const std::string& serialNumber) override;

private:
    CCallbackEventHandler() = default;
    ~CCallbackEventHandler() = default;

    void Deliver(IDevice* device, std::uint32_t type, const _OVRA_CALLbackInfo& info) noexcept;
    // Waits until no other thread is inside the callback. Called without
    // m_registration held, so a callback on another thread may still take
    // it (its own unregister then simply answers false).
    void Drain();
    // After a drain: clears the user data unless a new registration came in
    // meanwhile.
    void ClearUserIfUnregistered();

    std::atomic<ovra_CALLBACK_FUNCTION> m_function{nullptr};
    std::atomic<void*> m_user{nullptr};

    // Calls in flight in all threads, and the wait for them to end.
    CCallCount m_calls{ELockLevel::CallbackDrain, "CCallbackEventHandler::m_calls"};

    // Serialises Register, Unregister and Forget; never taken by events.
    COvraMutex m_registration{ELockLevel::CallbackRegistration, "CCallbackEventHandler::m_registration"};
};

} // namespace ovra
