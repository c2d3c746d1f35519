#pragma once
// Little-endian field access and the stream block sizes of the simulated
// USB3 Vision camera.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovra::test {

// Leader of an image block (through padding x and its reserved bytes) and the
// trailer of an image-with-extended-chunk block, the largest the camera sends.
constexpr uint32_t kU3VLeaderSize = 52;
constexpr uint32_t kU3VTrailerSize = 36;

inline void StoreLE(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint64_t LoadLE(const uint8_t* bytes, size_t width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return value;
}

} // namespace ovra::test
