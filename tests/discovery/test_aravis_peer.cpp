// A second, independent GigE Vision implementation on the wire: aravis's
// fake camera is discovered, and the identity our device object reports is
// the one aravis's own tool reads from it.
#include "CameraApiFixture.h"

#include <stdio.h>
#include <unistd.h>

#include <sstream>
#include <thread>

namespace ovra::test {
namespace {

constexpr const char* kFakeCamera = "/usr/bin/arv-fake-gv-camera-0.8";
constexpr const char* kArvTool = "/usr/bin/arv-tool-0.8";
constexpr uint32_t kAravisIp = 0x0A4F0502u; // 10.79.5.2

// Runs the tool in this test's own namespace; its output, line by line.
std::vector<std::string> RunTool(const std::string& arguments)
{
    std::vector<std::string> lines;
    const std::string command = std::string("timeout 10 ") + kArvTool + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return lines;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(line);
    }
    pclose(pipe);
    return lines;
}

std::string ValueAfter(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const auto& line : lines) {
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    }
    return "<missing " + prefix + ">";
}

TEST(CAravisPeerTest, FakeCameraIdentityMatchesAravisTool)
{
    if (access(kFakeCamera, X_OK) != 0 || access(kArvTool, X_OK) != 0)
        GTEST_SKIP() << "aravis-tools is not installed";
    EnsureGenICamRoot();
    CTestNetwork network;
    const int peer = network.AddPeer("varv0", "10.79.5.1/24", Dotted(kAravisIp) + "/24");
    auto fake = network.StartProcessInPeer(peer, {kFakeCamera, "-i", network.PeerIfName(peer)});
    AssertOnlyOwnInterfaces();
    CTestApi api;
    ASSERT_TRUE(api.Start()) << api.InitFailure();

    // The fake camera needs a moment before it answers.
    IDevice* device = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (device == nullptr && std::chrono::steady_clock::now() < deadline) {
        api->FindAllDevices(1.0, 0x01, ovra_DEVICE_TYPE(0));
        auto found = api->GetDeviceByIp(kAravisIp);
        if (found.size() == 1)
            device = found.front();
    }
    ASSERT_NE(device, nullptr) << "the fake camera was not discovered";
    EXPECT_EQ(api->GetAllDevices().size(), 1u);

    const auto control = RunTool("-a " + Dotted(kAravisIp) + " control DeviceVendorName DeviceModelName");
    EXPECT_EQ(device->GetManufacturerName(), ValueAfter(control, "DeviceVendorName = "));
    EXPECT_EQ(device->GetModelName(), ValueAfter(control, "DeviceModelName = "));

    // The tool lists a camera as vendor-model-serial (address).
    const std::string listed = device->GetManufacturerName() + "-" + device->GetModelName() + "-" +
                               device->GetSerialNumber() + " (" + Dotted(device->GetIpAddress()) + ")";
    const auto list = RunTool("");
    EXPECT_NE(std::find(list.begin(), list.end(), listed), list.end()) << listed;

    const auto net = RunTool("-a " + Dotted(kAravisIp) + " network");
    EXPECT_EQ(Dotted(device->GetIpAddress()), ValueAfter(net, "Current IP: "));
    EXPECT_EQ(Dotted(device->GetSubnetMask()), ValueAfter(net, "Current Mask: "));
    EXPECT_EQ(Dotted(device->GetGateway()), ValueAfter(net, "Current Gateway: "));
    api.reset();
}

} // namespace
} // namespace ovra::test
