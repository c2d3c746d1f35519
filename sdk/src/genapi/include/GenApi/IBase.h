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

} // namespace GenApi_3_0

#endif
