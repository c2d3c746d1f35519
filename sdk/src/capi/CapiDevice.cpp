// The ovra_IDevice_ exports: each forwards to the operation of the same name
// of the device behind the handle. Texts and lists are kept in the calling
// thread's return buffers; node results are the node handle the returned
// node value holds.
#include "Opticore.h"

#include "api/COpticoreAPI.h"
#include "devices/CDevice.h"
#include "devices/IDevice.h"
#include "stream/IImageInfo.h"
#include "CapiGuard.h"
#include "ovra_node_ops.h"
#include "ReturnBuffers.h"

#include <string>
#include <vector>

using namespace ovra;

namespace {

using Dev = IDevice;

// Runs an operation that reports through a reference: the value comes back
// through the pointer, which may be null, when the operation succeeds; a
// failure leaves the caller's variable alone. The caller's variable is never
// read: it is an output, which a C caller may well leave uninitialised (an
// enumeration's variable then holds no valid value at all).
template <class T, class Op>
bool ThroughPointer(void* device, T* out, Op op, const char* operation = __builtin_FUNCTION()) noexcept
{
    return GuardOn<Dev>(
        device, false,
        [&](Dev& d) {
            T value{};
            const bool ok = op(d, value);
            if (out != nullptr && ok)
                *out = value;
            return ok;
        },
        operation);
}

// A raw register or memory access of the caller's: one that fails leaves its
// cause for GetLastError, as a feature access does (the camera's status, or
// "no answer").
// The library's own register reads go to the device directly and leave
// nothing. The status reaches the caller's pointer exactly when the operation
// wrote one: every success writes it, and a failure only with a status that is
// not a success.
template <class Access>
bool RegisterAccess(void* device, _GEV_STATUS* status, Access access,
                    const char* operation = __builtin_FUNCTION()) noexcept
{
    return GuardOn<Dev>(
        device, false,
        [&](Dev& d) {
            CLastError::ClearReason();
            _GEV_STATUS seen = GEV_STATUS_SUCCESS;
            const bool ok = access(d, &seen);
            if (status != nullptr && (ok || seen != GEV_STATUS_SUCCESS))
                *status = seen;
            // A refusal, a missed turn and a device that is not connected
            // left their own reason, which this keeps.
            if (!ok) {
                if (auto* gev = dynamic_cast<CDevice*>(&d))
                    gev->NoteAccessFailure(seen);
            }
            return ok;
        },
        operation);
}

// A null handle or a failure answers the empty text, never a null pointer.
template <class Fetch>
const char* KeepDeviceText(void* device, EReturnString index, Fetch fetch,
                           const char* operation = __builtin_FUNCTION()) noexcept
{
    return GuardOn<Dev>(
        device, kNoText, [&](Dev& d) { return CReturnBuffers::ForThisThread().Keep(index, fetch(d)); }, operation);
}

// Out-parameter text form: the operation fills the thread's text field, and
// the out-parameter shows that field whatever the operation answered (a null
// handle included).
template <class Op>
bool TextOut(void* device, EReturnString index, const char** out, Op op,
             const char* operation = __builtin_FUNCTION()) noexcept
{
    return CameraGuard(
        false,
        [&] {
            return CReturnBuffers::ForThisThread().FillText(index, out, [&](std::string& field) {
                return device != nullptr && op(*static_cast<Dev*>(device), field);
            });
        },
        operation, device);
}

template <class Fetch>
void* NodeOf(void* device, Fetch fetch, const char* operation = __builtin_FUNCTION()) noexcept
{
    return GuardOn<Dev>(
        device, static_cast<void*>(nullptr), [&](Dev& d) { return fetch(d).GetHandle(); }, operation);
}

} // namespace

// Operations without arguments that answer a scalar.
#define OVRA_DEVICE_GETTERS(X)                                   \
    X(ovra_DEVICE_TYPE, GetDeviceType, ovra_DEVICE_TYPE_UNKNOWN) \
    X(bool, IsU3VDevice, false)                                  \
    X(uint32_t, GetIpAddress, 0u)                                \
    X(uint32_t, GetSubnetMask, 0u)                               \
    X(uint32_t, GetGateway, 0u)                                  \
    X(uint64_t, GetMacAddress, uint64_t{0})                      \
    X(uint32_t, GetVersion, 0u)                                  \
    X(bool, IsBigEndianDevice, false)                            \
    X(uint32_t, GetCharacterSet, 0u)                             \
    X(uint32_t, GetSupportedIpConfiguration, 0u)                 \
    X(uint32_t, GetEnabledIpConfiguration, 0u)                   \
    X(bool, IsSameSubnet, false)                                 \
    X(bool, IsOnNetwork, false)                                  \
    X(bool, Connect, false)                                      \
    X(bool, IsConnected, false)                                  \
    X(bool, ClearImageBuffer, false)                             \
    X(bool, IsBufferEmpty, false)                                \
    X(bool, IsBufferFull, false)                                 \
    X(uint32_t, GetPendingImagesCount, 0u)                       \
    X(bool, ResetImageQueue, false)

// Identity texts and the field each is kept in.
#define OVRA_DEVICE_TEXTS(X)                                   \
    X(GetManufacturerName, kStrDeviceManufacturerName)         \
    X(GetModelName, kStrDeviceModelName)                       \
    X(GetDeviceVersion, kStrDeviceVersion)                     \
    X(GetManufacturerSpecificInfo, kStrDeviceManufacturerInfo) \
    X(GetSerialNumber, kStrDeviceSerialNumber)                 \
    X(GetUserDefinedName, kStrDeviceUserDefinedName)

// Features addressed by name that report through a pointer.
#define OVRA_DEVICE_FEATURE_GETTERS(X) OVRA_NODE_VALUE_GETTERS(X)

// Features addressed by name that take a value.
#define OVRA_DEVICE_FEATURE_SETTERS(X) OVRA_NODE_VALUE_SETTERS(X)

// Features addressed by name with nothing more.
#define OVRA_DEVICE_FEATURE_QUERIES(X) \
    X(IsImplemented)                   \
    X(IsAvailable)                     \
    X(CommandNodeExecute)

// Operations on one count.
#define OVRA_DEVICE_COUNT_OPS(X) \
    X(SetImageBufferFrameCount)  \
    X(InitKernelImageQueue)      \
    X(InitUserImageQueue)

extern "C" {

#define OVRA_GETTER(R, Op, neutral)                                                          \
    OVRA_API R ovra_IDevice_##Op(void* device)                                               \
    {                                                                                        \
        return GuardOn<Dev>(device, static_cast<R>(neutral), [](Dev& d) { return d.Op(); }); \
    }
// Defines ovra_IDevice_GetDeviceType, ovra_IDevice_IsU3VDevice, ovra_IDevice_GetIpAddress, ovra_IDevice_GetSubnetMask,
// ovra_IDevice_GetGateway, ovra_IDevice_GetMacAddress, ovra_IDevice_GetVersion, ovra_IDevice_IsBigEndianDevice,
// ovra_IDevice_GetCharacterSet, ovra_IDevice_GetSupportedIpConfiguration, ovra_IDevice_GetEnabledIpConfiguration,
// ovra_IDevice_IsSameSubnet, ovra_IDevice_IsOnNetwork, ovra_IDevice_Connect, ovra_IDevice_IsConnected,
// ovra_IDevice_ClearImageBuffer, ovra_IDevice_IsBufferEmpty, ovra_IDevice_IsBufferFull,
// ovra_IDevice_GetPendingImagesCount, ovra_IDevice_ResetImageQueue.
OVRA_DEVICE_GETTERS(OVRA_GETTER)
#undef OVRA_GETTER

#define OVRA_TEXT(Op, field)                                                 \
    OVRA_API const char* ovra_IDevice_##Op(void* device)                     \
    {                                                                        \
        return KeepDeviceText(device, field, [](Dev& d) { return d.Op(); }); \
    }
// Defines ovra_IDevice_GetManufacturerName, ovra_IDevice_GetModelName, ovra_IDevice_GetDeviceVersion,
// ovra_IDevice_GetManufacturerSpecificInfo, ovra_IDevice_GetSerialNumber, ovra_IDevice_GetUserDefinedName.
OVRA_DEVICE_TEXTS(OVRA_TEXT)
#undef OVRA_TEXT

#define OVRA_FEATURE_GETTER(Op, T)                                                                   \
    OVRA_API bool ovra_IDevice_##Op(void* device, const char* name, T* value)                        \
    {                                                                                                \
        return ThroughPointer(device, value, [&](Dev& d, T& v) { return d.Op(CapiText(name), v); }); \
    }
// Defines ovra_IDevice_GetIntegerNodeValue, ovra_IDevice_GetIntegerNodeMin, ovra_IDevice_GetIntegerNodeMax,
// ovra_IDevice_GetIntegerNodeIncrement, ovra_IDevice_GetIntegerNodeRepresentation, ovra_IDevice_GetFloatNodeValue,
// ovra_IDevice_GetFloatNodeMin, ovra_IDevice_GetFloatNodeMax, ovra_IDevice_GetFloatNodeIncrement,
// ovra_IDevice_GetFloatNodeRepresentation, ovra_IDevice_GetStringNodeMaxLength, ovra_IDevice_GetBooleanNodeValue,
// ovra_IDevice_CommandNodeIsDone.
OVRA_DEVICE_FEATURE_GETTERS(OVRA_FEATURE_GETTER)
#undef OVRA_FEATURE_GETTER

#define OVRA_FEATURE_SETTER(Op, T)                                                               \
    OVRA_API bool ovra_IDevice_##Op(void* device, const char* name, T value)                     \
    {                                                                                            \
        return GuardOn<Dev>(device, false, [&](Dev& d) { return d.Op(CapiText(name), value); }); \
    }
// Defines ovra_IDevice_SetIntegerNodeValue, ovra_IDevice_SetFloatNodeValue, ovra_IDevice_SetBooleanNodeValue.
OVRA_DEVICE_FEATURE_SETTERS(OVRA_FEATURE_SETTER)
#undef OVRA_FEATURE_SETTER

#define OVRA_FEATURE_QUERY(Op)                                                            \
    OVRA_API bool ovra_IDevice_##Op(void* device, const char* name)                       \
    {                                                                                     \
        return GuardOn<Dev>(device, false, [&](Dev& d) { return d.Op(CapiText(name)); }); \
    }
// Defines ovra_IDevice_IsImplemented, ovra_IDevice_IsAvailable, ovra_IDevice_CommandNodeExecute.
OVRA_DEVICE_FEATURE_QUERIES(OVRA_FEATURE_QUERY)
#undef OVRA_FEATURE_QUERY

#define OVRA_COUNT_OP(Op)                                                        \
    OVRA_API bool ovra_IDevice_##Op(void* device, uint32_t count)                \
    {                                                                            \
        return GuardOn<Dev>(device, false, [&](Dev& d) { return d.Op(count); }); \
    }
// Defines ovra_IDevice_SetImageBufferFrameCount, ovra_IDevice_InitKernelImageQueue, ovra_IDevice_InitUserImageQueue.
OVRA_DEVICE_COUNT_OPS(OVRA_COUNT_OP)
#undef OVRA_COUNT_OP

// ---- identity and addressing ------------------------------------------------

OVRA_API bool ovra_IDevice_SetIpConfiguration(void* device, uint8_t bits)
{
    return GuardOn<Dev>(device, false, [&](Dev& d) { return d.SetIpConfiguration(bits); });
}

OVRA_API bool ovra_IDevice_SetUserDefinedName(void* device, const char* name)
{
    return GuardOn<Dev>(device, false, [&](Dev& d) { return d.SetUserDefinedName(CapiText(name)); });
}

OVRA_API bool ovra_IDevice_ForceIpAddress(void* device, uint32_t ip, uint32_t mask, uint32_t gateway,
                                          _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    return GuardOn<Dev>(device, false,
                        [&](Dev& d) { return d.ForceIpAddress(ip, mask, gateway, status, timeout, flags); });
}

// 0 (no valid answer) when the check itself fails.
OVRA_API int ovra_IDevice_IsValidIpMaskGw(void* device, uint32_t ip, uint32_t mask, uint32_t gateway, bool flag)
{
    return GuardOn<Dev>(device, 0,
                        [&](Dev& d) { return static_cast<int>(d.IsValidIpMaskGw(ip, mask, gateway, flag)); });
}

// ---- connection -------------------------------------------------------------

// The device's Disconnect answers nothing; the export answers whether it
// disconnected the device: false when the disconnect was refused or its turn
// never came (its reason is the last error), and false with
// OVRA_ERROR_DISCONNECTED when the device was not connected to begin with
// (the disconnect still tidies up what a lost connection left).
OVRA_API bool ovra_IDevice_Disconnect(void* device)
{
    return GuardOn<Dev>(device, false, [](Dev& d) {
        auto* known = dynamic_cast<CDevice*>(&d);
        const bool wasConnected = known == nullptr || known->IsConnected();
        CLastError::ClearReason();
        d.Disconnect();
        if (CLastError::ReasonSet())
            return false;
        if (!wasConnected)
            return !known->RefuseUnconnected();
        return !d.IsConnected();
    });
}

// ---- registers and memory (status pointers passed through, null or not) -----

OVRA_API bool ovra_IDevice_SetRegister(void* device, uint32_t address, uint32_t value, _GEV_STATUS* status,
                                       double timeout, GVCP_FLAGS flags)
{
    return RegisterAccess(
        device, status, [&](Dev& d, _GEV_STATUS* seen) { return d.SetRegister(address, value, seen, timeout, flags); });
}

OVRA_API bool ovra_IDevice_SetRegisterMulti(void* device, uint16_t count, uint32_t* addresses, uint32_t* values,
                                            uint16_t* index, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    return RegisterAccess(device, status, [&](Dev& d, _GEV_STATUS* seen) {
        return d.SetRegisterMulti(count, addresses, values, index, seen, timeout, flags);
    });
}

OVRA_API bool ovra_IDevice_GetRegister(void* device, uint32_t address, uint32_t* value, _GEV_STATUS* status,
                                       double timeout, GVCP_FLAGS flags)
{
    return RegisterAccess(
        device, status, [&](Dev& d, _GEV_STATUS* seen) { return d.GetRegister(address, value, seen, timeout, flags); });
}

OVRA_API bool ovra_IDevice_GetRegisterMulti(void* device, uint16_t count, uint32_t* addresses, uint32_t* values,
                                            uint16_t* index, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    return RegisterAccess(device, status, [&](Dev& d, _GEV_STATUS* seen) {
        return d.GetRegisterMulti(count, addresses, values, index, seen, timeout, flags);
    });
}

OVRA_API bool ovra_IDevice_GetMemory(void* device, uint32_t address, uint16_t length, uint8_t* data,
                                     _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    return RegisterAccess(device, status, [&](Dev& d, _GEV_STATUS* seen) {
        return d.GetMemory(address, length, data, seen, timeout, flags);
    });
}

OVRA_API bool ovra_IDevice_SetMemory(void* device, uint32_t address, uint16_t length, uint8_t* data,
                                     _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    return RegisterAccess(device, status, [&](Dev& d, _GEV_STATUS* seen) {
        return d.SetMemory(address, length, data, seen, timeout, flags);
    });
}

OVRA_API bool ovra_IDevice_GetMemoryU3V(void* device, uint64_t address, uint16_t length, uint8_t* data,
                                        _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    return GuardOn<Dev>(device, false,
                        [&](Dev& d) { return d.GetMemoryU3V(address, length, data, status, timeout, flags); });
}

OVRA_API bool ovra_IDevice_SetMemoryU3V(void* device, uint64_t address, uint16_t length, uint8_t* data,
                                        _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    return GuardOn<Dev>(device, false,
                        [&](Dev& d) { return d.SetMemoryU3V(address, length, data, status, timeout, flags); });
}

// ---- image queue --------------------------------------------------------------

OVRA_API bool ovra_IDevice_WaitForImage(void* device, double timeout)
{
    return GuardOn<Dev>(device, false, [&](Dev& d) { return d.WaitForImage(timeout); });
}

// The image-info handle is the image seen as IImageInfo.
OVRA_API bool ovra_IDevice_GetImageInfo(void* device, void** info)
{
    return GuardOn<Dev>(device, false, [&](Dev& d) {
        IImageInfo* image = nullptr;
        const bool ok = d.GetImageInfo(&image);
        if (info != nullptr)
            *info = static_cast<void*>(image);
        return ok;
    });
}

OVRA_API bool ovra_IDevice_PopImage(void* device, void* imageInfo)
{
    return GuardOn<Dev>(device, false, [&](Dev& d) { return d.PopImage(static_cast<IImageInfo*>(imageInfo)); });
}

OVRA_API bool ovra_IDevice_HoldImage(void* device, void* imageInfo)
{
    return GuardOn<Dev>(device, false, [&](Dev& d) { return d.HoldImage(static_cast<IImageInfo*>(imageInfo)); });
}

OVRA_API bool ovra_IDevice_AddToUserImageQueue(void* device, void* buffer, uint32_t size)
{
    return GuardOn<Dev>(device, false, [&](Dev& d) { return d.AddToUserImageQueue(buffer, size); });
}

// ---- features of the description and the statistics --------------------------

// A name the description does not have leaves OVRA_ERROR_NO_SUCH_NODE, and a
// device never connected (no description yet) OVRA_ERROR_DISCONNECTED.
OVRA_API void* ovra_IDevice_GetNode(void* device, const char* name)
{
    return NodeOf(device, [&](Dev& d) {
        auto* known = dynamic_cast<CDevice*>(&d);
        return known != nullptr ? known->GetNodeForCaller(CapiText(name)) : d.GetNode(CapiText(name));
    });
}

OVRA_API void* ovra_IDevice_GetRootNode(void* device)
{
    return NodeOf(device, [](Dev& d) { return d.GetRootNode(); });
}

OVRA_API void* ovra_IDevice_GetStatisticsNode(void* device, const char* name)
{
    return NodeOf(device, [&](Dev& d) { return d.GetStatisticsNode(CapiText(name)); });
}

OVRA_API void* ovra_IDevice_GetRootStatisticsNode(void* device)
{
    return NodeOf(device, [](Dev& d) { return d.GetRootStatisticsNode(); });
}

OVRA_API bool ovra_IDevice_GetFloatNodeUnit(void* device, const char* name, const char** unit)
{
    return TextOut(device, kStrDeviceFloatUnit, unit,
                   [&](Dev& d, std::string& field) { return d.GetFloatNodeUnit(CapiText(name), field); });
}

OVRA_API bool ovra_IDevice_GetStringNodeValue(void* device, const char* name, const char** value)
{
    return TextOut(device, kStrDeviceStringValue, value,
                   [&](Dev& d, std::string& field) { return d.GetStringNodeValue(CapiText(name), field); });
}

OVRA_API bool ovra_IDevice_SetStringNodeValue(void* device, const char* name, const char* value)
{
    return GuardOn<Dev>(device, false, [&](Dev& d) { return d.SetStringNodeValue(CapiText(name), CapiText(value)); });
}

// The feature's whole list, or, with false, the empty list: never a part of
// it, nor the list an earlier call on this thread left.
OVRA_API bool ovra_IDevice_GetEnumNodeValuesList(void* device, const char* name, const char*** list, uint32_t* count)
{
    return GuardOn<Dev>(device, false, [&](Dev& d) {
        CReturnBuffers& buffers = CReturnBuffers::ForThisThread();
        std::vector<std::string>& symbolics = buffers.stringVectors[kTextDeviceEnumValues];
        symbolics.clear();
        const bool found = d.GetEnumNodeValuesList(CapiText(name), symbolics);
        if (!found)
            symbolics.clear();
        buffers.HandTextList(kTextDeviceEnumValues, list, count);
        return found;
    });
}

OVRA_API bool ovra_IDevice_GetEnumNodeEntriesList(void* device, const char* name, void*** list, uint32_t* count)
{
    return GuardOn<Dev>(device, false, [&](Dev& d) {
        std::vector<INodeInterface> entries;
        const bool found = d.GetEnumNodeEntriesList(CapiText(name), entries);
        if (!found)
            entries.clear(); // a failed list is empty
        TReturnArray<void*>& field = CReturnBuffers::ForThisThread().nodeArrays[kNodesDeviceEnumEntries];
        field.Refill(entries, [](const INodeInterface& entry) { return entry.GetHandle(); });
        field.Hand(list, count);
        return found;
    });
}

} // extern "C"
