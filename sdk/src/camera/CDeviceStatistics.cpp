// CDevice::CStatisticsPort: the statistics of the image path as a register port.
#include "CDevice.h"

#include "COpticoreAPI.h"

namespace ovra {

void CDevice::CStatisticsPort::Read(void*, int64_t, int64_t) {}
void CDevice::CStatisticsPort::Write(const void*, int64_t, int64_t) {}

} // namespace ovra
