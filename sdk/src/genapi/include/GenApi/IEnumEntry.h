#ifndef OVRA_GENAPI_IENUMENTRY_H
#define OVRA_GENAPI_IENUMENTRY_H

#include "GenApi/IValue.h"

#include <cstdint>

namespace GenApi_3_0 {

struct IEnumEntry : virtual public IValue
{
    virtual int64_t GetValue() = 0;
    // The entry's own name (the part after "EnumEntry_<Enumeration>_").
    virtual gcstring GetSymbolic() const = 0;
    virtual double GetNumericValue() = 0;
    virtual bool IsSelfClearing() = 0;
};

} // namespace GenApi_3_0

#endif
