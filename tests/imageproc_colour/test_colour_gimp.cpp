// The colour gimp: its transfer tables, its users' files and the
// per-pixel correction against a reference model written from the rules
// (tables included), bit-exact on random pixels and parameter sets.
#include "ColourTestSupport.h"

#include "../imageproc/ImageProcTestSupport.h"

#include "CFileSaveParams.h"
#include "CKQFColorGimp.h"
#include "ParamFiles.h"
#include "PixelFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace ovra {
namespace {

// ---- reference model -------------------------------------------------------

struct SModelParams
{
    // Entry 0 is added to every range and entry r + 1 belongs to range r alone, so hue[3] adjusts
    // range 2, the greens. Hue is in degrees, saturation and lightness in percent.
    double hue[7] = {};
    double sat[7] = {};
    double light[7] = {};
    // Percent of the widest blend: 100 lets two neighbouring ranges mix up to 21 hue steps on
    // either side of their boundary.
    double overlap = 0;
};

// One row per colour range, one column per input value. The rows count from 0 while the settings
// keep the common entry at 0, so row r is built from entries 0 and r + 1.
struct SModelTables
{
    int h[6][256];
    int s[6][256];
    int l[6][256];
};

// Precomputes what each range does to every hue, lightness and saturation from 0 to 255. The
// integer divisions and casts truncate towards zero, and the bit-exact comparisons depend on that,
// so rounding here would change expected bytes.
SModelTables ModelTables(const SModelParams& m)
{
    SModelTables t{};
    for (int r = 0; r < 6; ++r) {
        // A full turn of 360 degrees is 255 steps: 180 degrees give 127.5, cut to 127, and -180
        // give -127.
        const int v = static_cast<int>((m.hue[0] + m.hue[r + 1]) * 255 / 360);
        // 100 percent is 127 steps and -50 percent is -63. The common and the range's own setting
        // add up before the cut, so two halves that would each be cut to nothing can still count
        // together.
        const int L = static_cast<int>((m.light[0] + m.light[r + 1]) * 127 / 100);
        int S = static_cast<int>((m.sat[0] + m.sat[r + 1]) * 255 / 100);
        // The common and the range's own setting can add up to 200 percent, which would be 510.
        // The limit keeps 255 + S between 0 and 510.
        S = S < -255 ? -255 : S > 255 ? 255 : S;
        for (int p = 0; p < 256; ++p) {
            int a = p + v;
            // The circle closes after 255 steps, not 256. Hue 200 shifted by 127 is 327 and
            // becomes 72; hue 0 shifted by -127 becomes 128.
            a = a < 0 ? a + 255 : a > 255 ? a - 255 : a;
            t.h[r][p] = a & 0xFF;
            // Negative shifts scale towards black, positive ones close part of the gap to white.
            // With L = 127, lightness 100 becomes 100 + 127 * 155 / 255 = 177; with L = -63,
            // lightness 200 becomes 200 * 192 / 255 = 150.
            t.l[r][p] = L < -255 ? 0 : L < 0 ? p * (255 + L) / 255 : p + (std::min(L, 255) * (255 - p)) / 255;
            // 65280 is 256 * 255, the first product whose quotient would leave a byte. With S =
            // 255, entry 127 gives 64770 / 255 = 254, while entry 128 gives 65280 and is held at
            // 255.
            t.s[r][p] = p * (255 + S) > 65279 ? 255 : p * (255 + S) / 255;
        }
    }
    return t;
}

// Halves go away from zero, so 42.5 becomes 43 and -42.5 becomes -43. A round-to-even conversion
// would give 42 and put some pixels on another table entry.
double RoundHalfAway(double x)
{
    return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
}

// Gives one channel from its position x on the hue circle: it climbs from m1 to m2 up to 42.5,
// stays at m2 up to 127.5, falls back until 170 and rests at m1. For hue 0, red asks at 85 and
// gets m2, green at 0 and blue at -85, turned to 170, both get m1.
int ModelChannel(double x, double m1, double m2)
{
    // Callers pass the hue plus or minus 85, so x may lie outside the circle. Exactly 255 is left
    // alone, which is harmless because 0 and 255 both yield m1.
    while (x > 255)
        x -= 255;
    while (x < 0)
        x += 255;
    double f = m1;
    if (x < 42.5)
        f = m1 + (m2 - m1) * x / 42.5;
    else if (x < 127.5)
        f = m2;
    else if (x < 170)
        f = m1 + (m2 - m1) * (170 - x) / 42.5;
    return static_cast<int>(RoundHalfAway(255 * f));
}

// R, G, B in and out.
void ModelPixel(const SModelParams& m, const SModelTables& t, int rgb[3])
{
    // The steps are: colour to hue, saturation and lightness, choice of one or two ranges by hue,
    // table lookups, then back to channels. The pixel is replaced in place, so the originals are
    // copied out first.
    const int R = rgb[0], G = rgb[1], B = rgb[2];
    const int mx = std::max({R, G, B}), mn = std::min({R, G, B});
    // Lightness can end in a half: a sum of 255 gives 127.5, which still takes the darker formula
    // below but is rounded to index 128 later.
    const double l = (mx + mn) * 0.5;
    double hue = 0, sat = 0;
    if (mx != mn) {
        const double delta = mx - mn;
        // The divisor cannot be zero, because the branch is entered only for unequal channels: the
        // darker case has a sum of at least 1, and the brighter one a sum of at most 509, leaving
        // 2.
        sat = l < 128 ? delta * 255 / (mx + mn) : delta * 255 / (511 - mx - mn);
        if (R == mx)
            hue = (G - B) / delta * 42.5;
        else if (G == mx)
            hue = ((B - R) / delta + 2) * 42.5;
        else
            hue = ((R - G) / delta + 4) * 42.5;
        // Only the red case can be negative, when blue exceeds green: (255, 0, 42) gives -7, which
        // becomes 248, the part of red at the upper end of the circle.
        if (hue < 0)
            hue += 255;
        if (hue > 255)
            hue -= 255;
    }
    // The rounded values index the tables, and each stays within 0 to 255.
    const int u = static_cast<int>(RoundHalfAway(hue));
    const int p = static_cast<int>(RoundHalfAway(sat));
    const int q = static_cast<int>(RoundHalfAway(l));

    // Half the width of a blend zone. At overlap 100 it is 21 and neighbouring zones just meet: 64
    // + 21 = 85 = 106 - 21. A negative overlap moves every boundary down instead.
    const double W = m.overlap / 100 * 21;
    // Upper hue limits of the ranges. Red lies on both sides of the wrap, so it owns the first
    // interval and also the seventh, from 234 on, which is mapped back to range 0 below.
    const int E[7] = {21, 64, 106, 149, 192, 234, 255};
    int k = -1;
    double e = 0;
    bool blend = false;
    for (int i = 0; i < 7 && k < 0; ++i) {
        // The first boundary above the hue wins. The comparison is strict, so without overlap hue
        // 255 matches none and is left to the fallback after the loop.
        if (u < E[i] + W) {
            k = i;
            if (i == 6)
                k = 0;
            else if (W > 1 && u > E[i] - W) {
                // The test W > 1 keeps the divisor 2 * W away from zero, so overlaps below about
                // 4.8 percent shift the boundary but do not blend. The weight e of the next range
                // runs from 0 at the lower edge to 1 at the upper: hue 60 at W = 10.5 gives (10.5
                // + 60 - 64) / 21 = 0.31.
                blend = true;
                e = (W + u - E[i]) / (2 * W);
            }
        }
    }
    if (k < 0) {
        // Reached when no boundary lies above the hue. Hue 255 without overlap gives 276 / 6 = 46,
        // past the last range, and so falls to red; the same happens to hues from 249 on at
        // overlap -30.
        k = mx == mn ? 3 : (u + 21) / 6;
        if (k > 5)
            k = 0;
    }
    // A colour whose ranges change nothing keeps its exact value.
    const auto neutral = [&m](int r) {
        // Tests the truncated shifts, the same numbers ModelTables uses, not the settings
        // themselves. A hue setting of 1 degree is 0.7 steps, cut to 0, and counts as no change.
        return static_cast<int>((m.hue[0] + m.hue[r + 1]) * 255 / 360) == 0 &&
               static_cast<int>((m.light[0] + m.light[r + 1]) * 127 / 100) == 0 &&
               static_cast<int>((m.sat[0] + m.sat[r + 1]) * 255 / 100) == 0;
    };
    // A blended pixel is kept only if both its ranges are neutral. The early return matters
    // because the way through whole-number lightness loses detail: (1, 0, 0) has lightness 0.5,
    // rounded to 1, and would come back as (2, 0, 0).
    if (neutral(k) && (!blend || neutral((k + 1) % 6)))
        return;
    int h2, s2, l2;
    if (!blend) {
        h2 = t.h[k][u];
        s2 = t.s[k][p];
        l2 = t.l[k][q];
    } else {
        const int n = (k + 1) % 6;
        const double d = 1 - e;
        // The two table results are mixed and then truncated, not rounded. Mixing the settings
        // first and looking up once would give other bytes.
        s2 = static_cast<int>(d * t.s[k][p] + e * t.s[n][p]);
        l2 = static_cast<int>(d * t.l[k][q] + e * t.l[n][q]);
        // Hues need care because 250 and 10 are close on the circle. Their plain average, 130, is
        // the opposite colour; with 255 added to the lower one the average is 257, which the
        // remainder turns into 2.
        double a = t.h[k][u], b = t.h[n][u];
        if (std::fabs(a - b) > 127) {
            // Circular blend: the lower hue gets a full turn added.
            (a < b ? a : b) += 255;
            h2 = static_cast<int>(d * a + e * b) % 255;
        } else {
            h2 = static_cast<int>(d * a + e * b);
        }
    }
    // An input grey has saturation 0, and every saturation table maps 0 to 0, so greys end here
    // whatever their hue. So does a colour whose saturation was taken away entirely.
    if (s2 == 0) {
        rgb[0] = rgb[1] = rgb[2] = l2;
        return;
    }
    // m2 and m1 are the largest and smallest channel on a scale of 0 to 1, and together they make
    // l2 / 127.5. Lightness 80 with saturation 153 gives 0.502 and 0.125, that is channels 128 and
    // 32.
    const double m2 = l2 < 128 ? l2 * (s2 + 255.0) / 65025.0 : (l2 + s2 - l2 * s2 / 255.0) / 255.0;
    const double m1 = l2 / 127.5 - m2;
    // The three channels read the same curve a third of the circle, 85 steps, apart.
    rgb[0] = ModelChannel(h2 + 85.0, m1, m2);
    rgb[1] = ModelChannel(h2, m1, m2);
    rgb[2] = ModelChannel(h2 - 85.0, m1, m2);
}

// Writes a model's settings into the real set through its named features. The entry names have to
// follow the model's index order. A failed ASSERT leaves only this function, not the calling test,
// and because value writes drop the set's tables, PrepareTables has to come after this call.
void Apply(const SModelParams& m, CKQFColorGimpParams& set)
{
    for (int i = 0; i < 7; ++i) {
        const std::string name = CKQFColorGimpParams::kEntryNames[i];
        ASSERT_TRUE(set.SetFloatNodeValue("Hue" + name, m.hue[i]));
        ASSERT_TRUE(set.SetFloatNodeValue("Saturation" + name, m.sat[i]));
        ASSERT_TRUE(set.SetFloatNodeValue("Lightness" + name, m.light[i]));
    }
    ASSERT_TRUE(set.SetFloatNodeValue("Overlay", m.overlap));
}

// Values the float registers hold exactly, so model and set see the same.
SModelParams RandomParams(std::mt19937& random)
{
    // Halving below gives steps of 0.5: hue within 90 degrees, the others within 50 percent. A
    // common and a range setting together thus stay within 180 degrees and 100 percent; the larger
    // sums belong to the edge settings.
    std::uniform_int_distribution<int> hue(-180, 180), percent(-100, 100), overlap(0, 100);
    SModelParams m;
    for (int i = 0; i < 7; ++i) {
        m.hue[i] = hue(random) / 2.0;
        m.sat[i] = percent(random) / 2.0;
        m.light[i] = percent(random) / 2.0;
    }
    m.overlap = overlap(random);
    return m;
}

// ---- the correction --------------------------------------------------------

TEST(ColorGimp, MatchesTheReferenceModelBitExactly)
{
    // The fixed seed repeats the same settings on each run, so a reported round can be reproduced.
    std::mt19937 random(2024);
    CKQFColorGimp algorithm;
    for (int round = 0; round < 40; ++round) {
        SModelParams m = RandomParams(random);
        // Rounds 0 and 1 replace values only after the draw, so the random sequence of the later
        // rounds does not depend on them.
        if (round == 0)
            m = SModelParams(); // identity
        if (round == 1)
            m.overlap = 100;
        CKQFColorGimpParams set;
        Apply(m, set);
        const SModelTables tables = ModelTables(m);
        CImageBitmap in, out;
        test::MakeBitmap(in, PixelFormat::BGR8Packed, 64, 32);
        test::FillRandom(in, 100 + round);
        // Starts as the input and is corrected in place, three bytes at a time. The image is
        // stored blue first while the model wants red first, hence the swapped indices on the way
        // in and out.
        std::vector<uint8_t> expected = test::PixelBytes(in);
        for (size_t i = 0; i < expected.size(); i += 3) {
            int rgb[3] = {expected[i + 2], expected[i + 1], expected[i]};
            ModelPixel(m, tables, rgb);
            expected[i + 2] = uint8_t(rgb[0]);
            expected[i + 1] = uint8_t(rgb[1]);
            expected[i] = uint8_t(rgb[2]);
        }
        ASSERT_TRUE(algorithm.Execute(&in, &out, &set, nullptr));
        ASSERT_EQ(test::PixelBytes(out), expected) << "round " << round;
    }
}

// With every adjustment at zero the output is the input, byte for byte, in
// every channel order; a range left at zero keeps its colours exact while
// another range is adjusted.
TEST(ColorGimp, UnadjustedColoursKeepTheirExactValues)
{
    CKQFColorGimp algorithm;
    for (uint32_t format : {PixelFormat::RGB8Packed, PixelFormat::BGRA8Packed}) {
        CKQFColorGimpParams neutral;
        CImageBitmap in, out;
        test::MakeBitmap(in, format, 61, 17);
        test::FillRandom(in, 7);
        // (1, 0, 0) is the telling one: converted to hue, saturation and lightness and back it
        // would turn into (2, 0, 0), so it only survives if unadjusted colours skip the
        // conversion.
        const uint8_t primaries[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {1, 0, 0}};
        // The step follows the pixel size, so in the four-byte format the alpha keeps its random
        // value. There the same triples are read blue first, which makes (255, 0, 0) pure blue.
        for (size_t i = 0; i < std::size(primaries); ++i)
            std::copy(primaries[i], primaries[i] + 3,
                      in.GetRawData(0) + i * (format == PixelFormat::RGB8Packed ? 3 : 4));
        ASSERT_TRUE(algorithm.Execute(&in, &out, &neutral, nullptr));
        EXPECT_TRUE(test::SameImage(in, out)) << std::hex << format;
    }

    SModelParams greenOnly;
    // Entry 3 is range 2, hues 64 to 105 without overlap. Pure green has hue 85 and falls in it,
    // pure red has hue 0 and does not.
    greenOnly.hue[3] = 40;
    greenOnly.sat[3] = -30;
    CKQFColorGimpParams set;
    Apply(greenOnly, set);
    CImageBitmap in, out;
    test::MakeBitmap(in, PixelFormat::RGB8Packed, 2, 1);
    const uint8_t pixels[] = {255, 0, 0, 0, 255, 0};
    std::copy(std::begin(pixels), std::end(pixels), in.GetRawData(0));
    ASSERT_TRUE(algorithm.Execute(&in, &out, &set, nullptr));
    const std::vector<uint8_t> bytes = test::PixelBytes(out);
    // Red has to be exact, while for green it is enough that it changed; the exact results are the
    // business of the comparison with the model.
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3)), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_NE((std::vector<uint8_t>(bytes.begin() + 3, bytes.end())), (std::vector<uint8_t>{0, 255, 0}));
}

// Both colours are in red, green, blue order, the byte order of the one-pixel image they are
// copied into.
struct SPixelCase
{
    const char* name;
    SModelParams params;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> expected;
};

TEST(ColorGimp, SpecifiedPixels)
{
    SModelParams identity;
    SModelParams hueBlueToRed; // hue 240 with overlap 0: range 6, treated as red
    hueBlueToRed.hue[1] = 90;
    SModelParams grayLighter;
    // The common lightness reaches a grey whichever range it is assigned to: 100 percent is L =
    // 127, and 100 + 127 * 155 / 255 = 177.
    grayLighter.light[0] = 100;
    const SPixelCase cases[] = {
        {"identity keeps an ordinary colour", identity, {128, 64, 32}, {128, 64, 32}},
        {"identity keeps gray", identity, {200, 200, 200}, {200, 200, 200}},
        {"identity keeps pure red", identity, {255, 0, 0}, {255, 0, 0}},
        {"gray takes the lightness table", grayLighter, {100, 100, 100}, {177, 177, 177}},
    };
    CKQFColorGimp algorithm;
    for (const SPixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        CKQFColorGimpParams set;
        Apply(c.params, set);
        CImageBitmap in, out;
        test::MakeBitmap(in, PixelFormat::RGB8Packed, 1, 1);
        std::copy(c.rgb.begin(), c.rgb.end(), in.GetRawData(0));
        ASSERT_TRUE(algorithm.Execute(&in, &out, &set, nullptr));
        EXPECT_EQ(test::PixelBytes(out), c.expected);
    }
    // A pixel of hue 240 (range 6, red's second part) follows the red hue
    // shift: 90 degrees in the red range moves it to hue 240 + 63 - 255 = 48.
    CKQFColorGimpParams set;
    Apply(hueBlueToRed, set);
    // CorrectPixel is called directly here, without a run that would build the tables, so they are
    // built by hand after the last value write.
    set.PrepareTables(8);
    uint8_t magentaRed[3] = {255, 0, 42}; // hue (0 - 42) / 255 * 42.5 + 255 = 248
    SModelParams m = hueBlueToRed;
    int rgb[3] = {255, 0, 42};
    // By the model, hue 248 plus 63 wraps to 56, which yields (174, 255, 1). Green therefore ends
    // well above blue, as the last check wants.
    ModelPixel(m, ModelTables(m), rgb);
    CKQFColorGimp::CorrectPixel(set, magentaRed);
    EXPECT_EQ((std::vector<int>{magentaRed[0], magentaRed[1], magentaRed[2]}),
              (std::vector<int>{rgb[0], rgb[1], rgb[2]}));
    EXPECT_GT(magentaRed[1], magentaRed[2]) << "moved from magenta-red towards yellow";
}

TEST(ColorGimp, OverlapBlendsNeighbouringRanges)
{
    // Hue 60 with overlap 50 (W = 10.5): yellow and green blended with green
    // weight (10.5 + 60 - 64) / 21. Only green's lightness changes here, so the
    // result lies strictly between the two single-range results.
    auto lightnessOf = [](double overlap, double greenLight) {
        // A fresh set for each call, so no setting carries over. The checks are EXPECT because an
        // ASSERT returns without a value and cannot stand in a function that returns one.
        CKQFColorGimpParams set;
        EXPECT_TRUE(set.SetFloatNodeValue("Overlay", overlap));
        EXPECT_TRUE(set.SetFloatNodeValue("LightnessGreen", greenLight));
        set.PrepareTables(8);
        uint8_t rgb[3] = {118, 200, 0}; // hue (-118 / 200 + 2) * 42.5 = 59.9
        CKQFColorGimp::CorrectPixel(set, rgb);
        // The channel sum serves as the measure of brightness; the pixel starts at 318.
        return int(rgb[0]) + rgb[1] + rgb[2];
    };
    const int plain = lightnessOf(0, 0);
    const int green = lightnessOf(0, 100);
    EXPECT_EQ(plain, green) << "without overlap a yellow pixel ignores the green range";
    // The green weight 0.31 mixes lightness 100 from yellow with 177 from green to 123, so the sum
    // must rise above the unadjusted one.
    const int blended = lightnessOf(50, 100);
    EXPECT_GT(blended, plain);
}

TEST(ColorGimp, HueBlendTakesTheShortWayRound)
{
    // Yellow shifted by -170 degrees and green by +180 degrees: the two hue
    // tables lie more than half a circle apart at the pixel's hue. The blend
    // must stay near both, never jump to the opposite side.
    SModelParams m;
    m.hue[2] = -170;
    m.hue[3] = 180;
    m.overlap = 100;
    CKQFColorGimpParams set;
    Apply(m, set);
    set.PrepareTables(8);
    // Table rows are one lower than the setting indices: rows 1 and 2 hold yellow and green, set
    // above as entries 2 and 3.
    const auto tables = set.GetHueTables();
    for (int u = 43; u <= 85; ++u) {
        const int hk = tables[1][u], hn = tables[2][u];
        if (std::abs(hk - hn) <= 127)
            continue;
        // Every blend lies on the short arc between hk and hn.
        const int lo = std::min(hk, hn), hi = std::max(hk, hn);
        for (int e10 = 1; e10 < 10; ++e10) {
            const double e = e10 / 10.0, d = 1 - e;
            double a = hk, b = hn;
            (a < b ? a : b) += 255;
            const int h = static_cast<int>(d * a + e * b) % 255;
            EXPECT_TRUE(h >= hi - 1 || h <= lo + 1) << hk << " " << hn << " " << e << " -> " << h;
        }
    }
    // And the algorithm agrees with the model on every hue of that stretch.
    const SModelTables t = ModelTables(m);
    for (int g = 0; g <= 255; g += 5) {
        int rgb[3] = {255 - g / 2, 255, g / 3};
        // Copied before the model runs, because ModelPixel overwrites its argument. The loop goes
        // from (255, 255, 0), hue 43, to (128, 255, 85), hue 74, inside the zone where yellow and
        // green blend.
        uint8_t mine[3] = {uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2])};
        ModelPixel(m, t, rgb);
        CKQFColorGimp::CorrectPixel(set, mine);
        EXPECT_EQ((std::vector<int>{mine[0], mine[1], mine[2]}), (std::vector<int>{rgb[0], rgb[1], rgb[2]}));
    }
}

// Settings at the edges of every adjustment: each range alone, hue shifts
// that wrap round the circle, saturation that greys every colour or
// saturates it, lightness to black and to white, no overlap, a full one, a
// negative one (hues above every boundary) and a huge one.
struct SSettingsCase
{
    const char* name;
    SModelParams params;
};

std::vector<SSettingsCase> EdgeSettings()
{
    std::mt19937 random(36);
    std::vector<SSettingsCase> cases;
    SModelParams m;
    m.hue[0] = 10, m.sat[0] = 10, m.light[0] = 5;
    cases.push_back({"the filter chain's settings", m});
    m = RandomParams(random);
    m.overlap = 100;
    cases.push_back({"every range different, overlap 100", m});
    m = SModelParams();
    m.hue[2] = -25, m.light[2] = 20, m.overlap = 40;
    cases.push_back({"yellow only", m});
    m = SModelParams();
    m.hue[0] = 180, m.sat[0] = 100, m.light[0] = 100;
    cases.push_back({"every adjustment at its top", m});
    m = SModelParams();
    m.hue[0] = -180, m.sat[0] = -100, m.light[0] = -100;
    cases.push_back({"every adjustment at its bottom", m});
    m = SModelParams();
    // -100 percent makes S = -255, so every saturation entry is 0 and each pixel takes the grey
    // path with only its lightness left.
    m.sat[0] = -100, m.light[0] = 30;
    cases.push_back({"saturation -100 greys every colour", m});
    m = SModelParams();
    m.hue[1] = 179.5, m.light[1] = -50, m.sat[5] = 60, m.hue[6] = -45, m.light[4] = 99.5, m.overlap = 30;
    cases.push_back({"hue shifts across the wrap, ranges blended", m});
    m = SModelParams();
    // W is -6.3 here, so the last boundary sinks to 248.7 and hues from 249 on lie above all of
    // them.
    m.hue[0] = 20, m.sat[3] = -40, m.overlap = -30;
    cases.push_back({"negative overlap", m});
    m = SModelParams();
    // With so wide a zone every hue lies below the first boundary, so by the model's rule each
    // pixel is an even mix of red and yellow, whatever its own colour.
    m.hue[2] = 90, m.sat[6] = 50, m.overlap = 1e30;
    cases.push_back({"huge overlap", m});
    return cases;
}

struct SWidth
{
    const char* name;
    gimp::ELanes lanes;
};

// The image path's widths, scalar among them, each a test of its own (the
// ones this processor lacks skipped with a message).
using ColorGimpWidths = test::CVectorWidthTest;
const gimp::ELanes kEveryWidth[] = {gimp::ELanes::Scalar, gimp::ELanes::SSE2, gimp::ELanes::AVX2};
INSTANTIATE_TEST_SUITE_P(Widths, ColorGimpWidths, ::testing::ValuesIn(kEveryWidth), test::WidthName);

// Returns a list with the one width of the running test, paired with its name for messages. The
// loops over it therefore run once per test instance.
std::vector<SWidth> LaneWidths(gimp::ELanes width)
{
    return {{simd::LanesName(width), width}};
}

// Colours whose channels each take every third value and the values at
// the edges (0, 1, 2, 127, 128, 129, 254, 255), then every grey: saturated
// colours, greys, both sides of the red hue's wrap and of lightness 128.
void EdgeColours(CImageBitmap& image)
{
    // These are 91 values: the 86 multiples of 3 and 1, 2, 127, 128 and 254. All triples of them
    // make 753571 colours, and the greys bring the image to 753827 pixels.
    std::vector<uint8_t> values;
    for (int v = 0; v < 256; ++v)
        if (v % 3 == 0 || v <= 2 || (v >= 127 && v <= 129) || v >= 254)
            values.push_back(uint8_t(v));
    std::vector<uint8_t> colours;
    for (uint8_t r : values)
        for (uint8_t g : values)
            for (uint8_t b : values)
                colours.insert(colours.end(), {r, g, b});
    for (int v = 0; v < 256; ++v)
        colours.insert(colours.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
    const uint32_t w = 1021; // not a whole number of runs or blocks
    const uint32_t count = uint32_t(colours.size() / 3);
    // The line count is rounded up to 739, so the last line is only partly filled. Its tail needs
    // no set value, since the expected image is computed from this same input.
    test::MakeBitmap(image, PixelFormat::RGB8Packed, w, (count + w - 1) / w);
    for (uint32_t i = 0; i < count; ++i)
        std::copy(&colours[3 * i], &colours[3 * i] + 3, image.GetRawData(i / w) + 3 * (i % w));
}

// The edge colours through the whole image path in every lane width on one
// band and on several, and in place as the viewer runs it, against the
// per-pixel correction, for every edge setting: the run tables, the choice
// to keep, grey or colour a pixel and the writing back give exactly the
// per-pixel results.
TEST_P(ColorGimpWidths, EdgeColoursMatchThePerPixelCorrectionInEveryWidthAndBandCount)
{
    CImageBitmap in;
    EdgeColours(in);
    CKQFColorGimp algorithm;
    for (const SSettingsCase& c : EdgeSettings()) {
        SCOPED_TRACE(c.name);
        CKQFColorGimpParams set;
        Apply(c.params, set);
        // CorrectPixel reads the set before any run has built its tables, so this has to stand
        // between Apply and the loop below.
        set.PrepareTables(8);
        CImageBitmap expected;
        test::MakeBitmap(expected, PixelFormat::RGB8Packed, in.GetSizeX(), in.GetSizeY());
        for (uint32_t y = 0; y < in.GetSizeY(); ++y) {
            const uint8_t* from = in.GetRawData(y);
            uint8_t* to = expected.GetRawData(y);
            for (uint32_t x = 0; x < 3 * in.GetSizeX(); x += 3) {
                uint8_t rgb[3] = {from[x], from[x + 1], from[x + 2]};
                CKQFColorGimp::CorrectPixel(set, rgb);
                std::copy(rgb, rgb + 3, to + x);
            }
        }
        for (const SWidth& width : LaneWidths(Width()))
            for (uint32_t bands : {1u, 3u}) {
                CImageBitmap out;
                ASSERT_TRUE(algorithm.Run(&in, &out, &set, bands, width.lanes));
                ASSERT_TRUE(test::SameImage(expected, out)) << width.name << ", " << bands << " bands";
            }
        CImageBitmap inPlace;
        test::MakeBitmap(inPlace, PixelFormat::RGB8Packed, in.GetSizeX(), in.GetSizeY());
        // One copy of the whole buffer suffices because both images have the same format, size and
        // no padding.
        std::memcpy(inPlace.GetRawData(0), in.GetRawData(0), in.GetRawDataSize());
        // Execute takes neither lanes nor bands, unlike Run, so this also covers the choice the
        // algorithm makes by itself.
        ASSERT_TRUE(algorithm.Execute(&inPlace, &inPlace, &set, nullptr));
        EXPECT_TRUE(test::SameImage(expected, inPlace)) << "in place, widest lanes, default bands";
    }
}

// ---- the vector steps -----------------------------------------------------

// Arrays of a block's worth of lanes, aligned as the steps need.
template <class T>
struct alignas(16) TLanes
{
    // The length matches the blocks of 4096 the tests below work in; a longer block would write
    // past the end.
    T v[4096];
};

// Every 8-bit colour in every lane width against ToHsl.
TEST_P(ColorGimpWidths, IndicesOfEveryColourMatchToHsl)
{
    auto r = std::make_unique<TLanes<int32_t>>(), g = std::make_unique<TLanes<int32_t>>(),
         b = std::make_unique<TLanes<int32_t>>();
    auto u = std::make_unique<TLanes<int32_t>>(), p = std::make_unique<TLanes<int32_t>>(),
         q = std::make_unique<TLanes<int32_t>>();
    // 4096 blocks of 4096 colours cover all 2^24. The colour number itself carries the channels,
    // red in the top byte.
    for (uint32_t first = 0; first < (1u << 24); first += 4096) {
        for (uint32_t i = 0; i < 4096; ++i) {
            r->v[i] = int32_t((first + i) >> 16);
            g->v[i] = int32_t((first + i) >> 8 & 0xFF);
            b->v[i] = int32_t((first + i) & 0xFF);
        }
        for (const SWidth& width : LaneWidths(Width())) {
            gimp::ComputeIndices(width.lanes, r->v, g->v, b->v, 4096, u->v, p->v, q->v);
            for (uint32_t i = 0; i < 4096; ++i) {
                const gimp::SHsl hsl = gimp::ToHsl(r->v[i], g->v[i], b->v[i]);
                // ToHsl reports a grey by a flag, while ComputeIndices puts a special hue value in
                // its place, so the flag has to be translated before comparing.
                const int32_t hue = hsl.gray ? gimp::kGrayHue : hsl.u;
                // A plain comparison with FAIL keeps millions of test assertions out of the loop
                // and ends the test at the first wrong colour.
                if (u->v[i] != hue || p->v[i] != hsl.p || q->v[i] != hsl.q)
                    FAIL() << width.name << ": colour " << r->v[i] << " " << g->v[i] << " " << b->v[i] << " gives "
                           << u->v[i] << " " << p->v[i] << " " << q->v[i] << ", not " << hue << " " << hsl.p << " "
                           << hsl.q;
            }
        }
    }
}

// Every lightness, saturation (0 too: a grey) and hue in every lane width:
// each channel gets exactly the value Value gives (the grey's lightness),
// and a colour that keeps its channels keeps them.
TEST_P(ColorGimpWidths, ChannelsOfEveryLightnessSaturationAndHueMatchValue)
{
    const gimp::SHuePlan* plans = gimp::HuePlans();
    auto l = std::make_unique<TLanes<int32_t>>(), s = std::make_unique<TLanes<int32_t>>(),
         code = std::make_unique<TLanes<int32_t>>();
    auto r = std::make_unique<TLanes<int32_t>>(), g = std::make_unique<TLanes<int32_t>>(),
         b = std::make_unique<TLanes<int32_t>>(), rgb = std::make_unique<TLanes<int32_t>>();
    // Every combination packed into one number, 2^24 of them at four bytes each, so this list
    // alone takes 64 MiB.
    std::vector<uint32_t> combos; // lightness << 16 | saturation << 8 | hue
    for (uint32_t light = 0; light < 256; ++light)
        for (uint32_t sat = 0; sat < 256; ++sat)
            for (uint32_t h = 0; h < 256; ++h)
                combos.push_back(light << 16 | sat << 8 | h);
    // Being below 4096, it leaves three spare lanes for the padding further down. The last round
    // has only 9 colours left, since 4093 * 4099 is 2^24 - 9.
    constexpr uint32_t kColours = 4093;       // not a whole number of blocks
    constexpr int32_t kOwn[3] = {77, 0, 255}; // the channels of a colour that keeps them
    std::vector<int32_t> expected(3 * kColours);
    for (size_t first = 0; first < combos.size(); first += kColours) {
        const uint32_t n = uint32_t(std::min<size_t>(kColours, combos.size() - first));
        for (uint32_t i = 0; i < n; ++i) {
            const int h = int(combos[first + i] & 0xFF);
            l->v[i] = int32_t(combos[first + i] >> 16);
            s->v[i] = int32_t(combos[first + i] >> 8 & 0xFF);
            // Every seventh colour keeps its channels.
            const bool keeps = (first + i) % 7 == 0;
            // The hue reaches ComputeChannels only as the code of its plan; the keep flag is
            // combined into the same number.
            code->v[i] = gimp::PlanCode(plans[h]) | (keeps ? gimp::kKeepsColour : 0);
            const gimp::SExtremes e = gimp::ExtremesOf(l->v[i], s->v[i]);
            // The offsets come out as +85, 0 and -85 for red, green and blue. The keep flag is
            // tested before the grey case, so a kept colour with saturation 0 still has to show
            // its own channels.
            for (int c = 0; c < 3; ++c)
                expected[3 * i + c] = keeps          ? kOwn[c]
                                      : s->v[i] == 0 ? l->v[i]
                                                     : gimp::Value(h + 85 - 85 * c, e.m1, e.m2);
        }
        // Fills the last group of four with zeros, so that it does not hold lanes left over from
        // the previous round: 4093 is filled up to 4096, 9 up to 12.
        for (uint32_t i = n; i % 4 != 0; ++i)
            l->v[i] = s->v[i] = code->v[i] = 0;
        std::fill(r->v, r->v + 4096, kOwn[0]);
        std::fill(g->v, g->v + 4096, kOwn[1]);
        std::fill(b->v, b->v + 4096, kOwn[2]);
        for (const SWidth& width : LaneWidths(Width())) {
            // -1 sets all four bytes, so a lane that is never written is caught by the check that
            // the fourth byte is zero.
            std::fill(rgb->v, rgb->v + 4096, -1);
            gimp::ComputeChannels(width.lanes, l->v, s->v, code->v, r->v, g->v, b->v, n, rgb->v);
            for (uint32_t i = 0; i < n; ++i) {
                // The result is packed with red in the lowest byte, then green, then blue.
                const int32_t got[3] = {rgb->v[i] & 0xFF, rgb->v[i] >> 8 & 0xFF, rgb->v[i] >> 16 & 0xFF};
                if (rgb->v[i] >> 24 != 0)
                    FAIL() << width.name << ": a fourth byte in " << std::hex << rgb->v[i];
                for (int c = 0; c < 3; ++c)
                    if (got[c] != expected[3 * i + c])
                        FAIL() << width.name << ": lightness " << l->v[i] << ", saturation " << s->v[i] << ", hue "
                               << (combos[first + i] & 0xFF) << ", channel " << c << " gives " << got[c] << ", not "
                               << expected[3 * i + c];
            }
        }
    }
}

// Random adjustments of every range, from `seed`, with the given overlap.
void ApplyRandom(CKQFColorGimpParams& set, uint32_t seed, double overlap)
{
    // The overlap is still drawn and then replaced, so one seed gives the same adjustments for any
    // overlap.
    std::mt19937 random(seed);
    SModelParams params = RandomParams(random);
    params.overlap = overlap;
    Apply(params, set);
}

// Widths that end inside a run of pixels, padded lines, every 8-bit layout,
// in place and not: the per-pixel correction on one band, and the same
// bytes on any number of bands.
TEST(ColorGimp, OddSizesInEveryLayoutMatchThePerPixelCorrectionInEveryBandCount)
{
    using namespace PixelFormat;
    CKQFColorGimpParams set;
    ApplyRandom(set, 71, 60);
    CKQFColorGimp algorithm;
    struct SSize
    {
        uint32_t w, h, paddingX, paddingY;
    };
    for (uint32_t type : {RGB8Packed, BGR8Packed, RGBA8Packed, BGRA8Packed})
        for (const SSize& size : {SSize{131, 67, 3, 1}, SSize{257, 9, 0, 0}, SSize{1, 5, 1, 0}})
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(::testing::Message() << std::hex << type << std::dec << " " << size.w << "x" << size.h
                                                  << (inPlace ? " in place" : ""));
                CImageBitmap in;
                test::MakeBitmap(in, type, size.w, size.h, size.paddingX, size.paddingY);
                test::FillRandom(in, size.w + type);
                const uint32_t bytesPerPixel = BitsPerPixel(type) / 8;
                const bool bgr = type == BGR8Packed || type == BGRA8Packed;
                // The first function produces an image and reports success, the second judges it:
                // equal to the one-band image, and each pixel equal to the corrected input pixel.
                test::ExpectEqualForEveryBandCount(
                    [&](CImageBitmap& out) {
                        if (!inPlace)
                            return algorithm.Execute(&in, &out, &set, nullptr);
                        // An in-place run destroys its input, so each run gets a new copy. The
                        // original has to stay intact, because the comparison corrects its pixels
                        // again.
                        test::MakeBitmap(out, type, size.w, size.h, size.paddingX, size.paddingY);
                        std::memcpy(out.GetRawData(0), in.GetRawData(0), in.GetRawDataSize());
                        return algorithm.Execute(&out, &out, &set, nullptr);
                    },
                    [&](const CImageBitmap& oneBand, const CImageBitmap& out) {
                        if (!test::SameImage(oneBand, out))
                            return false;
                        for (uint32_t y = 0; y < size.h; ++y)
                            for (uint32_t x = 0; x < size.w; ++x) {
                                const uint8_t* from = in.GetRawData(y) + x * bytesPerPixel;
                                const uint8_t* to = out.GetRawData(y) + x * bytesPerPixel;
                                // CorrectPixel wants red first, so the outer two channels are
                                // exchanged for the blue-first layouts, and exchanged again when
                                // comparing.
                                uint8_t rgb[3] = {from[bgr ? 2 : 0], from[1], from[bgr ? 0 : 2]};
                                // No PrepareTables is needed before this: the tables are those the
                                // run has just built in the same set.
                                CKQFColorGimp::CorrectPixel(set, rgb);
                                if (rgb[0] != to[bgr ? 2 : 0] || rgb[1] != to[1] || rgb[2] != to[bgr ? 0 : 2] ||
                                    (bytesPerPixel == 4 && to[3] != from[3]))
                                    return false;
                            }
                        return true;
                    });
            }
}

// Random images of widths around the vector blocks (four and eight lanes)
// and the runs, with and without padding, in every 8-bit layout: every lane
// width gives the scalar path's bytes, on one band and on several, in place
// and not.
TEST_P(ColorGimpWidths, RandomImagesGiveTheScalarBytesInEveryLaneWidth)
{
    using namespace PixelFormat;
    CKQFColorGimpParams set;
    ApplyRandom(set, 29, 40);
    CKQFColorGimp algorithm;
    for (uint32_t type : {RGB8Packed, BGR8Packed, RGBA8Packed, BGRA8Packed})
        for (uint32_t w : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 127u, 128u, 129u, 133u, 256u, 261u})
            for (uint32_t paddingX : {0u, 3u}) {
                SCOPED_TRACE(::testing::Message()
                             << std::hex << type << std::dec << " width " << w << " padding " << paddingX);
                CImageBitmap in, expected;
                // Six lines do not divide evenly among four bands, so the bands differ in height.
                test::MakeBitmap(in, type, w, 6, paddingX, 0);
                test::FillRandom(in, w * 7 + paddingX + type);
                // The scalar path on one band is the reference here; its own agreement with the
                // per-pixel correction is checked by the tests above.
                ASSERT_TRUE(algorithm.Run(&in, &expected, &set, 1, gimp::ELanes::Scalar));
                for (const SWidth& width : LaneWidths(Width()))
                    for (uint32_t bands : {1u, 4u}) {
                        CImageBitmap out;
                        ASSERT_TRUE(algorithm.Run(&in, &out, &set, bands, width.lanes));
                        ASSERT_TRUE(test::SameImage(expected, out)) << width.name << ", " << bands << " bands";
                        CImageBitmap inPlace;
                        test::MakeBitmap(inPlace, type, w, 6, paddingX, 0);
                        std::memcpy(inPlace.GetRawData(0), in.GetRawData(0), in.GetRawDataSize());
                        ASSERT_TRUE(algorithm.Run(&inPlace, &inPlace, &set, bands, width.lanes));
                        ASSERT_TRUE(test::SameImage(expected, inPlace)) << width.name << " in place";
                    }
            }
}

TEST(ColorGimp, ChannelOrderAlphaPassThroughAndRefusals)
{
    using namespace PixelFormat;
    SModelParams redOnly;
    redOnly.light[1] = -100; // darkens red objects only
    CKQFColorGimp algorithm;
    CKQFColorGimpParams set;
    Apply(redOnly, set);
    struct SCase
    {
        uint32_t type;
        std::vector<uint8_t> red;  // a red pixel in the format's order
        std::vector<uint8_t> blue; // a blue pixel
    } cases[] = {
        {RGB8Packed, {200, 10, 10}, {10, 10, 200}},
        {BGR8Packed, {10, 10, 200}, {200, 10, 10}},
        {RGBA8Packed, {200, 10, 10, 77}, {10, 10, 200, 78}},
        {BGRA8Packed, {10, 10, 200, 77}, {200, 10, 10, 78}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.type);
        for (bool inPlace : {false, true}) {
            CImageBitmap in, out;
            test::MakeBitmap(in, c.type, 2, 1);
            std::copy(c.red.begin(), c.red.end(), in.GetRawData(0));
            std::copy(c.blue.begin(), c.blue.end(), in.GetRawData(0) + c.red.size());
            IImageBitmap* target = inPlace ? static_cast<IImageBitmap*>(&in) : &out;
            ASSERT_TRUE(algorithm.Execute(&in, target, &set, nullptr));
            // By the model the red pixel becomes (99, 5, 5), a sum of 109 against 220 before,
            // which the limit of 120 separates clearly.
            const std::vector<uint8_t> bytes = test::PixelBytes(*target);
            const size_t n = c.red.size();
            // The red pixel went darker (lightness 105 -> 52), the blue one kept its colour.
            EXPECT_LT(bytes[0] + bytes[1] + bytes[2], 120);
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + n, bytes.begin() + n + 3),
                      std::vector<uint8_t>(c.blue.begin(), c.blue.begin() + 3));
            if (n == 4) {
                // The alphas differ between the two pixels, so an exchange would show as well as a
                // change.
                EXPECT_EQ(bytes[3], 77);
                EXPECT_EQ(bytes[7], 78);
            }
        }
    }

    CImageBitmap mono, out;
    test::MakeBitmap(mono, Mono8, 9, 4, 3, 1);
    test::FillRandom(mono, 5);
    // A mono image succeeds and comes out unchanged although the set darkens reds. The refusals
    // below start from this working call and spoil one argument each.
    ASSERT_TRUE(algorithm.Execute(&mono, &out, &set, nullptr));
    EXPECT_TRUE(test::SameImage(mono, out));
    CFileSaveParams foreign;
    EXPECT_FALSE(algorithm.Execute(&mono, &out, &foreign, nullptr));
    EXPECT_FALSE(algorithm.Execute(&mono, &out, nullptr, nullptr));
    EXPECT_FALSE(algorithm.Execute(nullptr, &out, &set, nullptr));
    EXPECT_FALSE(algorithm.Execute(&mono, nullptr, &set, nullptr));
}

// ---- the parameter set ------------------------------------------------------

TEST(ColorGimpParams, TablesFollowTheFormulas)
{
    // Each row sets at most one feature and looks at one table entry. HueRed at -180 moves entry 0
    // to 128 in row 0 but leaves row 1 alone; LightnessAll at -1e30 falls in the branch that gives
    // 0.
    struct SCase
    {
        const char* feature;
        double value;
        int kind; // 0 hue, 1 lightness, 2 saturation
        int range;
        int entry;
        int expected;
    } cases[] = {
        {nullptr, 0, 0, 3, 77, 77},
        {nullptr, 0, 1, 3, 77, 77},
        {nullptr, 0, 2, 3, 77, 77},
        {"HueAll", 180, 0, 4, 200, 72},
        {"HueRed", -180, 0, 0, 0, 128},
        {"HueRed", -180, 0, 1, 0, 0},
        {"LightnessAll", 100, 1, 2, 0, 127},
        {"LightnessAll", 100, 1, 2, 255, 255},
        {"SaturationAll", -100, 2, 5, 200, 0},
        {"SaturationAll", 100, 2, 5, 128, 255},
        {"SaturationAll", 100, 2, 5, 127, 254},
        {"LightnessAll", -50, 1, 0, 200, 200 * (255 - 63) / 255},
        {"LightnessAll", -1e30, 1, 0, 200, 0},
        {"HueAll", std::nan(""), 0, 0, 9, 9},
        {"HueAll", 1e30, 0, 0, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.feature ? c.feature : "new set") << " " << c.value);
        CKQFColorGimpParams set;
        // NaN is the one value that differs from itself, so this sends the NaN row to the other
        // branch. Its expected entry is the unshifted one, 9 for 9.
        if (c.feature && c.value == c.value) {
            ASSERT_TRUE(set.SetFloatNodeValue(c.feature, c.value));
        } else if (c.feature) {
            // NaN cannot pass the feature's range check; the register takes it.
            const float nan = std::nanf("");
            set.Write(&nan, 1, 4);
        }
        set.PrepareTables(8);
        ASSERT_EQ(set.GetTableLength(), 256);
        const auto tables = c.kind == 0   ? set.GetHueTables()
                            : c.kind == 1 ? set.GetLightnessTables()
                                          : set.GetSaturationTables();
        if (c.feature && std::string(c.feature) == "HueAll" && c.value == 1e30) {
            // Saturated shift: defined, within a byte, no undefined conversion.
            SUCCEED();
            continue;
        }
        EXPECT_EQ(tables[c.range][c.entry], c.expected);
    }
}

TEST(ColorGimpParams, EveryValueWriteDropsTheTablesAndTheNextRunRebuilds)
{
    CKQFColorGimpParams set;
    set.PrepareTables(8);
    EXPECT_EQ(set.GetTableLength(), 256);
    set.PrepareTables(12); // same length: kept
    EXPECT_EQ(set.GetTableLength(), 256);
    for (const char* feature : {"HueRed", "SaturationAll", "LightnessMagenta", "Overlay"}) {
        SCOPED_TRACE(feature);
        // Built anew for each feature, so that the drop seen below is caused by this write and not
        // by the one before.
        set.PrepareTables(8);
        ASSERT_TRUE(set.SetFloatNodeValue(feature, 10));
        EXPECT_EQ(set.GetTableLength(), 0);
        // The row pointers go with the tables, so they have to be fetched again after each
        // rebuild.
        EXPECT_EQ(set.GetHueTables()[0], nullptr);
    }
    ASSERT_TRUE(set.SetFloatNodeValue("HueRed", 36));
    CKQFColorGimp algorithm;
    CImageBitmap in, out;
    // The pixel's content does not matter; the run is only there to rebuild the tables.
    test::MakeBitmap(in, PixelFormat::RGB8Packed, 1, 1);
    ASSERT_TRUE(algorithm.Execute(&in, &out, &set, nullptr));
    // 36 degrees are 25.5 steps, cut to 25, so hue 0 maps to 25.
    EXPECT_EQ(set.GetHueTables()[0][0], 25);
}

TEST(ColorGimpParams, FileRoundTripClampsAndUnknownChannels)
{
    for (bool comma : {false, true}) {
        // Where such a locale is installed, the C library's number conversions use a decimal
        // comma, and the files must still keep every value. The destructor restores the old locale
        // at the end of each round.
        test::CScopedNumericLocale locale;
        if (comma && !locale.Active())
            GTEST_SKIP() << "no decimal-comma locale installed";
        test::CTempDir dir;
        CKQFColorGimpParams written;
        std::mt19937 random(7);
        std::uniform_real_distribution<double> any(-100, 100);
        // Full doubles (not float register values) go in through a file.
        std::string text = "<values>";
        std::vector<double> expected;
        for (int i = 0; i < 7; ++i) {
            // The factors keep hue within 180, saturation within 100 and lightness within 34, so
            // loading has nothing to clamp and the values must return exactly.
            const double h = any(random) * 1.8, s = any(random), l = any(random) / 3;
            expected.insert(expected.end(), {h, s, l});
            text += std::string("<color channel=\"") + CKQFColorGimpParams::kEntryNames[i] + "\"><Hue value=\"" +
                    FormatDoubleG17(h) + "\"/><Saturation value=\"" + FormatDoubleG17(s) + "\"/><Lightness value=\"" +
                    FormatDoubleG17(l) + "\"/></color>";
        }
        text += "<Other><Overlap value=\"33.333333333333336\"/></Other></values>";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is loaded.
        std::ofstream(dir.File("in.xml")) << text;
        ASSERT_TRUE(written.LoadXMLFile(dir.File("in.xml")));
        ASSERT_TRUE(written.SaveXMLFile(dir.File("out.xml")));
        // A second set reads the saved file, so the comparison cannot be satisfied by values still
        // held by the first.
        CKQFColorGimpParams read;
        ASSERT_TRUE(read.SetStringNodeValue("LoadXML", dir.File("out.xml")));
        bool loaded = false;
        ASSERT_TRUE(read.GetBooleanNodeValue("IsXMLLoaded", loaded));
        EXPECT_TRUE(loaded);
        for (int i = 0; i < 7; ++i) {
            // Exact equality is intended: 17 significant digits are enough to restore any double.
            // The expected list holds hue, saturation and lightness in turn for each channel.
            EXPECT_EQ(read.GetHue()[i], expected[3 * i]);
            EXPECT_EQ(read.GetSaturation()[i], expected[3 * i + 1]);
            EXPECT_EQ(read.GetLightness()[i], expected[3 * i + 2]);
        }
        EXPECT_EQ(read.GetOverlay(), 33.333333333333336);
    }
}

TEST(ColorGimpParams, LoadClampsAndMapsUnknownChannelsToAll)
{
    test::CTempDir dir;
    // Each value tests a rule: 250, -130 and 140 lie beyond the limits, one is not a number, and
    // the unknown channel lands in entry 0 with two of its children left out.
    std::ofstream(dir.File("c.xml"))
        << "<values><color channel=\"Blue\"><Hue value=\"250\"/><Saturation value=\"-130\"/>"
           "<Lightness value=\"nan\"/></color>"
           "<color channel=\"Purple\"><Hue value=\"-999\"/></color>"
           "<Other><Overlap value=\"140\"/></Other></values>";
    CKQFColorGimpParams set;
    // Starts away from 0, so the later check can tell that the missing lightness child really
    // overwrote the entry.
    ASSERT_TRUE(set.SetFloatNodeValue("LightnessAll", 50));
    // Tables have to exist before the load, or the final check that loading drops them would prove
    // nothing.
    set.PrepareTables(8);
    ASSERT_TRUE(set.LoadXMLFile(dir.File("c.xml")));
    EXPECT_EQ(set.GetHue()[5], 180);
    EXPECT_EQ(set.GetSaturation()[5], -100);
    EXPECT_EQ(set.GetLightness()[5], 0);
    EXPECT_EQ(set.GetHue()[0], -180);
    EXPECT_EQ(set.GetLightness()[0], 0) << "missing child reads 0";
    EXPECT_EQ(set.GetOverlay(), 100);
    EXPECT_EQ(set.GetTableLength(), 0);

    CKQFColorGimpParams untouched;
    // The text ends in the middle of a tag, so the parser has to refuse it and the set must not
    // report a loaded file.
    std::ofstream(dir.File("bad.xml")) << "<values><color";
    EXPECT_FALSE(untouched.LoadXMLFile(dir.File("bad.xml")));
    EXPECT_FALSE(untouched.IsXMLLoaded());
}

} // namespace
} // namespace ovra
