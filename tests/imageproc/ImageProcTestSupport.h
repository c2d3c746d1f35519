// Helpers shared by the image-processing tests.
#ifndef OVRA_TESTS_IMAGEPROC_SUPPORT_H
#define OVRA_TESTS_IMAGEPROC_SUPPORT_H

#include "CImageBitmap.h"
#include "IImageBitmap.h"
#include "RowBands.h"
#include "SimdLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace ovra {
namespace test {

// The vector widths a path is tested at, each against scalar: a fixture
// parameterised by the width runs its cases on any processor, and skips
// them with a message where the processor lacks the width (the algorithms
// take it through CAlgorithm::LimitLanes). AVX-VNNI and AVX-512 VBMI only
// where a path has a form of its own for them.
inline const simd::ELanes kVectorWidths[] = {simd::ELanes::SSE2, simd::ELanes::AVX2};
inline const simd::ELanes kVectorWidthsWithVNNI[] = {simd::ELanes::SSE2, simd::ELanes::AVX2, simd::ELanes::AVXVNNI};
inline const simd::ELanes kVectorWidthsWithVBMI[] = {simd::ELanes::SSE2, simd::ELanes::AVX2, simd::ELanes::AVX512VBMI};

inline std::string WidthMissing(simd::ELanes width)
{
    return std::string("this processor has no ") + simd::LanesName(width) + ": its cases are left out";
}

// The vector kernels that ran, by width, as the paths report them
// (simd::SetLanesProbe); from any thread of the band pool.
class CLanesCount
{
public:
    static void Reset()
    {
        for (auto& count : s_counts)
            count.store(0);
    }
    static void Note(simd::ELanes ran)
    {
        const auto index = static_cast<size_t>(ran);
        if (index < std::size(s_counts))
            s_counts[index].fetch_add(1);
    }
    static uint64_t Ran(simd::ELanes width)
    {
        const auto index = static_cast<size_t>(width);
        return index < std::size(s_counts) ? s_counts[index].load() : 0;
    }

private:
    static inline std::atomic<uint64_t> s_counts[static_cast<size_t>(simd::ELanes::AVX512VBMI) + 1]{};
};

// Each test at a width also proves that kernels of that width ran: a test
// that only compared the scalar path with itself (a dispatch lost, a case no
// vector path takes) fails. A test of an algorithm whose widest path is
// narrower than the width says so with WidestPath.
class CVectorWidthTest : public ::testing::TestWithParam<simd::ELanes>
{
protected:
    void SetUp() override
    {
        if (!simd::ProcessorRuns(GetParam()))
            GTEST_SKIP() << WidthMissing(GetParam());
        CLanesCount::Reset();
        simd::SetLanesProbe(&CLanesCount::Note);
    }
    void TearDown() override
    {
        simd::SetLanesProbe(nullptr);
        if (IsSkipped() || HasFatalFailure())
            return;
        const simd::ELanes expected = std::min(Width(), m_widestPath);
        if (expected == simd::ELanes::Scalar)
            return; // the reference itself, beside which a test may run the widest path too
        EXPECT_GT(CLanesCount::Ran(expected), 0u)
            << "no " << simd::LanesName(expected) << " kernel ran: the test compared the scalar path with itself";
    }
    simd::ELanes Width() const { return GetParam(); }
    // The widest vector path the algorithm under test has.
    void WidestPath(simd::ELanes widest) { m_widestPath = widest; }

private:
    simd::ELanes m_widestPath = simd::ELanes::AVX512VBMI;
};

inline std::string WidthName(const ::testing::TestParamInfo<simd::ELanes>& info)
{
    return simd::LanesName(info.param);
}

// A received image as a camera queue hands it out: a fixed buffer of its
// own size (possibly shorter than its geometry needs) with the camera's
// geometry, and a Resize that refuses.
class CFixedBitmap : public IImageBitmap
{
public:
    CFixedBitmap(uint32_t pixelType, uint32_t sizeX, uint32_t sizeY, uint32_t bufferSize, uint8_t fill = 0xA5)
        : m_buffer(bufferSize, fill), m_pixelType(pixelType), m_sizeX(sizeX), m_sizeY(sizeY)
    {}
    const uint8_t* GetRawData(uint32_t line) const override { return m_buffer.data() + Offset(line); }
    uint8_t* GetRawData(uint32_t line) override { return m_buffer.data() + Offset(line); }
    uint32_t GetRawDataSize() const override { return static_cast<uint32_t>(m_buffer.size()); }
    uint32_t GetLineSize() const override { return (m_sizeX * BitsPerPixel(m_pixelType) + 7) / 8; }
    bool GetSize(uint32_t& x, uint32_t& y) const override
    {
        x = m_sizeX;
        y = m_sizeY;
        return true;
    }
    uint32_t GetSizeX() const override { return m_sizeX; }
    uint32_t GetSizeY() const override { return m_sizeY; }
    bool GetPadding(uint32_t& x, uint32_t& y) const override
    {
        x = 0;
        y = 0;
        return true;
    }
    uint32_t GetPaddingX() const override { return 0; }
    uint32_t GetPaddingY() const override { return 0; }
    bool GetPixelType(uint32_t& pixelType) const override
    {
        pixelType = m_pixelType;
        return true;
    }
    bool Resize(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return false; }
    void Reset() override {}

    const std::vector<uint8_t>& Bytes() const { return m_buffer; }

private:
    size_t Offset(uint32_t line) const { return static_cast<size_t>(line) * GetLineSize(); }

    std::vector<uint8_t> m_buffer;
    uint32_t m_pixelType;
    uint32_t m_sizeX;
    uint32_t m_sizeY;
};

// Sets an environment variable for the lifetime of the object.
class CScopedEnv
{
public:
    CScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~CScopedEnv()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Fills every byte of a bitmap's buffer with a position-dependent pattern.
inline void FillPattern(IImageBitmap& bitmap, uint32_t seed = 1)
{
    uint8_t* data = bitmap.GetRawData(0);
    for (uint32_t i = 0; i < bitmap.GetRawDataSize(); ++i)
        data[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 13);
}

// Band counts a banded path is checked at: one line per band and up; more
// bands than the pool has workers, and uneven splits.
inline const std::vector<uint32_t>& BandCounts()
{
    static const std::vector<uint32_t> counts = {2, 3, 4, 7, 16};
    return counts;
}

// Runs `run(output)` with one band, then with each of BandCounts(), and
// expects `same(oneBand, output)` (an AssertionResult or bool) every time.
template <typename TRun, typename TSame>
void ExpectEqualForEveryBandCount(TRun run, TSame same)
{
    CImageBitmap oneBand;
    {
        CRowBandsOverride bands(1);
        ASSERT_TRUE(run(oneBand)) << "one band";
    }
    for (uint32_t count : BandCounts()) {
        CRowBandsOverride bands(count);
        CImageBitmap output;
        ASSERT_TRUE(run(output)) << count << " bands";
        EXPECT_TRUE(same(oneBand, output)) << count << " bands";
    }
}

} // namespace test
} // namespace ovra

#endif
