// Base of every parameter set. A parameter class derives virtually from it,
// owns its fields and a CRegisterMap over them, answers Read/Write through
// that map and loads its description in its default constructor.
#ifndef OVRA_IMAGEPROC_CPARAMS_H
#define OVRA_IMAGEPROC_CPARAMS_H

#include "CNodeTree.h"
#include "INodeTree.h"

namespace ovra {

class CParams : public virtual IParams, public virtual CNodeTree
{
public:
    ~CParams() override;
};

} // namespace ovra

#endif
