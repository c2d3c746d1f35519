/*
 * Builds the recording settings dialog in code and turns the user's choices into signals. The
 * constructor creates the widgets first, then connects them, then shows the default folder and
 * tries to create it. From there each choice runs from a widget through a slot to one signal. The
 * starting folder and format are set without a signal, so a listener has to begin from the same
 * defaults: DefaultFolder() and format 0.
 */
#include "CImageSavingDlg.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <sys/stat.h>

#include "CFileChooser.h"

namespace ovra {

namespace {

// Ui_CImageSavingDlg is no QObject and has no tr() of its own, so the context is given by hand.
// Translations are looked up under this exact string.
QString TrSavingDlg(const char* text)
{
    return QCoreApplication::translate("CImageSavingDlg", text);
}

// Hands back the layout in its own type, so a new layout can be created, spaced and assigned in
// one expression.
template <class TLayout>
TLayout* Spaced(TLayout* layout, int spacing, int margin)
{
    layout->setSpacing(spacing);
    layout->setContentsMargins(margin, margin, margin, margin);
    return layout;
}

} // namespace

void Ui_CImageSavingDlg::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("CImageSavingDlg"));
    dialog->resize(491, 151);
    dialog->setWindowTitle(TrSavingDlg("Save image stream"));
    gridLayout = Spaced(new QGridLayout(dialog), 3, 6);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    groupBox = new QGroupBox(TrSavingDlg("Image Saving"), dialog);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    verticalLayout = Spaced(new QVBoxLayout(groupBox), 3, 6);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    locationBox = new QGroupBox(TrSavingDlg("Saving location"), groupBox);
    locationBox->setObjectName(QStringLiteral("locationBox"));
    locationLayout = new QHBoxLayout(locationBox);
    m_imagePathTextBox = new QLineEdit(locationBox);
    m_imagePathTextBox->setObjectName(QStringLiteral("m_imagePathTextBox"));
    m_imagePathTextBox->setEnabled(false); // shows the folder; "..." changes it
    m_imagePath = new QPushButton(QStringLiteral("..."), locationBox);
    m_imagePath->setObjectName(QStringLiteral("m_imagePath"));
    locationLayout->addWidget(m_imagePathTextBox);
    locationLayout->addWidget(m_imagePath);
    verticalLayout->addWidget(locationBox);

    formatBox = new QGroupBox(TrSavingDlg("Format"), groupBox);
    formatBox->setObjectName(QStringLiteral("formatBox"));
    formatLayout = new QHBoxLayout(formatBox);
    m_formatComboBox = new QComboBox(formatBox);
    m_formatComboBox->setObjectName(QStringLiteral("m_formatComboBox"));
    // The position in this list is the format number that gets reported: 0 BMP, 1 JPEG, 2 TIFF, 3
    // PNG. CImageFileWriter::RecordExtension uses the same numbers, so a reordering here would
    // give files the wrong extension.
    m_formatComboBox->addItems(
        {TrSavingDlg("Device Independent Bitmap (BMP)"), TrSavingDlg("Joint Photographic Experts Group (JPEG)"),
         TrSavingDlg("Tagged Image File Format (TIFF)"), TrSavingDlg("Portable Network Graphics (PNG)")});
    formatLayout->addWidget(m_formatComboBox);
    verticalLayout->addWidget(formatBox);

    gridLayout->addWidget(groupBox, 0, 0);

    // Every choice takes effect as it is made: closing only hides the dialog.
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    m_buttonBox->setObjectName(QStringLiteral("m_buttonBox"));
    gridLayout->addWidget(m_buttonBox, 1, 0);
}

CImageSavingDlg::CImageSavingDlg(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    ui.setupUi(this);
    connect(ui.m_imagePath, &QPushButton::released, this, &CImageSavingDlg::OnFolderBrowse);
    connect(ui.m_formatComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CImageSavingDlg::OnImageFormatChanged);
    // Close has the reject role, so the button box emits rejected for it.
    connect(ui.m_buttonBox, &QDialogButtonBox::rejected, this, &CImageSavingDlg::reject);
    const QString folder = DefaultFolder();
    ui.m_imagePathTextBox->setText(folder);
    MakeDirectory(QFile::encodeName(folder).toStdString());
}

CImageSavingDlg::~CImageSavingDlg() = default;

QString CImageSavingDlg::DefaultFolder()
{
    const char* home = std::getenv("HOME");
    return QString::fromLocal8Bit(home ? home : "") + QStringLiteral("/Pictures");
}

// Makes the last level only: when the parent is missing, nothing is created.
void CImageSavingDlg::MakeDirectory(const std::string& path)
{
    ::mkdir(path.c_str(), 0777);
}

void CImageSavingDlg::OnFolderBrowse()
{
    const QString folder = CFileChooser::Choose(
        nullptr,
        {SFileRequest::Directory, TrSavingDlg("Choose directory where you want to save images"), QString(), QString()});
    // An empty answer keeps the present folder and emits nothing.
    if (folder.isEmpty())
        return;
    ui.m_imagePathTextBox->setText(folder);
    emit OnRecordingPathChange(ui.m_imagePathTextBox->text());
}

void CImageSavingDlg::OnImageFormatChanged(int index)
{
    // Numbers outside 1 to 3 become 0: TIFF passes as 2, while -1, a combo box without a
    // selection, is reported as BMP.
    emit OnRecordingFormatChange(index >= 1 && index <= 3 ? index : 0);
}

} // namespace ovra
