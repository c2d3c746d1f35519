// What a device object answers without a camera API or network: identity
// from its announcement, the device-type rule, node access before any
// description is loaded, and the statistics port's limits.
#include "devices/CDevice.h"

#include "GenICam/GCException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace ovra {
namespace {

// A 256-byte discovery image.
std::vector<uint8_t> Announcement(uint64_t mac, uint32_t ip, const std::string& userName = "announced")
{
    // A field not set below reads as zero, so Announcement(0, 0) carries neither a MAC nor an IP
    // address, which is the case the type rule takes for a USB3 Vision device.
    std::vector<uint8_t> image(256, 0);
    // Writes most significant byte first whatever the host's order: 0x0A000001 at offset 44
    // becomes the bytes 0A 00 00 01.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    // With the zero bytes at 10 and 11 this forms the big-endian word 0x00020000, the value
    // GetVersion is expected to answer.
    image[8] = 0;
    image[9] = 2; // version 2.0
    // The MAC address is split over the image: its upper 16 bits take bytes 18 and 19, its lower
    // 32 bits bytes 20 to 23. 0xA1B2C3D4E5F6 is stored as A1 B2 and then C3 D4 E5 F6.
    image[18] = uint8_t(mac >> 40);
    image[19] = uint8_t(mac >> 32);
    put32(20, uint32_t(mac));
    put32(44, ip);
    put32(60, 0xFFFFFF00u);
    // The name field is the last 16 bytes of the image, so the copy is cut at 16 to stay inside
    // it. A name of 16 characters or more leaves no terminating zero; "line-3 camera" with 13
    // leaves three.
    std::memcpy(image.data() + 240, userName.data(), std::min<size_t>(userName.size(), 16));
    return image;
}

// One set bit in either address is enough for GigE Vision. The MAC address is tried in both halves
// because they lie in different fields: 0x1 lands in byte 23, 0x010000000000 in byte 18.
TEST(DeviceIdentity, TypeRuleFollowsTheAnnouncedAddresses)
{
    struct Case
    {
        const char* what;
        uint64_t mac;
        uint32_t ip;
        ovra_DEVICE_TYPE type;
        bool usb;
    };
    const Case cases[] = {
        {"no MAC, no IP", 0, 0, ovra_DEVICE_TYPE_U3V, true},
        {"only an IP", 0, 0x0A000001u, ovra_DEVICE_TYPE_GEV, false},
        {"only a MAC low", 0x1, 0, ovra_DEVICE_TYPE_GEV, false},
        {"only a MAC high", 0x010000000000ull, 0, ovra_DEVICE_TYPE_GEV, false},
    };
    for (const Case& c : cases) {
        const auto image = Announcement(c.mac, c.ip);
        // The first argument is the owning camera API; with null there the answers can come from
        // the image alone.
        CDevice device(nullptr, image.data(), image.size());
        EXPECT_EQ(device.GetDeviceType(), c.type) << c.what;
        EXPECT_EQ(device.IsU3VDevice(), c.usb) << c.what;
        EXPECT_TRUE(device.IsOnNetwork()) << c.what;
        EXPECT_FALSE(device.IsConnected()) << c.what;
    }
}

// A type set by SetDeviceType to one of the unusable values outranks the type rule when a later
// announcement arrives.
TEST(DeviceIdentity, UnusableDevicesKeepTheirTypeOnFurtherAnnouncements)
{
    for (ovra_DEVICE_TYPE type : {ovra_DEVICE_TYPE_U3V_UNUSABLE, ovra_DEVICE_TYPE_GEV_UNUSABLE}) {
        const auto first = Announcement(0x020000000001ull, 0x0A000001u);
        CDevice device(nullptr, first.data(), first.size());
        device.SetDeviceType(type);
        // By the rule alone this image would turn the device into a USB3 Vision one. The type has
        // to survive it, while the IP address drops from 0x0A000001 to 0.
        const auto usb = Announcement(0, 0);
        device.UpdateDeviceInfo(usb.data(), usb.size());
        EXPECT_EQ(device.GetDeviceType(), type);
        EXPECT_EQ(device.GetIpAddress(), 0u) << "the identity is still taken over";
    }
}

TEST(DeviceIdentity, MacVersionAndSubnetAnswers)
{
    const auto image = Announcement(0xA1B2C3D4E5F6ull, 0x0A000001u);
    CDevice device(nullptr, image.data(), image.size());
    EXPECT_EQ(device.GetMacAddress(), 0xA1B2C3D4E5F6ull);
    EXPECT_EQ(device.GetVersion(), 0x00020000u);
    // A GigE Vision device asks its owner; without one nothing is in its subnet.
    EXPECT_FALSE(device.IsSameSubnet());

    const auto usbImage = Announcement(0, 0);
    CDevice usb(nullptr, usbImage.data(), usbImage.size());
    EXPECT_TRUE(usb.IsSameSubnet()) << "USB3 Vision devices need no owner for it";
}

// Setting the name fails without a connection, and a failed attempt must not replace the announced
// name that the getter answers.
TEST(DeviceIdentity, UserDefinedNameWhileNotConnected)
{
    const auto image = Announcement(0x020000000001ull, 0x0A000001u, "line-3 camera");
    CDevice device(nullptr, image.data(), image.size());
    EXPECT_EQ(device.GetUserDefinedName(), "line-3 camera");
    EXPECT_FALSE(device.SetUserDefinedName("a name of twenty chr"));
    EXPECT_EQ(device.GetUserDefinedName(), "line-3 camera");
}

class CDeviceWithoutDescription : public ::testing::Test
{
protected:
    // Declared before the device, since members are initialised in this order and the device's
    // initialiser reads the image.
    std::vector<uint8_t> image = Announcement(0x020000000001ull, 0x0A000001u);
    CDevice device{nullptr, image.data(), image.size()};
};

TEST_F(CDeviceWithoutDescription, LookUpsRaiseAccessExceptionAndQueriesAnswerFalse)
{
    for (const char* name : {"Width", "Root", "DeviceUserID", ""}) {
        EXPECT_FALSE(device.IsAvailable(name)) << name;
        EXPECT_FALSE(device.IsImplemented(name)) << name;
    }
    int64_t integer = 42;
    std::string text = "kept";
    // Calling through a const reference selects the const overloads, which have to raise just as
    // the others do.
    const CDevice& constDevice = device;
    const struct
    {
        const char* what;
        std::function<void()> call;
    } raising[] = {
        {"GetNode", [&] { device.GetNode("Width"); }},
        {"GetNode const", [&] { constDevice.GetNode("Width"); }},
        {"GetRootNode", [&] { device.GetRootNode(); }},
        {"GetStatisticsNode", [&] { device.GetStatisticsNode("Root"); }},
        {"GetStatisticsNode const", [&] { constDevice.GetStatisticsNode("Root"); }},
        {"GetRootStatisticsNode", [&] { device.GetRootStatisticsNode(); }},
    };
    for (const auto& r : raising) {
        // ADD_FAILURE is not fatal, so one call that raises nothing does not hide the results of
        // the calls after it. An exception of another type is not caught here and ends the test as
        // failed.
        try {
            r.call();
            ADD_FAILURE() << r.what << " raised nothing";
        } catch (const GenICam::AccessException& e) {
            EXPECT_STREQ(e.GetDescription(), "Feature not present (reference not valid)") << r.what;
        }
    }
    // The by-name calls of a device never connected answer false (with
    // OVRA_ERROR_DISCONNECTED for a camera API's device) before they look
    // for a node, and leave their outputs alone.
    EXPECT_FALSE(device.GetIntegerNodeValue("Width", integer));
    EXPECT_FALSE(device.SetIntegerNodeValue("Width", 7));
    EXPECT_FALSE(device.GetStringNodeValue("DeviceUserID", text));
    EXPECT_EQ(integer, 42);
    EXPECT_EQ(text, "kept");
}

TEST_F(CDeviceWithoutDescription, PortOfADeviceNotConnectedRaisesInsteadOfLeavingOldBytes)
{
    // Known contents make stale data visible: a read that failed silently would hand these bytes
    // to the caller as register values. The lengths 4 and 8 cover a single register and a longer
    // value.
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_THROW(device.Read(buffer, 0x0934, 4), GenICam::RuntimeException);
    EXPECT_THROW(device.Read(buffer, 0x00080000, 8), GenICam::RuntimeException);
    EXPECT_THROW(device.Write(buffer, 0x0D08, 4), GenICam::RuntimeException);
    const uint8_t unchanged[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(buffer, unchanged, 8), 0);
}

// Reads accept 0 to 8 bytes and writes stop at 4. Without a camera API a statistic reads as zero,
// so an accepted read stores zero bytes.
TEST(DeviceStatisticsPort, RefusesWhatAStatisticCannotHoldAndFillsOnlyTheAskedBytes)
{
    const auto image = Announcement(0x020000000001ull, 0x0A000001u);
    CDevice device(nullptr, image.data(), image.size());
    CDevice::CStatisticsPort port(&device);
    EXPECT_EQ(port.GetAccessMode(), GenApi::RW);

    struct Case
    {
        int64_t length;
        bool refused;
    };
    // The pair 8 and 9 pins the upper limit, and -1 shows that a negative length is refused
    // instead of being taken for a huge size.
    const Case reads[] = {{0, false}, {1, false}, {4, false}, {8, false}, {9, true}, {16, true}, {-1, true}};
    for (const Case& c : reads) {
        // The buffer is longer than any length tried, leaving room to see an overrun. For length
        // 4, bytes 0 to 3 must be zero and bytes 4 to 23 still 0xEE.
        uint8_t buffer[24];
        std::memset(buffer, 0xEE, sizeof buffer);
        if (c.refused) {
            EXPECT_THROW(port.Read(buffer, 0xC001, c.length), GenICam::RuntimeException) << c.length;
            EXPECT_EQ(buffer[0], 0xEE) << "nothing written when refused, length " << c.length;
            continue;
        }
        EXPECT_NO_THROW(port.Read(buffer, 0xC001, c.length)) << c.length;
        for (int64_t i = 0; i < 24; ++i)
            EXPECT_EQ(buffer[i], i < c.length ? 0x00 : 0xEE) << "length " << c.length << " byte " << i;
    }
    // The limit lies between 4 and 5 here, so a length of 8 that Read accepts is refused by Write.
    const Case writes[] = {{1, false}, {4, false}, {5, true}, {8, true}, {-1, true}};
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case& c : writes) {
        if (c.refused)
            EXPECT_THROW(port.Write(bytes, 0xC001, c.length), GenICam::RuntimeException) << c.length;
        else
            EXPECT_NO_THROW(port.Write(bytes, 0xC001, c.length)) << c.length;
    }
}

} // namespace
} // namespace ovra
