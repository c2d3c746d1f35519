// Several cameras connected one after the other by one application: each
// connect talks to its own camera only, and asks it the same as the first
// connect asked the first camera, so the work of a connect does not grow
// with the cameras connected before it (no rescan, no repeated set-up of
// the others).
#include "CameraApiFixture.h"
#include "stream/CImageEngines.h"

#include <cstdio>
#include <set>
#include <string>

namespace ovra::test {
namespace {

constexpr int kCameras = 4;
// The fixture's camera is 10.78.0.2; the others follow it.
constexpr uint32_t kFirstOtherIp = 0x0A4E0003u;

std::string IpText(uint32_t ip)
{
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
           "." + std::to_string(ip & 0xFF);
}

class ConnectMany : public CCameraApiTest
{
protected:
    void SetUp() override
    {
        CCameraApiTest::SetUp();
        for (int i = 1; i < kCameras; ++i) {
            const uint32_t ip = kFirstOtherIp + uint32_t(i - 1);
            network.AddPeerAddress(peer, IpText(ip) + "/24");
            SSimCameraConfig config = CameraConfig();
            config.mac = 0x02004F570000ull + uint64_t(i);
            config.serial = "MANY" + std::to_string(i);
            auto other = std::make_unique<CSimCamera>(config);
            bool opened = false;
            network.CallInPeer(peer, [&] { opened = other->Open(IpText(ip)); });
            ASSERT_TRUE(opened) << other->LastError();
            others.push_back(std::move(other));
        }
    }

    void TearDown() override
    {
        api.reset();
        others.clear();
        CCameraApiTest::TearDown();
    }

    CSimCamera& CameraAt(int i) { return i == 0 ? *camera : *others[size_t(i - 1)]; }
    uint32_t IpAt(int i) const { return i == 0 ? kCameraIp : kFirstOtherIp + uint32_t(i - 1); }

    std::string engineWrite; // the image engine's port as its write shows it

    // The distinct commands a camera received, as their command code and
    // payload in hex, without flags and request ids (a command repeated
    // after a slow answer counts once).
    std::set<std::string> DistinctCommands(CSimCamera& target)
    {
        std::set<std::string> commands;
        for (const SDatagram& d : target.Transcript().Snapshot()) {
            if (d.direction != SDatagram::EDirection::Received || d.bytes.size() < 8)
                continue;
            std::string text;
            char hex[4];
            for (size_t b = 2; b < d.bytes.size(); ++b) {
                if (b == 4 || b == 5 || b == 6 || b == 7)
                    continue; // length and request id
                std::snprintf(hex, sizeof hex, "%02x", d.bytes[b]);
                text += hex;
                if (b == 3 || (b >= 8 && (b - 8) % 4 == 3))
                    text += ' ';
            }
            // The packet-size search points the stream channel at a socket
            // of its own, a new port each time.
            if (text.rfind("0082 00000d00 ", 0) == 0 && text != "0082 00000d00 " + engineWrite)
                text = "0082 00000d00 (search socket)";
            commands.insert(text);
        }
        return commands;
    }

    std::vector<std::unique_ptr<CSimCamera>> others;
};

TEST_F(ConnectMany, EachConnectAsksOnlyItsCameraAndTheSameAsTheFirst)
{
    std::set<std::string> first;
    char port[16];
    std::snprintf(port, sizeof port, "%08x ", unsigned(GetStreamPort(api)));
    engineWrite = port;
    for (int i = 0; i < kCameras; ++i) {
        SCOPED_TRACE("camera " + IpText(IpAt(i)));
        ASSERT_TRUE(api->FindDevice(IpAt(i), 1.0));
        const auto found = api->GetDeviceByIp(IpAt(i));
        ASSERT_EQ(found.size(), 1u);
        for (int c = 0; c < kCameras; ++c)
            CameraAt(c).Transcript().Clear();

        ASSERT_TRUE(found.front()->Connect());

        const auto asked = DistinctCommands(CameraAt(i));
        EXPECT_FALSE(asked.empty());
        if (i == 0) {
            first = asked;
        } else {
            EXPECT_EQ(asked, first) << "connect " << i + 1 << " asked its camera more or other than the first";
        }
        for (int c = 0; c < kCameras; ++c) {
            if (c != i) {
                EXPECT_TRUE(DistinctCommands(CameraAt(c)).empty()) << "camera " << IpText(IpAt(c)) << " was asked";
            }
        }
    }
}

} // namespace
} // namespace ovra::test
