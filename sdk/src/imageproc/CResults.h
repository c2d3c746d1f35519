// Base of every result set. Result values change only through their
// algorithm: a result class's Write ignores what the node map sends (its
// description marks the features read-only anyway).
#ifndef OVRA_IMAGEPROC_CRESULTS_H
#define OVRA_IMAGEPROC_CRESULTS_H

#include "CNodeTree.h"
#include "INodeTree.h"

namespace ovra {

class CResults : public virtual IResults, public virtual CNodeTree
{
public:
    ~CResults() override;
};

} // namespace ovra

#endif
