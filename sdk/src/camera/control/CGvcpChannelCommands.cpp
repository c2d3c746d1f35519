// CGvcpChannel: the GVCP commands. Each builds one attempt's command in the
// send buffer and sends it.
#include "CGvcpChannel.h"
#include "CSocket.h"
#include "IGvcpChannelOwner.h"
#include "OperationOutputs.h"
#include "devices/CDevice.h"

#include <algorithm>
#include <cstring>

namespace ovra {

using namespace gvcp;

namespace {

constexpr std::uint16_t kReadMemoryLength = 8;

} // namespace

std::uint16_t CGvcpChannel::BeginCommand(std::int32_t kind, const CDevice* sender, std::uint32_t milliseconds)
{
    // The entries are the list's own and never const; a read takes its
    // device const only to promise that it changes nothing of it.
    m_pending.Begin(kind, const_cast<CDevice*>(sender));
    const bool retry = kind == kPendingDiscoveryOne && m_currentAttempt && m_currentAttempt->requestId != 0;
    const std::uint16_t id = retry ? m_currentAttempt->requestId : GetNextRequestId();
    if (m_currentAttempt)
        m_currentAttempt->requestId = id;
    m_pendingTimer = m_commandTimers->StartTimer(id, milliseconds);
    if (!m_pendingTimer.IsValid()) {
        // Without a timer nothing would ever end this attempt.
        EndAttempt(kAttemptFailure);
        return 0;
    }
    m_pending.requestId = id;
    return id;
}

std::uint8_t* CGvcpChannel::CommandPayload()
{
    return m_sendBuffer.data() + kHeaderSize;
}

bool CGvcpChannel::SendCommandAttempt(std::int32_t kind, const CDevice* sender, std::uint32_t milliseconds,
                                      std::uint32_t destination, GVCP_FLAGS flags, std::uint16_t command,
                                      std::uint16_t length)
{
    const std::uint16_t id = BeginCommand(kind, sender, milliseconds);
    if (id == 0)
        return false;
    WriteCommandHeader(m_sendBuffer.data(), flags, command, length, id);
    m_pending.destination = destination;
    m_pending.destinationPort = kPort;
    const std::size_t size = kHeaderSize + length;
    if (m_heldCommand != nullptr) {
        std::copy_n(m_sendBuffer.begin(), size, m_heldCommand->bytes.begin());
        m_heldCommand->size = size;
        m_heldCommand->destination = destination;
        return true;
    }
    SendToDevice(destination, m_sendBuffer.data(), size);
    return true;
}

std::size_t CGvcpChannel::SendToDevice(std::uint32_t ip, const void* data, std::size_t size, bool* viaFirstSocket)
{
    if (viaFirstSocket != nullptr)
        *viaFirstSocket = false;
    if (!m_socket)
        return 0;
    // The interface that heard the camera, if the routing table would not
    // choose it anyway: with two interfaces in one subnet (link-local
    // addressing does that) it sends every camera's commands out of the first.
    if (ip != kBroadcastAddress) {
        const SLocalInterface through = m_owner.RouteTo(ip);
        if (through.index != 0) {
            const std::size_t sent = m_socket->SendThrough(data, size, ip, kPort, through);
            if (sent != 0)
                return sent;
            // The interface is gone: the routing table's choice.
        }
    }
    const std::size_t sent = m_socket->SendTo(data, size, asio::ip::address_v4(ip), kPort);
    if (viaFirstSocket != nullptr)
        *viaFirstSocket = ip != kBroadcastAddress && sent != 0;
    return sent;
}

void CGvcpChannel::CompleteUnacknowledged(GVCP_FLAGS flags, bool storeStatus)
{
    if ((flags & kGvcpFlagAcknowledge) != 0)
        return;
    EndAttempt(kAttemptSuccess, [storeStatus](SOperationOutputs& outputs) {
        if (storeStatus) {
            outputs.statusWritten = true;
            outputs.status = GEV_STATUS_SUCCESS;
        }
    });
}

void CGvcpChannel::RefuseOversize(bool storeStatus)
{
    EndAttempt(kAttemptFailure, [storeStatus](SOperationOutputs& outputs) {
        if (storeStatus) {
            outputs.statusWritten = true;
            outputs.status = GEV_STATUS_INVALID_PARAMETER;
        }
    });
}

// ---- control channel ----

void CGvcpChannel::ClaimControl(CDevice* device, std::uint32_t ms)
{
    PutWriteRegister(CommandPayload(), kRegControlChannelPrivilege, kPrivilegeExclusiveAccess);
    SendCommandAttempt(kPendingClaimControl, device, ms, device->GetIpAddress(), kGvcpFlagAcknowledge, kWriteRegCmd,
                       kWriteRegisterLength);
}

void CGvcpChannel::ReleaseControl(CDevice* device, std::uint32_t ms)
{
    PutWriteRegister(CommandPayload(), kRegControlChannelPrivilege, 0);
    SendCommandAttempt(kPendingReleaseControl, device, ms, device->GetIpAddress(), kGvcpFlagAcknowledge, kWriteRegCmd,
                       kWriteRegisterLength);
}

void CGvcpChannel::SendReleaseControl(const CDevice* device, std::uint16_t requestId)
{
    if (device == nullptr)
        return;
    // A buffer of its own: this also runs on the exiting caller's thread while
    // the worker may be building a command in the shared send buffer.
    std::uint8_t message[kHeaderSize + kWriteRegisterLength] = {};
    WriteCommandHeader(message, kGvcpFlagAcknowledge, kWriteRegCmd, kWriteRegisterLength, requestId);
    PutWriteRegister(message + kHeaderSize, kRegControlChannelPrivilege, 0);
    SendToDevice(device->GetIpAddress(), message, sizeof(message));
}

// ---- registers ----

void CGvcpChannel::WriteRegister(const CDevice* device, std::uint32_t address, std::uint32_t value, GVCP_FLAGS flags,
                                 std::uint32_t ms)
{
    PutWriteRegister(CommandPayload(), address, value);
    if (SendCommandAttempt(kPendingWriteRegister, device, ms, device->GetIpAddress(), flags, kWriteRegCmd,
                           kWriteRegisterLength))
        CompleteUnacknowledged(flags, true);
}

void CGvcpChannel::ReadRegister(const CDevice* device, std::uint32_t address, GVCP_FLAGS flags, std::uint32_t ms)
{
    m_pending.expectedCount = 1;
    PutU32(CommandPayload(), address);
    // A read always waits for its answer: only the acknowledge bit is sent.
    SendCommandAttempt(kPendingReadRegister, device, ms, device->GetIpAddress(), flags & kGvcpFlagAcknowledge,
                       kReadRegCmd, kReadRegisterLength);
}

void CGvcpChannel::WriteRegisters(const CDevice* device, std::uint16_t count, const std::uint32_t* addresses,
                                  const std::uint32_t* values, GVCP_FLAGS flags, std::uint32_t ms)
{
    if (count > kMaxWriteRegisters) {
        RefuseOversize(true);
        return;
    }
    m_pending.expectedCount = count;
    std::uint8_t* payload = CommandPayload();
    for (std::size_t i = 0; i < count; ++i)
        PutWriteRegister(payload + kWriteRegisterLength * i, addresses[i], values[i]);
    if (SendCommandAttempt(kPendingWriteRegisters, device, ms, device->GetIpAddress(), flags, kWriteRegCmd,
                           static_cast<std::uint16_t>(kWriteRegisterLength * count)))
        CompleteUnacknowledged(flags, true);
}

void CGvcpChannel::ReadRegisters(const CDevice* device, std::uint16_t count, const std::uint32_t* addresses,
                                 GVCP_FLAGS flags, std::uint32_t ms)
{
    if (count > kMaxReadRegisters) {
        RefuseOversize(true);
        return;
    }
    m_pending.expectedCount = count;
    std::uint8_t* payload = CommandPayload();
    for (std::size_t i = 0; i < count; ++i)
        PutU32(payload + 4 * i, addresses[i]);
    SendCommandAttempt(kPendingReadRegisters, device, ms, device->GetIpAddress(), flags & kGvcpFlagAcknowledge,
                       kReadRegCmd, static_cast<std::uint16_t>(4 * count));
}

// ---- memory ----

void CGvcpChannel::ReadMemory(const CDevice* device, std::uint32_t address, std::uint16_t size, GVCP_FLAGS flags,
                              std::uint32_t ms)
{
    if (size > kMaxMemoryBytes) {
        RefuseOversize(true);
        return;
    }
    m_pending.expectedCount = size;
    m_pending.expectedMemoryAddress = address;
    std::uint8_t* payload = CommandPayload();
    PutU32(payload, address);
    PutU16(payload + 4, 0);
    PutU16(payload + 6, size);
    SendCommandAttempt(kPendingReadMemory, device, ms, device->GetIpAddress(), flags & kGvcpFlagAcknowledge,
                       kReadMemCmd, kReadMemoryLength);
}

void CGvcpChannel::WriteMemory(const CDevice* device, std::uint32_t address, std::uint16_t size,
                               const std::uint8_t* data, GVCP_FLAGS flags, std::uint32_t ms)
{
    if (size > kMaxMemoryBytes) {
        RefuseOversize(true);
        return;
    }
    std::uint8_t* payload = CommandPayload();
    PutU32(payload, address);
    std::copy_n(data, size, payload + 4);
    if (SendCommandAttempt(kPendingWriteMemory, device, ms, device->GetIpAddress(), flags, kWriteMemCmd,
                           static_cast<std::uint16_t>(4 + size)))
        CompleteUnacknowledged(flags, true);
}

// ---- discovery and IP configuration ----

void CGvcpChannel::DiscoverAt(std::uint32_t ipAddress, std::uint32_t ms)
{
    SendCommandAttempt(kPendingDiscoveryOne, nullptr, ms, ipAddress, kGvcpFlagAcknowledge, kDiscoveryCmd, 0);
}

bool CGvcpChannel::SendDiscovery(GVCP_FLAGS flags, std::uint32_t milliseconds)
{
    if (!m_socket)
        return false;
    m_socket->UpdateInterfaces();
    if (!m_socket->HasInterfaceSockets())
        return false;
    // Without a timer the attempt has already completed as a failure.
    SendCommandAttempt(kPendingDiscoveryAll, nullptr, milliseconds, kBroadcastAddress, flags, kDiscoveryCmd, 0);
    return true;
}

bool CGvcpChannel::SendDiscoveryLocking(GVCP_FLAGS flags, std::uint32_t milliseconds)
{
    CLock lock(m_lock);
    return SendDiscovery(flags, milliseconds);
}

void CGvcpChannel::ForceIpAddress(const CDevice* device, std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway,
                                  GVCP_FLAGS flags, std::uint32_t ms)
{
    std::uint8_t* payload = CommandPayload();
    std::memset(payload, 0, kForceIpMessageSize - kHeaderSize); // the reserved fields go out as zero
    const std::uint64_t mac = device->GetMacAddress();
    PutU16(payload + 2, static_cast<std::uint16_t>(mac >> 32));
    PutU32(payload + 4, static_cast<std::uint32_t>(mac));
    PutU32(payload + 20, ip);
    PutU32(payload + 36, mask);
    PutU32(payload + 52, gateway);
    // The broadcast reaches every camera; only this one, at its old or its
    // new address, answers for it.
    m_pending.forceIpFrom = {device->GetIpAddress(), ip};
    // A camera that takes address 0 falls back to its own configuration and
    // does not answer.
    if (SendCommandAttempt(kPendingForceIp, device, ms, kBroadcastAddress, flags, kForceIpCmd,
                           kForceIpMessageSize - kHeaderSize))
        CompleteUnacknowledged(ip == 0 ? GVCP_FLAGS{0} : flags, true);
}

} // namespace ovra
