#ifndef OVRA_GENAPI_INODEMAP_H
#define OVRA_GENAPI_INODEMAP_H

#include "GenApi/Container.h"
#include "GenApi/INode.h"
#include "GenApi/IPort.h"

#include <cstdint>
#include <mutex>

namespace GenApi_3_0 {

struct INodeMap
{
    virtual void GetNodes(NodeList_t& Nodes) const = 0;
    // Plain node name; null when the map has no such node.
    virtual INode* GetNode(const gcstring& Name) const = 0;
    // Drops every cached value of the map.
    virtual void InvalidateNodes() const = 0;
    // Binds a port to the description's Port node of that name; false when there is none.
    virtual bool Connect(IPort* pPort, const gcstring& PortName) const = 0;
    // Binds the port node named "Device".
    virtual bool Connect(IPort* pPort) const = 0;
    virtual gcstring GetDeviceName() = 0;
    // Advances the polling clock by ElapsedTime ms and invalidates the nodes whose period ran out.
    virtual void Poll(int64_t ElapsedTime) = 0;
    virtual uint64_t GetNumNodes() const = 0;
    // The map's lock; every node operation takes it.
    virtual std::recursive_mutex& GetLock() const = 0;
    virtual ~INodeMap() = default;
};

} // namespace GenApi_3_0

#endif
