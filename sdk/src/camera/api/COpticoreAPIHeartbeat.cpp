// COpticoreAPI: the heartbeat that keeps the control channels of connected
// GigE Vision cameras open, and its period.
#include "api/COpticoreAPI.h"
#include "devices/CDevice.h"
#include "control/GvcpTypes.h"
#include "CTimer.h"
#include "control/CGvcpChannel.h"
#include "devices/CDeviceDirectory.h"

#include <vector>

namespace ovra {

using namespace gvcp;

namespace {

constexpr double kMinimumHeartbeatSeconds = 0.125;
constexpr int kHeartbeatWriteTries = 5;

} // namespace

void COpticoreAPI::Heartbeat()
{
    TryPush([this] { m_channel->HeartbeatTask(m_heartbeatPeriod.load()); });
}

double COpticoreAPI::GetHeartbeatTime()
{
    return m_heartbeatPeriod.load() / 1000.0;
}

void COpticoreAPI::SetHeartbeatTime(double seconds)
{
    if (RefuseOnWorker("SetHeartbeatTime"))
        return;
    if (!(seconds >= kMinimumHeartbeatSeconds))
        seconds = kMinimumHeartbeatSeconds;
    {
        std::lock_guard<CTurnLock> operationLock(m_operationLock);
        std::lock_guard<std::mutex> initLock(m_initLock);
        const double ms = seconds * 1000.0;
        m_heartbeatPeriod.store(ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms));
        if (m_heartbeatTimer && !m_stopped)
            m_heartbeatTimer->RestartTimer(m_heartbeatPeriod.load());
    }
    // The device writes take the operation lock themselves.
    const auto timeoutValue = static_cast<std::uint32_t>(4ull *
                                                         static_cast<std::uint64_t>(GetHeartbeatTime() * 1000.0));
    for (CDevice* device : ConnectedDevices()) {
        if (!device->IsOnNetwork() || !device->IsConnected())
            continue;
        for (int attempt = 0; attempt < kHeartbeatWriteTries; ++attempt) {
            if (SetRegister(device, kRegHeartbeatTimeout, timeoutValue, nullptr, 0.0, kGvcpFlagAcknowledge))
                break;
        }
    }
}

} // namespace ovra
