// Base of every result set. Result values change only through their
// algorithm: their registers are read-only, as the descriptions mark the
// features, and ignore writes. Only registers that choose what a read shows
// (the histogram's selector and index) take writes.
#ifndef OVRA_IMAGEPROC_CRESULTS_H
#define OVRA_IMAGEPROC_CRESULTS_H

#include "CNodeTree.h"
#include "INodeTree.h"

#include <cstdint>
#include <initializer_list>

namespace ovra {

class CResults : public virtual IResults, public virtual CNodeTree
{
public:
    ~CResults() override;

protected:
    // One read-only float register a value, at consecutive addresses from
    // `first` in the order given.
    void AddValues(uint32_t first, std::initializer_list<double*> values);
};

} // namespace ovra

#endif
