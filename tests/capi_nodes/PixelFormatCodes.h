#pragma once
// Pixel-format codes (GenICam PFNC) that the C-interface tests give their
// bitmaps, written out by hand so that a wrong code in the library's own
// table still shows in these tests.

#include <cstdint>

namespace ovra::test {

constexpr uint32_t kMono1p = 0x01010037;
constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kMono12Packed = 0x010C0006;
constexpr uint32_t kRgb8 = 0x02180014;

} // namespace ovra::test
