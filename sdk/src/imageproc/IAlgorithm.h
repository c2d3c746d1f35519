// One image-processing algorithm as the registry and its callers see it.
#ifndef OVRA_IMAGEPROC_IALGORITHM_H
#define OVRA_IMAGEPROC_IALGORITHM_H

#include "IImageBitmap.h"
#include "INodeTree.h"

#include <cstdint>
#include <string>

namespace ovra {

class IAlgorithm
{
public:
    virtual ~IAlgorithm() = default;

    virtual std::string GetName() const = 0;
    virtual std::string GetDescription() const = 0;
    // 1 white balance, 2 auto exposure, 3 sharpen, 4 demosaic, 5 any other.
    virtual int32_t GetClass() const = 0;
    // The caller owns a created set until it hands it back to Destroy....
    virtual bool CreateParams(IParams** params) = 0;
    virtual bool DestroyParams(IParams* params) = 0;
    virtual bool CreateResults(IResults** results) = 0;
    virtual bool DestroyResults(IResults* results) = 0;
    virtual bool IsUsingSSE() const = 0;
    virtual void SetUsingSSE(bool use) = 0;
    // False when the algorithm declines: missing or foreign sets or bitmaps,
    // an empty input, an output that cannot take the result.
    virtual bool Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults* results) = 0;
};

} // namespace ovra

#endif
