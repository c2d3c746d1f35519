#ifndef OVRA_GENAPI_ICOMMAND_H
#define OVRA_GENAPI_ICOMMAND_H

#include "GenApi/IValue.h"

namespace GenApi_3_0 {

struct ICommand : virtual public IValue
{
    // Writes the command value to the command's register.
    virtual void Execute(bool Verify = true) = 0;
    // Re-reads the register (bypassing the cache); done once it no longer holds the command value.
    virtual bool IsDone(bool Verify = true) = 0;

    void operator()() { Execute(); }
};

} // namespace GenApi_3_0

#endif
