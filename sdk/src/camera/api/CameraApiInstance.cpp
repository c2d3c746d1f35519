// The process-wide camera API instance.
#include "COpticoreAPI.h"

#include <memory>
#include <mutex>

namespace ovra {

namespace {

struct SInstance {
    std::mutex lock;  // guards the pointer and the failure text, not the object's use
    std::unique_ptr<COpticoreAPI> api;
    std::string initFailure;
};

SInstance& Instance()
{
    static SInstance instance;
    return instance;
}

} // namespace

// The instance lock guards only the pointer: objects are started and
// destroyed outside it, so an event handler that asks for the instance while
// an old object stops can never deadlock against the init or exit call.
bool InitCameraAPIInstance()
{
    SInstance& instance = Instance();
    auto created = std::make_unique<COpticoreAPI>();
    COpticoreAPI* api = created.get();
    std::unique_ptr<COpticoreAPI> previous;
    {
        std::lock_guard<std::mutex> lock(instance.lock);
        previous = std::move(instance.api);
        instance.api = std::move(created);
    }
    // The old object is destroyed after the new one is installed: its stop
    // runs its queued tasks and ends its worker; its devices go with it.
    previous.reset();

    if (api->StartThread()) {
        std::lock_guard<std::mutex> lock(instance.lock);
        instance.initFailure.clear();
        return true;
    }
    // A half-started object is of no use to anyone: stop it and report.
    std::unique_ptr<COpticoreAPI> failed;
    {
        std::lock_guard<std::mutex> lock(instance.lock);
        instance.initFailure = api->GetInitFailure();
        if (instance.api.get() == api)
            failed = std::move(instance.api);
    }
    failed.reset();
    return false;
}

void ExitCameraAPIInstance()
{
    SInstance& instance = Instance();
    std::unique_ptr<COpticoreAPI> api;
    {
        std::lock_guard<std::mutex> lock(instance.lock);
        api = std::move(instance.api);
    }
    if (!api)
        return;
    api->ReleaseControlChannels();
    api.reset();
}

COpticoreAPI* GetCameraAPIInstance()
{
    SInstance& instance = Instance();
    std::lock_guard<std::mutex> lock(instance.lock);
    return instance.api.get();
}

std::string GetCameraAPIInitFailure()
{
    SInstance& instance = Instance();
    std::lock_guard<std::mutex> lock(instance.lock);
    return instance.initFailure;
}

} // namespace ovra
