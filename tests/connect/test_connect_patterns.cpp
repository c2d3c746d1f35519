// The simulated camera's test patterns through the library: TestPattern is a
// feature like any other, written while the camera streams, and the frames
// that follow carry the chosen pattern byte for byte.
#include "ConnectFixture.h"

#include "GvspImage.h"
#include "stream/IImageInfo.h"

#include <cstring>

namespace ovra::test {
namespace {

struct SPatternCase
{
    const char* pattern;
    const char* pixelFormat;
    uint32_t formatCode;
};

class CTestPatternThroughTheLibrary : public CConnectTest, public ::testing::WithParamInterface<SPatternCase>
{
};

TEST_P(CTestPatternThroughTheLibrary, FramesAfterTheWriteCarryThePatternTheCameraSent)
{
    const SPatternCase& c = GetParam();
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Connect());
    ASSERT_TRUE(device->SetIntegerNodeValue("Width", 64));
    ASSERT_TRUE(device->SetIntegerNodeValue("Height", 32));
    ASSERT_TRUE(device->SetStringNodeValue("PixelFormat", c.pixelFormat));
    ASSERT_TRUE(device->CommandNodeExecute("AcquisitionStart"));

    // Written while streaming: the pattern shares its register with fields
    // that are locked then, and must still change.
    ASSERT_TRUE(device->SetStringNodeValue("TestPattern", c.pattern));
    std::string readBack;
    ASSERT_TRUE(device->GetStringNodeValue("TestPattern", readBack));
    EXPECT_EQ(readBack, c.pattern);

    const auto pattern = TestPatternNamed(c.pattern);
    ASSERT_TRUE(pattern.has_value());
    const SImageGeometry geometry{64, 32, 0, 0, c.formatCode, *pattern};
    // Frames already on their way may still show the sensor; once one
    // carries the pattern, every later one must.
    int matching = 0, wrongAfterMatch = 0;
    for (int attempt = 0; attempt < 100 && matching < 4; ++attempt) {
        if (!device->WaitForImage(0.2))
            continue;
        IImageInfo* image = nullptr;
        while (device->GetImageInfo(&image)) {
            const auto expected = ExpectedImage(geometry, static_cast<uint16_t>(image->GetImageID()));
            const bool same = image->GetMissingPackets() == 0 && image->GetRawDataSize() == expected.size() &&
                              std::memcmp(image->GetRawData(0), expected.data(), expected.size()) == 0;
            if (same)
                ++matching;
            else if (matching > 0)
                ++wrongAfterMatch;
            EXPECT_TRUE(device->PopImage(image));
        }
    }
    EXPECT_GE(matching, 4);
    EXPECT_EQ(wrongAfterMatch, 0);
    EXPECT_TRUE(device->CommandNodeExecute("AcquisitionStop"));
    device->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(PatternsAndFormats, CTestPatternThroughTheLibrary,
                         ::testing::Values(SPatternCase{"MovingRamp", "Mono8", gvsp::kMono8},
                                           SPatternCase{"ColourBars", "BayerRG8", gvsp::kBayerRG8},
                                           SPatternCase{"ColourBars", "RGB8", gvsp::kRGB8},
                                           SPatternCase{"GreyDiagonalRamp", "Mono12", gvsp::kMono12}),
                         [](const ::testing::TestParamInfo<SPatternCase>& info) {
                             return std::string(info.param.pattern) + "_" + info.param.pixelFormat;
                         });

} // namespace
} // namespace ovra::test
