// Base of every parameter set. A parameter class derives virtually from it,
// owns its fields, registers them in its constructor (see CNodeTree) and
// then loads its description.
#ifndef OVRA_IMAGEPROC_CPARAMS_H
#define OVRA_IMAGEPROC_CPARAMS_H

#include "CNodeTree.h"
#include "INodeTree.h"

#include "GenICam/GCException.h"

#include <cstdint>
#include <string>

namespace ovra {

class CParams : public virtual IParams, public virtual CNodeTree
{
public:
    ~CParams() override;

protected:
    // The registers of a set kept in a users' file, at three consecutive
    // addresses from `first`: LoadXML and SaveXML take a file name and run
    // the set's LoadXMLFile or SaveXMLFile with it; IsXMLLoaded reads
    // `loaded`, which each load clears and only the set raises. A save that
    // writes nothing (the path names a directory, a FIFO, a missing folder)
    // fails the register write, so the caller's node write answers false.
    template <typename TSet>
    void AddFileRegisters(uint32_t first, TSet& set, uint8_t& loaded)
    {
        // A load that fails must not leave the flag of an earlier good one.
        Registers().AddTrigger(first, [&set, &loaded](const std::string& file) {
            loaded = 0;
            set.LoadXMLFile(file);
        });
        Registers().AddTrigger(first + 1, [&set](const std::string& file) {
            if (!set.SaveXMLFile(file))
                ACCESS_EXCEPTION("The parameter file '%s' could not be written", file.c_str());
        });
        Registers().AddFlag(first + 2, loaded, CRegisterMap::EAccess::ReadOnly);
    }
};

} // namespace ovra

#endif
