// The stream interface of the simulated USB3 Vision camera: leader, payload
// blocks cut by the sizes the host programmed into the SIRM, trailer.
#include "U3VSimCamera.h"

#include <algorithm>

#include "GvspImage.h"
#include "U3VSimWire.h"

namespace ovra::test {

namespace {

// Turns the camera's register state into the units of a frame: a leader, payload blocks and a
// trailer, pushed to m_streamUnits in that order. QueueFrame drives this: it takes at most one
// fault from m_streamFaults, draws a block id, gets the bytes from FramePayload and cuts them by
// the SIRM sizes. Tests inject faults and ask for the expected payload from outside, so those
// entry points take m_mutex, while the helpers they share with QueueFrame run with it already
// held.
constexpr uint32_t kLeaderMagic = 0x4C563355;  // "U3VL"
constexpr uint32_t kTrailerMagic = 0x54563355; // "U3VT"
constexpr uint16_t kPayloadImage = 0x0001;
constexpr uint16_t kPayloadChunk = 0x4000;
constexpr uint16_t kPayloadExtendedChunk = 0x4001;
constexpr uint32_t kChunkLeaderSize = 28;    // through the timestamp
constexpr uint64_t kTicksPerFrame = 1000000; // one frame per millisecond

// SIRM offsets.
constexpr uint64_t kSiControl = 0x04;
// These offsets index straight into the bytes of the SIRM region, so that region must reach at
// least to the end of the last field, 0x2C.
constexpr uint64_t kTransferSize = 0x1C;
constexpr uint64_t kTransferCount = 0x20;
constexpr uint64_t kFinal1Size = 0x24;
constexpr uint64_t kFinal2Size = 0x28;

} // namespace

// Called with the lock held. Chunk mode turns images into images with
// extended chunk data; a payload type set by the test stays as it is.
uint16_t CU3VSimCamera::CurrentPayloadType() const
{
    if (m_payloadType == kPayloadImage && ReadFeature(kChunkModeRegister) != 0)
        return kPayloadExtendedChunk;
    return m_payloadType;
}

// Called with the lock held.
uint32_t CU3VSimCamera::ReadFeature(uint64_t address) const
{
    std::vector<uint8_t> bytes;
    ReadMemory(address, 4, bytes);
    // The result of ReadMemory is judged by the byte count alone. A register that does not give
    // four bytes reads as 0, which for an enable flag means off.
    return bytes.size() == 4 ? static_cast<uint32_t>(LoadLE(bytes.data(), 4)) : 0;
}

void CU3VSimCamera::SetPayloadType(uint16_t payloadType)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_payloadType = payloadType;
    // Done under the same lock as the new type, so nobody who takes the lock sees the type without
    // the size update.
    UpdatePayloadSize();
}

void CU3VSimCamera::InjectStreamFault(SU3VStreamFault fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Faults are used in the order they were injected, one for each QueueFrame call.
    m_streamFaults.push_back(fault);
    m_changed.notify_all();
}

void CU3VSimCamera::ClearStreamFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_streamFaults.clear();
    // A Silence fault leaves the queue as soon as it is used but keeps m_silent set, so emptying
    // the queue alone would not end the silence. A halt set by a Stall fault is not touched here.
    m_silent = false;
    m_changed.notify_all();
}

uint64_t CU3VSimCamera::FramesSent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_framesSent;
}

bool CU3VSimCamera::Streaming() const
{
    // Tested first because at() below throws when the address has no region.
    if (!m_config.withSirm)
        return false;
    const std::vector<uint8_t>& sirm = m_memory.at(kU3VSirmAddress).bytes;
    // Two transfers of 65536 plus a final one of 1024 give 132096. With all four fields at their
    // maximum the sum is exactly 2^64 - 1, so it cannot wrap to zero.
    const uint64_t total = LoadLE(&sirm[kTransferSize], 4) * LoadLE(&sirm[kTransferCount], 4) +
                           LoadLE(&sirm[kFinal1Size], 4) + LoadLE(&sirm[kFinal2Size], 4);
    // The enable bit alone is not enough: with all sizes at zero there would be no payload block
    // to send.
    return (LoadLE(&sirm[kSiControl], 4) & 1) != 0 && total > 0;
}

std::vector<uint8_t> CU3VSimCamera::ExpectedPayload(uint64_t blockId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With repeatPayload the answer for block 7 is the payload of block 1. The registers are read
    // now, so the result fits a frame only if they have not changed since it was sent.
    return Payload(m_config.repeatPayload ? 1 : blockId, CurrentPayloadType());
}

// Called with the lock held: the payload the frame with that block id sends,
// valid until the next call. A repeated payload is made once and not copied.
const std::vector<uint8_t>& CU3VSimCamera::FramePayload(uint64_t blockId, uint16_t payloadType)
{
    if (!m_config.repeatPayload) {
        m_framePayload = Payload(blockId, payloadType);
        return m_framePayload;
    }
    // Only an empty cache is filled. While it holds bytes, they are returned whatever payloadType
    // says.
    if (m_repeatedPayload.empty())
        m_repeatedPayload = Payload(1, payloadType);
    return m_repeatedPayload;
}

// Called with the lock held.
std::vector<uint8_t> CU3VSimCamera::Payload(uint64_t blockId, uint16_t payloadType) const
{
    SImageGeometry geometry;
    geometry.width = ReadFeature(kWidthRegister);
    geometry.height = ReadFeature(kHeightRegister);
    geometry.pixelFormat = ReadFeature(kPixelFormatRegister);
    // Only the low 16 bits of the block id shape the image, so blocks 1 and 65537 look the same.
    std::vector<uint8_t> payload = ExpectedImage(geometry, static_cast<uint16_t>(blockId));
    if (payloadType != kPayloadImage) {
        // The image becomes the first chunk; the enabled chunks follow.
        SChunkContent chunks;
        chunks.imageInfo = ReadFeature(kChunkEnableImageInfoRegister) != 0;
        chunks.timestamp = ReadFeature(kChunkEnableTimestampRegister) != 0;
        // The same formula as in Leader, so both timestamps of a frame agree: block 3 gives
        // 3000000.
        chunks.timestampTicks = blockId * kTicksPerFrame;
        chunks.exposureUs = ExposureUs(blockId);
        chunks.littleEndian = true;
        AppendChunks(payload, geometry, chunks);
    }
    return payload;
}

std::vector<uint8_t> CU3VSimCamera::Leader(uint64_t blockId, uint16_t payloadType) const
{
    // A payload of chunks alone has no geometry of its own, so its leader ends after the
    // timestamp, at 20 + 8 = 28 bytes.
    const bool image = payloadType != kPayloadChunk;
    std::vector<uint8_t> leader(image ? kU3VLeaderSize : kChunkLeaderSize, 0);
    StoreLE(leader, 0, kLeaderMagic, 4);
    StoreLE(leader, 6, leader.size(), 2);
    StoreLE(leader, 8, blockId, 8);
    StoreLE(leader, 18, payloadType, 2);
    StoreLE(leader, 20, blockId * kTicksPerFrame, 8);
    if (image) {
        std::vector<uint8_t> bytes;
        ReadMemory(kPixelFormatRegister, 4, bytes);
        // Register memory is little-endian like the leader, so the bytes are copied without
        // conversion.
        std::copy(bytes.begin(), bytes.end(), leader.begin() + 28);
        ReadMemory(kWidthRegister, 4, bytes);
        std::copy(bytes.begin(), bytes.end(), leader.begin() + 32);
        ReadMemory(kHeightRegister, 4, bytes);
        std::copy(bytes.begin(), bytes.end(), leader.begin() + 36);
    }
    return leader;
}

// Block id, status, size and height all come from the caller, which lets QueueFrame bend one of
// them while the rest of the frame stays right.
std::vector<uint8_t> CU3VSimCamera::Trailer(uint64_t blockId, uint16_t status, uint64_t validSize, uint32_t sizeY) const
{
    std::vector<uint8_t> trailer(kU3VTrailerSize, 0);
    StoreLE(trailer, 0, kTrailerMagic, 4);
    StoreLE(trailer, 6, trailer.size(), 2);
    StoreLE(trailer, 8, blockId, 8);
    StoreLE(trailer, 16, status, 2);
    StoreLE(trailer, 20, validSize, 8);
    StoreLE(trailer, 28, sizeY, 4);
    return trailer;
}

// Called with the lock held when the host reads the stream and nothing is
// queued: puts the units of the next frame in the queue, bent by the next
// stream fault. False when the frame was lost on the way.
bool CU3VSimCamera::QueueFrame()
{
    SU3VStreamFault fault;
    if (!m_streamFaults.empty()) {
        fault = m_streamFaults.front();
        m_streamFaults.pop_front();
    }
    // Silence and Stall return before a block id is drawn, so the next frame carries on without a
    // gap. They return true although nothing was queued.
    if (fault.kind == EU3VStreamFault::Silence) {
        m_silent = true;
        return true;
    }
    if (fault.kind == EU3VStreamFault::Stall) {
        m_halted[kU3VStreamIn] = true;
        return true;
    }
    // Written before the leader and trailer are built, so both already carry the new height.
    if (fault.kind == EU3VStreamFault::NewHeight) {
        std::vector<uint8_t> lines(4, 0);
        StoreLE(lines, 0, fault.value, 4);
        WriteMemory(kHeightRegister, lines.data(), 4);
    }

    // A lost frame uses up its id: if block 5 is lost, the host sees 4 and then 6.
    const uint64_t blockId = m_nextBlockId++;
    if (fault.kind == EU3VStreamFault::LostFrame)
        return false;
    const uint16_t payloadType = CurrentPayloadType();
    const std::vector<uint8_t>* sending = &FramePayload(blockId, payloadType);
    std::vector<uint8_t> bent;
    // The last four bytes of chunk data are the length of the last chunk. The change is made on a
    // copy, because the original may be the cached payload that later frames send again.
    if (fault.kind == EU3VStreamFault::ChunkLength && sending->size() >= 4) {
        bent = *sending;
        StoreLE(bent, bent.size() - 4, fault.value, 4);
        sending = &bent;
    }
    const std::vector<uint8_t>& payload = *sending;

    const auto now = std::chrono::steady_clock::now();
    std::vector<uint8_t> leader = Leader(blockId, payloadType);
    if (fault.kind == EU3VStreamFault::BadLeaderMagic)
        leader[0] ^= 0xFF;
    // The empty leader is still queued, so the host gets a transfer of zero bytes and not a
    // missing one.
    if (fault.kind == EU3VStreamFault::ZeroLengthLeader)
        leader.clear();
    m_streamUnits.push_back({std::move(leader), 0, now});

    const std::vector<uint8_t>& sirm = m_memory.at(kU3VSirmAddress).bytes;
    std::vector<uint32_t> blocks(static_cast<size_t>(LoadLE(&sirm[kTransferCount], 4)),
                                 static_cast<uint32_t>(LoadLE(&sirm[kTransferSize], 4)));
    // A final size of zero means no such transfer, so it adds no block.
    for (uint64_t offset : {kFinal1Size, kFinal2Size}) {
        if (const uint32_t size = static_cast<uint32_t>(LoadLE(&sirm[offset], 4)))
            blocks.push_back(size);
    }
    size_t sent = 0;
    for (uint32_t size : blocks) {
        // A payload of 2500 with two transfers of 1024 and a final one of 452 is cut into 1024,
        // 1024 and 452. If the host programmed more than the payload, the last blocks shrink, down
        // to empty units that are still queued. If it programmed less, the rest is not sent and
        // the trailer reports only what was.
        const size_t count = std::min<size_t>(size, payload.size() - sent);
        m_streamUnits.push_back({std::vector<uint8_t>(payload.begin() + sent, payload.begin() + sent + count), 0, now});
        sent += count;
    }

    std::vector<uint8_t> height;
    ReadMemory(kHeightRegister, 4, height);
    uint32_t sizeY = static_cast<uint32_t>(LoadLE(height.data(), 4));
    uint64_t trailerBlockId = blockId;
    uint16_t status = 0;
    if (fault.kind == EU3VStreamFault::TrailerBlockId)
        trailerBlockId += 1000;
    if (fault.kind == EU3VStreamFault::TrailerStatus)
        status = static_cast<uint16_t>(fault.value);
    // The value is added modulo 2^32, so 0xFFFFFFFF reports one line less.
    if (fault.kind == EU3VStreamFault::TrailerSizeY)
        sizeY += fault.value;
    m_streamUnits.push_back({Trailer(trailerBlockId, status, sent, sizeY), 0, now});
    // At least one unit goes out before the unplug, so a value of 0 acts like 1.
    if (fault.kind == EU3VStreamFault::UnplugMidFrame)
        m_unplugAfterUnits = static_cast<int>(std::max<uint32_t>(fault.value, 1));
    // Not reached by lost, silent or stalled frames, so FramesSent counts only frames that were
    // queued.
    ++m_framesSent;
    return true;
}

} // namespace ovra::test
