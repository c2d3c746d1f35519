// A node that carries a value which can be read and written as text.
#ifndef OVRA_GENAPI_IVALUE_H
#define OVRA_GENAPI_IVALUE_H

#include "GenApi/IBase.h"

namespace GenApi_3_0 {

struct INode;

struct IValue : virtual public IBase
{
    virtual INode* GetNode() = 0;
    virtual gcstring ToString(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual void FromString(const gcstring& ValueStr, bool Verify = true) = 0;
    virtual bool IsValueCacheValid() const = 0;
};

} // namespace GenApi_3_0

#endif
