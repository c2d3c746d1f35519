/*
 * Links a port implementation to its node: destruction unbinds it, so the node keeps no dangling
 * pointer, and replayed writes may invalidate that node.
 */
#include "GenApi/PortImpl.h"

#include "PortNode.h"

namespace GenApi_3_0 {

CPortImpl::~CPortImpl()
{
    if (auto* node = dynamic_cast<detail::CPortNode*>(m_pPortNode))
        node->Unbind(this);
}

void CPortImpl::InvalidateNode()
{
    if (m_pPortNode)
        m_pPortNode->InvalidateNode();
}

void CPortImpl::Replay(IPortWriteList* pPortRecorder, bool Invalidate)
{
    if (pPortRecorder)
        pPortRecorder->Replay(this);
    if (Invalidate)
        InvalidateNode();
}

} // namespace GenApi_3_0
