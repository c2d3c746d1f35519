// Discovery answers and the device list on their own, with no camera API and
// no datagram: what an answer lists, which route it leaves, and which entries
// a FindAllDevices type filter leaves on the network.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "control/CSocketRoutes.h"
#include "devices/CDeviceDirectory.h"
#include "devices/CDiscoveryListing.h"
#include "devices/IDevice.h"

using namespace ovra;

// Named: the unity build joins this file with others that use these names.
namespace listing_test {

// Documentation ranges: no adapter of a test machine holds them.
constexpr std::uint32_t kCamera = 0xC6336414; // 198.51.100.20
constexpr std::uint32_t kLocal = 0xC6336401;  // 198.51.100.1
constexpr std::uint32_t kFirst = 0xC6336402;  // 198.51.100.2
constexpr std::uint32_t kMask = 0xFFFFFF00;
constexpr std::uint64_t kMac = 0x020000000014ull;

// The 256-byte image of a DISCOVERY_ACK (header included): MAC, address and mask.
std::array<std::uint8_t, 256> Announcement(std::uint64_t mac, std::uint32_t ip)
{
    std::array<std::uint8_t, 256> image{};
    auto put = [&](std::size_t at, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            image[at + i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
    };
    put(18, mac, 6);
    put(44, ip, 4);
    put(60, kMask, 4);
    return image;
}

class DiscoveryListing : public ::testing::Test
{
protected:
    CDeviceDirectory directory{nullptr};
    CSocketRoutes routes;
    std::vector<std::string> logs;
    CDiscoveryListing listing{directory, routes,
                              [this](CDevice*, std::int32_t, const std::string& text) { logs.push_back(text); }};
};

TEST_F(DiscoveryListing, AnAnswerListsItsCameraOnceAndItsRouteIsTheInterfaceThatHeardIt)
{
    // Another local address heard the camera first; the answer came in on kLocal.
    routes.NoteHeard(kCamera, kFirst);
    routes.NoteHeard(kCamera, kLocal);
    const auto image = Announcement(kMac, kCamera);
    const SLocalInterface heardOn{kLocal, 3};
    for (const bool directed : {false, true})
        EXPECT_TRUE(listing.ListAnswer(image.data(), image.size(), directed, heardOn));

    const std::vector<IDevice*> listed = directory.HandOutAll();
    ASSERT_EQ(listed.size(), 1u) << "the second answer updates the entry of the first";
    EXPECT_EQ(listed.front()->GetIpAddress(), kCamera);
    EXPECT_EQ(listed.front()->GetDeviceType(), ovra_DEVICE_TYPE_GEV);
    EXPECT_EQ(routes.HostAddress(kCamera, kMask), kLocal);
    EXPECT_TRUE(logs.empty());
}

// Each row: the filter, and whether an entry of each type (GigE Vision,
// unusable GigE Vision, USB3 Vision, unusable USB3 Vision) stays on the
// network after it.
TEST_F(DiscoveryListing, TheTypeFilterTakesOffTheNetworkTheTypesItDoesNotSelect)
{
    const std::array<ovra_DEVICE_TYPE, 4> types = {ovra_DEVICE_TYPE_GEV, ovra_DEVICE_TYPE_GEV_UNUSABLE,
                                                   ovra_DEVICE_TYPE_U3V, ovra_DEVICE_TYPE_U3V_UNUSABLE};
    struct SRow
    {
        int filter;
        std::array<bool, 4> stays;
    };
    const SRow rows[] = {
        {0, {true, true, true, true}},
        {ovra_DEVICE_TYPE_GEV, {true, true, false, false}},
        {ovra_DEVICE_TYPE_GEV_UNUSABLE, {false, true, false, false}},
        {ovra_DEVICE_TYPE_U3V, {false, false, true, true}},
        {ovra_DEVICE_TYPE_U3V_UNUSABLE, {false, false, false, true}},
        {0x7F, {true, true, true, true}}, // unknown values select everything, like 0
    };
    for (const SRow& row : rows) {
        CDeviceDirectory rowDirectory{nullptr};
        CDiscoveryListing rowListing{rowDirectory, routes, [](CDevice*, std::int32_t, const std::string&) {}};
        for (std::size_t i = 0; i < types.size(); ++i) {
            const auto image = Announcement(kMac + i, kCamera + static_cast<std::uint32_t>(i));
            ASSERT_NE(rowListing.Add(image.data(), image.size(), types[i], 0), nullptr);
        }
        rowListing.ApplyTypeFilter(static_cast<ovra_DEVICE_TYPE>(row.filter));
        for (IDevice* device : rowDirectory.HandOutAll()) {
            const std::size_t i = device->GetIpAddress() - kCamera;
            ASSERT_LT(i, types.size());
            EXPECT_EQ(device->IsOnNetwork(), row.stays[i]) << "filter " << row.filter << ", type " << types[i];
        }
    }
}

} // namespace listing_test
