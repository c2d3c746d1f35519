// Another controller moves the simulated camera to a new address with
// FORCEIP while no application holds it; the application finds it there,
// connects and streams. The camera's stream follows its address: the image
// engine takes the frames of the camera at the new address only.
//
// aravis, the outside controller the other interoperability tests use,
// cannot send FORCEIP (it sets only the persistent address), so the other
// controller is a second camera API in the same host.
#include "ConnectFixture.h"

#include "CameraApiFixture.h"

namespace ovra::test {
namespace {

constexpr uint32_t kNewIp = 0x0A4E0003u; // 10.78.0.3
constexpr const char* kNewCidr = "10.78.0.3/24";

class CForceIpReconnectTest : public CConnectTest
{
protected:
    int StreamFrames(IDevice* device, int frames)
    {
        EXPECT_TRUE(device->SetIntegerNodeValue("Width", 320));
        EXPECT_TRUE(device->SetIntegerNodeValue("Height", 240));
        return StreamCompleteFrames(device, frames);
    }

    // The entry the API lists at the address, found by directed discoveries.
    IDevice* FindAt(uint32_t ip)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!api->FindDevice(ip, kSearchPeriod))
                continue;
            for (IDevice* device : api->GetDeviceByIp(ip)) {
                if (device->IsOnNetwork() && device->GetMacAddress() == camera->Config().mac)
                    return device;
            }
        }
        return nullptr;
    }
};

TEST_F(CForceIpReconnectTest, ReconnectedCameraStreamsFromItsNewAddress)
{
    network.AddPeerAddress(peer, kNewCidr);
    IDevice* device = FindCamera();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Connect());
    EXPECT_EQ(StreamFrames(device, 3), 3) << "before the move";
    device->Disconnect();
    ASSERT_TRUE(camera->WaitForControlChannel(false, std::chrono::seconds(5)));

    CTestApi other;
    ASSERT_TRUE(other.Start()) << other.InitFailure();
    other->SetHeartbeatTime(3600.0);
    ASSERT_TRUE(other->FindDevice(kCameraIp, 1.0));
    auto listed = other->GetDeviceByIp(kCameraIp);
    ASSERT_EQ(listed.size(), 1u);
    _GEV_STATUS status = GEV_STATUS_ERROR;
    ASSERT_TRUE(listed.front()->ForceIpAddress(kNewIp, 0xFFFFFF00u, 0, &status, 2.0, 1));
    EXPECT_EQ(status, GEV_STATUS_SUCCESS);
    ASSERT_EQ(camera->CurrentIp(), kNewIp);
    other.reset();

    IDevice* moved = FindAt(kNewIp);
    ASSERT_NE(moved, nullptr);
    ASSERT_TRUE(moved->Connect());
    EXPECT_EQ(StreamFrames(moved, 5), 5) << "after the move; camera: " << camera->StreamStats().lastError;
    moved->Disconnect();
}

} // namespace
} // namespace ovra::test
