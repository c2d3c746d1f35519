// A camera no one here wrote: aravis's fake GigE Vision camera, in a peer
// namespace. Connect loads its description from its memory (plain, and a
// zipped copy served through the fake camera's description option), reads
// and writes features and streams frames, all under the default heartbeat:
// the fake camera refreshes its heartbeat only on reads of the control
// channel privilege register, and takes control back when they stop.
#include "CameraApiFixture.h"
#include "ZipWriter.h"

#include "stream/IImageInfo.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>

namespace ovra::test {
namespace {

constexpr const char* kFakeCamera = "/usr/bin/arv-fake-gv-camera-0.8";
constexpr uint32_t kAravisIp = 0x0A4F0602u; // 10.79.6.2
constexpr const char* kAravisText = "10.79.6.2";
constexpr uint32_t kMono8 = 0x01080001u;
constexpr uint32_t kPrivilegeRegister = 0x0A00;
constexpr const char* kControlLostText =
    "OpticoreAPI: Control channel lost. The device no longer grants control to this application.";

class CAravisConnectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (access(kFakeCamera, X_OK) != 0)
            GTEST_SKIP() << "aravis-tools is not installed";
        EnsureGenICamRoot();
        peer = network.AddPeer("varc0", "10.79.6.1/24", std::string(kAravisText) + "/24");
    }

    void TearDown() override
    {
        api.reset();
        fake.reset();
    }

    // Starts the fake camera (with a description file, when given) and a
    // camera API, and waits until the camera answers.
    // `directed`: found by a discovery sent to its address only, as an
    // application that knows the camera's address does.
    IDevice* Start(const std::string& description = "", bool directed = false)
    {
        std::vector<std::string> argv = {kFakeCamera, "-i", network.PeerIfName(peer)};
        if (!description.empty()) {
            argv.push_back("-g");
            argv.push_back(description);
        }
        fake = network.StartProcessInPeer(peer, argv);
        AssertOnlyOwnInterfaces();
        if (!api.Start())
            return nullptr;
        api->RegisterCallback(&events);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (directed)
                api->FindDevice(kAravisIp, 0.5);
            else
                api->FindAllDevices(0.5, 0x01, ovra_DEVICE_TYPE(0));
            auto found = api->GetDeviceByIp(kAravisIp);
            if (found.size() == 1)
                return found.front();
        }
        return nullptr;
    }

    // Kills the fake camera and starts a fresh one at once, as a camera
    // that reboots does: it comes back with its control channel free.
    void Restart()
    {
        fake->Stop(std::chrono::milliseconds(0));
        fake = network.StartProcessInPeer(peer, {kFakeCamera, "-i", network.PeerIfName(peer)});
    }

    // Whether the camera's privilege register shows a controller (read by
    // the controller itself, so it is ours).
    bool CameraShowsControl(IDevice* device)
    {
        uint32_t privilege = 0;
        return device->GetRegister(kPrivilegeRegister, &privilege, nullptr, 0.0, 1) && (privilege & 0x3u) != 0;
    }

    void Stop()
    {
        api.reset();
        fake.reset();
    }

    // The description as the camera holds it, through its first URL
    // ("local:<name>;<address>;<length>").
    std::string ReadDescription(IDevice* device, std::string& name)
    {
        std::vector<uint8_t> url(512, 0);
        for (size_t at = 0; at < url.size(); at += 512)
            device->GetMemory(0x0200, 512, url.data(), nullptr, 0.0, 1);
        const std::string text(reinterpret_cast<const char*>(url.data()));
        const size_t first = text.find(';');
        const size_t second = text.find(';', first + 1);
        if (text.rfind("Local:", 0) != 0 && text.rfind("local:", 0) != 0)
            return {};
        if (first == std::string::npos || second == std::string::npos)
            return {};
        name = text.substr(6, first - 6);
        const uint32_t address = std::stoul(text.substr(first + 1, second - first - 1), nullptr, 16);
        const uint32_t length = std::stoul(text.substr(second + 1), nullptr, 16);
        std::string xml(length, '\0');
        for (uint32_t at = 0; at < length; at += 512) {
            const uint16_t chunk = static_cast<uint16_t>(std::min<uint32_t>(512, length - at));
            const uint16_t rounded = static_cast<uint16_t>((chunk + 3) & ~3u);
            std::vector<uint8_t> part(rounded);
            if (!device->GetMemory(address + at, rounded, part.data(), nullptr, 0.0, 1))
                return {};
            std::copy(part.begin(), part.begin() + chunk, xml.begin() + at);
        }
        return xml;
    }

    void CheckFeatures(IDevice* device)
    {
        struct SCase
        {
            const char* feature;
            int64_t value;
        };
        for (const SCase& c : {SCase{"Width", 320}, SCase{"Height", 240}, SCase{"PixelFormat", kMono8}}) {
            int64_t before = -1;
            EXPECT_TRUE(device->GetIntegerNodeValue(c.feature, before)) << c.feature;
            EXPECT_TRUE(device->SetIntegerNodeValue(c.feature, c.value)) << c.feature;
            int64_t after = -1;
            EXPECT_TRUE(device->GetIntegerNodeValue(c.feature, after)) << c.feature;
            EXPECT_EQ(after, c.value) << c.feature;
        }
        std::string format;
        EXPECT_TRUE(device->GetStringNodeValue("PixelFormat", format));
        EXPECT_EQ(format, "Mono8");
    }

    // What the camera API logged and its last error, for failure messages.
    std::string Diagnosis()
    {
        std::string text = "last error " + std::to_string(api ? api->GetLastError(false) : -1);
        auto found = api ? api->GetDeviceByIp(kAravisIp) : std::vector<IDevice*>{};
        if (found.size() == 1)
            text += ", host address " + std::to_string(GetHostAddress(api, found.front()));
        for (const auto& log : events.Logs())
            text += "\n  " + log.text;
        return text;
    }

    CEventRecorder events;
    CTestNetwork network;
    int peer = -1;
    std::unique_ptr<CPeerProcess> fake;
    CTestApi api;
};

TEST_F(CAravisConnectTest, ConnectsFromMemoryAndFromZippedDescription)
{
    IDevice* device = Start();
    ASSERT_NE(device, nullptr) << "the fake camera does not answer";
    ASSERT_TRUE(device->Connect()) << Diagnosis();
    CheckFeatures(device);
    std::string name;
    const std::string xml = ReadDescription(device, name);
    ASSERT_FALSE(xml.empty());
    device->Disconnect();
    Stop();

    // The same description zipped, served by the fake camera from a file.
    char folder[] = "/tmp/ovra-arv-zip-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string base = name.substr(0, name.rfind('.'));
    const std::string zipPath = std::string(folder) + "/" + base + ".zip";
    size_t zipSize = 0;
    {
        const auto zip = MakeSingleEntryZip(base + ".xml", std::vector<uint8_t>(xml.begin(), xml.end()),
                                            EZipMethod::Deflated);
        zipSize = zip.size();
        std::ofstream out(zipPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
    }
    device = Start(zipPath);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Connect()) << Diagnosis();
    std::string zippedName;
    const std::string served = ReadDescription(device, zippedName);
    // The fake camera keeps its URL's name and serves the archive's bytes.
    EXPECT_EQ(served.size(), zipSize);
    EXPECT_EQ(served.substr(0, 4), std::string("PK\x03\x04", 4)) << "the camera serves the archive";
    EXPECT_EQ(GetDescriptionSource(device).rfind("Local:", 0), 0u) << GetDescriptionSource(device);
    CheckFeatures(device);
    device->Disconnect();
    Stop();
    (void)std::system((std::string("rm -rf ") + folder).c_str());
}

TEST_F(CAravisConnectTest, ConnectsWhenFoundByItsAddressOnly)
{
    IDevice* device = Start("", true);
    ASSERT_NE(device, nullptr) << "the fake camera does not answer";
    ASSERT_TRUE(device->Connect()) << Diagnosis();
    CheckFeatures(device);
    device->Disconnect();
}

// The fake camera takes control back 4 heartbeat periods after the last
// read of its privilege register: idle well beyond that, the default
// heartbeat alone must keep the channel ours.
TEST_F(CAravisConnectTest, IdleConnectionKeepsControlAtTheDefaultHeartbeat)
{
    IDevice* device = Start();
    ASSERT_NE(device, nullptr) << "the fake camera does not answer";
    ASSERT_DOUBLE_EQ(api->GetHeartbeatTime(), 1.0);
    ASSERT_TRUE(device->Connect()) << Diagnosis();
    // The idle time is the scenario; a loss ends the wait early.
    EXPECT_FALSE(WaitFor([&] { return events.EventCount("disconnect") > 0; }, std::chrono::seconds(15))) << Diagnosis();
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(CameraShowsControl(device)) << Diagnosis();
    EXPECT_TRUE(device->SetIntegerNodeValue("Width", 320)) << "a write needs control";
    device->Disconnect();
}

// 500 frames at 50 Hz: 10 s, more than twice the 4 s after which the fake
// camera would take control back without heartbeats it accepts.
TEST_F(CAravisConnectTest, StreamsCompleteFramesOfTheRightSizeAndFormat)
{
    constexpr int kFrames = 500;
    IDevice* device = Start();
    ASSERT_NE(device, nullptr) << "the fake camera does not answer";
    ASSERT_TRUE(device->Connect()) << Diagnosis();
    ASSERT_TRUE(device->SetIntegerNodeValue("Width", 320));
    ASSERT_TRUE(device->SetIntegerNodeValue("Height", 240));
    ASSERT_TRUE(device->SetIntegerNodeValue("PixelFormat", kMono8));
    ASSERT_TRUE(device->SetFloatNodeValue("AcquisitionFrameRate", 50.0));
    ASSERT_TRUE(device->CommandNodeExecute("AcquisitionStart"));

    int complete = 0;
    // A stall (the camera taking control back stops its stream) leaves the
    // count short at the deadline, which has room for a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (complete < kFrames && std::chrono::steady_clock::now() < deadline) {
        if (!device->WaitForImage(0.5))
            continue;
        IImageInfo* image = nullptr;
        while (device->GetImageInfo(&image)) {
            uint32_t format = 0;
            image->GetPixelType(format);
            if (image->GetMissingPackets() == 0 && image->GetSizeX() == 320 && image->GetSizeY() == 240 &&
                format == kMono8)
                ++complete;
            EXPECT_TRUE(device->PopImage(image));
        }
    }
    EXPECT_GE(complete, kFrames) << Diagnosis();
    EXPECT_EQ(events.EventCount("disconnect"), 0u) << Diagnosis();
    EXPECT_TRUE(CameraShowsControl(device));
    EXPECT_TRUE(device->CommandNodeExecute("AcquisitionStop"));
    device->Disconnect();
}

// A camera that restarts faster than our heartbeat misses an answer comes
// back answering, but with its control channel free: that is a loss.
TEST_F(CAravisConnectTest, CameraRestartedWithinHalfASecondIsReportedLost)
{
    IDevice* device = Start();
    ASSERT_NE(device, nullptr) << "the fake camera does not answer";
    ASSERT_TRUE(device->Connect()) << Diagnosis();
    Restart();
    ASSERT_TRUE(WaitFor([&] { return events.EventCount("disconnect") > 0 && events.LogCount(kControlLostText) > 0; },
                        std::chrono::seconds(10)))
        << Diagnosis();
    EXPECT_FALSE(device->IsConnected());
    // The next heartbeat periods must not report it again.
    EXPECT_FALSE(WaitFor([&] { return events.EventCount("disconnect") > 1; }, std::chrono::milliseconds(1500)));
    EXPECT_EQ(events.EventCount("disconnect"), 1u);
    EXPECT_EQ(events.LogCount(kControlLostText), 1u) << Diagnosis();
}

} // namespace
} // namespace ovra::test
