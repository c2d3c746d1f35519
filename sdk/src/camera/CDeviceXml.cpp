// CDevice: locating and loading the camera's GenICam description.
#include "CDevice.h"

#include "COpticoreAPI.h"

namespace ovra {

bool CDevice::LoadXml() { return false; }
bool CDevice::LoadXmlFromDevice() { return false; }
bool CDevice::LoadXmlFromUrl(const std::string&) { return false; }
bool CDevice::LoadMandatoryXml() { return false; }
bool CDevice::LoadCustomXml() { return false; }
std::uint16_t CDevice::GetSchemaVersion() const { return 10; }
void CDevice::CheckGenICamCache() {}
bool CDevice::ReadDeviceFile(const std::string&, std::uint32_t, std::uint32_t, std::string&) { return false; }
// The string is copied while the lock is held, so the caller's copy stays valid if the member
// changes later.
std::string CDevice::GetDescriptionSource() const
{
    std::lock_guard<std::mutex> lock(m_descriptionLock);
    return m_descriptionSource;
}
// The new map is built before the assignment destroys the old CNodeMapRef, so a throwing
// constructor leaves the old one in place.
void CDevice::ResetDeviceNodeMap() { m_deviceNodeMap = std::make_unique<GenApi::CNodeMapRef>("Device"); }

} // namespace ovra
