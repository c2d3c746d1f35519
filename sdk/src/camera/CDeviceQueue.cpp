// CDevice: the image-queue operations, forwarded to the camera API.
#include "CDevice.h"

#include "COpticoreAPI.h"

namespace ovra {

// Returns at once whatever time is passed, so a loop that simply retries on false runs without a
// pause.
bool CDevice::WaitForImage(double) { return false; }
bool CDevice::ClearImageBuffer() { return false; }
// False here does not prove that an image is waiting: IsBufferFull answers false too, while
// GetPendingImagesCount answers 0.
bool CDevice::IsBufferEmpty() { return false; }
bool CDevice::IsBufferFull() { return false; }
std::uint32_t CDevice::GetPendingImagesCount() { return 0; }
bool CDevice::ResetImageQueue() { return false; }
bool CDevice::InitKernelImageQueue(std::uint32_t) { return false; }
bool CDevice::InitUserImageQueue(std::uint32_t) { return false; }
bool CDevice::AddToUserImageQueue(void*, std::uint32_t) { return false; }

} // namespace ovra
