#pragma once
// Whether a received frame holds exactly the bytes the simulated camera sent
// for its block: its pattern rendered for the frame's geometry and block id.
// One per consumer thread (the pattern keeps its costly base image while
// the geometry stays).

#include "GvspImage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovra::bench {

class CFrameCheck
{
public:
    bool IsExact(const test::SImageGeometry& geometry, uint16_t block, const uint8_t* bytes, std::size_t size);

private:
    test::CImagePattern m_pattern;
    std::vector<uint8_t> m_expected;
};

} // namespace ovra::bench
