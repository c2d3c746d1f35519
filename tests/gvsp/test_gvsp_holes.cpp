// Frames with holes, end to end: the simulated camera in a peer namespace
// drops chosen payload packets of chosen blocks, and the socket engine must
// deliver each frame with exactly that many missing packets and zeros in
// their place, never the bytes an earlier frame left in the same buffer.
// Two records take turns, so from the third frame on every buffer holds an
// older image. A frame whose trailer is lost is counted as a lost image.
#include "GvspImage.h"
#include "GvspWait.h"
#include "NetnsFixture.h"
#include "SimCamera.h"
#include "stream/CSocketImageEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ovra {
namespace {

using test::CSimCamera;
using test::EStreamFault;
using test::SSimCameraConfig;
using test::WaitFor;

// The engine on the host side of a veth pair, the camera streaming to it
// from the peer, one frame per StreamOneFrame.
class GvspHoles : public ::testing::Test
{
protected:
    static constexpr uint32_t kHost = 0x0A510001;   // 10.81.0.1
    static constexpr uint32_t kCamera = 0x0A510002; // 10.81.0.2
    // 64 × 16 Mono8 = 1,024 bytes in payload packets of 100 bytes: packets
    // 1 … 11, the last one 24 bytes.
    static constexpr uint32_t kWidth = 64;
    static constexpr uint32_t kHeight = 16;
    static constexpr uint32_t kPacketPayload = 100;
    static constexpr uint32_t kPacketSize = kPacketPayload + 36; // IP, UDP and GVSP headers
    static constexpr uint32_t kPayloadPackets = 11;

    void SetUp() override
    {
        const int peer = network.AddPeer("ovie3", "10.81.0.1/24", "10.81.0.2/24");
        test::AssertOnlyOwnInterfaces();

        engine.SetHostIpAddress(kHost);
        ASSERT_TRUE(engine.Start());
        const uint16_t port = engine.GetStreamPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(engine.InitDevice(kCamera, kHost, 2));

        SSimCameraConfig config;
        config.stream.width = config.stream.sensorWidth = kWidth;
        config.stream.height = config.stream.sensorHeight = kHeight;
        geometry = {kWidth, kHeight, 0, 0, config.stream.pixelFormat};
        camera = std::make_unique<CSimCamera>(config);
        bool opened = false;
        network.CallInPeer(peer, [&] { opened = camera->Open("10.81.0.2"); });
        ASSERT_TRUE(opened) << camera->LastError();
        ASSERT_TRUE(camera->SetRegister(0x0D18, kHost));
        ASSERT_TRUE(camera->SetRegister(0x0D00, port));
        ASSERT_TRUE(camera->SetRegister(0x0D04, kPacketSize));
        camera->SetStreamFrameRate(0);
    }

    void TearDown() override
    {
        if (camera)
            camera->StopStreaming();
        engine.Stop();
    }

    void DropPackets(const std::map<uint16_t, std::set<uint32_t>>& drops)
    {
        for (const auto& [block, packets] : drops) {
            for (uint32_t packet : packets)
                camera->AddStreamFault({EStreamFault::Drop, block, packet});
        }
    }

    // Streams one frame and waits until the camera has sent it.
    void StreamOneFrame()
    {
        ASSERT_TRUE(camera->StartStreaming(1));
        ASSERT_TRUE(camera->WaitStreamIdle(std::chrono::seconds(10)));
    }

    // Waits for the next image, checks that it is this block with exactly
    // the dropped payload packets missing and zeros in their place, and
    // gives it back.
    void ExpectImage(uint16_t block, const std::set<uint32_t>& dropped)
    {
        ASSERT_TRUE(WaitFor([&] { return engine.GetPendingImagesCount(kCamera) == 1; }, std::chrono::seconds(10)));
        _ImageInfo* record = nullptr;
        ASSERT_TRUE(engine.GetImageInfo(kCamera, record));
        ASSERT_EQ(record->ImageId, block);
        // Copied out of the packed record: a reference to the field would be misaligned.
        EXPECT_EQ(uint64_t{record->Statistics[OVRA_IMAGEINFO_STAT_MISSING_PACKETS]}, dropped.size());

        const std::vector<uint8_t> image = test::ExpectedImage(geometry, block);
        ASSERT_EQ(record->RawDataSize, image.size());
        const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(record->RawData));
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < image.size(); ++i) {
            const uint32_t packet = static_cast<uint32_t>(i / kPacketPayload) + 1;
            const uint8_t expected = dropped.count(packet) ? 0 : image[i];
            wrong += bytes[i] != expected ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u) << "bytes that are neither this frame's nor zero in its gaps";
        ASSERT_TRUE(engine.PopImage(kCamera, record));
    }

    test::CTestNetwork network;
    CSocketImageEngine engine;
    std::unique_ptr<CSimCamera> camera;
    test::SImageGeometry geometry{};
};

TEST_F(GvspHoles, EachFrameCountsTheDroppedPacketsAndZeroesTheirPlace)
{
    // Block → payload packets the camera drops. Blocks 1 and 7 lose nothing.
    const std::map<uint16_t, std::set<uint32_t>> drops = {
        {2, {5}},                                              // one packet in the middle
        {3, {1}},                                              // the first: its size is known from earlier blocks
        {4, {kPayloadPackets}},                                // the short last packet
        {5, {2, 3, 4, 9}},                                     // a run and a single one
        {6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kPayloadPackets}}, // every payload packet
    };
    DropPackets(drops);
    for (uint16_t block = 1; block <= 7; ++block) {
        SCOPED_TRACE("block " + std::to_string(block));
        ASSERT_NO_FATAL_FAILURE(StreamOneFrame());
        const auto found = drops.find(block);
        ASSERT_NO_FATAL_FAILURE(ExpectImage(block, found == drops.end() ? std::set<uint32_t>{} : found->second));
    }
    EXPECT_TRUE(engine.IsQueueConsistent(kCamera));
}

// The stream's very first frame loses its packet 1, so no earlier block
// tells the packet size: the other packets still land in their place. The
// second frame loses its trailer: it never arrives, and once the third
// frame begins it counts as a lost image.
TEST_F(GvspHoles, FirstFrameWithoutPacketOneAndAFrameWithoutTrailer)
{
    DropPackets({{1, {1}}, {2, {test::kTrailerPacket}}});
    ASSERT_NO_FATAL_FAILURE(StreamOneFrame());
    ASSERT_NO_FATAL_FAILURE(ExpectImage(1, {1}));
    ASSERT_NO_FATAL_FAILURE(StreamOneFrame());
    EXPECT_EQ(engine.GetDeviceStatistic(kCamera, 0xC004), 0u) << "block 2 may still end";
    ASSERT_NO_FATAL_FAILURE(StreamOneFrame());
    ASSERT_NO_FATAL_FAILURE(ExpectImage(3, {}));
    EXPECT_EQ(engine.GetDeviceStatistic(kCamera, 0xC004), 1u) << "block 2";
    EXPECT_EQ(engine.GetPendingImagesCount(kCamera), 0u);
    EXPECT_TRUE(engine.IsQueueConsistent(kCamera));
}

} // namespace
} // namespace ovra
