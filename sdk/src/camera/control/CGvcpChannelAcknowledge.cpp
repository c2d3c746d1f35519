// CGvcpChannel: receiving datagrams, checking and dispatching acknowledges,
// and the time-out path.
#include "CGvcpChannel.h"
#include "CSocket.h"
#include "IGvcpChannelOwner.h"
#include "OperationOutputs.h"
#include "devices/CDevice.h"
#include "devices/CDeviceDirectory.h"
#include "SystemHelpers.h"
#include "api/CEventDispatcher.h"
#include "stream/CImageEngines.h"

#include <algorithm>
#include <cstdio>
#include <string>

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

// ---- producers: only queue ----

void CGvcpChannel::OnDataReady()
{
    // One queued receive task drains every datagram that is waiting, so a
    // burst needs only one; a datagram that lands after the task has started
    // draining queues the next.
    if (m_receiveQueued.exchange(true))
        return;
    if (!m_owner.TryPush([this] { ReceiveTask(); }))
        m_receiveQueued.store(false);
}

void CGvcpChannel::OnTimerExpired(std::uint16_t requestId)
{
    // After the stop the queue refuses; the expiry then has nothing to end.
    m_owner.TryPush([this, requestId] { TimeoutTask(requestId); });
}

// ---- worker side ----

void CGvcpChannel::ReceiveTask()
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
            m_owner.UpdateSocketMap(senderAddress, heardOn.address);
        else if (local.is_v4())
            m_owner.UpdateSocketMap(senderAddress, local.to_v4().to_uint());
        CLock lock(m_lock);
        OnAcknowledge(m_receiveBuffer.data(), static_cast<std::size_t>(size), senderAddress, senderPort, heardOn);
    }
}

bool CGvcpChannel::ClaimAnswer(const SDatagramView& datagram, const SLocalInterface& heardOn)
{
    // A datagram longer than any acknowledge is the worker's to drop.
    if (!datagram.ipv4 || datagram.size < kHeaderSize || datagram.size > kMaxMessageSize)
        return false;
    if (m_socketArrivalSet.load(std::memory_order_acquire) && !s_takingWaitingAnswers) {
        const std::shared_ptr<const SocketArrivalHook> hook = std::atomic_load(&m_socketArrival);
        if (hook && *hook)
            (*hook)();
    }
    CLock lock(m_lock);
    if (!AnswersPendingQuietly(datagram.data, datagram.size, datagram.senderIpv4, datagram.senderPort) &&
        !KeepsControlQuietly(datagram.data, datagram.size, datagram.senderIpv4, datagram.senderPort))
        return false;
    m_owner.UpdateSocketMap(datagram.senderIpv4, heardOn.address);
    OnAcknowledge(datagram.data, datagram.size, datagram.senderIpv4, datagram.senderPort, heardOn);
    return true;
}

// The answers whose dispatch below completes the attempt and raises nothing:
// a success, of the pending register or memory command, that holds what the
// command asked for. Anything else may need an event and goes to the worker.
bool CGvcpChannel::AnswersPendingQuietly(const std::uint8_t* buffer, std::size_t size, std::uint32_t sender,
                                         std::uint16_t port)
{
    if (m_commandsClosed || AckStatus(buffer) != GEV_STATUS_SUCCESS)
        return false;
    auto check = [&](std::uint16_t answer) REQUIRES(m_lock) {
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

void CGvcpChannel::TimeoutTask(std::uint16_t requestId)
{
    // The answers may have come and wait on a socket whose thread the
    // system has not run yet (a busy machine): they are taken in here before
    // the command counts as unanswered, or a search's pass ends without the
    // cameras that answered it.
    if (IsPending(requestId)) {
        TakeWaitingAnswers();
        ReceiveTask();
    }
    CLock lock(m_lock);
    if (!m_pending.Awaits(requestId))
        return;          // answered already, or a newer command is pending
    m_pendingTimer = {}; // it has just expired
    const CEventRoute route(m_currentAttempt ? m_currentAttempt->events : nullptr);
    if (m_pending.kind == kPendingDiscoveryAll)
        m_owner.EndDiscoveryPass();
    FinishCommand(requestId, kAttemptTimeout);
}

bool CGvcpChannel::IsPending(std::uint16_t requestId)
{
    CLock lock(m_lock);
    return m_pending.Awaits(requestId);
}

void CGvcpChannel::Acknowledge(const std::uint8_t* buffer, std::size_t size, std::uint32_t senderAddress,
                               std::uint16_t senderPort)
{
    CLock lock(m_lock);
    OnAcknowledge(buffer, size, senderAddress, senderPort, {});
}

void CGvcpChannel::OnAcknowledge(const std::uint8_t* buffer, std::size_t size, std::uint32_t senderAddress,
                                 std::uint16_t senderPort, const SLocalInterface& heardOn)
{
    // Nothing shorter than a header is read at all: the receive buffer still
    // holds bytes of earlier datagrams behind a short one.
    if (buffer == nullptr || size < kHeaderSize)
        return;
    // An answer to a command belongs to the device that sent it, by its
    // request id; so does the answer to a heartbeat. The pending command's
    // id, from the camera it went to, names that command's answer: it is not
    // looked for among the heartbeat reads (whose ids come from the same
    // count, so only a wrapped count could give one of them the same id).
    const bool commandsAnswer = m_pending.Awaits(GetU16(buffer + 6)) &&
                                m_pending.ComesFromDestination(senderAddress, senderPort);
    DispatchPending(buffer, size, senderAddress, senderPort, heardOn);
    if (!commandsAnswer && OnHeartbeatAnswer(buffer, size, senderAddress, senderPort))
        return;
    if (size != kHeartbeatAckSize || AckStatus(buffer) != GEV_STATUS_SUCCESS)
        return;
    // Any other 12-byte success from a uniquely known camera proves it
    // alive, whatever it answers. Two entries are enough to tell "one, or
    // several?", and a camera that floods answers does not make each one
    // copy the whole list.
    const SAnsweringDevices devices = m_directory.DevicesAnsweringAt(senderAddress);
    if (devices.size() == 1)
        devices.front()->NoteHeartbeatAnswer(kHeartbeatRetries);
}

void CGvcpChannel::DispatchPending(const std::uint8_t* buffer, std::size_t size, std::uint32_t sender,
                                   std::uint16_t port, const SLocalInterface& heardOn)
{
    auto check = [&](std::uint16_t answer) REQUIRES(m_lock) {
        return CheckAcknowledge(buffer, size, answer, m_pending.requestId, sender, port);
    };
    CDevice* reported = m_pending.device;
    // What the answer raises belongs to the call that waits for it.
    const CEventRoute route(m_currentAttempt ? m_currentAttempt->events : nullptr);

    switch (m_pending.kind) {
    case kPendingDiscoveryAll:
        if (check(kDiscoveryAck))
            m_owner.OnDiscoveryAnswer(buffer, size, false, heardOn); // the broadcast stays pending until its time-out
        break;
    case kPendingDiscoveryOne:
        if (check(kDiscoveryAck) && m_owner.OnDiscoveryAnswer(buffer, size, true, heardOn)) {
            const std::uint64_t mac = (static_cast<std::uint64_t>(GetU16(buffer + 18)) << 32) | GetU32(buffer + 20);
            FinishCommand(m_pending.requestId, kAttemptSuccess,
                          [mac](SOperationOutputs& outputs) { outputs.answeredMac = mac; });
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

void CGvcpChannel::Report(CDevice* device, const char* text, const std::uint8_t* acknowledge)
{
    // Only failures are reported: one whose acknowledge reads "success" failed
    // because the acknowledge did not hold what was asked, which is the
    // library's own GEV_STATUS_ERROR, never a success.
    const std::uint16_t status = AckStatus(acknowledge);
    if (device != nullptr)
        m_owner.LogError(device, text + std::string(GevStatusName(
                                            status == GEV_STATUS_SUCCESS ? std::uint32_t{GEV_STATUS_ERROR} : status)));
}

bool CGvcpChannel::AnswersAddressAsked(const std::uint8_t* buffer, std::size_t size, CDevice* reported)
{
    std::uint32_t address = 0;
    if (!ReadMemoryAckAddress(buffer, size, address) || address == m_pending.expectedMemoryAddress)
        return true; // a short one is the dispatcher's malformed answer
    // Another read's bytes are never taken for this one's: the read waits on
    // for its own answer.
    if (reported != nullptr)
        m_owner.LogError(reported, "READMEM acknowledge ignored: it answers address " + HexAddress(address) + ", " +
                                       HexAddress(m_pending.expectedMemoryAddress) + " was asked.");
    return false;
}

bool CGvcpChannel::ComesFromForcedCamera(std::uint32_t sender)
{
    if (sender == m_pending.forceIpFrom[0] || sender == m_pending.forceIpFrom[1])
        return true;
    m_owner.LogError(nullptr, "FORCEIP acknowledge from " + DottedAddress(sender) +
                                  " ignored: the camera answers from " + DottedAddress(m_pending.forceIpFrom[0]) +
                                  " or " + DottedAddress(m_pending.forceIpFrom[1]) + ".");
    return false;
}

void CGvcpChannel::ReportMalformed(CDevice* device, const char* acknowledge, const std::string& reason)
{
    // The status of a malformed acknowledge may well read "success": the
    // reason is its own event, next to the status line.
    if (device != nullptr)
        m_owner.LogError(device, std::string(acknowledge) + " acknowledge malformed: " + reason + ".");
}

void CGvcpChannel::OnStatusAck(const std::uint8_t* buffer, CDevice* reported, const char* failureText)
{
    const std::uint16_t status = AckStatus(buffer);
    if (status != GEV_STATUS_SUCCESS)
        Report(reported, failureText, buffer);
    FinishCommand(m_pending.requestId, status == GEV_STATUS_SUCCESS ? kAttemptSuccess : kAttemptFailure,
                  [status](SOperationOutputs& outputs) {
                      outputs.statusWritten = true;
                      outputs.status = status;
                  });
}

void CGvcpChannel::OnClaimAck(const std::uint8_t* buffer, CDevice* device)
{
    const std::uint16_t status = AckStatus(buffer);
    const auto storeStatus = [status](SOperationOutputs& outputs) {
        outputs.statusWritten = true;
        outputs.status = status;
    };
    if (status == GEV_STATUS_SUCCESS && device != nullptr) {
        device->NoteHeartbeatAnswer(kHeartbeatRetries);
        // An answer to a heartbeat of an earlier connection decides nothing
        // about this one.
        device->ForgetHeartbeatReads();
        // The claim stands only when the image engine takes the camera's
        // stream; otherwise nobody would hold (or ever release) the channel.
        if (m_owner.ImageEngines().OpenStream(*device)) {
            device->SetConnected(true);
            m_owner.NotifyConnection(device, true);
            FinishCommand(m_pending.requestId, kAttemptSuccess, storeStatus);
            return;
        }
        SendReleaseControl(device, GetNextRequestId());
        FinishCommand(m_pending.requestId, kAttemptFailure, storeStatus);
        return;
    }
    m_owner.LogError(device, std::string("Connecting to device failed. Status = ") + GevStatusName(AckStatus(buffer)));
    FinishCommand(m_pending.requestId, kAttemptFailure, storeStatus);
}

void CGvcpChannel::OnReleaseAck(CDevice* device)
{
    if (device != nullptr) {
        if (device->IsConnected()) {
            m_owner.ImageEngines().CloseStream(*device);
            m_owner.NotifyConnection(device, false);
        }
        device->SetConnected(false);
    }
    // A release is never refused by its status.
    FinishCommand(m_pending.requestId, kAttemptSuccess);
}

void CGvcpChannel::OnReadRegistersAck(const std::uint8_t* buffer, std::size_t size, CDevice* reported)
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
    if (status != GEV_STATUS_SUCCESS)
        Report(reported, "Reading from register failed. Status = ", buffer);
    FinishCommand(m_pending.requestId, status == GEV_STATUS_SUCCESS ? kAttemptSuccess : kAttemptFailure,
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

void CGvcpChannel::OnWriteRegistersAck(const std::uint8_t* buffer, std::size_t size, CDevice* reported)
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
    if (status != GEV_STATUS_SUCCESS)
        Report(reported, "Writing to register failed. Status = ", buffer);
    FinishCommand(m_pending.requestId, status == GEV_STATUS_SUCCESS ? kAttemptSuccess : kAttemptFailure,
                  [&](SOperationOutputs& outputs) {
                      if (hasIndex) {
                          outputs.countWritten = true;
                          outputs.count = index;
                      }
                      outputs.statusWritten = true;
                      outputs.status = status;
                  });
}

void CGvcpChannel::OnReadMemoryAck(const std::uint8_t* buffer, std::size_t size, CDevice* reported)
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
    if (status != GEV_STATUS_SUCCESS)
        Report(reported, "Reading from memory failed. Status = ", buffer);
    FinishCommand(m_pending.requestId, status == GEV_STATUS_SUCCESS ? kAttemptSuccess : kAttemptFailure,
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

} // namespace ovra
