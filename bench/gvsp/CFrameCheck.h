#pragma once
// Whether a received frame holds exactly the bytes the simulated camera sent
// for its block: its pattern rendered for the frame's geometry and block id.
// One per consumer thread (the pattern keeps its costly base image while
// the geometry stays). The check is the benchmark's, not the receive
// path's: every check's thread CPU time is summed apart
// (CheckCpuSeconds), so that a side's CPU can be told without it.

#include "GvspImage.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovra::bench {

class CFrameCheck
{
public:
    bool IsExact(const test::SImageGeometry& geometry, uint16_t block, const uint8_t* bytes, std::size_t size);

private:
    bool Compare(const test::SImageGeometry& geometry, uint16_t block, const uint8_t* bytes, std::size_t size);

    test::CImagePattern m_pattern;
    std::vector<uint8_t> m_expected;
};

// CPU seconds that every frame check of this process has taken so far.
double CheckCpuSeconds();

// Blocks that never became ready between the last block taken and this one:
// lost frames. Block id 0 is never sent, so a wrap from 65535 to 1 is no
// gap; 0 as the last block means none was taken yet.
uint32_t BlocksMissedBetween(uint16_t last, uint16_t block);

// What a consumer counts as it takes images; read by the main thread.
struct SFrameTally
{
    std::atomic<uint64_t> complete{0};
    std::atomic<uint64_t> lost{0};
    std::atomic<uint64_t> popFailures{0};

    // An image of `block`, taken after the one of `last` (updated): the
    // blocks in between were lost, and so is this one unless it is exact.
    void Take(uint16_t& last, uint16_t block, bool exact);
};

} // namespace ovra::bench
