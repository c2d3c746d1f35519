// CDevice: register queries, the memory path and the node-map port.
#include "CDevice.h"

#include "COpticoreAPI.h"

namespace ovra {

// Answers false without touching the data buffer or the status, so a caller must test the result
// before it reads either of them.
bool CDevice::GetMemory(std::uint32_t, std::uint16_t, std::uint8_t*, _GEV_STATUS*, double, GVCP_FLAGS) { return false; }
bool CDevice::SetMemory(std::uint32_t, std::uint16_t, const std::uint8_t*, _GEV_STATUS*, double, GVCP_FLAGS) { return false; }
bool CDevice::GetMemoryU3V(std::uint64_t, std::uint16_t, std::uint8_t*, _GEV_STATUS*, double, GVCP_FLAGS) { return false; }
bool CDevice::SetMemoryU3V(std::uint64_t, std::uint16_t, const std::uint8_t*, _GEV_STATUS*, double, GVCP_FLAGS) { return false; }
// Returns nothing and leaves the buffer as it was, so a caller cannot tell from the call itself
// whether bytes arrived.
void CDevice::Read(void*, int64_t, int64_t) {}
void CDevice::Write(const void*, int64_t, int64_t) {}
bool CDevice::IsRegisterBitSet(std::uint32_t, std::uint32_t) { return false; }
bool CDevice::IsPacketResendSupported() { return false; }
bool CDevice::IsWriteMemSupported() { return false; }
bool CDevice::IsLittleEndianDevice() { return false; }

} // namespace ovra
