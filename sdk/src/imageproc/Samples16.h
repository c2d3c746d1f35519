// Two-byte samples in the host's byte order at any address: image lines
// promise no alignment, so the samples are copied, not dereferenced.
#pragma once

#include <cstdint>
#include <cstring>

namespace ovra {

inline uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Keeps the low 16 bits of v.
inline void Store16(uint8_t* p, uint32_t v)
{
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, sizeof w);
}

} // namespace ovra
