// GVCP command handling of the simulated camera: validation, the register and
// memory commands, the control-channel privilege and the acknowledges.

#include <algorithm>

#include "BigEndian.h"
#include "SimCameraImpl.h"

namespace ovra::test {

namespace {

using namespace gvcp;
// Turns received GVCP datagrams into register, memory and stream actions and queues the
// acknowledges. HandleDatagram checks the frame, takes the faults due, refreshes the heartbeat and
// passes the request to Dispatch, whose handlers return an SAnswer; QueueAcknowledge builds the
// bytes from it and distorts them as the faults ask. WRITEREG and WRITEMEM both go through
// WriteRegister, so privilege, access and side effects follow one set of rules. The
// control-channel holder is shared state under m_ccMutex, which callers of IsHolder have to lock
// themselves.
constexpr size_t kOversizeBytes = 2000;
constexpr size_t kShortBytes = 3;
constexpr size_t kPacketResendSize = 12;

// The window is 0x40 bytes with its end excluded: counted from 0x0D00, 0x0D3C is inside and 0x0D40
// is not.
bool IsStreamChannelRegister(uint32_t address)
{
    return address >= kRegStreamPort && address < kRegStreamPort + 0x40;
}

} // namespace

// The order of the steps matters. A malformed datagram returns before it can use up a fault,
// release held acknowledges or refresh the heartbeat. A command dropped by fault has released the
// held ones and used its fault, but it does not refresh the heartbeat.
void CSimCamera::CImpl::HandleDatagram(const CUdpEndpoint& at, uint32_t fromIp, uint16_t fromPort, const uint8_t* data,
                                       size_t size)
{
    // The recorded bytes are capped at the size of the receive buffer, while the checks below
    // judge the full size.
    const size_t kept = std::min(size, m_rxBuffer.size());
    auto record = [&](std::string note) {
        Record(SDatagram::EDirection::Received, at.Ip(), at.Port(), fromIp, fromPort, data, kept, std::move(note));
    };
    // A real device silently discards what is not a well-formed command.
    if (size < kHeaderSize)
        return record("short datagram, dropped");
    if (size > kMaxMessage)
        return record("oversize datagram, dropped");
    if (data[0] != kKey)
        return record("bad key, dropped");
    // A command heard: acknowledges held back for it go out before anything
    // of its own.
    for (SOutgoing& held : m_heldForNext) {
        // The due time from when the answer was held back is replaced, so a Delay fault taken
        // together with AnswerWithNext adds no wait here.
        held.due = TClock::now();
        Queue(std::move(held));
    }
    m_heldForNext.clear();

    SRequest request;
    request.flags = data[1];
    request.command = be::Get16(data, 2);
    request.length = be::Get16(data, 4);
    request.id = be::Get16(data, 6);
    // Points into the caller's buffer, so a request must not outlive this call.
    request.body = data + kHeaderSize;
    request.localIp = at.Ip();
    request.fromIp = fromIp;
    request.fromPort = fromPort;

    const bool acknowledged = (request.flags & kFlagAck) != 0;
    // Taken once and handed on to QueueAcknowledge, so one set of faults governs both the drop and
    // the shape of the answer.
    const SFaultSet faults = m_faults.TakeForCommand(acknowledged);
    if (faults.Has(EFault::Drop))
        return record("dropped by fault");
    {
        // This comes before the command is judged, so one of the holder's that ends in an error
        // status still keeps the control channel alive.
        std::lock_guard<std::mutex> lock(m_ccMutex);
        if (IsHolder(request))
            m_ccLastTraffic = TClock::now();
    }

    SAnswer answer;
    // An injected status takes the place of the command: Dispatch is not called, so a WRITEREG
    // under this fault changes no register. The length test after it matters to the handlers,
    // which read request.length bytes of the body without looking at the datagram's size.
    if (faults.Has(EFault::ErrorStatus))
        answer.status = static_cast<uint16_t>(faults.Param(EFault::ErrorStatus));
    else if (request.length != size - kHeaderSize)
        answer.status = kStatusInvalidParameter;
    else
        answer = Dispatch(request);
    // Recorded only now because the note of a silent answer comes from the handler. The note of an
    // answer that is sent travels with the acknowledge instead.
    record(answer.silent ? answer.note : std::string());
    // A command without the acknowledge flag has been carried out all the same; only its answer is
    // left out.
    if (acknowledged && !answer.silent)
        QueueAcknowledge(request, answer, faults);
}

// An unknown command gets an empty payload and "not implemented"; QueueAcknowledge still derives
// its answer code as command + 1.
CSimCamera::CImpl::SAnswer CSimCamera::CImpl::Dispatch(const SRequest& request)
{
    switch (request.command) {
    case kDiscoveryCmd: return OnDiscovery(request);
    case kForceIpCmd: return OnForceIp(request);
    case kReadRegCmd: return OnReadReg(request);
    case kWriteRegCmd: return OnWriteReg(request);
    case kReadMemCmd: return OnReadMem(request);
    case kWriteMemCmd: return OnWriteMem(request);
    case kPacketResendCmd: return OnPacketResend(request);
    default: break;
    }
    SAnswer answer;
    answer.status = kStatusNotImplemented;
    return answer;
}

// Call with m_ccMutex held. Address and port must both match, so a second socket on the holder's
// host counts as a stranger.
bool CSimCamera::CImpl::IsHolder(const SRequest& request) const
{
    return m_ccHeld && m_ccHolderIp == request.fromIp && m_ccHolderPort == request.fromPort;
}

// The mask comes from the register, which FORCEIP changes, with the configured one as fallback.
// Under 0xFFFFFF00 peers that differ only in the last byte are local; a difference in the third
// byte makes the peer foreign.
bool CSimCamera::CImpl::InForeignSubnet(uint32_t peerIp) const
{
    const uint32_t mask = m_space.PeekWord(kRegCurrentMask).value_or(m_config.mask);
    return (peerIp & mask) != (m_currentIp & mask);
}

// DISCOVERY_ACK: the numeric bootstrap fields, then the six texts copied as
// they lie in the bootstrap registers (a full-width text keeps no NUL).
CSimCamera::CImpl::SAnswer CSimCamera::CImpl::OnDiscovery(const SRequest& request)
{
    SAnswer answer;
    if (request.length != 0) {
        answer.status = kStatusInvalidParameter;
        return answer;
    }
    auto reg = [this](uint32_t address) { return m_space.PeekWord(address).value_or(0); };
    std::vector<uint8_t>& p = answer.payload;
    // Offsets count from the start of the payload, behind the header. The fields not written below
    // stay zero.
    p.assign(kDiscoveryAckSize - kHeaderSize, 0);
    const uint32_t version = reg(kRegVersion);
    be::Put16(p, 0, static_cast<uint16_t>(version >> 16));
    be::Put16(p, 2, static_cast<uint16_t>(version));
    be::Put32(p, 4, reg(kRegDeviceMode));
    be::Put16(p, 10, static_cast<uint16_t>(reg(kRegMacHigh)));
    be::Put32(p, 12, reg(kRegMacLow));
    be::Put32(p, 16, reg(kRegIpConfigOptions));
    be::Put32(p, 20, reg(kRegIpConfigCurrent));
    be::Put32(p, 36, m_currentIp);
    be::Put32(p, 52, reg(kRegCurrentMask));
    be::Put32(p, 68, reg(kRegCurrentGateway));
    // The texts start at offset 72 and take 176 bytes, so the payload has to be at least 248 bytes
    // long for this copy.
    const auto texts = m_space.Peek(kRegManufacturerName, 176).value_or(std::vector<uint8_t>(176, 0));
    std::copy(texts.begin(), texts.end(), p.begin() + 72);
    // A peer in another subnet may not be reachable by a directed datagram, so it is answered by
    // broadcast even if it did not ask for that.
    answer.broadcast = (request.flags & kFlagBroadcastAck) != 0 || InForeignSubnet(request.fromIp);
    answer.fromIp = m_currentIp;
    return answer;
}

// FORCEIP: only for this camera's MAC; a new address of 0 asks for no answer.
// The acknowledge already leaves from the new address.
CSimCamera::CImpl::SAnswer CSimCamera::CImpl::OnForceIp(const SRequest& request)
{
    SAnswer answer;
    if (request.length != kForceIpSize - kHeaderSize) {
        answer.status = kStatusInvalidParameter;
        return answer;
    }
    // Stepping back is valid because HandleDatagram set the body to the datagram's start plus the
    // header size.
    const uint8_t* b = request.body - kHeaderSize; // offsets below are from the message start
    const uint64_t mac = (uint64_t(be::Get16(b, 10)) << 32) | be::Get32(b, 12);
    const uint64_t own = (uint64_t(m_space.PeekWord(kRegMacHigh).value_or(0) & 0xFFFF) << 32) |
                         m_space.PeekWord(kRegMacLow).value_or(0);
    const uint32_t newIp = be::Get32(b, 28);
    const uint32_t newMask = be::Get32(b, 44);
    const uint32_t newGateway = be::Get32(b, 60);
    // Silence holds until both the MAC and the new address are accepted. A command of the wrong
    // length was answered above, before its MAC could be read.
    answer.silent = true;
    if (mac != own) {
        answer.note = "FORCEIP for another MAC";
        return answer;
    }
    if (newIp == 0) {
        answer.note = "FORCEIP to 0.0.0.0: no acknowledge";
        return answer;
    }
    answer.silent = false;
    std::string error;
    // The registers change only after the new address was adopted. On failure they keep their
    // values and the error leaves from the address still in use.
    if (!AdoptAddress(newIp, error)) {
        answer.status = kStatusLocalProblem;
        answer.note = error;
        answer.fromIp = m_currentIp;
        return answer;
    }
    // The registers are written before InForeignSubnet is asked below, as it reads the mask from
    // its register: the choice between broadcast and directed answer follows the new subnet.
    m_space.PokeWord(kRegCurrentIp, newIp);
    m_space.PokeWord(kRegCurrentMask, newMask);
    m_space.PokeWord(kRegCurrentGateway, newGateway);
    answer.fromIp = newIp;
    answer.broadcast = (request.flags & kFlagBroadcastAck) != 0 || InForeignSubnet(request.fromIp);
    return answer;
}

// READREG: values up to the first register that fails; the status is that
// register's.
CSimCamera::CImpl::SAnswer CSimCamera::CImpl::OnReadReg(const SRequest& request)
{
    SAnswer answer;
    const size_t count = request.length / 4;
    if (request.length % 4 != 0 || count < 1 || count > kMaxReadRegs) {
        answer.status = kStatusInvalidParameter;
        return answer;
    }
    // If the third of four addresses fails, the payload holds the first two values, 8 bytes, and
    // the fourth is not read.
    for (size_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        answer.status = m_space.ReadWord(be::Get32(request.body, 4 * i), value);
        if (answer.status != kStatusSuccess)
            break;
        answer.payload.resize(answer.payload.size() + 4);
        be::Put32(answer.payload, answer.payload.size() - 4, value);
    }
    return answer;
}

// WRITEREG: pairs in order, stopping at the first failure; the index is the
// number of registers written.
CSimCamera::CImpl::SAnswer CSimCamera::CImpl::OnWriteReg(const SRequest& request)
{
    SAnswer answer;
    const size_t count = request.length / 8;
    if (request.length % 8 != 0 || count < 1 || count > kMaxWriteRegs) {
        answer.status = kStatusInvalidParameter;
        return answer;
    }
    // Writes made before a failure stay. With three pairs of which the second is refused, the
    // first is in effect, the third is not tried and the index is 1.
    uint16_t written = 0;
    for (size_t i = 0; i < count; ++i) {
        answer.status = WriteRegister(be::Get32(request.body, 8 * i), be::Get32(request.body, 8 * i + 4), request);
        if (answer.status != kStatusSuccess)
            break;
        ++written;
    }
    answer.payload.assign(4, 0);
    be::Put16(answer.payload, 2, written);
    return answer;
}

// READMEM: address echo, then the bytes (the echo alone on failure).
CSimCamera::CImpl::SAnswer CSimCamera::CImpl::OnReadMem(const SRequest& request)
{
    SAnswer answer;
    if (request.length != 8) {
        answer.status = kStatusInvalidParameter;
        return answer;
    }
    const uint32_t address = be::Get32(request.body, 0);
    // The count is the low half of the second word; the two bytes before it are not looked at.
    const uint16_t count = be::Get16(request.body, 6);
    answer.payload.assign(4, 0);
    be::Put32(answer.payload, 0, address);
    if (count == 0 || count > kMaxMemBytes) {
        answer.status = kStatusInvalidParameter;
        return answer;
    }
    std::vector<uint8_t> bytes;
    answer.status = m_space.ReadBytes(address, count, bytes);
    if (answer.status == kStatusSuccess) {
        // Called only for a read that succeeded, and before the bytes are copied into the answer.
        m_firmware.OnMemoryRead(address, bytes);
        answer.payload.insert(answer.payload.end(), bytes.begin(), bytes.end());
    }
    return answer;
}

// WRITEMEM: word by word through the register path (privilege, access,
// side effects); the index is the number of bytes written.
CSimCamera::CImpl::SAnswer CSimCamera::CImpl::OnWriteMem(const SRequest& request)
{
    SAnswer answer;
    // Set up first so that each refusal below also carries an index, which is then 0.
    answer.payload.assign(4, 0);
    // The register decides, not m_config, so a changed capability register takes effect with the
    // next command.
    if ((m_space.PeekWord(kRegGvcpCapability).value_or(0) & kCapWriteMem) == 0) {
        answer.status = kStatusNotImplemented;
        return answer;
    }
    // A length below 4 counts as no data, which keeps the unsigned subtraction from wrapping: 3
    // gives 0, 12 gives 8.
    const size_t size = request.length >= 4 ? request.length - 4u : 0;
    if (size == 0 || size > kMaxMemBytes) {
        answer.status = kStatusInvalidParameter;
        return answer;
    }
    const uint32_t address = be::Get32(request.body, 0);
    if (address % 4 != 0 || size % 4 != 0) {
        answer.status = kStatusBadAlignment;
        return answer;
    }
    // The whole range is checked before the first word is written, so a block that runs past
    // mapped memory changes nothing. A refusal inside the loop is different: the words before it
    // stay written.
    if (!m_space.Contains(address, static_cast<uint32_t>(size))) {
        answer.status = kStatusInvalidAddress;
        return answer;
    }
    uint16_t written = 0;
    for (size_t i = 0; i < size; i += 4) {
        answer.status = WriteRegister(address + static_cast<uint32_t>(i), be::Get32(request.body, 4 + i), request);
        if (answer.status != kStatusSuccess)
            break;
        written = static_cast<uint16_t>(written + 4);
    }
    be::Put16(answer.payload, 2, written);
    // The firmware model hears of the block once, and only if it was written completely;
    // WriteRegister has already reported the words one by one.
    if (answer.status == kStatusSuccess)
        m_firmware.OnMemoryWritten(address, static_cast<uint32_t>(size));
    return answer;
}

// PACKETRESEND: stream channel, block id, first and last packet id. It asks
// for packets, not for an acknowledge: only a refusal is answered.
CSimCamera::CImpl::SAnswer CSimCamera::CImpl::OnPacketResend(const SRequest& request)
{
    SAnswer answer;
    if ((m_space.PeekWord(kRegGvcpCapability).value_or(0) & kCapPacketResend) == 0) {
        answer.status = kStatusNotImplemented;
        return answer;
    }
    if (request.length != kPacketResendSize) {
        answer.status = kStatusInvalidParameter;
        return answer;
    }
    const uint16_t channel = be::Get16(request.body, 0);
    const uint16_t blockId = be::Get16(request.body, 2);
    // Bits outside the mask are removed before the comparison, so they cannot turn a valid range
    // into a refused one. Equal ids ask for a single packet.
    const uint32_t first = be::Get32(request.body, 4) & kPacketIdMask;
    const uint32_t last = be::Get32(request.body, 8) & kPacketIdMask;
    if (channel != 0 || first > last) {
        answer.status = kStatusInvalidParameter;
        return answer;
    }
    // A refusing fault answers with its parameter as the status, where 0 stands for "not
    // implemented". Other resend faults leave the request without resend or answer.
    if (const auto fault = m_gvsp->ResendFault(blockId, first)) {
        if (fault->kind == EStreamFault::ResendRefused) {
            answer.status = fault->param == 0 ? kStatusNotImplemented : static_cast<uint16_t>(fault->param);
            return answer;
        }
        answer.silent = true;
        answer.note = "resend ignored by fault";
        return answer;
    }
    m_gvsp->RequestResend(blockId, first, last);
    answer.silent = true;
    answer.note = "resend queued";
    return answer;
}

// The order of the checks decides which status a client sees. Address errors come first; the
// control-channel register then leaves for its own rule, since nobody could take a free channel if
// it needed the privilege. A stranger writing to a read-only register gets "access denied" from
// the privilege check, not the status CheckWritable found.
uint16_t CSimCamera::CImpl::WriteRegister(uint32_t address, uint32_t value, const SRequest& request)
{
    const uint16_t writable = m_space.CheckWritable(address);
    if (writable == kStatusBadAlignment || writable == kStatusInvalidAddress)
        return writable;
    if (address == kRegControlChannel)
        return WriteControlChannel(value, request);
    if (m_config.writesNeedPrivilege) {
        std::lock_guard<std::mutex> lock(m_ccMutex);
        if (!IsHolder(request))
            return kStatusAccessDenied;
    }
    if (writable != kStatusSuccess)
        return writable;
    // Asked before anything is stored, so a refused write leaves the register as it was and runs
    // no hook.
    if (const uint16_t locked = m_gvsp->CheckWrite(address, value); locked != kStatusSuccess)
        return locked;
    // The fire-test-packet bit clears itself; the register keeps the size.
    const uint32_t stored = address == kRegPacketSize ? (value & ~kPacketSizeFireTest) : value;
    // The register gets the value without the fire-test bit, while the hooks below get it as
    // written and can still see that bit.
    m_space.PokeWord(address, stored);
    m_firmware.OnRegisterWritten(m_space, address, value);
    m_gvsp->OnRegisterWritten(address, value);
    if (IsStreamChannelRegister(address)) {
        // The pointer is copied under the lock and called outside it. The copy keeps the channel
        // alive if SetStreamChannel replaces it meanwhile, and the hook may itself call
        // SetStreamChannel without blocking on this mutex.
        std::shared_ptr<IStreamChannel> stream;
        {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            stream = m_stream;
        }
        if (stream)
            stream->OnRegisterWritten(address, value);
    }
    return kStatusSuccess;
}

// A free channel goes to whoever writes a non-zero value; a held one only
// listens to its holder, who may release it by writing 0.
uint16_t CSimCamera::CImpl::WriteControlChannel(uint32_t value, const SRequest& request)
{
    bool released = false;
    {
        std::lock_guard<std::mutex> lock(m_ccMutex);
        if (m_ccHeld && !IsHolder(request))
            return kStatusAccessDenied;
        // Worked out before m_ccHeld is overwritten. Writing 0 to a channel nobody holds succeeds
        // but is no release, so the stream is not told of a loss.
        released = m_ccHeld && value == 0;
        m_ccHeld = value != 0;
        // Stored on a release too, without effect, because IsHolder tests m_ccHeld first.
        m_ccHolderIp = request.fromIp;
        m_ccHolderPort = request.fromPort;
        m_ccLastTraffic = TClock::now();
        // Poked inside the lock so that the register and the holder fields change together for
        // others who take the mutex.
        m_space.PokeWord(kRegControlChannel, value);
    }
    // Waiters are woken and the stream is told after the lock is released, so neither has to wait
    // for m_ccMutex to come free from here.
    m_ccChanged.notify_all();
    if (released)
        m_gvsp->OnControlLost();
    return kStatusSuccess;
}

// Faults in the payload are applied before the datagram is built, so its length field agrees with
// the altered payload. Faults in the route change only where the datagram leaves from, and
// additional datagrams are queued ahead of the real answer.
void CSimCamera::CImpl::QueueAcknowledge(const SRequest& request, const SAnswer& answer, const SFaultSet& faults)
{
    std::vector<uint8_t> payload = answer.payload;
    uint16_t answerCode = static_cast<uint16_t>(request.command + 1);
    uint16_t ackId = request.id;
    // Affects only the answer to a single-register read, whose 4 bytes grow to 8 with a zero word
    // at the end.
    if (faults.Has(EFault::ReadRegLength8) && request.command == kReadRegCmd && payload.size() == 4)
        payload.resize(8, 0);
    // An index of 1 is reported as 0, and an index of 0 wraps to 0xFFFF.
    if (faults.Has(EFault::WriteRegIndexMinusOne) && request.command == kWriteRegCmd && payload.size() == 4)
        be::Put16(payload, 2, static_cast<uint16_t>(be::Get16(payload, 2) - 1));
    if (faults.Has(EFault::WrongMemoryAddress) && request.command == kReadMemCmd && payload.size() >= 4)
        be::Put32(payload, 0, be::Get32(payload, 0) + 4);
    if (faults.Has(EFault::WrongAckId))
        ackId = static_cast<uint16_t>(ackId + 1);
    // GVCP acknowledge codes are odd, so adding 2 gives another odd code: a READREG answer,
    // 0x0081, goes out as 0x0083, which is the code of WRITEREG's.
    if (faults.Has(EFault::WrongAnswerCode))
        answerCode = static_cast<uint16_t>(answerCode + 2);

    std::vector<uint8_t> ack(kHeaderSize + payload.size(), 0);
    be::Put16(ack, 0, answer.status);
    be::Put16(ack, 2, answerCode);
    be::Put16(ack, 4, static_cast<uint16_t>(payload.size()));
    be::Put16(ack, 6, ackId);
    std::copy(payload.begin(), payload.end(), ack.begin() + kHeaderSize);

    SOutgoing out;
    out.due = TClock::now();
    if (faults.Has(EFault::Delay))
        out.due += std::chrono::milliseconds(faults.Param(EFault::Delay));
    // The handler's choice comes first, then the address the command was sent to, so an alias
    // answers as itself. A broadcast address cannot be a source, so the camera's own address
    // stands in for it.
    out.fromIp = answer.fromIp != 0 ? answer.fromIp
                                    : (request.localIp == kBroadcastIp ? m_currentIp.load() : request.localIp);
    if (faults.Has(EFault::OtherAddress))
        out.fromIp = faults.Param(EFault::OtherAddress);
    out.ephemeralPort = faults.Has(EFault::OtherPort);
    out.toIp = answer.broadcast ? kBroadcastIp : request.fromIp;
    out.toPort = request.fromPort;
    out.note = answer.note;

    // Copies the route and the due time of the real answer, so faults of address, port and delay
    // apply to these datagrams as well.
    auto extra = [&](std::vector<uint8_t> bytes, const char* why) {
        SOutgoing o = out;
        o.bytes = std::move(bytes);
        o.note = why;
        Queue(std::move(o));
    };
    if (faults.Has(EFault::Unsolicited)) {
        std::vector<uint8_t> bytes(12, 0);
        be::Put16(bytes, 2, kWriteRegAck);
        be::Put16(bytes, 4, 4);
        // Flipping the top bit gives an id that differs from the request's in all cases: 0x0001
        // becomes 0x8001.
        be::Put16(bytes, 6, static_cast<uint16_t>(request.id ^ 0x8000));
        extra(std::move(bytes), "fault: unsolicited");
    }
    if (faults.Has(EFault::Oversize)) {
        std::vector<uint8_t> bytes(kOversizeBytes, 0xA5);
        // The header is that of the real answer, so its length field does not match the 2000 bytes
        // sent.
        std::copy(ack.begin(), ack.begin() + kHeaderSize, bytes.begin());
        extra(std::move(bytes), "fault: oversize");
    }
    if (faults.Has(EFault::Short))
        extra(std::vector<uint8_t>(ack.begin(), ack.begin() + kShortBytes), "fault: short");
    out.bytes = std::move(ack);
    // Waits in m_heldForNext until HandleDatagram hears the next well-formed command. The return
    // also means that a Duplicate fault taken with this one has no effect, while the additional
    // datagrams above are already queued.
    if (faults.Has(EFault::AnswerWithNext)) {
        m_heldForNext.push_back(std::move(out));
        return;
    }
    // The duplicate is queued as a copy, because the move below gives the bytes away.
    if (faults.Has(EFault::Duplicate))
        Queue(out);
    Queue(std::move(out));
}

} // namespace ovra::test
