// The init, exit and get exports on the real camera API and image-processing
// API. The camera API is started, so this runs in a private network
// namespace (it sees nothing but loopback) and checks that first.
#include "Opticore.h"

#include "NetnsFixture.h"
#include "CapiCallback.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

void Ignore(void*, void*, uint32_t, const _OVRA_CALLbackInfo*)
{}

std::mutex g_logLock;
std::vector<std::string> g_logTexts;

void RecordLog(void*, void*, uint32_t event, const _OVRA_CALLbackInfo* info)
{
    if (event != OVRA_EVENT_LOG || info == nullptr || info->message == nullptr)
        return;
    std::lock_guard<std::mutex> lock(g_logLock);
    g_logTexts.emplace_back(info->message);
}

bool LoggedWith(const std::string& first, const std::string& second = {})
{
    std::lock_guard<std::mutex> lock(g_logLock);
    for (const std::string& text : g_logTexts) {
        if (text.find(first) != std::string::npos && text.find(second) != std::string::npos)
            return true;
    }
    return false;
}

TEST(CapiSingletons, CameraApiLifecycle)
{
    ovra::test::AssertOnlyOwnInterfaces();

    EXPECT_EQ(ovra_GetCameraAPI(), nullptr) << "nothing before init";
    ovra_ExitCameraAPI(); // without a camera API: nothing happens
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

// Image processing has no camera API of its own: a parameter file it cannot
// read is reported through the camera API's log handler, and only while that
// camera API exists.
TEST(CapiSingletons, ParameterFileFailuresReachTheCameraApiLogHandler)
{
    ovra::test::AssertOnlyOwnInterfaces();
    char folder[] = "/tmp/ovra-capi-logXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);

    ovra_InitImageProcAPI();
    void* algorithm = ovra_IImageProcAPI_GetAlgorithmByName(ovra_GetImageProcAPI(), "SimpleGamma");
    ASSERT_NE(algorithm, nullptr);
    void* params = nullptr;
    ASSERT_TRUE(ovra_IAlgorithm_CreateParams(algorithm, &params));
    void* tree = nullptr;
    ovra_IParams_GetINodeTreeHandle(params, &tree);
    ASSERT_NE(tree, nullptr);

    ovra_InitCameraAPI();
    ASSERT_TRUE(ovra_ICameraAPI_RegisterCallback(ovra_GetCameraAPI(), RecordLog));
    // A folder given as the file: refused at once, with the reason logged.
    EXPECT_TRUE(ovra_INodeTree_SetStringNodeValue(tree, "LoadXML", folder));
    EXPECT_TRUE(LoggedWith("Parameter file not loaded: ", folder));

    ovra_ExitCameraAPI();
    {
        std::lock_guard<std::mutex> lock(g_logLock);
        g_logTexts.clear();
    }
    EXPECT_TRUE(ovra_INodeTree_SetStringNodeValue(tree, "LoadXML", folder)) << "no camera API: nothing to report to";
    EXPECT_FALSE(LoggedWith("Parameter file not loaded"));

    EXPECT_TRUE(ovra_IAlgorithm_DestroyParams(algorithm, params));
    ovra_ExitImageProcAPI();
    rmdir(folder);
}

} // namespace
