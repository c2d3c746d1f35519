// Binds the chunk ports of a node map to the chunks of a GigE Vision payload:
// each chunk is its data followed by a 4-byte id and a 4-byte length, both
// big-endian, and the layout is walked from the end of the buffer.
#ifndef OVRA_GENAPI_CHUNKADAPTERGEV_H
#define OVRA_GENAPI_CHUNKADAPTERGEV_H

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
    virtual void AttachBuffer(uint8_t* pBaseAddress, int64_t BufferLength, AttachStatistics_t* pAttachStatistics = nullptr) = 0;
    virtual void DetachBuffer() = 0;
    virtual void UpdateBuffer(uint8_t* pBaseAddress) = 0;
    virtual void ClearCaches() = 0;
};

class CChunkAdapterGEV : public CChunkAdapter
{
public:
    explicit CChunkAdapterGEV(INodeMap* pNodeMap = nullptr, int64_t MaxChunkCacheSize = -1);
    ~CChunkAdapterGEV() override;
    CChunkAdapterGEV(const CChunkAdapterGEV&) = delete;
    CChunkAdapterGEV& operator=(const CChunkAdapterGEV&) = delete;

    void AttachNodeMap(INodeMap* pNodeMap) override;
    void DetachNodeMap() override;
    // True when the buffer is a complete chunk layout.
    bool CheckBufferLayout(uint8_t* pBuffer, int64_t BufferLength) override;
    // Binds every chunk port whose ChunkID matches a chunk; the others stay unbound (NA).
    // A buffer that is no valid layout binds nothing.
    void AttachBuffer(uint8_t* pBaseAddress, int64_t BufferLength, AttachStatistics_t* pAttachStatistics = nullptr) override;
    void DetachBuffer() override;
    // The same layout at a new address; cached chunk values are dropped.
    void UpdateBuffer(uint8_t* pBaseAddress) override;
    void ClearCaches() override;

private:
    struct SChunk
    {
        uint32_t id;
        int64_t offset;
        int64_t length;
    };
    static bool WalkLayout(const uint8_t* pBuffer, int64_t BufferLength, std::vector<SChunk>* pChunks);

    INodeMap* m_pNodeMap = nullptr;
    std::vector<IChunkPort*> m_ports;
    int64_t m_maxChunkCacheSize;
    bool m_attached = false;
};

} // namespace GenApi_3_0

#endif
