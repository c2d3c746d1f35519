/*
 * Compares a frame with the pattern rendered for its block and keeps the counts of complete and
 * lost frames. IsExact wraps Compare in two clock readings and adds the difference to one total
 * for the process, which CheckCpuSeconds reads. A CFrameCheck reuses its pattern and buffer from
 * call to call, so two threads must not share one.
 */
#include "CFrameCheck.h"

#include <time.h>

#include <atomic>
#include <cstring>

namespace ovra::bench {

namespace {

std::atomic<uint64_t> g_checkNanoseconds{0};

uint64_t ThreadCpuNanoseconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

} // namespace

double CheckCpuSeconds()
{
    return double(g_checkNanoseconds.load(std::memory_order_relaxed)) * 1e-9;
}

bool CFrameCheck::IsExact(const test::SImageGeometry& geometry, uint16_t block, const uint8_t* bytes, std::size_t size)
{
    const uint64_t start = ThreadCpuNanoseconds();
    const bool exact = Compare(geometry, block, bytes, size);
    g_checkNanoseconds.fetch_add(ThreadCpuNanoseconds() - start, std::memory_order_relaxed);
    return exact;
}

bool CFrameCheck::Compare(const test::SImageGeometry& geometry, uint16_t block, const uint8_t* bytes, std::size_t size)
{
    const auto expectedSize = test::ImageSize(geometry);
    // The sizes must agree before memcmp, which would otherwise read past the end of a shorter
    // frame.
    if (bytes == nullptr || !expectedSize || *expectedSize != size || !m_pattern.Prepare(geometry))
        return false;
    m_expected.resize(*expectedSize);
    m_pattern.Render(block, m_expected.data());
    return std::memcmp(bytes, m_expected.data(), m_expected.size()) == 0;
}

uint32_t BlocksMissedBetween(uint16_t last, uint16_t block)
{
    if (last == 0 || block == 0)
        return 0;
    // After 5, block 8 gives 2: blocks 6 and 7.
    if (block > last)
        return uint32_t(block) - last - 1;
    // A large step back is a wrap: after 65534, block 2 gives 2 + 65535 - 65534 - 1 = 2, blocks
    // 65535 and 1. A small one, such as 10 after 12, counts no loss.
    if (last - block > 0x8000)
        return uint32_t(block) + 0xFFFFu - last - 1;
    return 0;
}

void SFrameTally::Take(uint16_t& last, uint16_t block, bool exact)
{
    lost.fetch_add(BlocksMissedBetween(last, block) + (exact ? 0 : 1), std::memory_order_relaxed);
    if (exact)
        complete.fetch_add(1, std::memory_order_relaxed);
    // Moved on for an inexact frame too, or the next gap would count it again.
    last = block;
}

} // namespace ovra::bench
