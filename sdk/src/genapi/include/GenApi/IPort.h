// The register space a node map reads and writes: a camera, a chunk of an
// image buffer, or any object of the library that keeps registers.
#ifndef OVRA_GENAPI_IPORT_H
#define OVRA_GENAPI_IPORT_H

#include "GenApi/IBase.h"
#include "GenApi/INode.h"

#include <cstdint>

namespace GenApi_3_0 {

struct IPort : virtual public IBase
{
    // Moves raw bytes; a failure is reported by throwing a GenICam exception.
    virtual void Read(void* pBuffer, int64_t Address, int64_t Length) = 0;
    virtual void Write(const void* pBuffer, int64_t Address, int64_t Length) = 0;
};

// Implemented by ports that want to know the port node they are bound to.
struct IPortConstruct : virtual public IPort
{
    // Called with the port node on connect and with null when the node goes away.
    virtual void SetPortNode(INode* pPortNode) = 0;
    // Yes when the port wants the byte order of every transfer reversed.
    virtual EYesNo GetSwapEndianess() = 0;
};

// Recorded writes that can be replayed onto a port (e.g. a saved configuration).
struct IPortWriteList
{
    virtual void Write(const void* pBuffer, int64_t Address, int64_t Length) = 0;
    virtual void Replay(IPort* pPort) = 0;
    virtual ~IPortWriteList() = default;
};

} // namespace GenApi_3_0

#endif
