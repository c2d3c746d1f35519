// Image hand-over refusals: images that are not the device's current one,
// images without a record and devices that are not connected never reach the
// image engine and change nothing.
#include "ConnectFixture.h"

#include "camera/CImageInfo.h"

namespace ovra::test {
namespace {

TEST_F(CConnectTest, ImageOperationsRefuseWhatIsNotTheirs)
{
    CDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    CImageInfo foreign;
    _ImageInfo record{};
    foreign.SetImageRecord(&record);
    IImageInfo* out = &foreign;

    // Not connected: refused, and the out pointer is cleared.
    EXPECT_FALSE(device->GetImageInfo(&out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(device->PopImage(&foreign));
    EXPECT_FALSE(device->HoldImage(&foreign));

    ASSERT_TRUE(device->Connect());
    camera->Transcript().Clear();
    struct SCase {
        const char* what;
        IImageInfo* image;
    };
    const SCase cases[] = {
        {"null image", nullptr},
        {"another device's image info", &foreign},
    };
    for (const SCase& c : cases) {
        EXPECT_FALSE(device->PopImage(c.image)) << c.what;
        EXPECT_FALSE(device->HoldImage(c.image)) << c.what;
    }
    record.Held = 1;
    EXPECT_FALSE(device->PopImage(&foreign)) << "a held record of another image info";
    EXPECT_EQ(foreign.GetImageRecord(), &record) << "a refused give-back leaves the image as it was";
    EXPECT_EQ(record.Held, 1u);
    EXPECT_FALSE(device->GetImageInfo(nullptr));
    EXPECT_EQ(CountReceived(), 0u) << "refusals send nothing";

    device->Disconnect();
}

// An image info without a record answers neutral values instead of reading
// through a pointer it does not have.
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
} // namespace ovra::test
