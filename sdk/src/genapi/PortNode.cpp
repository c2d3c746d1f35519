/*
 * Moves register bytes between nodes and a bound port, or a chunk of memory, and keeps what was
 * read. A register read asks the cache first, then an open snapshot, then RawRead; a write goes to
 * the port first and then drops the kept range. Registers read through a snapshot are noted when
 * it is open, so that the next one can fetch them ahead in a batch. Binding or unbinding a port
 * forgets everything learnt of the old one. The chunk variant replaces the raw transfers and turns
 * caching off, so neither cache nor snapshot takes part there.
 */
#include "PortNode.h"

#include "NodeMap.h"
#include "ValueText.h"
#include "GenICam/GCException.h"

#include <algorithm>
#include <cstring>

namespace GenApi_3_0 {
namespace detail {

namespace {
using BlockMap = std::map<int64_t, std::vector<uint8_t>>;

// True when one block holds the whole range; its bytes are then copied into
// `buffer`, unless that is null (the question is only whether it is held).
bool Lookup(const BlockMap& blocks, uint8_t* buffer, int64_t address, int64_t length)
{
    // upper_bound finds the first block that starts behind the address, so the one before it is
    // the only block that can contain it. For a block of 8 bytes at 100, 4 bytes at 104 are found
    // (4 + 4 is 8), but 4 bytes at 106 are not (6 + 4 is 10). Neighbouring blocks are not joined
    // to answer one request.
    auto it = blocks.upper_bound(address);
    if (it == blocks.begin())
        return false;
    --it;
    const int64_t offset = address - it->first;
    if (offset < 0 || static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) > it->second.size())
        return false;
    if (buffer)
        std::memcpy(buffer, it->second.data() + offset, static_cast<size_t>(length));
    return true;
}

// True when something was kept there.
bool Drop(BlockMap& blocks, int64_t address, int64_t length)
{
    // A length of 0 is treated as one byte, so that a block at this address is still dropped.
    const int64_t end = address + std::max<int64_t>(length, 1);
    auto it = blocks.lower_bound(address);
    if (it != blocks.begin()) {
        // Blocks do not overlap, so at most one block that starts earlier can reach into the
        // range. Blocks are erased whole, even where only a part of them is hit: dropping 4 bytes
        // at 104 also forgets bytes 100 to 103 of a block that starts at 100.
        auto before = std::prev(it);
        if (before->first + static_cast<int64_t>(before->second.size()) > address)
            it = before;
    }
    bool dropped = false;
    while (it != blocks.end() && it->first < end) {
        it = blocks.erase(it);
        dropped = true;
    }
    return dropped;
}

// True when the range replaced bytes kept before.
bool Store(BlockMap& blocks, const uint8_t* buffer, int64_t address, int64_t length)
{
    // Dropping first keeps the blocks free of overlaps, which Lookup relies on, and frees the key:
    // emplace would leave an existing block at this address unchanged.
    const bool replaced = Drop(blocks, address, length);
    blocks.emplace(address, std::vector<uint8_t>(buffer, buffer + length));
    return replaced;
}

// The port's name is made only for the failure: every register transfer passes here.
void CheckTransfer(const void* buffer, int64_t address, int64_t length, const INode& port)
{
    if (!buffer && length > 0)
        INVALID_ARGUMENT_EXCEPTION("Port '%s': no buffer", port.GetName().c_str());
    if (length < 0 || address < 0)
        OUT_OF_RANGE_EXCEPTION("Port '%s': address %lld / length %lld invalid", port.GetName().c_str(),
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

// The old port is released before the new one is told of this node, so binding the same port again
// still leaves it pointing here. Everything kept is forgotten because it came from the previous
// port.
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
    Forget();
}

void CPortNode::Unbind(IPort* port)
{
    CNodeScope scope(this);
    // A port that has been replaced since must not disconnect its successor.
    if (m_port != port)
        return;
    m_port = nullptr;
    Forget();
}

EAccessMode CPortNode::InternalAccessMode(bool) const
{
    return m_port ? m_port->GetAccessMode() : NA;
}

// The bytes are reversed only when exactly one side asks for a swap; two requests cancel each
// other. The whole transfer is reversed as one unit, so 01 02 03 04 becomes 04 03 02 01.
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
        // The caller's buffer is const, so the reversal needs a copy.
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
    CheckTransfer(pBuffer, Address, Length, *this);
    RawRead(static_cast<uint8_t*>(pBuffer), Address, Length);
}

void CPortNode::Write(const void* pBuffer, int64_t Address, int64_t Length)
{
    CNodeScope scope(this);
    CheckTransfer(pBuffer, Address, Length, *this);
    RawWrite(static_cast<const uint8_t*>(pBuffer), Address, Length);
    // Direct writes bypass the cache, so the range has to be dropped or later register reads would
    // return the old bytes.
    DropRange(Address, Length);
}

void CPortNode::DropRange(int64_t address, int64_t length)
{
    Map().ValuesMayHaveChanged();
    Drop(m_cache, address, length);
    Drop(m_snapshot, address, length);
    const int64_t end = address + std::max<int64_t>(length, 1);
    // A refusal remembered for a register in the range is dropped too, so the register is asked
    // again after a write, even within the same snapshot.
    for (auto it = m_snapshotFailures.begin(); it != m_snapshotFailures.end();) {
        const bool overlaps = it->first < end && it->first + std::max<int64_t>(it->second.first, 1) > address;
        it = overlaps ? m_snapshotFailures.erase(it) : std::next(it);
    }
}

void CPortNode::DropAll()
{
    Map().ValuesMayHaveChanged();
    m_cache.clear();
    ClearSnapshot();
}

void CPortNode::ReadRegister(uint8_t* buffer, int64_t address, int64_t length, ECachingMode mode, bool ignoreCache)
{
    CheckTransfer(buffer, address, length, *this);
    Map().NotePortRead(this);
    // Both the port and the register's own mode must allow caching. `ignoreCache` skips only the
    // lookup: the bytes read are still stored and replace the older ones.
    const bool cached = Caches() && mode != NoCache;
    if (cached && !ignoreCache && Lookup(m_cache, buffer, address, length))
        return;
    ReadUncached(buffer, address, length);
    // Filling the cache changes nothing a result computed from the cache
    // relied on, unless the read replaced bytes kept before; a read that is
    // not kept may give another value the next time.
    const bool replaced = !cached || Store(m_cache, buffer, address, length);
    if (replaced)
        Map().ValuesMayHaveChanged();
}

// The port comes first, so bytes enter the cache only after the write has returned. DropRange also
// clears the snapshot, which makes a later uncached read in it see the new value.
void CPortNode::WriteRegister(const uint8_t* buffer, int64_t address, int64_t length, ECachingMode mode)
{
    CheckTransfer(buffer, address, length, *this);
    RawWrite(buffer, address, length);
    // Whatever was kept there is stale now; WriteThrough keeps what was written.
    DropRange(address, length);
    if (Caches() && mode == WriteThrough)
        Store(m_cache, buffer, address, length);
}

// ---- read snapshots ----

void CPortNode::ReadUncached(uint8_t* buffer, int64_t address, int64_t length)
{
    if (!Caches() || !Map().InReadSnapshot()) {
        RawRead(buffer, address, length);
        return;
    }
    if (!Lookup(m_snapshot, buffer, address, length)) {
        // A register the camera refused refuses again within the snapshot,
        // with the same exception, and is not asked once more.
        const auto failed = m_snapshotFailures.find(address);
        // The length must match as well, since a read of another size at the same address may
        // succeed.
        if (failed != m_snapshotFailures.end() && failed->second.first == length)
            std::rethrow_exception(failed->second.second);
        try {
            RawRead(buffer, address, length);
        } catch (const GenICam::GenericException&) {
            m_snapshotFailures[address] = {length, std::current_exception()};
            throw;
        }
        Store(m_snapshot, buffer, address, length);
    }
    // Noted also when the snapshot already held the bytes; otherwise a register that was read
    // ahead would be missing from the next read-ahead. Of several lengths at one address the
    // longest is kept: reads of 4 and then 2 bytes leave 4.
    int64_t& recorded = m_snapshotReads[address];
    recorded = std::max(recorded, length);
}

// Starts from an empty snapshot and an empty record, then fills the snapshot with what the last
// one read. The record is not filled by the read-ahead itself, only by registers that are really
// asked for.
void CPortNode::BeginReadSnapshot()
{
    ClearSnapshot();
    m_snapshotReads.clear();
    if (Caches())
        ReadAhead();
}

void CPortNode::EndReadSnapshot()
{
    ClearSnapshot();
    // What this snapshot read is what the next one will most likely read:
    // a register no longer asked for (a selector moved, a row went away)
    // drops out of the read-ahead by itself.
    m_readAhead.swap(m_snapshotReads);
    m_snapshotReads.clear();
}

void CPortNode::ClearSnapshot()
{
    Map().ValuesMayHaveChanged();
    m_snapshot.clear();
    m_snapshotFailures.clear();
}

// The read-ahead list and the batch refusals describe one particular port, so they go together
// with its bytes.
void CPortNode::Forget()
{
    DropAll();
    m_readAhead.clear();
    m_notInBatch.clear();
}

// Optional speed-up: whatever is not fetched here is read singly by ReadUncached later. A port
// without IPortReadBatch, or an empty list, leaves the snapshot empty.
void CPortNode::ReadAhead()
{
    auto* batch = dynamic_cast<IPortReadBatch*>(m_port);
    if (!batch || m_readAhead.empty())
        return;
    std::vector<IPortReadBatch::SRead> reads;
    std::vector<uint8_t> bytes;
    for (const auto& [address, length] : m_readAhead) {
        // Cached since (the first refresh after a build fills the cache).
        if (Lookup(m_cache, nullptr, address, length) || m_notInBatch.count(address) ||
            !batch->CanReadInBatch(address, length))
            continue;
        reads.push_back({address, length, nullptr, false, false});
        bytes.resize(bytes.size() + static_cast<size_t>(length));
    }
    if (reads.empty())
        return;
    // Pointers are set in a second pass because each resize above may move the storage. Reads of
    // 4, 2 and 8 bytes get the offsets 0, 4 and 6.
    size_t offset = 0;
    for (IPortReadBatch::SRead& read : reads) {
        read.pBuffer = bytes.data() + offset;
        offset += static_cast<size_t>(read.Length);
    }
    try {
        batch->ReadBatch(reads.data(), reads.size());
    } catch (const GenICam::GenericException&) {
        // A port that breaks its word: whatever it marked done was read.
    }
    for (const IPortReadBatch::SRead& read : reads) {
        if (read.Refused)
            m_notInBatch.insert(read.Address);
        // Done is tested for each read, so a batch that failed halfway still contributes the part
        // that was completed.
        if (!read.Done)
            continue;
        SwapIfNeeded(read.pBuffer, read.Length);
        Store(m_snapshot, read.pBuffer, read.Address, read.Length);
    }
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
    Map().ValuesMayHaveChanged();
    if (!pBaseAddress || ChunkOffset < 0 || ChunkLength < 0)
        INVALID_ARGUMENT_EXCEPTION("Chunk port '%s': invalid chunk", GetName().c_str());
    // Reached only with valid arguments, so a rejected call leaves the earlier attachment in
    // place.
    m_base = pBaseAddress;
    m_offset = ChunkOffset;
    m_length = ChunkLength;
    m_cacheChunkData = Cache;
}

void CChunkPortNode::DetachChunk()
{
    CNodeScope scope(this);
    Map().ValuesMayHaveChanged();
    m_base = nullptr;
    m_offset = 0;
    m_length = 0;
}

// Moves an attached chunk to another buffer with the same offset and length. On a detached port
// the address is ignored, because no offset and length are known for it.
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
    // Written as a subtraction so that address + length cannot overflow; the first test keeps the
    // difference from being negative. In a chunk of 16 bytes, 8 bytes at 12 throw because only 4
    // are left.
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
