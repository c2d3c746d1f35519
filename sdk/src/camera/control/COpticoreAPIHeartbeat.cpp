// COpticoreAPI: the heartbeat that keeps the control channels of connected
// GigE Vision cameras open, and its period.
#include "api/COpticoreAPI.h"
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
    TryPush([this] { HeartbeatTask(); });
}

bool COpticoreAPI::IsHeartbeatDue()
{
    // Ticks whose tasks queued up behind a long task and then run back to
    // back must not send a burst of heartbeats: within half a period of the
    // last pass, a tick does nothing.
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastHeartbeatPass).count());
    if (!m_firstHeartbeatPass && m_heartbeatPeriod.load() / 2 >= elapsed)
        return false;
    m_firstHeartbeatPass = false;
    m_lastHeartbeatPass = now;
    return true;
}

void COpticoreAPI::HeartbeatTask()
{
    if (!IsHeartbeatDue())
        return;
    std::vector<CDevice*> lost;
    std::vector<CDevice*> beating;
    m_directory->ForEach([&](CDevice& device) {
        if (!device.IsConnected() || device.GetDeviceType() != ovra_DEVICE_TYPE_GEV)
            return;
        const int retries = device.GetHeartbeatRetries();
        if (retries > 0) {
            device.SetHeartbeatRetries(retries - 1);
            beating.push_back(&device);
        } else {
            // Marked here, under the list lock, so that the loss is handled once.
            device.SetConnected(false);
            lost.push_back(&device);
        }
    });
    // Sent after the device-list lock is released: choosing the interface
    // may look the camera up in the list (once, for a camera no discovery
    // answer has routed). Entries are destroyed only on this
    // worker thread, so the pointers stay valid.
    for (CDevice* device : beating)
        SendHeartbeat(device);
    // The events go out after the device-list lock is released: a handler
    // may look devices up. Entries are destroyed only on this worker thread,
    // so the pointers stay valid meanwhile.
    for (CDevice* device : lost) {
        std::lock_guard<std::mutex> pendingLock(m_pendingLock);
        OnHeartbeatLost(device, "Heartbeat Timeout. Lost connection to device.");
    }
}

void COpticoreAPI::SendHeartbeat(CDevice* device)
{
    // A read of the privilege register, not a write of the heartbeat
    // time-out: a read from the controller refreshes the heartbeat on every
    // compliant camera (some refresh it on nothing else), and its answer
    // tells whether the camera still grants us control, which a write's
    // answer does not (a camera reset or a handover to another application
    // leaves writes acknowledged).
    // A buffer of its own: a command of an open attempt may still sit in the
    // send buffer.
    std::uint8_t message[kHeaderSize + kReadRegisterLength] = {};
    const std::uint16_t requestId = GetNextRequestId();
    WriteCommandHeader(message, kGvcpFlagAcknowledge, kReadRegCmd, kReadRegisterLength, requestId);
    PutU32(message + kHeaderSize, kRegControlChannelPrivilege);
    device->SetHeartbeatRequestId(requestId);
    // Nothing waits for the answer: the acknowledge dispatcher checks it
    // when it comes. A failed send is not reported; only the missing answers
    // count.
    // Out of the interface that heard the camera, like every other command.
    SendToDevice(device->GetIpAddress(), message, sizeof(message));
}

CDevice* COpticoreAPI::DeviceAwaitingHeartbeat(std::uint32_t ipAddress, std::uint16_t requestId) const
{
    return m_directory->FindFirst([&](const CDevice& device) {
        return device.GetIpAddress() == ipAddress && device.GetHeartbeatRequestId() == requestId;
    });
}

bool COpticoreAPI::OnHeartbeatAnswer(const std::uint8_t* buffer, std::size_t size, std::uint32_t sender,
                                     std::uint16_t senderPort)
{
    // Every entry at the address may have a heartbeat out (a camera that took
    // over the address of a lost one answers both): the request id says
    // whose read this answers.
    const std::uint16_t requestId = size >= kHeaderSize ? GetU16(buffer + 6) : 0;
    if (requestId == 0 || GetU16(buffer + 2) != kReadRegAck || senderPort != kPort)
        return false;
    CDevice* device = DeviceAwaitingHeartbeat(sender, requestId);
    if (device == nullptr)
        return false;
    device->SetHeartbeatRequestId(0);
    // A refused read proves nothing: the retries run on, and a camera that
    // keeps refusing is lost when they are spent.
    if (GetU16(buffer) != GEV_STATUS_SUCCESS || GetU16(buffer + 4) != kReadRegisterLength ||
        size < kHeaderSize + kReadRegisterLength)
        return true;
    if (!device->IsConnected() || device->GetDeviceType() != ovra_DEVICE_TYPE_GEV)
        return true; // already lost or released: nothing left to decide
    if ((GetU32(buffer + kHeaderSize) & kPrivilegeControlMask) != 0) {
        device->SetHeartbeatRetries(kHeartbeatRetries);
        return true;
    }
    // The camera answers but no longer grants us control: it was restarted,
    // its own heartbeat expired, or another application took it over.
    device->SetConnected(false);
    OnHeartbeatLost(device, "Control channel lost. The device no longer grants control to this application.");
    return true;
}

void COpticoreAPI::OnHeartbeatLost(CDevice* device, const char* reason)
{
    device->SetHeartbeatRequestId(0);
    if (m_gevImageEngine)
        m_gevImageEngine->ExitDevice(device->GetIpAddress());
    // A command the caller waits for cannot be answered by a lost camera.
    m_pending.kind = kPendingNone;
    CompleteOperation(kAttemptFailure);
    NotifyConnection(device, false);
    LogMessage(device, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0, reason, kEventSource);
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
        std::lock_guard<std::mutex> operationLock(m_operationLock);
        std::lock_guard<std::mutex> initLock(m_initLock);
        const double ms = seconds * 1000.0;
        m_heartbeatPeriod.store(ms >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms));
        if (m_heartbeatTimer && !m_stopped) {
            // The start right behind the stop still ends the old wait (the
            // thread counts stops), so the new period counts at once. No wait
            // for the timer to go idle here: a start it has not yet picked up
            // survives a Stop and becomes a periodic run that nothing would
            // end, and such a wait never returned.
            m_heartbeatTimer->Stop();
            m_heartbeatTimer->StartTimer(m_heartbeatPeriod.load());
        }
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
