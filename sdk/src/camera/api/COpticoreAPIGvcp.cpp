// COpticoreAPI: the public GVCP operations. Each holds the operation lock
// and runs its attempts on the GVCP channel, queued on the worker or on the
// caller's own thread; the channel builds and sends the commands.
#include "api/COpticoreAPI.h"
#include "api/CEventDispatcher.h"
#include "devices/CDevice.h"
#include "control/GvcpTypes.h"
#include "control/CGvcpChannel.h"
#include "control/OperationOutputs.h"
#include "control/CSocketRoutes.h"
#include "devices/CDeviceDirectory.h"
#include "devices/CU3VCameras.h"
#include "devices/CDiscoveryListing.h"
#include "stream/CImageEngines.h"
#include "CTaskWorker.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ovra {

using namespace gvcp;

namespace {

// A rest of the time-out below this share of a retry period gets no pass of
// its own (it only rounds the clock's drift).
constexpr double kShortestPassShare = 0.05;

// Whole retry periods, and one more for a rest worth a pass of its own.
int DiscoveryPassCount(const CGvcpChannel::SCallBudget& call, double retryPeriod)
{
    if (!call.bounded)
        return 1;
    const double passes = std::ceil(call.seconds / retryPeriod - kShortestPassShare);
    return passes < 1.0 ? 1 : passes >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(passes);
}

} // namespace

bool COpticoreAPI::RefuseOnWorker(const char* operation)
{
    // Every camera call starts here: no reason is set for it yet.
    CLastError::ClearReason();
    // On the worker a call would wait for a task that can only run after
    // this one; inside a handler it would re-enter the library from an event,
    // which on the event thread holds up every event behind it.
    const char* where = nullptr;
    if (m_worker->IsOwnThread())
        where = " called on the camera API's worker thread; refused.";
    else if (CEventDispatcher::InCallback() && CEventDispatcher::IsEventThread())
        where = " called inside an event callback, on the camera API's event thread; refused.";
    else if (CEventDispatcher::InCallback())
        where = " called inside an event callback; refused.";
    if (where == nullptr)
        return false;
    m_lastError.Fail(OVRA_ERROR_IN_CALLBACK);
    // Inside a log callback this log is dropped; the result and the last
    // error still say it.
    LogMessage(nullptr, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0, operation + std::string(where), kEventSource);
    return true;
}

std::uint32_t COpticoreAPI::GetRemainingMs(std::chrono::steady_clock::time_point start, double budgetSeconds)
{
    return CGvcpChannel::GetRemainingMs(start, budgetSeconds);
}

std::uint16_t COpticoreAPI::GetNextRequestId()
{
    return m_channel->GetNextRequestId();
}

bool COpticoreAPI::WriteCommandHeader(std::uint8_t* buffer, GVCP_FLAGS flags, std::uint16_t command,
                                      std::uint16_t length, std::uint16_t requestId)
{
    return m_channel->WriteCommandHeader(buffer, flags, command, length, requestId);
}

bool COpticoreAPI::CheckAcknowledge(const std::uint8_t* buffer, std::size_t size, std::uint16_t answer,
                                    std::uint16_t ackId, std::uint32_t senderAddress, std::uint16_t senderPort)
{
    return m_channel->CheckAcknowledgeLocking(buffer, size, answer, ackId, senderAddress, senderPort);
}

std::size_t COpticoreAPI::SendToDevice(std::uint32_t ip, const void* data, std::size_t size, bool* viaFirstSocket)
{
    return m_channel->SendToDevice(ip, data, size, viaFirstSocket);
}

void COpticoreAPI::SendReleaseControl(const CDevice* device, std::uint16_t requestId)
{
    m_channel->SendReleaseControl(device, requestId);
}

bool COpticoreAPI::SendDiscovery(GVCP_FLAGS flags, std::uint32_t milliseconds)
{
    return m_channel->SendDiscoveryLocking(flags, milliseconds);
}

std::int32_t COpticoreAPI::GetPendingCommand() const
{
    return m_channel->GetPendingKind();
}

void COpticoreAPI::SetPendingCommand(std::int32_t kind)
{
    m_channel->SetPendingKind(kind);
}

namespace {

// Waits for the operation lock within the call's budget; a turn that did not
// come in time is the reason the call failed (CLastError::Fail).
bool TakeTurnWithin(CLastError& lastError, std::unique_lock<CTurnLock>& turn, const CGvcpChannel::SCallBudget& call)
{
    CLastError::ClearReason();
    if (!call.bounded) {
        turn.lock();
        return true;
    }
    if (turn.try_lock_until(call.deadline))
        return true;
    lastError.Fail(OVRA_ERROR_TIMEOUT);
    return false;
}

} // namespace

bool COpticoreAPI::TakeTurn(std::unique_lock<CTurnLock>& turn, double timeout, Clock::time_point callStart)
{
    return TakeTurnWithin(m_lastError, turn, m_channel->CallBudget(timeout, callStart));
}

std::unique_lock<CTurnLock> COpticoreAPI::TakeConnectTurn()
{
    std::unique_lock<CTurnLock> turn(m_operationLock, std::defer_lock);
    TakeTurn(turn, 0.0, Clock::now());
    return turn;
}

bool COpticoreAPI::CheckConnectedDevice(const CDevice* device)
{
    return device != nullptr && device->IsConnected();
}

bool COpticoreAPI::RunDeviceOperation(const char* operation, const CDevice* device, bool argumentsHold, double timeout,
                                      const std::shared_ptr<SOperationOutputs>& outputs, AttemptRef body)
{
    // Declared first: the call's events are delivered once its locks are released.
    const CEventScope callEvents;
    if (RefuseOnWorker(operation))
        return false;
    // The call's time-out counts from here, its wait for its turn included.
    const CGvcpChannel::SCallBudget call = m_channel->CallBudget(timeout, Clock::now());
    if (m_deviceOperationHook)
        m_deviceOperationHook(operation, true);
    std::unique_lock<CTurnLock> turn(m_operationLock, std::defer_lock);
    if (!TakeTurnWithin(m_lastError, turn, call))
        return false;
    if (!CheckConnectedDevice(device)) {
        // Disconnected while the call waited for its turn.
        if (device != nullptr)
            m_lastError.Fail(OVRA_ERROR_DISCONNECTED);
        return false;
    }
    if (!argumentsHold)
        return false;
    const bool ok = m_channel->RunOnCaller(call, outputs, body);
    if (m_deviceOperationHook) {
        turn.unlock();
        m_deviceOperationHook(operation, false);
    }
    return ok;
}

void COpticoreAPI::SetDeviceOperationHook(std::function<void(const char* operation, bool beforeTurn)> hook)
{
    m_deviceOperationHook = std::move(hook);
}

// ---- control channel ----

bool COpticoreAPI::Connect(CDevice* device, _GEV_STATUS* status)
{
    const CEventScope callEvents;
    if (RefuseOnWorker("Connect") || device == nullptr)
        return false;
    std::lock_guard<CTurnLock> operationLock(m_operationLock);
    if (device->GetDeviceType() == ovra_DEVICE_TYPE_U3V)
        return m_u3v->Connect(device);
    auto outputs = CGvcpChannel::NewOutputs();
    const bool ok = m_channel->RunQueued(0.0, outputs, [this, device](std::uint32_t ms) { ConnectTask(device, ms); });
    CGvcpChannel::CopyStatus(*outputs, status);
    return ok;
}

void COpticoreAPI::ConnectTask(CDevice* device, std::uint32_t ms)
{
    m_channel->BodyHoldsLock();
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
    const CEventScope callEvents;
    if (RefuseOnWorker("Disconnect") || device == nullptr)
        return false;
    std::lock_guard<CTurnLock> operationLock(m_operationLock);
    // A lost camera, or a handle that was never connected, holds no channel:
    // its release would wait for an answer that cannot come, or reach
    // whatever camera has its address now and end that one's session.
    if (device->GetDeviceType() != ovra_DEVICE_TYPE_U3V && !device->IsConnected())
        return true;
    const bool released = device->GetDeviceType() == ovra_DEVICE_TYPE_U3V
                              ? m_u3v->Disconnect(device)
                              : m_channel->RunQueued(0.0, nullptr,
                                                     [this, device](std::uint32_t ms) { DisconnectTask(device, ms); });
    // Callers waiting for its images leave now, not at their deadlines.
    m_imageEngines->EndWaitsOfUnconnected();
    return released;
}

void COpticoreAPI::DisconnectTask(CDevice* device, std::uint32_t ms)
{
    m_channel->BodyHoldsLock();
    if (m_directory->AddressTakenByAnother(*device)) {
        // The channel at this address is the other entry's (its camera took
        // the address of this one's): only this handle's session ends, and
        // the image engine, which knows streams by address, keeps the other's.
        device->ForgetHeartbeatReads();
        if (device->IsConnected()) {
            device->SetConnected(false);
            NotifyConnection(device, false);
        }
        m_channel->EndAttempt(kAttemptSuccess);
        return;
    }
    m_channel->ReleaseControl(device, ms);
}

void COpticoreAPI::ReleaseControlChannels()
{
    CLock initLock(m_initLock);
    if (m_stopped)
        return;
    for (CDevice* device : m_directory->Connected()) {
        if (device->GetDeviceType() == ovra_DEVICE_TYPE_GEV)
            SendReleaseControl(device, GetNextRequestId());
    }
}

// ---- registers ----

bool COpticoreAPI::SetRegister(CDevice* device, std::uint32_t address, std::uint32_t value, _GEV_STATUS* status,
                               double timeout, GVCP_FLAGS flags)
{
    auto outputs = CGvcpChannel::NewOutputs();
    const bool ok = RunDeviceOperation("SetRegister", device, true, timeout, outputs, [&](std::uint32_t ms) {
        m_channel->BodyHoldsLock();
        m_channel->WriteRegister(device, address, value, flags, ms);
    });
    CGvcpChannel::CopyStatus(*outputs, status);
    return ok;
}

bool COpticoreAPI::GetRegister(const CDevice* device, std::uint32_t address, std::uint32_t* value, _GEV_STATUS* status,
                               double timeout, GVCP_FLAGS flags)
{
    auto outputs = CGvcpChannel::NewOutputs();
    const bool ok = RunDeviceOperation("GetRegister", device, true, timeout, outputs, [&](std::uint32_t ms) {
        m_channel->BodyHoldsLock();
        m_channel->ReadRegister(device, address, flags, ms);
    });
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
    const bool ok = RunDeviceOperation("SetRegisterMulti", device, arraysGiven, timeout, outputs,
                                       [&](std::uint32_t ms) {
                                           m_channel->BodyHoldsLock();
                                           m_channel->WriteRegisters(device, count, addresses, values, flags, ms);
                                       });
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
    const bool ok = RunDeviceOperation("GetRegisterMulti", device, arraysGiven, timeout, outputs,
                                       [&](std::uint32_t ms) {
                                           m_channel->BodyHoldsLock();
                                           m_channel->ReadRegisters(device, count, addresses, flags, ms);
                                       });
    if (outputs->valuesWritten)
        std::copy_n(outputs->values.begin(), std::min<std::size_t>(count, outputs->values.size()), values);
    CGvcpChannel::CopyStatus(*outputs, status);
    return ok;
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
    auto outputs = CGvcpChannel::NewOutputs();
    const bool ok = RunDeviceOperation("GetMemory", device, bufferHolds, timeout, outputs, [&](std::uint32_t ms) {
        m_channel->BodyHoldsLock();
        m_channel->ReadMemory(device, address, size, flags, ms);
    });
    if (outputs->bytesWritten)
        std::copy_n(outputs->bytes.begin(), std::min<std::size_t>(size, outputs->bytes.size()), data);
    CGvcpChannel::CopyStatus(*outputs, status);
    if (refusal != nullptr)
        *refusal = outputs->refusal;
    return ok;
}

bool COpticoreAPI::SetMemory(CDevice* device, std::uint32_t address, std::uint16_t size, const std::uint8_t* data,
                             _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    const bool bufferHolds = size % 4 == 0 && (size == 0 || data != nullptr);
    auto outputs = CGvcpChannel::NewOutputs();
    const bool ok = RunDeviceOperation("SetMemory", device, bufferHolds, timeout, outputs, [&](std::uint32_t ms) {
        m_channel->BodyHoldsLock();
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
    const CEventScope callEvents;
    if (RefuseOnWorker("FindDevice"))
        return false;
    const auto callStart = Clock::now();
    std::unique_lock<CTurnLock> turn(m_operationLock, std::defer_lock);
    if (!TakeTurn(turn, timeout, callStart))
        return false;
    for (CDevice* device : m_directory->DevicesAt(ipAddress)) {
        if (!device->IsConnected())
            device->SetOnNetwork(false);
    }
    auto outputs = CGvcpChannel::NewOutputs();
    const bool ok = m_channel->RunQueued(
        timeout, outputs, [this, ipAddress](std::uint32_t ms) { FindDeviceTask(ipAddress, ms); }, callStart);
    if (ok && answeredMac != nullptr)
        *answeredMac = outputs->answeredMac;
    return ok;
}

void COpticoreAPI::FindDeviceTask(std::uint32_t ipAddress, std::uint32_t ms)
{
    m_channel->BodyHoldsLock();
    m_directory->DestroyLeavingDevices();
    m_channel->DiscoverAt(ipAddress, ms);
}

void COpticoreAPI::FindAllDevices(double timeout, std::uint8_t flags, ovra_DEVICE_TYPE filter)
{
    const CEventScope callEvents;
    if (RefuseOnWorker("FindAllDevices"))
        return;
    // Passes of a retry period each, the last one cut to what is left of the
    // time-out: a discovery takes about as long as it was asked to. Every
    // pass runs whatever the previous one ended with (a pass ends by its
    // time-out, which is its normal end). Between passes the operation lock
    // goes to whoever waits for it first, so that a thread that loops on
    // discovery never keeps the other cameras from their turn for longer
    // than a pass.
    const double retryPeriod = m_channel->GetRetryPeriod();
    const CGvcpChannel::SCallBudget call = m_channel->CallBudget(timeout);
    bool first = true;
    for (int passes = DiscoveryPassCount(call, retryPeriod); passes > 0; --passes) {
        std::unique_lock<CTurnLock> turn(m_operationLock, std::defer_lock);
        if (!TakeTurn(turn, timeout, call.start))
            break;
        if (first)
            m_directory->MarkUnconnectedOffNetwork();
        first = false;
        if (!m_channel->RunQueued(call.AttemptSeconds(retryPeriod), nullptr,
                                  [this, flags](std::uint32_t ms) { FindAllDevicesTask(flags, ms); }) &&
            !IsRunning())
            break;
        // On this thread, under the operation lock only: a slow USB transfer
        // must not hold up the GVCP channel's answers and heartbeats.
        m_u3v->Enumerate();
    }
    m_listing->ApplyTypeFilter(filter);
}

void COpticoreAPI::FindAllDevicesTask(GVCP_FLAGS flags, std::uint32_t ms)
{
    m_channel->BodyHoldsLock();
    m_directory->BeginPass();
    // A camera answers a discovery only when it is asked to acknowledge, and
    // a search that asks for no answer finds nothing: it always asks.
    if (!m_channel->SendDiscovery(static_cast<GVCP_FLAGS>(flags | kGvcpFlagAcknowledge), ms))
        m_channel->EndAttempt(kAttemptFailure);
}

bool COpticoreAPI::ForceIpAddress(CDevice* device, std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway,
                                  _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    const CEventScope callEvents;
    if (RefuseOnWorker("ForceIpAddress") || device == nullptr)
        return false;
    const auto callStart = Clock::now();
    std::unique_lock<CTurnLock> turn(m_operationLock, std::defer_lock);
    if (!TakeTurn(turn, timeout, callStart))
        return false;
    const std::uint32_t oldIp = device->GetIpAddress();
    auto outputs = CGvcpChannel::NewOutputs();
    const bool ok = m_channel->RunQueued(
        timeout, outputs,
        [=](std::uint32_t ms) {
            m_channel->BodyHoldsLock();
            m_channel->ForceIpAddress(device, ip, mask, gateway, flags, ms);
        },
        callStart);
    CGvcpChannel::CopyStatus(*outputs, status);
    if (ok) {
        device->SetIpAddresses(ip, mask, gateway);
        // The interfaces that heard the camera hear it at its new address.
        m_routes->Move(oldIp, ip);
    }
    return ok;
}

} // namespace ovra
