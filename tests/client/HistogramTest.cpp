// The histogram dock over the real "Histogram" algorithm: ramps give the
// expected points per bit depth and channel, a mono image shows one gray
// plot and a colour one restores three, and the dock can go while a
// histogram is in flight. A grab of the dock after a ramp is kept.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QSpinBox>

#include <algorithm>
#include <memory>
#include <qcustomplot.h>

#include "ClientTestPaths.h"
#include "CHistogram.h"
#include "CopyToQImage.h"
#include "QtTestApp.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;

class Histogram : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        test::TestApp();
        InitImageProcAPI();
    }
    void SetUp() override { api.CreateBitmap(&bitmap); }
    void TearDown() override { api.DestroyBitmap(bitmap); }

    // Every value of the depth's range once per line, `lines` lines; colour
    // ramps run red up, green constant 0, blue down.
    void Ramp(uint32_t pixelType, uint32_t width, uint32_t lines)
    {
        ASSERT_TRUE(bitmap.Resize(pixelType, width, lines, 0, 0));
        for (uint32_t y = 0; y < lines; ++y) {
            uint8_t* line = bitmap.GetRawData(y);
            for (uint32_t x = 0; x < width; ++x) {
                if (pixelType == pixel::Mono16) {
                    const uint16_t value = static_cast<uint16_t>(x * 256);
                    memcpy(line + 2 * x, &value, 2);
                } else if (pixelType == pixel::RGB8Packed) {
                    line[3 * x] = static_cast<uint8_t>(x);
                    line[3 * x + 1] = 0;
                    line[3 * x + 2] = static_cast<uint8_t>(255 - x);
                } else {
                    line[x] = static_cast<uint8_t>(x);
                }
            }
        }
    }
    bool Draw(CHistogram& dock)
    {
        dock.DrawHistogram(bitmap);
        return test::ProcessUntil([&] { return dock.IsDrawThreadFinished(); }, 10s);
    }
    static std::vector<std::pair<double, double>> Points(QCustomPlot* plot)
    {
        std::vector<std::pair<double, double>> points;
        for (auto it = plot->graph(0)->data()->constBegin(); it != plot->graph(0)->data()->constEnd(); ++it)
            points.emplace_back(it->key, it->value);
        return points;
    }

    TInterfaceBase<IImageProcAPIInterface, void*> api = GetImageProcAPI();
    TInterfaceBase<IImageBitmapInterface, void*> bitmap;
};

TEST_F(Histogram, MonoRampShowsOneGrayPlotAndColourRestoresThree)
{
    CHistogram dock;
    dock.show();
    Ramp(pixel::Mono8, 256, 4);
    ASSERT_TRUE(Draw(dock));
    EXPECT_EQ(dock.PlotTitle(0), "Gray Channel");
    EXPECT_FALSE(dock.Plot(1)->isVisible());
    EXPECT_FALSE(dock.Plot(2)->isVisible());
    const auto gray = Points(dock.Plot(0));
    ASSERT_EQ(gray.size(), 256u);
    EXPECT_EQ(gray[0], std::make_pair(0.0, 4.0));
    EXPECT_EQ(gray[255], std::make_pair(255.0, 4.0));
    EXPECT_EQ(dock.Plot(0)->xAxis->range(), QCPRange(0, 256));
    EXPECT_EQ(dock.Plot(0)->yAxis->range(), QCPRange(0, 4));
    const QString artefacts = test::ClientArtefactsFolder();
    QDir().mkpath(artefacts);
    EXPECT_TRUE(dock.grab().save(artefacts + "/histogram-mono8-ramp.png"));

    Ramp(pixel::RGB8Packed, 256, 2);
    ASSERT_TRUE(Draw(dock));
    EXPECT_EQ(dock.PlotTitle(0), "Red Channel");
    EXPECT_TRUE(dock.Plot(1)->isVisible());
    EXPECT_TRUE(dock.Plot(2)->isVisible());
    EXPECT_EQ(Points(dock.Plot(0))[10], std::make_pair(10.0, 2.0));
    EXPECT_EQ(Points(dock.Plot(1))[0], std::make_pair(0.0, 512.0));
    EXPECT_EQ(Points(dock.Plot(2))[245], std::make_pair(245.0, 2.0));
    // One range for all, the largest count; on request each channel to its
    // own maximum.
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_EQ(dock.Plot(channel)->yAxis->range(), QCPRange(0, 512)) << "one shared y range";
    dock.CommonScaleCheckBox()->setChecked(false);
    EXPECT_EQ(dock.Plot(0)->yAxis->range(), QCPRange(0, 2));
    EXPECT_EQ(dock.Plot(1)->yAxis->range(), QCPRange(0, 512));
    EXPECT_EQ(dock.Plot(2)->yAxis->range(), QCPRange(0, 2));
    dock.CommonScaleCheckBox()->setChecked(true);
    EXPECT_TRUE(dock.grab().save(artefacts + "/histogram-rgb8-ramp.png"));
}

// One channel's pixels all at one level (a spike of the whole image's
// count) beside the others' flat ramps: without the common scale the ramps
// still fill their plots.
TEST_F(Histogram, ASpikeInOneChannelLeavesTheOthersTheirHeightWithoutTheCommonScale)
{
    CHistogram dock;
    dock.show();
    dock.CommonScaleCheckBox()->setChecked(false);
    constexpr uint32_t kWidth = 256, kLines = 3;
    for (int spike = 0; spike < 3; ++spike) {
        ASSERT_TRUE(bitmap.Resize(pixel::RGB8Packed, kWidth, kLines, 0, 0));
        for (uint32_t y = 0; y < kLines; ++y) {
            uint8_t* line = bitmap.GetRawData(y);
            for (uint32_t x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    line[3 * x + c] = c == spike ? 200 : static_cast<uint8_t>(x);
        }
        ASSERT_TRUE(Draw(dock));
        for (int channel = 0; channel < 3; ++channel) {
            const auto points = Points(dock.Plot(channel));
            ASSERT_EQ(points.size(), 256u);
            double highest = 0;
            for (const auto& point : points)
                highest = std::max(highest, point.second);
            EXPECT_EQ(highest, channel == spike ? kWidth * kLines : kLines) << spike << ' ' << channel;
            // The curve's top reaches the top of its plot.
            EXPECT_EQ(dock.Plot(channel)->yAxis->range().upper, highest)
                << "spike in " << spike << ", channel " << channel;
        }
    }
    const QString artefacts = test::ClientArtefactsFolder();
    QDir().mkpath(artefacts); // this test may be the first to write there
    EXPECT_TRUE(dock.grab().save(artefacts + "/histogram-rgb8-spike.png"));
}

TEST_F(Histogram, SixteenBitRampIsSampledEvery256thBin)
{
    CHistogram dock;
    Ramp(pixel::Mono16, 256, 1);
    ASSERT_TRUE(Draw(dock));
    const auto points = Points(dock.Plot(0));
    ASSERT_EQ(points.size(), 256u);
    EXPECT_EQ(points[1], std::make_pair(256.0, 1.0));
    EXPECT_EQ(points[255], std::make_pair(65280.0, 1.0));
    EXPECT_EQ(dock.Plot(0)->xAxis->range(), QCPRange(0, 65536));
    EXPECT_EQ(CDrawHistogram::SamplingStep(10), 4);
    EXPECT_EQ(CDrawHistogram::SamplingStep(12), 16);
    EXPECT_EQ(HistogramBitDepth(0x0110000E), 10);
    EXPECT_EQ(HistogramBitDepth(0x01100012), 12);
    EXPECT_EQ(HistogramBitDepth(0x02100032), 16) << "a type outside the lists";
}

TEST_F(Histogram, SwitchesAndSkipCount)
{
    CHistogram dock;
    EXPECT_TRUE(dock.IsDrawingOn());
    EXPECT_EQ(dock.GetSkipImagesCount(), 5);
    dock.SkipSpinBox()->setValue(0);
    EXPECT_EQ(dock.GetSkipImagesCount(), 0);
    dock.EnableCheckBox()->setChecked(false);
    EXPECT_FALSE(dock.IsDrawingOn());
    Ramp(pixel::Mono8, 256, 1);
    dock.DrawHistogram(bitmap);
    EXPECT_TRUE(dock.IsDrawThreadFinished()) << "drawing off takes no image";
}

// The dock goes while its thread measures: it is stopped and joined, and
// the hand-over it would have sent is dropped, with no hang and no crash.
TEST_F(Histogram, DestructionWhileAHistogramIsInFlight)
{
    Ramp(pixel::Mono16, 2048, 64);
    for (int round = 0; round < 20; ++round) {
        auto dock = std::make_unique<CHistogram>();
        dock->DrawHistogram(bitmap);
        dock.reset();
        QCoreApplication::processEvents();
    }
}

} // namespace
} // namespace ovra
