// The six exports without a handle: they start, stop and hand out the two
// process-wide objects. The handles are the objects seen through their
// interfaces, which is what every other export casts them back to.
#include "Opticore.h"

#include "api/CameraApiInstance.h"
#include "CapiCallback.h"
#include "CapiGuard.h"
#include "CImageProcAPI.h"

using namespace ovra;

namespace {

void* CameraApiHandle()
{
    IOpticoreAPI* api = GetCameraAPIInterface();
    return static_cast<void*>(api);
}

// The C callback's user data is the camera-API handle it was registered
// with; once that object is gone the registration is dropped, so the dead
// handle is never passed on and the next camera API can take a callback. An
// init or exit refused inside a callback leaves the object and its callback.
void ForgetCallbackOf(void* previous)
{
    if (previous != nullptr && previous != CameraApiHandle())
        CCallbackEventHandler::Instance().Forget(previous);
}

} // namespace

extern "C" {

OVRA_API void ovra_InitCameraAPI(void)
{
    // A failed start leaves no camera API: ovra_GetCameraAPI answers null.
    GuardVoid([] {
        void* previous = CameraApiHandle();
        InitCameraAPIInstance();
        ForgetCallbackOf(previous);
    });
}

OVRA_API void ovra_ExitCameraAPI(void)
{
    GuardVoid([] {
        void* previous = CameraApiHandle();
        ExitCameraAPIInstance();
        ForgetCallbackOf(previous);
    });
}

OVRA_API void* ovra_GetCameraAPI(void)
{
    return Guard<void*>(nullptr, [] { return CameraApiHandle(); });
}

OVRA_API void ovra_InitImageProcAPI(void)
{
    GuardVoid([] { InitImageProcAPIInstance(); });
}

OVRA_API void ovra_ExitImageProcAPI(void)
{
    GuardVoid([] { ExitImageProcAPIInstance(); });
}

OVRA_API void* ovra_GetImageProcAPI(void)
{
    return Guard<void*>(nullptr, [] { return static_cast<void*>(GetImageProcAPIInstance()); });
}

} // extern "C"
