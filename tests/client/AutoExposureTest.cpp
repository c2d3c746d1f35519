// Auto exposure's arithmetic and its parameter set in the real library: the
// target per bit depth and its display, the load rounding, the panel's
// starting values agreeing with the library set's defaults, the gain-offset
// clamp sent to the algorithm, and the library's step proposing a longer
// exposure for a dark frame. Convergence on a camera: AutoExposureCameraTest.
#include <gtest/gtest.h>

#include "CAutoExposure.h"

namespace ovra {
namespace {

class AutoExposure : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitImageProcAPI(); }
};

TEST_F(AutoExposure, TargetPerBitDepth)
{
    struct Case
    {
        int percent;
        int bits;
        double target;
        const char* text;
    };
    const Case cases[] = {{50, 8, 127.5, "128"},
                          {50, 12, 2047.5, "2048"},
                          {100, 16, 65535, "65535"},
                          {50, 16, 32767.5, "32768"},
                          {0, 8, 0, "0"}};
    for (const Case& c : cases) {
        const double target = CAutoExposure::TargetOfPercent(c.percent, c.bits);
        EXPECT_DOUBLE_EQ(target, c.target) << c.bits;
        EXPECT_EQ(CAutoExposure::TargetText(target), c.text) << c.bits;
    }
    // A loaded 100.4 at 8 bits is the whole percent 39: the target 99.45.
    EXPECT_EQ(CAutoExposure::PercentOfTarget(100.4, 8), 39);
    EXPECT_DOUBLE_EQ(CAutoExposure::TargetOfPercent(39, 8), 99.45);
}

// The panel shows its kDefault… values before the library set is read: the
// two must agree, or the first step would jump.
TEST_F(AutoExposure, PanelStartsFromTheLibrarySetsDefaultsAndTheGainOffsetIsClamped)
{
    CAutoExposure ae;
    double value = 0;
    ASSERT_TRUE(ae.Params().GetFloatNodeValue("TargetPixelAverage", value));
    EXPECT_DOUBLE_EQ(value, CAutoExposure::TargetOfPercent(CAutoExposure::kDefaultTargetPercent, 8));
    ae.Params().GetFloatNodeValue("MinExposure", value);
    EXPECT_DOUBLE_EQ(value, CAutoExposure::kDefaultMinExposure);
    ae.Params().GetFloatNodeValue("MaxExposure", value);
    EXPECT_DOUBLE_EQ(value, CAutoExposure::kDefaultMaxExposure);
    ae.Params().GetFloatNodeValue("ExposureThreshold", value);
    EXPECT_DOUBLE_EQ(value, CAutoExposure::kDefaultThreshold);
    ae.Params().GetFloatNodeValue("MaxGainOffset", value);
    EXPECT_DOUBLE_EQ(value, CAutoExposure::kDefaultGainOffset);

    EXPECT_FALSE(ae.HasGainControl());
    EXPECT_DOUBLE_EQ(ae.SetGainParameters(4, 10, 12), 6) << "only 6 dB above the default gain";
    EXPECT_TRUE(ae.HasGainControl());
    ae.Params().GetFloatNodeValue("MaxGainOffset", value);
    EXPECT_DOUBLE_EQ(value, 6);
    EXPECT_DOUBLE_EQ(ae.SetGainParameters(0, 24, 12), 12);
}

// Without a camera the step reads nothing back: the algorithm still runs on
// the frame's averages and proposes an exposure for the darkest frame.
TEST_F(AutoExposure, LibraryStepProposesAnExposureWithoutACamera)
{
    CAutoExposure ae;
    CWhiteBalanceFilter whiteBalance; // averages 0: darkest frame
    const auto result = ae.Step(IDevice(), whiteBalance, 0x01080001);
    EXPECT_GT(result.exposure, 0.0);
    EXPECT_TRUE(result.written) << "a proposal different from the (unread) exposure counts as written";
}

} // namespace
} // namespace ovra
