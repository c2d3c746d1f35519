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

bool InitCameraAPIInstance()
{
    SInstance& instance = Instance();
    std::lock_guard<std::mutex> lock(instance.lock);
    auto created = std::make_unique<COpticoreAPI>();
    // The old object is destroyed after the new one is installed: its stop
    // runs its queued tasks and ends its worker; its devices go with it.
    std::unique_ptr<COpticoreAPI> previous = std::move(instance.api);
    instance.api = std::move(created);
    previous.reset();

    if (instance.api->StartThread()) {
        instance.initFailure.clear();
        return true;
    }
    // A half-started object is of no use to anyone: stop it and report.
    instance.initFailure = instance.api->GetInitFailure();
    instance.api.reset();
    return false;
}

void ExitCameraAPIInstance()
{
    SInstance& instance = Instance();
    std::lock_guard<std::mutex> lock(instance.lock);
    if (!instance.api)
        return;
    instance.api->ReleaseControlChannels();
    instance.api.reset();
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
