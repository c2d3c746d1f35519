// Every dialog the window opens has a way out of its own: a Close or Cancel
// button that closes it and reports nothing to the window.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QFile>
#include <QSignalSpy>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include "CFirmwareUpdateDlg.h"
#include "CImageSavingDlg.h"
#include "CSetDeviceIpDlg.h"
#include "QtTestApp.h"

namespace ovra {
namespace {

TEST(DialogClose, ACloseOrCancelButtonClosesTheDialogAndChangesNothing)
{
    test::TestApp();
    // The recording settings make their pictures folder under HOME.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const struct
    {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> make;
    } cases[] = {
        {"firmware update", [] { return std::make_unique<CFirmwareUpdateDlg>(); }},
        {"save image stream", [] { return std::make_unique<CImageSavingDlg>(); }},
        {"set ip", [] { return std::make_unique<CSetDeviceIpDlg>(); }},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QDialog> dialog = c.make();
        dialog->show();
        QPushButton* out = nullptr;
        for (auto* box : dialog->findChildren<QDialogButtonBox*>())
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QDialogButtonBox::RejectRole)
                    out = qobject_cast<QPushButton*>(button);
        if (!out) {
            ADD_FAILURE() << c.name << ": no Close or Cancel button";
            continue;
        }
        EXPECT_TRUE(out->isVisibleTo(dialog.get()) && out->isEnabled()) << c.name;
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        out->click();
        EXPECT_FALSE(dialog->isVisible()) << c.name;
        EXPECT_EQ(dialog->result(), QDialog::Rejected) << c.name;
        EXPECT_EQ(accepted.count(), 0) << c.name;
    }
    qputenv("HOME", savedHome);
}

// The address fields take what an address mask takes (four groups of up to
// three digits) and show it as an address reads, with no mask characters.
TEST(DialogClose, TheSetIpFieldsTakeAddressDigitsAndShowThemPlain)
{
    test::TestApp();
    CSetDeviceIpDlg dialog;
    const struct
    {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"10.77.0.10", "10.77.0.10"},
        {"1234.5", "123.5"},          // a fourth digit of a group is refused
        {"10a.b2.x3.4!", "10.2.3.4"}, // only digits and the dots
        {"1.2.3.4.5", "1.2.3.45"},    // four groups at most
    };
    for (QLineEdit* field : {dialog.Ui().m_ipAddress, dialog.Ui().m_subnetMaskPer}) {
        for (const auto& c : cases) {
            field->clear();
            QTest::keyClicks(field, QString::fromLatin1(c.typed));
            EXPECT_EQ(field->displayText().toStdString(), c.shown) << field->objectName().toStdString();
            EXPECT_EQ(field->text(), field->displayText());
        }
    }
    dialog.Ui().m_ipAddress->setText("10.77.0.10");
    EXPECT_EQ(dialog.Ui().m_ipAddress->displayText(), "10.77.0.10");
}

} // namespace
} // namespace ovra
