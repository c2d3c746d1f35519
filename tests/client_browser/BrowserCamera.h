#pragma once
// Cameras for the viewer's panels: the real libOpticore (through the wrapper
// classes over its C interface) and simulated GigE Vision cameras, each
// serving a given description in a peer namespace of its own behind a veth
// pair. The process must already run in its own network namespace.

#include "NetnsFixture.h"
#include "OpticoreInterfaces.h"
#include "SimCamera.h"
#include "TestPaths.h"

#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovra::test {

class CBrowserCamera
{
public:
    // The first camera; camera i is at 10.81.i.2, its host side 10.81.i.1.
    static constexpr const char* kHostCidr = "10.81.0.1/24";
    static constexpr const char* kCameraText = "10.81.0.2";
    static constexpr uint32_t kCameraIp = 0x0A510002u;

    // Adjusts a camera's configuration before it starts.
    using TAdjust = std::function<void(SSimCameraConfig&)>;

    // Starts one camera per description file (after `adjust` changed each
    // configuration, when given), then the camera API, and connects to every
    // camera. False with the reasons in `why` when a camera failed; the others
    // are connected all the same.
    bool Start(const std::vector<std::string>& descriptions, std::string& why, const TAdjust& adjust = {})
    {
        setenv("OPTICORE_GENICAM_ROOT_V3_0", ::ovra::test::GenicamRoot().c_str(), 0);
        std::vector<int> opened;
        for (size_t i = 0; i < descriptions.size(); ++i) {
            if (StartCamera(int(i), descriptions[i], why, adjust))
                opened.push_back(int(i));
        }
        AssertOnlyOwnInterfaces();
        InitCameraAPI();
        m_started = true;
        m_api = GetCameraAPI();
        m_api.SetHeartbeatTime(3600.0);
        for (size_t c = 0; c < m_cameras.size(); ++c) {
            const int i = opened[c];
            const uint32_t ip = kCameraIp + (uint32_t(i) << 8);
            const auto devices = FindAt(ip);
            if (devices.size() != 1) {
                why += "camera " + std::to_string(i) + " not found once (" + std::to_string(devices.size()) +
                       " found, last error " + std::to_string(m_api.GetLastError(true)) + "); ";
                continue;
            }
            IDevice device = devices.front();
            if (!device.Connect()) {
                why += "connect to camera " + std::to_string(i) + " failed, last error " +
                       std::to_string(m_api.GetLastError(true)) + "; ";
                continue;
            }
            m_devices.push_back(device);
            m_connected.push_back(c);
        }
        return m_devices.size() == descriptions.size();
    }

    // A directed search, asked again while the camera has not answered: one
    // answer can miss a one-second window on a machine with every core busy.
    std::vector<IDevice> FindAt(uint32_t ip)
    {
        std::vector<IDevice> devices;
        for (int attempt = 0; attempt < 10 && devices.empty(); ++attempt)
            devices = m_api.FindGevDevice(ip, 1.0) ? m_api.GetDeviceByIp(ip) : std::vector<IDevice>{};
        return devices;
    }

    bool Start(const std::string& description, std::string& why, const TAdjust& adjust = {})
    {
        return Start(std::vector<std::string>{description}, why, adjust);
    }

    ~CBrowserCamera()
    {
        for (IDevice& device : m_devices) {
            if (device.GetHandle())
                device.Disconnect();
        }
        if (m_started)
            ExitCameraAPI();
    }

    // The connected cameras, in the order of their descriptions.
    size_t Count() const { return m_devices.size(); }
    IDevice& Device(size_t i = 0) { return m_devices.at(i); }
    TInterfaceBase<ICameraAPIInterface, void*>& Api() { return m_api; }
    CSimCamera& Camera(size_t i = 0) { return *m_cameras.at(m_connected.at(i)); }

private:
    bool StartCamera(int i, const std::string& description, std::string& why, const TAdjust& adjust)
    {
        const std::string subnet = "10.81." + std::to_string(i) + ".";
        const int peer = m_network.AddPeer("vbrw" + std::to_string(i), subnet + "1/24", subnet + "2/24");
        SSimCameraConfig config;
        config.descriptionPath = description;
        config.heartbeatTimeoutMs = 600000;
        config.mac += uint64_t(i);
        if (adjust)
            adjust(config);
        auto camera = std::make_unique<CSimCamera>(config);
        bool opened = false;
        m_network.CallInPeer(peer, [&] { opened = camera->Open(subnet + "2"); });
        if (!opened) {
            why += "camera " + std::to_string(i) + " did not open: " + camera->LastError() + "; ";
            return false;
        }
        m_cameras.push_back(std::move(camera));
        return true;
    }

    CTestNetwork m_network;
    std::vector<std::unique_ptr<CSimCamera>> m_cameras;
    bool m_started = false;
    TInterfaceBase<ICameraAPIInterface, void*> m_api;
    std::vector<IDevice> m_devices;
    std::vector<size_t> m_connected; // camera of each device
};

} // namespace ovra::test
