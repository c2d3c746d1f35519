// The Help menu's entries, and the slots of the recording, layout, firmware
// and IP features that are not part of the viewer yet.
#include "COpticoreClientBase.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QUrl>

#include <cstdlib>

#include "CAboutDlg.h"
#include "CAsk.h"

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
    const char* root = std::getenv("OPTICORE_DOC_PATH");
    const QString path = QString::fromLocal8Bit(root ? root : "") + "/API/htmlAPI/index.html";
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
    label->setText(tr("<p>Some icons are taken from or derived from an icon set by "
                      "<a href=\"https://example.org/designer\">an icon designer</a>, distributed by "
                      "<a href=\"https://example.org/icons\">an icon site</a>.</p>"
                      "<p>This software is based on pugixml library (<a href=\"https://pugixml.org\">https://pugixml.org</a>). "
                      "pugixml is Copyright (C) 2006-2022 Arseny Kapoulkine.</p>"));
    layout->addWidget(label);
    box.setLayout(layout);
    box.exec();
}

// Not offered by this viewer yet: the slots exist so that the actions and
// the feature panels can be wired to them.
void COpticoreClientBase::OnOpenImage() {}
void COpticoreClientBase::OnSaveImage() {}
void COpticoreClientBase::OnForceIpAddress() {}
void COpticoreClientBase::OnImageSavingDlgOpen() { imageSavingDlg->show(); }
void COpticoreClientBase::OnFwUpdateDevice() {}
void COpticoreClientBase::SetCurrentToDefaultGUI() {}
void COpticoreClientBase::InitGUI() {}
void COpticoreClientBase::ResetGUI() {}
void COpticoreClientBase::LoadGUI() {}
void COpticoreClientBase::SaveGUI() {}
void COpticoreClientBase::FloatDisplaySaveImage() {}
void COpticoreClientBase::OnRecordPathChange(QString path) { recordFolder = path; }
void COpticoreClientBase::OnRecordFormatChange(int format) { recordFormat = format; }
void COpticoreClientBase::OnRecordButtonPress() { recordAction->setChecked(false); }

} // namespace ovra
