// The Help menu's entries.
#include "COpticoreClientBase.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QUrl>

#include "CAboutDlg.h"
#include "CAsk.h"
#include "HelpContent.h"

namespace ovra {

void COpticoreClientBase::OnAbout()
{
    CAboutDlg box(nullptr);
    box.SetApiVersionString(QString::fromStdString(cameraApi.GetAPIVersion()));
    box.SetClientVersionString("3.3.2.0");
    box.SetGEVVersionString(cameraApi.IsUsingKernelDriver() ? QString::fromStdString(cameraApi.GetGevDriverVersion())
                                                             : QString("Not installed"));
    box.exec();
}

void COpticoreClientBase::OnHelp()
{
    const QString path = HelpIndexPath();
    if (QFileInfo::exists(path)) {
        // fromLocalFile keeps "#", "?" and spaces of the path as path text.
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        return;
    }
    CAsk::Show(this, {QMessageBox::Warning, tr("DAVODO Zirira OpticoreClient"),
                      "<p align='center'>" + tr("Unable to open Help file at location<br>") + path.toHtmlEscaped() + "</p>",
                      Qt::RichText});
}

void COpticoreClientBase::OnIconLicense()
{
    QDialog box(this);
    box.setWindowTitle(tr("Acknowledgements"));
    auto* layout = new QHBoxLayout;
    auto* label = new QLabel;
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    label->setText(AcknowledgementsText());
    layout->addWidget(label);
    box.setLayout(layout);
    box.exec();
}

} // namespace ovra
