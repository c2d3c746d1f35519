// CDevice: image hand-over and the acquisition hook around the command features.
#include "CDevice.h"

#include "COpticoreAPI.h"

namespace ovra {

bool CDevice::GetImageInfo(IImageInfo**) { return false; }
bool CDevice::PopImage(IImageInfo*) { return false; }
bool CDevice::HoldImage(IImageInfo*) { return false; }
bool CDevice::CommandNodeExecute(const std::string&) { return false; }
bool CDevice::WaitForImage(double) { return false; }
bool CDevice::ClearImageBuffer() { return false; }
bool CDevice::IsBufferEmpty() { return false; }
bool CDevice::IsBufferFull() { return false; }
std::uint32_t CDevice::GetPendingImagesCount() { return 0; }
bool CDevice::ResetImageQueue() { return false; }
bool CDevice::InitKernelImageQueue(std::uint32_t) { return false; }
bool CDevice::InitUserImageQueue(std::uint32_t) { return false; }
bool CDevice::AddToUserImageQueue(void*, std::uint32_t) { return false; }

} // namespace ovra
