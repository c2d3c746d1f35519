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
    m_channel->HeartbeatPass(m_heartbeatPeriod.load());
}

void COpticoreAPI::SetHeartbeatSentHook(std::function<void(std::uint32_t, std::uint16_t)> hook)
{
    m_channel->SetHeartbeatSentHook(std::move(hook));
}

void COpticoreAPI::SetSocketArrivalHook(std::function<void()> hook)
{
    m_channel->SetSocketArrivalHook(std::move(hook));
}

void COpticoreAPI::SetHeartbeatRestartHook(std::function<void(std::uint32_t)> hook)
{
    m_heartbeatRestartHook = std::move(hook);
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
    const double ms = seconds * 1000.0;
    const std::uint32_t period = ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
    // A camera takes control away once its time-out passes without a
    // heartbeat, so it must never hold a time-out shorter than four periods
    // of the heartbeat that runs: a longer period starts only once the
    // cameras hold its longer time-out, and a shorter time-out is written
    // only once the heartbeat runs at its shorter period.
    if (period > m_heartbeatPeriod.load()) {
        WriteHeartbeatTimeouts(period);
        RestartHeartbeat(period);
    } else {
        RestartHeartbeat(period);
        WriteHeartbeatTimeouts(period);
    }
}

void COpticoreAPI::RestartHeartbeat(std::uint32_t periodMs)
{
    std::lock_guard<CTurnLock> operationLock(m_operationLock);
    CLock initLock(m_initLock);
    m_heartbeatPeriod.store(periodMs);
    if (m_heartbeatTimer && !m_stopped)
        m_heartbeatTimer->RestartTimer(periodMs);
    if (m_heartbeatRestartHook)
        m_heartbeatRestartHook(periodMs);
}

void COpticoreAPI::WriteHeartbeatTimeouts(std::uint32_t periodMs)
{
    // The device writes take the operation lock themselves.
    const auto timeoutValue = static_cast<std::uint32_t>(4ull * periodMs);
    for (CDevice* device : m_directory->Connected()) {
        if (!device->IsOnNetwork() || !device->IsConnected())
            continue;
        for (int attempt = 0; attempt < kHeartbeatWriteTries; ++attempt) {
            if (SetRegister(device, kRegHeartbeatTimeout, timeoutValue, nullptr, 0.0, kGvcpFlagAcknowledge))
                break;
        }
    }
}

} // namespace ovra
