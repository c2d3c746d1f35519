// Binds the chunk ports of a node map to the chunks of a USB3 Vision payload:
// the same trailer layout as GigE Vision, walked from the end of the buffer,
// with the chunk id and length little-endian.
#ifndef OVRA_GENAPI_CHUNKADAPTERU3V_H
#define OVRA_GENAPI_CHUNKADAPTERU3V_H

#include "GenApi/ChunkAdapterGEV.h"

namespace GenApi_3_0 {

class CChunkAdapterU3V : public CChunkAdapterTrailed
{
public:
    explicit CChunkAdapterU3V(INodeMap* pNodeMap = nullptr, int64_t MaxChunkCacheSize = -1)
        : CChunkAdapterTrailed(LittleEndian, pNodeMap, MaxChunkCacheSize)
    {}
};

} // namespace GenApi_3_0

#endif
