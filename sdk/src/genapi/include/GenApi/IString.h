/*
 * Abstract interface of a node holding text, with assignment and read operators layered on the
 * virtual SetValue and GetValue.
 */
#ifndef OVRA_GENAPI_ISTRING_H
#define OVRA_GENAPI_ISTRING_H

#include "GenApi/IValue.h"

#include <cstdint>

namespace GenApi_3_0 {

struct IString : virtual public IValue
{
    virtual void SetValue(const gcstring& Value, bool Verify = true) = 0;
    virtual gcstring GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
    // Longest text the node can hold.
    virtual int64_t GetMaxLength() = 0;

    IString& operator=(const gcstring& Value)
    {
        SetValue(Value);
        return *this;
    }
    // Returns the text by value, so the result stays usable after the node changes.
    gcstring operator()() { return GetValue(); }
    gcstring operator*() { return GetValue(); }
};

} // namespace GenApi_3_0

#endif
