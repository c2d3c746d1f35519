// CDevice: node look-ups and the typed node-value family.
//
// Look-ups let the node map's AccessException pass while no description is
// loaded (the caller learns that there is no map, not that a feature is
// missing); IsImplemented and IsAvailable answer false instead. The value
// operations look the node up and hand over to INodeInterface, which turns
// every failure of the node itself into a false result.
#include "CDevice.h"

#include "api/CLastError.h"
#include "api/COpticoreAPI.h"
#include <GenICam/GCException.h>

#include "GenApi/INode.h"

namespace ovra {

namespace {

INodeInterface NodeOf(const GenApi::CNodeMapRef* map, const std::string& name)
{
    // A holder always exists; an empty one throws AccessException here.
    GenApi::INode* node = map->_GetNode(GenICam::gcstring(name.c_str()));
    return node != nullptr ? INodeInterface(static_cast<void*>(node)) : INodeInterface();
}

GenApi::EAccessMode AccessModeOf(const GenApi::CNodeMapRef* map, const std::string& name)
{
    GenApi::INode* node = map->_GetNode(GenICam::gcstring(name.c_str()));
    return node != nullptr ? node->GetAccessMode() : GenApi::NI;
}

// Runs the look-up inside a handler for the GenICam layer's exceptions: the
// missing map and a failing port give false, their text is dropped.
template <typename TPredicate>
bool AccessModeHolds(const GenApi::CNodeMapRef* map, const std::string& name, TPredicate predicate)
{
    try {
        return predicate(AccessModeOf(map, name));
    } catch (const GenICam::GenericException&) {
        return false;
    }
}

} // namespace

INodeInterface CDevice::GetNode(const std::string& name)
{
    const GenApi::CNodeMapRef map = DeviceNodeMapShare();
    return NodeOf(&map, name);
}
INodeInterface CDevice::GetNode(const std::string& name) const
{
    const GenApi::CNodeMapRef map = DeviceNodeMapShare();
    return NodeOf(&map, name);
}
INodeInterface CDevice::GetRootNode()
{
    return GetNode("Root");
}

bool CDevice::IsImplemented(const std::string& name)
{
    const GenApi::CNodeMapRef map = DeviceNodeMapShare();
    return AccessModeHolds(&map, name, [](GenApi::EAccessMode mode) { return mode != GenApi::NI; });
}

bool CDevice::IsAvailable(const std::string& name)
{
    const GenApi::CNodeMapRef map = DeviceNodeMapShare();
    return AccessModeHolds(&map, name,
                           [](GenApi::EAccessMode mode) { return mode != GenApi::NI && mode != GenApi::NA; });
}

void CDevice::NoteMissingNode() const
{
    if (m_owner != nullptr)
        m_owner->LastError().Set(OVRA_ERROR_NO_SUCH_NODE);
}

bool CDevice::NoteNodeAnswer(bool answer) const
{
    // A port failure below (the camera's status, no answer, a refusal) left
    // its own reason, which stays.
    return m_owner != nullptr ? m_owner->LastError().NoteNodeAnswer(answer) : answer;
}

CDevice::SCallNode CDevice::NodeForCall(const std::string& name) const
{
    SCallNode call;
    // A device that is not connected has no camera to ask, and a description
    // kept from its last connection would answer from values of the past.
    if (!IsConnected() || m_owner == nullptr) {
        if (m_owner != nullptr)
            m_owner->LastError().Fail(OVRA_ERROR_DISCONNECTED);
        return call;
    }
    CLastError::StartNodeCall();
    call.map = DeviceNodeMapShare();
    call.node = NodeOf(&call.map, name);
    if (call.node.GetHandle() == nullptr)
        NoteMissingNode();
    return call;
}

INodeInterface CDevice::GetNodeForCaller(const std::string& name)
{
    CLastError::ClearReason();
    INodeInterface node;
    try {
        node = GetNode(name);
    } catch (const GenICam::GenericException&) {
        // No description loaded: it comes with the connect.
        if (!RefuseUnconnected())
            throw;
        return node;
    }
    if (node.GetHandle() == nullptr)
        NoteMissingNode();
    return node;
}

// Each operation: false with the output untouched, and the reason for the
// caller, when the device is not connected or the node is absent; else the
// node interface's answer, with the reason of its false.
#define OVRA_NODE_OPERATION(Operation, Type, Qualifier)                                        \
    bool CDevice::Operation(const std::string& name, Type value) Qualifier                     \
    {                                                                                          \
        const SCallNode call = NodeForCall(name);                                              \
        return call.node.GetHandle() != nullptr && NoteNodeAnswer(call.node.Operation(value)); \
    }
#define OVRA_NODE_QUERY(Operation, Type) OVRA_NODE_OPERATION(Operation, Type, const)
#define OVRA_NODE_CHANGE(Operation, Type) OVRA_NODE_OPERATION(Operation, Type, )

OVRA_NODE_QUERY(GetIntegerNodeValue, std::int64_t&)
OVRA_NODE_CHANGE(SetIntegerNodeValue, std::int64_t)
OVRA_NODE_QUERY(GetIntegerNodeMin, std::int64_t&)
OVRA_NODE_QUERY(GetIntegerNodeMax, std::int64_t&)
OVRA_NODE_QUERY(GetIntegerNodeIncrement, std::int64_t&)
OVRA_NODE_QUERY(GetIntegerNodeRepresentation, ovra_REPRESENTATION&)
OVRA_NODE_QUERY(GetFloatNodeValue, double&)
OVRA_NODE_CHANGE(SetFloatNodeValue, double)
OVRA_NODE_QUERY(GetFloatNodeMin, double&)
OVRA_NODE_QUERY(GetFloatNodeMax, double&)
OVRA_NODE_QUERY(GetFloatNodeIncrement, double&)
OVRA_NODE_QUERY(GetFloatNodeUnit, std::string&)
OVRA_NODE_QUERY(GetFloatNodeRepresentation, ovra_REPRESENTATION&)
OVRA_NODE_QUERY(GetEnumNodeValuesList, std::vector<std::string>&)
OVRA_NODE_QUERY(GetEnumNodeEntriesList, std::vector<INodeInterface>&)
OVRA_NODE_QUERY(GetStringNodeValue, std::string&)
OVRA_NODE_CHANGE(SetStringNodeValue, const std::string&)
OVRA_NODE_QUERY(GetStringNodeMaxLength, std::int64_t&)
OVRA_NODE_QUERY(GetBooleanNodeValue, bool&)
OVRA_NODE_CHANGE(SetBooleanNodeValue, bool)
OVRA_NODE_QUERY(CommandNodeIsDone, bool&)

#undef OVRA_NODE_QUERY
#undef OVRA_NODE_CHANGE
#undef OVRA_NODE_OPERATION

INodeInterface CDevice::GetStatisticsNode(const std::string& name)
{
    return NodeOf(m_statisticsNodeMap.get(), name);
}
INodeInterface CDevice::GetStatisticsNode(const std::string& name) const
{
    return NodeOf(m_statisticsNodeMap.get(), name);
}
INodeInterface CDevice::GetRootStatisticsNode()
{
    return GetStatisticsNode("Root");
}

} // namespace ovra
