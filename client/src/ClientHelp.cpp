// The Help menu's entries.
#include "COpticoreClientBase.h"

#include <QDir>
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
        if (OpenUrlOnDesktop(QUrl::fromLocalFile(path)))
            return;
        // No desktop program takes the page (no URL handler installed): say
        // where it is, so that the user can open it by hand.
        CAsk::Show(this, {QMessageBox::Information, tr("DAVODO Zirira OpticoreClient"),
                          tr("No program was found to open the help (the desktop has no handler for web pages or "
                             "files).\n\nThe documentation is at:\n%1")
                              .arg(QDir::toNativeSeparators(path)),
                          Qt::PlainText});
        return;
    }
    CAsk::Show(this,
               {QMessageBox::Warning, tr("DAVODO Zirira OpticoreClient"),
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
