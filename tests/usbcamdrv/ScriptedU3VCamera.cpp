/*
 * Plays a USB3 Vision camera out of a flat byte array that serves as its register map. BulkOut
 * records each command and lets Answer queue the acknowledge; BulkIn hands out acknowledges and
 * stream units from two queues. Frames are made on demand: a stream read that finds its queue
 * empty while SI Control is 1 calls QueueFrame, which cuts the payload by the SIRM sizes found in
 * memory. Queued faults are used up one per command or frame. One mutex guards the changing state,
 * Answer and QueueFrame expect it to be held, and unplug handlers are called after its release.
 */
#include "ScriptedU3VCamera.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace ovra {
namespace test {
namespace {

// Bit 7 of an endpoint address marks the IN direction, so 0x81 and 0x01 are two separate
// endpoints.
constexpr uint8_t kAckIn = 0x81;
constexpr uint8_t kCommandOut = 0x01;
constexpr uint8_t kEventIn = 0x82;
constexpr uint8_t kStreamIn = 0x83;
constexpr std::size_t kMemorySize = 0x50000;

// Writes little-endian and does not grow the vector, which must already reach at + bytes. Storing
// 0x0801 in 2 bytes gives 01 08.
void Put(std::vector<uint8_t>& v, std::size_t at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        v[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t Get(const uint8_t* p, int bytes)
{
    uint64_t value = 0;
    // Starts at the highest byte, so 01 08 becomes 0x08 and then 0x0801.
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// Attributes 2 means bulk and 3 interrupt. The packet size is split low byte first: 1024 becomes
// 00 04.
void Endpoint(std::vector<uint8_t>& c, uint8_t address, uint8_t attributes, uint16_t maxPacket)
{
    c.insert(c.end(), {7, 5, address, attributes, static_cast<uint8_t>(maxPacket), static_cast<uint8_t>(maxPacket >> 8), 0});
}

// The endpoint count must match the number of Endpoint calls that follow, since hosts parse by it.
void Interface(std::vector<uint8_t>& c, uint8_t number, uint8_t endpoints, uint8_t protocol)
{
    c.insert(c.end(), {9, 4, number, 0, endpoints, 0xEF, 0x05, protocol, 0});
}

} // namespace

// Fills in the registers a host reads while connecting; the rest of the map stays zero, including
// SI Control, so no stream runs at first.
CScriptedU3VCamera::CScriptedU3VCamera(const SOptions& options)
    : m_options(options), m_memory(kMemorySize, 0), m_height(options.height)
{
    Put(m_memory, 0x0000, 0x00010000, 4);
    Put(m_memory, 0x01CC, options.responseTime, 4);
    // A host finds the other maps through these addresses: here the manifest and the SBRM, and
    // from the SBRM the SIRM and EIRM.
    Put(m_memory, 0x01D0, kManifest, 8);
    Put(m_memory, 0x01D8, kSbrm, 8);
    Put(m_memory, kSbrm + 0x04, options.capability, 8);
    Put(m_memory, kSbrm + 0x14, options.maxCommand, 4);
    Put(m_memory, kSbrm + 0x18, options.maxAck, 4);
    Put(m_memory, kSbrm + 0x20, kSirm, 8);
    Put(m_memory, kSbrm + 0x2C, kEirm, 8);
    Put(m_memory, kSirm + 0x00, options.alignmentExp, 4);
    // Widened before multiplying so that a large geometry does not overflow 32 bits.
    const uint64_t payload = static_cast<uint64_t>(options.width) * options.height + options.chunkBytes;
    Put(m_memory, kSirm + 0x08, payload, 8);
    // These two sizes must agree with the vectors that Leader and Trailer build.
    Put(m_memory, kSirm + 0x10, 52, 4);
    Put(m_memory, kSirm + 0x14, 36, 4);
    // Manifest: two entries, the first describes a file at kManifestFile.
    Put(m_memory, kManifest, 2, 8);
    Put(m_memory, kManifest + 8 + 0, 0x01020003, 4);
    Put(m_memory, kManifest + 8 + 4, 0x00000101, 4);
    Put(m_memory, kManifest + 8 + 8, kManifestFile, 8);
    Put(m_memory, kManifest + 8 + 16, 4096, 8);
    // 20 recognisable bytes, 0xA0 to 0xB3, stand where the entry keeps its file hash.
    for (int i = 0; i < 20; ++i)
        m_memory[kManifest + 8 + 24 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(0xA0 + i);
    // Entries are 64 bytes long, so the second begins at 8 + 64. Its size stays zero.
    Put(m_memory, kManifest + 8 + 64 + 8, kManifestFile + 4096, 8);
}

CScriptedU3VCamera::~CScriptedU3VCamera() = default;

std::vector<uint8_t> CScriptedU3VCamera::DeviceDescriptor() const
{
    // Multi-byte fields are little-endian: 0x34, 0x12 is vendor 0x1234. The 9 is an exponent, 2^9
    // = 512 bytes for endpoint 0, and 1, 2, 3 near the end are the indexes StringDescriptor
    // answers.
    return {18, 1, 0x20, 0x03, 0xEF, 0x02, 0x01, 9, 0x34, 0x12, 0x78, 0x56, 0x01, 0x02, 1, 2, 3, 1};
}

std::vector<uint8_t> CScriptedU3VCamera::ConfigurationDescriptor() const
{
    // The total length in bytes 2 and 3 and the interface count in byte 4 are filled in at the
    // end, once the optional parts are known.
    std::vector<uint8_t> c = {9, 2, 0, 0, 0, 1, 0, 0x80, 50};
    // Counted ahead because the association descriptor precedes the interfaces it spans.
    uint8_t count = 1;
    if (m_options.eventInterface)
        ++count;
    if (m_options.streamInterface)
        ++count;
    if (m_options.association)
        c.insert(c.end(), {8, 0x0B, 0, count, 0xEF, 0x05, 0, 0});
    Interface(c, 0, m_options.controlExtraInterrupt ? 3 : 2, 0);
    Endpoint(c, kAckIn, 2, 1024);
    Endpoint(c, kCommandOut, 2, 1024);
    if (m_options.controlExtraInterrupt)
        Endpoint(c, 0x84, 3, 64);
    // Numbers are given out without gaps: the stream interface is 2 with an event interface and 1
    // without.
    uint8_t number = 1;
    if (m_options.eventInterface) {
        Interface(c, number++, 1, 1);
        Endpoint(c, kEventIn, 2, 1024);
    }
    if (m_options.streamInterface) {
        Interface(c, number++, m_options.streamExtraInterrupt ? 2 : 1, static_cast<uint8_t>(m_options.streamProtocol));
        Endpoint(c, kStreamIn, 2, m_options.streamMaxPacket);
        if (m_options.streamExtraInterrupt)
            Endpoint(c, 0x85, 3, 64);
    }
    c[4] = number;
    Put(c, 2, c.size(), 2);
    return c;
}

int CScriptedU3VCamera::StringDescriptor(uint8_t index, char* buffer, size_t size) const
{
    static const char* const kStrings[] = {nullptr, "Opticore", "ScriptedCam", "SN0001"};
    if (index == 0 || index > 3)
        return -EINVAL;
    // Copies no terminating zero, so the returned length is what bounds the text; a small buffer
    // cuts it.
    const std::size_t n = std::min(size, std::strlen(kStrings[index]));
    std::memcpy(buffer, kStrings[index], n);
    return static_cast<int>(n);
}

int CScriptedU3VCamera::BulkOut(uint8_t endpoint, const uint8_t* data, size_t length, unsigned)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_attached)
        return -ENODEV;
    if (endpoint != kCommandOut)
        return -EPIPE;
    // A send error is taken here, before the command is recorded or answered, so the camera
    // behaves as if nothing had arrived.
    if (!m_controlFaults.empty() && m_controlFaults.front().kind == EControlFault::kSendError) {
        m_controlFaults.pop_front();
        return -EPIPE;
    }
    m_commands.emplace_back(data, data + length);
    Answer(data, length);
    // Wakes reads waiting for an acknowledge, and also stream reads, as the command may have
    // switched the stream on.
    m_changed.notify_all();
    return static_cast<int>(length);
}

void CScriptedU3VCamera::Answer(const uint8_t* cmd, size_t length)
{
    // The fault is taken before the command is looked at, so even one that gets no answer uses it
    // up.
    SControlFault fault;
    if (!m_controlFaults.empty()) {
        fault = m_controlFaults.front();
        m_controlFaults.pop_front();
    }
    if (length < 12)
        return;
    const uint16_t flags = static_cast<uint16_t>(Get(cmd + 4, 2));
    const uint16_t commandId = static_cast<uint16_t>(Get(cmd + 6, 2));
    const uint16_t requestId = static_cast<uint16_t>(Get(cmd + 10, 2));
    // The address occupies bytes 12 to 19 and is read when the command is long enough to hold it.
    const uint64_t address = length >= 20 ? Get(cmd + 12, 8) : 0;
    std::vector<uint8_t> ack(12, 0);
    uint16_t status = fault.kind == EControlFault::kStatus || fault.kind == EControlFault::kShortError ? fault.status : 0;
    uint16_t ackId = 0;
    if (commandId == 0x0800 && length >= 24) {
        const uint16_t count = static_cast<uint16_t>(Get(cmd + 22, 2));
        ackId = 0x0801;
        ack.resize(12 + count, 0);
        Put(ack, 8, count, 2);
        if (address + count <= m_memory.size())
            std::memcpy(&ack[12], &m_memory[address], count);
        else
            status = 0x8006;
        // A refused read carries no data: the answer shrinks to the 12-byte header with length 0.
        if (status != 0) {
            ack.resize(12);
            Put(ack, 8, 0, 2);
        }
    } else if (commandId == 0x0802) {
        const std::size_t count = length - 20;
        ackId = 0x0803;
        if (status == 0 && address + count <= m_memory.size())
            std::memcpy(&m_memory[address], cmd + 20, count);
        // Two reserved bytes, then the number of bytes written: a 24-byte command carries 4.
        ack.resize(16, 0);
        Put(ack, 8, 4, 2);
        Put(ack, 14, count, 2);
    } else {
        return;
    }
    Put(ack, 0, 0x43563355, 4);
    Put(ack, 4, status, 2);
    Put(ack, 6, ackId, 2);
    Put(ack, 10, requestId, 2);
    // Tested after the memory access, so a write without the acknowledge flag still takes effect.
    if (!(flags & 0x4000))
        return;
    switch (fault.kind) {
    case EControlFault::kDrop:
        return;
    case EControlFault::kWrongPrefix:
        Put(ack, 0, 0x12345678, 4);
        break;
    case EControlFault::kWrongId:
        Put(ack, 10, static_cast<uint16_t>(requestId + 5), 2);
        break;
    case EControlFault::kWrongCommandId:
        Put(ack, 6, 0x0999, 2);
        break;
    case EControlFault::kShortStatusZero:
    case EControlFault::kShortError:
        // Cuts the answer after the length field, so the request id at byte 10 is missing.
        ack.resize(10);
        break;
    case EControlFault::kPending:
        // The pending answers are queued together with the real one behind them; the delay is
        // announced but not waited for.
        for (int i = 0; i < fault.count; ++i) {
            std::vector<uint8_t> pending(16, 0);
            Put(pending, 0, 0x43563355, 4);
            Put(pending, 6, 0x0805, 2);
            Put(pending, 8, 4, 2);
            Put(pending, 10, requestId, 2);
            Put(pending, 14, fault.delayMs, 2);
            m_acks.push_back(pending);
        }
        break;
    default:
        break;
    }
    m_acks.push_back(ack);
}

int CScriptedU3VCamera::BulkIn(uint8_t endpoint, uint8_t* data, size_t length, unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Stays null for the event endpoint, which has no data to give: a read there ends by timeout
    // or unplug.
    std::deque<std::vector<uint8_t>>* queue = nullptr;
    std::size_t* read = nullptr;
    if (endpoint == kAckIn) {
        queue = &m_acks;
        read = &m_ackRead;
    } else if (endpoint == kStreamIn) {
        queue = &m_stream;
        read = &m_streamRead;
    }
    else if (endpoint != kEventIn)
        return -EPIPE;
    for (;;) {
        // Checked again after each wake-up, so an unplug during the wait ends the read at once.
        if (!m_attached)
            return -ENODEV;
        if (endpoint == kStreamIn && (m_haltedMask & 1))
            return -EPIPE;
        // Frames are built when a reader asks, so an idle host piles up none. A silent frame
        // leaves the queue empty and the read goes on waiting.
        if (endpoint == kStreamIn && m_stream.empty() && Get(&m_memory[kSirm + 4], 4) == 1)
            QueueFrame();
        if (queue && !queue->empty())
            break;
        // A timeout with data in the queue goes round once more and delivers it rather than
        // failing.
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && (!queue || queue->empty()))
            return m_attached ? -ETIMEDOUT : -ENODEV;
    }
    // a unit read in parts is read on from where the last read ended
    const std::vector<uint8_t>& unit = queue->front();
    // A 52-byte leader read with a length of 20 gives 20 bytes now and up to 32 next time; two
    // units are not joined in one read.
    const std::size_t n = std::min(length, unit.size() - *read);
    std::memcpy(data, unit.data() + *read, n);
    *read += n;
    if (*read == unit.size()) {
        queue->pop_front();
        *read = 0;
    }
    // This read still returns its leader bytes; the device is gone for the calls that follow.
    if (endpoint == kStreamIn && m_unplugAfterLeader) {
        m_unplugAfterLeader = false;
        m_attached = false;
        m_stream.clear();
        m_streamRead = 0;
        m_changed.notify_all();
        std::function<void()> handler = m_unplug;
        // The handler runs unlocked because it may call back into the camera, and locking the same
        // mutex again would deadlock.
        lock.unlock();
        if (handler)
            handler();
    }
    return static_cast<int>(n);
}

std::vector<uint8_t> CScriptedU3VCamera::Leader(uint64_t block, uint32_t height) const
{
    std::vector<uint8_t> l(52, 0);
    Put(l, 0, 0x4C563355, 4);
    Put(l, 6, 52, 2);
    Put(l, 8, block, 8);
    Put(l, 18, m_options.payloadType, 2);
    // The timestamp is derived from the block id, so tests can predict it: block 3 gives 3000.
    Put(l, 20, block * 1000, 8);
    Put(l, 28, kMono8, 4);
    Put(l, 32, m_options.width, 4);
    Put(l, 36, height, 4);
    return l;
}

std::vector<uint8_t> CScriptedU3VCamera::Trailer(uint64_t block, uint32_t height, uint64_t valid, uint16_t status) const
{
    std::vector<uint8_t> t(36, 0);
    Put(t, 0, 0x54563355, 4);
    Put(t, 6, 36, 2);
    Put(t, 8, block, 8);
    Put(t, 16, status, 2);
    // The valid payload size sits at byte 20 and the height actually sent at byte 28.
    Put(t, 20, valid, 8);
    Put(t, 28, height, 4);
    return t;
}

// Queues one frame's transfers as the host programmed them (caller holds the lock).
void CScriptedU3VCamera::QueueFrame()
{
    SStreamFault fault;
    if (!m_streamFaults.empty()) {
        fault = m_streamFaults.front();
        m_streamFaults.pop_front();
    }
    // The id advances even for a silent frame, so the host sees a gap afterwards.
    const uint64_t block = m_block++;
    // The new height stays for later frames, while the payload size in the SIRM keeps its old
    // value.
    if (fault.kind == EStreamFault::kSizeY)
        m_height = fault.value;
    if (fault.kind == EStreamFault::kSilence)
        return;
    const uint32_t payload = m_options.width * m_height + m_options.chunkBytes;
    std::vector<uint8_t> leader = Leader(block, m_height);
    if (fault.kind == EStreamFault::kBadLeaderMagic)
        Put(leader, 0, 0x11111111, 4);
    if (fault.kind == EStreamFault::kShortLeader)
        leader.clear();
    if (leader.empty())
        leader.push_back(0);  // a unit of one byte stands in for a zero-length packet
    m_stream.push_back(leader);
    if (fault.kind == EStreamFault::kUnplugAfterLeader) {
        // BulkIn acts on this flag once the leader is read. The frame gets no payload or trailer
        // and is not counted as sent.
        m_unplugAfterLeader = true;
        return;
    }
    const auto transferSize = static_cast<uint32_t>(Get(&m_memory[kSirm + 0x1C], 4));
    const auto transferCount = static_cast<uint32_t>(Get(&m_memory[kSirm + 0x20], 4));
    const auto final1 = static_cast<uint32_t>(Get(&m_memory[kSirm + 0x24], 4));
    // One pattern, that of block 1, serves for every block and is rebuilt when the payload size
    // changes, which saves computing each byte per frame.
    if (m_options.repeatPayload && m_repeated.size() != payload) {
        m_repeated.resize(payload);
        for (uint32_t i = 0; i < payload; ++i)
            m_repeated[i] = Pattern(1, i);
    }
    uint32_t offset = 0;
    auto slice = [&](uint32_t size) {
        // The inner minimum keeps the subtraction from wrapping below zero. With 1000 bytes and
        // three transfers of 512, the slices are 512, 488 and 0, and the empty one is not queued.
        const uint32_t n = std::min(size, payload - std::min(payload, offset));
        std::vector<uint8_t> unit;
        if (m_options.repeatPayload) {
            unit.assign(m_repeated.begin() + offset, m_repeated.begin() + offset + n);
        } else {
            unit.resize(n);
            for (uint32_t i = 0; i < n; ++i)
                unit[i] = Pattern(block, offset + i);
        }
        offset += n;
        if (!unit.empty())
            m_stream.push_back(unit);
    };
    for (uint32_t i = 0; i < transferCount; ++i)
        slice(transferSize);
    if (final1)
        slice(final1);
    uint64_t trailerBlock = block;
    uint16_t status = 0;
    if (fault.kind == EStreamFault::kTrailerBlockMismatch)
        trailerBlock = block + 100;
    if (fault.kind == EStreamFault::kTrailerStatus)
        status = static_cast<uint16_t>(fault.value);
    // Reports the full payload even if the programmed transfers covered less of it.
    m_stream.push_back(Trailer(trailerBlock, m_height, payload, status));
    ++m_framesSent;
}

int CScriptedU3VCamera::SetHalt(uint8_t endpoint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Bit 0 stands for the stream endpoint; a halt on another endpoint is accepted without effect.
    if (endpoint == kStreamIn)
        m_haltedMask |= 1;
    return m_attached ? 0 : -ENODEV;
}

int CScriptedU3VCamera::ClearHalt(uint8_t endpoint)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (endpoint == kStreamIn)
        m_haltedMask &= static_cast<uint8_t>(~1u);
    return m_attached ? 0 : -ENODEV;
}

uint16_t CScriptedU3VCamera::EndpointStatus(uint8_t endpoint) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return endpoint == kStreamIn && (m_haltedMask & 1) ? 1 : 0;
}

bool CScriptedU3VCamera::Halted(uint8_t endpoint) const
{
    return EndpointStatus(endpoint) == 1;
}

// Succeeds without touching memory, queues or the halt state.
int CScriptedU3VCamera::Reset()
{
    return 0;
}

bool CScriptedU3VCamera::IsAttached() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_attached;
}

void CScriptedU3VCamera::SetUnplugHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unplug = std::move(handler);
}

void CScriptedU3VCamera::PushControlFault(const SControlFault& fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_controlFaults.push_back(fault);
}

void CScriptedU3VCamera::PushStreamFault(const SStreamFault& fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streamFaults.push_back(fault);
}

void CScriptedU3VCamera::Unplug()
{
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Makes the handler run for the first call alone; an unplug by stream fault also counts as
        // the first.
        if (!m_attached)
            return;
        m_attached = false;
        handler = m_unplug;
        // Reads blocked in BulkIn wake up and return -ENODEV.
        m_changed.notify_all();
    }
    if (handler)
        handler();
}

std::vector<std::vector<uint8_t>> CScriptedU3VCamera::Commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller can walk it while further commands arrive.
    return m_commands;
}

void CScriptedU3VCamera::ClearCommands()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.clear();
}

uint32_t CScriptedU3VCamera::Read32(uint64_t address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The address is not checked; the caller must keep all 4 bytes inside the map.
    return static_cast<uint32_t>(Get(&m_memory[address], 4));
}

uint64_t CScriptedU3VCamera::Read64(uint64_t address) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Get(&m_memory[address], 8);
}

void CScriptedU3VCamera::Write32(uint64_t address, uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Changes memory directly: nothing is recorded as a command and no waiting read is woken.
    Put(m_memory, address, value, 4);
}

uint64_t CScriptedU3VCamera::FramesSent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_framesSent;
}

} // namespace test
} // namespace ovra
