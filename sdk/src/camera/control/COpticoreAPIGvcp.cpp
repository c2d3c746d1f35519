// COpticoreAPI: the GVCP commands. Public operations run the queued pattern;
// each attempt's task builds one command in the send buffer and sends it.
#include "api/COpticoreAPI.h"
#include "devices/CDeviceDirectory.h"
#include "CSocket.h"

#include <algorithm>
#include <cstring>

namespace ovra {

using namespace gvcp;

namespace {

constexpr std::uint16_t kReadMemoryLength = 8;

} // namespace

std::uint16_t COpticoreAPI::GetNextRequestId()
{
    std::lock_guard<std::mutex> lock(m_requestIdLock);
    ++m_requestIdCounter;
    if (m_requestIdCounter == 0)
        ++m_requestIdCounter;
    return m_requestIdCounter;
}

bool COpticoreAPI::WriteCommandHeader(std::uint8_t* buffer, GVCP_FLAGS flags, std::uint16_t command,
                                      std::uint16_t length, std::uint16_t requestId)
{
    buffer[0] = kKey;
    buffer[1] = flags;
    PutU16(buffer + 2, command);
    PutU16(buffer + 4, length);
    PutU16(buffer + 6, requestId);
    return true;
}

bool COpticoreAPI::CheckAcknowledge(const std::uint8_t* buffer, std::size_t size, std::uint16_t answer,
                                    std::uint16_t ackId, std::uint32_t senderAddress, std::uint16_t senderPort)
{
    if (buffer == nullptr || size < kHeaderSize || !m_socket)
        return false;
    if (GetU16(buffer + 2) != answer || GetU16(buffer + 6) != ackId)
        return false;
    return m_pending.ComesFromDestination(senderAddress, senderPort);
}

std::uint16_t COpticoreAPI::BeginCommand(std::int32_t kind, const CDevice* sender, std::uint32_t milliseconds)
{
    // The entries are the list's own and never const; a read takes its
    // device const only to promise that it changes nothing of it.
    m_pending.Begin(kind, const_cast<CDevice*>(sender));
    const std::uint16_t id = GetNextRequestId();
    m_pendingTimer = m_commandTimers->StartTimer(id, milliseconds);
    if (!m_pendingTimer.IsValid()) {
        // Without a timer nothing would ever end this attempt.
        m_pending.kind = kPendingNone;
        CompleteOperation(kAttemptFailure);
        return 0;
    }
    m_pending.requestId = id;
    return id;
}

std::uint8_t* COpticoreAPI::CommandPayload()
{
    return m_sendBuffer.data() + kHeaderSize;
}

bool COpticoreAPI::SendCommandAttempt(std::int32_t kind, const CDevice* sender, std::uint32_t milliseconds,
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

std::size_t COpticoreAPI::SendToDevice(std::uint32_t ip, const void* data, std::size_t size, bool* viaFirstSocket)
{
    if (viaFirstSocket != nullptr)
        *viaFirstSocket = false;
    if (!m_socket)
        return 0;
    // The interface that heard the camera, if the routing table would not
    // choose it anyway: with two interfaces in one subnet (link-local
    // addressing does that) it sends every camera's commands out of the first.
    if (ip != kBroadcastAddress) {
        const SLocalInterface through = RouteTo(ip);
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

void COpticoreAPI::CompleteUnacknowledged(GVCP_FLAGS flags, bool storeStatus)
{
    if ((flags & kGvcpFlagAcknowledge) != 0)
        return;
    m_pending.kind = kPendingNone;
    CompleteOperation(kAttemptSuccess, [storeStatus](SOperationOutputs& outputs) {
        if (storeStatus) {
            outputs.statusWritten = true;
            outputs.status = GEV_STATUS_SUCCESS;
        }
    });
}

void COpticoreAPI::RefuseOversize(bool storeStatus)
{
    m_pending.kind = kPendingNone;
    CompleteOperation(kAttemptFailure, [storeStatus](SOperationOutputs& outputs) {
        if (storeStatus) {
            outputs.statusWritten = true;
            outputs.status = GEV_STATUS_INVALID_PARAMETER;
        }
    });
}

bool COpticoreAPI::CheckConnectedDevice(const CDevice* device)
{
    return device != nullptr && device->IsConnected();
}

bool COpticoreAPI::RunDeviceOperation(const char* operation, const CDevice* device, bool argumentsHold, double timeout,
                                      const std::shared_ptr<SOperationOutputs>& outputs, AttemptRef body)
{
    if (RefuseOnWorker(operation))
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    if (!CheckConnectedDevice(device) || !argumentsHold)
        return false;
    return RunOnCaller(timeout, outputs, body);
}

// ---- control channel ----

bool COpticoreAPI::Connect(CDevice* device, _GEV_STATUS* status)
{
    if (RefuseOnWorker("Connect") || device == nullptr)
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    auto outputs = NewOutputs();
    const bool ok = RunQueued(0.0, outputs, [this, device](std::uint32_t ms) { ConnectTask(device, ms); });
    CopyStatus(*outputs, status);
    return ok;
}

void COpticoreAPI::ConnectTask(CDevice* device, std::uint32_t ms)
{
    if (device->GetDeviceType() == ovra_DEVICE_TYPE_U3V) {
        ConnectU3VTask(device);
        return;
    }
    if (device->GetDeviceType() != ovra_DEVICE_TYPE_GEV) {
        // Any other type fails at once rather than leaving its caller
        // without a result.
        device->SetConnected(false);
        m_pending.kind = kPendingNone;
        CompleteOperation(kAttemptFailure);
        return;
    }
    PutWriteRegister(CommandPayload(), kRegControlChannelPrivilege, kPrivilegeExclusiveAccess);
    SendCommandAttempt(kPendingClaimControl, device, ms, device->GetIpAddress(), kGvcpFlagAcknowledge, kWriteRegCmd,
                       kWriteRegisterLength);
}

bool COpticoreAPI::Disconnect(CDevice* device)
{
    if (RefuseOnWorker("Disconnect") || device == nullptr)
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    // A lost camera, or a handle that was never connected, holds no channel:
    // its release would wait for an answer that cannot come, or reach
    // whatever camera has its address now and end that one's session.
    if (device->GetDeviceType() != ovra_DEVICE_TYPE_U3V && !device->IsConnected())
        return true;
    return RunQueued(0.0, nullptr, [this, device](std::uint32_t ms) { DisconnectTask(device, ms); });
}

void COpticoreAPI::DisconnectTask(CDevice* device, std::uint32_t ms)
{
    if (device->GetDeviceType() == ovra_DEVICE_TYPE_U3V) {
        DisconnectU3VTask(device);
        return;
    }
    if (AddressTakenByAnother(device)) {
        // The channel at this address is the other entry's (its camera took
        // the address of this one's): only this handle's session ends, and
        // the image engine, which knows streams by address, keeps the other's.
        device->SetHeartbeatRequestId(0);
        if (device->IsConnected()) {
            device->SetConnected(false);
            NotifyConnection(device, false);
        }
        m_pending.kind = kPendingNone;
        CompleteOperation(kAttemptSuccess);
        return;
    }
    PutWriteRegister(CommandPayload(), kRegControlChannelPrivilege, 0);
    SendCommandAttempt(kPendingReleaseControl, device, ms, device->GetIpAddress(), kGvcpFlagAcknowledge, kWriteRegCmd,
                       kWriteRegisterLength);
}

bool COpticoreAPI::AddressTakenByAnother(const CDevice* device) const
{
    return m_directory->FindFirst([device](const CDevice& entry) {
        return &entry != device && entry.GetIpAddress() == device->GetIpAddress() && entry.IsConnected() &&
               entry.GetDeviceType() == ovra_DEVICE_TYPE_GEV;
    }) != nullptr;
}

void COpticoreAPI::SendReleaseControl(const CDevice* device, std::uint16_t requestId)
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

void COpticoreAPI::ReleaseControlChannels()
{
    std::lock_guard<std::mutex> initLock(m_initLock);
    if (m_stopped)
        return;
    for (CDevice* device : ConnectedDevices()) {
        if (device->GetDeviceType() == ovra_DEVICE_TYPE_GEV)
            SendReleaseControl(device, GetNextRequestId());
    }
}

// ---- registers ----

bool COpticoreAPI::SetRegister(CDevice* device, std::uint32_t address, std::uint32_t value, _GEV_STATUS* status,
                               double timeout, GVCP_FLAGS flags)
{
    auto outputs = NewOutputs();
    const bool ok = RunDeviceOperation("SetRegister", device, true, timeout, outputs,
                                       [&](std::uint32_t ms) { SetRegisterTask(device, address, value, flags, ms); });
    CopyStatus(*outputs, status);
    return ok;
}

void COpticoreAPI::SetRegisterTask(const CDevice* device, std::uint32_t address, std::uint32_t value, GVCP_FLAGS flags,
                                   std::uint32_t ms)
{
    PutWriteRegister(CommandPayload(), address, value);
    if (SendCommandAttempt(kPendingWriteRegister, device, ms, device->GetIpAddress(), flags, kWriteRegCmd,
                           kWriteRegisterLength))
        CompleteUnacknowledged(flags, true);
}

bool COpticoreAPI::GetRegister(const CDevice* device, std::uint32_t address, std::uint32_t* value, _GEV_STATUS* status,
                               double timeout, GVCP_FLAGS flags)
{
    auto outputs = NewOutputs();
    const bool ok = RunDeviceOperation("GetRegister", device, true, timeout, outputs,
                                       [&](std::uint32_t ms) { GetRegisterTask(device, address, flags, ms); });
    if (value != nullptr && outputs->valuesWritten && !outputs->values.empty())
        *value = outputs->values.front();
    CopyStatus(*outputs, status);
    return ok;
}

void COpticoreAPI::GetRegisterTask(const CDevice* device, std::uint32_t address, GVCP_FLAGS flags, std::uint32_t ms)
{
    m_pending.expectedCount = 1;
    PutU32(CommandPayload(), address);
    // A read always waits for its answer: only the acknowledge bit is sent.
    SendCommandAttempt(kPendingReadRegister, device, ms, device->GetIpAddress(), flags & kGvcpFlagAcknowledge,
                       kReadRegCmd, kReadRegisterLength);
}

bool COpticoreAPI::SetRegisterMulti(CDevice* device, std::uint16_t count, const std::uint32_t* addresses,
                                    const std::uint32_t* values, std::uint16_t* written, _GEV_STATUS* status,
                                    double timeout, GVCP_FLAGS flags)
{
    const bool arraysGiven = count == 0 || (addresses != nullptr && values != nullptr);
    auto outputs = NewOutputs();
    const bool ok = RunDeviceOperation(
        "SetRegisterMulti", device, arraysGiven, timeout, outputs,
        [&](std::uint32_t ms) { SetRegisterMultiTask(device, count, addresses, values, flags, ms); });
    if (written != nullptr && outputs->countWritten)
        *written = outputs->count;
    CopyStatus(*outputs, status);
    return ok;
}

void COpticoreAPI::SetRegisterMultiTask(const CDevice* device, std::uint16_t count, const std::uint32_t* addresses,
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

bool COpticoreAPI::GetRegisterMulti(const CDevice* device, std::uint16_t count, const std::uint32_t* addresses,
                                    std::uint32_t* values, std::uint16_t* /*index*/, _GEV_STATUS* status,
                                    double timeout, GVCP_FLAGS flags)
{
    const bool arraysGiven = count == 0 || (addresses != nullptr && values != nullptr);
    auto outputs = NewOutputs();
    const bool ok = RunDeviceOperation(
        "GetRegisterMulti", device, arraysGiven, timeout, outputs,
        [&](std::uint32_t ms) { GetRegisterMultiTask(device, count, addresses, flags, ms); });
    if (outputs->valuesWritten)
        std::copy_n(outputs->values.begin(), std::min<std::size_t>(count, outputs->values.size()), values);
    CopyStatus(*outputs, status);
    return ok;
}

void COpticoreAPI::GetRegisterMultiTask(const CDevice* device, std::uint16_t count, const std::uint32_t* addresses,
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

bool COpticoreAPI::SetPacketDelay(CDevice* device, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    return SetRegister(device, kRegPacketDelay, m_defaultPacketDelay.load(), status, timeout, flags);
}

// ---- memory ----

bool COpticoreAPI::GetMemory(const CDevice* device, std::uint32_t address, std::uint16_t size, std::uint8_t* data,
                             _GEV_STATUS* status, double timeout, GVCP_FLAGS flags, std::uint16_t* refusal)
{
    const bool bufferHolds = size % 4 == 0 && (size == 0 || data != nullptr);
    auto outputs = NewOutputs();
    const bool ok = RunDeviceOperation("GetMemory", device, bufferHolds, timeout, outputs,
                                       [&](std::uint32_t ms) { GetMemoryTask(device, address, size, flags, ms); });
    if (outputs->bytesWritten)
        std::copy_n(outputs->bytes.begin(), std::min<std::size_t>(size, outputs->bytes.size()), data);
    CopyStatus(*outputs, status);
    if (refusal != nullptr)
        *refusal = outputs->refusal;
    return ok;
}

void COpticoreAPI::GetMemoryTask(const CDevice* device, std::uint32_t address, std::uint16_t size, GVCP_FLAGS flags,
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

bool COpticoreAPI::SetMemory(CDevice* device, std::uint32_t address, std::uint16_t size, const std::uint8_t* data,
                             _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    const bool bufferHolds = size % 4 == 0 && (size == 0 || data != nullptr);
    auto outputs = NewOutputs();
    const bool ok = RunDeviceOperation("SetMemory", device, bufferHolds, timeout, outputs, [&](std::uint32_t ms) {
        SetMemoryTask(device, address, size, data, flags, ms);
    });
    CopyStatus(*outputs, status);
    return ok;
}

void COpticoreAPI::SetMemoryTask(const CDevice* device, std::uint32_t address, std::uint16_t size,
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

bool COpticoreAPI::FindDevice(std::uint32_t ipAddress, double timeout)
{
    return FindDevice(ipAddress, timeout, nullptr);
}

bool COpticoreAPI::FindDevice(std::uint32_t ipAddress, double timeout, std::uint64_t* answeredMac)
{
    if (RefuseOnWorker("FindDevice"))
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    for (CDevice* device : DevicesAt(ipAddress)) {
        if (!device->IsConnected())
            device->SetOnNetwork(false);
    }
    auto outputs = NewOutputs();
    const bool ok = RunQueued(timeout, outputs, [this, ipAddress](std::uint32_t ms) { FindDeviceTask(ipAddress, ms); });
    if (ok && answeredMac != nullptr)
        *answeredMac = outputs->answeredMac;
    return ok;
}

void COpticoreAPI::FindDeviceTask(std::uint32_t ipAddress, std::uint32_t ms)
{
    m_directory->DestroyLeavingDevices();
    SendCommandAttempt(kPendingDiscoveryOne, nullptr, ms, ipAddress, kGvcpFlagAcknowledge, kDiscoveryCmd, 0);
}

void COpticoreAPI::FindAllDevices(double timeout, std::uint8_t flags, ovra_DEVICE_TYPE filter)
{
    if (RefuseOnWorker("FindAllDevices"))
        return;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    MarkUnconnectedOffNetwork();
    // Every pass runs whatever the previous one ended with: a pass ends by
    // its time-out, which is its normal end. The first failing attempt stops
    // RunQueued's loop, so the passes are counted here.
    const double budget = timeout == 0.0 ? m_defaultTimeout.load() : timeout;
    for (int passes = AttemptCount(budget, m_retryPeriod.load()); passes > 0; --passes) {
        if (!RunQueued(m_retryPeriod.load() * 0.5, nullptr,
                       [this, flags](std::uint32_t ms) { FindAllDevicesTask(flags, ms); }) &&
            !IsRunning())
            break;
    }
    ApplyTypeFilter(filter);
}

void COpticoreAPI::FindAllDevicesTask(GVCP_FLAGS flags, std::uint32_t ms)
{
    BeginDiscoveryPass();
    const bool sent = SendDiscovery(flags, ms);
    EnumerateU3VDevices();
    if (!sent) {
        m_pending.kind = kPendingNone;
        CompleteOperation(kAttemptFailure);
    }
}

bool COpticoreAPI::SendDiscovery(GVCP_FLAGS flags, std::uint32_t milliseconds)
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

bool COpticoreAPI::ForceIpAddress(CDevice* device, std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway,
                                  _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    if (RefuseOnWorker("ForceIpAddress") || device == nullptr)
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    const std::uint32_t oldIp = device->GetIpAddress();
    auto outputs = NewOutputs();
    const bool ok = RunQueued(timeout, outputs,
                              [=](std::uint32_t ms) { ForceIpAddressTask(device, ip, mask, gateway, flags, ms); });
    CopyStatus(*outputs, status);
    if (ok) {
        device->SetIpAddresses(ip, mask, gateway);
        // The interfaces that heard the camera hear it at its new address.
        MoveSocketMapEntry(oldIp, ip);
    }
    return ok;
}

void COpticoreAPI::ForceIpAddressTask(const CDevice* device, std::uint32_t ip, std::uint32_t mask,
                                      std::uint32_t gateway, GVCP_FLAGS flags, std::uint32_t ms)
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
