/*
 * libOpticore: the C interface.
 *
 * Every object of the library is reached through an opaque handle (void*):
 * the camera API, devices, nodes, node trees (parameter and result sets),
 * received images, bitmaps, the image-processing API and its algorithms.
 * Each function forwards to one operation of the object behind its first
 * argument.
 *
 * Texts and lists that a function hands out live in buffers of the calling
 * thread; they stay valid until the same function is called again in the
 * same thread (GetGevDriverVersion and GetU3VDriverVersion share one text),
 * or until the thread ends. Copy what must live longer.
 *
 * No C++ exception leaves these functions: a failure inside answers the
 * function's neutral value (false, 0, null or an empty list).
 *
 * Usable from C and C++.
 */
#ifndef OPTICORE_H
#define OPTICORE_H

#include <stdbool.h>
#include <stdint.h>

#include "ovra_export.h"
#include "ovra_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Events of ovra_CALLBACK_FUNCTION. */
#define OVRA_EVENT_CONNECT 1u
#define OVRA_EVENT_DISCONNECT 2u
#define OVRA_EVENT_LOG 3u
#define OVRA_EVENT_U3V_DEVICE_DROPPED 4u

/* The data of one event; valid only during the call of the callback.
 * priority: ovra_LOG_PRIORITY (0 low, 1 normal, 2 high). timestamp: seconds
 * since the epoch. type: ovra_LOG_TYPE (0 info, 1 warning, 2 error).
 * reserved: passed through (0).
 * message: the log text ("source: message"), or the serial number of a
 * dropped USB3 Vision camera. */
typedef struct _OVRA_CALLbackInfo
{
    uint32_t priority;
    int64_t timestamp;
    uint32_t type;
    uint32_t reserved;
    const char* message;
} _OVRA_CALLbackInfo;

#if defined(__i386__)
/* The 32-bit layout: 24 bytes, the 64-bit field 4-byte aligned (offsets 0, 4,
 * 12, 16, 20). On x86_64 the natural layout (32 bytes) holds. */
typedef char ovra_callback_info_has_32_bit_layout[(sizeof(_OVRA_CALLbackInfo) == 24) ? 1 : -1];
#endif

/* Search filter of ovra_ICameraAPI_FindAllDevices: devices of every type. */
#define OVRA_DEVICE_TYPE_ANY ((ovra_DEVICE_TYPE)0)

/* user: the camera-API handle given at registration; device: the device
 * handle concerned (may be null for log events); type: OVRA_EVENT_...;
 * info: the event's data. Only one function can be registered in the process
 * at a time.
 *
 * Which thread: the library never calls the function while it holds a lock of
 * its own, and never waits for it on another thread.
 * - Events raised by a call of the application (the connect and disconnect of
 *   ovra_IDevice_Connect and ovra_IDevice_Disconnect, the log lines of any
 *   call) arrive on the thread that made the call, before the call returns,
 *   in the order raised: a connect before its log lines, every reason of a
 *   refused connect before its result.
 * - Events the library raises on its own (a camera lost by the heartbeat with
 *   its log line, a dropped USB3 Vision camera, failures on the library's
 *   threads, answers no call waits for) arrive on the camera API's event
 *   thread, one after the other, in the order raised.
 * So the application may hold its own locks across library calls, and the
 * function may take them too, except a lock the calling thread itself holds
 * across the call whose events arrive.
 *
 * What it may call: exports that only read the library's state (device lists,
 * a device's identity and connection state, the last error, feature values
 * the node map holds in its cache, the node tree), the image-queue calls that
 * answer at once (GetImageInfo, PopImage, HoldImage, GetPendingImagesCount,
 * IsBufferEmpty, IsBufferFull, and ClearImageBuffer, ResetImageQueue and
 * SetImageBufferFrameCount), and register or unregister. A call that
 * would talk to a camera or wait (register and memory access, a feature read
 * or write that goes to the camera, CommandNodeExecute, SetUserDefinedName,
 * discovery, connect, disconnect, IP configuration, heartbeat time,
 * ovra_IDevice_WaitForImage whatever its time-out) made from inside the
 * function is refused at once: it sends nothing and answers false (or does
 * nothing), the last error becomes OVRA_ERROR_IN_CALLBACK, and a log event
 * says so (except inside a log event, where it is dropped). Hand the event to
 * a thread of the application that makes the call instead.
 *
 * Once ovra_ICameraAPI_UnregisterCallback (or ovra_ExitCameraAPI) has
 * returned, the function is not called again, not even for events raised
 * before. Both wait for calls in progress on other threads (the exit first
 * delivers what the event thread still holds, and waits for every call in
 * progress, on any thread, before it destroys a device, so a function may use
 * the device it was given until it returns): a thread must not hold across
 * them a lock that the function takes. */
typedef void (*ovra_CALLBACK_FUNCTION)(void* user, void* device, uint32_t type, const _OVRA_CALLbackInfo* info);

/* ---- Init, exit and get ---- */

/* ovra_ExitCameraAPI first refuses every call on a handle of the camera API
 * (the camera API, a device, a node, an image info or its bitmap, and
 * ovra_IImageProcAPI_ExecuteAlgorithm) that starts from then on:
 * it answers false (or its neutral value: 0, null, an empty text) at once,
 * and ovra_ICameraAPI_GetLastError answers OVRA_ERROR_API_EXITING while the
 * exit runs. Then it ends every ovra_IDevice_WaitForImage in progress (each
 * returns false) and waits until every call in progress on any thread has
 * returned (each is bounded by its own time-out); only then does it release
 * the cameras and destroy the camera API with its devices. So a thread may
 * run a camera call while another exits: the call either ends before the
 * exit destroys anything, or is refused. A node call made meanwhile on an
 * algorithm's parameter node, and a call on a bitmap of the application's
 * own, are refused too (neither handle tells whose it is). Once it has returned, ovra_GetCameraAPI answers null and
 * no handle of the old camera API may be used, with one exception:
 * ovra_ICameraAPI_GetLastError on the handle of the camera API that exited
 * last answers the code it left (OVRA_ERROR_API_EXITING after it ended a wait
 * or refused a call) until a new camera API is made at the same address. Inside a callback ovra_InitCameraAPI and ovra_ExitCameraAPI
 * are refused: they do nothing, and the camera API's last error reads
 * OVRA_ERROR_IN_CALLBACK; call them once the callback has returned. */
OVRA_API void ovra_InitCameraAPI(void);
OVRA_API void ovra_ExitCameraAPI(void);
OVRA_API void* ovra_GetCameraAPI(void);
OVRA_API void ovra_InitImageProcAPI(void);
OVRA_API void ovra_ExitImageProcAPI(void);
OVRA_API void* ovra_GetImageProcAPI(void);

/* ---- Camera API ---- */

/* Time-outs. A call that takes a time-out (seconds; 0 stands for 3 s) returns
 * within it, give or take a few milliseconds: calls that talk to a camera
 * take their turns in the order they were made, and one whose turn has not
 * come when its time-out passes returns false with OVRA_ERROR_TIMEOUT as the
 * last error. A discovery (FindAllDevices) takes about the time it is given,
 * in passes of a second at most, and lets other calls take their turn
 * between passes. ovra_IDevice_Connect takes no time-out: it first waits for
 * a feature call in progress on the same camera to end (each is bounded by
 * its own time-out; a feature call that starts meanwhile on that camera
 * waits for the connect), then for its turn no longer than 3 s (then it
 * returns false with OVRA_ERROR_TIMEOUT as the last error and has sent the
 * camera nothing), and then runs all its steps in that one turn, so calls on
 * other threads (a looping discovery among them) wait for the whole connect
 * instead of lengthening it. Each step is bounded by its own time-out of 3 s
 * (the search at the camera's address included), a lost datagram sent again
 * each second within it. */

OVRA_API bool ovra_ICameraAPI_FindGevDevice(void* cameraApi, uint32_t ip, double timeout);
/* flags: the GVCP flags byte of the DISCOVERY broadcast. Bit 0 asks the
 * cameras to acknowledge, and a camera answers a discovery only then, so the
 * library always sets it: 0 and 1 search alike. Bit 4 (0x10) allows the
 * cameras to answer by broadcast (GigE Vision 2.0), which reaches the host
 * when its address and the camera's lie in different subnets. The other
 * bits are sent as given. type: the device type searched for
 * (OVRA_DEVICE_TYPE_ANY: every type). */
OVRA_API void ovra_ICameraAPI_FindAllDevices(void* cameraApi, double timeout, uint8_t flags, ovra_DEVICE_TYPE type);
OVRA_API void ovra_ICameraAPI_ClearSocketMap(void* cameraApi);
OVRA_API void ovra_ICameraAPI_GetAllDevices(void* cameraApi, void*** list, uint32_t* count);
OVRA_API void ovra_ICameraAPI_GetDeviceByIp(void* cameraApi, uint32_t ip, void*** list, uint32_t* count);
OVRA_API void* ovra_ICameraAPI_GetDeviceByMac(void* cameraApi, uint64_t mac);
OVRA_API void* ovra_ICameraAPI_GetDeviceBySerialNumber(void* cameraApi, const char* serial);
OVRA_API void ovra_ICameraAPI_SetHeartbeatTime(void* cameraApi, double seconds);
OVRA_API double ovra_ICameraAPI_GetHeartbeatTime(void* cameraApi);
OVRA_API bool ovra_ICameraAPI_RegisterCallback(void* cameraApi, ovra_CALLBACK_FUNCTION callback);
OVRA_API bool ovra_ICameraAPI_UnregisterCallback(void* cameraApi, ovra_CALLBACK_FUNCTION callback);
OVRA_API bool ovra_ICameraAPI_IsUsingKernelDriver(void* cameraApi);
OVRA_API uint16_t ovra_ICameraAPI_GetLastError(void* cameraApi, bool clear);
OVRA_API const char* ovra_ICameraAPI_GetAPIVersion(void* cameraApi);
OVRA_API uint32_t ovra_ICameraAPI_GetFrameBufferCount(void* cameraApi);
OVRA_API const char* ovra_ICameraAPI_GetGevDriverVersion(void* cameraApi);
OVRA_API const char* ovra_ICameraAPI_GetU3VDriverVersion(void* cameraApi);
OVRA_API void* ovra_ICameraAPI_GetApiParametersNode(void* cameraApi, const char* name);
OVRA_API void* ovra_ICameraAPI_GetApiRootParametersNode(void* cameraApi);
/* Device handles. A device handle the library hands out (the device lists and
 * look-ups, an event's device) stays valid until ovra_ExitCameraAPI, or until
 * ovra_ICameraAPI_DeleteU3VDevice has returned for it: an entry that leaves the
 * list meanwhile (a camera that gave way in a full list, an unusable entry
 * that a later discovery lists anew) stays alive, and a camera call on it
 * answers false with the reason in the last error. An unusable entry that a
 * discovery finds again is listed again under the same handle.
 * ovra_ICameraAPI_DeleteU3VDevice takes a USB3 Vision entry off the list; the
 * handle may not be used once it has returned, but an event already raised
 * for the entry (its drop) is still delivered with a valid device. */
OVRA_API void ovra_ICameraAPI_DeleteU3VDevice(void* cameraApi, void* device);

/* ---- Device ---- */

OVRA_API ovra_DEVICE_TYPE ovra_IDevice_GetDeviceType(void* device);
OVRA_API bool ovra_IDevice_IsU3VDevice(void* device);
OVRA_API uint32_t ovra_IDevice_GetIpAddress(void* device);
OVRA_API uint32_t ovra_IDevice_GetSubnetMask(void* device);
OVRA_API uint32_t ovra_IDevice_GetGateway(void* device);
OVRA_API uint64_t ovra_IDevice_GetMacAddress(void* device);
OVRA_API uint32_t ovra_IDevice_GetVersion(void* device);
OVRA_API bool ovra_IDevice_IsBigEndianDevice(void* device);
OVRA_API uint32_t ovra_IDevice_GetCharacterSet(void* device);
OVRA_API uint32_t ovra_IDevice_GetSupportedIpConfiguration(void* device);
OVRA_API uint32_t ovra_IDevice_GetEnabledIpConfiguration(void* device);
OVRA_API bool ovra_IDevice_SetIpConfiguration(void* device, uint8_t bits);
OVRA_API const char* ovra_IDevice_GetManufacturerName(void* device);
OVRA_API const char* ovra_IDevice_GetModelName(void* device);
OVRA_API const char* ovra_IDevice_GetDeviceVersion(void* device);
OVRA_API const char* ovra_IDevice_GetManufacturerSpecificInfo(void* device);
OVRA_API const char* ovra_IDevice_GetSerialNumber(void* device);
OVRA_API const char* ovra_IDevice_GetUserDefinedName(void* device);
OVRA_API bool ovra_IDevice_SetUserDefinedName(void* device, const char* name);
OVRA_API bool ovra_IDevice_ForceIpAddress(void* device, uint32_t ip, uint32_t mask, uint32_t gateway,
                                          _GEV_STATUS* status, double timeout, GVCP_FLAGS flags);
OVRA_API bool ovra_IDevice_IsSameSubnet(void* device);
OVRA_API int ovra_IDevice_IsValidIpMaskGw(void* device, uint32_t ip, uint32_t mask, uint32_t gateway, bool flag);
OVRA_API bool ovra_IDevice_IsOnNetwork(void* device);
OVRA_API bool ovra_IDevice_Connect(void* device);
OVRA_API bool ovra_IDevice_Disconnect(void* device);
OVRA_API bool ovra_IDevice_IsConnected(void* device);
OVRA_API bool ovra_IDevice_SetRegister(void* device, uint32_t address, uint32_t value, _GEV_STATUS* status,
                                       double timeout, GVCP_FLAGS flags);
OVRA_API bool ovra_IDevice_SetRegisterMulti(void* device, uint16_t count, uint32_t* addresses, uint32_t* values,
                                            uint16_t* index, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags);
OVRA_API bool ovra_IDevice_GetRegister(void* device, uint32_t address, uint32_t* value, _GEV_STATUS* status,
                                       double timeout, GVCP_FLAGS flags);
OVRA_API bool ovra_IDevice_GetRegisterMulti(void* device, uint16_t count, uint32_t* addresses, uint32_t* values,
                                            uint16_t* index, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags);
OVRA_API bool ovra_IDevice_GetMemory(void* device, uint32_t address, uint16_t length, uint8_t* data,
                                     _GEV_STATUS* status, double timeout, GVCP_FLAGS flags);
OVRA_API bool ovra_IDevice_SetMemory(void* device, uint32_t address, uint16_t length, uint8_t* data,
                                     _GEV_STATUS* status, double timeout, GVCP_FLAGS flags);
OVRA_API bool ovra_IDevice_GetMemoryU3V(void* device, uint64_t address, uint16_t length, uint8_t* data,
                                        _GEV_STATUS* status, double timeout, GVCP_FLAGS flags);
OVRA_API bool ovra_IDevice_SetMemoryU3V(void* device, uint64_t address, uint16_t length, uint8_t* data,
                                        _GEV_STATUS* status, double timeout, GVCP_FLAGS flags);
/* True when an image is queued, false at the time-out. A disconnect, a lost
 * camera and ovra_ExitCameraAPI end the wait at once with false, the reason
 * in the camera API's last error (OVRA_ERROR_DISCONNECTED,
 * OVRA_ERROR_DEVICE_LOST, OVRA_ERROR_API_EXITING). Refused inside an event
 * callback (OVRA_ERROR_IN_CALLBACK): ovra_IDevice_GetImageInfo answers there
 * without waiting. */
OVRA_API bool ovra_IDevice_WaitForImage(void* device, double timeout);
OVRA_API bool ovra_IDevice_GetImageInfo(void* device, void** info);
OVRA_API bool ovra_IDevice_PopImage(void* device, void* imageInfo);
OVRA_API bool ovra_IDevice_HoldImage(void* device, void* imageInfo);
OVRA_API bool ovra_IDevice_ClearImageBuffer(void* device);
OVRA_API bool ovra_IDevice_IsBufferEmpty(void* device);
OVRA_API bool ovra_IDevice_IsBufferFull(void* device);
OVRA_API bool ovra_IDevice_SetImageBufferFrameCount(void* device, uint32_t count);
OVRA_API uint32_t ovra_IDevice_GetPendingImagesCount(void* device);
OVRA_API bool ovra_IDevice_ResetImageQueue(void* device);
OVRA_API bool ovra_IDevice_InitKernelImageQueue(void* device, uint32_t count);
OVRA_API bool ovra_IDevice_InitUserImageQueue(void* device, uint32_t count);
OVRA_API bool ovra_IDevice_AddToUserImageQueue(void* device, void* buffer, uint32_t size);
/* Why a device export failed: each false (or null node) leaves its reason as
 * the camera API's last error (ovra_LAST_ERROR in ovra_types.h, or the
 * camera's status for a refused register or memory access).
 * - The by-name feature calls (the Get, Set, list and command calls below),
 *   ovra_IDevice_WaitForImage, ovra_IDevice_ClearImageBuffer and
 *   ovra_IDevice_ResetImageQueue on a device that is not connected (never
 *   connected, disconnected, lost): OVRA_ERROR_DISCONNECTED (a wait for an
 *   image ended by a loss: OVRA_ERROR_DEVICE_LOST).
 * - A name the description does not have: OVRA_ERROR_NO_SUCH_NODE, and
 *   ovra_IDevice_GetNode answers null. A call of a kind the node does not
 *   have (an integer call on a string), by name or through a node handle
 *   (the typed ovra_INode_ calls: values, limits, units, representations,
 *   enumeration lists, commands, registers), or a text that reads as no
 *   value of the node's kind: OVRA_ERROR_WRONG_NODE_KIND.
 * - An enumeration's list is whole or the call fails with the reason an
 *   entry's availability could not be read; a failed list is empty.
 * - CommandNodeExecute("AcquisitionStart") whose image buffers cannot be
 *   prepared: OVRA_ERROR_NO_IMAGE_BUFFERS, unless the camera refused the
 *   payload size (its status) or gave no answer (OVRA_ERROR_NO_ANSWER).
 * - ovra_IDevice_Disconnect answers false with OVRA_ERROR_DISCONNECTED when
 *   the device was not connected, and with OVRA_ERROR_IN_CALLBACK inside an
 *   event callback.
 * - ovra_ICameraAPI_RegisterCallback while a function is registered, and
 *   ovra_ICameraAPI_UnregisterCallback of a function that is not the one
 *   registered: OVRA_ERROR_CALLBACK_MISMATCH.
 * The queue's ovra_IDevice_ClearImageBuffer, ovra_IDevice_ResetImageQueue and
 * ovra_IDevice_SetImageBufferFrameCount answer at once and may be called
 * anywhere, inside an event callback too. After any of them the next
 * AcquisitionStart starts the camera: a queue reset and not set up again
 * (ovra_IDevice_InitKernelImageQueue, ovra_IDevice_InitUserImageQueue) is set
 * up by the start as the connect set it up; the frame count applies from the
 * next connect. */
OVRA_API void* ovra_IDevice_GetNode(void* device, const char* name);
OVRA_API void* ovra_IDevice_GetRootNode(void* device);
OVRA_API bool ovra_IDevice_IsImplemented(void* device, const char* name);
OVRA_API bool ovra_IDevice_IsAvailable(void* device, const char* name);
OVRA_API bool ovra_IDevice_GetIntegerNodeValue(void* device, const char* name, int64_t* value);
OVRA_API bool ovra_IDevice_SetIntegerNodeValue(void* device, const char* name, int64_t value);
OVRA_API bool ovra_IDevice_GetIntegerNodeMin(void* device, const char* name, int64_t* value);
OVRA_API bool ovra_IDevice_GetIntegerNodeMax(void* device, const char* name, int64_t* value);
OVRA_API bool ovra_IDevice_GetIntegerNodeIncrement(void* device, const char* name, int64_t* value);
OVRA_API bool ovra_IDevice_GetIntegerNodeRepresentation(void* device, const char* name, ovra_REPRESENTATION* value);
OVRA_API bool ovra_IDevice_GetFloatNodeValue(void* device, const char* name, double* value);
OVRA_API bool ovra_IDevice_SetFloatNodeValue(void* device, const char* name, double value);
OVRA_API bool ovra_IDevice_GetFloatNodeMin(void* device, const char* name, double* value);
OVRA_API bool ovra_IDevice_GetFloatNodeMax(void* device, const char* name, double* value);
OVRA_API bool ovra_IDevice_GetFloatNodeIncrement(void* device, const char* name, double* value);
OVRA_API bool ovra_IDevice_GetFloatNodeUnit(void* device, const char* name, const char** unit);
OVRA_API bool ovra_IDevice_GetFloatNodeRepresentation(void* device, const char* name, ovra_REPRESENTATION* value);
OVRA_API bool ovra_IDevice_GetEnumNodeValuesList(void* device, const char* name, const char*** list, uint32_t* count);
OVRA_API bool ovra_IDevice_GetEnumNodeEntriesList(void* device, const char* name, void*** list, uint32_t* count);
OVRA_API bool ovra_IDevice_GetStringNodeValue(void* device, const char* name, const char** value);
OVRA_API bool ovra_IDevice_SetStringNodeValue(void* device, const char* name, const char* value);
OVRA_API bool ovra_IDevice_GetStringNodeMaxLength(void* device, const char* name, int64_t* value);
OVRA_API bool ovra_IDevice_GetBooleanNodeValue(void* device, const char* name, bool* value);
OVRA_API bool ovra_IDevice_SetBooleanNodeValue(void* device, const char* name, bool value);
OVRA_API bool ovra_IDevice_CommandNodeExecute(void* device, const char* name);
OVRA_API bool ovra_IDevice_CommandNodeIsDone(void* device, const char* name, bool* done);
OVRA_API void* ovra_IDevice_GetStatisticsNode(void* device, const char* name);
OVRA_API void* ovra_IDevice_GetRootStatisticsNode(void* device);

/* ---- Node ---- */

OVRA_API ovra_ACCESS_MODE ovra_INode_GetAccessMode(void* node);
OVRA_API const char* ovra_INode_GetName(void* node, bool fullQualified);
OVRA_API int ovra_INode_GetNameSpace(void* node);
OVRA_API ovra_VISIBILITY ovra_INode_GetVisibility(void* node);
OVRA_API void ovra_INode_InvalidateNode(void* node);
/* Until the matching End, the calling thread reads each register of the
   node's map that is not cached once, and is then served that value; a
   GigE Vision camera is asked for the registers the previous snapshot read
   in a few READREGs at the start. For a reader that goes over many features
   at once. Nested calls of one thread count; false (and End does nothing for
   this thread) when another thread holds a snapshot of the map. */
OVRA_API bool ovra_INode_BeginReadSnapshot(void* node);
OVRA_API void ovra_INode_EndReadSnapshot(void* node);
OVRA_API bool ovra_INode_IsCachable(void* node);
OVRA_API int ovra_INode_GetCachingMode(void* node);
OVRA_API int64_t ovra_INode_GetPollingTime(void* node);
OVRA_API const char* ovra_INode_GetToolTip(void* node);
OVRA_API const char* ovra_INode_GetDescription(void* node);
OVRA_API const char* ovra_INode_GetDisplayName(void* node);
OVRA_API const char* ovra_INode_GetEventID(void* node);
OVRA_API bool ovra_INode_IsStreamable(void* node);
OVRA_API void ovra_INode_GetPropertyNames(void* node, const char*** list, uint32_t* count);
OVRA_API bool ovra_INode_GetProperty(void* node, const char* name, const char** value, const char** attribute);
OVRA_API void ovra_INode_ImposeAccessMode(void* node, ovra_ACCESS_MODE mode);
OVRA_API void ovra_INode_ImposeVisibility(void* node, ovra_VISIBILITY visibility);
OVRA_API void* ovra_INode_GetAlias(void* node);
OVRA_API ovra_NODE_TYPE ovra_INode_GetNodeType(void* node);
OVRA_API void ovra_INode_GetSubFeatures(void* node, void*** list, uint32_t* count);
OVRA_API bool ovra_INode_IsSelector(void* node);
OVRA_API void ovra_INode_GetSelectedFeatures(void* node, void*** list, uint32_t* count);
OVRA_API void ovra_INode_GetSelectingFeatures(void* node, void*** list, uint32_t* count);
OVRA_API bool ovra_INode_GetIntegerNodeValue(void* node, int64_t* value);
OVRA_API bool ovra_INode_SetIntegerNodeValue(void* node, int64_t value);
OVRA_API bool ovra_INode_GetIntegerNodeMin(void* node, int64_t* value);
OVRA_API bool ovra_INode_GetIntegerNodeMax(void* node, int64_t* value);
OVRA_API bool ovra_INode_GetIntegerNodeIncrement(void* node, int64_t* value);
OVRA_API bool ovra_INode_GetIntegerNodeRepresentation(void* node, ovra_REPRESENTATION* value);
OVRA_API bool ovra_INode_GetFloatNodeValue(void* node, double* value);
OVRA_API bool ovra_INode_SetFloatNodeValue(void* node, double value);
OVRA_API bool ovra_INode_GetFloatNodeMin(void* node, double* value);
OVRA_API bool ovra_INode_GetFloatNodeMax(void* node, double* value);
OVRA_API bool ovra_INode_GetFloatNodeIncrement(void* node, double* value);
OVRA_API bool ovra_INode_GetFloatNodeUnit(void* node, const char** unit);
OVRA_API bool ovra_INode_GetFloatNodeRepresentation(void* node, ovra_REPRESENTATION* value);
OVRA_API bool ovra_INode_GetEnumNodeValuesList(void* node, const char*** list, uint32_t* count);
OVRA_API bool ovra_INode_GetEnumNodeEntriesList(void* node, void*** list, uint32_t* count);
OVRA_API bool ovra_INode_CommandNodeExecute(void* node);
OVRA_API bool ovra_INode_CommandNodeIsDone(void* node, bool* done);
OVRA_API bool ovra_INode_GetStringNodeValue(void* node, const char** value);
OVRA_API bool ovra_INode_SetStringNodeValue(void* node, const char* value);
OVRA_API bool ovra_INode_GetStringNodeMaxLength(void* node, int64_t* value);
OVRA_API bool ovra_INode_GetBooleanNodeValue(void* node, bool* value);
OVRA_API bool ovra_INode_SetBooleanNodeValue(void* node, bool value);
OVRA_API bool ovra_INode_SetRegisterNodeValue(void* node, const uint8_t* data, uint64_t length);
OVRA_API bool ovra_INode_GetRegisterNodeValue(void* node, uint8_t* data, uint64_t length);
OVRA_API bool ovra_INode_GetRegisterNodeLength(void* node, uint64_t* value);
OVRA_API bool ovra_INode_GetRegisterNodeAddress(void* node, uint64_t* value);

/* ---- Node tree (parameter and result sets) ---- */

OVRA_API void* ovra_INodeTree_GetNode(void* nodeTree, const char* name);
OVRA_API void* ovra_INodeTree_GetRootNode(void* nodeTree);
OVRA_API bool ovra_INodeTree_IsImplemented(void* nodeTree, const char* name);
OVRA_API bool ovra_INodeTree_IsAvailable(void* nodeTree, const char* name);
OVRA_API bool ovra_INodeTree_GetIntegerNodeValue(void* nodeTree, const char* name, int64_t* value);
OVRA_API bool ovra_INodeTree_SetIntegerNodeValue(void* nodeTree, const char* name, int64_t value);
OVRA_API bool ovra_INodeTree_GetIntegerNodeMin(void* nodeTree, const char* name, int64_t* value);
OVRA_API bool ovra_INodeTree_GetIntegerNodeMax(void* nodeTree, const char* name, int64_t* value);
OVRA_API bool ovra_INodeTree_GetIntegerNodeIncrement(void* nodeTree, const char* name, int64_t* value);
OVRA_API bool ovra_INodeTree_GetIntegerNodeRepresentation(void* nodeTree, const char* name, ovra_REPRESENTATION* value);
OVRA_API bool ovra_INodeTree_GetFloatNodeValue(void* nodeTree, const char* name, double* value);
OVRA_API bool ovra_INodeTree_SetFloatNodeValue(void* nodeTree, const char* name, double value);
OVRA_API bool ovra_INodeTree_GetFloatNodeMin(void* nodeTree, const char* name, double* value);
OVRA_API bool ovra_INodeTree_GetFloatNodeMax(void* nodeTree, const char* name, double* value);
OVRA_API bool ovra_INodeTree_GetFloatNodeIncrement(void* nodeTree, const char* name, double* value);
OVRA_API bool ovra_INodeTree_GetFloatNodeUnit(void* nodeTree, const char* name, const char** unit);
OVRA_API bool ovra_INodeTree_GetFloatNodeRepresentation(void* nodeTree, const char* name, ovra_REPRESENTATION* value);
OVRA_API bool ovra_INodeTree_GetEnumNodeValuesList(void* nodeTree, const char* name, const char*** list,
                                                   uint32_t* count);
OVRA_API bool ovra_INodeTree_GetEnumNodeEntriesList(void* nodeTree, const char* name, void*** list, uint32_t* count);
OVRA_API bool ovra_INodeTree_GetStringNodeValue(void* nodeTree, const char* name, const char** value);
OVRA_API bool ovra_INodeTree_SetStringNodeValue(void* nodeTree, const char* name, const char* value);
OVRA_API bool ovra_INodeTree_GetStringNodeMaxLength(void* nodeTree, const char* name, int64_t* value);
OVRA_API bool ovra_INodeTree_GetBooleanNodeValue(void* nodeTree, const char* name, bool* value);
OVRA_API bool ovra_INodeTree_SetBooleanNodeValue(void* nodeTree, const char* name, bool value);
OVRA_API bool ovra_INodeTree_CommandNodeExecute(void* nodeTree, const char* name);
OVRA_API bool ovra_INodeTree_CommandNodeIsDone(void* nodeTree, const char* name, bool* done);

/* ---- Received image ---- */

OVRA_API uint8_t* ovra_IImageInfo_GetRawData(void* imageInfo, uint32_t line);
OVRA_API uint32_t ovra_IImageInfo_GetRawDataSize(void* imageInfo);
OVRA_API uint32_t ovra_IImageInfo_GetLineSize(void* imageInfo);
OVRA_API uint64_t ovra_IImageInfo_GetTimestamp(void* imageInfo);
OVRA_API uint64_t ovra_IImageInfo_GetCameraTimestamp(void* imageInfo);
OVRA_API bool ovra_IImageInfo_GetSize(void* imageInfo, uint32_t* x, uint32_t* y);
OVRA_API bool ovra_IImageInfo_GetOffset(void* imageInfo, uint32_t* x, uint32_t* y);
OVRA_API bool ovra_IImageInfo_GetPadding(void* imageInfo, uint32_t* x, uint32_t* y);
OVRA_API bool ovra_IImageInfo_GetPixelType(void* imageInfo, uint32_t* type);
OVRA_API uint32_t ovra_IImageInfo_GetImageID(void* imageInfo);
OVRA_API uint32_t ovra_IImageInfo_GetMissingPackets(void* imageInfo);
OVRA_API void ovra_IImageInfo_GetImageBitmapHandle(void* imageInfo, void** bitmap);
OVRA_API void* ovra_IImageInfo_GetChunkNode(void* imageInfo, const char* name);
OVRA_API void* ovra_IImageInfo_GetChunkRootNode(void* imageInfo);
OVRA_API bool ovra_IImageInfo_IsReadable(void* imageInfo, const char* name);

/* ---- Bitmap ---- */

OVRA_API uint8_t* ovra_IImageBitmap_GetRawData(void* bitmap, uint32_t line);
OVRA_API uint32_t ovra_IImageBitmap_GetRawDataSize(void* bitmap);
OVRA_API uint32_t ovra_IImageBitmap_GetLineSize(void* bitmap);
OVRA_API bool ovra_IImageBitmap_GetSize(void* bitmap, uint32_t* x, uint32_t* y);
OVRA_API bool ovra_IImageBitmap_GetPadding(void* bitmap, uint32_t* x, uint32_t* y);
OVRA_API bool ovra_IImageBitmap_GetPixelType(void* bitmap, uint32_t* type);
OVRA_API bool ovra_IImageBitmap_Resize(void* bitmap, uint32_t pixelType, uint32_t sizeX, uint32_t sizeY,
                                       uint32_t paddingX, uint32_t paddingY);
OVRA_API void ovra_IImageBitmap_Reset(void* bitmap);

/* ---- Image-processing API ---- */

OVRA_API void ovra_IImageProcAPI_CreateBitmap(void* imageProcApi, void** bitmap);
OVRA_API void ovra_IImageProcAPI_DestroyBitmap(void* imageProcApi, void* bitmap);
OVRA_API void ovra_IImageProcAPI_GetAllAlgorithms(void* imageProcApi, void*** list, uint32_t* count);
OVRA_API uint32_t ovra_IImageProcAPI_GetAlgorithmCount(void* imageProcApi);
OVRA_API void* ovra_IImageProcAPI_GetAlgorithmByIndex(void* imageProcApi, uint32_t index);
OVRA_API void* ovra_IImageProcAPI_GetAlgorithmByName(void* imageProcApi, const char* name);
OVRA_API bool ovra_IImageProcAPI_ExecuteAlgorithm(void* imageProcApi, void* algorithm, void* inputBitmap,
                                                  void* outputBitmap, void* parameters, void* results);
OVRA_API bool ovra_IImageProcAPI_IsUsingSSE(void* imageProcApi);
OVRA_API void ovra_IImageProcAPI_SetUsingSSE(void* imageProcApi, bool use);

/* ---- Algorithm ---- */

OVRA_API const char* ovra_IAlgorithm_GetName(void* algorithm);
OVRA_API const char* ovra_IAlgorithm_GetDescription(void* algorithm);
OVRA_API int ovra_IAlgorithm_GetClass(void* algorithm);
OVRA_API bool ovra_IAlgorithm_CreateParams(void* algorithm, void** params);
OVRA_API bool ovra_IAlgorithm_DestroyParams(void* algorithm, void* parameters);
OVRA_API bool ovra_IAlgorithm_CreateResults(void* algorithm, void** results);
OVRA_API bool ovra_IAlgorithm_DestroyResults(void* algorithm, void* results);
OVRA_API bool ovra_IAlgorithm_IsUsingSSE(void* algorithm);
OVRA_API void ovra_IAlgorithm_SetUsingSSE(void* algorithm, bool use);

/* ---- Parameter and result sets ---- */

OVRA_API void ovra_IParams_GetINodeTreeHandle(void* parameters, void** tree);
OVRA_API void ovra_IResults_GetINodeTreeHandle(void* results, void** tree);

#ifdef __cplusplus
}
#endif

#endif
