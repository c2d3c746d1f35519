// A port node whose register space is one chunk of an image buffer.
#ifndef OVRA_GENAPI_ICHUNKPORT_H
#define OVRA_GENAPI_ICHUNKPORT_H

#include "GenApi/IPort.h"

#include <cstdint>

namespace GenApi_3_0 {

struct IChunkPort : virtual public IPort
{
    // The chunk id from the description (hexadecimal there).
    virtual int64_t GetChunkID() const = 0;
    virtual bool CacheChunkData() const = 0;
    // Binds the port to ChunkLength bytes at pBaseAddress + ChunkOffset.
    virtual void AttachChunk(uint8_t* pBaseAddress, int64_t ChunkOffset, int64_t ChunkLength, bool Cache) = 0;
    virtual void DetachChunk() = 0;
    // Same layout, new buffer: rebinds at the same offset and drops cached values.
    virtual void UpdateBuffer(uint8_t* pBaseAddress) = 0;
    virtual void ClearCache() = 0;
};

} // namespace GenApi_3_0

#endif
