/*
 * Turns a parsed description into live nodes and carries what they share: one recursive lock, the
 * nesting and step counts, the read snapshot and the value epoch. Construction runs in three
 * passes, creating all nodes, resolving each, then adding the reverse links, since each pass
 * relies on the one before. After a write, NotifyWritten walks those reverse links to drop stale
 * caches. Ports are kept in a second list so that snapshots and map-wide invalidation reach them
 * directly.
 */
#include "NodeMap.h"

#include "FormulaNodes.h"
#include "PortNode.h"
#include "RegisterNodes.h"

#include <algorithm>
#include "ValueNodes.h"
#include "GenICam/GCException.h"

#include <deque>
#include <mutex>

namespace GenApi_3_0 {
namespace detail {

CNodeMap::CNodeMap(std::shared_ptr<const CDescription> description, const gcstring& deviceName)
    : m_description(std::move(description)), m_deviceName(deviceName)
{
    const auto& templates = m_description->Nodes();
    m_nodes.reserve(templates.size());
    // A node's place in m_nodes equals its template's place in the description. Property targets
    // and IndexOf results are used as direct subscripts, so this order must not change.
    for (size_t i = 0; i < templates.size(); ++i)
        m_nodes.push_back(CreateNode(templates[i], static_cast<int32_t>(i)));
    // No other thread can reach a map under construction, so its lock is
    // free and taking it never waits: a try, which may come under any lock
    // (a connect builds its new map under the camera API's operation turn,
    // inside which no node map's lock is ever waited for).
    std::unique_lock<ovra::COvraRecursiveMutex> lock(m_lock, std::try_to_lock);
    for (auto& node : m_nodes)
        node->Resolve();
    LinkNodes();
}

CNodeMap::~CNodeMap() = default;

template <class TNode>
std::unique_ptr<CNodeBase> CNodeMap::Make(const SNodeTemplate& t, int32_t index)
{
    return std::make_unique<TNode>(*this, t, index);
}

// A port with a ChunkID reads the chunk data of the buffer it is attached to;
// every port is listed for the map's Ports().
template <>
std::unique_ptr<CNodeBase> CNodeMap::Make<CPortNode>(const SNodeTemplate& t, int32_t index)
{
    std::unique_ptr<CPortNode> port;
    if (t.Has(EElem::ChunkID))
        port = std::make_unique<CChunkPortNode>(*this, t, index);
    else
        port = std::make_unique<CPortNode>(*this, t, index);
    // A plain pointer is enough: m_nodes owns the port, and moving the unique_ptr does not move
    // the object.
    m_ports.push_back(port.get());
    return port;
}

std::unique_ptr<CNodeBase> CNodeMap::CreateNode(const SNodeTemplate& t, int32_t index)
{
    switch (t.kind) {
// This expansion must stay below the CPortNode specialization of Make, which has to be declared
// before the first use that would instantiate it.
#define OVRA_GENAPI_CREATE_NODE(kind, parsed, interface, nodeClass, formulas) \
    case EKind::kind: return Make<nodeClass>(t, index);
        OVRA_GENAPI_NODE_KINDS(OVRA_GENAPI_CREATE_NODE)
#undef OVRA_GENAPI_CREATE_NODE
    }
    // Reached only with a value that is no EKind enumerator, as every row of the table returns
    // above.
    RUNTIME_EXCEPTION("Node '%s' has an unsupported kind", std::string(t.name).c_str());
}

// Reverse links: selectors of each node, pInvalidator dependents, features.
void CNodeMap::LinkNodes()
{
    for (auto& node : m_nodes) {
        for (const SProperty& p : node->Template().properties) {
            // Only a property with a target of 0 or above leads to a node that can get a reverse
            // link.
            if (p.target < 0)
                continue;
            CNodeBase* target = m_nodes[static_cast<size_t>(p.target)].get();
            if (p.id == EElem::pSelected)
                target->AddSelecting(node.get());
            else if (p.id == EElem::pInvalidator)
                target->AddDependent(node.get());
            else if (p.id == EElem::pFeature)
                target->SetFeature();
        }
    }
}

CNodeBase* CNodeMap::NodeAt(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_nodes.size())
        LOGICAL_ERROR_EXCEPTION("Node index %d out of range", index);
    return m_nodes[static_cast<size_t>(index)].get();
}

void CNodeMap::Enter(const CNodeBase& node)
{
    // Both limits throw before m_depth is raised, so a refused Enter must not be paired with
    // Leave. With 128 operations open, the next one is refused.
    if (m_depth >= kMaxDepth)
        LOGICAL_ERROR_EXCEPTION("Node '%s': evaluation nested deeper than %d (reference cycle?)",
                                node.GetName().c_str(), kMaxDepth);
    // Depth 0 means a new outermost call, so the step budget applies per call and does not add up
    // over the map's life.
    if (m_depth == 0)
        m_steps = 0;
    if (++m_steps > kMaxSteps)
        LOGICAL_ERROR_EXCEPTION("Node '%s': evaluation takes more than %llu steps", node.GetName().c_str(),
                                static_cast<unsigned long long>(kMaxSteps));
    ++m_depth;
}

void CNodeMap::Leave()
{
    --m_depth;
}

void CNodeMap::GetNodes(NodeList_t& Nodes) const
{
    ovra::CRecursiveLock lock(m_lock);
    Nodes.clear();
    Nodes.reserve(m_nodes.size());
    for (const auto& node : m_nodes)
        Nodes.push_back(node.get());
}

INode* CNodeMap::GetNode(const gcstring& Name) const
{
    // Takes no lock: the description is const and m_nodes is not resized once the constructor is
    // done.
    const int32_t index = m_description->IndexOf(Name);
    return index < 0 ? nullptr : m_nodes[static_cast<size_t>(index)].get();
}

void CNodeMap::InvalidateNodes() const
{
    ovra::CRecursiveLock lock(m_lock);
    for (CPortNode* port : m_ports)
        port->DropAll();
}

bool CNodeMap::BeginReadSnapshot()
{
    ovra::CRecursiveLock lock(m_lock);
    const std::thread::id self = std::this_thread::get_id();
    // A snapshot belongs to one thread. Another thread gets false at once instead of waiting, and
    // must not rely on a snapshot then.
    if (m_snapshotDepth > 0 && m_snapshotThread != self)
        return false;
    // Only the outermost call reaches the ports: two nested begins take the depth from 0 to 2, and
    // the ports start on the first and end on the second EndReadSnapshot.
    if (m_snapshotDepth++ == 0) {
        m_snapshotThread = self;
        for (CPortNode* port : m_ports)
            port->BeginReadSnapshot();
    }
    return true;
}

void CNodeMap::EndReadSnapshot()
{
    ovra::CRecursiveLock lock(m_lock);
    // An end without a matching begin, or from a thread that does not hold the snapshot, changes
    // nothing.
    if (m_snapshotDepth == 0 || m_snapshotThread != std::this_thread::get_id())
        return;
    if (--m_snapshotDepth == 0) {
        for (CPortNode* port : m_ports)
            port->EndReadSnapshot();
        m_snapshotThread = std::thread::id();
    }
}

bool CNodeMap::Connect(IPort* pPort, const gcstring& PortName) const
{
    ovra::CRecursiveLock lock(m_lock);
    // An unknown name gives null, which dynamic_cast passes through, so a missing node and a node
    // that is no port both end in false.
    auto* port = dynamic_cast<CPortNode*>(GetNode(PortName));
    if (!port)
        return false;
    port->Bind(pPort);
    return true;
}

bool CNodeMap::Connect(IPort* pPort) const
{
    return Connect(pPort, "Device");
}

void CNodeMap::Poll(int64_t ElapsedTime)
{
    ovra::CRecursiveLock lock(m_lock);
    const uint64_t mark = NextMark();
    for (auto& node : m_nodes) {
        // A node whose polling period ran out counts as written, so its dependents and selected
        // features are dropped too.
        if (node->AdvancePolling(ElapsedTime, mark))
            NotifyWritten(*node);
    }
}

void CNodeMap::NotePortRead(CPortNode* port)
{
    // Does nothing unless a record is open, and lists each port once however many registers were
    // read through it.
    if (m_portsRead != nullptr && std::find(m_portsRead->begin(), m_portsRead->end(), port) == m_portsRead->end())
        m_portsRead->push_back(port);
}

void CNodeMap::NotePortsRead(const std::vector<CPortNode*>& ports)
{
    // A closing CPortReadRecord calls this after putting the outer record back, so null here means
    // it was the outermost one.
    if (m_portsRead == nullptr)
        return;
    for (CPortNode* port : ports)
        NotePortRead(port);
}

void CNodeMap::NotifyWritten(CNodeBase& written)
{
    // Comes before the early return: results computed from this node are outdated even when no
    // other node is linked to it.
    ValuesMayHaveChanged();
    if (written.Dependents().empty() && written.Selected().empty())
        return;
    const uint64_t mark = NextMark();
    std::deque<CNodeBase*> pending;
    // One flag per node index makes the walk end on pInvalidator cycles. The written node is not
    // flagged at the start, so a cycle leading back to it invalidates it once.
    std::vector<bool> queued(m_nodes.size(), false);
    auto enqueue = [&](CNodeBase* node) {
        if (!queued[static_cast<size_t>(node->Index())]) {
            queued[static_cast<size_t>(node->Index())] = true;
            pending.push_back(node);
        }
    };
    for (CNodeBase* node : written.Dependents())
        enqueue(node);
    for (CNodeBase* node : written.Selected())
        enqueue(node);
    while (!pending.empty()) {
        CNodeBase* node = pending.front();
        pending.pop_front();
        node->Invalidate(mark);
        // Only dependents are followed further, not the features a queued node selects. If B names
        // A as pInvalidator and C names B, writing A drops B, then C.
        for (CNodeBase* dependent : node->Dependents())
            enqueue(dependent);
    }
}

} // namespace detail
} // namespace GenApi_3_0
