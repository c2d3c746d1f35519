// An independent camera on the wire: aravis's fake camera serves its own
// description through its URL register, in its own URL spelling. Our search
// must load it from the camera (not fall back), and the schema version taken
// from the loaded text must be the one of the description aravis's tool
// downloads from the same camera.
#include "ApiTestFixture.h"

#include "description/DescriptionUrl.h"

#include <stdio.h>
#include <unistd.h>

namespace ovra::test {
namespace {

constexpr const char* kFakeCamera = "/usr/bin/arv-fake-gv-camera-0.8";
constexpr const char* kArvTool = "/usr/bin/arv-tool-0.8";
constexpr uint32_t kAravisIp = 0x0A4F0702u; // 10.79.7.2
constexpr const char* kAravisText = "10.79.7.2";

std::string RunToolOutput(const std::string& arguments)
{
    std::string output;
    const std::string command = std::string("timeout 10 ") + kArvTool + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, got);
    pclose(pipe);
    return output;
}

TEST(CAravisDescriptionTest, FakeCameraDescriptionLoadsFromTheCamera)
{
    if (access(kFakeCamera, X_OK) != 0 || access(kArvTool, X_OK) != 0)
        GTEST_SKIP() << "aravis-tools is not installed";
    EnsureGenICamRoot();
    CTestNetwork network;
    const int peer = network.AddPeer("vxml0", "10.79.7.1/24", std::string(kAravisText) + "/24");
    auto fake = network.StartProcessInPeer(peer, {kFakeCamera, "-i", network.PeerIfName(peer)});
    AssertOnlyOwnInterfaces();
    CTestApi api;
    ASSERT_TRUE(api.Start()) << api.InitFailure();
    CEventRecorder events;
    api->RegisterCallback(&events);

    // The fake camera needs a moment before it answers.
    IDevice* device = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (device == nullptr && std::chrono::steady_clock::now() < deadline) {
        if (api->FindDevice(kAravisIp, 1.0)) {
            auto found = api->GetDeviceByIp(kAravisIp);
            if (found.size() == 1)
                device = found.front();
        }
    }
    ASSERT_NE(device, nullptr) << "the fake camera was not discovered";
    // The connect loads the description, as the application's does.
    ASSERT_TRUE(device->Connect()) << api->GetLastError(false);
    const std::string source = GetDescriptionSource(device);
    EXPECT_NE(source, "file:Generic/GigEVisionMandatory.xml");
    // Its URL is written "Local:..." in mixed case.
    EXPECT_EQ(ToLowerAscii(source).rfind("local:", 0), 0u) << source;
    for (const auto& message : events.Logs())
        EXPECT_EQ(message.text.find("mandatory registers"), std::string::npos) << message.text;

    const uint16_t schema = GetSchemaVersion(device);

    // Released first: aravis's tool takes the control channel itself.
    api.reset();
    const std::string xml = RunToolOutput("-a " + std::string(kAravisText) + " genicam");
    ASSERT_NE(xml.find("RegisterDescription"), std::string::npos) << "arv-tool gave no description";
    EXPECT_EQ(schema, SchemaVersionOfText(xml));
}

} // namespace
} // namespace ovra::test
