// Common base of the image engines.
#ifndef OVRA_CIMAGEENGINEBASE_H
#define OVRA_CIMAGEENGINEBASE_H

#include "IImageEngine.h"

namespace ovra {

class CImageEngineBase : public IImageEngine
{
public:
    bool Start() override;
};

} // namespace ovra

#endif
