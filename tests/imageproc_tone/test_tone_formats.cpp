// The histogram, the lookup table and gamma on the formats whose samples are
// not plain bytes or words in pixel order: Mono8Signed, the GigE Vision
// packed mono and Bayer formats, planar RGB, RGB10V1Packed, RGB10V2Packed
// and YUV. The expected counts and output bytes come from
// tone_reference.py, which decodes each format with numpy from its
// published layout; one run of it answers every case of the suite.
#include "ToneTestSupport.h"

#include "CSimpleGamma.h"
#include "CSimpleGammaParams.h"
#include "CSimpleHistogram.h"
#include "CSimpleHistogramResults.h"
#include "CSimpleLUTTable.h"
#include "CSimpleLUTTableParams.h"
#include "PixelFormats.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace ovra {
namespace {
// Named as well: the test files are also built as one unity source.
namespace toneformats {

using namespace PixelFormat;

struct SFormat
{
    uint32_t type;
    const char* name;
};

const SFormat kFormats[] = {
    {Mono8Signed, "Mono8Signed"},         {Mono10Packed, "Mono10Packed"},
    {Mono12Packed, "Mono12Packed"},       {BayerGR10Packed, "BayerGR10Packed"},
    {BayerRG10Packed, "BayerRG10Packed"}, {BayerGB10Packed, "BayerGB10Packed"},
    {BayerBG10Packed, "BayerBG10Packed"}, {BayerGR12Packed, "BayerGR12Packed"},
    {BayerRG12Packed, "BayerRG12Packed"}, {BayerGB12Packed, "BayerGB12Packed"},
    {BayerBG12Packed, "BayerBG12Packed"}, {RGB8Planar, "RGB8Planar"},
    {RGB10Planar, "RGB10Planar"},         {RGB12Planar, "RGB12Planar"},
    {RGB16Planar, "RGB16Planar"},         {RGB10V1Packed, "RGB10V1Packed"},
    {RGB10V2Packed, "RGB10V2Packed"},     {YUV411Packed, "YUV411Packed"},
    {YUV422Packed, "YUV422Packed"},       {YUV422_YUYV_Packed, "YUV422_YUYV_Packed"},
    {YUV444Packed, "YUV444Packed"},
};

struct SGeometry
{
    uint32_t w, h, padX, padY;
};

// Odd widths start every other line of a 12-bit format inside a byte (with
// line padding, next to padding bits); widths around the packed groups and
// planes that change inside a line.
const SGeometry kGeometries[] = {{4, 2, 0, 0}, {5, 3, 0, 0}, {7, 3, 3, 2}, {3, 4, 1, 0}, {1, 3, 2, 1}, {34, 5, 0, 3}};

// YUV411 keeps its byte samples on whole bytes only with an even width.
bool Referenced(uint32_t type, const SGeometry& g)
{
    return type != YUV411Packed || g.w % 2 == 0;
}

enum EKind : uint32_t { kHistogram = 0, kTable = 1, kGamma = 2 };

// Exact in single precision, the width of the gamma register.
constexpr double kGammaValue = 0.4375;

struct SCase
{
    EKind kind;
    uint32_t type;
    SGeometry geometry;
    uint32_t tableSize;
    std::unique_ptr<CImageBitmap> input;
    std::vector<uint16_t> tables; // red, green, blue
    std::vector<uint8_t> reference;
};

void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

uint32_t GetU32(const std::vector<uint8_t>& in, size_t at)
{
    return static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8 |
           static_cast<uint32_t>(in[at + 2]) << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}

std::string NameOf(uint32_t type);

std::string Describe(const SCase& c)
{
    std::ostringstream text;
    text << NameOf(c.type) << " " << c.geometry.w << "x" << c.geometry.h << " padding " << c.geometry.padX << "/"
         << c.geometry.padY << ", table " << c.tableSize;
    return text.str();
}

void WriteCase(const std::string& path, const SCase& c)
{
    std::string out;
    for (uint32_t v : {static_cast<uint32_t>(c.kind), c.type, c.geometry.w, c.geometry.h, c.geometry.padX,
                       c.geometry.padY, c.input->GetRawDataSize(), c.tableSize})
        PutU32(out, v);
    const double gamma = kGammaValue;
    out.append(reinterpret_cast<const char*>(&gamma), sizeof gamma);
    out.append(reinterpret_cast<const char*>(c.input->GetRawData(0)), c.input->GetRawDataSize());
    for (uint16_t entry : c.tables) {
        out.push_back(static_cast<char>(entry));
        out.push_back(static_cast<char>(entry >> 8));
    }
    std::ofstream(path, std::ios::binary) << out;
}

// Every format on every geometry (three, for gamma) with random samples;
// random tables of the format's least length, and once of 65,536 entries.
std::vector<SCase> MakeCases(EKind kind)
{
    std::vector<SCase> cases;
    std::mt19937 random(31 + kind);
    auto add = [&](uint32_t type, const SGeometry& g, uint32_t tableSize) {
        SCase c{kind, type, g, tableSize, std::make_unique<CImageBitmap>(), {}, {}};
        test::MakeRandom(*c.input, type, g.w, g.h, g.padX, g.padY, static_cast<uint32_t>(random()));
        c.tables.resize(3ull * tableSize);
        for (uint16_t& entry : c.tables)
            entry = static_cast<uint16_t>(random());
        cases.push_back(std::move(c));
    };
    for (const SFormat& format : kFormats) {
        const uint32_t least = 1u << SampleDepthBits(format.type);
        if (kind == kGamma) {
            for (const SGeometry& g : {kGeometries[0], kGeometries[2], kGeometries[5]})
                if (Referenced(format.type, g))
                    add(format.type, g, 0);
            continue;
        }
        for (const SGeometry& g : kGeometries)
            if (Referenced(format.type, g))
                add(format.type, g, kind == kTable ? least : 0);
        // A table longer than the format needs: only its first entries count.
        if (kind == kTable && least < 65536)
            add(format.type, kGeometries[2], 65536);
    }
    return cases;
}

// Runs tone_reference.py once over the cases and stores each answer in its
// case. Empty when it did; otherwise why not, and whether that means a skip
// (no python3 or numpy).
std::string ComputeReference(std::vector<SCase>& cases, bool& skip)
{
    skip = true;
    const std::string python = OVRA_TONE_PYTHON;
    if (python.empty())
        return "no python3 to compute the reference";
    skip = false;
    std::string folder = (::testing::TempDir().empty() ? std::string("/tmp/") : ::testing::TempDir()) +
                         "tone_formats_XXXXXX";
    if (!mkdtemp(&folder[0]))
        return "cannot make a temporary folder";
    for (size_t i = 0; i < cases.size(); ++i)
        WriteCase(folder + "/" + std::to_string(i) + ".case", cases[i]);
    const std::string command = "'" + python + "' '" + test::SourcePath("tests/imageproc_tone/tone_reference.py") +
                                "' '" + folder + "'";
    const int status = std::system(command.c_str());
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string base = folder + "/" + std::to_string(i);
        std::ifstream in(base + ".ref", std::ios::binary);
        cases[i].reference.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::remove((base + ".case").c_str());
        std::remove((base + ".ref").c_str());
    }
    rmdir(folder.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        skip = true;
        return "python3 has no numpy (Debian: python3-numpy)";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the reference script failed: " + command;
    return {};
}

// The cases of one kind with their reference answers; skips the test when
// there is no reference to be had (the caller then returns).
void CasesWithReference(EKind kind, std::vector<SCase>& cases)
{
    cases = MakeCases(kind);
    bool skip = false;
    const std::string why = ComputeReference(cases, skip);
    if (skip)
        GTEST_SKIP() << why;
    ASSERT_TRUE(why.empty()) << why;
}

bool Stopped()
{
    return ::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure();
}

std::string NameOf(uint32_t type)
{
    for (const SFormat& format : kFormats)
        if (format.type == type)
            return format.name;
    return "?";
}

// Output bytes against the reference, naming the first difference.
void ExpectReferenceBytes(const SCase& c, const CImageBitmap& output)
{
    ASSERT_EQ(output.GetRawDataSize(), c.reference.size());
    const uint8_t* got = output.GetRawData(0);
    for (size_t i = 0; i < c.reference.size(); ++i)
        if (got[i] != c.reference[i])
            FAIL() << "byte " << i << ": " << int(got[i]) << ", expected " << int(c.reference[i]);
}

TEST(ToneFormats, HistogramCountsEverySampleOfItsChannel)
{
    std::vector<SCase> cases;
    CasesWithReference(kHistogram, cases);
    if (Stopped())
        return;
    CSimpleHistogram histogram;
    for (const SCase& one : cases) {
        const SCase* c = &one;
        SCOPED_TRACE(Describe(*c));
        CSimpleHistogramResults set;
        ASSERT_TRUE(histogram.Execute(c->input.get(), nullptr, nullptr, &set));
        ASSERT_GE(c->reference.size(), 4u);
        const uint32_t bins = GetU32(c->reference, 0);
        ASSERT_EQ(static_cast<uint32_t>(set.GetBinCount()), bins);
        ASSERT_EQ(c->reference.size(), 4 + 12ull * bins);
        const uint32_t* counts[3] = {set.GetRedCounts(), set.GetGreenCounts(), set.GetBlueCounts()};
        for (uint32_t channel = 0; channel < 3; ++channel) {
            const uint32_t first = 4 + 4 * channel * bins;
            for (uint32_t bin = 0; bin < bins; ++bin)
                if (counts[channel][bin] != GetU32(c->reference, first + 4 * bin))
                    FAIL() << "channel " << channel << " bin " << bin << ": " << counts[channel][bin] << ", expected "
                           << GetU32(c->reference, first + 4 * bin);
        }
    }
}

TEST(ToneFormats, LookupTableMapsEverySampleThroughItsChannel)
{
    std::vector<SCase> cases;
    CasesWithReference(kTable, cases);
    if (Stopped())
        return;
    CSimpleLUTTable algorithm;
    for (const SCase& one : cases) {
        const SCase* c = &one;
        SCOPED_TRACE(Describe(*c));
        CSimpleLUTTableParams set;
        set.Resize(c->tableSize);
        std::copy_n(c->tables.begin(), c->tableSize, set.GetRedTable());
        std::copy_n(c->tables.begin() + c->tableSize, c->tableSize, set.GetGreenTable());
        std::copy_n(c->tables.begin() + 2 * c->tableSize, c->tableSize, set.GetBlueTable());
        CImageBitmap output;
        const SGeometry& g = c->geometry;
        test::MakeMarked(output, c->type, g.w, g.h, g.padX, g.padY);
        ASSERT_TRUE(algorithm.Execute(c->input.get(), &output, &set, nullptr));
        EXPECT_EQ(set.IsGrayscale(), IsMonochrome(c->type));
        ExpectReferenceBytes(*c, output);
    }
}

TEST(ToneFormats, GammaCurveOnEverySample)
{
    std::vector<SCase> cases;
    CasesWithReference(kGamma, cases);
    if (Stopped())
        return;
    CSimpleGamma gamma;
    for (const SCase& one : cases) {
        const SCase* c = &one;
        SCOPED_TRACE(Describe(*c));
        CSimpleGammaParams set;
        ASSERT_TRUE(set.SetFloatNodeValue("GrayGamma", kGammaValue));
        CImageBitmap output;
        const SGeometry& g = c->geometry;
        test::MakeMarked(output, c->type, g.w, g.h, g.padX, g.padY);
        ASSERT_TRUE(gamma.Execute(c->input.get(), &output, &set, nullptr));
        EXPECT_EQ(set.GetLUTTableParams().GetSize(), 1u << SampleDepthBits(c->type));
        ExpectReferenceBytes(*c, output);
    }
}

// One bitmap as input and output gives what a separate output gets (that
// output starts as a copy of the input, so that the bits that are no
// samples agree too).
TEST(ToneFormats, LookupTableInPlaceGivesTheSamePixels)
{
    CSimpleLUTTable algorithm;
    std::mt19937 random(5);
    for (const SFormat& format : kFormats) {
        CSimpleLUTTableParams set;
        const uint32_t least = 1u << SampleDepthBits(format.type);
        set.Resize(least);
        for (uint16_t* table : {set.GetRedTable(), set.GetGreenTable(), set.GetBlueTable()})
            for (uint32_t i = 0; i < least; ++i)
                table[i] = static_cast<uint16_t>(random());
        for (const SGeometry& g : kGeometries) {
            SCOPED_TRACE(::testing::Message() << format.name << " " << g.w << "x" << g.h);
            CImageBitmap input, separate, inPlace;
            test::MakeRandom(input, format.type, g.w, g.h, g.padX, g.padY, 11);
            test::MakeRandom(separate, format.type, g.w, g.h, g.padX, g.padY, 11);
            test::MakeRandom(inPlace, format.type, g.w, g.h, g.padX, g.padY, 11);
            ASSERT_TRUE(algorithm.Execute(&input, &separate, &set, nullptr));
            ASSERT_TRUE(algorithm.Execute(&inPlace, &inPlace, &set, nullptr));
            EXPECT_TRUE(test::SameBytes(separate, inPlace));
        }
    }
}

// A received image that announces more than its buffer holds is neither
// counted nor mapped; YUV411 lines of an odd width, which start inside a
// byte, are walked without reaching past their pixels.
TEST(ToneFormats, ShortImagesAreRefusedAndHalfByteLinesStayInside)
{
    CSimpleHistogram histogram;
    CSimpleLUTTable algorithm;
    for (const SFormat& format : kFormats) {
        SCOPED_TRACE(format.name);
        test::CFixedBitmap received(format.type, 64, 64, 100);
        CSimpleHistogramResults results;
        EXPECT_FALSE(histogram.Execute(&received, nullptr, nullptr, &results));
        CSimpleLUTTableParams set;
        CImageBitmap output;
        EXPECT_FALSE(algorithm.Execute(&received, &output, &set, nullptr));
    }
    for (const SGeometry& g : kGeometries) {
        SCOPED_TRACE(::testing::Message() << "YUV411Packed " << g.w << "x" << g.h);
        CImageBitmap input, output;
        test::MakeRandom(input, YUV411Packed, g.w, g.h, g.padX, g.padY);
        test::MakeMarked(output, YUV411Packed, g.w, g.h, g.padX, g.padY);
        CSimpleHistogramResults results;
        EXPECT_TRUE(histogram.Execute(&input, nullptr, nullptr, &results));
        CSimpleLUTTableParams set;
        EXPECT_TRUE(algorithm.Execute(&input, &output, &set, nullptr));
        EXPECT_TRUE(test::PaddingUntouched(output));
    }
}

} // namespace toneformats
} // namespace
} // namespace ovra
