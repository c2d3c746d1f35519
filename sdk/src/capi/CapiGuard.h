// The one barrier between the C interface and the C++ library: every export
// runs its body through Guard (or GuardOn for a handle), so that no exception
// ever crosses into a C caller. A failure answers the export's neutral value
// (false, 0, null, an empty list) and prints nothing: the library reports its
// troubles through the log callback, never on the caller's stdout/stderr.
// Helpers that run an export's body take the export's name the same way
// (a last parameter defaulting to __builtin_FUNCTION()) and pass it on.
#pragma once

#include "CaughtFailure.h"
#include "api/CCameraCallGate.h"
#include "api/CEventDispatcher.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>

namespace ovra {

class IDevice;
class IImageBitmap;
class IImageInfo;
class IOpticoreAPI;

// Handles of the camera API: the API itself, its devices and their image
// infos, and bitmaps, which may be a received image's own (the same object).
// A call on one passes the camera-call gate (api/CCameraCallGate.h), so a
// bitmap call of the application's own bitmap is refused too while the
// camera API exits: the handle does not tell whose it is.
template <class I>
inline constexpr bool kCameraHandle = std::is_same_v<I, IOpticoreAPI> || std::is_same_v<I, IDevice> ||
                                      std::is_same_v<I, IImageInfo> || std::is_same_v<I, IImageBitmap>;

// The text every text export answers on a null handle or a failure: never a
// null pointer that a C caller would pass to strlen.
inline constexpr const char* kNoText = "";

// Reports the exception being handled as an error event of the library log,
// naming the export and the handle; call only inside a catch block.
inline void ReportCapiFailure(const char* operation, const void* handle) noexcept
{
    try {
        std::string subject;
        if (handle != nullptr) {
            char text[40];
            std::snprintf(text, sizeof(text), "handle %p", handle);
            subject = text;
        }
        ReportCaughtException(operation, subject);
    } catch (...) {}
}

// Runs body() and answers its result, or `neutral` when it throws (the
// reason becomes a log event naming `operation`, by default the export that
// calls). R is the export's return type; name it when the neutral value has
// another type than the result (Guard<void*>(nullptr, ...)).
template <class R, class F>
R Guard(R neutral, F&& body, const char* operation = __builtin_FUNCTION(), const void* handle = nullptr) noexcept
{
    // The export's events reach the callback before it returns, once the
    // library holds no lock (the scope ends after the body, even a throwing one).
    const CEventScope exportEvents;
    try {
        return static_cast<R>(std::forward<F>(body)());
    } catch (...) {
        ReportCapiFailure(operation, handle);
        return neutral;
    }
}

// For exports without a result: a throwing body simply ends.
template <class F>
void GuardVoid(F&& body, const char* operation = __builtin_FUNCTION(), const void* handle = nullptr) noexcept
{
    const CEventScope exportEvents;
    try {
        std::forward<F>(body)();
    } catch (...) {
        ReportCapiFailure(operation, handle);
    }
}

// Guard for a call on the camera API's objects (a node handle's included):
// it runs only once the camera-call gate admits it, and stays inside until
// its last use of the handle, its events' delivery included. While the camera
// API exits it answers `neutral` at once.
template <class R, class F>
R CameraGuard(R neutral, F&& body, const char* operation = __builtin_FUNCTION(), const void* handle = nullptr) noexcept
{
    const CCameraCall call;
    if (!call.Admitted())
        return neutral;
    return Guard<R>(neutral, std::forward<F>(body), operation, handle);
}

template <class F>
void CameraGuardVoid(F&& body, const char* operation = __builtin_FUNCTION(), const void* handle = nullptr) noexcept
{
    const CCameraCall call;
    if (call.Admitted())
        GuardVoid(std::forward<F>(body), operation, handle);
}

// Casts the opaque handle back to the object it was made from and runs
// body(object). A null handle answers `neutral` without touching anything;
// a handle of the camera API passes the camera-call gate (CameraGuard).
template <class I, class R, class F>
R GuardOn(void* handle, R neutral, F&& body, const char* operation = __builtin_FUNCTION()) noexcept
{
    if (handle == nullptr)
        return neutral;
    const auto run = [&]() -> R { return static_cast<R>(body(*static_cast<I*>(handle))); };
    if constexpr (kCameraHandle<I>)
        return CameraGuard<R>(neutral, run, operation, handle);
    else
        return Guard<R>(neutral, run, operation, handle);
}

template <class I, class F>
void GuardVoidOn(void* handle, F&& body, const char* operation = __builtin_FUNCTION()) noexcept
{
    if (handle == nullptr)
        return;
    const auto run = [&]() { body(*static_cast<I*>(handle)); };
    if constexpr (kCameraHandle<I>)
        CameraGuardVoid(run, operation, handle);
    else
        GuardVoid(run, operation, handle);
}

// A C text argument as the interfaces take it. A null pointer is the
// caller's error; it reads as the empty text instead of crashing.
inline std::string CapiText(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

// An export's empty list: null and 0 wherever the caller gave a place.
template <class T>
void HandNothing(T** list, uint32_t* count)
{
    if (list)
        *list = nullptr;
    if (count)
        *count = 0;
}

} // namespace ovra
