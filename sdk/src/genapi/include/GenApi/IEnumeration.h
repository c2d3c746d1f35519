#ifndef OVRA_GENAPI_IENUMERATION_H
#define OVRA_GENAPI_IENUMERATION_H

#include "GenApi/Container.h"
#include "GenApi/IValue.h"

#include <cstdint>

namespace GenApi_3_0 {

struct IEnumEntry;

struct IEnumeration : virtual public IValue
{
    // Symbolic names of the entries that are available now, in description order.
    virtual void GetSymbolics(gcstring_vector& Symbolics) = 0;
    // Every entry node, available or not, in description order.
    virtual void GetEntries(NodeList_t& Entries) = 0;
    // Verify needs an available entry with that value.
    virtual void SetIntValue(int64_t Value, bool Verify = true) = 0;
    virtual int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) = 0;
    virtual IEnumEntry* GetEntryByName(const gcstring& Symbolic) = 0;
    virtual IEnumEntry* GetEntry(const int64_t IntValue) = 0;
    // The entry matching the current value; null when none matches.
    virtual IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) = 0;

    IEnumeration& operator=(const gcstring& Symbolic)
    {
        FromString(Symbolic);
        return *this;
    }
};

} // namespace GenApi_3_0

#endif
