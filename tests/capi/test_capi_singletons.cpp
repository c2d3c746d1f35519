// The init, exit and get exports on the real camera API and image-processing
// API. The camera API is started, so this runs in a private network
// namespace (it sees nothing but loopback) and checks that first.
#include "Opticore.h"

#include "NetnsFixture.h"
#include "CapiCallback.h"

#include <gtest/gtest.h>

namespace {

void Ignore(void*, void*, uint32_t, const _OVRA_CALLbackInfo*) {}

TEST(CapiSingletons, CameraApiLifecycle)
{
    ovra::test::AssertOnlyOwnInterfaces();

    EXPECT_EQ(ovra_GetCameraAPI(), nullptr) << "nothing before init";
    ovra_ExitCameraAPI();  // without a camera API: nothing happens
    EXPECT_EQ(ovra_GetCameraAPI(), nullptr);

    ovra_InitCameraAPI();
    void* first = ovra_GetCameraAPI();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(ovra_ICameraAPI_GetAPIVersion(first), nullptr);
    ASSERT_TRUE(ovra_ICameraAPI_RegisterCallback(first, Ignore));

    // A second init replaces the camera API; the old one's callback
    // registration goes with it, so the new one can take a callback.
    ovra_InitCameraAPI();
    void* second = ovra_GetCameraAPI();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(ovra::CCallbackEventHandler::Instance().Function(), nullptr);
    EXPECT_TRUE(ovra_ICameraAPI_RegisterCallback(second, Ignore));
    EXPECT_EQ(ovra_ICameraAPI_GetFrameBufferCount(second), 10u);

    ovra_ExitCameraAPI();
    EXPECT_EQ(ovra_GetCameraAPI(), nullptr);
    EXPECT_EQ(ovra::CCallbackEventHandler::Instance().Function(), nullptr) << "exit dropped the registration";
    ovra_ExitCameraAPI();
    EXPECT_EQ(ovra_GetCameraAPI(), nullptr);
}

TEST(CapiSingletons, ImageProcApiLifecycle)
{
    EXPECT_EQ(ovra_GetImageProcAPI(), nullptr);
    ovra_ExitImageProcAPI();
    EXPECT_EQ(ovra_GetImageProcAPI(), nullptr);

    ovra_InitImageProcAPI();
    void* first = ovra_GetImageProcAPI();
    ASSERT_NE(first, nullptr);
    EXPECT_GT(ovra_IImageProcAPI_GetAlgorithmCount(first), 0u);

    ovra_InitImageProcAPI();
    void* second = ovra_GetImageProcAPI();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_NE(ovra_IImageProcAPI_GetAlgorithmByName(second, "CopyImageBitmap"), nullptr);

    ovra_ExitImageProcAPI();
    EXPECT_EQ(ovra_GetImageProcAPI(), nullptr);
}

} // namespace
