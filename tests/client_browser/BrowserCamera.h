#pragma once
// A camera for the viewer's panels: the real libOpticore (through the
// wrapper classes over its C interface) and a simulated GigE Vision camera
// serving a given description in a peer namespace behind a veth pair. The
// process must already run in its own network namespace.

#include "NetnsFixture.h"
#include "OpticoreInterfaces.h"
#include "SimCamera.h"

#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>

namespace ovra::test {

class CBrowserCamera
{
public:
    static constexpr const char* kHostCidr = "10.81.0.1/24";
    static constexpr const char* kCameraText = "10.81.0.2";
    static constexpr uint32_t kCameraIp = 0x0A510002u;

    // Starts the camera with the description file (after `adjust` changed
    // its configuration, when given), then the camera API, and connects.
    // False with the reason in `why` on any failure.
    bool Start(const std::string& description, std::string& why,
               const std::function<void(SSimCameraConfig&)>& adjust = {})
    {
#ifdef OVRA_TEST_GENICAM_ROOT
        setenv("OPTICORE_GENICAM_ROOT_V3_0", OVRA_TEST_GENICAM_ROOT, 0);
#endif
        m_peer = m_network.AddPeer("vbrw0", kHostCidr, std::string(kCameraText) + "/24");
        SSimCameraConfig config;
        config.descriptionPath = description;
        config.heartbeatTimeoutMs = 600000;
        if (adjust)
            adjust(config);
        m_camera = std::make_unique<CSimCamera>(config);
        bool opened = false;
        m_network.CallInPeer(m_peer, [&] { opened = m_camera->Open(kCameraText); });
        if (!opened) {
            why = "camera did not open: " + m_camera->LastError();
            return false;
        }
        AssertOnlyOwnInterfaces();
        InitCameraAPI();
        m_started = true;
        m_api = GetCameraAPI();
        m_api.SetHeartbeatTime(3600.0);
        if (!m_api.FindGevDevice(kCameraIp, 1.0)) {
            why = "camera not found";
            return false;
        }
        const auto devices = m_api.GetDeviceByIp(kCameraIp);
        if (devices.size() != 1) {
            why = "camera not listed once";
            return false;
        }
        m_device = devices.front();
        if (!m_device.Connect()) {
            why = "connect failed, last error " + std::to_string(m_api.GetLastError(true));
            return false;
        }
        return true;
    }

    ~CBrowserCamera()
    {
        if (m_device.GetHandle())
            m_device.Disconnect();
        if (m_started)
            ExitCameraAPI();
    }

    IDevice& Device() { return m_device; }
    TInterfaceBase<ICameraAPIInterface, void*>& Api() { return m_api; }
    CSimCamera& Camera() { return *m_camera; }

private:
    CTestNetwork m_network;
    int m_peer = -1;
    std::unique_ptr<CSimCamera> m_camera;
    bool m_started = false;
    TInterfaceBase<ICameraAPIInterface, void*> m_api;
    IDevice m_device;
};

} // namespace ovra::test
