/*
 * Abstract interface of a node holding a 64-bit integer, with operators that forward to the
 * virtual SetValue and GetValue.
 */
#ifndef OVRA_GENAPI_IINTEGER_H
#define OVRA_GENAPI_IINTEGER_H

#include "GenApi/IValue.h"

#include <cstdint>

namespace GenApi_3_0 {

struct IInteger : virtual public IValue
{
    // Verify checks Min <= Value <= Max and (Value - Min) % Inc == 0.
    virtual void SetValue(int64_t Value, bool Verify = true) = 0;
    virtual int64_t GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual int64_t GetMin() = 0;
    virtual int64_t GetMax() = 0;
    // Steps count from Min, not from zero: with Min 4 and Inc 8, 12 passes the check in SetValue,
    // but 16 fails because (16 - 4) % 8 is 4.
    virtual int64_t GetInc() = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() const = 0;
    virtual void ImposeMin(int64_t Value) = 0;
    virtual void ImposeMax(int64_t Value) = 0;

    IInteger& operator=(int64_t Value)
    {
        SetValue(Value);
        return *this;
    }
    int64_t operator()() { return GetValue(); }
    int64_t operator*() { return GetValue(); }
};

} // namespace GenApi_3_0

#endif
