/*
 * Splits a buffer into chunks from its end to its start, since each chunk's id and length follow
 * its data. WalkChunkLayout drives the walk and accepts only a layout that it can follow back to
 * the start.
 */
#include "GenApi/ChunkLayout.h"

namespace GenApi_3_0 {

namespace {
constexpr int64_t kTrailerSize = 8; // chunk id + data length after each chunk's data
} // namespace

CChunkLayoutWalk::CChunkLayoutWalk(const uint8_t* pBuffer, int64_t BufferLength, EEndianess TrailerEndianess)
    : m_pBuffer(pBuffer), m_endianess(TrailerEndianess), m_end(BufferLength),
      m_broken(!pBuffer || BufferLength < kTrailerSize)
{}

uint32_t CChunkLayoutWalk::ReadTrailerWord(const uint8_t* p) const
{
    if (m_endianess == LittleEndian)
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The length is read as 32 bits unsigned and compared in 64 bits, so no
// length wraps the end below the start.
bool CChunkLayoutWalk::Next(ChunkSpan_t& Chunk)
{
    // An end of 0 means the chunks filled the buffer exactly; 1 to 7 bytes left cannot hold a
    // trailer and break the walk.
    if (m_broken || m_end == 0)
        return false;
    if (m_end < kTrailerSize) {
        m_broken = true;
        return false;
    }
    const uint32_t id = ReadTrailerWord(m_pBuffer + m_end - kTrailerSize);
    const int64_t length = ReadTrailerWord(m_pBuffer + m_end - 4);
    if (length > m_end - kTrailerSize) {
        m_broken = true;
        return false;
    }
    // With 40 bytes and a last length of 8, the end moves to 24, which is that chunk's offset; a
    // length of 16 there then brings it to 0.
    m_end -= kTrailerSize + length;
    Chunk = {id, m_end, length};
    return true;
}

bool WalkChunkLayout(const uint8_t* pBuffer, int64_t BufferLength, EEndianess TrailerEndianess,
                     std::vector<ChunkSpan_t>* pChunks)
{
    if (pChunks)
        pChunks->clear();
    CChunkLayoutWalk walk(pBuffer, BufferLength, TrailerEndianess);
    for (ChunkSpan_t chunk; walk.Next(chunk);) {
        if (pChunks)
            pChunks->push_back(chunk);
    }
    if (walk.ReachedStart())
        return true;
    // Chunks found before the break are discarded, so a failed walk never returns a partial list.
    if (pChunks)
        pChunks->clear();
    return false;
}

} // namespace GenApi_3_0
