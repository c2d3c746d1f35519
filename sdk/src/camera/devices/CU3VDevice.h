// CU3VDevice: the USB3 Vision part of a device object. A device announced
// without MAC and IP address gets one; it carries the driver handles of the
// camera's device node.
#pragma once

#include "CUSB3VisionAPI.h"

namespace ovra {

class CDevice;

class CU3VDevice {
public:
    CU3VDevice(CDevice* device, CUSB3VisionAPI* api) : m_device(device), m_api(api) {}
    ~CU3VDevice() = default;
    CU3VDevice(const CU3VDevice&) = delete;
    CU3VDevice& operator=(const CU3VDevice&) = delete;

    CDevice* GetDevice() const { return m_device; }
    CUSB3VisionAPI* GetApi() const { return m_api; }
    int GetDeviceHandle() const { return m_deviceHandle; }
    int GetEventHandle() const { return m_eventHandle; }

private:
    CDevice* m_device;
    CUSB3VisionAPI* m_api;
    int m_deviceHandle = -1;  // driver handle of the device node, -1 when closed
    int m_eventHandle = -1;   // driver handle of the event wait, -1 when closed
};

} // namespace ovra
