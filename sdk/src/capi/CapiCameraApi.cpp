// The ovra_ICameraAPI_ exports: each forwards to the operation of the same
// name of the camera API behind the handle (FindGevDevice to FindDevice).
// Texts and device lists are kept in the calling thread's return buffers.
#include "Opticore.h"

#include "api/COpticoreAPI.h"
#include "api/IOpticoreAPI.h"
#include "CapiCallback.h"
#include "CapiGuard.h"
#include "ReturnBuffers.h"

#include <vector>

using namespace ovra;

namespace {

using Api = IOpticoreAPI;

// Hands a device list out through the device array `index`; a failure hands
// out the empty list, so the caller never reads a stale or unset pointer.
template <class Fetch>
void HandDevices(void* cameraApi, EReturnDeviceList index, void*** list, std::uint32_t* count, Fetch fetch,
                 const char* operation = __builtin_FUNCTION()) noexcept
{
    const bool handed = GuardOn<Api>(
        cameraApi, false,
        [&](Api& api) {
            const std::vector<IDevice*> devices = fetch(api);
            TReturnArray<void*>& field = CReturnBuffers::ForThisThread().deviceArrays[index];
            field.Refill(devices, [](IDevice* device) { return static_cast<void*>(device); });
            field.Hand(list, count);
            return true;
        },
        operation);
    if (!handed) {
        if (list != nullptr)
            *list = nullptr;
        if (count != nullptr)
            *count = 0;
    }
}

// A null handle or a failure answers the empty text, never a null pointer.
template <class Fetch>
const char* KeepApiText(void* cameraApi, EReturnString index, Fetch fetch,
                        const char* operation = __builtin_FUNCTION()) noexcept
{
    return GuardOn<Api>(
        cameraApi, kNoText, [&](Api& api) { return CReturnBuffers::ForThisThread().Keep(index, fetch(api)); },
        operation);
}

// The false of a registration refused because the process holds another
// function (or, to unregister, not this one): the reason for the caller.
bool NoteCallbackMismatch(Api& api, bool mismatch)
{
    if (auto* known = dynamic_cast<COpticoreAPI*>(&api); known != nullptr && mismatch)
        known->LastError().Set(OVRA_ERROR_CALLBACK_MISMATCH);
    return false;
}

} // namespace

extern "C" {

OVRA_API bool ovra_ICameraAPI_FindGevDevice(void* cameraApi, uint32_t ip, double timeout)
{
    return GuardOn<Api>(cameraApi, false, [&](Api& api) { return api.FindDevice(ip, timeout); });
}

OVRA_API void ovra_ICameraAPI_FindAllDevices(void* cameraApi, double timeout, uint8_t flags, ovra_DEVICE_TYPE type)
{
    GuardVoidOn<Api>(cameraApi, [&](Api& api) { api.FindAllDevices(timeout, flags, type); });
}

OVRA_API void ovra_ICameraAPI_ClearSocketMap(void* cameraApi)
{
    GuardVoidOn<Api>(cameraApi, [](Api& api) { api.ClearSocketMap(); });
}

OVRA_API void ovra_ICameraAPI_GetAllDevices(void* cameraApi, void*** list, uint32_t* count)
{
    HandDevices(cameraApi, kDevicesAll, list, count, [](Api& api) { return api.GetAllDevices(); });
}

OVRA_API void ovra_ICameraAPI_GetDeviceByIp(void* cameraApi, uint32_t ip, void*** list, uint32_t* count)
{
    HandDevices(cameraApi, kDevicesByIp, list, count, [&](Api& api) { return api.GetDeviceByIp(ip); });
}

OVRA_API void* ovra_ICameraAPI_GetDeviceByMac(void* cameraApi, uint64_t mac)
{
    return GuardOn<Api>(cameraApi, static_cast<void*>(nullptr),
                        [&](Api& api) { return static_cast<void*>(api.GetDeviceByMac(mac)); });
}

OVRA_API void* ovra_ICameraAPI_GetDeviceBySerialNumber(void* cameraApi, const char* serial)
{
    return GuardOn<Api>(cameraApi, static_cast<void*>(nullptr),
                        [&](Api& api) { return static_cast<void*>(api.GetDeviceBySerialNumber(CapiText(serial))); });
}

OVRA_API void ovra_ICameraAPI_SetHeartbeatTime(void* cameraApi, double seconds)
{
    GuardVoidOn<Api>(cameraApi, [&](Api& api) { api.SetHeartbeatTime(seconds); });
}

OVRA_API double ovra_ICameraAPI_GetHeartbeatTime(void* cameraApi)
{
    return GuardOn<Api>(cameraApi, 0.0, [](Api& api) { return api.GetHeartbeatTime(); });
}

OVRA_API bool ovra_ICameraAPI_RegisterCallback(void* cameraApi, ovra_CALLBACK_FUNCTION callback)
{
    // A null function would register the handler with nothing to call.
    if (callback == nullptr)
        return false;
    return GuardOn<Api>(cameraApi, false, [&](Api& api) {
        CCallbackEventHandler& handler = CCallbackEventHandler::Instance();
        return handler.Register(api, cameraApi, callback) || NoteCallbackMismatch(api, handler.Function() != nullptr);
    });
}

OVRA_API bool ovra_ICameraAPI_UnregisterCallback(void* cameraApi, ovra_CALLBACK_FUNCTION callback)
{
    return GuardOn<Api>(cameraApi, false, [&](Api& api) {
        CCallbackEventHandler& handler = CCallbackEventHandler::Instance();
        return handler.Unregister(api, callback) || NoteCallbackMismatch(api, handler.Function() != callback);
    });
}

OVRA_API bool ovra_ICameraAPI_IsUsingKernelDriver(void* cameraApi)
{
    return GuardOn<Api>(cameraApi, false, [](Api& api) { return api.IsUsingKernelDriver(); });
}

// The handle of the camera API that exited last still answers the last error
// it left: a thread whose wait the exit ended asks after the exit returned.
OVRA_API uint16_t ovra_ICameraAPI_GetLastError(void* cameraApi, bool clear)
{
    std::uint16_t exited = 0;
    if (GetExitedCameraAPILastError(static_cast<const Api*>(cameraApi), clear, exited))
        return exited;
    // While the camera API exits, the reason every call is refused.
    const CCameraCall call;
    if (!call.Admitted())
        return OVRA_ERROR_API_EXITING;
    return GuardOn<Api>(cameraApi, static_cast<uint16_t>(0), [&](Api& api) { return api.GetLastError(clear); });
}

OVRA_API const char* ovra_ICameraAPI_GetAPIVersion(void* cameraApi)
{
    return KeepApiText(cameraApi, kStrApiVersion, [](Api& api) { return api.GetAPIVersion(); });
}

OVRA_API uint32_t ovra_ICameraAPI_GetFrameBufferCount(void* cameraApi)
{
    return GuardOn<Api>(cameraApi, 0u, [](Api& api) { return api.GetFrameBufferCount(); });
}

// The two driver versions share one text field (see the header).
OVRA_API const char* ovra_ICameraAPI_GetGevDriverVersion(void* cameraApi)
{
    return KeepApiText(cameraApi, kStrDriverVersion, [](Api& api) { return api.GetGevDriverVersion(); });
}

OVRA_API const char* ovra_ICameraAPI_GetU3VDriverVersion(void* cameraApi)
{
    return KeepApiText(cameraApi, kStrDriverVersion, [](Api& api) { return api.GetU3VDriverVersion(); });
}

OVRA_API void* ovra_ICameraAPI_GetApiParametersNode(void* cameraApi, const char* name)
{
    return GuardOn<Api>(cameraApi, static_cast<void*>(nullptr),
                        [&](Api& api) { return api.GetApiParametersNode(CapiText(name)).GetHandle(); });
}

OVRA_API void* ovra_ICameraAPI_GetApiRootParametersNode(void* cameraApi)
{
    return GuardOn<Api>(cameraApi, static_cast<void*>(nullptr),
                        [](Api& api) { return api.GetApiRootParametersNode().GetHandle(); });
}

OVRA_API void ovra_ICameraAPI_DeleteU3VDevice(void* cameraApi, void* device)
{
    GuardVoidOn<Api>(cameraApi, [&](Api& api) { api.DeleteU3VDevice(static_cast<IDevice*>(device)); });
}

} // extern "C"
