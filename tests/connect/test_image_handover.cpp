// Image hand-over refusals: images that are not the device's current one,
// images without a record and devices that are not connected never reach the
// image engine and change nothing.
#include "ConnectFixture.h"

#include "stream/CImageInfo.h"

namespace ovra::test {
namespace {

TEST_F(CConnectTest, ImageOperationsRefuseWhatIsNotTheirs)
{
    IDevice* device = FindCamera();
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
    struct SCase
    {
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

} // namespace
} // namespace ovra::test
