/*
 * Binds the chunk ports of one node map to the chunks found in a payload buffer. Attaching a map
 * collects its ports; each AttachBuffer then walks the buffer's trailers and hands every port the
 * offset and length of the chunk with its id. A map must be attached before a buffer. Work on the
 * ports runs under the map's recursive lock, which lets these methods call one another while
 * holding it.
 */
#include "GenApi/ChunkAdapterGEV.h"

#include "GenICam/GCException.h"

#include <mutex>

namespace GenApi_3_0 {

CChunkAdapterTrailed::CChunkAdapterTrailed(EEndianess TrailerEndianess, INodeMap* pNodeMap,
                                           int64_t /*MaxChunkCacheSize*/)
    : m_trailerEndianess(TrailerEndianess)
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
    // The old map is dropped before the argument is checked, so a null map throws and leaves the
    // adapter with none.
    DetachNodeMap();
    if (!pNodeMap)
        INVALID_ARGUMENT_EXCEPTION("No node map to attach");
    ovra::CRecursiveLock lock(pNodeMap->GetLock());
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
    // Must come first: DetachBuffer needs both the map, for its lock, and the port list.
    DetachBuffer();
    m_ports.clear();
    m_pNodeMap = nullptr;
}

bool CChunkAdapterTrailed::CheckBufferLayout(uint8_t* pBuffer, int64_t BufferLength)
{
    return WalkChunkLayout(pBuffer, BufferLength, m_trailerEndianess);
}

void CChunkAdapterTrailed::AttachBuffer(uint8_t* pBaseAddress, int64_t BufferLength,
                                        AttachStatistics_t* pAttachStatistics)
{
    if (!m_pNodeMap)
        RUNTIME_EXCEPTION("No node map attached to the chunk adapter");
    ovra::CRecursiveLock lock(m_pNodeMap->GetLock());
    // Old bindings go before the new layout is checked, so a malformed buffer leaves every port
    // detached and reports zero chunks.
    DetachBuffer();
    std::vector<ChunkSpan_t> chunks;
    const bool valid = WalkChunkLayout(pBaseAddress, BufferLength, m_trailerEndianess, &chunks);
    AttachStatistics_t statistics;
    statistics.NumChunkPorts = static_cast<int>(m_ports.size());
    if (valid) {
        statistics.NumChunks = static_cast<int>(chunks.size());
        // The walk runs backwards; bind each port to the first chunk of its id in payload order.
        std::vector<bool> bound(m_ports.size(), false);
        for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk) {
            for (size_t i = 0; i < m_ports.size(); ++i) {
                // Ids are compared as 32 bits. There is no break after a match, so ports sharing
                // an id all bind to the same chunk: with chunks 1, 2, 1 and two ports of id 1,
                // NumChunks is 3 and NumAttachedChunks is 2.
                if (bound[i] || static_cast<uint32_t>(m_ports[i]->GetChunkID()) != chunk->ChunkID)
                    continue;
                m_ports[i]->AttachChunk(pBaseAddress, chunk->Offset, chunk->Length, m_ports[i]->CacheChunkData());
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
    ovra::CRecursiveLock lock(m_pNodeMap->GetLock());
    for (IChunkPort* port : m_ports)
        port->DetachChunk();
    m_attached = false;
}

void CChunkAdapterTrailed::UpdateBuffer(uint8_t* pBaseAddress)
{
    if (!m_pNodeMap)
        return;
    ovra::CRecursiveLock lock(m_pNodeMap->GetLock());
    // Only the base address changes; the trailers are not walked again, so the new buffer must be
    // laid out like the attached one.
    for (IChunkPort* port : m_ports)
        port->UpdateBuffer(pBaseAddress);
}

void CChunkAdapterTrailed::ClearCaches()
{
    if (!m_pNodeMap)
        return;
    ovra::CRecursiveLock lock(m_pNodeMap->GetLock());
    for (IChunkPort* port : m_ports)
        port->ClearCache();
}

} // namespace GenApi_3_0
