#pragma once
// Big-endian field access for the simulated camera. Written here on purpose:
// the camera must not share a codec with the library it tests, so that a
// layout fault on one side shows up as a mismatch instead of being mirrored.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovra::test::be {

inline uint16_t Get16(const uint8_t* p, size_t off)
{
    return static_cast<uint16_t>((p[off] << 8) | p[off + 1]);
}

inline uint32_t Get32(const uint8_t* p, size_t off)
{
    return (static_cast<uint32_t>(p[off]) << 24) | (static_cast<uint32_t>(p[off + 1]) << 16) |
           (static_cast<uint32_t>(p[off + 2]) << 8) | static_cast<uint32_t>(p[off + 3]);
}

inline void Put16(uint8_t* p, size_t off, uint16_t v)
{
    p[off] = static_cast<uint8_t>(v >> 8);
    p[off + 1] = static_cast<uint8_t>(v);
}

inline void Put32(uint8_t* p, size_t off, uint32_t v)
{
    p[off] = static_cast<uint8_t>(v >> 24);
    p[off + 1] = static_cast<uint8_t>(v >> 16);
    p[off + 2] = static_cast<uint8_t>(v >> 8);
    p[off + 3] = static_cast<uint8_t>(v);
}

inline uint16_t Get16(const std::vector<uint8_t>& b, size_t off)
{
    return Get16(b.data(), off);
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t off)
{
    return Get32(b.data(), off);
}
inline void Put16(std::vector<uint8_t>& b, size_t off, uint16_t v)
{
    Put16(b.data(), off, v);
}
inline void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v)
{
    Put32(b.data(), off, v);
}

} // namespace ovra::test::be
