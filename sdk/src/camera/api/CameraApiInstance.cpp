// The process-wide camera API instance.
#include "COpticoreAPI.h"

#include "CCameraCallGate.h"
#include "CEventHandlerScope.h"
#include "EventMessage.h"
#include "LibraryLog.h"
#include "ProcessorFeatures.h"
#include "stream/CImageEngines.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace ovra {

namespace {

struct SInstance
{
    // Guards the pointer and the failure text, not the object's use.
    COvraMutex lock{ELockLevel::ApiInstance, "camera API instance"};
    std::unique_ptr<COpticoreAPI> api;
    std::string initFailure;
    // The object that exited last (its address only, never used) and the
    // last error it left: a caller whose wait the exit ended still holds
    // its handle.
    std::uintptr_t exited = 0;
    std::uint16_t exitedLastError = 0;
};

// Log events of the parts without a camera API object (the image
// processing's users' files) reach the application through the instance's
// log handler. The forwarder's lock is held while an event is delivered, so
// Detach waits for an event in flight and none reaches an object that is
// going away.
struct SLogForwarder
{
    COvraMutex lock{ELockLevel::LogForwarder, "library log forwarder"};
    COpticoreAPI* api GUARDED_BY(lock) = nullptr;

    void Deliver(std::int32_t priority, const std::string& source, const std::string& text)
    {
        CLock guard(lock);
        // Every event of the library log is a failure.
        if (api != nullptr)
            api->LogMessage(nullptr, priority, ovra_LOG_TYPE_ERROR, 0, text, source);
    }
    void Attach(COpticoreAPI* target)
    {
        CLock guard(lock);
        api = target;
    }
};

std::shared_ptr<SLogForwarder> LogForwarder()
{
    static const auto forwarder = [] {
        auto created = std::make_shared<SLogForwarder>();
        SetLibraryLogSink([created](std::int32_t priority, const std::string& source, const std::string& text) {
            created->Deliver(priority, source, text);
        });
        return created;
    }();
    return forwarder;
}

SInstance& Instance()
{
    static SInstance instance;
    return instance;
}

// Inside an event handler the running object may not go: its call that
// raised the event is still on this thread's stack, or this thread is one
// the object's stop would join. The refusal is the running object's last
// error and, where a log may still be raised, a log event.
bool RefuseInsideHandler(const char* operation)
{
    if (!CEventHandlerScope::IsActive())
        return false;
    if (COpticoreAPI* api = GetCameraAPIInstance()) {
        api->LastError().Set(OVRA_ERROR_IN_CALLBACK);
        api->LogMessage(nullptr, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0,
                        std::string(operation) +
                            " called inside an event callback; refused. Call it once the callback has returned.",
                        kEventSource);
    }
    return true;
}

// Stops and destroys an object that is no longer the instance. No camera call
// may still be inside it when it goes (CCameraCallGate.h): the gate is closed
// first, the waits for images are ended (they would hold the stop up to their
// own time-outs), and the calls in progress on any thread are waited for,
// each bounded by its own time-out. `release`: the connected cameras' control
// channels are released before the stop. Answers the last error the object
// left; the gate stays closed, for the caller to open (CCameraCallGate::Open)
// once nothing can reach the object any more.
std::uint16_t StopAndDestroy(std::unique_ptr<COpticoreAPI> api, bool release)
{
    if (!api)
        return 0;
    CCameraCallGate::Close();
    api->ImageEngines().EndWaits();
    CCameraCallGate::WaitForCalls();
    if (release)
        api->ReleaseControlChannels();
    // Stopped before it is destroyed: the reason it left the calls it ended
    // stays readable.
    api->StopThread();
    const std::uint16_t lastError = api->GetLastError(false);
    api.reset();
    return lastError;
}

} // namespace

// The instance lock guards only the pointer: objects are started and
// destroyed outside it, so an event handler that asks for the instance while
// an old object stops can never deadlock against the init or exit call.
bool InitCameraAPIInstance()
{
    SInstance& instance = Instance();
    if (RefuseInsideHandler("InitCameraAPI")) {
        CLock lock(instance.lock);
        instance.initFailure = "called inside an event callback";
        return false;
    }
    // Checked before anything starts: on a processor the library was not
    // compiled for, no object is made and the failure says why.
    const std::string unsupported = CheckProcessorFeatures();
    if (!unsupported.empty()) {
        ExitCameraAPIInstance();
        CLock lock(instance.lock);
        instance.initFailure = unsupported;
        return false;
    }
    auto created = std::make_unique<COpticoreAPI>();
    COpticoreAPI* api = created.get();
    std::unique_ptr<COpticoreAPI> previous;
    {
        CLock lock(instance.lock);
        previous = std::move(instance.api);
        instance.api = std::move(created);
    }
    // The old object is destroyed after the new one is installed, once no
    // call is inside it: its stop runs its queued tasks and ends its worker;
    // its devices go with it.
    LogForwarder()->Attach(nullptr);
    if (previous) {
        StopAndDestroy(std::move(previous), false);
        CCameraCallGate::Open();
    }

    if (api->StartThread()) {
        {
            CLock lock(instance.lock);
            instance.initFailure.clear();
        }
        LogForwarder()->Attach(api);
        return true;
    }
    // A half-started object is of no use to anyone: stop it and report.
    std::unique_ptr<COpticoreAPI> failed;
    {
        CLock lock(instance.lock);
        instance.initFailure = api->GetInitFailure();
        if (instance.api.get() == api)
            failed = std::move(instance.api);
    }
    if (failed) {
        StopAndDestroy(std::move(failed), false);
        CCameraCallGate::Open();
    }
    return false;
}

bool ExitCameraAPIInstance()
{
    if (RefuseInsideHandler("ExitCameraAPI"))
        return false;
    SInstance& instance = Instance();
    std::unique_ptr<COpticoreAPI> api;
    {
        CLock lock(instance.lock);
        api = std::move(instance.api);
    }
    if (!api)
        return true;
    LogForwarder()->Attach(nullptr);
    const auto exited = reinterpret_cast<std::uintptr_t>(static_cast<IOpticoreAPI*>(api.get()));
    const std::uint16_t lastError = StopAndDestroy(std::move(api), true);
    {
        // Recorded while the gate is still closed: the old handle's last
        // error never reaches the destroyed object.
        CLock lock(instance.lock);
        instance.exited = exited;
        instance.exitedLastError = lastError;
    }
    // A call refused during the exit left its reason.
    if (CCameraCallGate::Open()) {
        CLock lock(instance.lock);
        if (instance.exited == exited)
            instance.exitedLastError = OVRA_ERROR_API_EXITING;
    }
    return true;
}

void ForgetExitedCameraAPIAt(const IOpticoreAPI* object)
{
    SInstance& instance = Instance();
    CLock lock(instance.lock);
    if (reinterpret_cast<std::uintptr_t>(object) == instance.exited)
        instance.exited = 0;
}

bool GetExitedCameraAPILastError(const IOpticoreAPI* handle, bool clear, std::uint16_t& code)
{
    SInstance& instance = Instance();
    CLock lock(instance.lock);
    const auto address = reinterpret_cast<std::uintptr_t>(handle);
    if (address == 0 || address != instance.exited)
        return false;
    code = instance.exitedLastError;
    if (clear)
        instance.exitedLastError = 0;
    return true;
}

COpticoreAPI* GetCameraAPIInstance()
{
    SInstance& instance = Instance();
    CLock lock(instance.lock);
    return instance.api.get();
}

IOpticoreAPI* GetCameraAPIInterface()
{
    return GetCameraAPIInstance();
}

CLastError* GetCameraAPILastError()
{
    COpticoreAPI* api = GetCameraAPIInstance();
    return api != nullptr ? &api->LastError() : nullptr;
}

std::string GetCameraAPIInitFailure()
{
    SInstance& instance = Instance();
    CLock lock(instance.lock);
    return instance.initFailure;
}

} // namespace ovra
