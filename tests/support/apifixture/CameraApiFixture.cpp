// What CameraApiFixture.h declares beyond the header's inline helpers.
#include "CameraApiFixture.h"

namespace ovra::test {

void PointStreamAtEngine(const CTestApi& api, IDevice* device, uint32_t hostIp)
{
    SetStreamHostAddress(api, hostIp);
    const uint16_t port = GetStreamPort(api);
    ASSERT_NE(port, 0);
    // Through the device, as the application writes registers: the device
    // is connected, so this is the facade's write with the same arguments.
    ASSERT_TRUE(device->SetRegister(0x0D18, hostIp, nullptr, 0.0, 1));
    ASSERT_TRUE(device->SetRegister(0x0D00, port, nullptr, 0.0, 1));
    ASSERT_TRUE(device->SetRegister(0x0D04, 576, nullptr, 0.0, 1));
}

} // namespace ovra::test
