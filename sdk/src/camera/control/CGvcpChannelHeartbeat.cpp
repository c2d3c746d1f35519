// CGvcpChannel: the heartbeat that keeps the control channels of connected
// GigE Vision cameras open.
#include "CGvcpChannel.h"
#include "CSocket.h"
#include "IGvcpChannelOwner.h"
#include "devices/CDevice.h"
#include "devices/CDeviceDirectory.h"
#include "stream/CImageEngines.h"

#include <utility>
#include <vector>

namespace ovra {

using namespace gvcp;

thread_local bool CGvcpChannel::s_takingWaitingAnswers = false;

bool CGvcpChannel::IsHeartbeatDue(std::uint32_t periodMs)
{
    // Ticks that come back to back (a period change right after a pass, a
    // timer thread the system ran late) must not send a burst of
    // heartbeats: within half a period of the last pass, a tick does
    // nothing.
    const auto now = std::chrono::steady_clock::now();
    const auto elapsed = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastHeartbeatPass).count());
    if (!m_firstHeartbeatPass && periodMs / 2 >= elapsed)
        return false;
    m_firstHeartbeatPass = false;
    m_lastHeartbeatPass = now;
    return true;
}

void CGvcpChannel::HeartbeatPass(std::uint32_t periodMs)
{
    if (!IsHeartbeatDue(periodMs))
        return;
    // A camera whose retries are spent is lost only when it has not answered
    // for its own heartbeat time-out (four periods, as written to it): never
    // because a thread of ours ran late. Its answers may wait on a socket
    // whose thread the system has not run yet; they are taken in here first.
    bool spent = false;
    m_directory.ForEach(
        [&](CDevice& device) { spent = spent || (IsBeating(device) && device.GetHeartbeatRetries() <= 0); });
    if (spent)
        TakeWaitingAnswers();
    const auto cameraTimeout = std::chrono::milliseconds(4ull * periodMs);
    // Each read's request id is recorded with its entry under the list lock;
    // the reads go out after it is released (choosing the interface may
    // look the camera up in the list), by address alone: nothing of an entry
    // is touched outside the lock.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> beating;
    std::vector<CDevice*> lost;
    m_directory.ForEach([&](CDevice& device) {
        if (!IsBeating(device))
            return;
        const int retries = device.GetHeartbeatRetries();
        if (retries <= 0 && device.SinceHeartbeatAnswer() >= cameraTimeout) {
            // Marked here, under the list lock, so that the loss is handled once.
            device.MarkLost();
            lost.push_back(&device);
            return;
        }
        // Spent retries while the camera's time-out has not passed yet (our
        // heartbeat ran late): the reads go on.
        if (retries > 0)
            device.SetHeartbeatRetries(retries - 1);
        const std::uint16_t requestId = GetNextRequestId();
        device.NoteHeartbeatRead(requestId);
        beating.emplace_back(device.GetIpAddress(), requestId);
    });
    for (const auto& [ip, requestId] : beating)
        SendHeartbeat(ip, requestId);
    if (lost.empty())
        return;
    // The loss (its events, the stream's end, an attempt the camera can no
    // longer answer) is the worker's, as every answer's consequence is. The
    // entries stay: a connected camera's entry was handed to the
    // application, and such entries live until the API stops.
    m_owner.TryPush([this, lost] {
        for (CDevice* device : lost) {
            CLock lock(m_lock);
            OnHeartbeatLost(device, "Heartbeat Timeout. Lost connection to device.");
        }
    });
}

bool CGvcpChannel::IsBeating(const CDevice& device)
{
    return device.IsConnected() && device.GetDeviceType() == ovra_DEVICE_TYPE_GEV;
}

void CGvcpChannel::TakeWaitingAnswers()
{
    // The sends of this thread use the socket set the same way: it lives
    // from the start to the stop of the commands.
    if (!m_socket)
        return;
    s_takingWaitingAnswers = true;
    m_socket->TakeWaiting();
    s_takingWaitingAnswers = false;
}

void CGvcpChannel::SendHeartbeat(std::uint32_t ipAddress, std::uint16_t requestId)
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
    WriteCommandHeader(message, kGvcpFlagAcknowledge, kReadRegCmd, kReadRegisterLength, requestId);
    PutU32(message + kHeaderSize, kRegControlChannelPrivilege);
    // Nothing waits for the answer: the acknowledge dispatcher checks it
    // when it comes. A failed send is not reported; only the missing answers
    // count.
    // Out of the interface that heard the camera, like every other command.
    SendToDevice(ipAddress, message, sizeof(message));
    if (m_heartbeatSent)
        m_heartbeatSent(ipAddress, requestId);
}

bool CGvcpChannel::KeepsControlQuietly(const std::uint8_t* buffer, std::size_t size, std::uint32_t sender,
                                       std::uint16_t senderPort) const
{
    if (m_commandsClosed || size < kHeaderSize + kReadRegisterLength || GetU16(buffer) != GEV_STATUS_SUCCESS ||
        GetU16(buffer + 2) != kReadRegAck || GetU16(buffer + 4) != kReadRegisterLength || senderPort != kPort ||
        (GetU32(buffer + kHeaderSize) & kPrivilegeControlMask) == 0)
        return false;
    const std::uint16_t requestId = GetU16(buffer + 6);
    const CDevice* device = requestId == 0 ? nullptr : DeviceAwaitingHeartbeat(sender, requestId);
    return device != nullptr && IsBeating(*device);
}

CDevice* CGvcpChannel::DeviceAwaitingHeartbeat(std::uint32_t ipAddress, std::uint16_t requestId) const
{
    return m_directory.FindFirst([&](const CDevice& device) {
        return device.GetIpAddress() == ipAddress && device.AwaitsHeartbeatAnswer(requestId);
    });
}

bool CGvcpChannel::OnHeartbeatAnswer(const std::uint8_t* buffer, std::size_t size, std::uint32_t sender,
                                     std::uint16_t senderPort)
{
    // Every entry at the address may have a heartbeat out (a camera that took
    // over the address of a lost one answers both): the request id says
    // whose read this answers.
    const std::uint16_t requestId = size >= kHeaderSize ? GetU16(buffer + 6) : 0;
    if (requestId == 0 || GetU16(buffer + 2) != kReadRegAck || senderPort != kPort)
        return false;
    CDevice* device = DeviceAwaitingHeartbeat(sender, requestId);
    if (device == nullptr || !device->TakeHeartbeatRead(requestId))
        return false;
    // A refused read proves nothing: the retries run on, and a camera that
    // keeps refusing is lost when they are spent.
    if (GetU16(buffer) != GEV_STATUS_SUCCESS || GetU16(buffer + 4) != kReadRegisterLength ||
        size < kHeaderSize + kReadRegisterLength)
        return true;
    if (!device->IsConnected() || device->GetDeviceType() != ovra_DEVICE_TYPE_GEV)
        return true; // already lost or released: nothing left to decide
    if ((GetU32(buffer + kHeaderSize) & kPrivilegeControlMask) != 0) {
        device->NoteHeartbeatAnswer(kHeartbeatRetries);
        return true;
    }
    // The camera answers but no longer grants us control: it was restarted,
    // its own heartbeat expired, or another application took it over.
    device->MarkLost();
    OnHeartbeatLost(device, "Control channel lost. The device no longer grants control to this application.");
    return true;
}

void CGvcpChannel::OnHeartbeatLost(CDevice* device, const char* reason)
{
    device->ForgetHeartbeatReads();
    m_owner.ImageEngines().CloseStream(*device);
    // A command the caller waits for cannot be answered by a lost camera.
    EndAttempt(kAttemptFailure);
    m_owner.NotifyConnection(device, false);
    m_owner.LogError(device, reason);
}

} // namespace ovra
