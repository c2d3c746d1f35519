// The colour matrix: its parameter set, the users' matrix files (also under
// a decimal-comma locale) and the fixed-point multiplication per format.
#include "ColourTestSupport.h"

#include "../imageproc/ImageProcTestSupport.h"

#include "CFileSaveParams.h"
#include "CSimpleMatrixMultRGB.h"
#include "PixelFormats.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ovra {
namespace {

// Row-major names: index i stands for row i / 3 and column i % 3, so i = 5 is Matrix12. The loops
// that call SetElement or GetElement use the same split, which lets one flat array of nine
// describe a matrix.
const char* const kNames[9] = {"Matrix00", "Matrix01", "Matrix02", "Matrix10", "Matrix11",
                               "Matrix12", "Matrix20", "Matrix21", "Matrix22"};

// The stream is a temporary, so it is flushed and closed when the statement ends. That matters
// because callers load the same path straight afterwards.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// Copies the whole stream buffer at once, so tabs and line breaks survive for the indentation
// check. A file that cannot be opened gives an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The variable starts as true, so a getter that leaves it untouched cannot pass for the false that
// several tests expect.
bool IsLoaded(CSimpleMatrixMultRGBParams& set)
{
    bool loaded = true;
    EXPECT_TRUE(set.GetBooleanNodeValue("IsXMLLoaded", loaded));
    return loaded;
}

TEST(MatrixParams, NewSetIsIdentityAndSavesNineElements)
{
    CSimpleMatrixMultRGBParams set;
    for (int i = 0; i < 9; ++i) {
        // -7 is neither of the two legal defaults, so a getter that reports success without
        // writing a value is noticed.
        double value = -7;
        ASSERT_TRUE(set.GetFloatNodeValue(kNames[i], value)) << kNames[i];
        // In a flattened 3x3 matrix the diagonal sits at 0, 4 and 8, the indices divisible by
        // four.
        EXPECT_EQ(value, i % 4 == 0 ? 1.0 : 0.0) << kNames[i];
    }
    EXPECT_FALSE(IsLoaded(set));

    test::CTempDir dir;
    const std::string path = dir.File("m.xml");
    // Writing this node acts as a command: the file is read back on the next line, so it must be
    // complete when the call returns.
    ASSERT_TRUE(set.SetStringNodeValue("SaveXML", path));
    const std::string text = ReadText(path);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(text.c_str()));
    std::vector<std::pair<std::string, std::string>> elements;
    for (pugi::xml_node element : document.child("values").children("Matrix"))
        elements.emplace_back(element.attribute("id").value(), element.attribute("value").value());
    // The attributes are compared as text and in document order, so whole numbers have to be
    // written as "1" and "0", with no decimal point, row by row.
    const std::vector<std::pair<std::string, std::string>> expected = {{"00", "1"}, {"01", "0"}, {"02", "0"},
                                                                       {"10", "0"}, {"11", "1"}, {"12", "0"},
                                                                       {"20", "0"}, {"21", "0"}, {"22", "1"}};
    EXPECT_EQ(elements, expected);
    // This looks at the raw text because the parser's default options drop the white space between
    // elements.
    EXPECT_NE(text.find("\n\t<Matrix"), std::string::npos) << "tab indentation";
}

TEST(MatrixParams, SaveAndLoadRestoreEveryCoefficientExactlyInAnyLocale)
{
    // Values that a careless text round trip would damage: 0.1 and -1/3 have no exact binary form,
    // 1.0000000000000002 is the next double above 1 and needs 17 significant digits, 1e-300 needs
    // an exponent, and -0.0 must keep its sign. The two values of size 32767 sit on the clamp
    // limits that LoadRules checks, so they must pass unchanged.
    const double values[9] = {0.1, -1.0 / 3.0, 32767.0, -32767.0, 1e-300, 2.5, 1.0000000000000002, -0.0, 123.456};
    // The false round comes first, so the round trip has been checked once before a skip can end
    // the test.
    for (bool comma : {false, true}) {
        test::CScopedNumericLocale locale;
        if (comma && !locale.Active())
            GTEST_SKIP() << "no decimal-comma locale installed";
        SCOPED_TRACE(comma ? "decimal comma" : "C locale");
        CSimpleMatrixMultRGBParams written;
        for (int i = 0; i < 9; ++i)
            written.SetElement(i / 3, i % 3, values[i]);
        test::CTempDir dir;
        const std::string path = dir.File("m.xml");
        ASSERT_TRUE(written.SaveXMLFile(path));
        // Nothing else in the file needs a comma, so one found here could only be a decimal
        // separator taken from the locale.
        EXPECT_EQ(ReadText(path).find(','), std::string::npos);
        CSimpleMatrixMultRGBParams read;
        ASSERT_TRUE(read.SetStringNodeValue("LoadXML", path));
        for (int i = 0; i < 9; ++i) {
            const double back = read.GetElement(i / 3, i % 3);
            // The bytes are compared because -0.0 == 0.0 is true and would hide a lost sign.
            EXPECT_EQ(std::memcmp(&values[i], &back, sizeof back), 0) << i << ": " << back;
        }
        EXPECT_TRUE(IsLoaded(read));
    }
}

// One row of the LoadRules table. The expected values are row-major and describe the whole matrix
// after loading, including elements the body never mentions. The loaded flag is what IsXMLLoaded
// reports afterwards, not the result of the LoadXML write, which succeeds in every row.
struct SLoadCase
{
    const char* name;
    const char* body; // children of "values"
    double expected[9];
    bool loaded;
};

TEST(MatrixParams, LoadRules)
{
    // Loading starts from the identity and applies elements in order. With an unknown id, 00 first
    // becomes 5, then 99 puts the identity back and ends the load, so 22 never becomes 7. With a
    // repeated id the later one wins: 21 becomes 2, then 3. A missing value counts as 0, which
    // turns the 1 at 11 into 0, and 50000 is cut to 32767.
    const SLoadCase cases[] = {
        {"clamps",
         R"(<Matrix id="00" value="50000"/><Matrix id="11" value="-50000"/>)",
         {32767, 0, 0, 0, -32767, 0, 0, 0, 1},
         true},
        {"unknown id resets and stops",
         R"(<Matrix id="00" value="5"/><Matrix id="99" value="1"/><Matrix id="22" value="7"/>)",
         {1, 0, 0, 0, 1, 0, 0, 0, 1},
         false},
        {"missing id is 00", R"(<Matrix value="4"/>)", {4, 0, 0, 0, 1, 0, 0, 0, 1}, true},
        {"any element name, document order",
         R"(<Foo id="21" value="2"/><Bar id="21" value="3"/>)",
         {1, 0, 0, 0, 1, 0, 0, 3, 1},
         true},
        {"missing value is 0", R"(<Matrix id="11"/>)", {1, 0, 0, 0, 0, 0, 0, 0, 1}, true},
        {"id 3 is not an element", R"(<Matrix id="3" value="9"/>)", {1, 0, 0, 0, 1, 0, 0, 0, 1}, false},
        {"negative id", R"(<Matrix id="-1" value="9"/>)", {1, 0, 0, 0, 1, 0, 0, 0, 1}, false},
        {"huge id", R"(<Matrix id="99999999999999999999999" value="9"/>)", {1, 0, 0, 0, 1, 0, 0, 0, 1}, false},
        {"nan value", R"(<Matrix id="12" value="nan"/>)", {1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
    };
    for (const SLoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::CTempDir dir;
        const std::string path = dir.File("m.xml");
        // The bodies are fragments, so they get the "values" root here; without that root a file
        // is refused, as UnreadableFilesChangeNothing shows.
        WriteText(path, std::string("<values>") + c.body + "</values>");
        CSimpleMatrixMultRGBParams set;
        // The write succeeds even for a file whose ids are rejected. Only the flag read below
        // tells the two outcomes apart.
        ASSERT_TRUE(set.SetStringNodeValue("LoadXML", path));
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(set.GetElement(i / 3, i % 3), c.expected[i]) << i;
        EXPECT_EQ(IsLoaded(set), c.loaded);
    }
}

// Three ways for a load to fail before any element counts: text cut off inside a tag, a
// well-formed file with another root, and a path where no file was written.
TEST(MatrixParams, UnreadableFilesChangeNothing)
{
    test::CTempDir dir;
    const std::string broken = dir.File("broken.xml");
    WriteText(broken, "<values><Matrix id=\"00\" value=\"2\"");
    const std::string rootless = dir.File("rootless.xml");
    WriteText(rootless, "<other><Matrix id=\"00\" value=\"2\"/></other>");
    for (const std::string& path : {broken, rootless, dir.File("missing.xml")}) {
        CSimpleMatrixMultRGBParams set;
        // A non-identity value set beforehand separates "left alone" from "reset to the identity".
        // The files that exist carry 2 for element 00, so a partly applied load would show in the
        // (0, 0) check.
        set.SetElement(0, 1, 0.5);
        EXPECT_FALSE(set.LoadXMLFile(path));
        EXPECT_EQ(set.GetElement(0, 1), 0.5);
        EXPECT_EQ(set.GetElement(0, 0), 1.0);
        EXPECT_FALSE(IsLoaded(set));
    }
}

// ---- the algorithm --------------------------------------------------------

// Independent model: coefficients and sums per pixel in the named order.
std::vector<uint8_t> ModelMultiply(const std::vector<uint8_t>& in, uint32_t type, const double (&m)[9])
{
    using namespace PixelFormat;
    const bool wide = type == RGB16Packed;
    const uint32_t samples = (type == RGBA8Packed || type == BGRA8Packed) ? 4 : 3;
    const bool bgr = type == BGR8Packed || type == BGRA8Packed;
    const uint32_t bytes = wide ? 2 : 1;
    std::vector<uint8_t> out = in;
    for (size_t p = 0; p < in.size(); p += samples * bytes) {
        // Reads sample i of the pixel at p. Two-byte samples are stored low byte first, so the
        // bytes 0x34, 0x12 give 0x1234.
        auto load = [&](uint32_t i) {
            return wide ? int64_t(in[p + 2 * i] | in[p + 2 * i + 1] << 8) : int64_t(in[p + i]);
        };
        // Brings the samples into red, green, blue order whatever the layout, so the matrix rows
        // and columns mean the same for each format. They come from the input and not from the
        // output, so a row already written cannot influence the next one.
        int64_t rgb[3] = {load(bgr ? 2 : 0), load(1), load(bgr ? 0 : 2)};
        for (uint32_t row = 0; row < 3; ++row) {
            // Each coefficient is first cut toward zero to whole 1/1024ths: 0.9999 becomes 1023
            // and -0.3 becomes -307.
            int64_t sum = 0;
            for (uint32_t col = 0; col < 3; ++col)
                sum += static_cast<int64_t>(std::trunc(m[3 * row + col] * 1024)) * rgb[col];
            // The division comes once, after the three products are added, so their fractions add
            // up instead of being lost one at a time. For 255 and 0.9999 this gives 255 * 1023 /
            // 1024 = 254.75, cut to 254.
            sum /= 1024;
            const int64_t maximum = wide ? 65535 : 255;
            sum = sum < 0 ? 0 : sum > maximum ? maximum : sum;
            // Row 0 yields red, which lies at index 2 in the BGR layouts; green stays in the
            // middle.
            const uint32_t at = bgr ? 2 - row : row;
            if (wide) {
                out[p + 2 * at] = uint8_t(sum);
                out[p + 2 * at + 1] = uint8_t(sum >> 8);
            } else {
                out[p + at] = uint8_t(sum);
            }
        }
        // The fourth byte is set to 255 whatever the input held there.
        if (samples == 4)
            out[p + 3] = 255;
    }
    return out;
}

TEST(MatrixMultRGB, MatchesTheModelForEveryFormatInPlaceAndCopied)
{
    using namespace PixelFormat;
    // The identity, then two matrices that push sums past both ends of the range. The last row of
    // the third one turns (255, 0, 0) into -765, clamped to 0, and (0, 255, 255) into 1402,
    // clamped to 255 for 8-bit samples.
    const double matrices[][9] = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1},
        {0.9999, 0.2, -0.3, -1, 2, 0.5, 0.1, 0.1, 0.8},
        {2, -0.5, 0, 0.25, 0.25, 0.25, -3, 4, 1.5},
    };
    for (uint32_t type : {RGB8Packed, BGR8Packed, RGBA8Packed, BGRA8Packed, RGB16Packed}) {
        for (const auto& m : matrices) {
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(::testing::Message() << std::hex << type << (inPlace ? " in place" : ""));
                CSimpleMatrixMultRGB algorithm;
                CSimpleMatrixMultRGBParams set;
                for (int i = 0; i < 9; ++i)
                    set.SetElement(i / 3, i % 3, m[i]);
                CImageBitmap in, out;
                test::MakeBitmap(in, type, 13, 5);
                test::FillRandom(in, type + 7);
                // The model has to run before Execute, because the in-place case overwrites its
                // own input.
                const std::vector<uint8_t> expected = ModelMultiply(test::PixelBytes(in), type, m);
                IImageBitmap* target = inPlace ? static_cast<IImageBitmap*>(&in) : &out;
                ASSERT_TRUE(algorithm.Execute(&in, target, &set, nullptr));
                EXPECT_EQ(test::PixelBytes(*target), expected);
            }
        }
    }
}

TEST(MatrixMultRGB, SpecifiedPixels)
{
    using namespace PixelFormat;
    // Each case changes one coefficient of the identity; element is its flat row-major index.
    // Element 1 at -1.0 takes green away from red, so 0 - 200 clamps to 0. In BGR the red byte
    // comes last: 200 doubled saturates at 255, while 100 becomes 200.
    struct SCase
    {
        uint32_t type;
        std::vector<uint8_t> pixel;
        int element;
        double value;
        std::vector<uint8_t> expected;
    } cases[] = {
        {RGB8Packed, {255, 0, 0}, 0, 0.9999, {254, 0, 0}},   {RGB8Packed, {0, 200, 0}, 1, -1.0, {0, 200, 0}},
        {BGR8Packed, {10, 20, 200}, 0, 2.0, {10, 20, 255}},  {BGR8Packed, {10, 20, 100}, 0, 2.0, {10, 20, 200}},
        {RGBA8Packed, {1, 2, 3, 4}, 0, 1.0, {1, 2, 3, 255}},
    };
    for (const SCase& c : cases) {
        CSimpleMatrixMultRGB algorithm;
        CSimpleMatrixMultRGBParams set;
        set.SetElement(c.element / 3, c.element % 3, c.value);
        CImageBitmap in, out;
        test::MakeBitmap(in, c.type, 1, 1);
        std::memcpy(in.GetRawData(0), c.pixel.data(), c.pixel.size());
        ASSERT_TRUE(algorithm.Execute(&in, &out, &set, nullptr));
        EXPECT_EQ(test::PixelBytes(out), c.expected);
    }
}

TEST(MatrixMultRGB, RefusalsAndPassThrough)
{
    CSimpleMatrixMultRGB algorithm;
    CSimpleMatrixMultRGBParams set;
    // A factor of 3 on red would be visible if the matrix touched the grey image, so the equality
    // below proves a plain copy.
    set.SetElement(0, 0, 3.0);
    CImageBitmap mono, out;
    test::MakeBitmap(mono, PixelFormat::Mono8, 7, 3, 2, 5);
    test::FillRandom(mono, 3);
    ASSERT_TRUE(algorithm.Execute(&mono, &out, &set, nullptr));
    EXPECT_TRUE(test::SameImage(mono, out));

    // Each refusal below changes a single argument of the call that has just succeeded, so that
    // argument must be the reason.
    CSimpleMatrixMultRGBParams* none = nullptr;
    EXPECT_FALSE(algorithm.Execute(&mono, &out, none, nullptr));
    EXPECT_FALSE(algorithm.Execute(nullptr, &out, &set, nullptr));
    EXPECT_FALSE(algorithm.Execute(&mono, nullptr, &set, nullptr));
    // A set of another class is refused.
    CFileSaveParams other;
    EXPECT_FALSE(algorithm.Execute(&mono, &out, &other, nullptr));
}

TEST(MatrixMultRGB, ExtremeCoefficientsSaturateInsteadOfOverflowing)
{
    // Truncation goes toward zero for both signs: 1023.8976 becomes 1023, and its negative becomes
    // -1023, not -1024.
    EXPECT_EQ(CSimpleMatrixMultRGB::FixedCoefficient(0.9999), 1023);
    EXPECT_EQ(CSimpleMatrixMultRGB::FixedCoefficient(-0.9999), -1023);
    // Converting a double outside the int32_t range, or NaN, with a plain cast is undefined in
    // C++. The function therefore has fixed answers: the nearer limit, and 0 for NaN.
    EXPECT_EQ(CSimpleMatrixMultRGB::FixedCoefficient(1e300), INT32_MAX);
    EXPECT_EQ(CSimpleMatrixMultRGB::FixedCoefficient(-1e300), INT32_MIN);
    EXPECT_EQ(CSimpleMatrixMultRGB::FixedCoefficient(std::nan("")), 0);

    CSimpleMatrixMultRGB algorithm;
    CSimpleMatrixMultRGBParams set;
    // With every sample at 65535, each sum is 3 * 32767 * 1024 * 65535, about 6.6e12, far beyond
    // 32 bits. Wrapped arithmetic could give any value, whereas the right result saturates at
    // 65535.
    for (int i = 0; i < 9; ++i)
        set.SetElement(i / 3, i % 3, 32767.0);
    CImageBitmap in, out;
    test::MakeBitmap(in, PixelFormat::RGB16Packed, 2, 1);
    std::memset(in.GetRawData(0), 0xFF, in.GetRawDataSize());
    ASSERT_TRUE(algorithm.Execute(&in, &out, &set, nullptr));
    // Two pixels of three two-byte samples make twelve bytes.
    EXPECT_EQ(test::PixelBytes(out), std::vector<uint8_t>(12, 0xFF));
}

} // namespace
} // namespace ovra

namespace ovra {
namespace {

// An image tall enough for its lines to be split into bands on threads: each
// line comes out as it does when it is an image of its own (one band), for
// every layout, on the vector and the plain path, in place and not.
TEST(MatrixMultRGB, TallImagesInBandsEqualLineByLine)
{
    CSimpleMatrixMultRGBParams set;
    const double values[9] = {1.2, -0.1, 0.05, 0.3, 0.9, -0.2, -0.4, 0.25, 1.6};
    for (int i = 0; i < 9; ++i)
        set.SetElement(i / 3, i % 3, values[i]);
    for (uint32_t format : {PixelFormat::RGB8Packed, PixelFormat::BGRA8Packed, PixelFormat::RGB16Packed}) {
        for (bool vector : {true, false}) {
            SCOPED_TRACE(::testing::Message() << std::hex << format << (vector ? " vector" : " plain"));
            CSimpleMatrixMultRGB algorithm;
            algorithm.SetUsingSSE(vector);
            CImageBitmap in, out;
            test::MakeBitmap(in, format, 37, 300);
            test::FillRandom(in, 77);
            ASSERT_TRUE(algorithm.Execute(&in, &out, &set, nullptr));
            // The one-line images share format and width with the tall one, so this length serves
            // for the copy and for the comparison.
            const uint32_t lineBytes = in.GetLineSize();
            for (uint32_t y = 0; y < 300; ++y) {
                CImageBitmap line, mapped;
                test::MakeBitmap(line, format, 37, 1);
                std::memcpy(line.GetRawData(0), in.GetRawData(y), lineBytes);
                ASSERT_TRUE(algorithm.Execute(&line, &mapped, &set, nullptr));
                ASSERT_EQ(std::memcmp(mapped.GetRawData(0), out.GetRawData(y), lineBytes), 0) << "line " << y;
            }
            // The in-place run comes last because it overwrites the input that the loop above
            // reads. By then out has been checked line by line and can serve as the reference.
            ASSERT_TRUE(algorithm.Execute(&in, &in, &set, nullptr));
            EXPECT_TRUE(test::SameImage(in, out));
        }
    }
}

// The vector widths of the colour matrix, each against the model and the
// plain path (AVX-VNNI has a three-byte form of its own).
using MatrixMultRGBWidths = test::CVectorWidthTest;
// A TEST_P suite runs only when instantiated: this makes one run for each width in the list and
// labels it with that width's name.
INSTANTIATE_TEST_SUITE_P(Widths, MatrixMultRGBWidths, ::testing::ValuesIn(test::kVectorWidthsWithVNNI),
                         test::WidthName);

// Four-byte pixels take eight (AVX2) or sixteen (SSE2) a step and the rest
// of a line one by one: every width from one to past two steps, lines at
// odd addresses, any fourth byte, coefficients that saturate both ways, in
// place and not, on the vector and the plain path: the model's bytes.
TEST_P(MatrixMultRGBWidths, FourBytePixelsOfEveryWidthMatchTheModelOnEveryPath)
{
    // The four-byte pixels have no AVX-VNNI form: that width runs their AVX2 one.
    WidestPath(simd::ELanes::AVX2);
    using namespace PixelFormat;
    // The second matrix mixes extremes: 31.9 becomes 32665 in 1/1024ths, 0.001 becomes 1 and
    // 0.0009 becomes 0, so a path that rounded instead of truncating would differ.
    const double matrices[][9] = {
        {1.1, -0.05, -0.05, -0.05, 1.1, -0.05, -0.05, -0.05, 1.1},
        {31.9, -31.9, 0.001, -2, 3, -0.5, 0.0009, 1, -1},
    };
    // The widths go from 1 to 34 one at a time and then to 40. With sixteen pixels a step, that
    // covers every possible remainder after one whole step.
    for (uint32_t type : {RGBA8Packed, BGRA8Packed})
        for (const auto& m : matrices)
            for (simd::ELanes lanes : {Width(), simd::ELanes::Scalar})
                for (uint32_t w = 1; w <= 40; w += (w < 34 ? 1 : 6)) {
                    SCOPED_TRACE(::testing::Message()
                                 << std::hex << type << std::dec << " width " << w << " " << simd::LanesName(lanes));
                    CSimpleMatrixMultRGB algorithm;
                    algorithm.LimitLanes(lanes);
                    CSimpleMatrixMultRGBParams set;
                    for (int i = 0; i < 9; ++i)
                        set.SetElement(i / 3, i % 3, m[i]);
                    CImageBitmap in, out;
                    test::MakeBitmap(in, type, w, 3, 1, 0);
                    test::FillRandom(in, w * 3 + type);
                    // Computed once from the untouched input and used for both runs below; the
                    // second run replaces that input.
                    const std::vector<uint8_t> expected = ModelMultiply(test::PixelBytes(in), type, m);
                    ASSERT_TRUE(algorithm.Execute(&in, &out, &set, nullptr));
                    ASSERT_EQ(test::PixelBytes(out), expected);
                    ASSERT_TRUE(algorithm.Execute(&in, &in, &set, nullptr));
                    ASSERT_EQ(test::PixelBytes(in), expected);
                }
}

// Any number of bands on an odd, padded image: the same bytes as one band.
TEST(MatrixMultRGB, EveryBandCountEqualsOneBand)
{
    CSimpleMatrixMultRGBParams set;
    const double values[9] = {1.1, -0.05, -0.05, -0.05, 1.1, -0.05, -0.05, -0.05, 1.1};
    for (int i = 0; i < 9; ++i)
        set.SetElement(i / 3, i % 3, values[i]);
    for (uint32_t format : {PixelFormat::RGB8Packed, PixelFormat::BGRA8Packed, PixelFormat::RGB16Packed})
        for (bool vector : {true, false}) {
            SCOPED_TRACE(::testing::Message() << std::hex << format << (vector ? " vector" : " plain"));
            CSimpleMatrixMultRGB algorithm;
            algorithm.SetUsingSSE(vector);
            CImageBitmap in;
            test::MakeBitmap(in, format, 29, 41, 2, 1);
            test::FillRandom(in, 78);
            // The first callback runs the algorithm on the same unchanged input and reports its
            // success; the second decides whether two outputs are equal.
            test::ExpectEqualForEveryBandCount(
                [&](CImageBitmap& out) { return algorithm.Execute(&in, &out, &set, nullptr); },
                [](const CImageBitmap& a, const CImageBitmap& b) { return test::SameImage(a, b); });
        }
}

} // namespace
} // namespace ovra
