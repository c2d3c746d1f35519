// A full connect to the simulated camera: the exact register trace, the
// firewall datagram from the packet-size search's socket, features reachable
// by name, acquisition into the queue, and a disconnect that releases the
// camera.
#include "ConnectFixture.h"

#include "LibraryLog.h"
#include "stream/IImageInfo.h"
#include "stream/CImageEngines.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace ovra::test {
namespace {

constexpr uint16_t kFirewallPort = 50000;
constexpr size_t kFirewallSize = 77;

// Listens in the camera's namespace for broadcasts to the firewall port.
class CFirewallListener
{
public:
    CFirewallListener(CTestNetwork& network, int peer)
    {
        network.CallInPeer(peer, [&] { m_ok = m_endpoint.Bind(0, kFirewallPort, m_error); });
    }
    bool Ok() const { return m_ok; }
    std::string Error() const { return m_error; }

    // Every datagram queued so far (non-blocking).
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> Drain() const
    {
        std::vector<std::pair<uint16_t, std::vector<uint8_t>>> got;
        std::vector<uint8_t> buffer(2048);
        for (;;) {
            uint32_t fromIp = 0;
            uint16_t fromPort = 0;
            size_t size = 0;
            const long n = m_endpoint.Receive(buffer.data(), buffer.size(), fromIp, fromPort, size);
            if (n < 0)
                return got;
            got.emplace_back(fromPort, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
        }
    }

private:
    CUdpEndpoint m_endpoint;
    std::string m_error;
    bool m_ok = false;
};

uint32_t ValueAt(const std::vector<SAccess>& trace, size_t index)
{
    return index < trace.size() ? trace[index].value : ~0u;
}

TEST_F(CConnectTest, FullConnectWritesTheExactTraceAndOpensTheFirewall)
{
    CFirewallListener firewall(network, peer);
    ASSERT_TRUE(firewall.Ok()) << firewall.Error();
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    camera->Transcript().Clear();
    firewall.Drain();

    ASSERT_TRUE(device->Connect());
    EXPECT_TRUE(device->IsConnected());

    const std::vector<SAccess> trace = Trace();
    const uint32_t streamPort = GetStreamPort(api);
    // The search points the stream channel at its own socket first.
    auto testPortWrite = std::find_if(trace.begin(), trace.end(), [&](const SAccess& a) {
        return a.kind == 'W' && a.address == gvcp::kRegStreamPort && a.value != streamPort;
    });
    ASSERT_NE(testPortWrite, trace.end()) << "the stream channel was never pointed at a test socket";
    const uint32_t testPort = testPortWrite->value;

    std::vector<SAccess> expected = {
        {'D', 0, 0},
        {'W', gvcp::kRegControlChannel, ValueAt(trace, 1)},
        {'W', gvcp::kRegHeartbeatTimeout, 4u * 3600u * 1000u},
        {'W', gvcp::kRegPacketDelay, 0}, // no inter-packet delay: the camera sends at its link rate
        {'W', gvcp::kRegStreamDestination, kHostIp},
        {'W', gvcp::kRegStreamPort, streamPort},
        {'R', gvcp::kRegDeviceMode, 0},
        {'R', gvcp::kRegGvcpCapability, 0},
        {'R', gvcp::kRegGvcpCapability, 0},
        {'M', 0x0200, 0}, // the first URL register, then the description
        {'W', gvcp::kRegStreamDestination, kHostIp},
        {'W', gvcp::kRegStreamPort, testPort},
    };
    for (uint32_t size : {1472u, 2368u, 3264u, 4160u, 5056u, 5952u, 6848u, 7744u, 8640u, 9000u})
        expected.push_back({'W', gvcp::kRegPacketSize, size | 0xC0000000u});
    expected.push_back({'W', gvcp::kRegPacketSize, 9000});
    expected.push_back({'W', gvcp::kRegStreamDestination, kHostIp});
    expected.push_back({'W', gvcp::kRegStreamPort, streamPort});
    EXPECT_NE(ValueAt(trace, 1), 0u) << "the claim writes a privilege";
    // Whatever the chunk and statistics steps read after the final write is
    // not part of the road to the stream.
    const auto last = std::find(trace.rbegin(), trace.rend(), expected.back());
    ASSERT_NE(last, trace.rend());
    const std::vector<SAccess> road(trace.begin(), last.base());
    EXPECT_EQ(road, expected);

    // One 77-byte datagram from the test socket to the firewall port.
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> fromTestSocket;
    for (auto& datagram : firewall.Drain()) {
        if (datagram.first == testPort)
            fromTestSocket.push_back(datagram);
    }
    ASSERT_EQ(fromTestSocket.size(), 1u);
    EXPECT_EQ(fromTestSocket[0].second.size(), kFirewallSize);
    EXPECT_EQ(fromTestSocket[0].second.back(), 0) << "the text is sent with its terminating zero";

    // The camera's identity and registers are features now; the statistics
    // of the image path too.
    std::string vendor;
    EXPECT_TRUE(device->GetStringNodeValue("DeviceVendorName", vendor));
    EXPECT_EQ(vendor, camera->Config().manufacturer);
    int64_t packetSize = 0;
    EXPECT_TRUE(device->GetIntegerNodeValue("GevSCPSPacketSize", packetSize));
    EXPECT_EQ(packetSize, 9000);
    EXPECT_NE(device->GetRootStatisticsNode().GetHandle(), nullptr);
    // The camera announces a big-endian device: bit 31 of Device Mode set.
    ASSERT_TRUE(camera->GetRegister(gvcp::kRegDeviceMode).has_value());
    EXPECT_EQ(GetByteOrderIndicator(device), (*camera->GetRegister(gvcp::kRegDeviceMode) >> 31) != 0 ? 0 : 1);
    EXPECT_TRUE(GetWriteMemSupportedFlag(device));
    EXPECT_TRUE(GetPacketResendSupportedFlag(device));

    const auto logs = LogTexts();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "OpticoreAPI: Connected to device."), logs.end());

    device->Disconnect();
    EXPECT_FALSE(device->IsConnected());
    EXPECT_TRUE(camera->WaitForControlChannel(false, std::chrono::seconds(2)));
    EXPECT_EQ(LastWritten(gvcp::kRegControlChannel), 0u);
    const auto after = LogTexts();
    EXPECT_EQ(after.back(), "OpticoreAPI: Disconnected from device.");
}

TEST_F(CConnectTest, HeartbeatTimeoutIsFourPeriodsInWholeMilliseconds)
{
    struct SCase
    {
        double seconds;
        uint32_t written;
    };
    for (const SCase& c : {SCase{1.0, 4000}, SCase{0.125, 500}, SCase{0.3337, 1332}}) {
        api->SetHeartbeatTime(c.seconds);
        IDevice* device = FindCamera();
        ASSERT_NE(device, nullptr);
        camera->Transcript().Clear();
        ASSERT_TRUE(device->Connect()) << c.seconds;
        EXPECT_EQ(LastWritten(gvcp::kRegHeartbeatTimeout), c.written) << c.seconds;
        device->Disconnect();
        ASSERT_TRUE(camera->WaitForControlChannel(false, std::chrono::seconds(2)));
    }
}

// A camera keeps the packet delay the last application wrote. Connect
// clears it, so the stream runs at the link rate; the application may still
// pace the camera through its feature.
TEST_F(CConnectTest, ConnectClearsALeftOverPacketDelayAndTheFeatureStaysWritable)
{
    ASSERT_TRUE(camera->SetRegister(gvcp::kRegPacketDelay, 300000));
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Connect());
    EXPECT_EQ(camera->GetRegister(gvcp::kRegPacketDelay), std::optional<uint32_t>(0));

    ASSERT_TRUE(device->SetIntegerNodeValue("GevSCPD", 1000));
    EXPECT_EQ(camera->GetRegister(gvcp::kRegPacketDelay), std::optional<uint32_t>(1000));
    int64_t delay = 0;
    EXPECT_TRUE(device->GetIntegerNodeValue("GevSCPD", delay));
    EXPECT_EQ(delay, 1000);
    device->Disconnect();
}

TEST_F(CConnectTest, DeviceModeAndCapabilityRegistersSetTheFlags)
{
    struct SCase
    {
        uint32_t deviceMode, capability;
        int32_t byteOrder;
        bool writeMem, packetResend;
    };
    const SCase cases[] = {
        {0x80000001u, 0x6, 0, true, true},
        {0x00000001u, 0x2, 1, true, false},
        {0x80000000u, 0x4, 0, false, true},
        {0x00000000u, 0x0, 1, false, false},
    };
    for (const SCase& c : cases) {
        ASSERT_TRUE(camera->SetRegister(gvcp::kRegDeviceMode, c.deviceMode));
        ASSERT_TRUE(camera->SetRegister(gvcp::kRegGvcpCapability, c.capability));
        IDevice* device = FindCamera();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->Connect());
        EXPECT_EQ(GetByteOrderIndicator(device), c.byteOrder) << std::hex << c.deviceMode;
        EXPECT_EQ(GetWriteMemSupportedFlag(device), c.writeMem) << c.capability;
        EXPECT_EQ(GetPacketResendSupportedFlag(device), c.packetResend) << c.capability;
        // The statistics map reads the same flag through the statistics port.
        bool resend = !c.packetResend;
        EXPECT_TRUE(device->GetStatisticsNode("PacketResendSupported").GetBooleanNodeValue(resend));
        EXPECT_EQ(resend, c.packetResend) << c.capability;
        device->Disconnect();
        ASSERT_TRUE(camera->WaitForControlChannel(false, std::chrono::seconds(2)));
    }
}

TEST_F(CConnectTest, AcquisitionStreamsFramesIntoTheQueue)
{
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Connect());
    ASSERT_TRUE(device->SetIntegerNodeValue("Width", 320));
    ASSERT_TRUE(device->SetIntegerNodeValue("Height", 240));
    camera->SetStreamFrameLimit(5);
    ASSERT_TRUE(device->CommandNodeExecute("AcquisitionStart"));

    int complete = 0;
    for (int attempt = 0; attempt < 50 && complete < 5; ++attempt) {
        if (!device->WaitForImage(0.2))
            continue;
        IImageInfo* image = nullptr;
        while (device->GetImageInfo(&image)) {
            EXPECT_EQ(image->GetSizeX(), 320u);
            EXPECT_EQ(image->GetSizeY(), 240u);
            EXPECT_EQ(image->GetMissingPackets(), 0u);
            ++complete;
            EXPECT_TRUE(device->PopImage(image));
            // Given back: the image info keeps no record the engine owns.
            EXPECT_EQ(image->GetSizeX(), 0u);
            EXPECT_FALSE(device->PopImage(image)) << "a second give-back of the same image";
        }
    }
    EXPECT_GE(complete, 5);
    EXPECT_TRUE(device->CommandNodeExecute("AcquisitionStop"));
    device->Disconnect();
}

// The buffers are sized at connect; a payload size changed after it must
// still get buffers that take the whole image, or the camera's larger
// blocks are refused and no image comes.
TEST_F(CConnectTest, AcquisitionStartSizesTheBuffersForAPayloadChangedAfterConnect)
{
    struct SCase
    {
        const char* what;
        std::function<bool(IDevice&)> change;
        uint32_t width;
        uint32_t height;
    };
    const SCase cases[] = {
        {"a larger image",
         [](IDevice& d) { return d.SetIntegerNodeValue("Width", 640) && d.SetIntegerNodeValue("Height", 480); }, 640,
         480},
        {"more bits per pixel", [](IDevice& d) { return d.SetStringNodeValue("PixelFormat", "Mono12"); }, 320, 240},
    };
    const SStreamRegisters& registers = camera->StreamRegisters();
    ASSERT_TRUE(registers.width && registers.height && registers.pixelFormat);
    const std::optional<uint32_t> mono8 = camera->GetRegister(*registers.pixelFormat);
    ASSERT_TRUE(mono8.has_value());
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(camera->SetRegister(*registers.width, 320));
        ASSERT_TRUE(camera->SetRegister(*registers.height, 240));
        ASSERT_TRUE(camera->SetRegister(*registers.pixelFormat, *mono8));
        IDevice* device = FindCamera();
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->Connect());
        std::int64_t before = 0;
        ASSERT_TRUE(device->GetIntegerNodeValue("PayloadSize", before));
        ASSERT_TRUE(c.change(*device));
        std::int64_t after = 0;
        ASSERT_TRUE(device->GetIntegerNodeValue("PayloadSize", after));
        ASSERT_GT(after, before);
        camera->SetStreamFrameLimit(1);
        ASSERT_TRUE(device->CommandNodeExecute("AcquisitionStart"));

        IImageInfo* image = nullptr;
        const bool arrived = device->WaitForImage(5.0) && device->GetImageInfo(&image) && image != nullptr;
        EXPECT_TRUE(arrived) << "no image of " << after << " bytes came";
        if (arrived) {
            EXPECT_EQ(image->GetMissingPackets(), 0u);
            EXPECT_EQ(image->GetSizeX(), c.width);
            EXPECT_EQ(image->GetSizeY(), c.height);
            EXPECT_TRUE(device->PopImage(image));
        }
        EXPECT_TRUE(device->CommandNodeExecute("AcquisitionStop"));
        device->Disconnect();
        ASSERT_TRUE(camera->WaitForControlChannel(false, std::chrono::seconds(2)));
        ASSERT_TRUE(camera->WaitStreamIdle(std::chrono::seconds(5)));
    }
}

// A payload size the camera refuses to give at connect is no fault of the
// connect: it succeeds without a log event or a last error for it, and the
// start, which reads the size again, is refused as before.
TEST_F(CConnectTest, APayloadSizeRefusedAtConnectLeavesTheConnectQuiet)
{
    SSimCameraConfig config = CameraConfig();
    // One of the size's inputs lies at a computed address, which the camera
    // does not hold and refuses.
    ReplaceAll(config.descriptionText, "<pVariable Name=\"CM\">ChunkModeActiveReg</pVariable>",
               "<pVariable Name=\"CM\">VendorPayloadExtraReg</pVariable>");
    ReplaceAll(config.descriptionText, "</RegisterDescription>", R"(
  <Integer Name="VendorPayloadExtraAddress"><Value>0x00EF0000</Value></Integer>
  <IntReg Name="VendorPayloadExtraReg">
    <pAddress>VendorPayloadExtraAddress</pAddress>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess>
  </IntReg>
</RegisterDescription>)");
    OpenCamera(config);
    std::mutex lock;
    std::vector<std::string> libraryLog;
    const LibraryLogSink previous = SetLibraryLogSink([&](std::int32_t, const std::string&, const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        libraryLog.push_back(text);
    });
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    api->GetLastError(true);
    events.Clear();

    const bool connected = device->Connect();
    const std::uint16_t lastError = api->GetLastError(true);
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_TRUE(libraryLog.empty()) << libraryLog.front();
    }
    SetLibraryLogSink(previous);
    ASSERT_TRUE(connected);
    EXPECT_EQ(lastError, 0u);
    for (const auto& log : events.Logs())
        EXPECT_EQ(log.text.find("PayloadSize"), std::string::npos) << log.text;

    EXPECT_FALSE(device->CommandNodeExecute("AcquisitionStart"));
    const auto logs = LogTexts();
    EXPECT_NE(std::find(logs.begin(), logs.end(), "OpticoreAPI: Unable to allocate image buffers."), logs.end());
    device->Disconnect();
}

// The commands the camera received, as (code, first address).
std::vector<std::pair<uint16_t, uint32_t>> Commands(const CTranscript& transcript)
{
    std::vector<std::pair<uint16_t, uint32_t>> commands;
    for (const SDatagram& d : transcript.Snapshot()) {
        if (d.direction == SDatagram::EDirection::Received && d.bytes.size() >= gvcp::kHeaderSize + 4)
            commands.emplace_back(d.Code(), BeU32(d.bytes, gvcp::kHeaderSize));
    }
    return commands;
}

// With the buffers sized at connect and the payload size's inputs known, the
// start is the command alone: nothing is read from the camera in between.
TEST_F(CConnectTest, AcquisitionStartAfterConnectSendsOnlyTheCommand)
{
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Connect());
    ASSERT_TRUE(camera->StreamRegisters().acquisitionStart.has_value());
    const uint32_t startRegister = *camera->StreamRegisters().acquisitionStart;
    camera->SetStreamFrameLimit(1);
    camera->Transcript().Clear();

    ASSERT_TRUE(device->CommandNodeExecute("AcquisitionStart"));
    const auto commands = Commands(camera->Transcript());
    ASSERT_EQ(commands.size(), 1u) << "the start sent more than its command";
    EXPECT_TRUE(commands[0].first == gvcp::kWriteRegCmd || commands[0].first == gvcp::kWriteMemCmd);
    EXPECT_EQ(commands[0].second, startRegister);

    EXPECT_TRUE(device->WaitForImage(5.0));
    EXPECT_TRUE(device->CommandNodeExecute("AcquisitionStop"));
    device->Disconnect();
}

// Makes one of the image queue's own calls inside the connect's handler.
class CQueueCallInTheConnect : public CEventRecorder
{
public:
    explicit CQueueCallInTheConnect(std::function<bool(IDevice&)> call) : m_call(std::move(call)) {}
    void OnConnect(IDevice* device) override
    {
        answer.store(m_call(*device) ? 1 : 0);
        CEventRecorder::OnConnect(device);
    }
    std::atomic<int> answer{-1};

private:
    std::function<bool(IDevice&)> m_call;
};

// The image queue's own calls leave the camera startable: after each of
// them, made once the connect returned or inside its handler, the next start
// delivers an image (a queue reset and not set up again is set up by the
// start as the connect set it up).
TEST_F(CConnectTest, AfterEachQueueCallTheCameraStartsAndDelivers)
{
    const struct
    {
        const char* what;
        std::function<bool(IDevice&)> call;
    } calls[] = {
        {"ResetImageQueue", [](IDevice& d) { return d.ResetImageQueue(); }},
        {"ClearImageBuffer", [](IDevice& d) { return d.ClearImageBuffer(); }},
        {"SetImageBufferFrameCount", [](IDevice& d) { return d.SetImageBufferFrameCount(8); }},
        {"all three",
         [](IDevice& d) { return d.SetImageBufferFrameCount(8) && d.ResetImageQueue() && d.ClearImageBuffer(); }},
    };
    for (const auto& c : calls) {
        for (const bool inHandler : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (inHandler ? " inside the connect's handler" : " after the connect"));
            CQueueCallInTheConnect handler(inHandler ? c.call : [](IDevice&) { return true; });
            api->RegisterCallback(&handler);
            IDevice* device = FindCamera();
            ASSERT_NE(device, nullptr);
            ASSERT_TRUE(device->Connect());
            if (inHandler)
                EXPECT_EQ(handler.answer.load(), 1) << "refused inside the handler";
            else
                EXPECT_TRUE(c.call(*device));
            camera->SetStreamFrameLimit(1);
            EXPECT_TRUE(device->CommandNodeExecute("AcquisitionStart"));
            IImageInfo* image = nullptr;
            EXPECT_TRUE(device->WaitForImage(5.0) && device->GetImageInfo(&image) && image != nullptr)
                << "no image came";
            if (image != nullptr) {
                EXPECT_TRUE(device->PopImage(image));
            }
            EXPECT_TRUE(device->CommandNodeExecute("AcquisitionStop"));
            device->Disconnect();
            api->UnregisterCallback();
            ASSERT_TRUE(camera->WaitForControlChannel(false, std::chrono::seconds(2)));
            ASSERT_TRUE(camera->WaitStreamIdle(std::chrono::seconds(5)));
        }
    }
}

TEST_F(CConnectTest, AcquisitionStartWithoutPayloadSizeIsRefusedAndNotExecuted)
{
    SSimCameraConfig config = CameraConfig();
    ReplaceAll(config.descriptionText, "PayloadSize", "VendorPayloadBytes");
    OpenCamera(config);
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Connect());
    ASSERT_TRUE(camera->StreamRegisters().acquisitionStart.has_value());
    const uint32_t startRegister = *camera->StreamRegisters().acquisitionStart;
    camera->Transcript().Clear();
    events.Clear();

    EXPECT_FALSE(device->CommandNodeExecute("AcquisitionStart"));
    for (const SAccess& a : Trace())
        EXPECT_FALSE(a.kind == 'W' && a.address == startRegister) << "the command was executed: " << a;
    EXPECT_EQ(camera->StreamStats().framesStarted, 0u);
    const auto logs = events.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].text, "OpticoreAPI: Unable to allocate image buffers.");
    EXPECT_EQ(logs[0].priority, 1);
    EXPECT_EQ(logs[0].type, 2);
    EXPECT_EQ(logs[0].value, 0);

    // Other commands are executed as they are, without the hook.
    EXPECT_FALSE(device->CommandNodeExecute("NoSuchCommand"));
    device->Disconnect();
}

} // namespace
} // namespace ovra::test
