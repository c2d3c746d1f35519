// 256-entry byte tables applied to runs of bytes and of four-byte pixels
// with 256-bit vectors (ByteLookupAVX2.cpp), and to runs of bytes with
// AVX-512 VBMI's permutes (ByteLookupAVX512VBMI.cpp); CSimpleLUTTable.cpp runs
// them at their widths and maps the rest of a line with its word-at-a-time
// scalar code.
#pragma once

#include <cstdint>

namespace ovra {
namespace simd {

// dst[i] = table[src[i]] for the first multiple of 32 of n bytes; returns
// how many bytes it mapped (the caller maps the rest). src and dst may be
// the same run.
uint32_t LookUpBytesAVX2(const uint8_t (&table)[256], const uint8_t* src, uint8_t* dst, uint32_t n);

// dst[i] = table[src[i]] for all n bytes (the last part of 64 through masks
// that neither read nor write past the run); returns n. src and dst may be
// the same run.
uint32_t LookUpBytesAVX512VBMI(const uint8_t (&table)[256], const uint8_t* src, uint8_t* dst, uint32_t n);

// For the first multiple of 32 of n four-byte pixels, byte k (k < 3) of each
// pixel becomes tk[byte k] and the fourth byte 255; returns how many pixels
// it mapped (the caller maps the rest). src and dst may be the same run.
uint32_t LookUpPixelsAVX2(const uint8_t (&t0)[256], const uint8_t (&t1)[256], const uint8_t (&t2)[256],
                          const uint8_t* src, uint8_t* dst, uint32_t n);

} // namespace simd
} // namespace ovra
