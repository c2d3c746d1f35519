// A node map: the nodes made from one parsed description, with their own
// values, caches and port bindings, and the one recursive lock they share.
#ifndef OVRA_GENAPI_NODEMAP_H
#define OVRA_GENAPI_NODEMAP_H

#include "Description.h"
#include "NodeBase.h"
#include "GenApi/IDestroy.h"
#include "GenApi/INodeMap.h"

#include <memory>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace GenApi_3_0 {
namespace detail {

class CPortNode;

class CNodeMap final : public INodeMap, public IDestroy
{
public:
    // Nesting of node operations allowed within one call (a sane chain is a few dozen deep).
    static constexpr int kMaxDepth = 128;
    // Node operations allowed within one outermost call, so a description that
    // fans out exponentially fails instead of hanging.
    static constexpr uint64_t kMaxSteps = 2000000;

    CNodeMap(std::shared_ptr<const CDescription> description, const gcstring& deviceName);
    ~CNodeMap() override;
    CNodeMap(const CNodeMap&) = delete;
    CNodeMap& operator=(const CNodeMap&) = delete;

    // INodeMap
    void GetNodes(NodeList_t& Nodes) const override;
    INode* GetNode(const gcstring& Name) const override;
    void InvalidateNodes() const override;
    bool Connect(IPort* pPort, const gcstring& PortName) const override;
    bool Connect(IPort* pPort) const override;
    gcstring GetDeviceName() override { return m_deviceName; }
    void Poll(int64_t ElapsedTime) override;
    uint64_t GetNumNodes() const override { return m_nodes.size(); }
    ovra::COvraRecursiveMutex& GetLock() const override RETURN_CAPABILITY(m_lock) { return m_lock; }
    bool BeginReadSnapshot() override;
    void EndReadSnapshot() override;
    // True when the calling thread holds the open read snapshot (under the lock).
    bool InReadSnapshot() const { return m_snapshotDepth > 0 && m_snapshotThread == std::this_thread::get_id(); }

    // IDestroy
    void Destroy() override { delete this; }

    // Inside the layer.
    const CDescription& Description() const { return *m_description; }
    CNodeBase* NodeAt(int32_t index) const;
    const std::vector<CPortNode*>& Ports() const { return m_ports; }
    const gcstring& DeviceName() const { return m_deviceName; }
    void Enter(const CNodeBase& node);
    void Leave();
    // After a write to `node`: invalidates its pInvalidator dependents (transitively)
    // and the features it selects.
    void NotifyWritten(CNodeBase& node);
    uint64_t NextMark()
    {
        ValuesMayHaveChanged();
        return ++m_mark;
    }
    // A number that changes whenever a value in the map may have changed: a
    // write, an invalidation, a read that reached the port (an uncached
    // register may read differently each time), a cache dropped, an access
    // mode imposed. A result computed from other nodes stays good for as long
    // as this number stays what it was before the computation and after it.
    uint64_t ValueEpoch() const { return m_valueEpoch.load(std::memory_order_relaxed); }
    void ValuesMayHaveChanged() { m_valueEpoch.fetch_add(1, std::memory_order_relaxed); }
    // The ports register reads went through while a record is open (see
    // CPortReadRecord): a kept result is only good while they stay readable,
    // and a port's access mode changes without the map hearing of it.
    void NotePortRead(CPortNode* port);
    void NotePortsRead(const std::vector<CPortNode*>& ports);
    // Takes the lock unless this thread holds it through an outer scope already;
    // true when it was taken here (and must be given back by UnlockForThisThread).
    // Conditional, so outside the analysis; the level check sees the take.
    bool LockForThisThread() NO_THREAD_SAFETY_ANALYSIS
    {
        const std::thread::id self = std::this_thread::get_id();
        if (m_owner.load(std::memory_order_relaxed) == self)
            return false;
        m_lock.lock();
        m_owner.store(self, std::memory_order_relaxed);
        return true;
    }
    void UnlockForThisThread() NO_THREAD_SAFETY_ANALYSIS
    {
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_lock.unlock();
    }

private:
    std::unique_ptr<CNodeBase> CreateNode(const SNodeTemplate& t, int32_t index);
    // A node of the class the kind table names for its kind.
    template <class TNode>
    std::unique_ptr<CNodeBase> Make(const SNodeTemplate& t, int32_t index);
    void LinkNodes();

    std::shared_ptr<const CDescription> m_description;
    gcstring m_deviceName;
    std::vector<std::unique_ptr<CNodeBase>> m_nodes;
    std::vector<CPortNode*> m_ports;
    mutable ovra::COvraRecursiveMutex m_lock{ovra::ELockLevel::NodeMap, "CNodeMap::m_lock"};
    // The thread inside a node scope, if any. Only that thread ever finds its
    // own id here, so a relaxed load is enough to tell "I hold the lock".
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;
    uint64_t m_steps = 0;
    // The thread whose read snapshot is open, and how deeply it is nested.
    std::thread::id m_snapshotThread{};
    int m_snapshotDepth = 0;
    uint64_t m_mark = 0;
    std::vector<CPortNode*>* m_portsRead = nullptr;
    friend class CPortReadRecord;
    // Starts above 0, the epoch of a result never computed.
    std::atomic<uint64_t> m_valueEpoch{1};
};

// Records the ports read through while it lives (under the map's lock); the
// enclosing record, if any, learns of them as well when it ends.
class CPortReadRecord
{
public:
    explicit CPortReadRecord(CNodeMap& map) : m_map(map), m_outer(map.m_portsRead) { map.m_portsRead = &m_ports; }
    ~CPortReadRecord()
    {
        m_map.m_portsRead = m_outer;
        m_map.NotePortsRead(m_ports);
    }
    CPortReadRecord(const CPortReadRecord&) = delete;
    CPortReadRecord& operator=(const CPortReadRecord&) = delete;
    const std::vector<CPortNode*>& Ports() const { return m_ports; }

private:
    CNodeMap& m_map;
    std::vector<CPortNode*>* m_outer;
    std::vector<CPortNode*> m_ports;
};

} // namespace detail
} // namespace GenApi_3_0

#endif
