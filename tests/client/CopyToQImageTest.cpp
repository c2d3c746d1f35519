// The conversion of library bitmaps into display images, one case per row of
// the conversion table, on bitmaps of the real image-processing API.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CopyToQImage.h"

namespace ovra {
namespace {

// Each case fills one library bitmap with bytes worked out from their index, converts it with
// CopyToQImage and compares the pixels with values from the same pattern. The image API starts
// once before the first case and stops after the last, while SetUp and TearDown give every case a
// bitmap of its own.
class CopyToQImageTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitImageProcAPI(); }
    static void TearDownTestSuite() { ExitImageProcAPI(); }

    void SetUp() override
    {
        api = GetImageProcAPI();
        api.CreateBitmap(&bitmap);
        ASSERT_NE(bitmap.GetHandle(), nullptr);
    }
    void TearDown() override { api.DestroyBitmap(bitmap); }

    // A bitmap of this format and size whose byte i (over the whole data) is f(i).
    template <class F>
    void Fill(uint32_t format, uint32_t width, uint32_t height, F f)
    {
        // Resizing comes first, because the data pointer and the size read below must belong to
        // the new format and dimensions.
        ASSERT_TRUE(bitmap.Resize(format, width, height, 0, 0));
        uint8_t* data = bitmap.GetRawData(0);
        ASSERT_NE(data, nullptr);
        for (uint32_t i = 0; i < bitmap.GetRawDataSize(); ++i)
            data[i] = f(i);
    }

    TInterfaceBase<IImageProcAPIInterface, void*> api;
    TInterfaceBase<IImageBitmapInterface, void*> bitmap;
};

TEST_F(CopyToQImageTest, EightBitFormatsCopyRowsWithAGreyTable)
{
    for (uint32_t format : {pixel::Mono8, pixel::BayerRG8, pixel::BayerGR8}) {
        // Width 7 matters: QImage pads its scan lines to 4 bytes, so a line takes 8 while the
        // source row takes 7. One block copy would shift the later rows; pixel (0,1) has to be
        // byte 7, value 21.
        Fill(format, 7, 3, [](uint32_t i) { return uint8_t(i * 3); });
        QImage image;
        CopyToQImage(image, bitmap);
        ASSERT_EQ(image.format(), QImage::Format_Indexed8);
        ASSERT_EQ(image.size(), QSize(7, 3));
        EXPECT_EQ(image.color(200), qRgba(200, 200, 200, 255));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(image.pixelIndex(x, y), uint8_t((y * 7 + x) * 3));
    }
}

TEST_F(CopyToQImageTest, SixteenBitTakesTheUpperByte)
{
    // Every lower byte is 7 and the upper bytes run from 101 to 119, so a 7 in the result would
    // mean the wrong half was taken.
    Fill(pixel::Mono16, 5, 2, [](uint32_t i) { return uint8_t(i % 2 ? 100 + i : 7); });
    QImage image;
    CopyToQImage(image, bitmap);
    ASSERT_EQ(image.format(), QImage::Format_Indexed8);
    const uint8_t* data = bitmap.GetRawData(0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(image.pixelIndex(x, y), data[(y * 5 + x) * 2 + 1]);
}

TEST_F(CopyToQImageTest, OddWidthPackedRowsGiveExactlyWidthPixels)
{
    // Pixel p of the whole image: its upper byte is 10 + p. Mono12Packed puts
    // pixel 2k's upper byte at 3k and pixel 2k+1's at 3k+2.
    const uint32_t width = 5, height = 4;
    // The packing runs on across row ends: with width 5, row 1 starts at pixel 5, the second of
    // group 2, whose upper byte is byte 8 with value 15. The middle bytes hold 0xEE, far above the
    // highest expected value of 29, so one taken for a pixel shows.
    Fill(pixel::Mono12Packed, width, height, [](uint32_t i) {
        const uint32_t group = i / 3, at = i % 3;
        return at == 1 ? uint8_t(0xEE) : uint8_t(10 + 2 * group + (at == 2 ? 1 : 0));
    });
    QImage image;
    CopyToQImage(image, bitmap);
    ASSERT_EQ(image.size(), QSize(int(width), int(height)));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            EXPECT_EQ(image.pixelIndex(int(x), int(y)), int(10 + y * width + x)) << x << "," << y;
}

TEST_F(CopyToQImageTest, ColourRowsKeepOrSwapRedAndBlue)
{
    Fill(pixel::RGB8Packed, 2, 1, [](uint32_t i) { return uint8_t(10 * (i + 1)); });
    QImage image;
    CopyToQImage(image, bitmap);
    ASSERT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(image.pixel(0, 0), qRgb(10, 20, 30));

    // The same bytes now start with blue, so 10 must come out as blue and 30 as red.
    Fill(pixel::BGR8Packed, 2, 1, [](uint32_t i) { return uint8_t(10 * (i + 1)); });
    CopyToQImage(image, bitmap);
    EXPECT_EQ(image.pixel(0, 0), qRgb(30, 20, 10));

    // RGBA in memory: R G B A; the ARGB32 image reads memory as B G R A.
    Fill(pixel::RGBA8Packed, 1, 1, [](uint32_t i) { return uint8_t(i == 3 ? 255 : 10 * (i + 1)); });
    CopyToQImage(image, bitmap);
    ASSERT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(image.pixel(0, 0), qRgba(10, 20, 30, 255));

    // The upper bytes sit at the odd offsets 1, 3 and 5, which gives 51, 53 and 55.
    Fill(pixel::RGB16Packed, 1, 1, [](uint32_t i) { return uint8_t(i % 2 ? 50 + i : 0); });
    CopyToQImage(image, bitmap);
    EXPECT_EQ(image.pixel(0, 0), qRgb(51, 53, 55));
}

TEST_F(CopyToQImageTest, FormatsWithoutARowGiveANullImage)
{
    for (uint32_t format : {pixel::BayerGR12Packed, pixel::Mono12, pixel::RGB10Packed}) {
        // A format the bitmap does not accept is passed over, not counted as a failure.
        if (!bitmap.Resize(format, 4, 4, 0, 0))
            continue;
        // The image starts out valid, so a null result can only come from the conversion clearing
        // it.
        QImage image(4, 4, QImage::Format_Indexed8);
        CopyToQImage(image, bitmap);
        EXPECT_TRUE(image.isNull()) << std::hex << format;
    }
    EXPECT_TRUE(NeedsBitDepthChange(pixel::BayerGR12Packed));
    EXPECT_TRUE(NeedsBitDepthChange(pixel::Mono12));
    EXPECT_FALSE(NeedsBitDepthChange(pixel::Mono16));
    EXPECT_FALSE(NeedsBitDepthChange(pixel::BayerRG8));
}

TEST_F(CopyToQImageTest, AnImageOfTheRightShapeIsReused)
{
    Fill(pixel::Mono8, 8, 8, [](uint32_t i) { return uint8_t(i); });
    QImage image;
    CopyToQImage(image, bitmap);
    const qint64 key = image.cacheKey();
    Fill(pixel::Mono8, 8, 8, [](uint32_t i) { return uint8_t(255 - i); });
    CopyToQImage(image, bitmap);
    // The upper half of Qt's cache key numbers the image data, and the lower half changes when the
    // pixels are written to, so only the upper half is compared.
    EXPECT_EQ(image.cacheKey() >> 32, key >> 32); // same image data, new contents
    // Pixel 0 was 0 after the first conversion; 255 shows that the second one wrote.
    EXPECT_EQ(image.pixelIndex(0, 0), 255);
}

} // namespace
} // namespace ovra
