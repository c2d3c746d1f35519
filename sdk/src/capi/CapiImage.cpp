// The exports of a received image (image-info handle) and of any bitmap
// (bitmap handle: a created bitmap or the bitmap of a received image). Each
// forwards to the IImageInfo or IImageBitmap operation of the same name.
//
// A received image is its own bitmap: IImageInfo derives from IImageBitmap
// alone, so the bitmap part sits at the image's address and the image-info
// handle can be handed to every bitmap export and to an algorithm as input.
// The image-processing exports' tests check this on a real image.
#include "Opticore.h"

#include "IImageBitmap.h"
#include "stream/IImageInfo.h"
#include "CapiGuard.h"

#include <cstdint>
#include <string>
#include <type_traits>

using namespace ovra;

static_assert(std::is_base_of<IImageBitmap, IImageInfo>::value, "a received image must be a bitmap");

namespace {

// Pairs of outputs (size, offset, padding): a null output pointer (a caller
// error) gets a scratch value instead of a crash.
template <class I, class Operation>
bool GetPair(void* handle, uint32_t* x, uint32_t* y, Operation method, const char* operation = __builtin_FUNCTION())
{
    return GuardOn<I>(
        handle, false,
        [&](I& image) {
            uint32_t scratchX = 0;
            uint32_t scratchY = 0;
            return (image.*method)(x ? *x : scratchX, y ? *y : scratchY);
        },
        operation);
}

template <class I>
bool GetPixelTypeOf(void* handle, uint32_t* type, const char* operation = __builtin_FUNCTION())
{
    return GuardOn<I>(
        handle, false,
        [&](I& image) {
            uint32_t scratch = 0;
            return image.GetPixelType(type ? *type : scratch);
        },
        operation);
}

} // namespace

// <type> ovra_IImageInfo_<op>(void* imageInfo), neutral 0
#define OVRA_IMAGE_SCALARS(X)       \
    X(GetRawDataSize, uint32_t)     \
    X(GetLineSize, uint32_t)        \
    X(GetTimestamp, uint64_t)       \
    X(GetCameraTimestamp, uint64_t) \
    X(GetImageID, uint32_t)         \
    X(GetMissingPackets, uint32_t)

// bool ovra_IImageInfo_<op>(void* imageInfo, uint32_t* x, uint32_t* y)
#define OVRA_IMAGE_PAIRS(X) \
    X(GetSize)              \
    X(GetOffset)            \
    X(GetPadding)

// <type> ovra_IImageBitmap_<op>(void* bitmap), neutral 0
#define OVRA_BITMAP_SCALARS(X)  \
    X(GetRawDataSize, uint32_t) \
    X(GetLineSize, uint32_t)

// bool ovra_IImageBitmap_<op>(void* bitmap, uint32_t* x, uint32_t* y)
#define OVRA_BITMAP_PAIRS(X) \
    X(GetSize)               \
    X(GetPadding)

extern "C" {

// ---- received image ------------------------------------------------------------

#define OVRA_DEFINE_SCALAR(op, type)                                                                  \
    OVRA_API type ovra_IImageInfo_##op(void* imageInfo)                                               \
    {                                                                                                 \
        return GuardOn<IImageInfo, type>(imageInfo, 0, [](IImageInfo& image) { return image.op(); }); \
    }
// Defines ovra_IImageInfo_GetRawDataSize, ovra_IImageInfo_GetLineSize, ovra_IImageInfo_GetTimestamp,
// ovra_IImageInfo_GetCameraTimestamp, ovra_IImageInfo_GetImageID, ovra_IImageInfo_GetMissingPackets.
OVRA_IMAGE_SCALARS(OVRA_DEFINE_SCALAR)
#undef OVRA_DEFINE_SCALAR

#define OVRA_DEFINE_PAIR(op)                                                      \
    OVRA_API bool ovra_IImageInfo_##op(void* imageInfo, uint32_t* x, uint32_t* y) \
    {                                                                             \
        return GetPair<IImageInfo>(imageInfo, x, y, &IImageInfo::op);             \
    }
// Defines ovra_IImageInfo_GetSize, ovra_IImageInfo_GetOffset, ovra_IImageInfo_GetPadding.
OVRA_IMAGE_PAIRS(OVRA_DEFINE_PAIR)
#undef OVRA_DEFINE_PAIR

OVRA_API uint8_t* ovra_IImageInfo_GetRawData(void* imageInfo, uint32_t line)
{
    return GuardOn<IImageInfo, uint8_t*>(imageInfo, nullptr, [&](IImageInfo& image) { return image.GetRawData(line); });
}

OVRA_API bool ovra_IImageInfo_GetPixelType(void* imageInfo, uint32_t* type)
{
    return GetPixelTypeOf<IImageInfo>(imageInfo, type);
}

OVRA_API void ovra_IImageInfo_GetImageBitmapHandle(void* imageInfo, void** bitmap)
{
    // The image's own bitmap part: by the layout above, the same address.
    if (bitmap)
        *bitmap = imageInfo ? static_cast<void*>(static_cast<IImageBitmap*>(static_cast<IImageInfo*>(imageInfo)))
                            : nullptr;
}

OVRA_API void* ovra_IImageInfo_GetChunkNode(void* imageInfo, const char* name)
{
    return GuardOn<IImageInfo, void*>(
        imageInfo, nullptr, [&](IImageInfo& image) { return image.GetChunkNode(CapiText(name)).GetHandle(); });
}

OVRA_API void* ovra_IImageInfo_GetChunkRootNode(void* imageInfo)
{
    return GuardOn<IImageInfo, void*>(imageInfo, nullptr,
                                      [](IImageInfo& image) { return image.GetChunkRootNode().GetHandle(); });
}

OVRA_API bool ovra_IImageInfo_IsReadable(void* imageInfo, const char* name)
{
    return GuardOn<IImageInfo>(imageInfo, false, [&](IImageInfo& image) { return image.IsReadable(CapiText(name)); });
}

// ---- any bitmap ------------------------------------------------------------------

#define OVRA_DEFINE_SCALAR(op, type)                                                                   \
    OVRA_API type ovra_IImageBitmap_##op(void* bitmap)                                                 \
    {                                                                                                  \
        return GuardOn<IImageBitmap, type>(bitmap, 0, [](IImageBitmap& image) { return image.op(); }); \
    }
// Defines ovra_IImageBitmap_GetRawDataSize, ovra_IImageBitmap_GetLineSize.
OVRA_BITMAP_SCALARS(OVRA_DEFINE_SCALAR)
#undef OVRA_DEFINE_SCALAR

#define OVRA_DEFINE_PAIR(op)                                                     \
    OVRA_API bool ovra_IImageBitmap_##op(void* bitmap, uint32_t* x, uint32_t* y) \
    {                                                                            \
        return GetPair<IImageBitmap>(bitmap, x, y, &IImageBitmap::op);           \
    }
// Defines ovra_IImageBitmap_GetSize, ovra_IImageBitmap_GetPadding.
OVRA_BITMAP_PAIRS(OVRA_DEFINE_PAIR)
#undef OVRA_DEFINE_PAIR

OVRA_API uint8_t* ovra_IImageBitmap_GetRawData(void* bitmap, uint32_t line)
{
    return GuardOn<IImageBitmap, uint8_t*>(bitmap, nullptr,
                                           [&](IImageBitmap& image) { return image.GetRawData(line); });
}

OVRA_API bool ovra_IImageBitmap_GetPixelType(void* bitmap, uint32_t* type)
{
    return GetPixelTypeOf<IImageBitmap>(bitmap, type);
}

OVRA_API bool ovra_IImageBitmap_Resize(void* bitmap, uint32_t pixelType, uint32_t sizeX, uint32_t sizeY,
                                       uint32_t paddingX, uint32_t paddingY)
{
    return GuardOn<IImageBitmap>(
        bitmap, false, [&](IImageBitmap& image) { return image.Resize(pixelType, sizeX, sizeY, paddingX, paddingY); });
}

OVRA_API void ovra_IImageBitmap_Reset(void* bitmap)
{
    GuardVoidOn<IImageBitmap>(bitmap, [](IImageBitmap& image) { image.Reset(); });
}

} // extern "C"
