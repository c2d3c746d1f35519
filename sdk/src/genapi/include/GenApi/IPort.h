// The register space a node map reads and writes: a camera, a chunk of an
// image buffer, or any object of the library that keeps registers.
#ifndef OVRA_GENAPI_IPORT_H
#define OVRA_GENAPI_IPORT_H

#include "GenApi/IBase.h"
#include "GenApi/INode.h"

#include <cstddef>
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

// Implemented by ports that can read many short registers in one exchange
// (a GigE Vision camera answers one READREG for up to 135 addresses). When a
// node map opens a read snapshot, it hands such a port the registers the
// previous snapshot had to read, so a refresh of many uncached features costs
// a few exchanges instead of one per register.
struct IPortReadBatch
{
    struct SRead
    {
        int64_t Address;
        int64_t Length;
        uint8_t* pBuffer;
        bool Done;    // set when pBuffer holds the register's bytes
        bool Refused; // set when the device refused this very register
    };
    // True when a read of this register can travel in a batch now.
    virtual bool CanReadInBatch(int64_t Address, int64_t Length) = 0;
    // Reads what it can and marks it Done; never throws. A register it could
    // not read keeps Done false, and the node map reads it alone if it is
    // asked; one the device refused is read alone from then on.
    virtual void ReadBatch(SRead* pReads, size_t Count) = 0;

protected:
    ~IPortReadBatch() = default;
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
