// The recording settings: the folder recorded frames go to and their file
// format. The dialog only reports changes (OnRecordingPathChange,
// OnRecordingFormatChange); the main window records. It also remembers the
// camera being recorded, so the window can ask before that camera changes.
#pragma once

#include <QDialog>
#include <QString>

#include <string>

#include "OpticoreInterfaces.h"

class QComboBox;
class QDialogButtonBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ovra {

class Ui_CImageSavingDlg
{
public:
    QGridLayout* gridLayout = nullptr;
    QGroupBox* groupBox = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QGroupBox* locationBox = nullptr;
    QHBoxLayout* locationLayout = nullptr;
    QLineEdit* m_imagePathTextBox = nullptr;
    QPushButton* m_imagePath = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QGroupBox* formatBox = nullptr;
    QHBoxLayout* formatLayout = nullptr;
    QComboBox* m_formatComboBox = nullptr;

    void setupUi(QDialog* dialog);
};

class CImageSavingDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CImageSavingDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CImageSavingDlg() override;

    // $HOME/Pictures ("/Pictures" without HOME): where recording starts.
    static QString DefaultFolder();
    // Creates the directory (mode 0777 before the umask); an existing one
    // or a failure is left to the first write to report.
    static void MakeDirectory(const std::string& path);

    void ConnectModel(const IDevice& device) { m_device = device; }
    void DisconnectModel() { m_device = IDevice(); }
    IDevice GetConnectedModel() const { return m_device; }
    const Ui_CImageSavingDlg& Ui() const { return ui; }

signals:
    void OnRecordingPathChange(QString path);
    void OnRecordingFormatChange(int format);

public slots:
    void OnFolderBrowse();
    void OnImageFormatChanged(int index);

private:
    Ui_CImageSavingDlg ui;
    IDevice m_device;
};

} // namespace ovra
