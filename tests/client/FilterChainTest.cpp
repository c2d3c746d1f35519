// The client filters and their chain over the real library: the chain's
// output equals the same library algorithms composed by hand, switched-off
// and unsuitable stages pass the very input object on, and the filters'
// node access reaches the library's parameter sets.
#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "CopyToQImage.h"
#include "FilterChain.h"

namespace ovra {
namespace {

class FilterChain : public ::testing::Test
{
protected:
    // Runs once, ahead of the first test, so the library is initialised before a COwnedBitmap or
    // CHandRun asks for its API.
    static void SetUpTestSuite() { InitImageProcAPI(); }
};

// Owns a library bitmap for the test's lifetime.
class COwnedBitmap
{
public:
    COwnedBitmap() : m_api(GetImageProcAPI()) { m_api.CreateBitmap(&m_bitmap); }
    ~COwnedBitmap() { m_api.DestroyBitmap(m_bitmap); }
    // Returns the member itself, not a copy, so &*bitmap is the same address each time. The
    // pass-through tests compare that address with a filter's result.
    const Bitmap& operator*() const { return m_bitmap; }
    const Bitmap* operator->() const { return &m_bitmap; }

private:
    TInterfaceBase<IImageProcAPIInterface, void*> m_api;
    Bitmap m_bitmap;
};

// Returns void because ASSERT_TRUE needs it, so a failed Resize leaves only this helper and not
// the calling test. One byte is written per pixel, which fits the 8-bit formats used here. For x =
// 10, y = 10 the value is 70 + 130 + 100 % 29 = 213.
void FillPattern(const Bitmap& bitmap, uint32_t pixelType, uint32_t width, uint32_t height)
{
    ASSERT_TRUE(bitmap.Resize(pixelType, width, height, 0, 0));
    for (uint32_t y = 0; y < height; ++y) {
        // The line pointer is fetched anew for each row, so the loop does not depend on how far
        // apart the rows lie in memory.
        uint8_t* line = bitmap.GetRawData(y);
        for (uint32_t x = 0; x < width; ++x)
            line[x] = static_cast<uint8_t>((x * 7 + y * 13 + (x * y) % 29) & 0xFF);
    }
}

std::vector<uint8_t> Pixels(const Bitmap& bitmap)
{
    const uint8_t* data = bitmap.GetRawData(0);
    // A bitmap without data gives an empty vector. Otherwise the whole raw block is copied, so two
    // results compare equal only if their sizes match too.
    return data ? std::vector<uint8_t>(data, data + bitmap.GetRawDataSize()) : std::vector<uint8_t>();
}

uint32_t PixelTypeOf(const Bitmap& bitmap)
{
    uint32_t type = 0;
    bitmap.GetPixelType(type);
    return type;
}

// One library algorithm run by hand with its own parameter set.
class CHandRun
{
public:
    // m_algorithm is initialised from m_api, which works because m_api is declared first. A wrong
    // name shows up as a null handle; the check is an EXPECT because ASSERT cannot be used in a
    // constructor.
    explicit CHandRun(const char* name) : m_api(GetImageProcAPI()), m_algorithm(m_api.GetAlgorithmByName(name))
    {
        EXPECT_NE(m_algorithm.GetHandle(), nullptr) << name;
        m_algorithm.CreateParams(&m_params);
    }
    ~CHandRun() { m_algorithm.DestroyParams(m_params); }
    const ParamSet& Params() const { return m_params; }
    bool Run(const Bitmap& in, const Bitmap& out) const
    {
        // The empty ResultSet means that the hand run asks for no results besides the output
        // bitmap.
        return m_api.ExecuteAlgorithm(m_algorithm, in, out, m_params, ResultSet());
    }

private:
    TInterfaceBase<IImageProcAPIInterface, void*> m_api;
    Algorithm m_algorithm;
    ParamSet m_params;
};

TEST_F(FilterChain, BayerThroughChainEqualsHandComposedLibraryCalls)
{
    COwnedBitmap bayer;
    FillPattern(*bayer, pixel::BayerRG8, 64, 48);

    CFilterChain chain;
    chain.SetPixelType(pixel::BayerRG8);
    chain.m_gammaFilter.SetEnabled(true);
    // Each value set on the chain from here on is repeated below as a named node of the hand run.
    // Change one side and the other must follow, or the pixel comparison fails.
    chain.m_gammaFilter.SetParametersGray(1.3, 1.0, 0);
    chain.m_gammaFilter.SetGammaParametersRGB(0.6, 0.7, 0.8);
    chain.m_demosaicFilter.SetEnabled(true);
    chain.m_demosaicFilter.SetDemosaicType(CDemosaicFilter::HQLinear);
    chain.m_demosaicFilter.SetBorderType(1);
    chain.m_sharpenFilter.SetEnabled(true);
    chain.m_sharpenFilter.SetSharpenFactor(0.8);
    chain.DoFilterImage(*bayer);

    CHandRun gamma("gamma"), demosaic("demosaichqlinear"), sharpen("sharpen");
    gamma.Params().SetFloatNodeValue("GrayGamma", 1.3);
    gamma.Params().SetFloatNodeValue("GrayGain", 1.0);
    gamma.Params().SetFloatNodeValue("GrayOffset", 0);
    gamma.Params().SetFloatNodeValue("RedGamma", 0.6);
    gamma.Params().SetFloatNodeValue("GreenGamma", 0.7);
    gamma.Params().SetFloatNodeValue("BlueGamma", 0.8);
    demosaic.Params().SetIntegerNodeValue("BorderType", 1);
    sharpen.Params().SetFloatNodeValue("SharpenFactor", 0.8);
    // Each stage gets its own output, so that the picture before sharpening is still there for the
    // last check.
    COwnedBitmap afterGamma, afterDemosaic, expected;
    // Gamma works on the raw Bayer data and demosaic on its output. Equality with the chain
    // therefore pins the order of the stages as well as their parameters.
    ASSERT_TRUE(gamma.Run(*bayer, *afterGamma));
    ASSERT_TRUE(demosaic.Run(*afterGamma, *afterDemosaic));
    ASSERT_TRUE(sharpen.Run(*afterDemosaic, *expected));

    const Bitmap* result = chain.GetFilteredImage();
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, &*bayer);
    EXPECT_FALSE(IsMonoPixelType(PixelTypeOf(*result)));
    EXPECT_EQ(PixelTypeOf(*result), PixelTypeOf(*expected));
    EXPECT_EQ(Pixels(*result), Pixels(*expected));
    // Without this check the test would also pass if sharpening did nothing, since a chain that
    // skipped the stage would then give the same pixels.
    EXPECT_NE(Pixels(*result), Pixels(*afterDemosaic)) << "sharpening changed nothing";
}

TEST_F(FilterChain, ColorToMonoRunsDemosaicThenRGBToGray)
{
    COwnedBitmap bayer;
    FillPattern(*bayer, pixel::BayerRG8, 32, 32);
    CDemosaicFilter filter;
    filter.SetEnabled(true);
    filter.SetDemosaicType(CDemosaicFilter::Bilinear);
    // One filter now covers two library algorithms. The hand run below needs an intermediate
    // colour bitmap for the same result.
    filter.EnableColorToMono(true);
    filter.DoFilter(*bayer);

    CHandRun demosaic("demosaicbilinear"), gray("rgbtogray");
    COwnedBitmap color, expected;
    ASSERT_TRUE(demosaic.Run(*bayer, *color));
    ASSERT_TRUE(gray.Run(*color, *expected));
    EXPECT_TRUE(IsMonoPixelType(PixelTypeOf(*filter.GetResultImage())));
    EXPECT_EQ(Pixels(*filter.GetResultImage()), Pixels(*expected));
}

TEST_F(FilterChain, SwitchedOffOrUnsuitableStagesHandOnTheInputObject)
{
    COwnedBitmap mono;
    FillPattern(*mono, pixel::Mono8, 16, 16);
    CFilterChain chain;
    // Fetched before any run: callers get a valid pointer to a bitmap of size 0, never null.
    const Bitmap* before = chain.GetFilteredImage();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->GetRawDataSize(), 0u) << "before a first run the result is an empty bitmap";

    chain.SetPixelType(pixel::Mono8);
    // The caller may hand in a temporary wrapper (the display loop does): the
    // pass-through result must not point at it.
    chain.DoFilterImage(Bitmap(mono->GetHandle()));
    // The temporary wrapper is gone by now, so the result has to be the chain's own wrapper. Its
    // address is that of LastInput(), and its handle is still the one of mono.
    EXPECT_EQ(chain.GetFilteredImage(), &chain.LastInput()) << "all filters off";
    EXPECT_EQ(chain.GetFilteredImage()->GetHandle(), mono->GetHandle());
    EXPECT_EQ(chain.LastInput().GetHandle(), mono->GetHandle());

    // A mono format skips demosaic, matrix and gimp even when they are on.
    chain.m_demosaicFilter.SetEnabled(true);
    chain.m_matrixFilter.SetEnabled(true);
    chain.m_gimpFilter.SetEnabled(true);
    chain.DoFilterImage(*mono);
    EXPECT_EQ(chain.GetFilteredImage()->GetHandle(), mono->GetHandle());

    // The demosaic filter itself passes a mono bitmap through; an empty input
    // passes every stage of the common run.
    chain.m_demosaicFilter.DoFilter(*mono);
    // A single filter, unlike the chain, hands back the address of the caller's own object, so
    // that object must live as long as the result is used.
    EXPECT_EQ(chain.m_demosaicFilter.GetResultImage(), &*mono);
    // Created but never resized, so it holds no pixels.
    COwnedBitmap empty;
    chain.m_sharpenFilter.SetEnabled(true);
    chain.m_sharpenFilter.DoFilter(*empty);
    EXPECT_EQ(chain.m_sharpenFilter.GetResultImage(), &*empty);
}

TEST_F(FilterChain, AutoWhiteBalanceGainsReachGammaBeforeItRuns)
{
    COwnedBitmap bayer;
    FillPattern(*bayer, pixel::BayerRG8, 32, 32);
    // A colour bitmap for the white-balance measurement: demosaic by hand.
    CHandRun demosaic("demosaicbilinear");
    COwnedBitmap color;
    ASSERT_TRUE(demosaic.Run(*bayer, *color));

    CFilterChain chain;
    // The chain is told the format of the demosaiced bitmap, not of the Bayer source, because
    // color is what it receives.
    chain.SetPixelType(PixelTypeOf(*color));
    chain.m_whiteBalanceFilter.SetEnabled(true);
    chain.m_whiteBalanceFilter.SetAutoWhiteBalanceEnabled(true);
    std::vector<double> shown;
    // The handler runs within DoFilterImage, and shown must end up with the same three gains that
    // the filter reports afterwards.
    chain.SetGainsHandler([&](double r, double g, double b) { shown = {r, g, b}; });
    chain.DoFilterImage(*color);

    double r = 0, g = 0, b = 0;
    chain.m_whiteBalanceFilter.GetGainRGB(r, g, b);
    EXPECT_FALSE(r == 1.0 && g == 1.0 && b == 1.0) << "the pattern is not grey: gains must move";
    EXPECT_EQ(shown, (std::vector<double>{r, g, b}));
    // The nine outputs come in groups of three: gammas, gains and offsets. Only the middle group
    // is compared with the white balance.
    double gr, gg, gb, rg, gG, bG, ro, go, bo;
    bool inverse = true;
    chain.m_gammaFilter.GetGammaParametersRGB(gr, gg, gb, rg, gG, bG, ro, go, bo, inverse);
    EXPECT_DOUBLE_EQ(rg, r);
    EXPECT_DOUBLE_EQ(gG, g);
    EXPECT_DOUBLE_EQ(bG, b);
    // The gamma filter was never switched on, so the gains land in its parameters while the
    // picture itself passes through untouched.
    EXPECT_EQ(chain.GetFilteredImage()->GetHandle(), color->GetHandle()) << "white balance measures only";
    double ar = 0, ag = 0, ab = 0;
    chain.m_whiteBalanceFilter.GetAverageRGB(ar, ag, ab);
    EXPECT_GT(ar + ag + ab, 0.0);
}

TEST_F(FilterChain, WhiteBalanceMeasuresWhenOffAndKeepsGainsForMono)
{
    COwnedBitmap mono;
    FillPattern(*mono, pixel::Mono8, 16, 16);
    CWhiteBalanceFilter filter;
    filter.SetAutoWhiteBalanceEnabled(true);
    // The filter has not been enabled yet, and still the averages are measured.
    filter.DoFilter(*mono); // off
    double gray = 0;
    filter.GetAverageGray(gray);
    EXPECT_GT(gray, 0.0);
    filter.SetEnabled(true);
    filter.DoFilter(*mono);
    double r = 0, g = 0, b = 0;
    filter.GetGainRGB(r, g, b);
    // Now it is enabled with automatic mode on, but a mono picture offers no colours to balance,
    // so the gains stay at 1.0.
    EXPECT_EQ(std::vector<double>({r, g, b}), std::vector<double>({1.0, 1.0, 1.0}));
}

TEST_F(FilterChain, ParameterNodesRoundTripThroughTheLibrary)
{
    CGimpFilter gimp;
    // Starts with nine entries of -1. The comparison with four values proves that the getter
    // resizes the vector as well as filling it.
    std::vector<double> values(9, -1.0);
    gimp.SetGimpParams(30, 20, 10, 5, "Yellow");
    gimp.GetGimpParams(values, "Yellow");
    EXPECT_EQ(values, (std::vector<double>{30, 20, 10, 5}));

    CMatrixFilter matrix;
    // Nine different values, so that two swapped elements would be noticed; element i must read
    // back as i + 1.
    matrix.SetMatrixParameters(1, 2, 3, 4, 5, 6, 7, 8, 9);
    double m[9] = {};
    matrix.GetMatrixParameters(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(m[i], i + 1);

    CLUTTable lut;
    lut.SetLUTChannel("Green");
    lut.SetLUTIndex(17);
    lut.SetLUTValue(200);
    // Moving to 18 and back to 17 shows that the value is read from the table at the selected
    // index and is not just the last one written.
    lut.SetLUTIndex(18);
    lut.SetLUTIndex(17);
    EXPECT_EQ(lut.GetLUTValue(), 200u);

    CGammaFilter gamma;
    EXPECT_FALSE(gamma.LoadXML("/nonexistent/gamma.xml"));
    EXPECT_EQ(gamma.GetName(), "Gamma");
    CDemosaicFilter demosaic;
    EXPECT_EQ(demosaic.GetDescription(), "Filter used to demosaic bayer pattern images.");
    EXPECT_EQ(demosaic.GetDemosaicType(), CDemosaicFilter::HQLinear);
}

// The LUT worker reads tables while the chain runs the filter: each
// selector-index-value sequence under the filter's lock sees its own index.
TEST_F(FilterChain, LUTSequencesAndRunsSerialise)
{
    COwnedBitmap mono;
    FillPattern(*mono, pixel::Mono8, 64, 64);
    CLUTTable lut;
    lut.SetEnabled(true);
    lut.SetLUTChannel("Grayscale");
    // Fills an inverted table: index 0 holds 255 and index 200 holds 55. The loop below reads it
    // through "Red", so values written under "Grayscale" are expected to appear there too.
    for (uint32_t i = 0; i < 256; ++i) {
        lut.SetLUTIndex(i);
        lut.SetLUTValue(255 - i);
    }
    std::atomic<bool> stop{false};
    std::thread runner([&] {
        while (!stop)
            lut.DoFilter(*mono);
    });
    bool consistent = true;
    for (int round = 0; round < 20; ++round) {
        for (uint32_t i = 0; i < 256; ++i) {
            // Channel, index and value are separate calls on shared selector state, so the lock
            // has to span all three. It is recursive, so the same thread may take it again inside
            // those calls.
            std::lock_guard<std::recursive_mutex> lock(lut.Lock());
            lut.SetLUTChannel("Red");
            lut.SetLUTIndex(i);
            // Mismatches are only collected here. An ASSERT would return while runner is still
            // joinable, and destroying it then would terminate the program.
            consistent = consistent && lut.GetLUTValue() == 255 - i;
        }
    }
    // The runner uses lut and mono by reference, so it must be stopped and joined before they go
    // out of scope.
    stop = true;
    runner.join();
    EXPECT_TRUE(consistent);
}

} // namespace
} // namespace ovra
