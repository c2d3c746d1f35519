// A node map addressed by feature names: the face that parameter and result
// sets show to applications, the viewer and the colour pipeline. Every typed
// operation looks the feature up and hands it to INodeInterface; an unknown
// name gives false (or a null node) and leaves the outputs untouched.
#ifndef OVRA_IMAGEPROC_INODETREE_H
#define OVRA_IMAGEPROC_INODETREE_H

#include "INodeInterface.h"
#include "ovra_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ovra {

class INodeTree
{
public:
    virtual ~INodeTree() = default;

    virtual INodeInterface GetNode(const std::string& name) = 0;
    virtual INodeInterface GetNode(const std::string& name) const = 0;
    virtual INodeInterface GetRootNode() = 0;
    virtual bool IsImplemented(const std::string& name) = 0;
    virtual bool IsAvailable(const std::string& name) = 0;
    virtual bool GetIntegerNodeValue(const std::string& name, int64_t& value) = 0;
    virtual bool SetIntegerNodeValue(const std::string& name, int64_t value) = 0;
    virtual bool GetIntegerNodeMin(const std::string& name, int64_t& value) = 0;
    virtual bool GetIntegerNodeMax(const std::string& name, int64_t& value) = 0;
    virtual bool GetIntegerNodeIncrement(const std::string& name, int64_t& value) = 0;
    virtual bool GetIntegerNodeRepresentation(const std::string& name, ovra_REPRESENTATION& value) = 0;
    virtual bool GetFloatNodeValue(const std::string& name, double& value) = 0;
    virtual bool SetFloatNodeValue(const std::string& name, double value) = 0;
    virtual bool GetFloatNodeMin(const std::string& name, double& value) = 0;
    virtual bool GetFloatNodeMax(const std::string& name, double& value) = 0;
    virtual bool GetFloatNodeIncrement(const std::string& name, double& value) = 0;
    virtual bool GetFloatNodeUnit(const std::string& name, std::string& unit) = 0;
    virtual bool GetFloatNodeRepresentation(const std::string& name, ovra_REPRESENTATION& value) = 0;
    virtual bool GetEnumNodeValuesList(const std::string& name, std::vector<std::string>& values) = 0;
    virtual bool GetEnumNodeEntriesList(const std::string& name, std::vector<INodeInterface>& entries) = 0;
    virtual bool GetStringNodeValue(const std::string& name, std::string& value) = 0;
    virtual bool SetStringNodeValue(const std::string& name, const std::string& value) = 0;
    virtual bool GetStringNodeMaxLength(const std::string& name, int64_t& length) = 0;
    virtual bool GetBooleanNodeValue(const std::string& name, bool& value) = 0;
    virtual bool SetBooleanNodeValue(const std::string& name, bool value) = 0;
    virtual bool CommandNodeExecute(const std::string& name) = 0;
    virtual bool CommandNodeIsDone(const std::string& name, bool& done) = 0;
};

// A parameter set. Algorithms check by dynamic type that a set is theirs.
class IParams : public virtual INodeTree
{
};

// A result set.
class IResults : public virtual INodeTree
{
};

} // namespace ovra

#endif
