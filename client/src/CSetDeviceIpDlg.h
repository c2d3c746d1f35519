// The IP configuration dialog of a found, unconnected GigE Vision camera:
// a temporary address at once (FORCEIP) and the persistent configuration in
// the camera's bootstrap registers, with the address triples checked while
// the user types.
#pragma once

#include <QDialog>
#include <QString>

#include <map>
#include <string>

#include "OpticoreInterfaces.h"

class QCheckBox;
class QDialogButtonBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace ovra {

// The dialog's widgets as plain pointers, null until setupUi has built them; this class has no
// destructor and deletes none of them.
class Ui_CSetDeviceIpDlg
{
public:
    QVBoxLayout* verticalLayout = nullptr;
    QGroupBox* groupBox = nullptr;
    QCheckBox* m_CamRestartBox = nullptr;
    QCheckBox* m_LLACheckBox = nullptr;
    QCheckBox* m_DHCPCheckBox = nullptr;
    QCheckBox* m_AllNetIntCheckBox = nullptr;
    QCheckBox* m_PermCheckBox = nullptr;
    QCheckBox* m_PermAsTempBox = nullptr;
    QGroupBox* m_AllNetIntGroupBox = nullptr;
    QLabel* m_AllowedNetIntLabel = nullptr;
    QGroupBox* groupBox_2 = nullptr;
    QLabel* label_2 = nullptr;
    QLabel* label_3 = nullptr;
    QLabel* label_4 = nullptr;
    QLineEdit* m_ipAddress = nullptr;
    QLineEdit* m_subnetMask = nullptr;
    QLineEdit* m_gateway = nullptr;
    QGroupBox* m_permGroupBox = nullptr;
    QLabel* m_ipAddPermlab = nullptr;
    QLabel* m_subnetPermlab = nullptr;
    QLabel* m_gatewayPermlab = nullptr;
    QLineEdit* m_ipAddressPer = nullptr;
    QLineEdit* m_subnetMaskPer = nullptr;
    QLineEdit* m_gatewayPer = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;

    void setupUi(QDialog* dialog);
};

// OnForceIpAddress makes one on the stack for each request and runs it with exec(), so the
// dialog's own state does not outlive one showing.
class CSetDeviceIpDlg : public QDialog
{
    Q_OBJECT
public:
    // Register addresses in the camera. The three persistent values lie 16 bytes apart: 0x064C +
    // 0x10 = 0x065C, and 0x065C + 0x10 = 0x066C.
    static constexpr unsigned kIpConfigurationAddress = 0x0014, kPersistentIpAddress = 0x064C,
                              kPersistentMaskAddress = 0x065C, kPersistentGatewayAddress = 0x066C;

    explicit CSetDeviceIpDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // OnForceIpAddress calls this before exec(), and only with a camera that has a handle and is
    // not connected.
    void ConnectModel(const IDevice& camera);
    void DisconnectModel();
    void FindAllNetworkInterfaces();

    // The const covers the pointers only: a caller can still change the widgets they point to.
    const Ui_CSetDeviceIpDlg& Ui() const { return ui; }
    const std::map<std::string, QString>& ErrorMessages() const { return errorMessages; }

public slots:
    void OnOkClicked();
    void OnCancelClicked();
    void OnTempTextChanged();
    void OnPermTextChanged();
    void OnToggleGroupBox(bool checked);
    void OnTogglePermBox(bool checked);
    void OnToggleCheckBox(bool checked);

private:
    // Marks the address and gateway fields by a check result.
    void ApplyCheck(int result, QLineEdit* address, QLineEdit* gateway, const char* addressKey, const char* gatewayKey,
                    const char* const texts[3]);
    void SetMessage(QLineEdit* field, const std::string& key, const QString& message);
    // Being const, it cannot change errorMessages; its int result has the type ApplyCheck takes,
    // which is given the address and gateway fields but no mask field.
    int CheckTriple(QLineEdit* address, QLineEdit* mask, QLineEdit* gateway, bool persistent) const;

    Ui_CSetDeviceIpDlg ui;
    IDevice device;
    // A map, so a key has at most one message at a time.
    std::map<std::string, QString> errorMessages;
};

} // namespace ovra
