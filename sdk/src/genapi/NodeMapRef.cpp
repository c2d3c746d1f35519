/*
 * A copyable handle to a node map. _Ptr serves the calls while m_owner, shared between copies,
 * decides how long the map lives; the two are set and cleared together. The loaders build a map
 * through a temporary factory and hand it to _Initialize, and the calls that need a map go through
 * CheckLoaded first, so an empty handle throws instead of following a null pointer.
 */
#include "GenApi/NodeMapRef.h"

#include "GenApi/IDestroy.h"
#include "GenICam/GCException.h"

namespace GenApi_3_0 {

namespace {
std::shared_ptr<INodeMap> Own(INodeMap* map)
{
    if (!map)
        return nullptr;
    // The map is destroyed through its own IDestroy rather than a plain delete, so a map given to
    // a reference must implement that interface as well.
    return std::shared_ptr<INodeMap>(map, [](INodeMap* m) { CastToIDestroy(m)->Destroy(); });
}
} // namespace

CNodeMapRef::CNodeMapRef(const gcstring& DeviceName) : _Ptr(nullptr), _DeviceName(DeviceName)
{}

CNodeMapRef::CNodeMapRef(INodeMap* pNodeMap, const gcstring& DeviceName)
    : _Ptr(pNodeMap), _DeviceName(DeviceName), m_owner(Own(pNodeMap))
{}

CNodeMapRef::CNodeMapRef(const CNodeMapRef& other)
    : _Ptr(other._Ptr), _DeviceName(other._DeviceName), m_owner(other.m_owner)
{}

CNodeMapRef& CNodeMapRef::operator=(const CNodeMapRef& other)
{
    if (this != &other) {
        m_owner = other.m_owner;
        _Ptr = other._Ptr;
        _DeviceName = other._DeviceName;
    }
    return *this;
}

CNodeMapRef::~CNodeMapRef() = default;

void CNodeMapRef::_Destroy()
{
    // Gives up only this handle's share: copies keep the map alive. The handle is empty afterwards
    // and can be loaded again.
    _Ptr = nullptr;
    m_owner.reset();
}

void CNodeMapRef::_Initialize(INodeMap* pNodeMap)
{
    // Throws before ownership is taken, so on failure pNodeMap still belongs to the caller.
    if (_Ptr)
        RUNTIME_EXCEPTION("Node map already created");
    m_owner = Own(pNodeMap);
    _Ptr = pNodeMap;
}

void CNodeMapRef::_LoadXMLFromFile(const gcstring& FileName)
{
    // Checked before the factory runs: _Initialize would refuse a second map only after it was
    // built, leaving that map without an owner.
    if (_Ptr)
        RUNTIME_EXCEPTION("Node map already created");
    CNodeMapFactory factory(ContentType_Auto, FileName);
    _Initialize(factory.CreateNodeMap(_DeviceName));
}

void CNodeMapRef::_LoadXMLFromZIPFile(const gcstring& ZipFileName)
{
    _LoadXMLFromFile(ZipFileName); // the content says whether it is zipped
}

void CNodeMapRef::_LoadXMLFromString(const gcstring& XMLData)
{
    if (_Ptr)
        RUNTIME_EXCEPTION("Node map already created");
    CNodeMapFactory factory(ContentType_Auto, XMLData.data(), XMLData.size());
    // The factory may go away after this, as the map holds its own share of the parsed
    // description.
    _Initialize(factory.CreateNodeMap(_DeviceName));
}

void CNodeMapRef::_LoadXMLFromZIPData(const void* zipData, size_t zipSize)
{
    if (_Ptr)
        RUNTIME_EXCEPTION("Node map already created");
    CNodeMapFactory factory(ContentType_ZippedXml, zipData, zipSize);
    _Initialize(factory.CreateNodeMap(_DeviceName));
}

void CNodeMapRef::CheckLoaded() const
{
    if (!_Ptr)
        ACCESS_EXCEPTION("Feature not present (reference not valid)");
}

void CNodeMapRef::_GetNodes(NodeList_t& Nodes) const
{
    CheckLoaded();
    _Ptr->GetNodes(Nodes);
}

INode* CNodeMapRef::_GetNode(const gcstring& key) const
{
    CheckLoaded();
    return _Ptr->GetNode(key);
}

void CNodeMapRef::_InvalidateNodes() const
{
    CheckLoaded();
    _Ptr->InvalidateNodes();
}

bool CNodeMapRef::_Connect(IPort* pPort, const gcstring& PortName) const
{
    CheckLoaded();
    return _Ptr->Connect(pPort, PortName);
}

bool CNodeMapRef::_Connect(IPort* pPort) const
{
    CheckLoaded();
    // Binds to the port node named "Device" when the map is a CNodeMap.
    return _Ptr->Connect(pPort);
}

gcstring CNodeMapRef::_GetDeviceName() const
{
    CheckLoaded();
    return _Ptr->GetDeviceName();
}

void CNodeMapRef::_Poll(int64_t ElapsedTime)
{
    CheckLoaded();
    _Ptr->Poll(ElapsedTime);
}

void CNodeMapRef::_GetSupportedSchemaVersions(gcstring_vector& SchemaVersions)
{
    // Needs no CheckLoaded, as the answer does not depend on a map.
    CNodeMapFactory::GetSupportedSchemaVersions(SchemaVersions);
}

} // namespace GenApi_3_0
