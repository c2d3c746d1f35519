// The library's entry point to image processing: the registry of algorithms,
// the bitmaps callers process into, and the SSE2 switch of all algorithms.
#ifndef OVRA_IMAGEPROC_IIMAGEPROCAPI_H
#define OVRA_IMAGEPROC_IIMAGEPROCAPI_H

#include "IImageBitmap.h"
#include "IAlgorithm.h"
#include "INodeTree.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ovra {

class IImageProcAPI
{
public:
    virtual void CreateBitmap(IImageBitmap** bitmap) = 0;
    // Deletes only bitmaps made by CreateBitmap; anything else (a received image) is left alone.
    virtual void DestroyBitmap(IImageBitmap* bitmap) = 0;
    virtual std::vector<IAlgorithm*> GetAllAlgorithms() = 0;
    virtual uint32_t GetAlgorithmCount() = 0;
    virtual IAlgorithm* GetAlgorithmByIndex(uint32_t index) = 0;
    // Case-insensitive in the query; null when nothing matches.
    virtual IAlgorithm* GetAlgorithmByName(const std::string& name) = 0;
    virtual bool ExecuteAlgorithm(IAlgorithm* algorithm, const IImageBitmap* input, IImageBitmap* output,
                                  const IParams* params, IResults* results) = 0;
    virtual bool IsUsingSSE() = 0;
    virtual void SetUsingSSE(bool use) = 0;

protected:
    // Always destroyed through its concrete type, never through this interface.
    ~IImageProcAPI() = default;
};

} // namespace ovra

#endif
