#include "PortNode.h"

#include "NodeMap.h"
#include "ValueText.h"
#include "GenICam/GCException.h"

#include <algorithm>
#include <cstring>

namespace GenApi_3_0 {
namespace detail {

namespace {
void CheckTransfer(const void* buffer, int64_t address, int64_t length, const std::string& port)
{
    if (!buffer && length > 0)
        INVALID_ARGUMENT_EXCEPTION("Port '%s': no buffer", port.c_str());
    if (length < 0 || address < 0)
        OUT_OF_RANGE_EXCEPTION("Port '%s': address %lld / length %lld invalid", port.c_str(),
                               static_cast<long long>(address), static_cast<long long>(length));
}
} // namespace

CPortNode::CPortNode(CNodeMap& map, const SNodeTemplate& t, int32_t index) : CNodeBase(map, t, index)
{
    const std::string_view* swap = t.Text(EElem::SwapEndianess);
    m_swap = swap && *swap == "Yes";
}

CPortNode::~CPortNode()
{
    // The implementation must not keep a pointer to a node that is gone.
    if (auto* construct = dynamic_cast<IPortConstruct*>(m_port))
        construct->SetPortNode(nullptr);
}

void CPortNode::Bind(IPort* port)
{
    CNodeScope scope(this);
    if (auto* previous = dynamic_cast<IPortConstruct*>(m_port))
        previous->SetPortNode(nullptr);
    m_port = port;
    m_portSwaps = false;
    if (auto* construct = dynamic_cast<IPortConstruct*>(port)) {
        construct->SetPortNode(this);
        m_portSwaps = construct->GetSwapEndianess() == Yes;
    }
    m_cache.clear();
}

void CPortNode::Unbind(IPort* port)
{
    CNodeScope scope(this);
    if (m_port != port)
        return;
    m_port = nullptr;
    m_cache.clear();
}

EAccessMode CPortNode::InternalAccessMode(bool) const
{
    return m_port ? m_port->GetAccessMode() : NA;
}

void CPortNode::SwapIfNeeded(uint8_t* buffer, int64_t length) const
{
    if (m_swap != m_portSwaps)
        std::reverse(buffer, buffer + length);
}

void CPortNode::RawRead(uint8_t* buffer, int64_t address, int64_t length)
{
    if (!m_port)
        ACCESS_EXCEPTION("Port '%s' is not connected", GetName().c_str());
    m_port->Read(buffer, address, length);
    SwapIfNeeded(buffer, length);
}

void CPortNode::RawWrite(const uint8_t* buffer, int64_t address, int64_t length)
{
    if (!m_port)
        ACCESS_EXCEPTION("Port '%s' is not connected", GetName().c_str());
    if (m_swap != m_portSwaps) {
        std::vector<uint8_t> swapped(buffer, buffer + length);
        std::reverse(swapped.begin(), swapped.end());
        m_port->Write(swapped.data(), address, length);
    } else {
        m_port->Write(buffer, address, length);
    }
}

void CPortNode::Read(void* pBuffer, int64_t Address, int64_t Length)
{
    CNodeScope scope(this);
    CheckTransfer(pBuffer, Address, Length, GetName());
    RawRead(static_cast<uint8_t*>(pBuffer), Address, Length);
}

void CPortNode::Write(const void* pBuffer, int64_t Address, int64_t Length)
{
    CNodeScope scope(this);
    CheckTransfer(pBuffer, Address, Length, GetName());
    RawWrite(static_cast<const uint8_t*>(pBuffer), Address, Length);
    DropRange(Address, Length);
}

bool CPortNode::Lookup(uint8_t* buffer, int64_t address, int64_t length) const
{
    auto it = m_cache.upper_bound(address);
    if (it == m_cache.begin())
        return false;
    --it;
    const int64_t offset = address - it->first;
    if (offset < 0 || static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) > it->second.size())
        return false;
    std::memcpy(buffer, it->second.data() + offset, static_cast<size_t>(length));
    return true;
}

void CPortNode::DropRange(int64_t address, int64_t length)
{
    const int64_t end = address + std::max<int64_t>(length, 1);
    auto it = m_cache.lower_bound(address);
    if (it != m_cache.begin()) {
        auto before = std::prev(it);
        if (before->first + static_cast<int64_t>(before->second.size()) > address)
            it = before;
    }
    while (it != m_cache.end() && it->first < end)
        it = m_cache.erase(it);
}

void CPortNode::Store(const uint8_t* buffer, int64_t address, int64_t length)
{
    DropRange(address, length);
    m_cache.emplace(address, std::vector<uint8_t>(buffer, buffer + length));
}

void CPortNode::ReadRegister(uint8_t* buffer, int64_t address, int64_t length, ECachingMode mode, bool ignoreCache)
{
    CheckTransfer(buffer, address, length, GetName());
    const bool cached = Caches() && mode != NoCache;
    if (cached && !ignoreCache && Lookup(buffer, address, length))
        return;
    RawRead(buffer, address, length);
    if (cached)
        Store(buffer, address, length);
}

void CPortNode::WriteRegister(const uint8_t* buffer, int64_t address, int64_t length, ECachingMode mode)
{
    CheckTransfer(buffer, address, length, GetName());
    RawWrite(buffer, address, length);
    // Whatever was cached there is stale now; WriteThrough keeps what was written.
    if (Caches() && mode == WriteThrough)
        Store(buffer, address, length);
    else
        DropRange(address, length);
}

// ---- chunk port ----

CChunkPortNode::CChunkPortNode(CNodeMap& map, const SNodeTemplate& t, int32_t index)
    : CNodeBase(map, t, index), CPortNode(map, t, index)
{
    m_chunkId = ParseHex(*t.Text(EElem::ChunkID), "ChunkID");
    const std::string_view* cache = t.Text(EElem::CacheChunkData);
    m_cacheChunkData = cache && *cache == "Yes";
}

EAccessMode CChunkPortNode::InternalAccessMode(bool) const
{
    return m_base ? RO : NA;
}

void CChunkPortNode::AttachChunk(uint8_t* pBaseAddress, int64_t ChunkOffset, int64_t ChunkLength, bool Cache)
{
    CNodeScope scope(this);
    if (!pBaseAddress || ChunkOffset < 0 || ChunkLength < 0)
        INVALID_ARGUMENT_EXCEPTION("Chunk port '%s': invalid chunk", GetName().c_str());
    m_base = pBaseAddress;
    m_offset = ChunkOffset;
    m_length = ChunkLength;
    m_cacheChunkData = Cache;
}

void CChunkPortNode::DetachChunk()
{
    CNodeScope scope(this);
    m_base = nullptr;
    m_offset = 0;
    m_length = 0;
}

void CChunkPortNode::UpdateBuffer(uint8_t* pBaseAddress)
{
    CNodeScope scope(this);
    if (m_base)
        m_base = pBaseAddress;
    ClearCache();
}

void CChunkPortNode::ClearCache()
{
    CNodeScope scope(this);
    DropAll();
    Map().NotifyWritten(*this);
}

void CChunkPortNode::RawRead(uint8_t* buffer, int64_t address, int64_t length)
{
    if (!m_base)
        ACCESS_EXCEPTION("Chunk port '%s' is not attached", GetName().c_str());
    if (address > m_length || length > m_length - address)
        OUT_OF_RANGE_EXCEPTION("Chunk port '%s': %lld bytes at %lld lie outside the chunk of %lld bytes",
                               GetName().c_str(), static_cast<long long>(length), static_cast<long long>(address),
                               static_cast<long long>(m_length));
    std::memcpy(buffer, m_base + m_offset + address, static_cast<size_t>(length));
    SwapIfNeeded(buffer, length);
}

void CChunkPortNode::RawWrite(const uint8_t*, int64_t, int64_t)
{
    ACCESS_EXCEPTION("Chunk port '%s' is read-only", GetName().c_str());
}

} // namespace detail
} // namespace GenApi_3_0
