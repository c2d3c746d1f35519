// COpticoreAPI: receiving datagrams, checking and dispatching acknowledges,
// and the time-out path.
#include "api/COpticoreAPI.h"
#include "CSocket.h"

#include "SystemHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ovra {

using namespace gvcp;

namespace {

constexpr std::size_t kWriteRegAckSize = kHeaderSize + 4;
constexpr std::size_t kHeartbeatAckSize = 12;

std::uint16_t AckStatus(const std::uint8_t* acknowledge)
{
    return GetU16(acknowledge);
}
std::uint16_t AckLength(const std::uint8_t* acknowledge)
{
    return GetU16(acknowledge + 4);
}

// Whether an acknowledge holds what its command asked for: the values both
// announced and really received, the index of every register written, the
// data bytes announced and received.
bool ReadRegistersAckHolds(const std::uint8_t* buffer, std::size_t size, std::size_t expected)
{
    return AckLength(buffer) / 4u == expected && kHeaderSize + 4 * expected <= size;
}

bool WriteRegistersAckHolds(const std::uint8_t* buffer, std::size_t size, std::size_t expected)
{
    return size >= kWriteRegAckSize && GetU16(buffer + 10) == expected;
}

std::string HexAddress(std::uint32_t address)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", address);
    return text;
}

std::string DottedAddress(std::uint32_t ip)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFFu, (ip >> 8) & 0xFFu, ip & 0xFFu);
    return text;
}

// The address a READMEM acknowledge echoes; one too short to hold it echoes
// nothing (and is malformed).
bool ReadMemoryAckAddress(const std::uint8_t* buffer, std::size_t size, std::uint32_t& address)
{
    if (size < kHeaderSize + 4)
        return false;
    address = GetU32(buffer + kHeaderSize);
    return true;
}

long ReadMemoryAckAnnounced(const std::uint8_t* buffer)
{
    return static_cast<long>(AckLength(buffer)) - 4;
}

bool ReadMemoryAckHolds(const std::uint8_t* buffer, std::size_t size, std::size_t expected)
{
    return ReadMemoryAckAnnounced(buffer) == static_cast<long>(expected) && kHeaderSize + 4 + expected <= size;
}

} // namespace

const char* GevStatusName(std::uint32_t status)
{
    switch (status) {
    case GEV_STATUS_SUCCESS: return "GEV_STATUS_SUCCESS";
    case GEV_STATUS_NOT_IMPLEMENTED: return "GEV_STATUS_NOT_IMPLEMENTED";
    case GEV_STATUS_INVALID_PARAMETER: return "GEV_STATUS_INVALID_PARAMETER";
    case GEV_STATUS_INVALID_ADDRESS: return "GEV_STATUS_INVALID_ADDRESS";
    case GEV_STATUS_WRITE_PROTECT: return "GEV_STATUS_WRITE_PROTECT";
    case GEV_STATUS_BAD_ALIGNMENT: return "GEV_STATUS_BAD_ALIGNMENT";
    case GEV_STATUS_ACCESS_DENIED: return "GEV_STATUS_ACCESS_DENIED";
    case GEV_STATUS_BUSY: return "GEV_STATUS_BUSY";
    case GEV_STATUS_LOCAL_PROBLEM: return "GEV_STATUS_LOCAL_PROBLEM";
    case GEV_STATUS_MSG_MISMATCH: return "GEV_STATUS_MSG_MISMATCH";
    case GEV_STATUS_INVALID_PROTOCOL: return "GEV_STATUS_INVALID_PROTOCOL";
    case GEV_STATUS_NO_MSG: return "GEV_STATUS_NO_MSG";
    case GEV_STATUS_PACKET_UNAVAILABLE: return "GEV_STATUS_PACKET_UNAVAILABLE";
    case GEV_STATUS_DATA_OVERRUN: return "GEV_STATUS_DATA_OVERRUN";
    case GEV_STATUS_INVALID_HEADER: return "GEV_STATUS_INVALID_HEADER";
    case GEV_STATUS_ERROR: return "GEV_STATUS_ERROR";
    default: return "GEV_STATUS_UNKNOWN";
    }
}

std::string COpticoreAPI::GevStatusText(const std::uint8_t* acknowledge)
{
    return acknowledge == nullptr ? "GEV_STATUS_UNKNOWN" : GevStatusName(AckStatus(acknowledge));
}

// ---- producers: only queue ----

void COpticoreAPI::GVCPPacketRecived()
{
    // One queued receive task drains every datagram that is waiting, so a
    // burst needs only one; a datagram that lands after the task has started
    // draining queues the next.
    if (m_receiveQueued.exchange(true))
        return;
    if (!TryPush([this] { GVCPPacketRecivedTask(); }))
        m_receiveQueued.store(false);
}

void COpticoreAPI::OperationTimeout(unsigned short requestId)
{
    // After the stop the queue refuses; the expiry then has nothing to end.
    TryPush([this, requestId] { OperationTimeoutTask(requestId); });
}

// ---- worker side ----

void COpticoreAPI::GVCPPacketRecivedTask()
{
    m_receiveQueued.store(false);
    if (!m_socket)
        return;
    while (m_socket->IsDataAvailable()) {
        asio::ip::address sender;
        asio::ip::address local;
        std::uint16_t senderPort = 0;
        SLocalInterface heardOn;
        // Receive never writes more than the buffer holds: a longer datagram
        // is taken off the queue and dropped (result 0).
        const std::uint64_t size = m_socket->Receive(m_receiveBuffer.data(), m_receiveBuffer.size(), &sender, &local,
                                                     &senderPort, &heardOn);
        if (size < kHeaderSize || !sender.is_v4())
            continue; // too short to be an acknowledge, oversize, or not IPv4
        const std::uint32_t senderAddress = sender.to_v4().to_uint();
        // The wildcard sockets (the directed and the broadcast one) know
        // their receiving address only from the datagram itself.
        if (heardOn.IsKnown())
            UpdateSocketMap(senderAddress, heardOn.address);
        else if (local.is_v4())
            UpdateSocketMap(senderAddress, local.to_v4().to_uint());
        std::lock_guard<std::mutex> pendingLock(m_pendingLock);
        m_heardOn = heardOn;
        OnAcknowledge(m_receiveBuffer.data(), static_cast<std::size_t>(size), senderAddress, senderPort);
        m_heardOn = {};
    }
}

bool COpticoreAPI::ClaimAnswer(const CUdpSocket::SDatagramView& datagram, const SLocalInterface& heardOn)
{
    // A datagram longer than any acknowledge is the worker's to drop.
    if (!datagram.ipv4 || datagram.size < kHeaderSize || datagram.size > kMaxMessageSize)
        return false;
    std::lock_guard<std::mutex> pendingLock(m_pendingLock);
    if (!AnswersPendingQuietly(datagram.data, datagram.size, datagram.senderIpv4, datagram.senderPort))
        return false;
    UpdateSocketMap(datagram.senderIpv4, heardOn.address);
    OnAcknowledge(datagram.data, datagram.size, datagram.senderIpv4, datagram.senderPort);
    return true;
}

// The answers whose dispatch below completes the attempt and raises nothing:
// a success, of the pending register or memory command, that holds what the
// command asked for. Anything else may need an event and goes to the worker.
bool COpticoreAPI::AnswersPendingQuietly(const std::uint8_t* buffer, std::size_t size, std::uint32_t sender,
                                         std::uint16_t port)
{
    if (m_commandsClosed || AckStatus(buffer) != GEV_STATUS_SUCCESS)
        return false;
    auto check = [&](std::uint16_t answer) {
        return CheckAcknowledge(buffer, size, answer, m_pending.requestId, sender, port);
    };
    switch (m_pending.kind) {
    case kPendingWriteRegister: return check(kWriteRegAck);
    case kPendingReadRegister:
    case kPendingReadRegisters:
        return check(kReadRegAck) && ReadRegistersAckHolds(buffer, size, m_pending.expectedCount);
    case kPendingWriteRegisters:
        return check(kWriteRegAck) && WriteRegistersAckHolds(buffer, size, m_pending.expectedCount);
    case kPendingReadMemory: {
        std::uint32_t address = 0;
        return check(kReadMemAck) && ReadMemoryAckHolds(buffer, size, m_pending.expectedCount) &&
               ReadMemoryAckAddress(buffer, size, address) && address == m_pending.expectedMemoryAddress;
    }
    case kPendingWriteMemory: return check(kWriteMemAck);
    default: return false;
    }
}

void COpticoreAPI::OperationTimeoutTask(std::uint16_t requestId)
{
    std::lock_guard<std::mutex> pendingLock(m_pendingLock);
    if (requestId != m_pending.requestId || m_pending.kind == kPendingNone)
        return;          // answered already, or a newer command is pending
    m_pendingTimer = {}; // it has just expired
    if (m_pending.kind == kPendingDiscoveryAll)
        EndDiscoveryPass();
    m_pending.kind = kPendingNone;
    CompleteOperation(kAttemptTimeout);
}

void COpticoreAPI::OnAcknowledge(const std::uint8_t* buffer, std::size_t size, std::uint32_t senderAddress,
                                 std::uint16_t senderPort)
{
    // Nothing shorter than a header is read at all: the receive buffer still
    // holds bytes of earlier datagrams behind a short one.
    if (buffer == nullptr || size < kHeaderSize)
        return;
    // An answer to a command belongs to the device that sent it, by its
    // request id; so does the answer to a heartbeat.
    DispatchPending(buffer, size, senderAddress, senderPort);
    if (OnHeartbeatAnswer(buffer, size, senderAddress, senderPort))
        return;
    if (size != kHeartbeatAckSize || AckStatus(buffer) != GEV_STATUS_SUCCESS)
        return;
    // Any other 12-byte success from a uniquely known camera proves it
    // alive, whatever it answers. Two entries are enough to tell "one, or
    // several?", and a camera that floods answers does not make each one
    // copy the whole list.
    const SAnsweringDevices devices = DevicesAnsweringAt(senderAddress);
    if (devices.size() == 1)
        devices.front()->SetHeartbeatRetries(kHeartbeatRetries);
}

void COpticoreAPI::DispatchPending(const std::uint8_t* buffer, std::size_t size, std::uint32_t sender,
                                   std::uint16_t port)
{
    auto check = [&](std::uint16_t answer) {
        return CheckAcknowledge(buffer, size, answer, m_pending.requestId, sender, port);
    };
    CDevice* reported = m_pending.device;

    switch (m_pending.kind) {
    case kPendingDiscoveryAll:
        if (check(kDiscoveryAck))
            OnDiscoveryAck(buffer, size); // the broadcast stays pending until its time-out
        break;
    case kPendingDiscoveryOne:
        if (check(kDiscoveryAck) && OnDiscoveryAck(buffer, size)) {
            m_pending.kind = kPendingNone;
            const std::uint64_t mac = (static_cast<std::uint64_t>(GetU16(buffer + 18)) << 32) | GetU32(buffer + 20);
            CompleteOperation(kAttemptSuccess, [mac](SOperationOutputs& outputs) { outputs.answeredMac = mac; });
        }
        break;
    case kPendingForceIp:
        if (check(kForceIpAck) && ComesFromForcedCamera(sender))
            OnStatusAck(buffer, reported, "Forcing IP address to device failed. Status = ");
        break;
    case kPendingClaimControl:
        if (check(kWriteRegAck))
            OnClaimAck(buffer, reported);
        break;
    case kPendingReleaseControl:
        if (check(kWriteRegAck))
            OnReleaseAck(reported);
        break;
    case kPendingWriteRegister:
        if (check(kWriteRegAck))
            OnStatusAck(buffer, reported, "Writing to register failed. Status = ");
        break;
    case kPendingReadRegister:
    case kPendingReadRegisters:
        if (check(kReadRegAck))
            OnReadRegistersAck(buffer, size, reported);
        break;
    case kPendingWriteRegisters:
        if (check(kWriteRegAck))
            OnWriteRegistersAck(buffer, size, reported);
        break;
    case kPendingReadMemory:
        if (check(kReadMemAck) && AnswersAddressAsked(buffer, size, reported))
            OnReadMemoryAck(buffer, size, reported);
        break;
    case kPendingWriteMemory:
        if (check(kWriteMemAck))
            OnStatusAck(buffer, reported, "Writing to memory failed. Status = ");
        break;
    default: break;
    }
}

void COpticoreAPI::Report(CDevice* device, const char* text, const std::uint8_t* acknowledge)
{
    // Only failures are reported: one whose acknowledge reads "success" failed
    // because the acknowledge did not hold what was asked, which is the
    // library's own GEV_STATUS_ERROR, never a success.
    const std::uint16_t status = AckStatus(acknowledge);
    if (device != nullptr)
        LogMessage(
            device, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0,
            text + std::string(GevStatusName(status == GEV_STATUS_SUCCESS ? std::uint32_t{GEV_STATUS_ERROR} : status)),
            kEventSource);
}

bool COpticoreAPI::AnswersAddressAsked(const std::uint8_t* buffer, std::size_t size, CDevice* reported)
{
    std::uint32_t address = 0;
    if (!ReadMemoryAckAddress(buffer, size, address) || address == m_pending.expectedMemoryAddress)
        return true; // a short one is the dispatcher's malformed answer
    // Another read's bytes are never taken for this one's: the read waits on
    // for its own answer.
    if (reported != nullptr)
        LogMessage(reported, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0,
                   "READMEM acknowledge ignored: it answers address " + HexAddress(address) + ", " +
                       HexAddress(m_pending.expectedMemoryAddress) + " was asked.",
                   kEventSource);
    return false;
}

bool COpticoreAPI::ComesFromForcedCamera(std::uint32_t sender)
{
    if (sender == m_pending.forceIpFrom[0] || sender == m_pending.forceIpFrom[1])
        return true;
    LogMessage(nullptr, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0,
               "FORCEIP acknowledge from " + DottedAddress(sender) + " ignored: the camera answers from " +
                   DottedAddress(m_pending.forceIpFrom[0]) + " or " + DottedAddress(m_pending.forceIpFrom[1]) + ".",
               kEventSource);
    return false;
}

void COpticoreAPI::ReportMalformed(CDevice* device, const char* acknowledge, const std::string& reason)
{
    // The status of a malformed acknowledge may well read "success": the
    // reason is its own event, next to the status line.
    if (device != nullptr)
        LogMessage(device, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0,
                   std::string(acknowledge) + " acknowledge malformed: " + reason + ".", kEventSource);
}

void COpticoreAPI::OnStatusAck(const std::uint8_t* buffer, CDevice* reported, const char* failureText)
{
    const std::uint16_t status = AckStatus(buffer);
    m_pending.kind = kPendingNone;
    if (status != GEV_STATUS_SUCCESS)
        Report(reported, failureText, buffer);
    CompleteOperation(status == GEV_STATUS_SUCCESS ? kAttemptSuccess : kAttemptFailure,
                      [status](SOperationOutputs& outputs) {
                          outputs.statusWritten = true;
                          outputs.status = status;
                      });
}

void COpticoreAPI::OnClaimAck(const std::uint8_t* buffer, CDevice* device)
{
    m_pending.kind = kPendingNone;
    const std::uint16_t status = AckStatus(buffer);
    const auto storeStatus = [status](SOperationOutputs& outputs) {
        outputs.statusWritten = true;
        outputs.status = status;
    };
    if (status == GEV_STATUS_SUCCESS && device != nullptr) {
        device->SetHeartbeatRetries(kHeartbeatRetries);
        // An answer to a heartbeat of an earlier connection decides nothing
        // about this one.
        device->SetHeartbeatRequestId(0);
        // The claim stands only when the image engine takes the camera's
        // stream; otherwise nobody would hold (or ever release) the channel.
        if (m_gevImageEngine && m_gevImageEngine->InitDevice(device->GetIpAddress(), GetHostAddress(device),
                                                             device->GetImageBufferFrameCount())) {
            device->SetConnected(true);
            NotifyConnection(device, true);
            CompleteOperation(kAttemptSuccess, storeStatus);
            return;
        }
        SendReleaseControl(device, GetNextRequestId());
        CompleteOperation(kAttemptFailure, storeStatus);
        return;
    }
    LogMessage(device, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0,
               "Connecting to device failed. Status = " + GevStatusText(buffer), kEventSource);
    CompleteOperation(kAttemptFailure, storeStatus);
}

void COpticoreAPI::OnReleaseAck(CDevice* device)
{
    if (device != nullptr) {
        if (device->IsConnected()) {
            if (m_gevImageEngine)
                m_gevImageEngine->ExitDevice(device->GetIpAddress());
            NotifyConnection(device, false);
        }
        device->SetConnected(false);
    }
    // A release is never refused by its status.
    m_pending.kind = kPendingNone;
    CompleteOperation(kAttemptSuccess);
}

void COpticoreAPI::OnReadRegistersAck(const std::uint8_t* buffer, std::size_t size, CDevice* reported)
{
    const std::size_t expected = m_pending.expectedCount;
    const bool holdsAll = ReadRegistersAckHolds(buffer, size, expected);
    // A camera that refuses a register answers the values only up to that
    // register (often none): its status is still the reason, and only a
    // success that lacks values is the library's own GEV_STATUS_ERROR.
    std::uint32_t status = AckStatus(buffer);
    if (!holdsAll && status == GEV_STATUS_SUCCESS)
        status = GEV_STATUS_ERROR;
    if (!holdsAll && AckStatus(buffer) == GEV_STATUS_SUCCESS) {
        ReportMalformed(reported, "READREG",
                        "it announces " + std::to_string(AckLength(buffer)) + " bytes and holds " +
                            std::to_string(size > kHeaderSize ? size - kHeaderSize : 0) + " for " +
                            std::to_string(expected) + " registers asked");
    }
    m_pending.kind = kPendingNone;
    if (status != GEV_STATUS_SUCCESS)
        Report(reported, "Reading from register failed. Status = ", buffer);
    CompleteOperation(status == GEV_STATUS_SUCCESS ? kAttemptSuccess : kAttemptFailure,
                      [&](SOperationOutputs& outputs) {
                          if (holdsAll) {
                              // Into the record's own list: it keeps its room
                              // from the caller's earlier reads.
                              outputs.valuesWritten = true;
                              outputs.values.resize(expected);
                              for (std::size_t i = 0; i < expected; ++i)
                                  outputs.values[i] = GetU32(buffer + kHeaderSize + 4 * i);
                          }
                          outputs.statusWritten = true;
                          outputs.status = status;
                      });
}

void COpticoreAPI::OnWriteRegistersAck(const std::uint8_t* buffer, std::size_t size, CDevice* reported)
{
    // An acknowledge too short to carry its index has written nothing we can
    // vouch for.
    const bool hasIndex = size >= kWriteRegAckSize;
    const std::uint16_t index = hasIndex ? GetU16(buffer + 10) : 0;
    // A camera that refuses a register stops there (its index says how many
    // it wrote): its status is the reason. Only a success that does not
    // account for every register is the library's own GEV_STATUS_ERROR.
    std::uint32_t status = AckStatus(buffer);
    if (status == GEV_STATUS_SUCCESS && !WriteRegistersAckHolds(buffer, size, m_pending.expectedCount))
        status = GEV_STATUS_ERROR;
    if (!hasIndex)
        ReportMalformed(reported, "WRITEREG", "its " + std::to_string(size) + " bytes are too short to hold the index");
    else if (index != m_pending.expectedCount && AckStatus(buffer) == GEV_STATUS_SUCCESS)
        ReportMalformed(reported, "WRITEREG",
                        "its index says " + std::to_string(index) + " of " + std::to_string(m_pending.expectedCount) +
                            " registers were written");
    m_pending.kind = kPendingNone;
    if (status != GEV_STATUS_SUCCESS)
        Report(reported, "Writing to register failed. Status = ", buffer);
    CompleteOperation(status == GEV_STATUS_SUCCESS ? kAttemptSuccess : kAttemptFailure,
                      [&](SOperationOutputs& outputs) {
                          if (hasIndex) {
                              outputs.countWritten = true;
                              outputs.count = index;
                          }
                          outputs.statusWritten = true;
                          outputs.status = status;
                      });
}

void COpticoreAPI::OnReadMemoryAck(const std::uint8_t* buffer, std::size_t size, CDevice* reported)
{
    const std::size_t expected = m_pending.expectedCount;
    const long announced = ReadMemoryAckAnnounced(buffer);
    std::uint32_t status = GEV_STATUS_ERROR;
    if (AckStatus(buffer) == GEV_STATUS_SUCCESS && ReadMemoryAckHolds(buffer, size, expected)) {
        status = GEV_STATUS_SUCCESS;
    } else if (AckStatus(buffer) == GEV_STATUS_SUCCESS) {
        ReportMalformed(reported, "READMEM",
                        "it announces " + std::to_string(std::max(announced, 0L)) + " data bytes and holds " +
                            std::to_string(size > kHeaderSize + 4 ? size - kHeaderSize - 4 : 0) + " for " +
                            std::to_string(expected) + " bytes asked");
    }
    m_pending.kind = kPendingNone;
    if (status != GEV_STATUS_SUCCESS)
        Report(reported, "Reading from memory failed. Status = ", buffer);
    CompleteOperation(status == GEV_STATUS_SUCCESS ? kAttemptSuccess : kAttemptFailure,
                      [&](SOperationOutputs& outputs) {
                          if (status == GEV_STATUS_SUCCESS) {
                              outputs.bytesWritten = true;
                              outputs.bytes.assign(buffer + kHeaderSize + 4, buffer + kHeaderSize + 4 + expected);
                          }
                          outputs.statusWritten = true;
                          outputs.status = status;
                          outputs.refusal = AckStatus(buffer);
                      });
}

bool COpticoreAPI::OnDiscoveryAck(const std::uint8_t* buffer, std::size_t size)
{
    // An acknowledge without the full 256-byte image cannot describe a camera.
    if (size < kDiscoveryAckSize)
        return false;
    // Behind a filter driver the library cannot work with, every answer is
    // listed as unusable (error code 1), each as a new entry: the next pass
    // removes them again. Only the kernel engine talks to the driver.
    if (m_kernelEngineInUse.load() && m_gevImageEngine &&
        !IsDriverVersionCompatible(m_gevImageEngine->GetDriverVersion())) {
        AddDevice(buffer, size, ovra_DEVICE_TYPE_GEV_UNUSABLE, OVRA_ERROR_GEV_DRIVER_VERSION);
        return true;
    }
    return ListAnnouncedDevice(buffer, size);
}

void COpticoreAPI::UpdateSocketMap(std::uint32_t sender, std::uint32_t local)
{
    std::lock_guard<std::mutex> lock(m_socketMapLock);
    auto entry = m_socketMap.find(sender);
    if (entry != m_socketMap.end()) {
        std::vector<std::uint32_t>& locals = entry->second.locals;
        if (std::find(locals.begin(), locals.end(), local) != locals.end())
            return;
        locals.push_back(local);
        // A route that found no host address may find one now.
        if (entry->second.route.host == 0)
            entry->second.route.resolved = false;
        return;
    }
    SSocketMapEntry created;
    created.locals.push_back(local);
    for (const AddressRecord& record : GetAdapterList())
        created.locals.push_back(record.address);
    m_socketMap.emplace(sender, std::move(created));
}

} // namespace ovra
