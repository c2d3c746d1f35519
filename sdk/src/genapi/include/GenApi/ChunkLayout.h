// The layout of a chunk payload: each chunk is its data followed by a trailer
// of a 4-byte chunk id and a 4-byte data length. A reader finds the chunks by
// walking the trailers from the end of the buffer back to its start; the
// buffer is a chunk layout when the walk lands exactly on the start. GigE
// Vision writes the trailers big-endian, USB3 Vision little-endian.
//
// The buffer comes from a camera: every length is checked against what is
// left before it is followed, and every step moves back by at least one
// trailer, so a hostile buffer ends the walk without a read outside it.
#ifndef OVRA_GENAPI_CHUNKLAYOUT_H
#define OVRA_GENAPI_CHUNKLAYOUT_H

#include "GenApi/Types.h"

#include <cstdint>
#include <vector>

namespace GenApi_3_0 {

// One chunk of a buffer; offset and length are those of its data, without
// the trailer.
struct ChunkSpan_t
{
    uint32_t ChunkID = 0;
    int64_t Offset = 0;
    int64_t Length = 0;
};

// Steps through the chunks of a buffer from the last to the first. A chunk
// without data is a chunk like any other. Trailers are read little-endian
// for LittleEndian, big-endian for any other value.
class CChunkLayoutWalk
{
public:
    CChunkLayoutWalk(const uint8_t* pBuffer, int64_t BufferLength, EEndianess TrailerEndianess);

    // The chunk before the previous one. False once the walk has reached the
    // buffer's start, or at a trailer that does not fit in what is left.
    bool Next(ChunkSpan_t& Chunk);
    // True when the walk has landed exactly on the buffer's start: the
    // buffer is a chunk layout, and the last chunk Next gave is its first.
    bool ReachedStart() const { return !m_broken && m_end == 0; }

private:
    uint32_t ReadTrailerWord(const uint8_t* p) const;

    const uint8_t* const m_pBuffer;
    const EEndianess m_endianess;
    int64_t m_end; // where the chunk under the next trailer ends
    bool m_broken;
};

// True when the buffer is a chunk layout (it then holds at least one chunk).
// pChunks, when given, receives the chunks in walk order: the buffer's last
// chunk first, its first chunk last. It is left empty when the buffer is no
// chunk layout.
bool WalkChunkLayout(const uint8_t* pBuffer, int64_t BufferLength, EEndianess TrailerEndianess,
                     std::vector<ChunkSpan_t>* pChunks = nullptr);

} // namespace GenApi_3_0

#endif
