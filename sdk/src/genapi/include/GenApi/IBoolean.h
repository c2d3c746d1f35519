/*
 * Lets a boolean node be used like a bool: assignment goes through SetValue with verification on,
 * operator() and operator* through GetValue with it off.
 */
#ifndef OVRA_GENAPI_IBOOLEAN_H
#define OVRA_GENAPI_IBOOLEAN_H

#include "GenApi/IValue.h"

namespace GenApi_3_0 {

struct IBoolean : virtual public IValue
{
    virtual void SetValue(bool Value, bool Verify = true) = 0;
    virtual bool GetValue(bool Verify = false, bool IgnoreCache = false) const = 0;

    IBoolean& operator=(bool Value)
    {
        SetValue(Value);
        return *this;
    }
    bool operator()() const { return GetValue(); }
    bool operator*() const { return GetValue(); }
};

} // namespace GenApi_3_0

#endif
