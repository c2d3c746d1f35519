// COpticoreAPI: the public GVCP operations. Each holds the operation lock
// and runs its attempts on the GVCP channel, queued on the worker or on the
// caller's own thread; the channel builds and sends the commands.
#include "api/COpticoreAPI.h"
#include "control/CGvcpChannel.h"
#include "control/OperationOutputs.h"
#include "devices/CDeviceDirectory.h"

#include <algorithm>

namespace ovra {

using namespace gvcp;

// True tells the caller to give up at once. The operations below ask this before they take
// m_operationLock, so a call from the worker does not block on the lock either, while its holder
// waits for a task of that same worker.
bool COpticoreAPI::RefuseOnWorker(const char* operation)
{
    if (!IsWorkerThread())
        return false;
    // Waiting here would wait for a task that can only run after this one.
    LogMessage(nullptr, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0,
               std::string(operation) + " called on the camera API's worker thread; refused.", kEventSource);
    return true;
}

std::uint32_t COpticoreAPI::GetRemainingMs(std::chrono::steady_clock::time_point start, double budgetSeconds)
{
    return CGvcpChannel::GetRemainingMs(start, budgetSeconds);
}

// OnClaimAck comes here with m_pendingLock held, so nothing on this path may take that lock again:
// std::mutex is not recursive.
std::uint16_t COpticoreAPI::GetNextRequestId()
{
    return m_channel->GetNextRequestId();
}

bool COpticoreAPI::WriteCommandHeader(std::uint8_t* buffer, GVCP_FLAGS flags, std::uint16_t command,
                                      std::uint16_t length, std::uint16_t requestId)
{
    return m_channel->WriteCommandHeader(buffer, flags, command, length, requestId);
}

// The dispatcher passes the pending command's request id as ackId and holds m_pendingLock
// meanwhile, so the check must not lock it again.
bool COpticoreAPI::CheckAcknowledge(const std::uint8_t* buffer, std::size_t size, std::uint16_t answer,
                                    std::uint16_t ackId, std::uint32_t senderAddress, std::uint16_t senderPort)
{
    return m_channel->CheckAcknowledge(buffer, size, answer, ackId, senderAddress, senderPort);
}

std::size_t COpticoreAPI::SendToDevice(std::uint32_t ip, const void* data, std::size_t size, bool* viaFirstSocket)
{
    return m_channel->SendToDevice(ip, data, size, viaFirstSocket);
}

// Neither caller, OnClaimAck or ReleaseControlChannels, waits for an answer to this release.
// OnClaimAck sends it to give back a channel whose stream the image engine did not take.
void COpticoreAPI::SendReleaseControl(const CDevice* device, std::uint16_t requestId)
{
    m_channel->SendReleaseControl(device, requestId);
}

bool COpticoreAPI::SendDiscovery(GVCP_FLAGS flags, std::uint32_t milliseconds)
{
    return m_channel->SendDiscovery(flags, milliseconds);
}

std::int32_t COpticoreAPI::GetPendingCommand() const
{
    return m_channel->GetPendingKind();
}

void COpticoreAPI::SetPendingCommand(std::int32_t kind)
{
    m_channel->SetPendingKind(kind);
}

bool COpticoreAPI::CheckConnectedDevice(const CDevice* device)
{
    return device != nullptr && device->IsConnected();
}

// The common path of the register and memory calls. The bodies capture the caller's arguments by
// reference, so none of them may run after this has returned. An early false means that no body
// ran and no command was sent.
bool COpticoreAPI::RunDeviceOperation(const char* operation, const CDevice* device, bool argumentsHold, double timeout,
                                      const std::shared_ptr<SOperationOutputs>& outputs, AttemptRef body)
{
    if (RefuseOnWorker(operation))
        return false;
    // Locked before the connection is checked: Connect and Disconnect hold the same lock, so
    // neither can change the session between the check and the command.
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    if (!CheckConnectedDevice(device) || !argumentsHold)
        return false;
    return m_channel->RunOnCaller(timeout, outputs, body);
}

// ---- control channel ----

bool COpticoreAPI::Connect(CDevice* device, _GEV_STATUS* status)
{
    if (RefuseOnWorker("Connect") || device == nullptr)
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    auto outputs = CGvcpChannel::NewOutputs();
    // The task only starts the claim for a GEV camera. The attempt ends later, in OnClaimAck or by
    // its time-out, and the device is marked connected there, not here. The pointer is captured by
    // value because the task runs on the worker.
    const bool ok = m_channel->RunQueued(0.0, outputs, [this, device](std::uint32_t ms) { ConnectTask(device, ms); });
    // Copied whatever the result: a claim the camera refuses returns false, and its status in the
    // record is the only reason the caller gets.
    CGvcpChannel::CopyStatus(*outputs, status);
    return ok;
}

// Each path has to end the attempt or leave something pending that will, since the caller is
// waiting for the result.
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
        m_channel->EndAttempt(kAttemptFailure);
        return;
    }
    m_channel->ClaimControl(device, ms);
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
    // No record is passed because a release has no status to hand back: OnReleaseAck completes it
    // as a success whatever the acknowledge says.
    const bool released = m_channel->RunQueued(0.0, nullptr,
                                               [this, device](std::uint32_t ms) { DisconnectTask(device, ms); });
    // Callers waiting for its images leave now, not at their deadlines.
    EndWaitsOfUnconnectedDevices();
    return released;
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
        // Disconnect tested this on its own thread before the task was queued. The second test
        // keeps a session that has ended since from being announced as lost twice.
        if (device->IsConnected()) {
            device->SetConnected(false);
            NotifyConnection(device, false);
        }
        // No command was sent on this path, so no acknowledge would ever end the attempt.
        m_channel->EndAttempt(kAttemptSuccess);
        return;
    }
    // The rest happens in OnReleaseAck: it ends the image stream, notifies and clears the
    // connected mark.
    m_channel->ReleaseControl(device, ms);
}

// Only a connected GEV entry counts. One that is merely listed at the same address holds no
// control channel, so the normal release may go ahead.
bool COpticoreAPI::AddressTakenByAnother(const CDevice* device) const
{
    return m_directory->FindFirst([device](const CDevice& entry) {
        return &entry != device && entry.GetIpAddress() == device->GetIpAddress() && entry.IsConnected() &&
               entry.GetDeviceType() == ovra_DEVICE_TYPE_GEV;
    }) != nullptr;
}

// Sends the releases without waiting for answers, and leaves the devices' connected marks as they
// are.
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
    // Attempts write into this shared record, never through the caller's pointers. Those are
    // filled after the operation is over, so a late acknowledge cannot reach a variable that is
    // gone.
    auto outputs = CGvcpChannel::NewOutputs();
    const bool ok = RunDeviceOperation("SetRegister", device, true, timeout, outputs, [&](std::uint32_t ms) {
        m_channel->WriteRegister(device, address, value, flags, ms);
    });
    CGvcpChannel::CopyStatus(*outputs, status);
    return ok;
}

bool COpticoreAPI::GetRegister(const CDevice* device, std::uint32_t address, std::uint32_t* value, _GEV_STATUS* status,
                               double timeout, GVCP_FLAGS flags)
{
    auto outputs = CGvcpChannel::NewOutputs();
    const bool ok = RunDeviceOperation("GetRegister", device, true, timeout, outputs,
                                       [&](std::uint32_t ms) { m_channel->ReadRegister(device, address, flags, ms); });
    // The value is stored whenever the acknowledge held it, even next to a failure status, so only
    // the return value tells whether the read succeeded. The test for empty guards front(), which
    // is undefined on an empty vector.
    if (value != nullptr && outputs->valuesWritten && !outputs->values.empty())
        *value = outputs->values.front();
    CGvcpChannel::CopyStatus(*outputs, status);
    return ok;
}

bool COpticoreAPI::SetRegisterMulti(CDevice* device, std::uint16_t count, const std::uint32_t* addresses,
                                    const std::uint32_t* values, std::uint16_t* written, _GEV_STATUS* status,
                                    double timeout, GVCP_FLAGS flags)
{
    const bool arraysGiven = count == 0 || (addresses != nullptr && values != nullptr);
    auto outputs = CGvcpChannel::NewOutputs();
    const bool ok = RunDeviceOperation(
        "SetRegisterMulti", device, arraysGiven, timeout, outputs,
        [&](std::uint32_t ms) { m_channel->WriteRegisters(device, count, addresses, values, flags, ms); });
    // Also filled on a refusal: if the camera stops at the third of five registers and its index
    // says 2, *written becomes 2 and the call returns false.
    if (written != nullptr && outputs->countWritten)
        *written = outputs->count;
    CGvcpChannel::CopyStatus(*outputs, status);
    return ok;
}

bool COpticoreAPI::GetRegisterMulti(const CDevice* device, std::uint16_t count, const std::uint32_t* addresses,
                                    std::uint32_t* values, std::uint16_t* /*index*/, _GEV_STATUS* status,
                                    double timeout, GVCP_FLAGS flags)
{
    const bool arraysGiven = count == 0 || (addresses != nullptr && values != nullptr);
    auto outputs = CGvcpChannel::NewOutputs();
    const bool ok = RunDeviceOperation(
        "GetRegisterMulti", device, arraysGiven, timeout, outputs,
        [&](std::uint32_t ms) { m_channel->ReadRegisters(device, count, addresses, flags, ms); });
    // valuesWritten means that the acknowledge held every value asked, so a partial answer leaves
    // the array untouched. With count 0 the array may be null; the minimum is then 0 and nothing
    // is copied.
    if (outputs->valuesWritten)
        std::copy_n(outputs->values.begin(), std::min<std::size_t>(count, outputs->values.size()), values);
    CGvcpChannel::CopyStatus(*outputs, status);
    return ok;
}

bool COpticoreAPI::SetPacketDelay(CDevice* device, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    // The default is loaded once, so repeated attempts write the same value even if it changes
    // meanwhile.
    return SetRegister(device, kRegPacketDelay, m_defaultPacketDelay.load(), status, timeout, flags);
}

// ---- memory ----

bool COpticoreAPI::GetMemory(const CDevice* device, std::uint32_t address, std::uint16_t size, std::uint8_t* data,
                             _GEV_STATUS* status, double timeout, GVCP_FLAGS flags, std::uint16_t* refusal)
{
    // Memory commands move whole 32-bit words: a size of 6 leaves 2 over and is refused before
    // anything is sent. Size 0 passes even with a null buffer.
    const bool bufferHolds = size % 4 == 0 && (size == 0 || data != nullptr);
    auto outputs = CGvcpChannel::NewOutputs();
    const bool ok = RunDeviceOperation("GetMemory", device, bufferHolds, timeout, outputs, [&](std::uint32_t ms) {
        m_channel->ReadMemory(device, address, size, flags, ms);
    });
    // The bytes are there only after a complete success, so a failed read never leaves the buffer
    // half filled.
    if (outputs->bytesWritten)
        std::copy_n(outputs->bytes.begin(), std::min<std::size_t>(size, outputs->bytes.size()), data);
    CGvcpChannel::CopyStatus(*outputs, status);
    // OnReadMemoryAck turns every failure into GEV_STATUS_ERROR in the status and keeps the
    // camera's own code here. A read refused with GEV_STATUS_ACCESS_DENIED thus gives that code as
    // refusal but GEV_STATUS_ERROR as status.
    if (refusal != nullptr)
        *refusal = outputs->refusal;
    return ok;
}

bool COpticoreAPI::SetMemory(CDevice* device, std::uint32_t address, std::uint16_t size, const std::uint8_t* data,
                             _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    const bool bufferHolds = size % 4 == 0 && (size == 0 || data != nullptr);
    auto outputs = CGvcpChannel::NewOutputs();
    // The caller's data is handed on by pointer, so it must stay unchanged until the call returns.
    const bool ok = RunDeviceOperation("SetMemory", device, bufferHolds, timeout, outputs, [&](std::uint32_t ms) {
        m_channel->WriteMemory(device, address, size, data, flags, ms);
    });
    CGvcpChannel::CopyStatus(*outputs, status);
    return ok;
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
    // Entries at this address lose their mark first, so a camera that stays silent does not keep
    // an old one. A connected camera is left alone.
    for (CDevice* device : DevicesAt(ipAddress)) {
        if (!device->IsConnected())
            device->SetOnNetwork(false);
    }
    auto outputs = CGvcpChannel::NewOutputs();
    const bool ok = m_channel->RunQueued(timeout, outputs,
                                         [this, ipAddress](std::uint32_t ms) { FindDeviceTask(ipAddress, ms); });
    // The dispatcher builds the MAC from 16 high and 32 low bits: 0x0011 and 0x22334455 give
    // 0x001122334455. Without an answer the caller's variable keeps its value.
    if (ok && answeredMac != nullptr)
        *answeredMac = outputs->answeredMac;
    return ok;
}

void COpticoreAPI::FindDeviceTask(std::uint32_t ipAddress, std::uint32_t ms)
{
    m_directory->DestroyLeavingDevices();
    m_channel->DiscoverAt(ipAddress, ms);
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
    const double retryPeriod = m_channel->GetRetryPeriod();
    // A time-out of exactly 0.0 selects the channel's default.
    const double budget = timeout == 0.0 ? m_channel->GetDefaultTimeout() : timeout;
    for (int passes = CGvcpChannel::AttemptCount(budget, retryPeriod); passes > 0; --passes) {
        // Each pass listens for half a retry period: a period of 0.4 s gives 0.2 s. As false is
        // the usual result, it stops the loop only when the API is no longer running either.
        if (!m_channel->RunQueued(retryPeriod * 0.5, nullptr,
                                  [this, flags](std::uint32_t ms) { FindAllDevicesTask(flags, ms); }) &&
            !IsRunning())
            break;
    }
    ApplyTypeFilter(filter);
}

void COpticoreAPI::FindAllDevicesTask(GVCP_FLAGS flags, std::uint32_t ms)
{
    // The pass is opened before the broadcast goes out, so that its answers fall inside it;
    // OperationTimeoutTask closes it.
    BeginDiscoveryPass();
    const bool sent = m_channel->SendDiscovery(flags, ms);
    // Done even when the broadcast could not be sent, so U3V cameras are still looked for. GVCP
    // answers that arrive meanwhile wait for the worker to finish this task.
    EnumerateU3VDevices();
    // Only a failed send ends the attempt here. After a successful one the broadcast stays pending
    // until its time-out, because any number of cameras may answer.
    if (!sent)
        m_channel->EndAttempt(kAttemptFailure);
}

bool COpticoreAPI::ForceIpAddress(CDevice* device, std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway,
                                  _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    if (RefuseOnWorker("ForceIpAddress") || device == nullptr)
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    // Kept now because SetIpAddresses below overwrites it, and the socket map still knows the
    // camera by this address.
    const std::uint32_t oldIp = device->GetIpAddress();
    auto outputs = CGvcpChannel::NewOutputs();
    // Everything is captured by value for the worker. Unlike the register calls, this one does not
    // ask for a connected device.
    const bool ok = m_channel->RunQueued(
        timeout, outputs, [=](std::uint32_t ms) { m_channel->ForceIpAddress(device, ip, mask, gateway, flags, ms); });
    CGvcpChannel::CopyStatus(*outputs, status);
    // The entry changes only once the camera has acknowledged; after a failure, both the device
    // and the socket map keep the old address.
    if (ok) {
        device->SetIpAddresses(ip, mask, gateway);
        // The interfaces that heard the camera hear it at its new address.
        MoveSocketMapEntry(oldIp, ip);
    }
    return ok;
}

} // namespace ovra
