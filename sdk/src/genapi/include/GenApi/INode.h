// The node: name, texts, attributes, links to other nodes and properties.
#ifndef OVRA_GENAPI_INODE_H
#define OVRA_GENAPI_INODE_H

#include "GenApi/Container.h"
#include "GenApi/IBase.h"

#include <cstdint>

namespace GenApi_3_0 {

struct INodeMap;

struct INode : virtual public IBase
{
    // The node's name; fully qualified it carries the name-space prefix ("Std::" or "Cust::").
    virtual gcstring GetName(bool FullQualified = false) const = 0;
    virtual ENameSpace GetNameSpace() const = 0;
    virtual EVisibility GetVisibility() const = 0;
    // Drops the cached value of this node (and of the registers it reads).
    virtual void InvalidateNode() = 0;
    virtual bool IsCachable() const = 0;
    virtual EYesNo IsAccessModeCacheable() const = 0;
    virtual ECachingMode GetCachingMode() const = 0;
    // Polling period in ms; -1 when the node is not polled.
    virtual int64_t GetPollingTime() const = 0;
    virtual gcstring GetToolTip() const = 0;
    virtual gcstring GetDescription() const = 0;
    virtual gcstring GetDisplayName() const = 0;
    virtual gcstring GetDeviceName() const = 0;
    virtual gcstring GetDocuURL() const = 0;
    virtual bool IsDeprecated() const = 0;
    virtual bool IsFeature() const = 0;
    virtual EInterfaceType GetPrincipalInterfaceType() const = 0;
    // Nodes this node refers to (children) or that refer to it (parents), by kind of link.
    virtual void GetChildren(NodeList_t& Children, ELinkType LinkType = ctReadingChildren) const = 0;
    virtual void GetParents(NodeList_t& Parents, ELinkType LinkType = ctReadingChildren) const = 0;
    virtual INodeMap* GetNodeMap() const = 0;
    // Hexadecimal event id as written in the description, empty when the node has none.
    virtual gcstring GetEventID() const = 0;
    virtual bool IsStreamable() const = 0;
    // The node's description elements, in description order.
    virtual void GetPropertyNames(gcstring_vector& PropertyNames) const = 0;
    // Text of one property (pointer elements give the target names, several joined by a tab)
    // and its attribute text; false when the node has no such property.
    virtual bool GetProperty(const gcstring& PropertyName, gcstring& ValueStr, gcstring& AttributeStr) = 0;
    // The more restrictive of the imposed and the computed mode wins.
    virtual void ImposeAccessMode(EAccessMode ImposedAccessMode) = 0;
    virtual void ImposeVisibility(EVisibility ImposedVisibility) = 0;
    virtual INode* GetAlias() const = 0;
    virtual INode* GetCastAlias() const = 0;
};

} // namespace GenApi_3_0

#endif
