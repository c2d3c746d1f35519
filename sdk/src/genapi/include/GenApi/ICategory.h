#ifndef OVRA_GENAPI_ICATEGORY_H
#define OVRA_GENAPI_ICATEGORY_H

#include "GenApi/Container.h"
#include "GenApi/IValue.h"

namespace GenApi_3_0 {

struct ICategory : virtual public IValue
{
    // The category's features in description order.
    virtual void GetFeatures(FeatureList_t& Features) const = 0;
};

} // namespace GenApi_3_0

#endif
