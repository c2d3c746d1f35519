#include "GenApi/ChunkAdapterGEV.h"

#include "GenICam/GCException.h"

#include <mutex>

namespace GenApi_3_0 {

namespace {
constexpr int64_t kTrailerSize = 8; // chunk id + length after each chunk's data
} // namespace

CChunkAdapterTrailed::CChunkAdapterTrailed(bool littleEndianTrailers, INodeMap* pNodeMap,
                                           int64_t MaxChunkCacheSize)
    : m_littleEndianTrailers(littleEndianTrailers), m_maxChunkCacheSize(MaxChunkCacheSize)
{
    if (pNodeMap)
        AttachNodeMap(pNodeMap);
}

CChunkAdapterTrailed::~CChunkAdapterTrailed()
{
    try {
        DetachNodeMap();
    } catch (...) {
        // A destructor must not throw; the map's ports simply stay as they are.
    }
}

void CChunkAdapterTrailed::AttachNodeMap(INodeMap* pNodeMap)
{
    DetachNodeMap();
    if (!pNodeMap)
        INVALID_ARGUMENT_EXCEPTION("No node map to attach");
    std::lock_guard<std::recursive_mutex> lock(pNodeMap->GetLock());
    m_pNodeMap = pNodeMap;
    NodeList_t nodes;
    pNodeMap->GetNodes(nodes);
    for (INode* node : nodes) {
        if (auto* port = dynamic_cast<IChunkPort*>(node))
            m_ports.push_back(port);
    }
}

void CChunkAdapterTrailed::DetachNodeMap()
{
    if (!m_pNodeMap)
        return;
    DetachBuffer();
    m_ports.clear();
    m_pNodeMap = nullptr;
}

uint32_t CChunkAdapterTrailed::ReadTrailerWord(const uint8_t* p) const
{
    if (m_littleEndianTrailers)
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Every step moves at least one trailer back, so even a run of empty chunks
// ends; a length reaching before the start ends the walk as invalid.
bool CChunkAdapterTrailed::WalkLayout(const uint8_t* pBuffer, int64_t BufferLength, std::vector<SChunk>* pChunks) const
{
    if (!pBuffer || BufferLength < kTrailerSize)
        return false;
    int64_t end = BufferLength;
    while (end > 0) {
        if (end < kTrailerSize)
            return false;
        const uint32_t id = ReadTrailerWord(pBuffer + end - 8);
        const int64_t length = ReadTrailerWord(pBuffer + end - 4);
        if (length > end - kTrailerSize)
            return false;
        end -= kTrailerSize + length;
        if (pChunks)
            pChunks->push_back({id, end, length});
    }
    return true;
}

bool CChunkAdapterTrailed::CheckBufferLayout(uint8_t* pBuffer, int64_t BufferLength)
{
    return WalkLayout(pBuffer, BufferLength, nullptr);
}

void CChunkAdapterTrailed::AttachBuffer(uint8_t* pBaseAddress, int64_t BufferLength, AttachStatistics_t* pAttachStatistics)
{
    if (!m_pNodeMap)
        RUNTIME_EXCEPTION("No node map attached to the chunk adapter");
    std::lock_guard<std::recursive_mutex> lock(m_pNodeMap->GetLock());
    DetachBuffer();
    std::vector<SChunk> chunks;
    const bool valid = WalkLayout(pBaseAddress, BufferLength, &chunks);
    AttachStatistics_t statistics;
    statistics.NumChunkPorts = static_cast<int>(m_ports.size());
    if (valid) {
        statistics.NumChunks = static_cast<int>(chunks.size());
        // The walk runs backwards; bind each port to the first chunk of its id in payload order.
        std::vector<bool> bound(m_ports.size(), false);
        for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk) {
            for (size_t i = 0; i < m_ports.size(); ++i) {
                if (bound[i] || static_cast<uint32_t>(m_ports[i]->GetChunkID()) != chunk->id)
                    continue;
                m_ports[i]->AttachChunk(pBaseAddress, chunk->offset, chunk->length, m_ports[i]->CacheChunkData());
                bound[i] = true;
                ++statistics.NumAttachedChunks;
            }
        }
        m_attached = true;
    }
    if (pAttachStatistics)
        *pAttachStatistics = statistics;
}

void CChunkAdapterTrailed::DetachBuffer()
{
    if (!m_pNodeMap)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_pNodeMap->GetLock());
    for (IChunkPort* port : m_ports)
        port->DetachChunk();
    m_attached = false;
}

void CChunkAdapterTrailed::UpdateBuffer(uint8_t* pBaseAddress)
{
    if (!m_pNodeMap)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_pNodeMap->GetLock());
    for (IChunkPort* port : m_ports)
        port->UpdateBuffer(pBaseAddress);
}

void CChunkAdapterTrailed::ClearCaches()
{
    if (!m_pNodeMap)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_pNodeMap->GetLock());
    for (IChunkPort* port : m_ports)
        port->ClearCache();
}

} // namespace GenApi_3_0
