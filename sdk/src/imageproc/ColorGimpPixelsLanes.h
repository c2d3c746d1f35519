// The colour gimp's vector steps at each width (ColorGimpPixels.h's
// ComputeIndices and ComputeChannels choose among them): SSE2 in
// ColorGimpPixelsSSE2.cpp, AVX2 in ColorGimpPixelsAVX2.cpp, both over the
// loops of ColorGimpPixelsBody.h. Arguments and results as there.
#pragma once

#include <cstdint>

namespace ovra {
namespace gimp {

void ComputeIndicesSSE2(const int32_t* r, const int32_t* g, const int32_t* b, uint32_t n, int32_t* u, int32_t* p,
                        int32_t* q);
void ComputeChannelsSSE2(const int32_t* l, const int32_t* s, const int32_t* code, const int32_t* r, const int32_t* g,
                         const int32_t* b, uint32_t n, int32_t* rgb);

void ComputeIndicesAVX2(const int32_t* r, const int32_t* g, const int32_t* b, uint32_t n, int32_t* u, int32_t* p,
                        int32_t* q);
void ComputeChannelsAVX2(const int32_t* l, const int32_t* s, const int32_t* code, const int32_t* r, const int32_t* g,
                         const int32_t* b, uint32_t n, int32_t* rgb);

} // namespace gimp
} // namespace ovra
