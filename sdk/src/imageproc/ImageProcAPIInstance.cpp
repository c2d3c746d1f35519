#include "CImageProcAPI.h"

#include "ProcessorFeatures.h"

#include <memory>

namespace ovra {

namespace {
// Owning: an instance still alive when the library is unloaded is destroyed then.
std::unique_ptr<CImageProcAPI> g_instance;
} // namespace

void InitImageProcAPIInstance()
{
    // On a processor the library was not compiled for, no instance: the
    // failure has gone to the library log.
    if (!CheckProcessorFeatures().empty()) {
        ExitImageProcAPIInstance();
        return;
    }
    // Build first: if that throws, the previous instance stays in place.
    std::unique_ptr<CImageProcAPI> fresh = std::make_unique<CImageProcAPI>();
    std::unique_ptr<CImageProcAPI> previous = std::move(g_instance);
    g_instance = std::move(fresh);
    previous.reset();
}

void ExitImageProcAPIInstance()
{
    std::unique_ptr<CImageProcAPI> instance = std::move(g_instance);
    instance.reset();
}

IImageProcAPI* GetImageProcAPIInstance()
{
    return g_instance.get();
}

} // namespace ovra
