#ifndef OVRA_GENAPI_IREGISTER_H
#define OVRA_GENAPI_IREGISTER_H

#include "GenApi/IValue.h"

#include <cstdint>

namespace GenApi_3_0 {

struct IRegister : virtual public IValue
{
    // Raw register bytes as the port holds them. Length must equal GetLength()
    // (anything else is an OutOfRangeException).
    virtual void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) = 0;
    virtual void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) = 0;
    virtual int64_t GetLength() = 0;
    virtual int64_t GetAddress() = 0;
};

} // namespace GenApi_3_0

#endif
