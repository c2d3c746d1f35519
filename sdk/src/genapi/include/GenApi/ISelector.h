#ifndef OVRA_GENAPI_ISELECTOR_H
#define OVRA_GENAPI_ISELECTOR_H

#include "GenApi/Container.h"
#include "GenApi/IBase.h"

namespace GenApi_3_0 {

struct ISelector : virtual public IBase
{
    // True when the node selects other features (it has pSelected links).
    virtual bool IsSelector() const = 0;
    virtual void GetSelectedFeatures(FeatureList_t& Features) const = 0;
    // The selectors that select this node.
    virtual void GetSelectingFeatures(FeatureList_t& Features) const = 0;
};

} // namespace GenApi_3_0

#endif
