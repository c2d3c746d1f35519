// The firmware update's camera access on a USB3 Vision camera, through the
// library's USB3 Vision path in this process and the simulated camera:
// registers are 4 bytes of device memory written least significant byte
// first, a register read takes the first byte as a signed 8-bit number, and
// memory goes in chunks of at most 1,000 bytes, each read back.
#include <gtest/gtest.h>

#include <QByteArray>

#include <memory>
#include <vector>

#include "CFirmwareUpdateDlg.h"
#include "QtTestApp.h"
#include "U3VFirmwareRig.h"
#include "U3VSimCamera.h"

namespace ovra {
namespace {

constexpr uint16_t kReadMem = 0x0800, kWriteMem = 0x0802;
constexpr uint32_t kAreaSize = 4096;

class FirmwareUpdateU3V : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::TestApp();
        ASSERT_TRUE(rig.Start());
        rig.Camera().AddFirmwareUpdateAreas(kAreaSize);
        device = IDevice(rig.DeviceHandle());
        ASSERT_EQ(int(device.GetDeviceType()), int(SFirmwareTarget::U3v));
        dialog = std::make_unique<CFirmwareUpdateDlg>();
        dialog->ConnectModel(TInterfaceBase<ICameraAPIInterface, void*>(rig.ApiHandle()), device);
    }
    void TearDown() override { dialog.reset(); }

    // Memory commands the camera received from index 'from' on: "w <length>"
    // or "r <length>", with their addresses.
    std::vector<std::string> MemoryCommands(size_t from)
    {
        std::vector<std::string> seen;
        const auto commands = rig.Camera().Commands();
        for (size_t i = from; i < commands.size(); ++i) {
            const test::SGenCPCommand& c = commands[i];
            if (c.commandId == kReadMem || c.commandId == kWriteMem)
                seen.push_back(std::string(c.commandId == kWriteMem ? "w " : "r ") + std::to_string(c.address) + "+" +
                               std::to_string(c.length));
        }
        return seen;
    }

    test::CU3VFirmwareRig rig;
    IDevice device;
    std::unique_ptr<CFirmwareUpdateDlg> dialog;
};

TEST_F(FirmwareUpdateU3V, RegistersAreFourBytesOfMemoryLeastSignificantFirst)
{
    size_t from = rig.Camera().Commands().size();
    ASSERT_TRUE(dialog->SetRegisterResend(device, CFirmwareUpdateDlg::kProcessHeaderAddress, 0x01020304, 10.0, 5));
    EXPECT_EQ(rig.Camera().Peek(0xA164, 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(MemoryCommands(from), std::vector<std::string>{"w 41316+4"});

    // Only the first byte counts, as a signed number: a mode register
    // reading 0x00000101 gives 1, a status byte 0xFB gives -5.
    const struct
    {
        uint32_t address;
        uint32_t stored;
        unsigned read;
    } reads[] = {
        {CFirmwareUpdateDlg::kModeAddress, 0x101, 1},
        {CFirmwareUpdateDlg::kCrcAddress, 0xFB, 0xFFFFFFFBu},
        {CFirmwareUpdateDlg::kCheckHeaderAddress, 0x7F00, 0},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.address);
        rig.Camera().PokeU32(r.address, r.stored);
        unsigned value = 99;
        from = rig.Camera().Commands().size();
        ASSERT_TRUE(dialog->GetRegisterResend(device, r.address, &value, 3.0, 5));
        EXPECT_EQ(value, r.read);
        EXPECT_EQ(MemoryCommands(from), std::vector<std::string>{"r " + std::to_string(r.address) + "+4"});
    }
    // A read the camera refuses fails and shows 0.
    unsigned value = 99;
    EXPECT_FALSE(dialog->GetRegisterResend(device, 0xA180, &value, 3.0, 5));
    EXPECT_EQ(value, 0u);
}

TEST_F(FirmwareUpdateU3V, MemoryGoesInVerifiedChunksOfAThousandBytes)
{
    QByteArray data(2500, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    const size_t from = rig.Camera().Commands().size();
    const uint32_t area = 0xD8000000u;
    ASSERT_TRUE(dialog->MemWriteAndVerify(device, area, data, 5));
    const auto at = [&](uint32_t offset, int length, const char* kind) {
        return std::string(kind) + std::to_string(area + offset) + "+" + std::to_string(length);
    };
    EXPECT_EQ(MemoryCommands(from),
              (std::vector<std::string>{at(0, 1000, "w "), at(0, 1000, "r "), at(1000, 1000, "w "),
                                        at(1000, 1000, "r "), at(2000, 500, "w "), at(2000, 500, "r ")}));
    const std::vector<uint8_t> stored = rig.Camera().Peek(area, 2500);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored.data()), int(stored.size())), data);

    // A chunk the camera refuses (past the end of its area) fails after
    // every try.
    const size_t before = rig.Camera().Commands().size();
    EXPECT_FALSE(dialog->MemWriteAndVerify(device, area + kAreaSize - 4, QByteArray(8, 'x'), 3));
    EXPECT_EQ(MemoryCommands(before).size(), 3u);
}

} // namespace
} // namespace ovra
