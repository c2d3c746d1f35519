// Holder of one node map: loads it, hands out its nodes and connects its ports.
#ifndef OVRA_GENAPI_NODEMAPREF_H
#define OVRA_GENAPI_NODEMAPREF_H

#include "GenApi/INodeMap.h"
#include "GenApi/NodeMapFactory.h"

#include <memory>

namespace GenApi_3_0 {

class CNodeMapRef
{
public:
    explicit CNodeMapRef(const gcstring& DeviceName = "Device");
    // Takes over a map made by CNodeMapFactory.
    CNodeMapRef(INodeMap* pNodeMap, const gcstring& DeviceName = "Device");
    // Copies share the map; the last holder releases it.
    CNodeMapRef(const CNodeMapRef& other);
    CNodeMapRef& operator=(const CNodeMapRef& other);
    virtual ~CNodeMapRef();

    // Releases the map; the holder is empty afterwards.
    void _Destroy();
    // Takes over a map made by CNodeMapFactory; throws RuntimeException
    // "Node map already created" when the holder already has one.
    void _Initialize(INodeMap* pNodeMap);
    void _LoadXMLFromFile(const gcstring& FileName);
    void _LoadXMLFromZIPFile(const gcstring& ZipFileName);
    void _LoadXMLFromString(const gcstring& XMLData);
    void _LoadXMLFromZIPData(const void* zipData, size_t zipSize);

    // Every use of an empty holder throws AccessException "Feature not present (reference not valid)".
    void _GetNodes(NodeList_t& Nodes) const;
    INode* _GetNode(const gcstring& key) const;
    void _InvalidateNodes() const;
    bool _Connect(IPort* pPort, const gcstring& PortName) const;
    bool _Connect(IPort* pPort) const;
    gcstring _GetDeviceName() const;
    void _Poll(int64_t ElapsedTime);
    static void _GetSupportedSchemaVersions(gcstring_vector& SchemaVersions);

    INodeMap* _Ptr; // the map, or null while empty

protected:
    void CheckLoaded() const;
    gcstring _DeviceName;

private:
    std::shared_ptr<INodeMap> m_owner;
};

} // namespace GenApi_3_0

#endif
