// The widths the vector paths come in, and which of them this processor
// runs. Every algorithm with a vector path takes its width from here (through
// CAlgorithm::Lanes), so a test can run each width on any processor that has
// it, and no vector file asks the processor itself.
#ifndef OVRA_IMAGEPROC_SIMDLANES_H
#define OVRA_IMAGEPROC_SIMDLANES_H

namespace ovra {
namespace simd {

// The widths of the vector paths, narrowest first. An algorithm runs the
// widest path it has up to the width it is given; AVX-VNNI is AVX2 with the
// 256-bit multiply-add into an accumulator, and a path without a form of
// its own for it runs its AVX2 form. AVX-512 VBMI (with the byte and
// foundation sets) adds the 64-byte permutes of two registers, which look a
// byte up in a 128-entry table; the widths are one ladder, so a processor
// runs it only where it has AVX-VNNI as well (one without AVX-VNNI stays at
// AVX2).
enum class ELanes {
    Scalar,
    SSE2,
    AVX2,
    AVXVNNI,
    AVX512VBMI,
};

// The widest lanes this processor runs (asked once): the only place that
// asks the processor for AVX2, AVX-VNNI or AVX-512.
ELanes WidestLanes();

// True when the processor runs `lanes`.
inline bool ProcessorRuns(ELanes lanes)
{
    return lanes <= WidestLanes();
}

// "scalar", "SSE2", "AVX2", "AVXVNNI" or "AVX512VBMI".
const char* LanesName(ELanes lanes);

// A seam for the tests: every vector path reports the width of each kernel
// it calls (an SSSE3 kernel counts as SSE2) to the probe set here, so that a
// test at a width can tell that width's kernels ran and not only the scalar
// ones. No probe is set unless a test sets one; a report then costs a call
// and one relaxed load per kernel call, which covers a line or more.
using TLanesProbe = void (*)(ELanes ran);
void SetLanesProbe(TLanesProbe probe);
void NoteLanes(ELanes ran);

} // namespace simd
} // namespace ovra

#endif
