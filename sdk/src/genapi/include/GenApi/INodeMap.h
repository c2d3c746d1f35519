#ifndef OVRA_GENAPI_INODEMAP_H
#define OVRA_GENAPI_INODEMAP_H

#include "GenApi/Container.h"
#include "GenApi/INode.h"
#include "GenApi/IPort.h"
#include "ThreadSafety.h"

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
    virtual ovra::COvraRecursiveMutex& GetLock() const = 0;
    // A read snapshot of the calling thread, for a reader that goes over many
    // features at once (a tree of every feature being refreshed). Until the
    // matching End, a register that is not cached is read from the port once
    // and then served from the snapshot to this thread; writes and
    // invalidations drop what they touch. Other threads read as always.
    // Snapshots of one thread nest; false when another thread holds one, in
    // which case End does nothing for this thread.
    virtual bool BeginReadSnapshot() = 0;
    virtual void EndReadSnapshot() = 0;
    virtual ~INodeMap() = default;
};

} // namespace GenApi_3_0

#endif
