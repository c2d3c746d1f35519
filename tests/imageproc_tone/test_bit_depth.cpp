// Bit-depth change: pack and unpack round trips for odd widths and padded
// lines (one run and line by line must agree), the exact packed bytes, a
// conversion table per format, and the pass-through cases.
#include "ToneTestSupport.h"

#include "CChangeBitDepth.h"
#include "CSimpleAdjustRGBGainParams.h"
#include "PixelFormats.h"

#include <gtest/gtest.h>

#include <vector>

namespace ovra {
namespace {

using namespace PixelFormat;

// Runs one conversion with a new algorithm and a new parameter set, so nothing carries over from
// one call to the next. The depth is set through the "BitDepth" node. If the node refuses it, the
// test is marked failed but the conversion still runs, and the caller gets the result of Execute
// to assert on.
bool Convert(const IImageBitmap& input, IImageBitmap& output, int32_t depth)
{
    CChangeBitDepth algorithm;
    CChangeBitDepthParams params;
    EXPECT_TRUE(params.SetIntegerNodeValue("BitDepth", depth));
    return algorithm.Execute(&input, &output, &params, nullptr);
}

uint32_t TypeOf(const IImageBitmap& bitmap)
{
    // Starts at 0 because the result of GetPixelType is not looked at; a call that stores nothing
    // then gives 0 rather than an indeterminate value.
    uint32_t type = 0;
    bitmap.GetPixelType(type);
    return type;
}

TEST(BitDepth, PackUnpackRoundTripsOddWidthsAndPadding)
{
    const struct
    {
        int32_t depth;
        uint32_t packedType;
        // Low bits of a 16-bit sample that the packed format has no room for: 16 - 12 = 4 and 16 -
        // 10 = 6.
        uint32_t dropBits;
    } depths[] = {{12, Mono12Packed, 4}, {10, Mono10Packed, 6}};
    // Two packed pixels share three bytes, so odd widths leave a last pixel without its partner,
    // and odd widths over several lines make a line start inside a shared byte. The pairs are line
    // padding, then trailing padding.
    for (const auto& d : depths)
        for (uint32_t w = 1; w <= 9; ++w)
            for (uint32_t h = 1; h <= 3; ++h)
                for (auto padding :
                     {std::make_pair(0u, 0u), std::make_pair(0u, 2u), std::make_pair(3u, 1u), std::make_pair(1u, 0u)}) {
                    SCOPED_TRACE(::testing::Message() << d.depth << " bits, " << w << "x" << h << " padding "
                                                      << padding.first << "," << padding.second);
                    CImageBitmap source, packed, unpacked;
                    // The seed differs for each size, but is the same for both depths and all four
                    // paddings of that size.
                    test::MakeRandom(source, Mono16, w, h, padding.first, padding.second, w * 10 + h);
                    // Exact-size outputs whose padding must survive.
                    test::MakeMarked(packed, d.packedType, w, h, padding.first, padding.second);
                    test::MakeMarked(unpacked, Mono16, w, h, padding.first, padding.second);
                    // The outputs already have the right type and size. The marks survive only if
                    // the conversion keeps that buffer and writes nothing but pixel bytes.
                    ASSERT_TRUE(Convert(source, packed, d.depth));
                    EXPECT_EQ(TypeOf(packed), d.packedType);
                    EXPECT_TRUE(test::PaddingUntouched(packed));
                    ASSERT_TRUE(Convert(packed, unpacked, 16));
                    EXPECT_EQ(TypeOf(unpacked), Mono16);
                    EXPECT_TRUE(test::PaddingUntouched(unpacked));
                    for (uint32_t y = 0; y < h; ++y)
                        for (uint32_t x = 0; x < w; ++x) {
                            // Unpacking puts the kept bits back at the top and leaves zeros below.
                            // For example, 0x1234 comes back as 0x1230 after 12 bits and as 0x1200
                            // after 10 bits.
                            const uint16_t v = test::Sample16(source, x, y);
                            ASSERT_EQ(test::Sample16(unpacked, x, y),
                                      static_cast<uint16_t>((v >> d.dropBits) << d.dropBits))
                                << x << "," << y;
                        }
                    // To 8 bits straight from the packed image: the high byte.
                    CImageBitmap eight;
                    // The output starts empty, so the conversion has to size it. Both packed
                    // depths keep at least the upper 8 bits, which is why the result can be
                    // compared with the original source without any loss.
                    ASSERT_TRUE(Convert(packed, eight, 8));
                    for (uint32_t y = 0; y < h; ++y)
                        for (uint32_t x = 0; x < w; ++x)
                            ASSERT_EQ(eight.GetRawData(y)[x], test::Sample16(source, x, y) >> 8) << x << "," << y;
                }
}

TEST(BitDepth, ExactPackedBytes)
{
    // 0xFF 0x31 0x80: pixel 0 = 0xFF << 2 | 1 = 1021, pixel 1 = 0x80 << 2 | 3 = 515.
    CImageBitmap packed, out;
    ASSERT_TRUE(packed.Resize(Mono10Packed, 2, 1, 0, 0));
    const uint8_t bytes[3] = {0xFF, 0x31, 0x80};
    std::memcpy(packed.GetRawData(0), bytes, 3);
    // The 10 bits end up at the top of the 16-bit word, so 1021 reads as 1021 * 64 = 65344 and 515
    // as 32960.
    ASSERT_TRUE(Convert(packed, out, 16));
    EXPECT_EQ(test::Sample16(out, 0, 0), 1021 << 6);
    EXPECT_EQ(test::Sample16(out, 1, 0), 515 << 6);

    // 3 x 2 Mono16 to 10p: line 1 starts in the middle byte 4, one run and
    // line by line (forced by a trailing padding) give the same bytes.
    const uint16_t values[6] = {1 << 6, 2 << 6, 1023 << 6, 3 << 6, 0x155 << 6, 0x2AA << 6};
    const uint8_t expected[9] = {0x00, 0x21, 0x00, 0xFF, 0x33, 0x00, 0x55, 0x21, 0xAA};
    for (uint32_t paddingY : {0u, 3u}) {
        CImageBitmap source, result;
        ASSERT_TRUE(source.Resize(Mono16, 3, 2, 0, paddingY));
        // One copy fills both lines because there is no line padding between them; the trailing
        // padding comes after the last line.
        std::memcpy(source.GetRawData(0), values, sizeof values);
        ASSERT_TRUE(Convert(source, result, 10));
        EXPECT_EQ(result.GetRawData(1) - result.GetRawData(0), 4);
        EXPECT_EQ(std::memcmp(result.GetRawData(0), expected, 9), 0) << "padding " << paddingY;
    }
    // 12p nibble order: the low nibble is pixel 0's.
    CImageBitmap source, result;
    ASSERT_TRUE(source.Resize(Mono16, 2, 1, 0, 0));
    const uint16_t twelve[2] = {0xABC << 4, 0x123 << 4};
    std::memcpy(source.GetRawData(0), twelve, 4);
    ASSERT_TRUE(Convert(source, result, 12));
    // 0xABC gives 0xAB and the low nibble 0xC, 0x123 gives the high nibble 0x3 and 0x12, so the
    // shared middle byte is 0x3C.
    const uint8_t packed12[3] = {0xAB, 0x3C, 0x12};
    EXPECT_EQ(std::memcmp(result.GetRawData(0), packed12, 3), 0);
}

struct SConversion
{
    // Becomes part of the test's name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    uint32_t inType;
    int32_t depth;
    std::vector<uint16_t> in; // samples of pixel 0 (bytes for 8-bit formats)
    uint32_t outType;
    // Its length decides how many output samples are compared; anything beyond the list goes
    // unchecked.
    std::vector<uint16_t> out;
};

void PutSamples(CImageBitmap& image, const std::vector<uint16_t>& samples)
{
    // Both conditions are needed. BGRA8 fills 32 bits, a multiple of 16, yet has byte samples,
    // while the packed 10 and 12-bit formats are deeper than 8 bits but do not use whole words, so
    // their rows list raw bytes.
    const bool wide = SampleDepthBits(TypeOf(image)) > 8 && BitsPerPixel(TypeOf(image)) % 16 == 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (wide)
            test::SetSample16(image, static_cast<uint32_t>(i), 0, samples[i]);
        else
            image.GetRawData(0)[i] = static_cast<uint8_t>(samples[i]);
    }
}

// Reads back with the same word-or-byte choice as PutSamples, taken from the image's own type, so
// a copied image is read in its input format.
std::vector<uint16_t> GetSamples(const CImageBitmap& image, size_t count)
{
    const bool wide = BitsPerPixel(TypeOf(image)) % 16 == 0 && SampleDepthBits(TypeOf(image)) > 8;
    std::vector<uint16_t> samples;
    for (size_t i = 0; i < count; ++i)
        samples.push_back(wide ? test::Sample16(image, static_cast<uint32_t>(i), 0) : image.GetRawData(0)[i]);
    return samples;
}

class BitDepthTable : public ::testing::TestWithParam<SConversion>
{
};

TEST_P(BitDepthTable, PixelInPixelOut)
{
    const SConversion& c = GetParam();
    CImageBitmap input, output;
    // Two pixels make one complete three-byte group in the packed formats. Clearing the buffer
    // gives samples that a row does not list a known value of zero.
    ASSERT_TRUE(input.Resize(c.inType, 2, 1, 0, 0));
    std::memset(input.GetRawData(0), 0, input.GetRawDataSize());
    PutSamples(input, c.in);
    ASSERT_TRUE(Convert(input, output, c.depth));
    EXPECT_EQ(TypeOf(output), c.outType);
    EXPECT_EQ(GetSamples(output, c.out.size()), c.out);
}

// Samples of 10 and 12 bits sit in the low bits of their word, so going to 8 bits shifts down and
// keeps the low byte: 4095 >> 4 = 255, but 4096 >> 4 = 256 wraps to 0. Going to 16 bits shifts up:
// 1000 << 6 = 64000. Packed Bayer to 8 bits simply drops the middle byte. Colour output is BGRA
// with alpha 255 at 8 bits and RGB without alpha at 16. Rows named "copied" expect type and
// samples unchanged.
INSTANTIATE_TEST_SUITE_P(
    Formats, BitDepthTable,
    ::testing::Values(
        SConversion{"Mono12_4095_to8", Mono12, 8, {4095}, Mono8, {255}},
        SConversion{"Mono12_4096_to8", Mono12, 8, {4096}, Mono8, {0}},
        SConversion{"Mono10_to8", Mono10, 8, {1023}, Mono8, {255}},
        SConversion{"Mono16_640_to8", Mono16, 8, {640}, Mono8, {2}},
        SConversion{"BayerGR16_to8", BayerGR16, 8, {0xABCD}, BayerGR8, {0xAB}},
        SConversion{"BayerBG16_to8", BayerBG16, 8, {0x1234}, BayerBG8, {0x12}},
        SConversion{"BayerRG12Packed_to8", BayerRG12Packed, 8, {0x11, 0x22, 0x33}, BayerRG8, {0x11, 0x33}},
        SConversion{"BayerGB10Packed_to8", BayerGB10Packed, 8, {0x44, 0x22, 0x55}, BayerGB8, {0x44, 0x55}},
        SConversion{"BayerGR12_to8_copied", BayerGR12, 8, {0x0FFF}, BayerGR12, {0x0FFF}},
        SConversion{"RGB16_to8", RGB16Packed, 8, {0x1100, 0x2200, 0x3300}, BGRA8Packed, {0x33, 0x22, 0x11, 255}},
        SConversion{"Mono8_to10_copied", Mono8, 10, {7}, Mono8, {7}},
        SConversion{"Mono8_to16", Mono8, 16, {200}, Mono16, {51200}},
        SConversion{"Mono10_to16", Mono10, 16, {1023}, Mono16, {65472}},
        SConversion{"Mono12_to16", Mono12, 16, {4095}, Mono16, {65520}},
        SConversion{"BayerRG8_to16", BayerRG8, 16, {3}, BayerRG16, {768}},
        SConversion{"BayerGB10_to16", BayerGB10, 16, {1000}, BayerGB16, {64000}},
        SConversion{"BayerBG12_to16", BayerBG12, 16, {4000}, BayerBG16, {64000}},
        SConversion{"BayerGR12Packed_to16", BayerGR12Packed, 16, {0xAB, 0x3C, 0x12}, BayerGR16, {0xABC0, 0x1230}},
        SConversion{"BGR8_to16", BGR8Packed, 16, {10, 20, 30}, RGB16Packed, {30 << 8, 20 << 8, 10 << 8}},
        SConversion{"BGRA8_to16", BGRA8Packed, 16, {10, 20, 30, 40}, RGB16Packed, {30 << 8, 20 << 8, 10 << 8}},
        SConversion{"RGBA8_to16", RGBA8Packed, 16, {10, 20, 30, 40}, RGB16Packed, {10 << 8, 20 << 8, 30 << 8}},
        SConversion{"RGB16_to16_copied", RGB16Packed, 16, {1, 2, 3}, RGB16Packed, {1, 2, 3}}),
    [](const ::testing::TestParamInfo<SConversion>& info) { return std::string(info.param.name); });

TEST(BitDepth, CopiesAndFailures)
{
    CChangeBitDepth algorithm;
    CImageBitmap input, output;
    test::MakeRandom(input, Mono12Packed, 5, 3, 2, 1);
    // Depths that are not offered count as success and give a full copy, padding included, in the
    // input's own format.
    for (int32_t depth : {0, 14, -1}) {
        CChangeBitDepthParams params;
        params.SetBitDepth(depth);
        ASSERT_TRUE(algorithm.Execute(&input, &output, &params, nullptr));
        EXPECT_TRUE(test::SameBytes(input, output)) << depth;
    }
    CImageBitmap copy;
    // A missing parameter set also means a plain copy, unlike a set of another class, which is
    // refused below.
    ASSERT_TRUE(algorithm.Execute(&input, &copy, nullptr, nullptr));
    EXPECT_TRUE(test::SameBytes(input, copy));

    CChangeBitDepthParams params;
    params.SetBitDepth(16);
    CSimpleAdjustRGBGainParams foreign;
    CImageBitmap empty;
    EXPECT_FALSE(algorithm.Execute(&empty, &output, &params, nullptr));
    EXPECT_FALSE(algorithm.Execute(&input, &output, &foreign, nullptr));
    EXPECT_FALSE(algorithm.Execute(nullptr, &output, &params, nullptr));
    EXPECT_FALSE(algorithm.Execute(&input, nullptr, &params, nullptr));
    // A received image cannot take another format: refused, nothing written.
    test::CFixedBitmap fixed(Mono8, 4, 4, 16, 0x11);
    // The 5 x 3 packed input would need a Mono16 output of that size, which this 4 x 4 Mono8 image
    // cannot become.
    EXPECT_FALSE(algorithm.Execute(&input, &fixed, &params, nullptr));

    // In place on one bitmap.
    CImageBitmap image, reference;
    test::MakeRandom(image, Mono12Packed, 7, 3);
    // The reference has to be made first, since the next call replaces the packed source. Each
    // pixel grows from 12 to 16 bits there, so the input must stay readable while its own bitmap
    // takes the larger format.
    ASSERT_TRUE(algorithm.Execute(&image, &reference, &params, nullptr));
    ASSERT_TRUE(algorithm.Execute(&image, &image, &params, nullptr));
    EXPECT_TRUE(test::SameBytes(image, reference));
}

} // namespace
} // namespace ovra
