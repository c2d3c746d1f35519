#include "CSocketImageEngine.h"

#include "CImageWaiter.h"
#include "CThread.h"
#include "IImageStream.h"
#include "control/CSocket.h"
#include "GvspPacket.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ovra {

namespace {

// The statistics this engine keeps, by the ids of the statistics port
// (their descriptions say what each counts). There is no packet resend in
// user space: none is requested, and every missing packet is given up.
constexpr uint32_t kStatMissingPackets = 0xC001;
constexpr uint32_t kStatLostPackets = 0xC003;
constexpr uint32_t kStatLostBlocks = 0xC004;
constexpr uint32_t kStatIgnoredPackets = 0xC005;
constexpr uint32_t kStatIncompleteImages = 0xC006;
constexpr uint32_t kStatClear = 0xC666;

// 16-bit block ids run 1 … 65535 and wrap to 1: `block` follows `latest`
// when it lies less than half the id space ahead of it.
bool IsLaterBlock(uint16_t block, uint16_t latest)
{
    if (latest == 0)
        return true;
    uint32_t ahead = (uint32_t(block) + 0x10000 - latest) % 0x10000;
    if (block < latest)
        --ahead; // the wrap skips id 0
    return ahead != 0 && ahead < 0x8000;
}

uint64_t CeilDiv(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

// The payload packets a block takes, packet 1 of `stride` bytes and the rest
// placed after it. An image needs its whole buffer. A chunk payload's buffer
// has the camera's largest payload size, so its own end is where the trailer
// says (the trailer's packet id follows the last payload packet), as long as
// that lies inside the buffer.
uint32_t ExpectedPackets(const _ImageInfo& record, uint32_t stride, uint32_t trailerPacketId)
{
    const uint64_t fitting = CeilDiv(record.RawDataSize, stride);
    uint64_t expected = fitting;
    if (record.PayloadType == gvsp::PayloadTypeChunk && trailerPacketId > 1 && trailerPacketId - 1 <= fitting)
        expected = trailerPacketId - 1;
    return static_cast<uint32_t>(std::min<uint64_t>(expected, CPacketMap::MaxPacketId));
}

bool SameImage(const _ImageInfo& record, const gvsp::SLeader& leader)
{
    return record.PixelType == leader.pixelFormat && record.SizeX == leader.sizeX && record.SizeY == leader.sizeY &&
           record.OffsetX == leader.offsetX && record.OffsetY == leader.offsetY && record.PaddingX == leader.paddingX &&
           record.PaddingY == leader.paddingY;
}

std::string AddressText(uint32_t ip)
{
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
           "." + std::to_string(ip & 0xFF);
}

bool IsPowerOfTwo(uint64_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

// Own buffers are faulted in this much at a time (a multiple of the page
// size): short enough for the prefault thread to hear a stop soon.
constexpr std::size_t kPrefaultPiece = 1024 * 1024;

// Faults in the own buffer of record `index` piece by piece for as long as
// `goOn` holds before each piece; the last piece's answer (More: `goOn`
// ended it early).
template <typename TGoOn>
CImageQueue::EPrefault PrefaultBuffer(CImageQueue& queue, uint32_t index, TGoOn goOn)
{
    CImageQueue::EPrefault step = CImageQueue::EPrefault::More;
    for (std::size_t offset = 0; step == CImageQueue::EPrefault::More && goOn(); offset += kPrefaultPiece)
        step = queue.PrefaultOwnBuffer(index, offset, kPrefaultPiece);
    return step;
}

} // namespace

CSocketImageEngine::CSocketImageEngine() : m_prefault(std::make_unique<CThread>())
{
    const CThread* thread = m_prefault.get();
    m_prefault->RunSignal().connect([this, thread] { PrefaultOwnBuffers(*thread); });
    m_prefault->SetFaultHandler([this](const std::string& text) { m_faultHook.Forward(text); });
}

CSocketImageEngine::~CSocketImageEngine()
{
    Stop();
    m_prefault.reset(); // joined while the streams and locks it uses are still there
}

bool CSocketImageEngine::Start()
{
    CImageEngineBase::Start();
    StopSockets();
    // Built without receiving: the batch receiver must be in place before a
    // socket thread can first receive.
    m_socket = std::make_unique<CSocket>(false, StreamReceiveBufferBytes);
    // Each socket of the set receives through a copy of this receiver, so
    // each socket's thread remembers the stream of its own last batch.
    m_socket->SetBatchReceiver(
        [this, last = SLastReceived{}](const CUdpSocket::SDatagramView* datagrams, std::size_t count) mutable {
            OnGvspBatch(datagrams, count, last);
        });
    m_socket->SetFaultHandler([this](const std::string& text) { m_faultHook.Forward(text); });
    m_socket->Start();
    return true;
}

void CSocketImageEngine::StopSockets()
{
    if (!m_socket)
        return;
    // Joins the socket threads first (without the engine lock: a thread may
    // be waiting for it inside OnGvspBatch); only then is it safe to touch
    // the streams.
    m_socket->Stop();
    m_socket.reset();
}

// A run in progress ends at its next piece; the streams it holds are let go
// before this returns.
void CSocketImageEngine::StopPrefault()
{
    m_prefault->Stop();
    m_prefault->WaitUntilIdle();
}

void CSocketImageEngine::Stop()
{
    StopSockets();
    StopPrefault();
    CWriteLock lock(m_lock);
    while (!m_streams.empty())
        RemoveStreamLocked(m_streams.back()->cameraAddress);
}

uint16_t CSocketImageEngine::GetStreamPort()
{
    if (!m_socket)
        return 0;
    return m_socket->GetLocalPort(asio::ip::address_v4(m_hostAddress.load()));
}

void CSocketImageEngine::SetHostIpAddress(uint32_t address)
{
    m_hostAddress = address;
}

uint32_t CSocketImageEngine::GetHostIpAddress() const
{
    return m_hostAddress;
}

void CSocketImageEngine::SetMaxImageSize(uint32_t bytes)
{
    CWriteLock lock(m_lock);
    m_maxImageSize = bytes;
    for (const auto& stream : m_streams) {
        CLockPair streamLocks(stream->receiveLock, stream->lock);
        stream->maxImageSize = bytes;
    }
}

// ---- reception -----------------------------------------------------------------

// One batch of one socket. The datagrams of a camera come in runs: each run
// is delivered under one take of its stream's receive lock, and its waiter
// signalled once that lock is released.
void CSocketImageEngine::OnGvspBatch(const CUdpSocket::SDatagramView* datagrams, std::size_t count, SLastReceived& last)
{
    bool imageReady = false;
    std::size_t next = 0;
    while (next < count) {
        if (!datagrams[next].ipv4) {
            ++next;
            continue;
        }
        std::shared_ptr<CImageWaiter> waiter;
        if (DeliverRun(datagrams, count, next, last, waiter))
            imageReady = true;
        SignalWaiter(waiter);
    }
    if (imageReady)
        NotifyImageReady();
}

void CSocketImageEngine::SignalWaiter(std::shared_ptr<CImageWaiter>& waiter)
{
    if (waiter)
        std::exchange(waiter, nullptr)->Signal();
}

// The caller waiting for an image is woken first. The prefault thread
// starts only now: started with the acquisition it would compete for the
// processor and the address space with the socket thread writing the first
// image, which took half as long again to arrive on a busy machine.
void CSocketImageEngine::NotifyImageReady()
{
    if (m_imageReady)
        m_imageReady();
    if (m_prefaultDue.exchange(false))
        m_prefault->Start();
}

// A stream leaves the engine marked as removed under its receive lock, and
// no two streams that are not removed share a camera address: the stream
// remembered from the last batch, found not removed under that lock, is
// the one the engine lock would give.
bool CSocketImageEngine::DeliverRun(const CUdpSocket::SDatagramView* datagrams, std::size_t count, std::size_t& next,
                                    SLastReceived& last, std::shared_ptr<CImageWaiter>& waiter)
{
    const uint32_t sender = datagrams[next].senderIpv4;
    bool imageReady = false;
    if (const std::shared_ptr<Stream> remembered = last.stream.lock()) {
        if (remembered->cameraAddress == sender &&
            TryDeliverRun(*remembered, datagrams, count, next, imageReady, waiter))
            return imageReady;
    }
    const std::shared_ptr<Stream> found = FindShared(sender);
    last.stream.reset();
    if (found && TryDeliverRun(*found, datagrams, count, next, imageReady, waiter)) {
        last.stream = found;
        return imageReady;
    }
    // No stream of that camera (or one that has just left the engine): the
    // run is dropped, as every datagram of a camera the engine does not know.
    while (next < count && (!datagrams[next].ipv4 || datagrams[next].senderIpv4 == sender))
        ++next;
    return false;
}

bool CSocketImageEngine::TryDeliverRun(Stream& stream, const CUdpSocket::SDatagramView* datagrams, std::size_t count,
                                       std::size_t& next, bool& imageReady, std::shared_ptr<CImageWaiter>& waiter)
{
    CLock receive(stream.receiveLock);
    if (stream.removed)
        return false;
    // The camera address of a stream never changes while it lives.
    for (; next < count; ++next) {
        const CUdpSocket::SDatagramView& datagram = datagrams[next];
        if (!datagram.ipv4)
            continue;
        if (datagram.senderIpv4 != stream.cameraAddress)
            break;
        if (DeliverLocked(stream, datagram.data, datagram.size)) {
            imageReady = true;
            if (!waiter)
                waiter = stream.waiter;
        }
    }
    return true;
}

// The counts of every kind of loss that is logged; compared around each
// packet, so that the log work is done only when one of them moved.
struct CSocketImageEngine::SLossCounts
{
    explicit SLossCounts(const Stream& stream) REQUIRES(stream.receiveLock)
        : refused(stream.refusedImages), lostTrailers(stream.lostBlocks), lostLeaders(stream.lostLeaders),
          unbuffered(stream.unbufferedFrames), ignored(stream.ignoredPackets), incomplete(stream.incompleteImages)
    {}
    bool operator!=(const SLossCounts& other) const
    {
        return refused != other.refused || lostTrailers != other.lostTrailers || lostLeaders != other.lostLeaders ||
               unbuffered != other.unbuffered || ignored != other.ignored || incomplete != other.incomplete;
    }
    uint64_t refused, lostTrailers, lostLeaders, unbuffered, ignored, incomplete;
};

void CSocketImageEngine::DeliverDatagram(uint32_t senderIp, const uint8_t* data, std::size_t size)
{
    CUdpSocket::SDatagramView datagram;
    datagram.data = data;
    datagram.size = size;
    datagram.ipv4 = true;
    datagram.senderIpv4 = senderIp;
    SLastReceived none;
    OnGvspBatch(&datagram, 1, none);
}

// Streams are selected by the sender's address alone; GVSP has no other
// authentication.
bool CSocketImageEngine::DeliverLocked(Stream& stream, const uint8_t* data, std::size_t size)
{
    if (!stream.active)
        return false;
    if (!stream.ownBuffers && !stream.userBuffersComplete) {
        ++stream.droppedPackets;
        return false;
    }
    if (PlaceFillingPayload(stream, data, size))
        return false;
    const SLossCounts before(stream);
    DispatchGvspPacket(stream, data, size);
    if (before != SLossCounts(stream))
        ReportLosses(stream, before);
    return std::exchange(stream.imageCompleted, false);
}

// Copies the packet's bytes to `offset`, which lies inside the buffer,
// clipped at the buffer's end, and marks the packet arrived.
inline void CSocketImageEngine::CopyPayload(_ImageInfo& record, CPacketMap* map, const SPayload& packet,
                                            uint64_t offset)
{
    const uint64_t count = std::min(packet.length, record.RawDataSize - offset);
    std::memcpy(BufferOf(record) + offset, packet.data, static_cast<std::size_t>(count));
    if (map != nullptr)
        map->Mark(packet.id, offset + count);
}

// Nearly every datagram of a stream is the next payload packet of the block
// that fills: it is placed here without the general path's bookkeeping (the
// loss counts compared around each packet, the dispatch by format, the
// stride's proof), which would decide it the same way. A packet this does
// not place (a leader or trailer, packet 1, a duplicate, one past the buffer,
// one of a block that does not fill) is left whole to the general path.
bool CSocketImageEngine::PlaceFillingPayload(Stream& stream, const uint8_t* data, std::size_t size)
{
    gvsp::SHeader header;
    if (size <= gvsp::HeaderSize || !gvsp::ParseHeader(data, size, header) || header.status != 0 ||
        header.blockId == 0 || header.format != gvsp::FormatPayload || header.packetId < 2 ||
        stream.firstPayloadSize == 0)
        return false;
    _ImageInfo* record = FillingRecord(stream, header.blockId);
    if (record == nullptr || record->RawData == 0)
        return false;
    CPacketMap* map = stream.queue.PacketMapOf(record);
    const uint64_t offset = uint64_t(header.packetId - 1) * stream.firstPayloadSize;
    if (map == nullptr || offset >= record->RawDataSize || !map->Has(1) || map->Has(header.packetId))
        return false;
    CopyPayload(*record, map, {header.packetId, data + gvsp::HeaderSize, size - gvsp::HeaderSize}, offset);
    return true;
}

void CSocketImageEngine::ReportLosses(const Stream& stream, const SLossCounts& before)
{
    const std::string block = "block " + std::to_string(stream.lastLostBlock);
    if (stream.refusedImages != before.refused)
        ReportRefusal(stream);
    if (stream.lostBlocks != before.lostTrailers)
        ReportCounted(stream, stream.lostBlocks,
                      block + ": the next block began before its trailer came; the frame is given up");
    if (stream.lostLeaders != before.lostLeaders)
        ReportCounted(stream, stream.lostLeaders, block + ": its leader never came; the frame is given up");
    if (stream.unbufferedFrames != before.unbuffered)
        ReportCounted(stream, stream.unbufferedFrames,
                      block + ": no free image buffer (the application has not given its images back); "
                              "the frame is dropped");
    if (stream.ignoredPackets != before.ignored)
        ReportCounted(stream, stream.ignoredPackets,
                      "a packet of an old block, a duplicate or of block id 0 is ignored");
    if (stream.incompleteImages != before.incomplete)
        ReportCounted(stream, stream.incompleteImages,
                      "block " + std::to_string(stream.lastIncompleteBlock) +
                          ": delivered with missing packets, their place zeroed");
}

void CSocketImageEngine::ReportRefusal(const Stream& stream)
{
    ReportCounted(stream, stream.refusedImages, stream.lastRefusal + "; the frame is dropped");
}

// A camera that fails once fails on every frame: the log gets the first,
// second, fourth … of each kind.
void CSocketImageEngine::ReportCounted(const Stream& stream, uint64_t count, const std::string& what)
{
    if (!IsPowerOfTwo(count))
        return;
    const std::string where = "camera " + AddressText(stream.cameraAddress);
    const std::string text = what + " (" + std::to_string(count) + " so far)";
    m_faultHook.Report(where.c_str(), text.c_str());
}

void CSocketImageEngine::ProcessGvspPacket(Stream& stream, const uint8_t* data, std::size_t size)
{
    if (!PlaceFillingPayload(stream, data, size))
        DispatchGvspPacket(stream, data, size);
}

void CSocketImageEngine::DispatchGvspPacket(Stream& stream, const uint8_t* data, std::size_t size)
{
    gvsp::SHeader header;
    bool taken = false;
    const bool parsed = gvsp::ParseHeader(data, size, header);
    // Block ids run 1 … 65535 and wrap to 1: id 0 names no block.
    if (parsed && header.status == 0 && header.blockId != 0) {
        switch (header.format) {
        case gvsp::FormatLeader: taken = ProcessLeader(stream, header, data, size); break;
        case gvsp::FormatTrailer: taken = ProcessTrailer(stream, header); break;
        case gvsp::FormatPayload: taken = ProcessPayload(stream, header, data, size); break;
        default: break;
        }
    }
    if (!taken) {
        ++stream.droppedPackets;
        if (parsed)
            NoteUntakenPacket(stream, header);
    }
}

void CSocketImageEngine::NoteUntakenPacket(Stream& stream, const gvsp::SHeader& header)
{
    if (header.blockId == 0) {
        ++stream.ignoredPackets;
        return;
    }
    // A leader that was not taken has been counted where it was refused.
    if (header.status != 0 || (header.format != gvsp::FormatPayload && header.format != gvsp::FormatTrailer))
        return;
    // The block's own record refused it (no place for it), or its frame
    // was dropped, and counted, at its leader.
    if (header.blockId == stream.droppedBlock || stream.queue.FindFilling(header.blockId) != nullptr)
        return;
    if (!IsLaterBlock(header.blockId, stream.latestBlock)) {
        ++stream.ignoredPackets;
        return;
    }
    // The first packet of a block whose leader never came; its other
    // packets are then old.
    stream.latestBlock = header.blockId;
    stream.droppedBlock = header.blockId;
    ++stream.lostLeaders;
    stream.lastLostBlock = header.blockId;
}

// Payload and trailer packets belong only to a block that is filling, and
// the queue looks at the filling list first, so the filling record's own
// payload type is the block's. Looking at the filling list alone keeps the
// packets of a refused or lost block (all of them dropped) from walking
// every record of the queue, one walk per datagram, just when the receiver
// is already behind.
_ImageInfo* CSocketImageEngine::FillingRecord(Stream& stream, uint32_t blockId)
{
    _ImageInfo* record = stream.queue.FindFilling(blockId);
    if (record == nullptr ||
        (record->PayloadType != gvsp::PayloadTypeImage && record->PayloadType != gvsp::PayloadTypeChunk))
        return nullptr;
    return record;
}

bool CSocketImageEngine::ProcessTrailer(Stream& stream, const gvsp::SHeader& header)
{
    _ImageInfo* record = FillingRecord(stream, header.blockId);
    if (record == nullptr)
        return false;
    if (record->PayloadType == gvsp::PayloadTypeChunk && record->RawDataSize == 0)
        return false;
    PlaceLastParked(stream, *record, header.packetId);
    SealImage(stream, *record, header.packetId);
    CLock lists(stream.lock);
    if (!stream.queue.ToReady(record))
        return false;
    stream.imageCompleted = true;
    return true;
}

// A partial image is still an image: it is delivered with its count of
// missing packets, and with zeros where they belong, never the bytes an
// earlier image left in the buffer.
void CSocketImageEngine::SealImage(Stream& stream, _ImageInfo& record, uint32_t trailerPacketId)
{
    uint8_t* buffer = BufferOf(record);
    const uint64_t size = record.RawDataSize;
    const uint32_t stride = stream.firstPayloadSize;
    const CPacketMap* map = stream.queue.PacketMapOf(&record);
    uint64_t missing = 0;
    uint64_t covered = 0; // bytes the expected packets span
    if (stride == 0 || map == nullptr) {
        // No stride was ever learnt, so no packet was placed: all of it is
        // missing, as many packets as the camera says it sent.
        missing = trailerPacketId > 1 ? trailerPacketId - 1 : 1;
    } else {
        const uint32_t expected = ExpectedPackets(record, stride, trailerPacketId);
        map->ForEachGap(expected, [&](uint32_t first, uint32_t length) {
            missing += length;
            const uint64_t begin = uint64_t(first - 1) * stride;
            const uint64_t end = std::min(size, uint64_t(first - 1 + length) * stride);
            if (begin < end)
                std::memset(buffer + begin, 0, static_cast<std::size_t>(end - begin));
        });
        // The block's last packet ends where its data ended; lost, its
        // whole place was zeroed above.
        covered = map->Highest() == expected && map->Has(expected) ? map->HighestDataEnd()
                                                                   : uint64_t(expected) * stride;
        covered = std::min(size, covered);
    }
    // Past the block's last packet nothing of this block was received.
    if (covered < size)
        std::memset(buffer + covered, 0, static_cast<std::size_t>(size - covered));
    record.Statistics[OVRA_IMAGEINFO_STAT_MISSING_PACKETS] = missing;
    if (missing != 0) {
        stream.missingPackets += missing;
        ++stream.incompleteImages;
        stream.lastIncompleteBlock = record.ImageId;
    }
}

bool CSocketImageEngine::ProcessPayload(Stream& stream, const gvsp::SHeader& header, const uint8_t* data,
                                        std::size_t size)
{
    _ImageInfo* record = FillingRecord(stream, header.blockId);
    // Packet id 0 is the leader's; a payload packet with it has no place.
    if (record == nullptr || record->RawData == 0 || record->RawDataSize == 0 || header.packetId == 0)
        return false;

    const SPayload packet{header.packetId, data + gvsp::HeaderSize, size - gvsp::HeaderSize};
    CPacketMap* map = stream.queue.PacketMapOf(record);
    // An empty packet never sets the stride: every later packet would land
    // at offset 0.
    if (packet.length != 0 && packet.id == 1) {
        if (packet.length != stream.firstPayloadSize)
            LearnStride(stream, map, packet.length);
        const bool placed = PlacePayload(stream, *record, map, packet);
        PlaceParked(stream, *record, map);
        return placed;
    }
    const bool strideSure = map != nullptr && map->Has(1);
    if (strideSure || packet.length == 0 || (stream.firstPayloadSize != 0 && packet.length <= stream.firstPayloadSize))
        return stream.firstPayloadSize != 0 && PlacePayload(stream, *record, map, packet);
    return ProveStride(stream, *record, map, packet);
}

// Where the stride puts it, clipped at the end of the buffer.
bool CSocketImageEngine::PlacePayload(Stream& stream, _ImageInfo& record, CPacketMap* map, const SPayload& packet)
{
    const uint64_t bufferSize = record.RawDataSize;
    const uint64_t offset = std::min(bufferSize, uint64_t(packet.id - 1) * stream.firstPayloadSize);
    if (offset == bufferSize || packet.length == 0)
        return false; // nothing of it lands in the buffer
    if (map != nullptr && map->Has(packet.id)) {
        ++stream.ignoredPackets; // a duplicate: its bytes are there
        return true;
    }
    CopyPayload(record, map, packet, offset);
    return true;
}

// Every payload packet of a block but its last carries one stride of bytes.
// Packet 1 gives the stride. A block whose packet 1 has not come learns it
// only from a packet known to be full: packet 1 of the first block may be
// lost, or the packets may have grown since the last block, and the block's
// short last packet taken as the stride would put every packet in the wrong
// place. Of two packets of one block the lower one is not the last, so it is
// full; until a second one comes, the first waits in the stream's parking
// place (one packet, its room taken once). Packets placed with another
// stride are not where they belong and count as missing.
bool CSocketImageEngine::ProveStride(Stream& stream, _ImageInfo& record, CPacketMap* map, const SPayload& packet)
{
    // Full or the last one, a packet starts inside the buffer.
    if (uint64_t(packet.id - 1) * packet.length >= record.RawDataSize)
        return false;
    SParkedPayload& parked = stream.parked;
    if (!parked.IsOf(record.ImageId)) {
        Park(parked, record.ImageId, packet);
        return true;
    }
    if (parked.packetId == packet.id)
        return false; // a repeat of the packet waiting
    const SPayload waiting = parked.View();
    LearnStride(stream, map, waiting.id < packet.id ? waiting.length : packet.length);
    const bool placed = packet.length <= stream.firstPayloadSize && PlacePayload(stream, record, map, packet);
    PlaceParked(stream, record, map);
    return placed;
}

void CSocketImageEngine::LearnStride(Stream& stream, CPacketMap* map, uint64_t length)
{
    if (length == stream.firstPayloadSize)
        return;
    if (map != nullptr)
        map->Reset();
    stream.firstPayloadSize = static_cast<uint32_t>(length);
}

void CSocketImageEngine::Park(SParkedPayload& parked, uint32_t blockId, const SPayload& packet)
{
    // The room is taken once for the largest datagram: parking never
    // allocates again.
    if (parked.bytes.capacity() < gvsp::MaxDatagramSize)
        parked.bytes.reserve(gvsp::MaxDatagramSize);
    parked.bytes.assign(packet.data, packet.data + std::min<uint64_t>(packet.length, gvsp::MaxDatagramSize));
    parked.blockId = blockId;
    parked.packetId = packet.id;
    parked.waiting = true;
}

// The packet waiting for the stride of this block takes its place when it
// fits a full packet; it waits no longer either way.
void CSocketImageEngine::PlaceParked(Stream& stream, _ImageInfo& record, CPacketMap* map)
{
    SParkedPayload& parked = stream.parked;
    if (!parked.IsOf(record.ImageId))
        return;
    parked.waiting = false;
    const SPayload waiting = parked.View();
    if (stream.firstPayloadSize != 0 && waiting.length <= stream.firstPayloadSize)
        PlacePayload(stream, record, map, waiting);
}

// The trailer names the block's last payload packet. When that is the
// packet still waiting, the packets before it fill the image's bytes before
// its own: the image's size gives the stride.
void CSocketImageEngine::PlaceLastParked(Stream& stream, _ImageInfo& record, uint32_t trailerPacketId)
{
    SParkedPayload& parked = stream.parked;
    if (!parked.IsOf(record.ImageId))
        return;
    const SPayload last = parked.View();
    const uint64_t size = record.RawDataSize;
    if (record.PayloadType == gvsp::PayloadTypeImage && last.id > 1 && last.id + 1 == trailerPacketId &&
        last.length <= size && (size - last.length) % (last.id - 1) == 0) {
        const uint64_t stride = (size - last.length) / (last.id - 1);
        if (stride >= last.length && stride <= UINT32_MAX)
            LearnStride(stream, stream.queue.PacketMapOf(&record), stride);
    }
    PlaceParked(stream, record, stream.queue.PacketMapOf(&record));
}

bool CSocketImageEngine::ProcessLeader(Stream& stream, const gvsp::SHeader& header, const uint8_t* data,
                                       std::size_t size)
{
    // A full queue has room for the new block only when blocks still fill:
    // those of other blocks lost their trailer; one of this block starts
    // again.
    {
        CLock lists(stream.lock);
        if (stream.queue.IsFull()) {
            GiveUpOpenBlocks(stream, header.blockId);
            stream.queue.RecycleFilling();
        }
    }

    gvsp::SLeader leader;
    if (!gvsp::ParseLeader(data, size, leader))
        return false;
    // From here the block is taken or its frame dropped: its packets to
    // come are no sign of a lost leader.
    stream.latestBlock = header.blockId;
    stream.droppedBlock = header.blockId;

    // A repeated leader (duplicated on the way, or the block id came round
    // again while an old image of that id never completed) restarts the
    // record that is filling the block: a second record for the same block
    // would later be completed empty by a repeated trailer.
    _ImageInfo* record = stream.queue.FindFilling(header.blockId);
    const bool restart = record != nullptr;
    if (!restart)
        record = FreeRecord(stream);
    if (record == nullptr) {
        // The application holds every record: it falls behind the camera.
        ++stream.unbufferedFrames;
        stream.lastLostBlock = header.blockId;
        return false;
    }

    // A leader repeated on the way describes the block exactly as before;
    // the packets that arrived since the first one still count.
    const bool duplicate = restart && record->CameraTimestamp == leader.timestamp &&
                           record->PayloadType == leader.payloadType &&
                           (leader.payloadType != gvsp::PayloadTypeImage || SameImage(*record, leader));
    const uint32_t bufferSize = record->RawDataSize;
    const bool applied = leader.payloadType == gvsp::PayloadTypeImage
                             ? ApplyImageLeader(stream, *record, header, leader)
                             : ApplyChunkLeader(stream, *record);
    if (!applied) {
        if (restart) {
            CLock lists(stream.lock);
            stream.queue.FillingToFree(record);
        }
        return false;
    }
    record->ImageId = header.blockId;
    record->CameraTimestamp = leader.timestamp;
    stream.droppedBlock = 0;
    if (duplicate && record->RawDataSize == bufferSize)
        return true;
    // A new block: no packet of it has arrived yet.
    record->Statistics[OVRA_IMAGEINFO_STAT_MISSING_PACKETS] = 0;
    stream.parked.waiting = false;
    if (CPacketMap* map = stream.queue.PacketMapOf(record)) {
        const uint32_t stride = stream.firstPayloadSize;
        map->Reset(stride != 0 ? static_cast<uint32_t>(
                                     std::min<uint64_t>(CeilDiv(record->RawDataSize, stride), CPacketMap::MaxPacketId))
                               : 0);
    }
    CLock lists(stream.lock);
    if (!restart && !stream.queue.ToFilling(record))
        return false;
    GiveUpOpenBlocks(stream, header.blockId);
    return true;
}

// The head of the free list. It stays there, unseen by the application,
// until this thread moves it: records leave the free list only under the
// receive lock, which this thread holds, so the record's buffer can be sized
// without the list lock.
_ImageInfo* CSocketImageEngine::FreeRecord(Stream& stream)
{
    CLock lists(stream.lock);
    return stream.queue.FreeHead();
}

// A camera sends its blocks one after another: once another block has begun,
// a block still filling will never see its trailer.
void CSocketImageEngine::GiveUpOpenBlocks(Stream& stream, uint32_t blockId)
{
    while (_ImageInfo* open = stream.queue.FindFillingOtherThan(blockId)) {
        if (!stream.queue.FillingToFree(open))
            return;
        ++stream.lostBlocks;
        stream.lastLostBlock = open->ImageId;
    }
}

bool CSocketImageEngine::ApplyImageLeader(Stream& stream, _ImageInfo& record, const gvsp::SHeader& header,
                                          const gvsp::SLeader& leader)
{
    const gvsp::SImageLayout layout = gvsp::ComputeImageLayout(leader);
    const std::string refusal = GeometryRefusal(stream, layout);
    if (!refusal.empty()) {
        RefuseLeader(stream, header, leader, refusal);
        return false;
    }
    if (stream.ownBuffers) {
        if (!stream.queue.EnsureOwnBuffer(&record, layout.bufferSize))
            return false;
    } else if (stream.userBuffersComplete) {
        if (record.RawData == 0) {
            record.RawDataSize = 0;
            return false;
        }
        if (stream.userBufferSize < layout.bufferSize) {
            record.RawDataSize = 0;
            RefuseLeader(stream, header, leader,
                         "needs " + std::to_string(layout.bufferSize) + " bytes, more than the caller's buffers of " +
                             std::to_string(stream.userBufferSize));
            return false;
        }
        record.RawDataSize = layout.bufferSize;
    } else {
        return false;
    }
    record.PixelType = leader.pixelFormat;
    record.SizeX = leader.sizeX;
    record.SizeY = leader.sizeY;
    record.OffsetX = leader.offsetX;
    record.OffsetY = leader.offsetY;
    record.PaddingX = leader.paddingX;
    record.PaddingY = leader.paddingY;
    record.PayloadType = gvsp::PayloadTypeImage;
    record.LineSize = layout.lineSize;
    return true;
}

// Empty when the image fits every limit of the stream.
std::string CSocketImageEngine::GeometryRefusal(const Stream& stream, const gvsp::SImageLayout& layout)
{
    if (layout.valid && layout.bufferSize <= stream.maxImageSize &&
        (stream.payloadSize == 0 || layout.bufferSize <= stream.payloadSize))
        return {};
    if (!layout.valid)
        return "describes no image that fits a buffer";
    const std::string needs = "needs " + std::to_string(layout.bufferSize) + " bytes";
    if (layout.bufferSize > stream.maxImageSize)
        return needs + ", above the cap of " + std::to_string(stream.maxImageSize);
    return needs + ", more than the camera's payload size of " + std::to_string(stream.payloadSize);
}

void CSocketImageEngine::RefuseLeader(Stream& stream, const gvsp::SHeader& header, const gvsp::SLeader& leader,
                                      const std::string& reason)
{
    ++stream.refusedImages;
    stream.lastRefusal = "block " + std::to_string(header.blockId) + ": a leader of " + std::to_string(leader.sizeX) +
                         " x " + std::to_string(leader.sizeY) + " pixels at " +
                         std::to_string(gvsp::BitsPerPixelOf(leader.pixelFormat)) + " bits per pixel " + reason;
}

bool CSocketImageEngine::ApplyChunkLeader(Stream& stream, _ImageInfo& record)
{
    if (record.RawData == 0 || record.RawDataSize == 0 ||
        (stream.userBuffersComplete && record.RawDataSize > stream.userBufferSize)) {
        record.RawDataSize = 0;
        return false;
    }
    // The geometry of a chunk payload is known only once its chunk data is
    // read; an earlier image's geometry must not describe this buffer.
    record.PixelType = 0;
    record.SizeX = record.SizeY = 0;
    record.OffsetX = record.OffsetY = 0;
    record.PaddingX = record.PaddingY = 0;
    record.LineSize = 0;
    record.PayloadType = gvsp::PayloadTypeChunk;
    return true;
}

// ---- streams ---------------------------------------------------------------------

std::shared_ptr<CSocketImageEngine::Stream> CSocketImageEngine::FindStream(uint32_t ip)
{
    for (const auto& stream : m_streams) {
        if (stream->cameraAddress == ip)
            return stream;
    }
    return nullptr;
}

bool CSocketImageEngine::RemoveInactiveStream(uint32_t ip)
{
    CWriteLock engineLock(m_lock);
    const std::shared_ptr<Stream> stream = FindStream(ip);
    if (!stream)
        return false;
    {
        CLockPair streamLocks(stream->receiveLock, stream->lock);
        if (stream->active)
            return false;
    }
    RemoveStreamLocked(ip);
    return true;
}

// Taking the stream's lock under the engine lock is safe: no thread waits
// for the engine lock while it holds a stream's.
void CSocketImageEngine::RemoveStreamLocked(uint32_t ip)
{
    const auto found = std::find_if(m_streams.begin(), m_streams.end(),
                                    [ip](const std::shared_ptr<Stream>& s) { return s->cameraAddress == ip; });
    if (found == m_streams.end())
        return;
    const std::shared_ptr<Stream> stream = *found;
    m_streams.erase(found);
    CLockPair streamLocks(stream->receiveLock, stream->lock);
    stream->removed = true;
}

bool CSocketImageEngine::IsQueueRecord(Stream& stream, const _ImageInfo* record)
{
    if (record == nullptr)
        return false;
    for (uint32_t i = 0; i < stream.queue.RecordCount(); ++i) {
        if (stream.queue.RecordAt(i) == record)
            return true;
    }
    return false;
}

bool CSocketImageEngine::InitDevice(uint32_t ip, uint32_t, uint32_t frameCount)
{
    CWriteLock lock(m_lock);
    if (FindStream(ip) != nullptr)
        return true;
    auto stream = std::make_shared<Stream>();
    stream->cameraAddress = ip;
    {
        // No other thread sees the stream yet: its locks cost nothing here,
        // and its set-up is written as everywhere else.
        CLockPair streamLocks(stream->receiveLock, stream->lock);
        stream->active = true;
        stream->maxImageSize = m_maxImageSize;
        stream->connectFrameCount = frameCount;
        if (!stream->queue.Init(frameCount, true))
            return true;
        stream->ownBuffers = true;
    }
    m_streams.push_back(std::move(stream));
    return true;
}

bool CSocketImageEngine::ExitDevice(uint32_t ip)
{
    CWriteLock lock(m_lock);
    const std::shared_ptr<Stream> stream = FindStream(ip);
    if (!stream)
        return false;
    bool imageOut = false;
    {
        CLockPair streamLocks(stream->receiveLock, stream->lock);
        stream->active = false;
        imageOut = stream->imageGivenOut;
    }
    // An image still with the application keeps the stream (and its buffer)
    // alive until that image is given back or held.
    if (!imageOut)
        RemoveStreamLocked(ip);
    return true;
}

// The stream handle a device is bound to: the image calls without the
// engine lock's look-up. A stream that has left the engine is gone (or
// marked removed) and answers like a camera the engine does not know; so
// does the handle of no stream (StreamOfUnknownCamera).
class CSocketImageEngine::CBoundStream final : public IImageStream
{
public:
    CBoundStream(CSocketImageEngine& engine, std::weak_ptr<Stream> stream)
        : m_engine(engine), m_stream(std::move(stream))
    {}

    bool GetImageInfo(_ImageInfo*& record) override { return m_engine.GetImageInfoOf(m_stream.lock(), record); }
    bool PopImage(_ImageInfo* record) override { return m_engine.PopImageOf(m_stream.lock(), record); }
    bool HoldImage(_ImageInfo* record) override { return m_engine.HoldImageOf(m_stream.lock(), record); }
    bool ClearImageBuffer() override { return ClearImageBufferOf(m_stream.lock()); }
    bool IsBufferEmpty() override { return IsBufferEmptyOf(m_stream.lock()); }
    bool IsBufferFull() override { return IsBufferFullOf(m_stream.lock()); }
    uint32_t GetPendingImagesCount() override { return GetPendingImagesCountOf(m_stream.lock()); }
    bool ResetImageQueue() override { return ResetImageQueueOf(m_stream.lock()); }
    bool InitImageQueue(uint32_t frameCount, bool ownBuffers) override
    {
        return InitImageQueueOf(m_stream.lock(), frameCount, ownBuffers);
    }
    bool AddToUserImageQueue(uintptr_t buffer, uint32_t bufferSize) override
    {
        return AddToUserImageQueueOf(m_stream.lock(), buffer, bufferSize);
    }
    bool AllocateBuffers(uint32_t bufferSize) override
    {
        return m_engine.AllocateBuffersOf(m_stream.lock(), bufferSize);
    }
    uint64_t GetStatistic(uint32_t statistic) override { return GetDeviceStatisticOf(m_stream.lock(), statistic); }
    bool SetStatistic(uint32_t statistic, uint32_t) override
    {
        return SetDeviceParameterOf(m_stream.lock(), statistic);
    }
    void CountRefusedImage(const std::string& reason) override
    {
        m_engine.CountRefusedImageOf(m_stream.lock(), reason);
    }
    // A batch that made an image of the stream ready signals its waiter.
    bool SignalsReady() const override { return true; }

private:
    // Used only while the stream lives, which the engine's streams do not
    // outlast.
    CSocketImageEngine& m_engine;
    const std::weak_ptr<Stream> m_stream;
};

std::shared_ptr<IImageStream> CSocketImageEngine::BindStream(uint32_t ip, std::shared_ptr<CImageWaiter> waiter)
{
    const std::shared_ptr<Stream> holder = FindShared(ip);
    if (!holder)
        return nullptr;
    Stream& stream = *holder;
    CLockPair streamLocks(stream.receiveLock, stream.lock);
    if (stream.removed)
        return nullptr;
    stream.waiter = std::move(waiter);
    return std::make_shared<CBoundStream>(*this, holder);
}

std::shared_ptr<IImageStream> CSocketImageEngine::StreamOfUnknownCamera()
{
    return std::make_shared<CBoundStream>(*this, std::weak_ptr<Stream>());
}

bool CSocketImageEngine::GetImageInfo(uint32_t ip, _ImageInfo*& record)
{
    return GetImageInfoOf(FindShared(ip), record);
}

bool CSocketImageEngine::PopImage(uint32_t ip, _ImageInfo* record)
{
    return PopImageOf(FindShared(ip), record);
}

bool CSocketImageEngine::HoldImage(uint32_t ip, _ImageInfo* record)
{
    return HoldImageOf(FindShared(ip), record);
}

bool CSocketImageEngine::ClearImageBuffer(uint32_t ip)
{
    return ClearImageBufferOf(FindShared(ip));
}

bool CSocketImageEngine::IsBufferEmpty(uint32_t ip)
{
    return IsBufferEmptyOf(FindShared(ip));
}

bool CSocketImageEngine::IsBufferFull(uint32_t ip)
{
    return IsBufferFullOf(FindShared(ip));
}

uint32_t CSocketImageEngine::GetPendingImagesCount(uint32_t ip)
{
    return GetPendingImagesCountOf(FindShared(ip));
}

uint64_t CSocketImageEngine::GetDeviceStatistic(uint32_t ip, uint32_t statistic)
{
    return GetDeviceStatisticOf(FindShared(ip), statistic);
}

bool CSocketImageEngine::SetDeviceParameter(uint32_t ip, uint32_t parameter, uint32_t)
{
    return SetDeviceParameterOf(FindShared(ip), parameter);
}

bool CSocketImageEngine::ResetImageQueue(uint32_t ip)
{
    return ResetImageQueueOf(FindShared(ip));
}

bool CSocketImageEngine::InitImageQueue(uint32_t ip, uint32_t frameCount, bool ownBuffers)
{
    return InitImageQueueOf(FindShared(ip), frameCount, ownBuffers);
}

bool CSocketImageEngine::AddToUserImageQueue(uint32_t ip, uintptr_t buffer, uint32_t bufferSize)
{
    return AddToUserImageQueueOf(FindShared(ip), buffer, bufferSize);
}

bool CSocketImageEngine::AllocateBuffers(uint32_t ip, uint32_t bufferSize)
{
    return AllocateBuffersOf(FindShared(ip), bufferSize);
}

void CSocketImageEngine::CountRefusedImage(uint32_t ip, const std::string& reason)
{
    CountRefusedImageOf(FindShared(ip), reason);
}

std::shared_ptr<CSocketImageEngine::Stream> CSocketImageEngine::FindShared(uint32_t ip)
{
    CReadLock engineLock(m_lock);
    return FindStream(ip);
}

// The application's image calls take the list lock alone (see Stream): a
// batch in progress never holds them up.
bool CSocketImageEngine::GetImageInfoOf(std::shared_ptr<Stream> holder, _ImageInfo*& record)
{
    if (!holder)
        return false;
    Stream& stream = *holder;
    CLock lists(stream.lock);
    if (stream.removed || !stream.active)
        return false;
    record = HandOutReadyImage(stream);
    return record != nullptr;
}

_ImageInfo* CSocketImageEngine::HandOutReadyImage(Stream& stream)
{
    _ImageInfo* record = stream.queue.ReadyHead();
    if (record == nullptr)
        return nullptr;
    record->GivenOut = 1;
    stream.imageGivenOut = true;
    return record;
}

bool CSocketImageEngine::PopImageOf(std::shared_ptr<Stream> holder, _ImageInfo* record)
{
    if (!holder)
        return false;
    Stream& stream = *holder;
    {
        CLock lists(stream.lock);
        if (stream.removed)
            return false;
        if (stream.active) {
            if (!IsQueueRecord(stream, record))
                return false;
            const bool found = stream.queue.Pop(record->Index);
            if (found)
                record->GivenOut = 0;
            if (!stream.queue.AnyGivenOut())
                stream.imageGivenOut = false;
            return found;
        }
    }
    // Exited with an image out: the give-back ends the stream.
    RemoveInactiveStream(stream.cameraAddress);
    return true;
}

bool CSocketImageEngine::HoldImageOf(std::shared_ptr<Stream> holder, _ImageInfo* record)
{
    if (!holder)
        return false;
    Stream& stream = *holder;
    {
        CLock lists(stream.lock);
        if (stream.removed)
            return false;
        if (stream.active)
            return IsQueueRecord(stream, record) && stream.queue.Hold(record->Index);
    }
    RemoveInactiveStream(stream.cameraAddress);
    return true;
}

bool CSocketImageEngine::IsBufferEmptyOf(std::shared_ptr<Stream> holder)
{
    if (!holder)
        return true;
    Stream& stream = *holder;
    CLock lists(stream.lock);
    return stream.removed || !stream.active || stream.queue.IsEmpty();
}

bool CSocketImageEngine::ClearImageBufferOf(std::shared_ptr<Stream> holder)
{
    if (!holder)
        return false;
    Stream& stream = *holder;
    CLock lists(stream.lock);
    if (stream.removed || !stream.active)
        return false;
    stream.queue.ClearReady();
    return true;
}

bool CSocketImageEngine::IsBufferFullOf(std::shared_ptr<Stream> holder)
{
    if (!holder)
        return false;
    Stream& stream = *holder;
    CLock lists(stream.lock);
    return !stream.removed && stream.active && stream.queue.IsFull();
}

uint32_t CSocketImageEngine::GetPendingImagesCountOf(std::shared_ptr<Stream> holder)
{
    if (!holder)
        return 0;
    Stream& stream = *holder;
    CLock lists(stream.lock);
    return !stream.removed && stream.active ? stream.queue.ReadyCount() : 0;
}

bool CSocketImageEngine::SetApiParameter(uint32_t, uint32_t)
{
    return false;
}

uint64_t CSocketImageEngine::GetApiParameter(uint32_t)
{
    return 0;
}

// The other operations take both locks: they wait at most for one batch.
uint64_t CSocketImageEngine::GetDeviceStatisticOf(std::shared_ptr<Stream> holder, uint32_t statistic)
{
    if (!holder)
        return 0;
    Stream& stream = *holder;
    CLockPair streamLocks(stream.receiveLock, stream.lock);
    if (stream.removed)
        return 0;
    switch (statistic) {
    case kStatMissingPackets:
    case kStatLostPackets: return stream.missingPackets;
    case kStatLostBlocks: return LostBlocksOf(stream);
    case kStatIgnoredPackets: return stream.ignoredPackets;
    case kStatIncompleteImages: return stream.incompleteImages;
    default: return 0;
    }
}

bool CSocketImageEngine::SetDeviceParameterOf(std::shared_ptr<Stream> holder, uint32_t parameter)
{
    if (parameter != kStatClear || !holder)
        return false;
    Stream& stream = *holder;
    CLockPair streamLocks(stream.receiveLock, stream.lock);
    if (stream.removed)
        return false;
    stream.lostBlocks = stream.lostLeaders = stream.unbufferedFrames = stream.refusedImages = 0;
    stream.ignoredPackets = stream.missingPackets = stream.incompleteImages = 0;
    return true;
}

std::string CSocketImageEngine::GetDriverVersion()
{
    return "3.4.2.0";
}

// The queue is left not set up, so that InitImageQueue can build it again
// (with the caller's buffers, for example): the order the driver's requests
// follow as well.
bool CSocketImageEngine::ResetImageQueueOf(std::shared_ptr<Stream> holder)
{
    if (!holder)
        return false;
    Stream& stream = *holder;
    CLockPair streamLocks(stream.receiveLock, stream.lock);
    if (stream.removed)
        return false;
    stream.ownBuffers = false;
    stream.userBuffersComplete = false;
    stream.userBuffersPending = false;
    stream.userBuffersStarted = false;
    const bool result = stream.queue.Init(0, stream.ownBuffers);
    stream.queue.SetSetUp(false);
    stream.userBufferCount = 0;
    stream.userBufferSize = 0;
    stream.imageGivenOut = false;
    return result;
}

bool CSocketImageEngine::InitImageQueueOf(std::shared_ptr<Stream> holder, uint32_t frameCount, bool ownBuffers)
{
    if (!holder)
        return false;
    Stream& stream = *holder;
    CLockPair streamLocks(stream.receiveLock, stream.lock);
    if (stream.removed || stream.queue.IsSetUp() || stream.userBuffersPending)
        return false;
    if (stream.queue.Init(frameCount, ownBuffers)) {
        stream.ownBuffers = ownBuffers;
        stream.userBuffersPending = !ownBuffers;
    }
    return true;
}

bool CSocketImageEngine::AddToUserImageQueueOf(std::shared_ptr<Stream> holder, uintptr_t buffer, uint32_t bufferSize)
{
    if (!holder)
        return true;
    Stream& stream = *holder;
    CLockPair streamLocks(stream.receiveLock, stream.lock);
    if (stream.removed || !stream.userBuffersPending)
        return true;
    // A buffer that is not there cannot take an image.
    if (buffer == 0 || bufferSize == 0)
        return false;
    if (stream.userBufferCount >= stream.queue.RecordCount())
        return true;
    _ImageInfo* record = stream.queue.RecordAt(stream.userBufferCount);
    record->RawData = static_cast<uint64_t>(buffer);
    stream.userBuffersStarted = true;
    // Every buffer must take the image the size check admits: the smallest
    // one counts.
    stream.userBufferSize = stream.userBufferCount == 0 ? bufferSize : std::min(stream.userBufferSize, bufferSize);
    ++stream.userBufferCount;
    if (stream.userBufferCount == stream.queue.RecordCount()) {
        stream.userBuffersComplete = true;
        stream.userBuffersPending = false;
    }
    return true;
}

bool CSocketImageEngine::AllocateBuffersOf(std::shared_ptr<Stream> holder, uint32_t bufferSize)
{
    if (!holder)
        return false;
    Stream& stream = *holder;
    CLockPair streamLocks(stream.receiveLock, stream.lock);
    if (stream.removed)
        return false;
    // A queue reset and not set up again since (ResetImageQueue leaves it so
    // for InitImageQueue) would leave the camera unable to start until a
    // reconnect: it gets the engine's own buffers, as at the connect.
    if (!stream.queue.IsSetUp() && !stream.userBuffersPending && stream.queue.Init(stream.connectFrameCount, true))
        stream.ownBuffers = true;
    stream.payloadSize = bufferSize;
    if (stream.ownBuffers) {
        const _ImageInfo* next = stream.queue.FreeHead();
        const bool nextIsNew = next != nullptr && !CImageQueue::HasBufferOf(*next, bufferSize);
        bool allocated = true;
        for (uint32_t i = 0; i < stream.queue.RecordCount(); ++i)
            allocated = stream.queue.EnsureOwnBuffer(stream.queue.RecordAt(i), bufferSize) && allocated;
        // A new buffer for the next image is faulted in now, in one call (a
        // fifth of a millisecond for a megapixel): written by reception page
        // by page, a fault a page, it took the first image after the start
        // several milliseconds longer. A buffer kept is left alone: looking
        // at its page tables again cost an unchanged AcquisitionStart a
        // tenth of a millisecond. The others are faulted in off the caller's
        // thread once that image is in (NotifyImageReady).
        if (nextIsNew)
            PrefaultBuffer(stream.queue, next->Index, [] { return true; });
        m_prefaultDue = true;
        return allocated;
    }
    if (!stream.userBuffersComplete)
        return false;
    // The caller's buffers hold at most the smallest size they were given with.
    const uint32_t usable = std::min(bufferSize, stream.userBufferSize);
    for (uint32_t i = 0; i < stream.queue.RecordCount(); ++i)
        stream.queue.RecordAt(i)->RawDataSize = usable;
    return true;
}

// Piece by piece, in the order the records are first filled, so that the
// first image's buffer is ready first; the thread's stop is heard between
// pieces. Pages already there cost only the look at their page tables.
void CSocketImageEngine::PrefaultOwnBuffers(const CThread& thread)
{
    std::vector<std::shared_ptr<Stream>> streams;
    {
        CReadLock lock(m_lock);
        streams = m_streams;
    }
    for (const std::shared_ptr<Stream>& stream : streams) {
        for (uint32_t index = 0;; ++index) {
            const CImageQueue::EPrefault step = PrefaultBuffer(stream->queue, index,
                                                               [&thread] { return !thread.IsStopRequested(); });
            if (step == CImageQueue::EPrefault::More || step == CImageQueue::EPrefault::Unsupported)
                return; // asked to stop, or the system cannot
            if (step == CImageQueue::EPrefault::NoRecord)
                break;
        }
    }
}

bool CSocketImageEngine::HasStream(uint32_t ip)
{
    CReadLock lock(m_lock);
    return FindStream(ip) != nullptr;
}

bool CSocketImageEngine::IsQueueConsistent(uint32_t ip)
{
    const std::shared_ptr<Stream> holder = FindShared(ip);
    if (!holder)
        return false;
    Stream& stream = *holder;
    CLockPair streamLocks(stream.receiveLock, stream.lock);
    return !stream.removed && stream.queue.IsConsistent();
}

uint64_t CSocketImageEngine::GetReceivedDatagrams() const
{
    return m_socket ? m_socket->GetReceivedCount() : 0;
}

uint64_t CSocketImageEngine::GetSystemDroppedDatagrams() const
{
    return m_socket ? m_socket->GetSystemDropCount() : 0;
}

uint64_t CSocketImageEngine::GetDroppedPackets(uint32_t ip)
{
    const std::shared_ptr<Stream> holder = FindShared(ip);
    if (!holder)
        return 0;
    Stream& stream = *holder;
    CLockPair streamLocks(stream.receiveLock, stream.lock);
    return !stream.removed ? stream.droppedPackets : 0;
}

void CSocketImageEngine::CountRefusedImageOf(std::shared_ptr<Stream> holder, const std::string& reason)
{
    if (!holder)
        return;
    Stream& stream = *holder;
    CLockPair streamLocks(stream.receiveLock, stream.lock);
    if (stream.removed)
        return;
    ++stream.refusedImages;
    stream.lastRefusal = reason;
    ReportRefusal(stream);
}

uint64_t CSocketImageEngine::GetRefusedImages(uint32_t ip)
{
    const std::shared_ptr<Stream> holder = FindShared(ip);
    if (!holder)
        return 0;
    Stream& stream = *holder;
    CLockPair streamLocks(stream.receiveLock, stream.lock);
    return !stream.removed ? stream.refusedImages : 0;
}

uint64_t CSocketImageEngine::GetLostBlocks(uint32_t ip)
{
    const std::shared_ptr<Stream> holder = FindShared(ip);
    if (!holder)
        return 0;
    Stream& stream = *holder;
    CLockPair streamLocks(stream.receiveLock, stream.lock);
    return !stream.removed ? LostBlocksOf(stream) : 0;
}

uint64_t CSocketImageEngine::LostBlocksOf(const Stream& stream)
{
    return stream.lostBlocks + stream.lostLeaders + stream.unbufferedFrames + stream.refusedImages;
}

} // namespace ovra
