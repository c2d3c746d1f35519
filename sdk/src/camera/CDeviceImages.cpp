// CDevice: image hand-over and the acquisition hook around the command features.
#include "CDevice.h"

#include "COpticoreAPI.h"

namespace ovra {

bool CDevice::GetImageInfo(IImageInfo**) { return false; }
bool CDevice::PopImage(IImageInfo*) { return false; }
bool CDevice::HoldImage(IImageInfo*) { return false; }
bool CDevice::CommandNodeExecute(const std::string&) { return false; }

} // namespace ovra
