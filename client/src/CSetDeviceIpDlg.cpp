/*
 * Lets the user give a camera a new IPv4 address and writes it to the device. ConnectModel fills
 * the fields from the camera; from then on edits go through CheckTriple and ApplyCheck, which
 * leave a message or an empty text per field in errorMessages. OnOkClicked goes ahead only when no
 * message is pending and the user confirms; it then reads the widgets and hands their values to
 * the camera through AskCameraFor. The dialog closes when everything was written and otherwise
 * stays open and names the step that failed. The check boxes decide which groups show and whether
 * the permanent fields count.
 */
#include "CSetDeviceIpDlg.h"

#include "CAsk.h"
#include "CCameraWorker.h"
#include "CStringIPAddress.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace ovra {

namespace {

const char kErrorStyle[] =
    "QLineEdit { background-color: rgb(255, 255, 0); selection-background-color: rgb(255,0,0); } ";
const char kTitle[] = "DAVODO Zirira OpticoreClient";
// 0: the library's own acknowledge time-out.
constexpr double kTimeout = 0.0;

QString TrSetIpDlg(const char* text)
{
    return QCoreApplication::translate("CSetDeviceIpDlg", text);
}

// Only typed input is filtered, as setText goes past a validator. The pattern bounds the digits,
// not the value, so 999 can be typed in a group.
QLineEdit* AddressField(QWidget* parent, const char* name)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    // Four groups of at most three digits, as a mask would take them, but
    // shown as an address reads ("10.77.0.10"), without a mask's blanks.
    static const QRegularExpression kGroups(QStringLiteral("[0-9]{0,3}\\.[0-9]{0,3}\\.[0-9]{0,3}\\.[0-9]{0,3}"));
    field->setValidator(new QRegularExpressionValidator(kGroups, field));
    return field;
}

QCheckBox* CheckBox(QWidget* parent, const char* name, const char* text)
{
    auto* box = new QCheckBox(TrSetIpDlg(text), parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// Builds the three rows and hands the widgets back through the caller's arrays: the labels
// directly, the fields through pointers to the dialog's own members, which are thus set once this
// returns. The arrays must be in the order of the texts below: address, mask, gateway.
QGroupBox* TripleBox(QWidget* parent, const char* name, const char* title, QLabel** labels,
                     const char* const labelNames[3], QLineEdit** fields[3], const char* const fieldNames[3])
{
    auto* box = new QGroupBox(TrSetIpDlg(title), parent);
    box->setObjectName(QLatin1String(name));
    auto* grid = new QGridLayout(box);
    const char* const texts[3] = {"Ip Address", "Subnet Mask", "Gateway"};
    for (int row = 0; row < 3; ++row) {
        labels[row] = new QLabel(TrSetIpDlg(texts[row]), box);
        labels[row]->setObjectName(QLatin1String(labelNames[row]));
        *fields[row] = AddressField(box, fieldNames[row]);
        grid->addWidget(labels[row], row, 0);
        grid->addWidget(*fields[row], row, 1);
    }
    return box;
}

} // namespace

void Ui_CSetDeviceIpDlg::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("CSetDeviceIpDlg"));
    dialog->resize(274, 467);
    dialog->setWindowTitle(TrSetIpDlg("Set Device Ip Address"));
    verticalLayout = new QVBoxLayout(dialog);

    groupBox = new QGroupBox(TrSetIpDlg("Ip Configuration"), dialog);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* checks = new QVBoxLayout(groupBox);
    checks->setSpacing(3);
    checks->setContentsMargins(6, 6, 6, 6);
    m_CamRestartBox = CheckBox(groupBox, "m_CamRestartBox", "Camera restart");
    m_LLACheckBox = CheckBox(groupBox, "m_LLACheckBox", "LLA");
    m_DHCPCheckBox = CheckBox(groupBox, "m_DHCPCheckBox", "DHCP");
    m_AllNetIntCheckBox = CheckBox(groupBox, "m_AllNetIntCheckBox", "Show Available Network Interfaces");
    m_PermCheckBox = CheckBox(groupBox, "m_PermCheckBox", "Permanent Ip Address");
    m_PermAsTempBox = CheckBox(groupBox, "m_PermAsTempBox", "Permanent is same as Temporary");
    // No slot is connected yet, so this tick sets the state without running OnTogglePermBox.
    m_PermAsTempBox->setChecked(true);
    for (QCheckBox* box :
         {m_CamRestartBox, m_LLACheckBox, m_DHCPCheckBox, m_AllNetIntCheckBox, m_PermCheckBox, m_PermAsTempBox})
        checks->addWidget(box);
    verticalLayout->addWidget(groupBox);

    m_AllNetIntGroupBox = new QGroupBox(TrSetIpDlg("Network Interfaces"), dialog);
    m_AllNetIntGroupBox->setObjectName(QStringLiteral("m_AllNetIntGroupBox"));
    auto* interfaces = new QVBoxLayout(m_AllNetIntGroupBox);
    m_AllowedNetIntLabel = new QLabel(QStringLiteral("TextLabel"), m_AllNetIntGroupBox);
    m_AllowedNetIntLabel->setObjectName(QStringLiteral("m_AllowedNetIntLabel"));
    // Interface names come from the system; plain text shows them as they are, even with
    // characters that Qt would take for markup.
    m_AllowedNetIntLabel->setTextFormat(Qt::PlainText);
    interfaces->addWidget(m_AllowedNetIntLabel);
    verticalLayout->addWidget(m_AllNetIntGroupBox);

    QLabel* temporaryLabels[3];
    QLineEdit** temporaryFields[3] = {&m_ipAddress, &m_subnetMask, &m_gateway};
    const char* const temporaryLabelNames[3] = {"label_2", "label_3", "label_4"};
    const char* const temporaryFieldNames[3] = {"m_ipAddress", "m_subnetMask", "m_gateway"};
    groupBox_2 = TripleBox(dialog, "groupBox_2", "Temporary", temporaryLabels, temporaryLabelNames, temporaryFields,
                           temporaryFieldNames);
    label_2 = temporaryLabels[0];
    label_3 = temporaryLabels[1];
    label_4 = temporaryLabels[2];
    verticalLayout->addWidget(groupBox_2);

    QLabel* permanentLabels[3];
    QLineEdit** permanentFields[3] = {&m_ipAddressPer, &m_subnetMaskPer, &m_gatewayPer};
    const char* const permanentLabelNames[3] = {"m_ipAddPermlab", "m_subnetPermlab", "m_gatewayPermlab"};
    const char* const permanentFieldNames[3] = {"m_ipAddressPer", "m_subnetMaskPer", "m_gatewayPer"};
    m_permGroupBox = TripleBox(dialog, "m_permGroupBox", "Permanent", permanentLabels, permanentLabelNames,
                               permanentFields, permanentFieldNames);
    m_ipAddPermlab = permanentLabels[0];
    m_subnetPermlab = permanentLabels[1];
    m_gatewayPermlab = permanentLabels[2];
    verticalLayout->addWidget(m_permGroupBox);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog);
    m_buttonBox->setObjectName(QStringLiteral("m_buttonBox"));
    verticalLayout->addWidget(m_buttonBox);
    QWidget::setTabOrder(m_ipAddress, m_subnetMask);
    QWidget::setTabOrder(m_subnetMask, m_gateway);
    QWidget::setTabOrder(m_gateway, m_buttonBox);
}

CSetDeviceIpDlg::CSetDeviceIpDlg(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    ui.setupUi(this);
    connect(ui.m_buttonBox, &QDialogButtonBox::accepted, this, &CSetDeviceIpDlg::OnOkClicked);
    connect(ui.m_buttonBox, &QDialogButtonBox::rejected, this, &CSetDeviceIpDlg::OnCancelClicked);
    connect(ui.m_PermCheckBox, &QCheckBox::toggled, this, &CSetDeviceIpDlg::OnToggleCheckBox);
    connect(ui.m_PermAsTempBox, &QCheckBox::toggled, this, &CSetDeviceIpDlg::OnTogglePermBox);
    connect(ui.m_AllNetIntCheckBox, &QCheckBox::toggled, this, &CSetDeviceIpDlg::OnToggleGroupBox);
    for (QLineEdit* field : {ui.m_ipAddress, ui.m_subnetMask, ui.m_gateway})
        connect(field, &QLineEdit::textChanged, this, &CSetDeviceIpDlg::OnTempTextChanged);
    for (QLineEdit* field : {ui.m_ipAddressPer, ui.m_subnetMaskPer, ui.m_gatewayPer})
        connect(field, &QLineEdit::textChanged, this, &CSetDeviceIpDlg::OnPermTextChanged);
    // The toggled slots run only on a change, so the groups that belong to unticked boxes must be
    // hidden here for the start state to match.
    ui.m_permGroupBox->hide();
    ui.m_PermAsTempBox->hide();
    ui.m_AllNetIntGroupBox->hide();
    adjustSize();
}

void CSetDeviceIpDlg::ConnectModel(const IDevice& camera)
{
    // Set first: the field changes below run OnTempTextChanged, which checks the texts against
    // this device.
    device = camera;
    const uint32_t supported = device.GetSupportedIpConfiguration();
    const uint32_t enabled = device.GetEnabledIpConfiguration();
    // Bits of the two masks: 4 is LLA, 2 DHCP, 1 the permanent address. With supported 6 and
    // enabled 2, the LLA box can be ticked but is clear, the DHCP box is ticked, and the permanent
    // box is greyed out and clear.
    const std::pair<QCheckBox*, uint32_t> boxes[] = {
        {ui.m_LLACheckBox, 4}, {ui.m_DHCPCheckBox, 2}, {ui.m_PermCheckBox, 1}};
    for (const auto& [box, bit] : boxes) {
        box->setEnabled((supported & bit) != 0);
        box->setChecked((enabled & bit) != 0);
    }
    ui.m_ipAddress->setText(CStringIPAddress::IPAddressToString(device.GetIpAddress()));
    ui.m_subnetMask->setText(CStringIPAddress::IPAddressToString(device.GetSubnetMask()));
    ui.m_gateway->setText(CStringIPAddress::IPAddressToString(device.GetGateway()));
    // The permanent fields start as copies of the current address, not as a reading of the
    // camera's persistent registers. While m_PermAsTempBox is ticked, these changes are not
    // checked.
    ui.m_ipAddressPer->setText(ui.m_ipAddress->text());
    ui.m_subnetMaskPer->setText(ui.m_subnetMask->text());
    ui.m_gatewayPer->setText(ui.m_gateway->text());
    FindAllNetworkInterfaces();
    // setText signals only a real change, so a camera with the same addresses as the one before
    // would keep the old messages without this call.
    OnTempTextChanged();
}

void CSetDeviceIpDlg::DisconnectModel()
{
    device = IDevice();
}

// Lists the interfaces that are up and running, with their IPv4 addresses; other protocols are
// passed over. One loopback address, or one pair the device rejects, drops the whole interface
// with the addresses already gathered for it: the cleared text is the sign for that.
void CSetDeviceIpDlg::FindAllNetworkInterfaces()
{
    QString list;
    for (const QNetworkInterface& netif : QNetworkInterface::allInterfaces()) {
        const auto flags = netif.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning))
            continue;
        QString text = netif.humanReadableName();
        for (const QNetworkAddressEntry& entry : netif.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString address = entry.ip().toString();
            const QString mask = entry.netmask().toString();
            if (address == QLatin1String("127.0.0.1") ||
                device.IsValidIpMaskGw(entry.ip().toIPv4Address(), CStringIPAddress::StringToIPAddress(mask), 0,
                                       false) != 1) {
                text.clear();
                break;
            }
            text += QStringLiteral("\nIP: ") + address + QStringLiteral("\nNetmask: ") + mask;
        }
        if (text.isEmpty())
            continue;
        if (!list.isEmpty())
            list += QStringLiteral("\n\n");
        list += text;
    }
    ui.m_AllowedNetIntLabel->setText(list);
}

int CSetDeviceIpDlg::CheckTriple(QLineEdit* address, QLineEdit* mask, QLineEdit* gateway, bool persistent) const
{
    // With no camera there is nothing to ask. 1 is the answer for a triple that is in order, so no
    // field gets marked.
    if (!device.GetHandle())
        return 1;
    return device.IsValidIpMaskGw(CStringIPAddress::StringToIPAddress(address->text()),
                                  CStringIPAddress::StringToIPAddress(mask->text()),
                                  CStringIPAddress::StringToIPAddress(gateway->text()), persistent);
}

// An empty message overwrites an earlier one but leaves its key in place, so whoever walks
// errorMessages has to skip empty texts.
void CSetDeviceIpDlg::SetMessage(QLineEdit* field, const std::string& key, const QString& message)
{
    errorMessages[key] = message;
    field->setStyleSheet(message.isEmpty() ? QString() : QLatin1String(kErrorStyle));
}

// Result 2 means the address is taken, 3 that it is in the wrong subnet, 4 that the gateway is;
// any other result clears both fields. Both are set on each call, so when an edit turns a 3 into a
// 4, the address loses its mark as the gateway gets one.
void CSetDeviceIpDlg::ApplyCheck(int result, QLineEdit* address, QLineEdit* gateway, const char* addressKey,
                                 const char* gatewayKey, const char* const texts[3])
{
    SetMessage(address, addressKey, result == 2 ? texts[0] : result == 3 ? texts[1] : QString());
    SetMessage(gateway, gatewayKey, result == 4 ? texts[2] : QString());
}

void CSetDeviceIpDlg::OnTempTextChanged()
{
    static const char* const texts[3] = {"The new temporary IP address is already taken!",
                                         "The new temporary IP address is in a wrong subnet!",
                                         "The new temporary Gateway is in wrong subnet!"};
    ApplyCheck(CheckTriple(ui.m_ipAddress, ui.m_subnetMask, ui.m_gateway, false), ui.m_ipAddress, ui.m_gateway,
               "IPTemp", "GWTemp", texts);
}

void CSetDeviceIpDlg::OnPermTextChanged()
{
    // While this box is ticked the permanent fields are hidden, so a message about them would
    // block OK over something the user cannot see.
    if (ui.m_PermAsTempBox->isChecked())
        return;
    static const char* const texts[3] = {"The new permanent IP address is already taken!",
                                         "The new permanent IP address is in a wrong subnet!",
                                         "The new permanent Gateway is in wrong subnet!"};
    ApplyCheck(CheckTriple(ui.m_ipAddressPer, ui.m_subnetMaskPer, ui.m_gatewayPer, true), ui.m_ipAddressPer,
               ui.m_gatewayPer, "IPPerm", "GWPerm", texts);
}

void CSetDeviceIpDlg::OnToggleGroupBox(bool checked)
{
    ui.m_AllNetIntGroupBox->setVisible(checked);
    adjustSize();
}

void CSetDeviceIpDlg::OnTogglePermBox(bool checked)
{
    ui.m_permGroupBox->setVisible(!checked);
    if (checked) {
        // The hidden persistent fields are not used: OK must not refuse over them.
        SetMessage(ui.m_ipAddressPer, "IPPerm", QString());
        SetMessage(ui.m_gatewayPer, "GWPerm", QString());
    } else {
        // toggled is sent after the box has changed, so this call finds it unticked and does check
        // the permanent fields, which may hold texts not checked so far.
        OnPermTextChanged();
    }
    adjustSize();
}

void CSetDeviceIpDlg::OnToggleCheckBox(bool checked)
{
    if (checked) {
        ui.m_PermAsTempBox->show();
    } else {
        // If the box was unticked, this runs OnTogglePermBox, which hides the permanent group and
        // clears its messages. Hiding the box alone would leave both behind.
        ui.m_PermAsTempBox->setChecked(true);
        ui.m_PermAsTempBox->hide();
        ui.groupBox->resize(20, 20);
    }
    adjustSize();
}

void CSetDeviceIpDlg::OnCancelClicked()
{
    reject();
}

void CSetDeviceIpDlg::OnOkClicked()
{
    bool shown = false;
    // Each pending message gets its own box, and a single one is enough to stop before anything is
    // sent.
    for (const auto& [key, message] : errorMessages) {
        if (message.isEmpty())
            continue;
        CAsk::Show(this, {QMessageBox::Information, TrSetIpDlg(kTitle), message, Qt::PlainText});
        shown = true;
    }
    if (shown || !device.GetHandle())
        return;
    if (!CAsk::Confirm(this, {QMessageBox::Question, TrSetIpDlg(kTitle),
                              TrSetIpDlg("Do you realy want to set new Ip address to device?"), Qt::PlainText}))
        return;
    // The widgets are read here, before the camera work starts; the lambda below gets copies of
    // the values and touches no widget.
    const uint32_t ip = CStringIPAddress::StringToIPAddress(ui.m_ipAddress->text());
    const uint32_t mask = CStringIPAddress::StringToIPAddress(ui.m_subnetMask->text());
    const uint32_t gateway = CStringIPAddress::StringToIPAddress(ui.m_gateway->text());
    uint32_t persistent[3] = {CStringIPAddress::StringToIPAddress(ui.m_ipAddressPer->text()),
                              CStringIPAddress::StringToIPAddress(ui.m_subnetMaskPer->text()),
                              CStringIPAddress::StringToIPAddress(ui.m_gatewayPer->text())};
    // The box is hidden while m_PermCheckBox is unticked. The permanent fields' own texts are then
    // sent, which are the address ConnectModel found unless the user has edited them.
    if (!ui.m_PermAsTempBox->isHidden() && ui.m_PermAsTempBox->isChecked()) {
        persistent[0] = ip;
        persistent[1] = mask;
        persistent[2] = gateway;
    }
    // LLA and the permanent address ticked without DHCP give 4 + 1 = 5, in the same bits that
    // ConnectModel reads.
    const uint32_t configuration = (ui.m_LLACheckBox->isChecked() ? 4u : 0u) +
                                   (ui.m_DHCPCheckBox->isChecked() ? 2u : 0u) +
                                   (ui.m_PermCheckBox->isChecked() ? 1u : 0u);
    const bool restart = ui.m_CamRestartBox->isChecked();
    // The dialog takes no input until the camera has answered. A failure
    // says which step the camera refused and the library's error code.
    struct SResult
    {
        bool written = false;
        // Points to string literals, which live as long as the program, so the pointer stays good
        // when the result is handed over. It is null only on success.
        const char* step = nullptr;
        uint16_t error = 0;
    };
    AskCameraFor(
        *this, device,
        [camera = device, ip, mask, gateway, configuration, persistent, restart] {
            SResult result;
            // The address goes first, since the registers are written over a connection opened at
            // the new address. A refusal here or in Connect returns before any register is
            // touched.
            if (!camera.ForceIpAddress(ip, mask, gateway, nullptr, kTimeout, kAcknowledge)) {
                result.step = "The camera did not take the new address (FORCEIP).";
                result.error = GetCameraAPI().GetLastError(true);
                return result;
            }
            if (!camera.Connect()) {
                result.step = "The camera could not be opened at its new address.";
                result.error = GetCameraAPI().GetLastError(true);
                return result;
            }
            // The chain stops at the first refusal: registers before it have been written, those
            // after it are not tried, and one text covers all four.
            if (!(camera.SetRegister(kIpConfigurationAddress, configuration, nullptr, kTimeout, kAcknowledge) &&
                  camera.SetRegister(kPersistentIpAddress, persistent[0], nullptr, kTimeout, kAcknowledge) &&
                  camera.SetRegister(kPersistentMaskAddress, persistent[1], nullptr, kTimeout, kAcknowledge) &&
                  camera.SetRegister(kPersistentGatewayAddress, persistent[2], nullptr, kTimeout, kAcknowledge)))
                result.step = "The camera refused its IP configuration registers.";
            else
                result.written = true;
            // The error is read before the restart and the disconnect, as these are further camera
            // calls that could put a code of their own in its place.
            if (!result.written)
                result.error = GetCameraAPI().GetLastError(true);
            // Comes after the register writes, so that the restart cannot cut them off, and before
            // Disconnect, while the camera is still open. It is sent after a refused register too.
            if (restart)
                camera.CommandNodeExecute("DeviceReset");
            camera.Disconnect();
            return result;
        },
        [this](const SResult& result) {
            // Only full success closes the dialog; after a failure it stays open with its entries,
            // so the user can change them and press OK again.
            if (result.written) {
                accept();
                return;
            }
            QString text = TrSetIpDlg("Can not set ip to device!") + "\n\n" + TrSetIpDlg(result.step);
            // Code 26 reads as "error 26 (0x001a)"; with code 0 the line is left out and the step
            // stands alone.
            if (result.error != 0)
                text += "\n" + TrSetIpDlg("The library reported error %1 (0x%2).")
                                   .arg(result.error)
                                   .arg(result.error, 4, 16, QChar('0'));
            CAsk::Show(this, {QMessageBox::Information, TrSetIpDlg(kTitle), text, Qt::PlainText});
        });
}

} // namespace ovra
