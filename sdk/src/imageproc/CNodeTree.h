// Base of every parameter and result set: a node map over the set's own
// fields. The set is the port of its own map; the map's register nodes reach
// the fields through the set's Read and Write, which answer from the set's
// register map (by register number, see RegisterMap.h), and its feature
// nodes give the registers names, types and access modes. A set registers
// its fields in its constructor, then loads its description. Callers work
// by feature name through INodeTree.
#ifndef OVRA_IMAGEPROC_CNODETREE_H
#define OVRA_IMAGEPROC_CNODETREE_H

#include "INodeTree.h"
#include "RegisterMap.h"

#include "GenApi/GenApi.h"

#include <string>

namespace ovra {

class CNodeTree : public GenApi::CPortImpl, public virtual INodeTree
{
public:
    CNodeTree();
    CNodeTree(const CNodeTree&) = delete;
    CNodeTree& operator=(const CNodeTree&) = delete;

    // The set answers every access; what an address means is its own affair.
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    ~CNodeTree() override;
    // An address that names no register is ignored.
    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;

    INodeInterface GetNode(const std::string& name) override;
    INodeInterface GetNode(const std::string& name) const override;
    INodeInterface GetRootNode() override;
    bool IsImplemented(const std::string& name) override;
    bool IsAvailable(const std::string& name) override;
    bool GetIntegerNodeValue(const std::string& name, int64_t& value) override;
    bool SetIntegerNodeValue(const std::string& name, int64_t value) override;
    bool GetIntegerNodeMin(const std::string& name, int64_t& value) override;
    bool GetIntegerNodeMax(const std::string& name, int64_t& value) override;
    bool GetIntegerNodeIncrement(const std::string& name, int64_t& value) override;
    bool GetIntegerNodeRepresentation(const std::string& name, ovra_REPRESENTATION& value) override;
    bool GetFloatNodeValue(const std::string& name, double& value) override;
    bool SetFloatNodeValue(const std::string& name, double value) override;
    bool GetFloatNodeMin(const std::string& name, double& value) override;
    bool GetFloatNodeMax(const std::string& name, double& value) override;
    bool GetFloatNodeIncrement(const std::string& name, double& value) override;
    bool GetFloatNodeUnit(const std::string& name, std::string& unit) override;
    bool GetFloatNodeRepresentation(const std::string& name, ovra_REPRESENTATION& value) override;
    bool GetEnumNodeValuesList(const std::string& name, std::vector<std::string>& values) override;
    bool GetEnumNodeEntriesList(const std::string& name, std::vector<INodeInterface>& entries) override;
    bool GetStringNodeValue(const std::string& name, std::string& value) override;
    bool SetStringNodeValue(const std::string& name, const std::string& value) override;
    bool GetStringNodeMaxLength(const std::string& name, int64_t& length) override;
    bool GetBooleanNodeValue(const std::string& name, bool& value) override;
    bool SetBooleanNodeValue(const std::string& name, bool value) override;
    bool CommandNodeExecute(const std::string& name) override;
    bool CommandNodeIsDone(const std::string& name, bool& done) override;

    // Loads "$(OPTICORE_GENICAM_ROOT_V3_0)/xml/ImageProcApi/<className>.xml"
    // and binds it to this set. Throws the GenICam exception of a missing or
    // invalid description, and RuntimeException "Node map already created"
    // on a second call. Always true otherwise.
    bool LoadNodeMap(const std::string& className);

    // The description path of a set class.
    static std::string DescriptionPath(const std::string& className);

protected:
    // Where the set registers its fields, before it loads its description.
    CRegisterMap& Registers() { return m_registers; }

private:
    GenApi::INode* FindNode(const std::string& name) const;
    template <typename TCall>
    bool WithNode(const std::string& name, TCall&& call);
    // The named node's access mode; NI when absent or when asking fails.
    GenApi::EAccessMode AccessOf(const std::string& name) const;

    CRegisterMap m_registers;
    GenApi::CNodeMapRef m_nodeMap;
};

} // namespace ovra

#endif
