// A received image as the application sees it: the bitmap first (so the same
// pointer serves as image handle and as algorithm input), then what only a
// received image has: offsets, timestamps, ids and its chunk data.
#ifndef OVRA_IIMAGEINFO_H
#define OVRA_IIMAGEINFO_H

#include "IImageBitmap.h"
#include "INodeInterface.h"

#include <cstdint>
#include <string>

namespace ovra {

class IImageInfo : public IImageBitmap
{
public:
    ~IImageInfo() override = default;

    virtual bool GetOffset(uint32_t& x, uint32_t& y) const = 0;
    // Time of reception on the host (filter driver only; 0 elsewhere).
    virtual uint64_t GetTimestamp() const = 0;
    virtual uint64_t GetCameraTimestamp() const = 0;
    virtual uint32_t GetImageID() const = 0;
    virtual uint32_t GetMissingPackets() const = 0;
    // The record's 24 u64 statistics counters (record offset 68); null when
    // there is no record. Only 4-byte aligned: read them with memcpy.
    virtual const void* GetImageStatistics() const = 0;
    // A feature of the image's chunk data; a null node when there is none.
    virtual INodeInterface GetChunkNode(const std::string& featureName) = 0;
    virtual INodeInterface GetChunkNode(const std::string& featureName) const = 0;
    virtual INodeInterface GetChunkRootNode() const = 0;
    virtual bool IsReadable(const std::string& featureName) const = 0;
};

} // namespace ovra

#endif
