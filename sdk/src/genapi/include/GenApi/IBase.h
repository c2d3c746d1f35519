// Root of every node interface: the access mode is what every node answers.
#ifndef OVRA_GENAPI_IBASE_H
#define OVRA_GENAPI_IBASE_H

#include "GenApi/Types.h"

namespace GenApi_3_0 {

struct IBase
{
    // NI, NA, WO, RO or RW as it stands now (depends on other nodes and the port).
    virtual EAccessMode GetAccessMode() const = 0;
    virtual ~IBase() = default;
};

inline bool IsReadable(EAccessMode mode)
{
    return mode == RO || mode == RW;
}
inline bool IsWritable(EAccessMode mode)
{
    return mode == WO || mode == RW;
}
inline bool IsImplemented(EAccessMode mode)
{
    return mode != NI;
}
inline bool IsAvailable(EAccessMode mode)
{
    return mode != NI && mode != NA;
}
// Readability never depends on a lock (pIsLocked only turns writable into
// read-only), so this does not evaluate one: no port traffic for a lock register.
bool IsReadable(const IBase* p);
inline bool IsWritable(const IBase* p)
{
    return p && IsWritable(p->GetAccessMode());
}
inline bool IsImplemented(const IBase* p)
{
    return p && IsImplemented(p->GetAccessMode());
}
inline bool IsAvailable(const IBase* p)
{
    return p && IsAvailable(p->GetAccessMode());
}

} // namespace GenApi_3_0

#endif
