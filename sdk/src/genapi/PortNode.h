// Port nodes: the binding of a description's Port to an IPort implementation
// (or to a chunk of an image buffer), and the register cache of that port.
#ifndef OVRA_GENAPI_PORTNODE_H
#define OVRA_GENAPI_PORTNODE_H

#include "NodeBase.h"
#include "GenApi/IChunkPort.h"
#include "GenApi/IPort.h"

#include <exception>
#include <map>
#include <set>
#include <vector>

namespace GenApi_3_0 {
namespace detail {

class CPortNode : public virtual CNodeBase, public virtual IPort
{
public:
    CPortNode(CNodeMap& map, const SNodeTemplate& t, int32_t index);
    ~CPortNode() override;

    // IPort: direct transfers, no cache.
    void Read(void* pBuffer, int64_t Address, int64_t Length) override;
    void Write(const void* pBuffer, int64_t Address, int64_t Length) override;

    void Bind(IPort* port);
    // Unbinds only when `port` is the bound one (a port going away).
    void Unbind(IPort* port);

    // Register traffic of the nodes on this port, through the cache as `mode` says.
    void ReadRegister(uint8_t* buffer, int64_t address, int64_t length, ECachingMode mode, bool ignoreCache);
    void WriteRegister(const uint8_t* buffer, int64_t address, int64_t length, ECachingMode mode);
    // Forgets what is kept of the range (cached and snapshot bytes alike).
    void DropRange(int64_t address, int64_t length);
    void DropAll();
    bool IsReadablePort() const { return IsReadable(InternalAccessMode(false)); }

    // The node map's read snapshot (see INodeMap), which the map opens for
    // one thread: opening it reads ahead, in batches, the registers the
    // previous snapshot read.
    void BeginReadSnapshot();
    void EndReadSnapshot();

protected:
    EAccessMode InternalAccessMode(bool withLock) const override;
    void InvalidateOwnCache() override { DropAll(); }
    virtual void RawRead(uint8_t* buffer, int64_t address, int64_t length);
    virtual void RawWrite(const uint8_t* buffer, int64_t address, int64_t length);
    virtual bool Caches() const { return true; }
    void SwapIfNeeded(uint8_t* buffer, int64_t length) const;

private:
    // Bytes by start address; blocks never overlap.
    using BlockMap = std::map<int64_t, std::vector<uint8_t>>;

    // A read that would go to the port: through the snapshot when this thread has one open.
    void ReadUncached(uint8_t* buffer, int64_t address, int64_t length);
    void ReadAhead();
    void ClearSnapshot();
    // Everything learnt of the port bound so far.
    void Forget();

    IPort* m_port = nullptr;
    bool m_swap = false;      // SwapEndianess of the description
    bool m_portSwaps = false; // GetSwapEndianess of the bound port
    BlockMap m_cache;
    // The open snapshot: the bytes read so far, and the registers (address
    // and length) read in it, to read ahead in the next one.
    BlockMap m_snapshot;
    // Reads the port refused in the snapshot: address, length and exception.
    std::map<int64_t, std::pair<int64_t, std::exception_ptr>> m_snapshotFailures;
    std::map<int64_t, int64_t> m_snapshotReads;
    std::map<int64_t, int64_t> m_readAhead;
    // Registers the port refused in a batch: read alone from then on.
    std::set<int64_t> m_notInBatch;
};

// A port onto one chunk of an image buffer; unbound it reports NA.
class CChunkPortNode final : public CPortNode, public IChunkPort
{
public:
    CChunkPortNode(CNodeMap& map, const SNodeTemplate& t, int32_t index);

    int64_t GetChunkID() const override { return m_chunkId; }
    bool CacheChunkData() const override { return m_cacheChunkData; }
    void AttachChunk(uint8_t* pBaseAddress, int64_t ChunkOffset, int64_t ChunkLength, bool Cache) override;
    void DetachChunk() override;
    void UpdateBuffer(uint8_t* pBaseAddress) override;
    void ClearCache() override;

protected:
    EAccessMode InternalAccessMode(bool withLock) const override;
    void RawRead(uint8_t* buffer, int64_t address, int64_t length) override;
    void RawWrite(const uint8_t* buffer, int64_t address, int64_t length) override;
    // Chunk data is memory already and changes with every buffer.
    bool Caches() const override { return false; }

private:
    int64_t m_chunkId = 0;
    bool m_cacheChunkData = false;
    uint8_t* m_base = nullptr;
    int64_t m_offset = 0;
    int64_t m_length = 0;
};

} // namespace detail
} // namespace GenApi_3_0

#endif
