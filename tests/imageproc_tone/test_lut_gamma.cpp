// Gamma tables, the lookup-table set (registers, entry count, users' files)
// and the lookup-table and gamma algorithms, with cv::LUT as the oracle.
#include "ToneTestSupport.h"

#include "../imageproc/ImageProcTestSupport.h"

#include "CSimpleGamma.h"
#include "CSimpleGammaParams.h"
#include "CSimpleLUTTable.h"
#include "CSimpleLUTTableParams.h"
#include "PixelFormats.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numeric>

namespace ovra {
namespace {

using namespace PixelFormat;
using test::CTempFile;

uint32_t ReadU32(CParams& set, int64_t address, uint32_t initial = 0xDEADBEEF)
{
    uint32_t value = initial;
    set.Read(&value, address, 4);
    return value;
}

void WriteU32(CParams& set, int64_t address, uint32_t value)
{
    set.Write(&value, address, 4);
}

void WriteFloat(CParams& set, int64_t address, double value)
{
    const float single = static_cast<float>(value);
    set.Write(&single, address, 4);
}

// ---------------------------------------------------------------- gamma tables

struct SGammaCase
{
    const char* name;
    double gamma, gain, offset;
    bool inverse;
    std::map<uint32_t, uint16_t> expected; // index -> entry
    uint32_t zeroUpTo;                     // entries 0 ... zeroUpTo - 1 are 0
    uint32_t saturatedFrom;                // entries from here on are 255 (256: none)
};

class GammaTable : public ::testing::TestWithParam<SGammaCase>
{
};

TEST_P(GammaTable, EightBitEntries)
{
    const SGammaCase& c = GetParam();
    CSimpleGammaParams set;
    // Through the port: the float nodes would refuse a NaN.
    WriteFloat(set, 4, c.gamma);
    WriteFloat(set, 8, c.gain);
    WriteFloat(set, 12, c.offset);
    const uint8_t inverse = c.inverse ? 1 : 0;
    set.Write(&inverse, 13, 1);
    set.BuildLUT(Mono8);
    const CSimpleLUTTableParams& lut = set.GetLUTTableParams();
    ASSERT_EQ(lut.GetSize(), 256u);
    for (const auto& entry : c.expected)
        for (const uint16_t* table : {lut.GetRedTable(), lut.GetGreenTable(), lut.GetBlueTable()})
            EXPECT_EQ(table[entry.first], entry.second) << c.name << " entry " << entry.first;
    for (uint32_t i = 0; i < c.zeroUpTo; ++i)
        EXPECT_EQ(lut.GetRedTable()[i], 0) << c.name << " entry " << i;
    for (uint32_t i = c.saturatedFrom; i < 256; ++i)
        EXPECT_EQ(lut.GetRedTable()[i], 255) << c.name << " entry " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Curves, GammaTable,
    ::testing::Values(
        SGammaCase{"gamma 2.2", 2.2, 1, 0, false, {{0, 0}, {64, 12}, {128, 56}, {192, 137}, {255, 255}}, 0, 256},
        SGammaCase{"inverse 2.2", 2.2, 1, 0, true, {{0, 0}, {64, 136}, {128, 186}, {192, 224}, {255, 255}}, 0, 256},
        SGammaCase{"gain 2", 1, 2, 0, false, {{64, 128}}, 0, 128},
        SGammaCase{"offset -0.5", 1, 1, -0.5, false, {{255, 128}}, 128, 256},
        SGammaCase{"inverse offset 0.5 gamma 2", 2, 1, 0.5, true, {{255, 180}}, 128, 256},
        SGammaCase{"identity", 1, 1, 0, false, {{0, 0}, {1, 1}, {100, 100}, {254, 254}, {255, 255}}, 0, 256},
        // A zero gain in the inverse curve divides by zero: infinities and
        // NaN must come out clamped, never as a wrapped conversion.
        SGammaCase{"inverse gain 0", 1, 0, 0, true, {{0, 0}, {1, 255}, {255, 255}}, 1, 1},
        // pow(1, NaN) is 1: only the last entry is a number.
        SGammaCase{"NaN gamma", std::numeric_limits<double>::quiet_NaN(), 1, 0, false, {{0, 0}, {255, 255}}, 255, 256}),
    [](const ::testing::TestParamInfo<SGammaCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(GammaParams, TableLengthFollowsSampleDepth)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {Mono8, 256},       {Mono8Signed, 256},   {BayerRG8, 256},       {RGB8Packed, 256},       {BGRA8Packed, 256},
        {RGB8Planar, 256},  {Mono10, 1024},       {Mono10Packed, 1024},  {BayerGB10Packed, 1024}, {RGB10V2Packed, 1024},
        {Mono12, 4096},     {Mono12Packed, 4096}, {BayerBG12, 4096},     {RGB12Planar, 4096},     {Mono16, 65536},
        {BayerGR16, 65536}, {RGB16Packed, 65536}, {YUV422Packed, 65536}, {0x12345678, 65536},
    };
    for (const auto& c : cases) {
        CSimpleGammaParams set;
        ASSERT_TRUE(set.SetFloatNodeValue("RedGamma", 2.0));
        set.BuildLUT(c.first);
        EXPECT_EQ(set.GetLUTTableParams().GetSize(), c.second) << std::hex << c.first;
        EXPECT_EQ(set.IsMono(), IsMonochrome(c.first));
    }
}

TEST(GammaParams, SameLengthKeepsTablesOtherLengthRebuilds)
{
    CSimpleGammaParams set;
    ASSERT_TRUE(set.SetFloatNodeValue("GrayGamma", 2.2));
    set.BuildLUT(Mono8);
    const uint16_t* first = set.GetLUTTableParams().GetRedTable();
    set.BuildLUT(RGB8Packed);
    EXPECT_EQ(set.GetLUTTableParams().GetRedTable(), first);
    EXPECT_FALSE(set.IsMono());
    set.BuildLUT(Mono10);
    EXPECT_EQ(set.GetLUTTableParams().GetSize(), 1024u);
    EXPECT_EQ(set.GetLUTTableParams().GetRedTable()[1023], 1023);
    EXPECT_EQ(set.GetLUTTableParams().GetRedTable()[512], 223); // 1023 * (512/1023)^2.2f + 0.5
}

TEST(GammaParams, RegisterWritesFreeTablesAndGrayWritesAllChannels)
{
    CSimpleGammaParams set;
    set.BuildLUT(Mono8);
    ASSERT_EQ(set.GetLUTTableParams().GetSize(), 256u);
    ASSERT_TRUE(set.SetFloatNodeValue("GrayGain", 2.0));
    EXPECT_EQ(set.GetLUTTableParams().GetSize(), 0u);
    EXPECT_EQ(set.GetLUTTableParams().GetRedTable(), nullptr);
    for (auto channel : {CSimpleGammaParams::kRed, CSimpleGammaParams::kGreen, CSimpleGammaParams::kBlue})
        EXPECT_EQ(set.GetGain(channel), 2.0);
    ASSERT_TRUE(set.SetFloatNodeValue("GreenGain", 3.0));
    double gray = 0;
    ASSERT_TRUE(set.GetFloatNodeValue("GrayGain", gray));
    EXPECT_EQ(gray, 2.0); // reads red
    ASSERT_TRUE(set.SetFloatNodeValue("BlueOffset", 0.25));
    ASSERT_TRUE(set.SetFloatNodeValue("GrayGamma", 0.5));
    EXPECT_EQ(set.GetOffset(CSimpleGammaParams::kBlue), 0.25);
    EXPECT_EQ(set.GetGamma(CSimpleGammaParams::kGreen), 0.5);
    set.BuildLUT(Mono8);
    EXPECT_EQ(set.GetLUTTableParams().GetSize(), 256u);
    ASSERT_TRUE(set.SetBooleanNodeValue("EnableInverse", true));
    EXPECT_EQ(set.GetLUTTableParams().GetSize(), 0u);
}

TEST(GammaParams, FileRoundTripAndExactText)
{
    CTempFile file("gamma");
    CSimpleGammaParams set;
    ASSERT_TRUE(set.SetFloatNodeValue("RedGamma", 2.2));
    ASSERT_TRUE(set.SetFloatNodeValue("GreenGain", 1.5));
    ASSERT_TRUE(set.SetFloatNodeValue("BlueOffset", -0.126));
    ASSERT_TRUE(set.SetBooleanNodeValue("EnableInverse", true));
    set.BuildLUT(RGB8Packed);
    ASSERT_TRUE(set.SetStringNodeValue("SaveXML", file.Path()));
    EXPECT_EQ(file.Text(), "<?xml version=\"1.0\"?>\n"
                           "<values>\n"
                           "\t<color channel=\"Red\">\n\t\t<Gamma value=\"2.20\" />\n\t\t<Gain value=\"1.00\" />\n"
                           "\t\t<Offset value=\"0.00\" />\n\t</color>\n"
                           "\t<color channel=\"Green\">\n\t\t<Gamma value=\"1.00\" />\n\t\t<Gain value=\"1.50\" />\n"
                           "\t\t<Offset value=\"0.00\" />\n\t</color>\n"
                           "\t<color channel=\"Blue\">\n\t\t<Gamma value=\"1.00\" />\n\t\t<Gain value=\"1.00\" />\n"
                           "\t\t<Offset value=\"-0.13\" />\n\t</color>\n"
                           "\t<Other>\n\t\t<Inverse value=\"1\" />\n\t</Other>\n"
                           "</values>\n");

    CSimpleGammaParams loaded;
    loaded.BuildLUT(Mono8);
    ASSERT_TRUE(loaded.SetStringNodeValue("LoadXML", file.Path()));
    bool flag = false;
    ASSERT_TRUE(loaded.GetBooleanNodeValue("IsXMLLoaded", flag));
    EXPECT_TRUE(flag);
    EXPECT_EQ(loaded.GetLUTTableParams().GetSize(), 0u); // a load frees the tables
    EXPECT_DOUBLE_EQ(loaded.GetGamma(CSimpleGammaParams::kRed), 2.2);
    EXPECT_DOUBLE_EQ(loaded.GetGain(CSimpleGammaParams::kGreen), 1.5);
    EXPECT_DOUBLE_EQ(loaded.GetOffset(CSimpleGammaParams::kBlue), -0.13); // two decimals by design
    EXPECT_TRUE(loaded.GetInverse());
}

TEST(GammaParams, GrayFileSetsAllChannelsAndSavesOneColour)
{
    CTempFile in("gamma_gray_in");
    CTempFile out("gamma_gray_out");
    in.Write("<values><color channel=\"Gray\"><Gamma value=\"0.45\"/><Gain value=\"2\"/>"
             "<Offset value=\"0.1\"/></color><Other><Inverse value=\"yes\"/></Other></values>");
    CSimpleGammaParams set;
    ASSERT_TRUE(set.LoadXMLFile(in.Path()));
    for (auto channel : {CSimpleGammaParams::kRed, CSimpleGammaParams::kGreen, CSimpleGammaParams::kBlue}) {
        EXPECT_EQ(set.GetGamma(channel), 0.45);
        EXPECT_EQ(set.GetGain(channel), 2.0);
        EXPECT_EQ(set.GetOffset(channel), 0.1);
    }
    EXPECT_TRUE(set.GetInverse());
    EXPECT_TRUE(set.IsMono());
    ASSERT_TRUE(set.SaveXMLFile(out.Path()));
    const std::string text = out.Text();
    EXPECT_NE(text.find("channel=\"Gray\""), std::string::npos);
    EXPECT_EQ(text.find("channel=\"Red\""), std::string::npos);
    EXPECT_NE(text.find("<Gamma value=\"0.45\" />"), std::string::npos);
}

TEST(GammaParams, MalformedOrHostileFilesChangeNothing)
{
    CTempFile file("gamma_bad");
    const char* texts[] = {
        "",                                                                   // empty
        "<values><color channel=\"Red\">",                                    // truncated
        "<other><color channel=\"Red\"><Gamma value=\"3\"/></color></other>", // no values
        "\xff\xfe\x00garbage",                                                // not XML
    };
    for (const char* text : texts) {
        file.Write(text);
        CSimpleGammaParams set;
        ASSERT_TRUE(set.SetFloatNodeValue("GrayGamma", 2.2));
        set.BuildLUT(Mono8);
        EXPECT_FALSE(set.LoadXMLFile(file.Path()));
        EXPECT_EQ(set.GetGamma(CSimpleGammaParams::kRed), 2.2f);
        EXPECT_EQ(set.GetLUTTableParams().GetSize(), 256u);
        EXPECT_FALSE(set.IsXMLLoaded());
    }
    CSimpleGammaParams set;
    EXPECT_FALSE(set.LoadXMLFile("/nonexistent/folder/gamma.xml"));
    EXPECT_FALSE(set.IsXMLLoaded());

    // Hostile numbers load, and the tables built from them stay in range.
    file.Write("<values><color channel=\"Red\"><Gamma value=\"nan\"/><Gain value=\"1e308\"/>"
               "<Offset value=\"-inf\"/></color><color channel=\"Green\"><Gamma value=\"x\"/></color>"
               "<color channel=\"Blue\"><Gamma value=\"-1e308\"/><Gain value=\"1e-308\"/></color></values>");
    ASSERT_TRUE(set.LoadXMLFile(file.Path()));
    EXPECT_EQ(set.GetGamma(CSimpleGammaParams::kGreen), 0.0); // not a number reads as 0
    for (uint32_t type : {Mono8, Mono16}) {
        set.BuildLUT(type);
        const CSimpleLUTTableParams& lut = set.GetLUTTableParams();
        for (uint32_t i = 0; i < lut.GetSize(); ++i) {
            ASSERT_LE(lut.GetRedTable()[i], lut.GetSize() - 1);
            ASSERT_LE(lut.GetBlueTable()[i], lut.GetSize() - 1);
        }
    }
}

// --------------------------------------------------------- lookup-table set

TEST(LUTTableParams, RegisterSemantics)
{
    CSimpleLUTTableParams set;
    for (uint32_t selector = 0; selector < 4; ++selector) {
        WriteU32(set, 1, selector);
        for (uint32_t i : {0u, 1u, 255u, 4096u, 65535u}) {
            WriteU32(set, 2, i);
            EXPECT_EQ(ReadU32(set, 3), i);
        }
    }
    WriteU32(set, 1, 5); // no such channel: reads and writes do nothing
    WriteU32(set, 2, 10);
    EXPECT_EQ(ReadU32(set, 3), 0xDEADBEEFu);
    WriteU32(set, 3, 99);
    EXPECT_EQ(set.GetRedTable()[10], 10);
    EXPECT_EQ(set.GetEntryCount(), 0u);

    WriteU32(set, 1, 0);
    WriteU32(set, 2, 65536); // beyond the table
    EXPECT_EQ(ReadU32(set, 3), 0xDEADBEEFu);
    WriteU32(set, 3, 7);
    EXPECT_EQ(set.GetEntryCount(), 0u);

    // The node carries 32 bits; the table keeps the low 16.
    ASSERT_TRUE(set.SetIntegerNodeValue("LUTIndex", 3));
    ASSERT_TRUE(set.SetIntegerNodeValue("LUTValue", 70000));
    EXPECT_EQ(set.GetRedTable()[3], 4464);

    WriteU32(set, 1, 3); // grayscale: writes all three, reads red
    WriteU32(set, 2, 20);
    WriteU32(set, 3, 1234);
    EXPECT_EQ(set.GetGreenTable()[20], 1234);
    EXPECT_EQ(set.GetBlueTable()[20], 1234);
    EXPECT_EQ(ReadU32(set, 3), 1234u);
    EXPECT_EQ(set.GetEntryCount(), 21u); // stores of every channel count

    set.FreeTables(); // a freed set is never dereferenced
    EXPECT_EQ(ReadU32(set, 3), 0xDEADBEEFu);
    WriteU32(set, 2, 0);
    WriteU32(set, 3, 1);
    EXPECT_EQ(ReadU32(set, 3), 0xDEADBEEFu);
}

TEST(LUTTableParams, ResizeAndFree)
{
    CSimpleLUTTableParams set;
    WriteU32(set, 2, 5);
    WriteU32(set, 3, 1);
    set.SetGrayscale(true);
    set.Resize(256);
    EXPECT_EQ(set.GetSize(), 256u);
    EXPECT_EQ(set.GetEntryCount(), 0u);
    EXPECT_FALSE(set.IsGrayscale());
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(set.GetBlueTable()[i], i);
    set.Resize(0);
    EXPECT_EQ(set.GetSize(), 0u);
    EXPECT_EQ(set.GetRedTable(), nullptr);
}

// Fills entries 0 ... count - 1 through the registers, red = i + 1,
// green = i + 2, blue = i + 3.
void FillThroughRegisters(CSimpleLUTTableParams& set, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        WriteU32(set, 2, i);
        for (uint32_t c = 0; c < 3; ++c) {
            WriteU32(set, 1, c);
            WriteU32(set, 3, i + 1 + c);
        }
    }
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(LUTTableParams, FileRoundTripKeepsEveryEntryAndDoesNotGrow)
{
    CTempFile first("lut_first");
    CTempFile second("lut_second");
    CSimpleLUTTableParams set;
    set.Resize(256);
    FillThroughRegisters(set, 256);
    EXPECT_EQ(set.GetEntryCount(), 256u); // entry 255 is saved too
    ASSERT_TRUE(set.SetStringNodeValue("SaveXML", first.Path()));
    const std::string text = first.Text();
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n<values>\n\t<color channel=\"Red\">\n"
                         "\t\t<LUT index=\"0\" value=\"1\" />\n",
                         0),
              0u);
    EXPECT_EQ(Count(text, "<LUT "), 3u * 256u);
    EXPECT_NE(text.find("<LUT index=\"255\" value=\"258\" />"), std::string::npos);

    CSimpleLUTTableParams loaded;
    loaded.Resize(256);
    ASSERT_TRUE(loaded.SetStringNodeValue("LoadXML", first.Path()));
    bool flag = false;
    ASSERT_TRUE(loaded.GetBooleanNodeValue("IsXMLLoaded", flag));
    EXPECT_TRUE(flag);
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(loaded.GetRedTable()[i], i + 1);
        ASSERT_EQ(loaded.GetGreenTable()[i], i + 2);
        ASSERT_EQ(loaded.GetBlueTable()[i], i + 3);
    }
    ASSERT_TRUE(loaded.SaveXMLFile(second.Path()));
    EXPECT_EQ(second.Text(), text); // a load and save cycle writes the same file
}

TEST(LUTTableParams, GrayscaleFileSetsAllTablesAndSavesOneChannel)
{
    CTempFile in("lut_gray_in");
    CTempFile out("lut_gray_out");
    std::string text = "<values><color channel=\"Grayscale\">";
    for (int i = 0; i < 256; ++i)
        text += "<LUT index=\"" + std::to_string(i) + "\" value=\"" + std::to_string(255 - i) + "\"/>";
    in.Write(text + "</color></values>");
    CSimpleLUTTableParams set;
    set.Resize(256);
    ASSERT_TRUE(set.LoadXMLFile(in.Path()));
    EXPECT_TRUE(set.IsGrayscale());
    EXPECT_EQ(set.GetEntryCount(), 256u);
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(set.GetRedTable()[i], 255 - i);
        ASSERT_EQ(set.GetGreenTable()[i], 255 - i);
        ASSERT_EQ(set.GetBlueTable()[i], 255 - i);
    }
    ASSERT_TRUE(set.SaveXMLFile(out.Path()));
    const std::string saved = out.Text();
    EXPECT_EQ(Count(saved, "<color "), 1u);
    EXPECT_NE(saved.find("channel=\"Grayscale\""), std::string::npos);
    EXPECT_EQ(Count(saved, "<LUT "), 256u);
}

TEST(LUTTableParams, HostileEntriesAreSkippedOrSaturated)
{
    CTempFile file("lut_hostile");
    file.Write("<values><color channel=\"Red\">"
               "<LUT index=\"65537\" value=\"9\"/>"                // beyond the table: not entry 1
               "<LUT index=\"18446744073709551617\" value=\"9\"/>" // beyond 64 bits
               "<LUT index=\"4\" value=\"70000\"/>"                // saturates
               "<LUT index=\"5\" value=\"abc\"/>"                  // not a number: 0
               "<LUT index=\"-1\" value=\"77\"/>"                  // not unsigned: index 0
               "</color><color channel=\"Purple\"><LUT index=\"6\" value=\"1\"/></color>"
               "<color><LUT index=\"7\" value=\"1\"/></color></values>");
    CSimpleLUTTableParams set;
    ASSERT_TRUE(set.LoadXMLFile(file.Path()));
    EXPECT_EQ(set.GetRedTable()[1], 1);
    EXPECT_EQ(set.GetRedTable()[4], 65535);
    EXPECT_EQ(set.GetRedTable()[5], 0);
    EXPECT_EQ(set.GetRedTable()[0], 77);
    EXPECT_EQ(set.GetRedTable()[6], 6);
    EXPECT_EQ(set.GetRedTable()[7], 7);
    EXPECT_EQ(set.GetEntryCount(), 6u);
    EXPECT_TRUE(set.IsXMLLoaded());
}

TEST(LUTTableParams, UnreadableFilesChangeNothing)
{
    CTempFile file("lut_bad");
    CSimpleLUTTableParams set;
    set.Resize(256);
    FillThroughRegisters(set, 3);
    for (const char* text : {"", "not xml at all", "<lut><color channel=\"Red\"/></lut>", "<values><color"}) {
        file.Write(text);
        EXPECT_FALSE(set.LoadXMLFile(file.Path()));
    }
    EXPECT_FALSE(set.LoadXMLFile("/nonexistent/lut.xml"));
    EXPECT_FALSE(set.IsXMLLoaded());
    EXPECT_EQ(set.GetEntryCount(), 3u);
    EXPECT_EQ(set.GetRedTable()[2], 3);
    EXPECT_FALSE(set.SaveXMLFile("/nonexistent/folder/lut.xml"));
}

// ----------------------------------------------------- lookup-table algorithm

// Red = i + 1, green = i + 2, blue = i + 3 (low 16 bits): a channel or place
// mix-up shows as an offset of the wrong size.
void DistinctTables(CSimpleLUTTableParams& set)
{
    const uint32_t n = set.GetSize();
    for (uint32_t i = 0; i < n; ++i) {
        set.GetRedTable()[i] = static_cast<uint16_t>(i + 1);
        set.GetGreenTable()[i] = static_cast<uint16_t>(i + 2);
        set.GetBlueTable()[i] = static_cast<uint16_t>(i + 3);
    }
}

// 256 entries per channel, each a random 16-bit value drawn from the seed.
void RandomEightBitTables(CSimpleLUTTableParams& set, uint32_t seed)
{
    set.Resize(256);
    std::mt19937 random(seed);
    for (uint16_t* table : {set.GetRedTable(), set.GetGreenTable(), set.GetBlueTable()})
        for (uint32_t i = 0; i < 256; ++i)
            table[i] = static_cast<uint16_t>(random());
}

// The offset of the table a sample goes through (1 red, 2 green, 3 blue),
// per format, sample index within the pixel, pixel x and line y.
int ExpectedOffset(uint32_t type, uint32_t sample, uint32_t x, uint32_t y)
{
    BayerOrder order;
    uint32_t bits;
    if (UnpackedBayerOf(type, order, bits)) {
        switch (BayerColourAt(order, x, y)) {
        case BayerColour::Red: return 1;
        case BayerColour::Green: return 2;
        case BayerColour::Blue: return 3;
        }
    }
    uint32_t samples = 0;
    bool bgr = false;
    if (WordSamplesOf(type, samples, bgr))
        return bgr ? 3 - static_cast<int>(sample) : static_cast<int>(sample) + 1;
    switch (type) {
    case Mono8: return 1;
    case RGB8Packed:
    case RGBA8Packed:
    case RGB16Packed: return static_cast<int>(sample) + 1;
    case BGR8Packed:
    case BGRA8Packed: return 3 - static_cast<int>(sample);
    }
    return 0;
}

// Every 8-bit sample of output is its channel's table entry for the same
// sample of input; the fourth sample of a four-channel pixel is 255.
void ExpectOneLookupPerSample(CImageBitmap& input, CImageBitmap& output, uint32_t type, uint32_t w, uint32_t h,
                              const uint16_t* const tables[3])
{
    const uint32_t bytesPerPixel = BitsPerPixel(type) / 8;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t s = 0; s < bytesPerPixel; ++s) {
                const uint32_t at = x * bytesPerPixel + s;
                const uint8_t in = input.GetRawData(y)[at];
                const uint8_t expected = s == 3 ? 255
                                                : static_cast<uint8_t>(tables[ExpectedOffset(type, s, x, y) - 1][in]);
                ASSERT_EQ(output.GetRawData(y)[at], expected) << x << "," << y << " sample " << s;
            }
}

// The input mapped into an output of its geometry (padding marked) and then
// in place: one lookup per sample both times, the padding left alone.
void ExpectLookupsIntoMarkedOutputAndInPlace(CSimpleLUTTable& algorithm, CSimpleLUTTableParams& set,
                                             CImageBitmap& input, uint32_t padX, uint32_t padY)
{
    const SBitmapGeometry g = GeometryOf(input);
    const uint16_t* const tables[3] = {set.GetRedTable(), set.GetGreenTable(), set.GetBlueTable()};
    CImageBitmap output;
    test::MakeMarked(output, g.pixelType, g.sizeX, g.sizeY, padX, padY);
    ASSERT_TRUE(algorithm.Execute(&input, &output, &set, nullptr));
    EXPECT_TRUE(test::PaddingUntouched(output));
    ExpectOneLookupPerSample(input, output, g.pixelType, g.sizeX, g.sizeY, tables);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(algorithm.Execute(&input, &input, &set, nullptr));
    EXPECT_TRUE(test::SamePixels(input, output));
}

TEST(LUTTable, EveryFormatRoutesEverySampleThroughItsChannel)
{
    const uint32_t formats[] = {Mono8, BayerGR8, BayerRG8, BayerGB8, BayerBG8, Mono16, BayerGR16, BayerRG16, BayerGB16,
                                BayerBG16, RGB8Packed, BGR8Packed, RGBA8Packed, BGRA8Packed, RGB16Packed,
                                // Deeper than 8 bits, each sample in a 16-bit word.
                                Mono10, Mono12, Mono14, BayerGR10, BayerRG10, BayerGB12, BayerBG12, RGB10Packed,
                                BGR10Packed, RGB12Packed, BGR12Packed};
    CSimpleLUTTable algorithm;
    for (uint32_t type : formats) {
        for (uint32_t padX : {0u, 3u}) {
            SCOPED_TRACE(::testing::Message() << std::hex << type << " padding " << padX);
            const uint32_t w = 5, h = 4;
            CImageBitmap input, output;
            test::MakeRandom(input, type, w, h, padX, 2);
            test::MakeMarked(output, type, w, h, padX, 2);
            CSimpleLUTTableParams set;
            DistinctTables(set);
            ASSERT_TRUE(algorithm.Execute(&input, &output, &set, nullptr));
            EXPECT_EQ(set.IsGrayscale(), IsMonochrome(type));
            EXPECT_TRUE(test::PaddingUntouched(output));
            const uint32_t bytesPerSample = SampleDepthBits(type) == 8 ? 1 : 2;
            const uint32_t bytesPerPixel = BitsPerPixel(type) / 8;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    for (uint32_t s = 0; s < bytesPerPixel / bytesPerSample; ++s) {
                        const uint32_t at = x * bytesPerPixel + s * bytesPerSample;
                        if (bytesPerSample == 1) {
                            const uint8_t in = input.GetRawData(y)[at];
                            const uint8_t out = output.GetRawData(y)[at];
                            if (s == 3)
                                ASSERT_EQ(out, 255) << "alpha at " << x << "," << y;
                            else
                                ASSERT_EQ(out, static_cast<uint8_t>(in + ExpectedOffset(type, s, x, y)))
                                    << x << "," << y << " sample " << s;
                        } else {
                            uint16_t in, out;
                            std::memcpy(&in, input.GetRawData(y) + at, 2);
                            std::memcpy(&out, output.GetRawData(y) + at, 2);
                            ASSERT_EQ(out, static_cast<uint16_t>(in + ExpectedOffset(type, s, x, y)))
                                << x << "," << y << " sample " << s;
                        }
                    }
        }
    }
}

// The 8-bit paths map whole words per step and finish each line sample by
// sample; widths around the step sizes, odd line padding (lines not
// word-aligned) and in-place runs must give the same bytes as one lookup
// per sample, and leave the padding alone.
TEST(LUTTable, EightBitWidthsAroundTheStepMatchOneLookupPerSample)
{
    CSimpleLUTTable algorithm;
    CSimpleLUTTableParams set;
    RandomEightBitTables(set, 11);
    for (uint32_t type : {Mono8, BayerRG8, BayerGB8, RGB8Packed, BGR8Packed, RGBA8Packed, BGRA8Packed}) {
        for (uint32_t w : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 24u, 25u, 31u, 33u, 47u, 64u, 97u}) {
            SCOPED_TRACE(::testing::Message() << std::hex << type << std::dec << " width " << w);
            const uint32_t padX = 5, padY = 1;
            CImageBitmap input;
            test::MakeRandom(input, type, w, 3, padX, padY, w);
            ExpectLookupsIntoMarkedOutputAndInPlace(algorithm, set, input, padX, padY);
            if (HasFatalFailure())
                return;
        }
    }
}

// Every byte value, in every position of a 32- or 64-byte step and the rest
// after it, through the vector path and the plain one: both give
// table[value]. Widths below, at and around one and two 64-byte steps (the
// rest of a 64-byte step goes through masks) and lines at odd addresses;
// the padding keeps its bytes. The vector widths of the eight-bit lookups,
// each against the plain path: the lookup table has no SSE2 form (at SSE2
// it runs the plain path, which these tests compare against).
using LUTTableWidths = test::CVectorWidthTest;
const simd::ELanes kLUTWidths[] = {simd::ELanes::AVX2, simd::ELanes::AVX512VBMI};
INSTANTIATE_TEST_SUITE_P(Widths, LUTTableWidths, ::testing::ValuesIn(kLUTWidths), test::WidthName);

TEST_P(LUTTableWidths, Mono8EveryValueOnTheVectorAndThePlainPath)
{
    CSimpleLUTTableParams set;
    set.Resize(256);
    std::mt19937 random(5);
    for (uint32_t i = 0; i < 256; ++i)
        set.GetRedTable()[i] = static_cast<uint16_t>(random());
    const uint32_t h = 32;
    for (uint32_t w : {1u, 31u, 63u, 64u, 65u, 127u, 128u, 256u + 37u})
        for (simd::ELanes lanes : {Width(), simd::ELanes::Scalar}) {
            SCOPED_TRACE(::testing::Message() << simd::LanesName(lanes) << " width " << w);
            CImageBitmap input;
            ASSERT_TRUE(input.Resize(Mono8, w, h, w % 2, 0));
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    input.GetRawData(y)[x] = static_cast<uint8_t>(x + 7 * y);
            CSimpleLUTTable algorithm;
            algorithm.LimitLanes(lanes);
            ExpectLookupsIntoMarkedOutputAndInPlace(algorithm, set, input, w % 2, 0);
            if (HasFatalFailure())
                return;
        }
}

// The four-byte layouts take 32 pixels a step on the vector path and the
// rest of a line one by one. Every width from none to two steps and a rest,
// lines that start at odd addresses, in place or not, and (on the widest
// image) every byte value at every byte of a pixel: both paths give one
// lookup per sample and leave the padding alone.
TEST_P(LUTTableWidths, FourBytePixelsOfEveryWidthOnTheVectorAndThePlainPath)
{
    // The four-byte pixels have no AVX-512 form: that width runs their AVX2 one.
    WidestPath(simd::ELanes::AVX2);
    CSimpleLUTTableParams set;
    RandomEightBitTables(set, 17);
    std::vector<uint32_t> widths(67);
    std::iota(widths.begin(), widths.end(), 1u);
    widths.push_back(256 + 37);
    for (simd::ELanes lanes : {Width(), simd::ELanes::Scalar}) {
        CSimpleLUTTable algorithm;
        algorithm.LimitLanes(lanes);
        for (uint32_t type : {RGBA8Packed, BGRA8Packed})
            for (uint32_t w : widths)
                for (uint32_t padX : {1u, 6u}) {
                    SCOPED_TRACE(::testing::Message() << simd::LanesName(lanes) << " " << std::hex << type << std::dec
                                                      << " width " << w << " padding " << padX);
                    CImageBitmap input;
                    test::MakeRandom(input, type, w, 3, padX, 0, w);
                    if (w > 256)
                        for (uint32_t y = 0; y < 3; ++y)
                            for (uint32_t i = 0; i < 4 * w; ++i)
                                input.GetRawData(y)[i] = static_cast<uint8_t>(i / 4 + 85 * (i % 4) + y);
                    ExpectLookupsIntoMarkedOutputAndInPlace(algorithm, set, input, padX, 0);
                    if (HasFatalFailure())
                        return;
                }
    }
}

// Identity tables take a copying path; a table that differs in one entry
// (the first or the last, in any channel) must not. Odd widths around the
// copy's step, any alpha, into another bitmap and in place: one lookup per
// sample either way.
TEST(LUTTable, IdentityTablesAndTablesOneEntryOffGiveOneLookupPerSample)
{
    struct SChange
    {
        int channel; // -1: none
        uint32_t entry;
    };
    const SChange changes[] = {{-1, 0}, {0, 0}, {1, 255}, {2, 255}, {2, 0}, {0, 128}};
    for (const SChange& change : changes) {
        CSimpleLUTTableParams set;
        set.Resize(256);
        if (change.channel >= 0) {
            uint16_t* const tables[3] = {set.GetRedTable(), set.GetGreenTable(), set.GetBlueTable()};
            tables[change.channel][change.entry] = static_cast<uint16_t>(255 - change.entry);
        }
        CSimpleLUTTable algorithm;
        for (uint32_t type : {RGB8Packed, BGR8Packed, RGBA8Packed, BGRA8Packed})
            for (uint32_t w : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 33u}) {
                SCOPED_TRACE(::testing::Message() << "channel " << change.channel << " entry " << change.entry
                                                  << std::hex << " type " << type << std::dec << " width " << w);
                CImageBitmap input;
                test::MakeRandom(input, type, w, 3, 3, 1, w + 100 * change.channel);
                // Every channel meets the changed entry somewhere.
                for (uint32_t i = 0; i < BitsPerPixel(type) / 8; ++i)
                    input.GetRawData(1)[i] = static_cast<uint8_t>(change.entry);
                ExpectLookupsIntoMarkedOutputAndInPlace(algorithm, set, input, 3, 1);
                if (HasFatalFailure())
                    return;
            }
    }
}

// Images tall enough for their lines to be split into bands on threads: every
// sample of every 8-bit format still takes its own channel's entry.
TEST(LUTTable, TallEightBitImagesInBandsMatchOneLookupPerSample)
{
    CSimpleLUTTable algorithm;
    CSimpleLUTTableParams set;
    RandomEightBitTables(set, 12);
    const uint16_t* const tables[3] = {set.GetRedTable(), set.GetGreenTable(), set.GetBlueTable()};
    for (uint32_t type : {Mono8, BayerGB8, RGB8Packed, BGRA8Packed}) {
        SCOPED_TRACE(::testing::Message() << std::hex << type);
        const uint32_t w = 45, h = 301;
        CImageBitmap input, output;
        test::MakeRandom(input, type, w, h, 0, 0, 3);
        ASSERT_TRUE(algorithm.Execute(&input, &output, &set, nullptr));
        ExpectOneLookupPerSample(input, output, type, w, h, tables);
        if (HasFatalFailure())
            return;
    }
}

// Large 8-bit Bayer images map pairs of samples through tables of pairs:
// every order, an odd width (a last sample without its pair), padding and
// lines at odd addresses, in bands, in place and not: one lookup per sample.
TEST(LUTTable, LargeBayerImagesMappedInPairsMatchOneLookupPerSample)
{
    CSimpleLUTTable algorithm;
    CSimpleLUTTableParams set;
    RandomEightBitTables(set, 14);
    for (uint32_t type : {BayerGR8, BayerRG8, BayerGB8, BayerBG8}) {
        SCOPED_TRACE(::testing::Message() << std::hex << type);
        CImageBitmap input;
        test::MakeRandom(input, type, 1025, 257, 3, 1, type);
        ExpectLookupsIntoMarkedOutputAndInPlace(algorithm, set, input, 3, 1);
        if (HasFatalFailure())
            return;
    }
}

// Every Bayer order and the colour layouts, split into any number of bands
// on odd, padded images: the same bytes as one band.
TEST(LUTTable, EveryBandCountEqualsOneBand)
{
    CSimpleLUTTable algorithm;
    CSimpleLUTTableParams set;
    RandomEightBitTables(set, 13);
    for (uint32_t type : {BayerGR8, BayerRG8, BayerGB8, BayerBG8, RGB8Packed, BGRA8Packed}) {
        SCOPED_TRACE(::testing::Message() << std::hex << type);
        CImageBitmap input;
        test::MakeRandom(input, type, 45, 33, 3, 1, 4);
        test::ExpectEqualForEveryBandCount(
            [&](CImageBitmap& out) { return algorithm.Execute(&input, &out, &set, nullptr); },
            [](const CImageBitmap& a, const CImageBitmap& b) { return test::SameBytes(a, b); });
    }
}

TEST(LUTTable, LowByteOfEntriesAndAlpha)
{
    CSimpleLUTTable algorithm;
    CSimpleLUTTableParams set;
    set.Resize(256);
    set.GetRedTable()[7] = 300;
    CImageBitmap input, output;
    ASSERT_TRUE(input.Resize(Mono8, 1, 1, 0, 0));
    input.GetRawData(0)[0] = 7;
    ASSERT_TRUE(algorithm.Execute(&input, &output, &set, nullptr));
    EXPECT_EQ(output.GetRawData(0)[0], 44);

    ASSERT_TRUE(input.Resize(RGBA8Packed, 1, 1, 0, 0));
    const uint8_t pixel[4] = {1, 2, 3, 0};
    std::memcpy(input.GetRawData(0), pixel, 4);
    ASSERT_TRUE(algorithm.Execute(&input, &output, &set, nullptr));
    EXPECT_EQ(output.GetRawData(0)[3], 255);

    // A 4096-entry table on an 8-bit image uses its first 256 entries.
    set.Resize(4096);
    DistinctTables(set);
    ASSERT_TRUE(input.Resize(Mono8, 2, 1, 0, 0));
    input.GetRawData(0)[0] = 255;
    ASSERT_TRUE(algorithm.Execute(&input, &output, &set, nullptr));
    EXPECT_EQ(output.GetRawData(0)[0], 0); // 256 -> low byte 0
}

// A table shorter than the format's sample range would leave samples
// unmapped: refused, with nothing written.
TEST(LUTTable, ShortOrFreedTablesAreRefusedAndLeaveOutputUnfilled)
{
    CSimpleLUTTable algorithm;
    for (uint32_t type :
         {Mono16, RGB16Packed, BayerRG16, Mono8, BGRA8Packed, Mono12, BayerRG10, RGB12Packed, Mono8Signed, Mono10Packed,
          BayerGB12Packed, RGB8Planar, RGB12Planar, RGB10V1Packed, RGB10V2Packed, YUV422Packed}) {
        const uint32_t least = 1u << SampleDepthBits(type);
        for (uint32_t size : {0u, 255u, 256u, least - 1}) {
            if (size >= least)
                continue;
            CSimpleLUTTableParams set;
            if (size == 0)
                set.FreeTables();
            else
                set.Resize(size);
            CImageBitmap input, output;
            test::MakeRandom(input, type, 3, 2);
            test::MakeMarked(output, type, 3, 2);
            ASSERT_FALSE(algorithm.Execute(&input, &output, &set, nullptr)) << std::hex << type << " size " << size;
            for (uint32_t i = 0; i < output.GetRawDataSize(); ++i)
                ASSERT_EQ(output.GetRawData(0)[i], test::kPaddingMark) << std::hex << type << " size " << size;
        }
    }
}

// A sample above its format's depth (a hostile camera) takes the table's
// last entry instead of reading past the table.
TEST(LUTTable, SamplesBeyondTheirDepthTakeTheLastEntry)
{
    CSimpleLUTTable algorithm;
    CSimpleLUTTableParams set;
    set.Resize(4096);
    DistinctTables(set);
    CImageBitmap input, output;
    ASSERT_TRUE(input.Resize(Mono12, 3, 1, 0, 0));
    test::SetSample16(input, 0, 0, 5);
    test::SetSample16(input, 1, 0, 4095);
    test::SetSample16(input, 2, 0, 0xFFFF);
    ASSERT_TRUE(algorithm.Execute(&input, &output, &set, nullptr));
    EXPECT_EQ(test::Sample16(output, 0, 0), 6);
    EXPECT_EQ(test::Sample16(output, 1, 0), 4096);
    EXPECT_EQ(test::Sample16(output, 2, 0), 4096);
}

// Formats the tables do not apply to: the output is a copy of the input,
// and the answer says that no table was applied.
TEST(LUTTable, UnhandledFormatsAreCopiedButRefusedAndBadCallsFail)
{
    CSimpleLUTTable algorithm;
    CSimpleLUTTableParams set;
    DistinctTables(set);
    // RGB12V1Packed and two codes no format has.
    for (uint32_t type : {RGB12V1Packed, 0x02180099u, 0x01100099u}) {
        CImageBitmap input, output;
        test::MakeRandom(input, type, 4, 3);
        EXPECT_FALSE(algorithm.Execute(&input, &output, &set, nullptr)) << std::hex << type;
        EXPECT_TRUE(test::SameBytes(input, output)) << std::hex << type;
    }
    CImageBitmap input, output;
    test::MakeRandom(input, Mono8, 4, 3);
    CSimpleGammaParams foreign;
    EXPECT_FALSE(algorithm.Execute(&input, &output, nullptr, nullptr));
    EXPECT_FALSE(algorithm.Execute(&input, &output, &foreign, nullptr));
    EXPECT_FALSE(algorithm.Execute(nullptr, &output, &set, nullptr));
    EXPECT_FALSE(algorithm.Execute(&input, nullptr, &set, nullptr));
}

TEST(LUTTable, InPlaceOnOneBitmap)
{
    CSimpleLUTTable algorithm;
    CSimpleLUTTableParams set;
    DistinctTables(set);
    CImageBitmap image, reference;
    test::MakeRandom(image, BayerGB16, 7, 5, 2, 0);
    ASSERT_TRUE(algorithm.Execute(&image, &reference, &set, nullptr));
    ASSERT_TRUE(algorithm.Execute(&image, &image, &set, nullptr));
    EXPECT_TRUE(test::SamePixels(image, reference));
}

TEST(LUTTable, MatchesOpenCVLut)
{
    CSimpleLUTTable algorithm;
    CSimpleLUTTableParams set;
    set.Resize(256);
    std::mt19937 random(3);
    cv::Mat lut(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i) {
        set.GetRedTable()[i] = static_cast<uint16_t>(random());
        set.GetGreenTable()[i] = static_cast<uint16_t>(random());
        set.GetBlueTable()[i] = static_cast<uint16_t>(random());
        lut.at<cv::Vec3b>(0, i) = cv::Vec3b(static_cast<uint8_t>(set.GetRedTable()[i]),
                                            static_cast<uint8_t>(set.GetGreenTable()[i]),
                                            static_cast<uint8_t>(set.GetBlueTable()[i]));
    }
    for (uint32_t type : {Mono8, RGB8Packed}) {
        const uint32_t w = 97, h = 31;
        CImageBitmap input, output;
        test::MakeRandom(input, type, w, h, 0, 0, type);
        ASSERT_TRUE(algorithm.Execute(&input, &output, &set, nullptr));
        const int cvType = type == Mono8 ? CV_8UC1 : CV_8UC3;
        const cv::Mat in(static_cast<int>(h), static_cast<int>(w), cvType, input.GetRawData(0));
        cv::Mat expected;
        if (type == Mono8) {
            cv::Mat red;
            cv::extractChannel(lut, red, 0);
            cv::LUT(in, red, expected);
        } else {
            cv::LUT(in, lut, expected);
        }
        const cv::Mat out(static_cast<int>(h), static_cast<int>(w), cvType, output.GetRawData(0));
        EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0) << std::hex << type;
    }
}

// ----------------------------------------------------------- gamma algorithm

TEST(Gamma, IdentityCopiesAndAnyChangeRunsTheTables)
{
    CSimpleGamma gamma;
    CSimpleGammaParams set;
    CImageBitmap input, output;
    test::MakeRandom(input, RGB8Packed, 9, 4, 1, 3);
    ASSERT_TRUE(gamma.Execute(&input, &output, &set, nullptr));
    EXPECT_TRUE(test::SameBytes(input, output));
    EXPECT_EQ(set.GetLUTTableParams().GetSize(), 65536u); // no table was built

    // 1.0000001 is not the identity: the tables run (and are rebuilt for 8 bits).
    set.SetFloatNodeValue("BlueGamma", 1.0000001);
    ASSERT_TRUE(gamma.Execute(&input, &output, &set, nullptr));
    EXPECT_EQ(set.GetLUTTableParams().GetSize(), 256u);
    EXPECT_TRUE(test::SamePixels(input, output)); // too small a change to show in 8 bits
}

// Deeper formats get a table of their own depth, and every sample goes
// through it.
TEST(Gamma, CurveOnTenAndTwelveBitFormats)
{
    for (uint32_t type : {Mono10, Mono12, BayerRG12, RGB10Packed}) {
        SCOPED_TRACE(::testing::Message() << std::hex << type);
        CSimpleGamma gamma;
        CSimpleGammaParams set;
        ASSERT_TRUE(set.SetFloatNodeValue("GrayGamma", 0.5));
        const uint32_t depth = SampleDepthBits(type);
        const uint32_t samples = BitsPerPixel(type) / 16;
        CImageBitmap input, output;
        ASSERT_TRUE(input.Resize(type, 4, 1, 0, 0));
        const uint16_t values[] = {0, 1, static_cast<uint16_t>((1u << depth) / 4),
                                   static_cast<uint16_t>((1u << depth) - 1)};
        for (uint32_t x = 0; x < 4; ++x)
            for (uint32_t k = 0; k < samples; ++k)
                test::SetSample16(input, x, 0, values[x], samples, k);
        ASSERT_TRUE(gamma.Execute(&input, &output, &set, nullptr));
        EXPECT_EQ(set.GetLUTTableParams().GetSize(), 1u << depth);
        const double top = (1u << depth) - 1;
        for (uint32_t x = 0; x < 4; ++x)
            for (uint32_t k = 0; k < samples; ++k)
                EXPECT_EQ(test::Sample16(output, x, 0, samples, k),
                          static_cast<uint16_t>(top * std::pow(values[x] * (1.0 / top), 0.5) + 0.5))
                    << x << " sample " << k;
    }
}

TEST(Gamma, CurveOnMono8)
{
    CSimpleGamma gamma;
    CSimpleGammaParams set;
    ASSERT_TRUE(set.SetFloatNodeValue("GrayGamma", 2.2));
    CImageBitmap input, output;
    ASSERT_TRUE(input.Resize(Mono8, 5, 1, 0, 0));
    const uint8_t samples[5] = {0, 64, 128, 192, 255};
    std::memcpy(input.GetRawData(0), samples, 5);
    ASSERT_TRUE(gamma.Execute(&input, &output, &set, nullptr));
    const uint8_t expected[5] = {0, 12, 56, 137, 255};
    EXPECT_EQ(std::memcmp(output.GetRawData(0), expected, 5), 0);
    EXPECT_TRUE(set.IsMono());
}

TEST(Gamma, BadCallsFailWithoutTouchingAnything)
{
    CSimpleGamma gamma;
    CSimpleGammaParams set;
    set.SetFloatNodeValue("GrayGamma", 2.2);
    CSimpleLUTTableParams foreign;
    CImageBitmap input, output;
    test::MakeRandom(input, Mono8, 3, 3);
    EXPECT_FALSE(gamma.Execute(&input, nullptr, &set, nullptr));
    EXPECT_FALSE(gamma.Execute(nullptr, &output, &set, nullptr));
    EXPECT_FALSE(gamma.Execute(&input, &output, nullptr, nullptr));
    EXPECT_FALSE(gamma.Execute(&input, &output, &foreign, nullptr));
    EXPECT_EQ(output.GetRawDataSize(), 0u);
    EXPECT_EQ(set.GetLUTTableParams().GetSize(), 0u);
}

} // namespace
} // namespace ovra
