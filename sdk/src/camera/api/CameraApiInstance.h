// The process-wide camera API object (CameraApiInstance.cpp), for the code
// that starts, ends or reaches it without needing the facade's declaration:
// the C interface's init and exit, the demo and the benchmarks.
#pragma once

#include "IOpticoreAPI.h"

#include <cstdint>
#include <string>

namespace ovra {

class CLastError;
class COpticoreAPI;

// Process-wide instance. Init returns false (and leaves no instance) when the
// new object could not be initialised; the reason is kept for the caller.
// Exit ends every wait for an image first (see WaitForImage). Both refuse
// inside an event handler (false; the running object's last error reads
// OVRA_ERROR_IN_CALLBACK) and leave the running object as it is.
bool InitCameraAPIInstance();
bool ExitCameraAPIInstance();
// For a handle of the object that exited last: the last error it left, into
// `code`; false for any other handle. A new object at that address makes the
// handle its own again (the constructor forgets the old one there).
bool GetExitedCameraAPILastError(const IOpticoreAPI* handle, bool clear, std::uint16_t& code);
void ForgetExitedCameraAPIAt(const IOpticoreAPI* object);
COpticoreAPI* GetCameraAPIInstance();
// The same object as the application sees it; null when there is none.
IOpticoreAPI* GetCameraAPIInterface();
// Its last error, for a caller that holds no handle of it (a node's export);
// null when there is no object.
CLastError* GetCameraAPILastError();
std::string GetCameraAPIInitFailure();

} // namespace ovra
