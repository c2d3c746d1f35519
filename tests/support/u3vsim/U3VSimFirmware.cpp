// The simulated USB3 Vision camera's firmware-update interface: registers and
// areas the host writes and reads back as device memory.
#include "U3VSimCamera.h"

namespace ovra::test {

namespace {

constexpr uint64_t kFirmwareRegisters = 0xA15C; // mode .. reconfigure, six registers
constexpr uint32_t kFirmwareRegisterBytes = 6 * 4;
constexpr uint64_t kHeaderArea = 0xD0000000u;
constexpr uint32_t kHeaderAreaSize = 4096;
constexpr uint64_t kFirmwareArea = 0xD8000000u;

} // namespace

void CU3VSimCamera::AddFirmwareUpdateAreas(uint32_t firmwareSize)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    AddRegion(kFirmwareRegisters, std::vector<uint8_t>(kFirmwareRegisterBytes, 0), true);
    AddRegion(kHeaderArea, std::vector<uint8_t>(kHeaderAreaSize, 0), true);
    AddRegion(kFirmwareArea, std::vector<uint8_t>(firmwareSize, 0), true);
}

} // namespace ovra::test
