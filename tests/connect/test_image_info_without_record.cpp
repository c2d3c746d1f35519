// An image info whose record went back to the engine keeps none: every
// accessor answers neutral values instead of reading through a pointer.
#include "stream/CImageInfo.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

TEST(CImageInfoWithoutRecordTest, AccessorsAnswerNeutralValues)
{
    CImageInfo info;
    uint32_t x = 7, y = 7, pixelType = 7;
    EXPECT_EQ(info.GetRawData(0), nullptr);
    EXPECT_EQ(info.GetRawDataSize(), 0u);
    EXPECT_EQ(info.GetLineSize(), 0u);
    EXPECT_EQ(info.GetSizeX(), 0u);
    EXPECT_EQ(info.GetSizeY(), 0u);
    EXPECT_EQ(info.GetPaddingX(), 0u);
    EXPECT_EQ(info.GetPaddingY(), 0u);
    info.GetPixelType(pixelType);
    EXPECT_EQ(pixelType, 0u);
    info.GetOffset(x, y);
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
    EXPECT_EQ(info.GetTimestamp(), 0u);
    EXPECT_EQ(info.GetCameraTimestamp(), 0u);
    EXPECT_EQ(info.GetImageID(), 0u);
    EXPECT_EQ(info.GetMissingPackets(), 0u);
    EXPECT_EQ(info.GetImageStatistics(), nullptr);
    EXPECT_EQ(info.GetImageRecord(), nullptr);
}

} // namespace
} // namespace ovra
