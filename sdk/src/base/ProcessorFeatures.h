// The processor features the library is compiled to assume. The 32-bit x86
// build uses SSE2 throughout (the vector paths, and floating point in SSE
// registers); x86-64 has SSE2 by definition. The camera and image-processing
// APIs ask here before they start, so a processor without it gets a clear
// failure instead of an illegal instruction somewhere later.
#pragma once

#include <string>

namespace ovra {

// Empty when the processor runs what the library was compiled for; else
// the failure text, which has also gone to the library log.
std::string CheckProcessorFeatures();

// Test hook: `probe` answers whether the processor has SSE2 in place of the
// processor itself (null: the processor answers again). Returns the probe
// that was installed before.
using ProcessorProbe = bool (*)();
ProcessorProbe SetSse2ProbeForTest(ProcessorProbe probe);

} // namespace ovra
