// Binds the chunk ports of a node map to the chunks of a payload whose chunks
// each end in a trailer: the chunk's data, then a 4-byte id and a 4-byte
// length, walked from the end of the buffer (GenApi/ChunkLayout.h). GigE
// Vision writes the trailer big-endian (CChunkAdapterGEV), USB3 Vision
// little-endian (CChunkAdapterU3V).
#ifndef OVRA_GENAPI_CHUNKADAPTERGEV_H
#define OVRA_GENAPI_CHUNKADAPTERGEV_H

#include "GenApi/ChunkLayout.h"
#include "GenApi/IChunkPort.h"
#include "GenApi/INodeMap.h"

#include <cstdint>
#include <vector>

namespace GenApi_3_0 {

struct AttachStatistics_t
{
    int NumChunkPorts = 0;     // chunk ports of the map
    int NumChunks = 0;         // chunks found in the buffer
    int NumAttachedChunks = 0; // chunks bound to a port
};

class CChunkAdapter
{
public:
    virtual ~CChunkAdapter() = default;
    virtual void AttachNodeMap(INodeMap* pNodeMap) = 0;
    virtual void DetachNodeMap() = 0;
    virtual bool CheckBufferLayout(uint8_t* pBuffer, int64_t BufferLength) = 0;
    virtual void AttachBuffer(uint8_t* pBaseAddress, int64_t BufferLength,
                              AttachStatistics_t* pAttachStatistics = nullptr) = 0;
    virtual void DetachBuffer() = 0;
    virtual void UpdateBuffer(uint8_t* pBaseAddress) = 0;
    virtual void ClearCaches() = 0;
};

// The port binding both transports share; only the byte order of the chunk
// trailers differs.
class CChunkAdapterTrailed : public CChunkAdapter
{
public:
    ~CChunkAdapterTrailed() override;
    CChunkAdapterTrailed(const CChunkAdapterTrailed&) = delete;
    CChunkAdapterTrailed& operator=(const CChunkAdapterTrailed&) = delete;

    void AttachNodeMap(INodeMap* pNodeMap) override;
    void DetachNodeMap() override;
    // True when the buffer is a complete chunk layout.
    bool CheckBufferLayout(uint8_t* pBuffer, int64_t BufferLength) override;
    // Binds every chunk port whose ChunkID matches a chunk; the others stay unbound (NA).
    // A buffer that is no valid layout binds nothing.
    void AttachBuffer(uint8_t* pBaseAddress, int64_t BufferLength,
                      AttachStatistics_t* pAttachStatistics = nullptr) override;
    void DetachBuffer() override;
    // The same layout at a new address; cached chunk values are dropped.
    void UpdateBuffer(uint8_t* pBaseAddress) override;
    void ClearCaches() override;

protected:
    // MaxChunkCacheSize is taken for callers written against GenApi and not
    // used: each chunk port caches its own value while its buffer is attached.
    CChunkAdapterTrailed(EEndianess TrailerEndianess, INodeMap* pNodeMap, int64_t MaxChunkCacheSize);

private:
    const EEndianess m_trailerEndianess;
    INodeMap* m_pNodeMap = nullptr;
    std::vector<IChunkPort*> m_ports;
    bool m_attached = false;
};

// GigE Vision chunk data: big-endian trailers.
class CChunkAdapterGEV : public CChunkAdapterTrailed
{
public:
    explicit CChunkAdapterGEV(INodeMap* pNodeMap = nullptr, int64_t MaxChunkCacheSize = -1)
        : CChunkAdapterTrailed(BigEndian, pNodeMap, MaxChunkCacheSize)
    {}
};

} // namespace GenApi_3_0

#endif
