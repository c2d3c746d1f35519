// The device's features once a description is loaded the way an application
// loads it (custom description file through the API parameters): look-ups,
// the typed value family through the device's own port, and the
// user-defined name.
#include "DeviceTestFixture.h"
#include "TestPaths.h"

#include <stdlib.h>

#include <functional>
#include <string>

namespace ovra::test {
namespace {

// Where the simulated camera keeps Width and AcquisitionFrameCount. The tests compare feature
// values with these registers directly, so the addresses must agree with the description file
// loaded below.
constexpr uint32_t kWidthRegister = 0xA008;
constexpr uint32_t kFrameCountRegister = 0xA03C;

class CDeviceNodeTest : public CDeviceTest
{
protected:
    // The base SetUp calls this hook before it connects, so both parameters are in place by the
    // time the connect loads a description.
    void BeforeConnect() override
    {
        const uint32_t mode = 1;
        const std::string custom = SourcePath("tests/data/genicam/OvraSimCam.xml");
        WriteApiPort(api, &mode, 0xD100, sizeof(mode));
        // The length counts the terminating zero that c_str() supplies, so the path is handed over
        // as a complete C string.
        WriteApiPort(api, custom.c_str(), 0xD101, static_cast<int64_t>(custom.size() + 1));
    }

    void SetUp() override
    {
        CDeviceTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function. Without this check
        // the next line would go on with a device pointer that may still be null.
        if (HasFatalFailure())
            return;
        // Makes sure the custom file is the description in use; otherwise the register addresses
        // and feature names in these tests could belong to a different one.
        ASSERT_EQ(device->GetDescriptionSource(), SourcePath("tests/data/genicam/OvraSimCam.xml"));
    }
};

// Each output starts with a recognisable value that differs from a plain default, so a getter that
// cleared or overwrote it before failing would be noticed.
TEST_F(CDeviceNodeTest, AbsentFeaturesAnswerFalseAndLeaveTheOutput)
{
    int64_t integer = 42;
    double real = 4.5;
    std::string text = "kept";
    bool flag = true;
    ovra_REPRESENTATION representation = ovra_REPRESENTATION_MAC_ADDRESS;
    std::vector<std::string> symbolics{"kept"};
    // Calling the getters through a const reference also makes the compiler check that reading a
    // feature needs no mutable device.
    const CDevice& constDevice = *device;
    const struct
    {
        const char* what;
        std::function<bool()> call;
    } cases[] = {
        {"GetIntegerNodeValue", [&] { return constDevice.GetIntegerNodeValue("NoSuchFeature", integer); }},
        {"SetIntegerNodeValue", [&] { return device->SetIntegerNodeValue("NoSuchFeature", 1); }},
        {"GetIntegerNodeMax", [&] { return constDevice.GetIntegerNodeMax("NoSuchFeature", integer); }},
        {"GetIntegerNodeRepresentation",
         [&] { return constDevice.GetIntegerNodeRepresentation("NoSuchFeature", representation); }},
        {"GetFloatNodeValue", [&] { return constDevice.GetFloatNodeValue("NoSuchFeature", real); }},
        {"GetFloatNodeIncrement", [&] { return constDevice.GetFloatNodeIncrement("NoSuchFeature", real); }},
        {"SetFloatNodeValue", [&] { return device->SetFloatNodeValue("NoSuchFeature", 1.0); }},
        {"GetFloatNodeUnit", [&] { return constDevice.GetFloatNodeUnit("NoSuchFeature", text); }},
        {"GetEnumNodeValuesList", [&] { return constDevice.GetEnumNodeValuesList("NoSuchFeature", symbolics); }},
        {"GetStringNodeValue", [&] { return constDevice.GetStringNodeValue("NoSuchFeature", text); }},
        {"SetStringNodeValue", [&] { return device->SetStringNodeValue("NoSuchFeature", "x"); }},
        {"GetBooleanNodeValue", [&] { return constDevice.GetBooleanNodeValue("NoSuchFeature", flag); }},
        {"SetBooleanNodeValue", [&] { return device->SetBooleanNodeValue("NoSuchFeature", false); }},
        {"CommandNodeIsDone", [&] { return constDevice.CommandNodeIsDone("NoSuchFeature", flag); }},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(integer, 42);
    EXPECT_EQ(real, 4.5);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(flag);
    EXPECT_EQ(representation, ovra_REPRESENTATION_MAC_ADDRESS);
    EXPECT_EQ(symbolics, std::vector<std::string>{"kept"});
    // Looking up an unknown name still returns a node object; the null handle is what marks it as
    // empty. The count below shows that no look-up or failed operation in this test sent anything
    // to the camera.
    EXPECT_EQ(device->GetNode("NoSuchFeature").GetHandle(), nullptr);
    EXPECT_EQ(ReceivedCount(), 0u);
}

TEST_F(CDeviceNodeTest, ImplementedAndAvailableFollowTheAccessMode)
{
    struct Case
    {
        const char* name;
        bool implemented;
        bool available;
    };
    // The empty name is handled like an unknown one, with false for both queries. Root is a
    // category without a value of its own, yet it counts as implemented and available.
    const Case cases[] = {
        {"Width", true, true},           {"Root", true, true}, {"DeviceUserID", true, true},
        {"NoSuchFeature", false, false}, {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device->IsImplemented(c.name), c.implemented) << c.name;
        EXPECT_EQ(device->IsAvailable(c.name), c.available) << c.name;
    }
    EXPECT_NE(device->GetRootNode().GetHandle(), nullptr);
    EXPECT_EQ(device->GetRootNode().GetName(), "Root");
}

TEST_F(CDeviceNodeTest, ValuesTravelThroughTheDevicePort)
{
    // A feature the connect did not read (it read the image geometry for
    // the payload size, which the node map keeps): a 1.1 description reads
    // even a 4-byte register with READMEM.
    int64_t frames = 0;
    ASSERT_TRUE(device->GetIntegerNodeValue("AcquisitionFrameCount", frames));
    EXPECT_EQ(frames, int64_t(camera->GetRegister(kFrameCountRegister).value_or(0)));
    // The transcript was cleared after the connect, so these reads belong to the feature access.
    // Other reads may come before it, which is why only the last one is compared with the
    // register's address.
    const auto reads = Received(gvcp::kReadMemCmd);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(BeU32(reads.back(), 8), kFrameCountRegister);
    EXPECT_TRUE(Received(gvcp::kReadRegCmd).empty());

    int64_t width = 0;
    ASSERT_TRUE(device->GetIntegerNodeValue("Width", width));
    EXPECT_EQ(width, int64_t(camera->GetRegister(kWidthRegister).value_or(0)));

    // The write is checked in the camera's register and not by reading the feature back, which the
    // node map could answer from its own copy. The maximum must then be at least the 640 just
    // accepted.
    ASSERT_TRUE(device->SetIntegerNodeValue("Width", 640));
    EXPECT_EQ(camera->GetRegister(kWidthRegister), 640u);
    int64_t max = 0;
    EXPECT_TRUE(device->GetIntegerNodeMax("Width", max));
    EXPECT_GE(max, 640);

    std::vector<std::string> formats;
    ASSERT_TRUE(device->GetEnumNodeValuesList("PixelFormat", formats));
    EXPECT_FALSE(formats.empty());

    std::string vendor;
    ASSERT_TRUE(device->GetStringNodeValue("DeviceVendorName", vendor));
    EXPECT_EQ(vendor, camera->Config().manufacturer);
}

// A camera that answers with an error status must yield false and leave the caller's -7 alone. The
// same call succeeds once the fault is cleared, so a failed read is neither kept as a value nor
// remembered as a lasting failure.
TEST_F(CDeviceNodeTest, AFailingPortMakesTheValueOperationFalse)
{
    // Not a feature the connect read, which the node map would answer.
    camera->InjectFault(EFault::ErrorStatus, 100, 0x8006);
    int64_t frames = -7;
    EXPECT_FALSE(device->GetIntegerNodeValue("AcquisitionFrameCount", frames));
    EXPECT_EQ(frames, -7);
    camera->ClearFaults();
    EXPECT_TRUE(device->GetIntegerNodeValue("AcquisitionFrameCount", frames));
}

// The name has two sources: the camera's memory while connected and the discovery announcement
// otherwise. Both agree at first, so only the write below tells them apart.
TEST_F(CDeviceNodeTest, UserDefinedNameIsTheCamerasFeatureWhileConnected)
{
    const std::string announced = camera->Config().userName;
    EXPECT_EQ(device->GetUserDefinedName(), announced);

    // Twenty characters go in and the field holds 16 bytes, so A to O are stored, P to T are
    // dropped and the last byte remains zero as terminator. The call still reports success for the
    // shortened name.
    ASSERT_TRUE(device->SetUserDefinedName("ABCDEFGHIJKLMNOPQRST"));
    const auto stored = camera->GetMemory(gvcp::kRegUserName, 16);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(std::string(stored->begin(), stored->begin() + 15), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(stored->at(15), 0) << "only the first 15 characters are written";
    EXPECT_EQ(device->GetUserDefinedName(), "ABCDEFGHIJKLMNO");

    // Dropping the flag switches the getter back to the announced name, although the camera's
    // memory still holds the new one.
    device->SetConnected(false);
    EXPECT_EQ(device->GetUserDefinedName(), announced) << "the announcement is not changed";
}

} // namespace
} // namespace ovra::test
