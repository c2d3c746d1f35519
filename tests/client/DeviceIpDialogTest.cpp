// The IP configuration dialog over the real library and two simulated
// cameras, each in a peer namespace of its own: field checks against the
// other camera's address and the subnets, pending messages in key order,
// and FORCEIP with the persistent configuration arriving in the camera's
// registers.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <memory>

#include "CAsk.h"
#include "CSetDeviceIpDlg.h"
#include "NetnsFixture.h"
#include "OpticoreInterfaces.h"
#include "QtTestApp.h"
#include "SimCamera.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;

// Compared as a whole string with the field's style sheet, so every character counts, the trailing
// space included.
const char kYellow[] = "QLineEdit { background-color: rgb(255, 255, 0); selection-background-color: rgb(255,0,0); } ";

// Members are destroyed in reverse order of declaration, so the network the cameras live in goes
// last. TearDown still takes down the dialog, the library and the cameras by hand, because the
// library has to stop between the other two.
class DeviceIpDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt reads the platform when the application object is constructed, so this has to come
        // before TestApp().
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        test::TestApp();
        const char* const addresses[2] = {"10.82.0.2", "10.82.1.2"};
        const int peers[2] = {network.AddPeer("vip0", "10.82.0.1/24", "10.82.0.2/24"),
                              network.AddPeer("vip1", "10.82.1.1/24", "10.82.1.2/24")};
        // Addresses the first camera may be moved to.
        network.AddPeerAddress(peers[0], "10.82.0.7/24");
        network.AddPeerAddress(peers[0], "10.82.0.9/24");
        for (int i = 0; i < 2; ++i) {
            test::SSimCameraConfig config;
            config.mac += uint64_t(i);
            config.serial = i == 0 ? "IPCAM0" : "IPCAM1";
            cameras[i] = std::make_unique<test::CSimCamera>(config);
            bool opened = false;
            // The camera is opened from inside its peer, where its address exists. The result
            // comes back through the captured flag because a fatal assertion can only return from
            // the function it stands in.
            network.CallInPeer(peers[i], [&] { opened = cameras[i]->Open(addresses[i]); });
            ASSERT_TRUE(opened) << cameras[i]->LastError();
        }
        test::AssertOnlyOwnInterfaces();
        InitCameraAPI();
        InitImageProcAPI();
        api = GetCameraAPI();
        api.FindAllDevices(1.0, 0x11, OVRA_DEVICE_TYPE_ANY);
        device = api.GetDeviceBySerialNumber("IPCAM0");
        ASSERT_NE(device.GetHandle(), nullptr);
        // Both cameras have to be listed: the "already taken" check needs the second one's address
        // to compare with.
        ASSERT_EQ(api.GetAllDevices().size(), 2u);
        // The handler captures this fixture and is held statically by CAsk, so TearDown has to
        // remove it before the fixture is destroyed.
        CAsk::SetHandler([this](const SAskRequest& request) { asked.push_back(request.text); });
        CAsk::SetAnswer(true);
        dialog = std::make_unique<CSetDeviceIpDlg>();
        dialog->ConnectModel(device);
    }
    void TearDown() override
    {
        // The dialog was given a device of the library, so it goes before the library is shut
        // down.
        dialog.reset();
        CAsk::SetHandler(nullptr);
        CAsk::SetAnswer(true);
        ExitImageProcAPI();
        ExitCameraAPI();
        for (auto& camera : cameras)
            camera.reset();
    }
    // A key with no entry gives an empty string, so isEmpty() in the tests means that no message
    // is pending for that field.
    QString Message(const char* key) const
    {
        const auto& messages = dialog->ErrorMessages();
        const auto it = messages.find(key);
        return it == messages.end() ? QString() : it->second;
    }
    // A register the first camera does not have reads as 0xDEADBEEF, a value no test expects, so
    // the comparison fails instead of throwing.
    uint32_t Register(uint32_t address) const { return cameras[0]->GetRegister(address).value_or(0xDEADBEEF); }

    test::CTestNetwork network;
    std::unique_ptr<test::CSimCamera> cameras[2];
    TInterfaceBase<ICameraAPIInterface, void*> api;
    IDevice device;
    std::unique_ptr<CSetDeviceIpDlg> dialog;
    std::vector<QString> asked;
};

TEST_F(DeviceIpDialog, FieldChecksMarkAndClearAndOkShowsPendingMessagesInKeyOrder)
{
    const auto& ui = dialog->Ui();
    EXPECT_EQ(ui.m_ipAddress->text(), "10.82.0.2");
    EXPECT_EQ(ui.m_ipAddressPer->text(), "10.82.0.2");
    EXPECT_EQ(ui.m_ipAddress->displayText(), "10.82.0.2") << "shown as an address reads";
    EXPECT_TRUE(Message("IPTemp").isEmpty());

    ui.m_ipAddress->setText("10.82.1.2"); // the other camera's
    EXPECT_EQ(Message("IPTemp"), "The new temporary IP address is already taken!");
    EXPECT_EQ(ui.m_ipAddress->styleSheet(), kYellow);
    ui.m_ipAddress->setText("10.82.0.7");
    EXPECT_TRUE(Message("IPTemp").isEmpty());
    EXPECT_TRUE(ui.m_ipAddress->styleSheet().isEmpty());
    ui.m_ipAddress->setText("10.99.0.7");
    EXPECT_EQ(Message("IPTemp"), "The new temporary IP address is in a wrong subnet!");
    // Puts a valid address back, so that only the two gateway messages are pending when OK is
    // clicked.
    ui.m_ipAddress->setText("10.82.0.7");

    ui.m_gateway->setText("10.99.0.1");
    EXPECT_EQ(Message("GWTemp"), "The new temporary Gateway is in wrong subnet!");
    EXPECT_EQ(ui.m_gateway->styleSheet(), kYellow);

    ui.m_PermCheckBox->setChecked(true);
    // The dialog has not been shown yet, so isVisible() would be false for every child. isHidden()
    // tells whether the widget itself was hidden.
    EXPECT_FALSE(ui.m_PermAsTempBox->isHidden());
    ui.m_PermAsTempBox->setChecked(false);
    EXPECT_FALSE(ui.m_permGroupBox->isHidden());
    ui.m_gatewayPer->setText("10.98.0.1");
    EXPECT_EQ(Message("GWPerm"), "The new permanent Gateway is in wrong subnet!");

    // With messages pending, OK shows each of them and stops before the confirmation question: two
    // texts, not three.
    dialog->OnOkClicked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "The new permanent Gateway is in wrong subnet!"); // "GWPerm" sorts first
    EXPECT_EQ(asked[1], "The new temporary Gateway is in wrong subnet!");
    // The address as one number, a byte per group: 0x0A is 10, 0x52 is 82, then 0 and 2, so
    // 10.82.0.2.
    EXPECT_EQ(cameras[0]->CurrentIp(), 0x0A520002u); // nothing applied

    // Hidden, unused persistent fields no longer hold OK back.
    ui.m_PermAsTempBox->setChecked(true);
    EXPECT_TRUE(Message("GWPerm").isEmpty());
    ui.m_gateway->setText("0.0.0.0");
    asked.clear();
    CAsk::SetAnswer(false); // "Do you realy want ...?" answered No
    dialog->OnOkClicked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Do you realy want to set new Ip address to device?");
    EXPECT_EQ(cameras[0]->CurrentIp(), 0x0A520002u);
}

TEST_F(DeviceIpDialog, AppliesTheTemporaryAddressAndThePersistentConfiguration)
{
    const auto& ui = dialog->Ui();
    // LLA and DHCP, no persistent address: 6, and the hidden persistent
    // fields (the camera's current values) go to the persistent registers.
    ui.m_LLACheckBox->setChecked(true);
    ui.m_DHCPCheckBox->setChecked(true);
    ui.m_PermCheckBox->setChecked(false);
    EXPECT_TRUE(ui.m_PermAsTempBox->isHidden());
    ui.m_ipAddress->setText("10.82.0.7");
    ui.m_subnetMask->setText("255.255.255.0");
    ui.m_gateway->setText("10.82.0.1");
    dialog->show();
    dialog->OnOkClicked();
    // The dialog is disabled while the address is being set, so being enabled again marks the end
    // of the work.
    ASSERT_TRUE(test::ProcessUntil([&] { return dialog->isEnabled(); }, std::chrono::seconds(30)));
    EXPECT_EQ(asked, std::vector<QString>({"Do you realy want to set new Ip address to device?"}));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(cameras[0]->CurrentIp(), 0x0A520007u);
    // The register holds one bit per method. Persistent alone is 1, as the test of the permanent
    // address shows, so 6 is the other two, 4 + 2, without it.
    EXPECT_EQ(Register(0x0014), 6u);
    EXPECT_EQ(Register(0x064C), 0x0A520002u);
    EXPECT_EQ(Register(0x065C), 0xFFFFFF00u);
    EXPECT_EQ(cameras[1]->CurrentIp(), 0x0A520102u); // the other camera is untouched
}

// A camera that refuses the new address: the dialog stays, and its message
// says which step failed (and the library's error code when it keeps one),
// not only that it failed.
TEST_F(DeviceIpDialog, ARefusedAddressSaysWhichStepFailedAndTheLibrarysError)
{
    const auto& ui = dialog->Ui();
    ui.m_PermCheckBox->setChecked(false);
    ui.m_ipAddress->setText("10.82.0.8");
    ui.m_subnetMask->setText("255.255.255.0");
    ui.m_gateway->setText("10.82.0.1");
    dialog->show();
    // Set before OK is clicked, so that the fault is in place when the dialog's request reaches
    // the camera.
    cameras[0]->InjectFault(test::EFault::ErrorStatus, 1, 0x8006); // access denied
    dialog->OnOkClicked();
    // Two texts are expected, the confirmation question and then the failure, so the wait covers
    // the second one as well as the dialog being enabled.
    ASSERT_TRUE(test::ProcessUntil([&] { return dialog->isEnabled() && asked.size() == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(asked[1].startsWith("Can not set ip to device!\n\nThe camera did not take the new address (FORCEIP)."))
        << asked[1].toStdString();
    EXPECT_EQ(cameras[0]->CurrentIp(), 0x0A520002u);
}

TEST_F(DeviceIpDialog, PermanentSameAsTemporaryWritesTheTemporaryTriple)
{
    const auto& ui = dialog->Ui();
    ui.m_LLACheckBox->setChecked(false);
    ui.m_DHCPCheckBox->setChecked(false);
    ui.m_PermCheckBox->setChecked(true);
    ASSERT_TRUE(ui.m_PermAsTempBox->isChecked());
    ui.m_ipAddress->setText("10.82.0.9");
    // Differs from the /24 the camera starts with, so 0xFFFF0000 in the register below can only
    // come from this field.
    ui.m_subnetMask->setText("255.255.0.0");
    ui.m_gateway->setText("10.82.0.1");
    dialog->show();
    dialog->OnOkClicked();
    ASSERT_TRUE(test::ProcessUntil([&] { return dialog->isEnabled(); }, std::chrono::seconds(30)));
    EXPECT_EQ(dialog->result(), QDialog::Accepted) << (asked.empty() ? "" : asked.back().toStdString());
    EXPECT_EQ(Register(0x0014), 1u);
    EXPECT_EQ(Register(0x064C), 0x0A520009u);
    EXPECT_EQ(Register(0x065C), 0xFFFF0000u);
    EXPECT_EQ(Register(0x066C), 0x0A520001u);
}

TEST_F(DeviceIpDialog, ListsOnlyInterfacesThatReachTheCamera)
{
    dialog->FindAllNetworkInterfaces();
    const QString text = dialog->Ui().m_AllowedNetIntLabel->text();
    EXPECT_TRUE(text.startsWith("vip0\nIP: 10.82.0.1\nNetmask: 255.255.255.0")) << text.toStdString();
    EXPECT_FALSE(text.contains("127.0.0.1"));
    EXPECT_FALSE(text.contains("fe80")) << text.toStdString(); // IPv6 entries are skipped
    // An interface name stands on a line of its own, either first in the label or after a line
    // break, so both places are checked for the loopback.
    EXPECT_FALSE(text.contains("\nlo\n") || text.startsWith("lo\n")) << text.toStdString();
}

} // namespace
} // namespace ovra
