// The firmware update dialog: checks a "*.fw_update" file against the
// selected camera and uploads it through the camera's firmware-update
// registers and memory areas, ending with a reset of the camera.
//
// The upload runs as one call on the camera's worker; the GUI thread shows
// its status lines and progress as they come back. While it runs, Browse and
// Upload are disabled and the dialog refuses to close, so no second sequence
// can interleave its writes with the first one.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

#include "CFirmwareFile.h"
#include "OpticoreInterfaces.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

namespace ovra {

class Ui_ui_CFirmwareUpdateDlg
{
public:
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* m_fileNameLabel = nullptr;
    QLineEdit* m_fileNameEdit = nullptr;
    QPushButton* m_browseButton = nullptr;
    QPushButton* m_updateFirmwareButton = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QLabel* label_4 = nullptr;
    QTextEdit* m_statusBox = nullptr;
    QLabel* m_fwUpdateProgress = nullptr;

    void setupUi(QDialog* dialog);
};

class CFirmwareUpdateDlg : public QDialog
{
    Q_OBJECT
public:
    // Camera-side addresses of the update interface.
    static constexpr unsigned kModeAddress = 0xA15C, kCheckHeaderAddress = 0xA160, kProcessHeaderAddress = 0xA164,
                              kCrcAddress = 0xA168, kWriteToFlashAddress = 0xA16C, kReconfigureAddress = 0xA170;
    static constexpr int kGevChunk = 536, kU3vChunk = 1000;

    explicit CFirmwareUpdateDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CFirmwareUpdateDlg() override;

    void ConnectModel(const TInterfaceBase<ICameraAPIInterface, void*>& api, IDevice camera);
    void DisconnectModel();

    QString GetHeaderValue(QByteArray* header, QString key);
    void AddStatus(const QString& text);
    void UpdateProgress(double value);
    // Camera calls, made on the calling thread: the update makes them on the
    // camera's worker. `done` hears of each chunk written, by the part of
    // the data before it.
    static bool SetRegisterResend(IDevice camera, unsigned address, unsigned value, double timeout, int tries);
    static bool GetRegisterResend(IDevice camera, unsigned address, unsigned* value, double timeout, int tries);
    static bool MemWriteAndVerify(IDevice camera, quint64 address, const QByteArray& data, int tries,
                                  const std::function<void(double)>& done = {});
    static bool SetRegisterOnCamera(const IDevice& camera, unsigned address, unsigned value, double timeout, int tries);
    static bool GetRegisterOnCamera(const IDevice& camera, unsigned address, unsigned* value, double timeout,
                                    int tries);
    void ClearStatus();
    static bool IsNumber(const std::string& text);
    static unsigned short HostToNetwork16(unsigned short value);

    // Camera models whose hardware version 0.1 takes any file range 0..1.
    void SetRangeOverrideModels(const QStringList& models) { rangeOverrideModels = models; }
    bool IsUpdating() const { return updating; }
    // A chosen file waits for the camera's version before it is checked.
    bool IsChecking() const { return checksOutstanding > 0; }
    const Ui_ui_CFirmwareUpdateDlg& Ui() const { return ui; }
    void SetFileName(const QString& name);

public slots:
    void OnFileNameBrowse();
    virtual void OnCheckFirmwareFile();
    virtual void OnUpdateFirmware();
    // Escape and close are refused while an update runs.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct SRun;
    static void RunSequence(SRun& run);
    void SetBusy(bool busy);

    Ui_ui_CFirmwareUpdateDlg ui;
    QString fileName;
    bool programmingEnabled = false;
    TInterfaceBase<ICameraAPIInterface, void*> cameraApi;
    IDevice device;
    int retryCount = 5;
    unsigned int chunkCount = 0;
    QByteArray header;
    QByteArray firmware;
    bool updating = false;
    unsigned checksAsked = 0; // only the answer for the latest file is used
    int checksOutstanding = 0;
    QStringList rangeOverrideModels;
};

} // namespace ovra
