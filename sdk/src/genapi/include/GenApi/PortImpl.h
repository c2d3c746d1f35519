// Base of every register port the library implements. The implementer
// overrides GetAccessMode, Read and Write; the base keeps the binding to its
// port node, no byte swapping and the replay of recorded writes.
#ifndef OVRA_GENAPI_PORTIMPL_H
#define OVRA_GENAPI_PORTIMPL_H

#include "GenApi/IPort.h"

namespace GenApi_3_0 {

class CPortImpl : public IPortConstruct
{
public:
    CPortImpl() noexcept : m_pPortNode(nullptr) {}
    // Unbinds from the port node, so a map that outlives the port answers NA instead of calling it.
    ~CPortImpl() override;
    CPortImpl(const CPortImpl&) = delete;
    CPortImpl& operator=(const CPortImpl&) = delete;

    void SetPortNode(INode* pPortNode) override { m_pPortNode = pPortNode; }
    EYesNo GetSwapEndianess() override { return No; }
    // Drops every cached value read through this port (the device changed behind the map's back).
    virtual void InvalidateNode();
    // Writes the recorded list to this port, then invalidates.
    virtual void Replay(IPortWriteList* pPortRecorder, bool Invalidate = true);

protected:
    INode* m_pPortNode; // the port node this port is bound to, or null
};

} // namespace GenApi_3_0

#endif
