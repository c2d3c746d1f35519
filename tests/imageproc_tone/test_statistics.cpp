// Histogram and its result set, channel averages, RGB to gray, white
// balance and auto exposure; cv::calcHist and cv::mean as oracles.
#include "ToneTestSupport.h"

#include "CSimpleAutoExposure.h"
#include "CSimpleAverage.h"
#include "CSimpleHistogram.h"
#include "CSimpleRGBToGray.h"
#include "CSimpleWhiteBalance.h"
#include "PixelFormats.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovra {
namespace {

using namespace PixelFormat;
using test::CTempFile;

// ------------------------------------------------------------------ histogram

int32_t ReadItem(CSimpleHistogramResults& set, int32_t selector, int32_t index, int32_t initial = -7)
{
    // Selector and index are stored in the set by registers 1 and 2, and register 3 then reads the
    // count they point at, so both writes must come before the read.
    set.Write(&selector, 1, 4);
    set.Write(&index, 2, 4);
    // A refused read leaves the buffer untouched. A negative start value can't be mistaken for a
    // count, so -7 coming back means that nothing was read, while 0 means an empty bin.
    int32_t value = initial;
    set.Read(&value, 3, 4);
    return value;
}

TEST(Histogram, Mono8CountsIntoEveryChannel)
{
    CSimpleHistogram histogram;
    CSimpleHistogramResults set;
    CImageBitmap input;
    ASSERT_TRUE(input.Resize(Mono8, 2, 2, 1, 0)); // the padding byte is not counted
    // With one padding byte a line is three bytes: 0, 0 and the padding 9, then 5 and 255. The
    // copy ends at the last pixel. Bin 9 staying empty shows that the padding was skipped.
    const uint8_t bytes[5] = {0, 0, 9, 5, 255};
    std::memcpy(input.GetRawData(0), bytes, 5);
    ASSERT_TRUE(histogram.Execute(&input, nullptr, nullptr, &set));
    ASSERT_EQ(set.GetBinCount(), 256);
    // Selectors 0 to 2 pick red, green and blue. Selector 3 is a fourth view that must also agree
    // for a gray image.
    for (int32_t selector : {0, 1, 2, 3}) {
        EXPECT_EQ(ReadItem(set, selector, 0), 2);
        EXPECT_EQ(ReadItem(set, selector, 5), 1);
        EXPECT_EQ(ReadItem(set, selector, 255), 1);
        EXPECT_EQ(ReadItem(set, selector, 9), 0);
    }
    // The selector is still 3 from the last ReadItem call, so only the index has to be set by name
    // before ItemValue gives the two pixels of value 0.
    int64_t value = 0;
    ASSERT_TRUE(set.SetIntegerNodeValue("ItemIndex", 0));
    ASSERT_TRUE(set.GetIntegerNodeValue("ItemValue", value));
    EXPECT_EQ(value, 2);
}

TEST(Histogram, BayerAndColourRouting)
{
    struct SCase
    {
        uint32_t type;
        // A 2x2 mosaic is exactly one pattern cell, with one red, two green and one blue site in
        // every order. Colour formats carry all three channels in each of the four pixels.
        uint32_t red, green, blue; // samples counted per channel of a 2x2 image
    };
    const SCase cases[] = {{BayerRG8, 1, 2, 1},    {BayerGR16, 1, 2, 1},   {BayerBG8, 1, 2, 1},
                           {BayerRG12, 1, 2, 1},   {BayerGB10, 1, 2, 1},   {RGB8Packed, 4, 4, 4},
                           {BGRA8Packed, 4, 4, 4}, {RGB16Packed, 4, 4, 4}, {RGB10Packed, 4, 4, 4},
                           {BGR12Packed, 4, 4, 4}};
    CSimpleHistogram histogram;
    for (const SCase& c : cases) {
        CSimpleHistogramResults set;
        CImageBitmap input;
        ASSERT_TRUE(input.Resize(c.type, 2, 2, 0, 0));
        // Every sample carries its channel's own value (red 10, green 20,
        // blue 30) by the format's layout; alpha is 40 and must not count.
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x) {
                BayerOrder order;
                uint32_t bits;
                uint32_t samples = 0;
                bool bgr = false;
                if (UnpackedBayerOf(c.type, order, bits)) {
                    // The site's colour comes from the pattern order and the position, so the same
                    // loop fills every order. Only the width of the store depends on the bit
                    // depth.
                    const BayerColour colour = BayerColourAt(order, x, y);
                    const uint16_t v = colour == BayerColour::Red ? 10 : colour == BayerColour::Green ? 20 : 30;
                    if (bits == 8) {
                        input.GetRawData(y)[x] = static_cast<uint8_t>(v);
                    } else {
                        test::SetSample16(input, x, y, v);
                    }
                } else if (WordSamplesOf(c.type, samples, bgr)) {
                    // For k = 0, 1, 2 this gives 10, 20, 30 in red-first formats and 30, 20, 10 in
                    // blue-first ones, so red is 10 wherever it lies in the pixel.
                    for (uint32_t k = 0; k < 3; ++k)
                        test::SetSample16(input, x, y, static_cast<uint16_t>(10 * (bgr ? 3 - k : k + 1)), 3, k);
                } else if (c.type == RGB8Packed) {
                    uint8_t* p = input.GetRawData(y) + x * 3;
                    p[0] = 10, p[1] = 20, p[2] = 30;
                } else {
                    // BGRA8Packed is the only format in the table that gets here, hence four bytes
                    // per pixel with blue first.
                    uint8_t* p = input.GetRawData(y) + x * 4;
                    p[0] = 30, p[1] = 20, p[2] = 10, p[3] = 40;
                }
            }
        ASSERT_TRUE(histogram.Execute(&input, nullptr, nullptr, &set)) << std::hex << c.type;
        // The sample value is itself the bin number, at 8 bits as at 10, 12 or 16. A histogram
        // that scaled deep samples down to fewer bins would miss bin 10 here.
        EXPECT_EQ(set.GetRedCounts()[10], c.red) << std::hex << c.type;
        EXPECT_EQ(set.GetGreenCounts()[20], c.green) << std::hex << c.type;
        EXPECT_EQ(set.GetBlueCounts()[30], c.blue) << std::hex << c.type;
        // No colour sample has the value 40, so a count in this bin could only come from the alpha
        // byte.
        EXPECT_EQ(set.GetRedCounts()[40] + set.GetGreenCounts()[40] + set.GetBlueCounts()[40], 0u);
    }
}

TEST(Histogram, BinsFollowDepthAndRunsReuseArrays)
{
    CSimpleHistogram histogram;
    // One set serves all the cases, so its bin count has to follow each new format, and counts of
    // the previous one must not show through.
    CSimpleHistogramResults set;
    struct SCase
    {
        uint32_t type;
        int32_t bins;
        bool counted; // false: a format no histogram is made of
    };
    // Mono8 last: the runs below reuse its arrays.
    const SCase cases[] = {{Mono10, 1024, true},        {Mono12, 4096, true},       {Mono14, 65536, true},
                           {YUV422Packed, 65536, true}, {Mono12Packed, 4096, true}, {RGB12V1Packed, 65536, false},
                           {0x02180099u, 65536, false}, {Mono8, 256, true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.type);
        CImageBitmap input;
        // Random words: samples above the depth count into the last bin.
        test::MakeRandom(input, c.type, 4, 4);
        EXPECT_EQ(histogram.Execute(&input, nullptr, nullptr, &set), c.counted);
        EXPECT_EQ(set.GetBinCount(), c.bins);
        uint32_t counted[3] = {};
        for (int32_t i = 0; i < c.bins; ++i) {
            counted[0] += set.GetRedCounts()[i];
            counted[1] += set.GetGreenCounts()[i];
            counted[2] += set.GetBlueCounts()[i];
        }
        // Every one of the 4 x 4 pixels counts once in each channel, which makes 16. A sample
        // dropped for lying above the depth would make the total smaller.
        for (uint32_t total : counted)
            EXPECT_EQ(total, c.counted ? 16u : 0u);
    }
    // Mono10 has bins 0 to 1023. The word 0xFFFF is clamped to 1023 and joins the true 1023 there,
    // so that bin holds 2.
    CImageBitmap deep;
    ASSERT_TRUE(deep.Resize(Mono10, 3, 1, 0, 0));
    test::SetSample16(deep, 0, 0, 5);
    test::SetSample16(deep, 1, 0, 1023);
    test::SetSample16(deep, 2, 0, 0xFFFF);
    CSimpleHistogramResults deepSet;
    ASSERT_TRUE(histogram.Execute(&deep, nullptr, nullptr, &deepSet));
    EXPECT_EQ(deepSet.GetRedCounts()[5], 1u);
    EXPECT_EQ(deepSet.GetRedCounts()[1023], 2u);
    // This pointer stays usable over the next run only because the bin count remains 256 and the
    // arrays are kept. The counts are copied to a vector, as the run overwrites them in place.
    const uint32_t* red = set.GetRedCounts();
    const std::vector<uint32_t> first(red, red + 256);
    CImageBitmap input;
    test::MakeRandom(input, Mono8, 4, 4);
    ASSERT_TRUE(histogram.Execute(&input, nullptr, nullptr, &set));
    EXPECT_EQ(set.GetRedCounts(), red);
    // Both Mono8 images are made with the same arguments and so hold the same pixels. Equal counts
    // show that the arrays were cleared first; otherwise each bin would have doubled.
    EXPECT_EQ(std::vector<uint32_t>(red, red + 256), first);
}

TEST(Histogram, BadCallsFail)
{
    CSimpleHistogram histogram;
    CSimpleHistogramResults set;
    CSimpleAverageResults foreign;
    CImageBitmap input;
    test::MakeRandom(input, Mono8, 4, 4);
    EXPECT_FALSE(histogram.Execute(nullptr, nullptr, nullptr, &set));
    EXPECT_FALSE(histogram.Execute(&input, nullptr, nullptr, nullptr));
    // A result set of another tool is a valid object of the wrong type, so Execute has to check
    // the type before it uses the set as a histogram.
    EXPECT_FALSE(histogram.Execute(&input, nullptr, nullptr, &foreign));
}

TEST(HistogramResults, BinCountAndGuardedReads)
{
    CSimpleHistogramResults set;
    EXPECT_EQ(ReadItem(set, 0, 0), -7); // no arrays yet
    EXPECT_TRUE(set.SetBinCount(256));
    // The return value says whether the arrays were set up anew: true for a change to 256 bins,
    // false when the count is already 256.
    EXPECT_FALSE(set.SetBinCount(256));
    // The getters hand out the live arrays, so a value stored here is what the register reads must
    // find. Selector 3 is expected to give the 9 from the red array.
    set.GetRedCounts()[255] = 9;
    set.GetBlueCounts()[1] = 4;
    EXPECT_EQ(ReadItem(set, 3, 255), 9);
    EXPECT_EQ(ReadItem(set, 2, 1), 4);
    // Valid indices run from 0 to 255. The values directly outside and the extremes of the type
    // must all leave the caller's buffer as it was, so ReadItem returns its start value.
    for (int32_t index : {-1, 256, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()})
        EXPECT_EQ(ReadItem(set, 0, index), -7) << index;
    // Index 1 is valid for 256 bins, so it can only be the selector that makes the read fail.
    for (int32_t selector : {-1, 4, 1000})
        EXPECT_EQ(ReadItem(set, selector, 1), -7) << selector;
    set.ClearCounts(1000); // clamped to the bins
    EXPECT_EQ(ReadItem(set, 0, 255), 0);
    // Zero bins releases the arrays. The call returns false although the set has changed, and the
    // getters give null until a new bin count is set.
    EXPECT_FALSE(set.SetBinCount(0));
    EXPECT_EQ(set.GetRedCounts(), nullptr);
    EXPECT_EQ(ReadItem(set, 0, 0), -7);
}

TEST(Histogram, MatchesOpenCVCalcHist)
{
    CSimpleHistogram histogram;
    const struct
    {
        uint32_t type;
        int cvType;
        int channels;
        int bins;
    } cases[] = {{Mono8, CV_8UC1, 1, 256}, {Mono16, CV_16UC1, 1, 65536}, {RGB8Packed, CV_8UC3, 3, 256}};
    for (const auto& c : cases) {
        // The images have no padding, so OpenCV can use its default line step on the same buffer.
        // Odd sizes leave pixels over after any even step.
        const uint32_t w = 123, h = 45;
        CImageBitmap input;
        test::MakeRandom(input, c.type, w, h, 0, 0, c.type);
        CSimpleHistogramResults set;
        ASSERT_TRUE(histogram.Execute(&input, nullptr, nullptr, &set));
        // The matrix only wraps the buffer and doesn't copy it, so the input has to stay alive and
        // unchanged until calcHist has run.
        const cv::Mat image(static_cast<int>(h), static_cast<int>(w), c.cvType, input.GetRawData(0));
        const uint32_t* arrays[3] = {set.GetRedCounts(), set.GetGreenCounts(), set.GetBlueCounts()};
        // A mono image has one OpenCV channel, compared with the red array only. For RGB8Packed
        // the channels 0, 1, 2 match the order red, green, blue of the arrays.
        for (int k = 0; k < c.channels; ++k) {
            const int channel[1] = {k};
            const int size[1] = {c.bins};
            // The upper bound is exclusive in calcHist: 0 to 256 split into 256 bins makes each
            // bin one value wide, so bin i counts exactly the samples equal to i.
            const float range[2] = {0.0f, static_cast<float>(c.bins)};
            const float* ranges[1] = {range};
            cv::Mat expected;
            // OpenCV returns the counts as floats. At most 123 x 45 = 5535 samples fall into a
            // bin, far below the 2^24 up to which a float holds every integer, so the cast back is
            // exact.
            cv::calcHist(&image, 1, channel, cv::Mat(), expected, 1, size, ranges);
            for (int i = 0; i < c.bins; ++i)
                ASSERT_EQ(arrays[k][i], static_cast<uint32_t>(expected.at<float>(i)))
                    << std::hex << c.type << std::dec << " channel " << k << " bin " << i;
        }
    }
}

// The 8-bit counts split into partial arrays per step of pixels and finish
// each line pixel by pixel: widths around the step with padded lines must
// give the counts of one increment per sample (padding and alpha not
// counted).
TEST(Histogram, EightBitWidthsAroundTheStepMatchOneCountPerSample)
{
    CSimpleHistogram histogram;
    const struct
    {
        uint32_t type;
        // Indexed by the byte's place within its pixel, giving 0 for red, 1 for green and 2 for
        // blue. Mono8 is entered as red only, and its counts are copied to the other channels
        // later.
        int channelOfSample[4]; // -1: not counted
    } cases[] = {{Mono8, {0, -1, -1, -1}},
                 {RGB8Packed, {0, 1, 2, -1}},
                 {BGR8Packed, {2, 1, 0, -1}},
                 {RGBA8Packed, {0, 1, 2, -1}},
                 {BGRA8Packed, {2, 1, 0, -1}}};
    for (const auto& c : cases) {
        const uint32_t bytesPerPixel = BitsPerPixel(c.type) / 8;
        for (uint32_t w : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 17u, 33u}) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.type << std::dec << " width " << w);
            const uint32_t h = 3;
            CImageBitmap input;
            // Three padding bytes per line make the stride differ from the pixel bytes, so code
            // that ran on into the padding would count too much. The width is also the seed, so
            // each width gets its own data.
            test::MakeRandom(input, c.type, w, h, 3, 1, w);
            // Runs of equal samples, as in flat image areas.
            for (uint32_t x = 0; x < w / 2; ++x)
                std::memset(input.GetRawData(1) + x * bytesPerPixel, 42, bytesPerPixel);
            // One flat array holds the three channels one after the other: value v of channel k is
            // at k * 256 + v, so green 5 is at 261.
            std::vector<uint32_t> expected(3 * 256, 0);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    for (uint32_t s = 0; s < bytesPerPixel; ++s)
                        if (c.channelOfSample[s] >= 0)
                            ++expected[c.channelOfSample[s] * 256 + input.GetRawData(y)[x * bytesPerPixel + s]];
            // The loop above counted gray samples as red only, while the histogram puts them into
            // all three channels.
            if (c.type == Mono8) {
                std::copy_n(expected.begin(), 256, expected.begin() + 256);
                std::copy_n(expected.begin(), 256, expected.begin() + 512);
            }
            CSimpleHistogramResults set;
            for (int run = 0; run < 2; ++run) { // the second run reuses and clears the arrays
                ASSERT_TRUE(histogram.Execute(&input, nullptr, nullptr, &set));
                const uint32_t* arrays[3] = {set.GetRedCounts(), set.GetGreenCounts(), set.GetBlueCounts()};
                for (int k = 0; k < 3; ++k)
                    for (int i = 0; i < 256; ++i)
                        ASSERT_EQ(arrays[k][i], expected[k * 256 + i])
                            << "run " << run << " channel " << k << " bin " << i;
            }
        }
    }
}

// The channel (0 red, 1 green, 2 blue) that byte s of pixel (x, y) of an
// 8-bit Mono, mosaic or colour image counts into: every channel for Mono8,
// none (-1) for alpha.
constexpr int kEveryChannel = 3;
int ChannelOfSample(uint32_t type, uint32_t x, uint32_t y, uint32_t s)
{
    BayerOrder order;
    uint32_t bits = 0;
    // Mosaics are asked first because their channel depends on the position. A mosaic pixel is a
    // single byte, so s plays no part.
    if (BayerOrderOf(type, order, bits)) {
        const BayerColour colour = BayerColourAt(order, x, y);
        return colour == BayerColour::Red ? 0 : colour == BayerColour::Green ? 1 : 2;
    }
    switch (type) {
    case Mono8: return kEveryChannel;
    case RGB8Packed:
    case RGBA8Packed: return s < 3 ? static_cast<int>(s) : -1;
    case BGR8Packed:
    // Blue comes first in these layouts: byte 0 gives 2, byte 1 gives 1 and byte 2 gives 0. Byte 3
    // is the alpha.
    case BGRA8Packed: return s < 3 ? 2 - static_cast<int>(s) : -1;
    }
    return -1;
}

// The histogram of an 8-bit Mono, mosaic or colour image: each sample
// counted once in its channel, the alpha and the padding not at all.
void ExpectEachSampleCountedInItsColour(CSimpleHistogram& histogram, CImageBitmap& input)
{
    // The type is read from the image itself, so the expected counts can't be worked out for
    // another format than the one being counted.
    uint32_t type = 0;
    ASSERT_TRUE(input.GetPixelType(type));
    const uint32_t bytesPerPixel = BitsPerPixel(type) / 8;
    std::vector<uint32_t> expected(3 * 256, 0);
    for (uint32_t y = 0; y < input.GetSizeY(); ++y)
        for (uint32_t x = 0; x < input.GetSizeX(); ++x)
            for (uint32_t s = 0; s < bytesPerPixel; ++s) {
                const uint8_t sample = input.GetRawData(y)[x * bytesPerPixel + s];
                const int channel = ChannelOfSample(type, x, y, s);
                // kEveryChannel is 3, which no k reaches, so it needs its own test to match all
                // three channels. The -1 of alpha matches neither condition and is dropped.
                for (int k = 0; k < 3; ++k)
                    if (channel == k || channel == kEveryChannel)
                        ++expected[k * 256 + sample];
            }
    CSimpleHistogramResults set;
    ASSERT_TRUE(histogram.Execute(&input, nullptr, nullptr, &set));
    const uint32_t* arrays[3] = {set.GetRedCounts(), set.GetGreenCounts(), set.GetBlueCounts()};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(arrays[k][i], expected[k * 256 + i]) << "channel " << k << " bin " << i;
}

// The 8-bit mosaic counts per site of the pattern into partial arrays of a
// step of pixels and finishes a line pixel by pixel: in every order, widths
// around the step with padded lines give each sample's count in its site's
// colour (the two green sites into one array, padding not counted).
TEST(Histogram, EightBitBayerWidthsAroundTheStepCountEachSiteInItsColour)
{
    CSimpleHistogram histogram;
    for (uint32_t type : {BayerRG8, BayerGR8, BayerGB8, BayerBG8}) {
        BayerOrder order;
        uint32_t bits = 0;
        ASSERT_TRUE(BayerOrderOf(type, order, bits));
        for (uint32_t w : {1u, 2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 33u}) {
            SCOPED_TRACE(::testing::Message() << std::hex << type << std::dec << " width " << w);
            const uint32_t h = 4;
            CImageBitmap input;
            // Adding the type to the seed gives each pattern order its own data, so counts of one
            // order can't pass for those of another.
            test::MakeRandom(input, type, w, h, 3, 1, w + type);
            // The run covers both kinds of site on this line. Equal values next to each other must
            // still go to two colours. At width 1 the length is 0 and nothing is set.
            std::memset(input.GetRawData(1), 42, w / 2); // a run of equal samples
            ExpectEachSampleCountedInItsColour(histogram, input);
            // A failed ASSERT inside the helper ends only the helper. Without this check the loop
            // would go on and report the same fault for every further width.
            if (HasFatalFailure())
                return;
        }
    }
}

// Large 8-bit Mono, mosaic and colour images count neighbouring samples in
// pairs: at and above the size where that starts, with odd and even widths
// and heights (a line's last sample counted on its own, a mosaic's line
// parities of unequal line counts, pixels beyond a step of four) and padded
// lines, every sample counts once in its colour, for random samples, a flat
// image (one pair counted a quarter of a million times) and a gradient of
// long runs.
TEST(Histogram, PairCountedSizesCountEachSampleInItsColour)
{
    CSimpleHistogram histogram;
    const uint32_t least = static_cast<uint32_t>(CSimpleHistogram::kPairCountedSamples);
    // Mono8 and colour from the first size on, a mosaic (by its odd lines) from the second.
    const struct
    {
        // With q = least / 1024, the first size has 1024 * q samples, which is the threshold if
        // that is a multiple of 1024. The second has 2q + 1 lines, of which q are odd, so those
        // alone hold 1025 * q samples. Width 1025 leaves one sample without a partner, and 1026
        // leaves two pixels after steps of four.
        uint32_t w, h;
    } sizes[] = {{1024, least / 1024}, {1025, 2 * (least / 1024) + 1}, {1026, 2 * (least / 1024)}};
    enum class EContent { Random, Flat, Gradient };
    for (uint32_t type :
         {Mono8, BayerRG8, BayerGR8, BayerGB8, BayerBG8, RGB8Packed, BGR8Packed, RGBA8Packed, BGRA8Packed})
        for (const auto& size : sizes)
            for (EContent content : {EContent::Random, EContent::Flat, EContent::Gradient}) {
                SCOPED_TRACE(::testing::Message() << std::hex << type << std::dec << " " << size.w << " x " << size.h
                                                  << " content " << static_cast<int>(content));
                CImageBitmap input;
                test::MakeRandom(input, type, size.w, size.h, 3, 1, size.w + type);
                const uint32_t bytesPerPixel = BitsPerPixel(type) / 8;
                for (uint32_t y = 0; y < size.h && content != EContent::Random; ++y)
                    for (uint32_t i = 0; i < size.w * bytesPerPixel; ++i)
                        input.GetRawData(y)[i] = content == EContent::Flat
                                                     ? 42
                                                     : static_cast<uint8_t>((i / 37 + y / 11) & 0xFF);
                ExpectEachSampleCountedInItsColour(histogram, input);
                if (HasFatalFailure())
                    return;
            }
}

// -------------------------------------------------------------------- average

struct SAverageCase
{
    uint32_t type;
    int32_t decimation; // < -1000: no parameter set
    double red, green, blue;
};

// Red sites 200, green 100, blue 50 in every layout; alpha 7.
void FillSites(CImageBitmap& image, uint32_t type, uint32_t w, uint32_t h)
{
    ASSERT_TRUE(image.Resize(type, w, h, 3, 1));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            BayerOrder order;
            uint32_t bits;
            // Mosaic formats of any depth are done here and leave by the continue, so the switch
            // below deals only with mono and colour layouts.
            if (BayerOrderOf(type, order, bits)) {
                const BayerColour colour = BayerColourAt(order, x, y);
                const uint16_t v = colour == BayerColour::Red ? 200 : colour == BayerColour::Green ? 100 : 50;
                if (bits == 8)
                    image.GetRawData(y)[x] = static_cast<uint8_t>(v);
                else
                    test::SetSample16(image, x, y, v);
                continue;
            }
            uint8_t* p = image.GetRawData(y);
            switch (type) {
            case Mono8: p[x] = 100; break;
            // 40000 fits neither 8 bits nor a signed 16-bit value, so a mean taken from the wrong
            // type would show.
            case Mono16: test::SetSample16(image, x, y, 40000); break;
            case RGB8Packed: p[3 * x] = 200, p[3 * x + 1] = 100, p[3 * x + 2] = 50; break;
            case BGR8Packed: p[3 * x] = 50, p[3 * x + 1] = 100, p[3 * x + 2] = 200; break;
            case BGRA8Packed: p[4 * x] = 50, p[4 * x + 1] = 100, p[4 * x + 2] = 200, p[4 * x + 3] = 7; break;
            case RGBA8Packed: p[4 * x] = 200, p[4 * x + 1] = 100, p[4 * x + 2] = 50, p[4 * x + 3] = 7; break;
            case RGB16Packed:
                test::SetSample16(image, x, y, 200, 3, 0);
                test::SetSample16(image, x, y, 100, 3, 1);
                test::SetSample16(image, x, y, 50, 3, 2);
                break;
            }
        }
}

TEST(Average, ConstantSitesGiveExactMeans)
{
    const uint32_t types[] = {RGB8Packed, BGR8Packed, RGBA8Packed, BGRA8Packed, RGB16Packed,
                              BayerGR8,   BayerRG8,   BayerGB8,    BayerBG8,    BayerRG16};
    // The steps below include zero, negative values and the limits of the type. The parameter
    // accepts each of them, and Execute must still end with all three colours sampled, even when
    // the step is far larger than the 11 x 7 image.
    CSimpleAverage average;
    for (uint32_t type : types)
        for (int32_t decimation :
             {1, 4, 0, -3, 1000, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
            SCOPED_TRACE(::testing::Message() << std::hex << type << std::dec << " step " << decimation);
            CImageBitmap image;
            FillSites(image, type, 11, 7);
            CSimpleAverageParams params;
            ASSERT_TRUE(params.SetIntegerNodeValue("PixelDecimation", decimation));
            CSimpleAverageResults results;
            ASSERT_TRUE(average.Execute(&image, nullptr, &params, &results));
            // Exact comparison is sound here: a sum of n equal small integers divided by n has no
            // rounding error.
            EXPECT_EQ(results.GetRedAverage(), 200.0);
            EXPECT_EQ(results.GetGreenAverage(), 100.0);
            EXPECT_EQ(results.GetBlueAverage(), 50.0);
        }
    for (uint32_t type : {Mono8, Mono16}) {
        CImageBitmap image;
        FillSites(image, type, 5, 5);
        CSimpleAverageResults results;
        // Parameters are optional for this tool. With step 8 on a 5 x 5 image only the first pixel
        // is sampled, so even a single sample must give a full result.
        ASSERT_TRUE(average.Execute(&image, nullptr, nullptr, &results)); // step 8
        const double expected = type == Mono8 ? 100.0 : 40000.0;
        EXPECT_EQ(results.GetRedAverage(), expected);
        EXPECT_EQ(results.GetGreenAverage(), expected);
        EXPECT_EQ(results.GetBlueAverage(), expected);
        double gray = 0;
        ASSERT_TRUE(results.GetFloatNodeValue("GrayAverage", gray));
        EXPECT_EQ(gray, expected);
    }
}

TEST(Average, SamplingPositions)
{
    CSimpleAverage average;
    CSimpleAverageParams params;
    ASSERT_TRUE(params.SetIntegerNodeValue("PixelDecimation", 2));
    CSimpleAverageResults results;
    CImageBitmap image;
    ASSERT_TRUE(image.Resize(RGB8Packed, 3, 1, 0, 0));
    // With step 2 the pixels 0 and 2 are used: red is (10 + 30) / 2 = 20, green 30 and blue 40. If
    // pixel 1 were included, red would be 130 / 3.
    const uint8_t pixels[9] = {10, 20, 30, 90, 90, 90, 30, 40, 50}; // pixel 1 is skipped
    std::memcpy(image.GetRawData(0), pixels, 9);
    ASSERT_TRUE(average.Execute(&image, nullptr, &params, &results));
    EXPECT_EQ(results.GetRedAverage(), 20.0);
    EXPECT_EQ(results.GetGreenAverage(), 30.0);
    EXPECT_EQ(results.GetBlueAverage(), 40.0);

    // A single pixel of this mosaic is a green site, so red and blue have no samples at all. Their
    // averages must be 0 and not the result of a division by zero, nor the 20 and 40 left by the
    // run before.
    ASSERT_TRUE(image.Resize(BayerGR8, 1, 1, 0, 0));
    image.GetRawData(0)[0] = 77;
    ASSERT_TRUE(average.Execute(&image, nullptr, &params, &results));
    EXPECT_EQ(results.GetRedAverage(), 0.0);
    EXPECT_EQ(results.GetGreenAverage(), 77.0);
    EXPECT_EQ(results.GetBlueAverage(), 0.0);
}

TEST(Average, MatchesOpenCVMeanOfDecimatedImage)
{
    // Neither side is a multiple of 3 or 8, so the last sample falls short of the border. Step 8
    // takes (101 + 7) / 8 = 13 columns, the last at x = 96.
    const uint32_t w = 101, h = 77;
    CImageBitmap image;
    test::MakeRandom(image, Mono8, w, h, 0, 0, 11);
    CSimpleAverage average;
    for (int32_t step : {1, 3, 8}) {
        CSimpleAverageParams params;
        ASSERT_TRUE(params.SetIntegerNodeValue("PixelDecimation", step));
        CSimpleAverageResults results;
        ASSERT_TRUE(average.Execute(&image, nullptr, &params, &results));
        const cv::Mat full(static_cast<int>(h), static_cast<int>(w), CV_8UC1, image.GetRawData(0));
        cv::Mat decimated;
        // Only the rows and columns of this result are used, as the size of the sampling grid. The
        // pixels to compare are picked one by one below.
        cv::resize(full, decimated, cv::Size((w + step - 1) / step, (h + step - 1) / step), 0, 0, cv::INTER_NEAREST);
        // Nearest-neighbour at an integer ratio picks pixels 0, step, 2 step ...
        cv::Mat picked(decimated.rows, decimated.cols, CV_8UC1);
        for (int y = 0; y < picked.rows; ++y)
            for (int x = 0; x < picked.cols; ++x)
                picked.at<uint8_t>(y, x) = full.at<uint8_t>(y * step, x * step);
        // Gray pixels give the same mean in every channel, so red alone is compared. The small
        // tolerance allows for rounding in the two double calculations.
        EXPECT_NEAR(results.GetRedAverage(), cv::mean(picked)[0], 1e-9) << step;
    }
}

TEST(Average, UnsupportedAndBadCalls)
{
    CSimpleAverage average;
    CSimpleAverageResults results;
    CImageBitmap image;
    test::MakeRandom(image, Mono12Packed, 4, 4);
    // The value 5 is put there so that the 0 below shows a real write. For a format it can't
    // average, the tool succeeds and reports zeros.
    results.SetRedAverage(5);
    ASSERT_TRUE(average.Execute(&image, nullptr, nullptr, &results));
    EXPECT_EQ(results.GetRedAverage(), 0.0);
    CSimpleHistogramResults foreign;
    EXPECT_FALSE(average.Execute(&image, nullptr, nullptr, nullptr));
    EXPECT_FALSE(average.Execute(&image, nullptr, nullptr, &foreign));
    EXPECT_FALSE(average.Execute(nullptr, nullptr, nullptr, &results));
    // A received image that announces more than its buffer holds is not read.
    test::CFixedBitmap short_(Mono8, 64, 64, 100, 0x11);
    // Mono8 at 64 x 64 needs 4096 bytes and the buffer has 100. This is a failure, unlike the
    // unsupported format above, which returns true.
    EXPECT_FALSE(average.Execute(&short_, nullptr, nullptr, &results));
}

// ---------------------------------------------------------------- RGB to gray

TEST(RGBToGray, WeightsPerLayout)
{
    struct SColour
    {
        uint8_t r, g, b, gray;
    };
    // Pure red, green and blue give 53 + 182 + 18 = 253, yet white gives 255. The fraction must
    // therefore be dropped once, after the weighted sum, and not for each channel.
    const SColour colours[] = {
        {255, 255, 255, 255}, {255, 0, 0, 53}, {0, 255, 0, 182}, {0, 0, 255, 18}, {10, 20, 30, 18}};
    CSimpleRGBToGray gray;
    for (uint32_t type : {RGB8Packed, BGR8Packed, RGBA8Packed, BGRA8Packed})
        for (const SColour& c : colours) {
            CImageBitmap input, output;
            ASSERT_TRUE(input.Resize(type, 3, 3, 2, 0)); // padded input
            const uint32_t bpp = BitsPerPixel(type) / 8;
            const bool bgr = type == BGR8Packed || type == BGRA8Packed;
            for (uint32_t y = 0; y < 3; ++y)
                for (uint32_t x = 0; x < 3; ++x) {
                    uint8_t* p = input.GetRawData(y) + x * bpp;
                    p[0] = bgr ? c.b : c.r;
                    p[1] = c.g;
                    p[2] = bgr ? c.r : c.b;
                    // The alpha gets a value of its own so that a conversion that weighed it in
                    // would change the gray.
                    if (bpp == 4)
                        p[3] = 99;
                }
            ASSERT_TRUE(gray.Execute(&input, &output, nullptr, nullptr));
            uint32_t outType = 0;
            output.GetPixelType(outType);
            EXPECT_EQ(outType, Mono8);
            EXPECT_EQ(output.GetPaddingX(), 0u);
            EXPECT_EQ(output.GetRawDataSize(), 9u);
            for (uint32_t i = 0; i < 9; ++i)
                ASSERT_EQ(output.GetRawData(0)[i], c.gray) << std::hex << type;
        }
    CImageBitmap input, output;
    ASSERT_TRUE(input.Resize(RGB16Packed, 3, 3, 0, 0));
    // Full scale in every sample must stay full scale. Weights that didn't add up to one, or a sum
    // that wrapped, would show in the last pixel.
    std::memset(input.GetRawData(0), 0xFF, input.GetRawDataSize());
    ASSERT_TRUE(gray.Execute(&input, &output, nullptr, nullptr));
    EXPECT_EQ(test::Sample16(output, 2, 2), 65535);
}

TEST(RGBToGray, SizesFormatsAndInPlace)
{
    CSimpleRGBToGray gray;
    CImageBitmap input, output;
    // A side of 2 pixels is refused in either direction, while the 3 x 3 images of the test above
    // are accepted.
    for (auto size : {std::make_pair(2u, 100u), std::make_pair(100u, 2u)}) {
        test::MakeRandom(input, RGB8Packed, size.first, size.second);
        EXPECT_FALSE(gray.Execute(&input, &output, nullptr, nullptr));
    }
    // Formats with one sample per pixel have nothing to weigh, so the output is a plain copy, and
    // a mosaic stays a mosaic.
    for (uint32_t type : {Mono8, BayerRG8}) {
        test::MakeRandom(input, type, 5, 4);
        ASSERT_TRUE(gray.Execute(&input, &output, nullptr, nullptr));
        EXPECT_TRUE(test::SameBytes(input, output));
    }
    CImageBitmap reference;
    test::MakeRandom(input, BGRA8Packed, 17, 9, 3, 5);
    // The reference has to be made first, because the run after it replaces the input with its own
    // gray image.
    ASSERT_TRUE(gray.Execute(&input, &reference, nullptr, nullptr));
    ASSERT_TRUE(gray.Execute(&input, &input, nullptr, nullptr));
    EXPECT_TRUE(test::SameBytes(input, reference));
    EXPECT_FALSE(gray.Execute(nullptr, &output, nullptr, nullptr));
    EXPECT_FALSE(gray.Execute(&input, nullptr, nullptr, nullptr));
}

// Every layout and depth, vector and scalar, split into any number of bands,
// padded and not: the same bytes as one band.
TEST(RGBToGray, EveryBandCountEqualsOneBand)
{
    // The seed goes up with each combination, so no two of them convert the same random image.
    uint32_t seed = 60;
    for (bool sse : {false, true})
        for (uint32_t type : {RGB8Packed, BGR8Packed, RGBA8Packed, BGRA8Packed, RGB16Packed})
            for (const auto& size : {std::make_pair(37u, 23u), std::make_pair(40u, 41u)}) {
                SCOPED_TRACE(::testing::Message() << "sse " << sse << " type " << std::hex << type << std::dec << " "
                                                  << size.first << "x" << size.second);
                CSimpleRGBToGray gray;
                // The switch is set per object, so the vector and the scalar code each get their
                // own converter and their own comparison.
                gray.SetUsingSSE(sse);
                CImageBitmap input;
                test::MakeRandom(input, type, size.first, size.second, size.first % 3, 0, seed++);
                // The first function makes an image and the second compares two. The input is only
                // read, so every band count starts from the same pixels. Heights 23 and 41 are
                // prime, which makes bands of unequal height unavoidable for most splits.
                test::ExpectEqualForEveryBandCount(
                    [&](CImageBitmap& out) { return gray.Execute(&input, &out, nullptr, nullptr); },
                    [](const CImageBitmap& a, const CImageBitmap& b) { return test::SameBytes(a, b); });
            }
}

// -------------------------------------------------------------- white balance

TEST(WhiteBalance, GainTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        // A gain is the largest average divided by the channel's own, held between 0.25 and 4. For
        // 100, 200, 50 that is 2, 1, 4. An average of 40 would need 5 and gets 4, and -5 gives -20
        // and is raised to 0.25.
        double r, g, b;
        // Averages of 0 and NaN have no usable ratio and get the upper limit 4. The NaN must not
        // spoil the search for the largest average either: with NaN, 100, 50 the others still get
        // 1 and 2.
        double gr, gg, gb;
    } cases[] = {
        {100, 200, 50, 2, 1, 4}, {100, 200, 40, 2, 1, 4}, {0, 0, 0, 4, 4, 4},         {0, 100, 100, 4, 1, 1},
        {80, 80, 80, 1, 1, 1},   {100, 10, 100, 1, 4, 1}, {-5, 100, 100, 0.25, 1, 1}, {nan, 100, 50, 4, 1, 2},
    };
    CSimpleWhiteBalance balance;
    for (const auto& c : cases) {
        CSimpleWhiteBalanceParams params;
        params.SetRedAverage(c.r);
        params.SetGreenAverage(c.g);
        params.SetBlueAverage(c.b);
        CSimpleWhiteBalanceResults results;
        // White balance works on averages alone, so the two image arguments stay null in every
        // call.
        ASSERT_TRUE(balance.Execute(nullptr, nullptr, &params, &results));
        EXPECT_EQ(results.GetRedGain(), c.gr) << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(results.GetGreenGain(), c.gg) << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(results.GetBlueGain(), c.gb) << c.r << " " << c.g << " " << c.b;
    }
    CSimpleWhiteBalanceParams params;
    // The named node and the getter must reach the same value, since either way may be used to set
    // up the tool.
    ASSERT_TRUE(params.SetFloatNodeValue("GreenAverage", 12.5));
    EXPECT_EQ(params.GetGreenAverage(), 12.5);
    CSimpleWhiteBalanceResults results;
    // Averages sets look much alike but are other types. Both the parameters and the results have
    // to be checked, each on its own.
    CSimpleAverageResults foreignResults;
    CSimpleAverageParams foreignParams;
    EXPECT_FALSE(balance.Execute(nullptr, nullptr, &params, nullptr));
    EXPECT_FALSE(balance.Execute(nullptr, nullptr, nullptr, &results));
    EXPECT_FALSE(balance.Execute(nullptr, nullptr, &params, &foreignResults));
    EXPECT_FALSE(balance.Execute(nullptr, nullptr, &foreignParams, &results));
}

// -------------------------------------------------------------- auto exposure

TEST(AutoExposure, Scenarios)
{
    // The exposure is multiplied by (target / average) ^ 0.85. At half the target of 127.5 the
    // ratio is 2, so k is about 1.80 and an exposure of 20000 becomes about 36050.
    const double k = std::pow(2.0, 0.85);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* name;
        // The threshold is a percentage: a correction factor of 1.08 is a change of 8 percent,
        // below 10, and the old values are held.
        double oldExposure, average, defaultGain, oldGain, threshold;
        // Exposure is kept between 100 and 300000, and what lies beyond the maximum goes into the
        // gain as 20 * log10 of the excess. A factor of k there adds about 5.1 to the default gain
        // of 3. The gain stops at 12 above the default, hence the 15 and the 12 in the table.
        double newExposure, newGain;
    } cases[] = {
        {"on target", 20000, 127.5, 3, 3, 10, 20000, 3},
        {"half the target", 20000, 63.75, 3, 3, 10, 20000 * k, 3},
        {"beyond maximum", 300000, 63.75, 3, 3, 10, 300000, 3 + 20 * std::log10(k)},
        {"too bright with gain", 300000, 255, 3, 9, 10, 300000 / k, 9 - 20 * std::log10(k)},
        {"small change held", 20000, 127.5 / std::pow(1.08, 1 / 0.85), 3, 3, 10, 20000, 3},
        {"old exposure 0 acts as 1", 0, 63.75, 3, 3, 10, 100, 3},
        {"averages 0 act as luminance 5", 20000, 0, 3, 3, 10, 300000,
         std::min(3 + 20 * std::log10(20000 * std::pow(127.5 / 5, 0.85) / 300000), 15.0)},
        // Default and old gain 0: no percentage of a zero gain; held.
        {"default gains", 20000, 127.5, 0, 0, 10, 20000, 0},
        {"default gains too dark", 300000, 20, 0, 0, 10, 300000, 12},
        // Extreme values: defined results, no integer conversion of them.
        {"huge exposure", 1e300, 127.5, 3, 3, 10, 300000, 15},
        {"NaN old exposure", nan, 127.5, 3, 3, 10, 100, 3}, // base 1, raised to the minimum
    };
    CSimpleAutoExposure exposure;
    for (const auto& c : cases) {
        CSimpleAutoExposureParams params;
        params.m_oldExposure = c.oldExposure;
        // Equal averages make the luminance the same value however the three channels are
        // weighted, so the table needs one number only.
        params.m_redAverage = params.m_greenAverage = params.m_blueAverage = c.average;
        params.m_defaultGain = c.defaultGain;
        params.m_oldGain = c.oldGain;
        params.m_exposureThreshold = c.threshold;
        CSimpleAutoExposureResults results;
        ASSERT_TRUE(exposure.Execute(nullptr, nullptr, &params, &results)) << c.name;
        // The tolerance grows with the value, as 300000 can't be compared as finely as 100: it is
        // about 3e-7 there. The gain is small enough for a fixed limit.
        EXPECT_NEAR(results.GetNewExposure(), c.newExposure, std::fabs(c.newExposure) * 1e-12 + 1e-9) << c.name;
        EXPECT_NEAR(results.GetNewGain(), c.newGain, 1e-9) << c.name;
    }
}

TEST(AutoExposure, GrayAverageAndWrongSets)
{
    CSimpleAutoExposureParams params;
    // Writing GrayAverage sets red, green and blue together, which lets a mono camera feed the
    // same parameters. Reading it back must give the value again.
    ASSERT_TRUE(params.SetFloatNodeValue("GrayAverage", 80));
    for (const char* name : {"RedAverage", "GreenAverage", "BlueAverage", "GrayAverage"}) {
        double value = 0;
        ASSERT_TRUE(params.GetFloatNodeValue(name, value));
        EXPECT_EQ(value, 80.0) << name;
    }
    CSimpleAutoExposure exposure;
    CSimpleAutoExposureResults results;
    // Sets of the white balance are also averages and gains, but of another type, and must be
    // refused before any field is read.
    CSimpleWhiteBalanceParams foreign;
    CSimpleWhiteBalanceResults foreignResults;
    EXPECT_FALSE(exposure.Execute(nullptr, nullptr, &foreign, &results));
    EXPECT_FALSE(exposure.Execute(nullptr, nullptr, &params, &foreignResults));
    EXPECT_FALSE(exposure.Execute(nullptr, nullptr, nullptr, &results));
}

TEST(AutoExposure, FileRoundTrip)
{
    CTempFile file("ae");
    CSimpleAutoExposureParams defaults;
    // Setting this node does the saving at once, with the string as the path. There is no separate
    // command to start it.
    ASSERT_TRUE(defaults.SetStringNodeValue("SaveXML", file.Path()));
    // The text is compared byte for byte, so element order, tabs and two decimals are part of the
    // format. The tag Treshold is spelled that way in the loader too, and changing it in one place
    // would lose the value. Old exposure, old gain and the averages are not saved.
    EXPECT_EQ(file.Text(), "<?xml version=\"1.0\"?>\n<values>\n\t<Target value=\"127.50\" />\n"
                           "\t<DefaultGain value=\"0.00\" />\n\t<Minimum value=\"100.00\" />\n"
                           "\t<Maximum value=\"300000.00\" />\n\t<Treshold value=\"10.00\" />\n"
                           "\t<GainOffset value=\"12.00\" />\n</values>\n");
    // Two fields are moved off their defaults first; otherwise a load that did nothing would pass
    // the checks below.
    CSimpleAutoExposureParams loaded;
    loaded.m_targetPixelAverage = 1;
    loaded.m_maxExposure = 2;
    ASSERT_TRUE(loaded.SetStringNodeValue("LoadXML", file.Path()));
    EXPECT_EQ(loaded.m_targetPixelAverage, 127.5);
    EXPECT_EQ(loaded.m_maxExposure, 300000.0);
    bool flag = false;
    ASSERT_TRUE(loaded.GetBooleanNodeValue("IsXMLLoaded", flag));
    EXPECT_TRUE(flag);

    // Three rules for odd input: of two equal tags the last wins, so the target is 99; text that
    // is no number reads as 0; and a tag that isn't one of the saved settings is ignored.
    file.Write("<values><Target value=\"1\"/><Target value=\"99\"/><Treshold value=\"junk\"/>"
               "<OldExposure value=\"5\"/></values>");
    ASSERT_TRUE(loaded.LoadXMLFile(file.Path()));
    EXPECT_EQ(loaded.m_targetPixelAverage, 99.0);
    EXPECT_EQ(loaded.m_exposureThreshold, 0.0);
    EXPECT_EQ(loaded.m_oldExposure, 20000.0); // never in the file

    // A fresh object is needed here, as the one above already counts as loaded. Both a file that
    // can't be opened and one with another root element must return false, leave the loaded flag
    // off and keep the defaults.
    CSimpleAutoExposureParams untouched;
    EXPECT_FALSE(untouched.LoadXMLFile("/nonexistent/ae.xml"));
    file.Write("<other/>");
    EXPECT_FALSE(untouched.LoadXMLFile(file.Path()));
    EXPECT_FALSE(untouched.IsXMLLoaded());
    EXPECT_EQ(untouched.m_targetPixelAverage, 127.5);
}

} // namespace
} // namespace ovra
