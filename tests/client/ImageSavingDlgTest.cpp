// The recording settings dialog: its form, the folder it starts with (and
// creates), and the changes it reports to the window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdlib>

#include "CFileChooser.h"
#include "CImageSavingDlg.h"
#include "QtTestApp.h"

namespace ovra {
namespace {

// Each dialog test runs with HOME pointing at a fresh temporary folder, so the default path and
// the Pictures folder the dialog creates land there and not in the real home. The tests replace
// the file dialog with a handler that records the request and returns a prepared answer, while
// signal spies count what the dialog reports. HOME and the handler are shared by the whole
// process, so TearDown puts HOME back and removes the handler after each test. The file chooser
// test at the end uses no fixture and looks only at the folder each request carries.
class ImageSavingDlg : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::TestApp();
        ASSERT_TRUE(home.isValid());
        const char* old = std::getenv("HOME");
        // Kept apart from the value so that TearDown can tell an unset HOME from an empty one. The
        // text is copied before setenv, which may invalidate the pointer getenv returned.
        hadHome = old != nullptr;
        if (old)
            savedHome = old;
        setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
    }
    void TearDown() override
    {
        // The handler a test installs captures that test's locals by reference, and they are gone
        // by now.
        CFileChooser::SetHandler(nullptr);
        if (hadHome)
            setenv("HOME", savedHome.c_str(), 1);
        else
            unsetenv("HOME");
    }

    QTemporaryDir home;
    std::string savedHome;
    bool hadHome = false;
};

TEST_F(ImageSavingDlg, BuildsTheFormAndCreatesThePicturesFolder)
{
    CImageSavingDlg dialog;
    EXPECT_EQ(dialog.objectName(), "CImageSavingDlg");
    EXPECT_EQ(dialog.windowTitle(), "Save image stream");
    EXPECT_EQ(dialog.size(), QSize(491, 151));
    const Ui_CImageSavingDlg& ui = dialog.Ui();
    EXPECT_EQ(ui.m_imagePathTextBox->text(), home.path() + "/Pictures");
    EXPECT_FALSE(ui.m_imagePathTextBox->isEnabled());
    EXPECT_EQ(ui.m_imagePath->text(), "...");
    QStringList formats;
    // Order matters as well as text, because the dialog reports the chosen format by its index.
    for (int i = 0; i < ui.m_formatComboBox->count(); ++i)
        formats << ui.m_formatComboBox->itemText(i);
    EXPECT_EQ(formats, QStringList({"Device Independent Bitmap (BMP)", "Joint Photographic Experts Group (JPEG)",
                                    "Tagged Image File Format (TIFF)", "Portable Network Graphics (PNG)"}));
    EXPECT_TRUE(QDir(home.path() + "/Pictures").exists());
    CImageSavingDlg again; // an existing folder is fine
    EXPECT_EQ(again.Ui().m_imagePathTextBox->text(), home.path() + "/Pictures");
}

TEST_F(ImageSavingDlg, ReportsAChosenFolderAndTheFormatIndex)
{
    CImageSavingDlg dialog;
    QSignalSpy paths(&dialog, &CImageSavingDlg::OnRecordingPathChange);
    QSignalSpy formats(&dialog, &CImageSavingDlg::OnRecordingFormatChange);

    // Captured by reference, so assigning it later changes the handler's next reply. While empty
    // it stands for a cancel, which must neither emit a signal nor alter the path shown.
    QString answer; // cancelled first
    SFileRequest asked;
    CFileChooser::SetHandler([&](const SFileRequest& request) {
        asked = request;
        return answer;
    });
    dialog.OnFolderBrowse();
    EXPECT_EQ(asked.kind, SFileRequest::Directory);
    EXPECT_EQ(asked.caption, "Choose directory where you want to save images");
    EXPECT_TRUE(paths.isEmpty());
    EXPECT_EQ(dialog.Ui().m_imagePathTextBox->text(), home.path() + "/Pictures");

    answer = "/data/line 3";
    dialog.Ui().m_imagePath->click(); // the button's release browses
    ASSERT_EQ(paths.size(), 1);
    EXPECT_EQ(paths.front().front().toString(), "/data/line 3");
    EXPECT_EQ(dialog.Ui().m_imagePathTextBox->text(), "/data/line 3");

    // The combo box reports 2 through its own signal. The direct calls with 7 and -1 lie outside
    // the four entries, 0 to 3, and both are reported as 0.
    dialog.Ui().m_formatComboBox->setCurrentIndex(2);
    dialog.OnImageFormatChanged(7);
    dialog.OnImageFormatChanged(-1);
    ASSERT_EQ(formats.size(), 3);
    EXPECT_EQ(formats[0].front().toInt(), 2);
    EXPECT_EQ(formats[1].front().toInt(), 0);
    EXPECT_EQ(formats[2].front().toInt(), 0);

    const IDevice none;
    EXPECT_EQ(dialog.GetConnectedModel().GetHandle(), none.GetHandle());
}

} // namespace
} // namespace ovra

namespace ovra {
namespace {

// A file dialog asked without a folder of its own (or with the working
// folder) opens in the folder last chosen, and in the user's home before
// anything was chosen; a folder of the request's own is kept.
TEST(FileChooser, OpensInTheLastFolderChosenOrHome)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList asked;
    QString answer;
    CFileChooser::SetHandler([&](const SFileRequest& request) {
        asked << request.folder;
        return answer;
    });
    // Checked only for being absolute, so the result holds even if an earlier test in this process
    // has already chosen a folder.
    CFileChooser::Choose(nullptr, {SFileRequest::Save, "Save image", QString(), "*.png"});
    ASSERT_EQ(asked.size(), 1);
    EXPECT_FALSE(asked.back().isEmpty());
    EXPECT_NE(asked.back(), ".");
    EXPECT_TRUE(QDir(asked.back()).isAbsolute()) << asked.back().toStdString();
    answer = dir.path() + "/image.png";
    CFileChooser::Choose(nullptr, {SFileRequest::Save, "Save image", QString(), "*.png"});
    // The chosen file's folder is now remembered; the empty answer makes the remaining requests
    // cancels.
    answer.clear();
    CFileChooser::Choose(nullptr, {SFileRequest::Open, "Firmware", QStringLiteral("."), "*.fw_update"});
    EXPECT_EQ(asked.back(), dir.path());
    CFileChooser::Choose(nullptr, {SFileRequest::Open, "Layout", QStringLiteral("/etc"), "*.ini"});
    EXPECT_EQ(asked.back(), "/etc");
    // No fixture does this here, and the handler refers to this test's locals.
    CFileChooser::SetHandler(nullptr);
}

} // namespace
} // namespace ovra
