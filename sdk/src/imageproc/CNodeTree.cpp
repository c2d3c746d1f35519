/*
 * Gives access by name to the features of a GenApi node map that is backed by a register map in
 * memory instead of a device. LoadNodeMap builds the map from an XML description and connects this
 * object as its port, so register accesses by the nodes arrive in Read and Write and go on to
 * m_registers. The typed operations look a node up by name and hand the work to INodeInterface.
 * Until LoadNodeMap has run, lookups find nothing and those operations return false.
 */
#include "CNodeTree.h"

namespace ovra {

namespace {
const char kDescriptionFolder[] = "$(OPTICORE_GENICAM_ROOT_V3_0)/xml/ImageProcApi/";
} // namespace

CNodeTree::CNodeTree() : m_nodeMap("Device")
{}

CNodeTree::~CNodeTree() = default;

// Called by the node layer when a node fetches its register; address and length come from the XML
// description, so the addresses there must match those registered in m_registers.
void CNodeTree::Read(void* buffer, int64_t address, int64_t length)
{
    m_registers.Read(buffer, address, length);
}

void CNodeTree::Write(const void* buffer, int64_t address, int64_t length)
{
    m_registers.Write(buffer, address, length);
}

std::string CNodeTree::DescriptionPath(const std::string& className)
{
    // The class name doubles as the file name, so each set's description must be stored under
    // exactly the name it passes to LoadNodeMap.
    return kDescriptionFolder + className + ".xml";
}

// Works once per object: a second call throws and leaves the existing map in place. Errors from
// the factory, such as a missing or malformed file, also reach the caller as exceptions, so false
// is never returned.
bool CNodeTree::LoadNodeMap(const std::string& className)
{
    if (m_nodeMap._Ptr)
        RUNTIME_EXCEPTION("Node map already created");
    // The factory expands the environment reference when it reads the file.
    GenApi::CNodeMapFactory factory(GenApi::ContentType_Auto, DescriptionPath(className), GenApi::CacheUsage_Automatic,
                                    false);
    m_nodeMap._Initialize(factory.CreateNodeMap("Device"));
    // Connects the standard port, named "Device", to this object; without it the nodes would have
    // no port through which to reach their registers.
    m_nodeMap._Connect(this);
    return true;
}

GenApi::INode* CNodeTree::FindNode(const std::string& name) const
{
    // A set whose description is not loaded (only possible while it is
    // being constructed) has no nodes.
    if (!m_nodeMap._Ptr)
        return nullptr;
    return m_nodeMap._GetNode(name);
}

// An absent node and one whose access mode cannot be determined both count as not implemented, so
// the queries built on this answer false instead of throwing.
GenApi::EAccessMode CNodeTree::AccessOf(const std::string& name) const
{
    try {
        // The access mode can depend on other nodes and so on register reads, which is why asking
        // for it may throw.
        GenApi::INode* node = FindNode(name);
        return node ? node->GetAccessMode() : GenApi::NI;
    } catch (const GenICam::GenericException&) {
        return GenApi::NI;
    }
}

INodeInterface CNodeTree::GetNode(const std::string& name)
{
    // The void pointer is made from an INode*, so it has to be cast back to INode* before another
    // interface is asked for, as StringRoom does. It is null for an absent node, which WithNode
    // tests. The node belongs to m_nodeMap and must not be used after this object is gone.
    return INodeInterface(static_cast<void*>(FindNode(name)));
}

INodeInterface CNodeTree::GetNode(const std::string& name) const
{
    return INodeInterface(static_cast<void*>(FindNode(name)));
}

INodeInterface CNodeTree::GetRootNode()
{
    return GetNode("Root");
}

// A node that exists but is currently not available still counts as implemented; IsAvailable is
// the stricter test.
bool CNodeTree::IsImplemented(const std::string& name)
{
    return GenApi::IsImplemented(AccessOf(name));
}

bool CNodeTree::IsAvailable(const std::string& name)
{
    return GenApi::IsAvailable(AccessOf(name));
}

// Every typed operation: an absent node gives false with the outputs
// untouched; otherwise the node access of the same name answers.
template <typename TCall>
bool CNodeTree::WithNode(const std::string& name, TCall&& call)
{
    const INodeInterface node = GetNode(name);
    if (!node.GetHandle())
        return false;
    return call(node);
}

// The call inside the lambda is the method of INodeInterface, not this one, so nothing recurses.
// Capturing value by reference is fine because WithNode runs the lambda before it returns.
bool CNodeTree::GetIntegerNodeValue(const std::string& name, int64_t& value)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.GetIntegerNodeValue(value); });
}

// No range check happens here: the value is passed on as given, unlike text in SetStringNodeValue,
// and the result is that of the node access.
bool CNodeTree::SetIntegerNodeValue(const std::string& name, int64_t value)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.SetIntegerNodeValue(value); });
}

bool CNodeTree::GetIntegerNodeMin(const std::string& name, int64_t& value)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.GetIntegerNodeMin(value); });
}

bool CNodeTree::GetIntegerNodeMax(const std::string& name, int64_t& value)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.GetIntegerNodeMax(value); });
}

bool CNodeTree::GetIntegerNodeIncrement(const std::string& name, int64_t& value)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.GetIntegerNodeIncrement(value); });
}

bool CNodeTree::GetIntegerNodeRepresentation(const std::string& name, ovra_REPRESENTATION& value)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.GetIntegerNodeRepresentation(value); });
}

bool CNodeTree::GetFloatNodeValue(const std::string& name, double& value)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.GetFloatNodeValue(value); });
}

bool CNodeTree::SetFloatNodeValue(const std::string& name, double value)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.SetFloatNodeValue(value); });
}

bool CNodeTree::GetFloatNodeMin(const std::string& name, double& value)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.GetFloatNodeMin(value); });
}

bool CNodeTree::GetFloatNodeMax(const std::string& name, double& value)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.GetFloatNodeMax(value); });
}

bool CNodeTree::GetFloatNodeIncrement(const std::string& name, double& value)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.GetFloatNodeIncrement(value); });
}

bool CNodeTree::GetFloatNodeUnit(const std::string& name, std::string& unit)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.GetFloatNodeUnit(unit); });
}

bool CNodeTree::GetFloatNodeRepresentation(const std::string& name, ovra_REPRESENTATION& value)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.GetFloatNodeRepresentation(value); });
}

// Gives the entries as text, while GetEnumNodeEntriesList gives them as node interfaces.
bool CNodeTree::GetEnumNodeValuesList(const std::string& name, std::vector<std::string>& values)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.GetEnumNodeValuesList(values); });
}

bool CNodeTree::GetEnumNodeEntriesList(const std::string& name, std::vector<INodeInterface>& entries)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.GetEnumNodeEntriesList(entries); });
}

bool CNodeTree::GetStringNodeValue(const std::string& name, std::string& value)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.GetStringNodeValue(value); });
}

namespace {

// How many characters a string feature's register holds; -1 when the node is
// no string or cannot tell.
int64_t StringRoom(const INodeInterface& node)
{
    // The handle is an INode*, and the dynamic_cast finds out whether that node also is a string.
    auto* text = dynamic_cast<GenApi::IString*>(static_cast<GenApi::INode*>(node.GetHandle()));
    if (text == nullptr)
        return -1;
    // The length may itself have to be read through the node map, which can throw; the caller then
    // passes the text on uncut.
    try {
        return text->GetMaxLength();
    } catch (const GenICam::GenericException&) {
        return -1;
    }
}

} // namespace

bool CNodeTree::SetStringNodeValue(const std::string& name, const std::string& value)
{
    // A set takes a text of any length and keeps what its register holds:
    // the text is cut to the register before the node layer, which refuses
    // anything longer, sees it.
    return WithNode(name, [&](const INodeInterface& node) {
        const int64_t room = StringRoom(node);
        // A room of 0 is a real length and cuts to an empty text, while -1 skips the cut. With
        // room 8, "0123456789" is stored as "01234567". Length counts chars of std::string, not
        // letters of a multi-byte encoding.
        if (room >= 0 && value.size() > static_cast<uint64_t>(room))
            return node.SetStringNodeValue(value.substr(0, static_cast<size_t>(room)));
        return node.SetStringNodeValue(value);
    });
}

bool CNodeTree::GetStringNodeMaxLength(const std::string& name, int64_t& length)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.GetStringNodeMaxLength(length); });
}

bool CNodeTree::GetBooleanNodeValue(const std::string& name, bool& value)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.GetBooleanNodeValue(value); });
}

bool CNodeTree::SetBooleanNodeValue(const std::string& name, bool value)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.SetBooleanNodeValue(value); });
}

// Only starts the command; whether it has finished is asked separately through CommandNodeIsDone.
bool CNodeTree::CommandNodeExecute(const std::string& name)
{
    return WithNode(name, [&](const INodeInterface& node) { return node.CommandNodeExecute(); });
}

bool CNodeTree::CommandNodeIsDone(const std::string& name, bool& done)
{
    // The return value tells whether the query worked, and done carries the answer, so check the
    // former before reading the latter.
    return WithNode(name, [&](const INodeInterface& node) { return node.CommandNodeIsDone(done); });
}

} // namespace ovra
