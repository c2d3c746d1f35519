// The sharpen algorithm's vector groups at each width (the group rule of
// CSimpleSharpenRows.h): SSE2 in CSimpleSharpenSSE2.cpp, AVX2 in
// CSimpleSharpenAVX2.cpp; CSimpleSharpen.cpp chooses among them and finishes
// each row with the scalar rule from the column they return.
#ifndef OVRA_IMAGEPROC_CSIMPLESHARPENLANES_H
#define OVRA_IMAGEPROC_CSIMPLESHARPENLANES_H

#include "CSimpleSharpenRows.h"

#include <cstdint>

namespace ovra {
namespace sharpen {

// SSE2 groups of 8 bytes on a row of `width` pixels of `bytesPerPixel`
// (1 or 4) bytes, with f in 0 ... 256, from column `start` (1, or where
// wider groups stopped). Returns the first column the groups did not cover
// (at least 1); the caller finishes the row from there with the scalar
// rule.
uint32_t GroupsRowSSE2(const SRowSet& rows, uint32_t bytesPerPixel, uint32_t width, int32_t f, uint32_t start);

// The same groups four at a time in AVX2 registers, from column 1 while all
// four are groups of the rule; returns the first column they did not cover,
// from which GroupsRowSSE2 goes on: the same bytes.
uint32_t GroupsRowAVX2(const SRowSet& rows, uint32_t bytesPerPixel, uint32_t width, int32_t f);

} // namespace sharpen
} // namespace ovra

#endif
