/*
 * Abstract interface of a node holding a double. The assignment and call operators are non-virtual
 * shorthands that go through SetValue and GetValue, so an implementer overrides only the virtual
 * methods.
 */
#ifndef OVRA_GENAPI_IFLOAT_H
#define OVRA_GENAPI_IFLOAT_H

#include "GenApi/IValue.h"

#include <cstdint>

namespace GenApi_3_0 {

struct IFloat : virtual public IValue
{
    // Verify checks Min <= Value <= Max.
    virtual void SetValue(double Value, bool Verify = true) = 0;
    virtual double GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual double GetMin() = 0;
    virtual double GetMax() = 0;
    virtual bool HasInc() = 0;
    virtual double GetInc() = 0;
    virtual ERepresentation GetRepresentation() = 0;
    virtual gcstring GetUnit() const = 0;
    virtual EDisplayNotation GetDisplayNotation() const = 0;
    virtual int64_t GetDisplayPrecision() const = 0;
    virtual void ImposeMin(double Value) = 0;
    virtual void ImposeMax(double Value) = 0;

    // Verify keeps its default of true here, so an assignment outside Min to Max is checked.
    IFloat& operator=(double Value)
    {
        SetValue(Value);
        return *this;
    }
    // Both defaults are false, so this read asks for no verification and accepts a cached value.
    double operator()() { return GetValue(); }
    double operator*() { return GetValue(); }
};

} // namespace GenApi_3_0

#endif
