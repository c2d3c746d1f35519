// The panel's parameter files through the real library: a saved group loads
// back; a corrupt file resets the group around the message and the folder is
// remembered; cancelled dialogs change and write nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "CFilterSettingsFiles.h"

namespace ovra {
namespace {

// Answers each dialog with the same preset path and records titles and messages in call order. An
// empty path plays the part of a cancelled dialog.
class CScriptedDialogs : public IFileDialogs
{
public:
    QString GetSaveFileName(const QString& title, const QString&) override { return Next(title); }
    QString GetOpenFileName(const QString& title, const QString&) override { return Next(title); }
    void ShowError(const QString& text) override { events << "message:" + text; }

    QString path;
    QStringList events;

private:
    QString Next(const QString& title)
    {
        events << title;
        return path;
    }
};

class FilterSettingsFiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { InitImageProcAPI(); }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // unusable folder.
        ASSERT_TRUE(dir.isValid());
        // The reset hook logs before it resets, so the tests can see how often and when it ran
        // relative to the message box.
        files.SetHooks(CFilterSettingsFiles::Matrix, {[this] {
                                                          events() << "reset";
                                                          ResetMatrixFilter(matrix);
                                                      },
                                                      [this] { events() << "show"; }});
        // Gamma gets a reset hook that leaves no event, and an empty second hook that loading must
        // tolerate. Its reset needs the white balance filter too.
        files.SetHooks(CFilterSettingsFiles::Gamma, {[this] { ResetGammaFilter(gamma, whiteBalance); }, {}});
    }
    QStringList& events() { return dialogs.events; }
    std::vector<double> Matrix() const
    {
        std::vector<double> m(9);
        matrix.GetMatrixParameters(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
        return m;
    }

    QTemporaryDir dir;
    CGammaFilter gamma;
    CWhiteBalanceFilter whiteBalance;
    CMatrixFilter matrix;
    CGimpFilter gimp;
    CScriptedDialogs dialogs;
    // Built from the filters and the dialogs, so it has to be declared after them: members are
    // initialised in declaration order and destroyed in reverse.
    CFilterSettingsFiles files{gamma, matrix, gimp, dialogs};
};

TEST_F(FilterSettingsFiles, SavedGroupsLoadBack)
{
    matrix.SetMatrixParameters(1, 2, 3, 4, 5, 6, 7, 8, 9);
    gamma.SetGammaParametersRGB(0.5, 1.5, 2.5);
    dialogs.path = dir.filePath("matrix.xml");
    files.Save(CFilterSettingsFiles::Matrix);
    dialogs.path = dir.filePath("gamma.xml");
    files.Save(CFilterSettingsFiles::Gamma);
    ASSERT_TRUE(QFile::exists(dir.filePath("matrix.xml")));
    ASSERT_TRUE(QFile::exists(dir.filePath("gamma.xml")));

    // Both groups go back to their defaults between saving and loading, so the values checked
    // below can only come from the files.
    ResetMatrixFilter(matrix);
    ResetGammaFilter(gamma, whiteBalance);
    dialogs.path = dir.filePath("matrix.xml");
    EXPECT_TRUE(files.Load(CFilterSettingsFiles::Matrix));
    EXPECT_EQ(Matrix(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    dialogs.path = dir.filePath("gamma.xml");
    EXPECT_TRUE(files.Load(CFilterSettingsFiles::Gamma));
    double v[9];
    bool inverse = true;
    gamma.GetGammaParametersRGB(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], inverse);
    EXPECT_DOUBLE_EQ(v[0], 0.5);
    EXPECT_DOUBLE_EQ(v[1], 1.5);
    EXPECT_DOUBLE_EQ(v[2], 2.5);
    EXPECT_TRUE(events().contains("Save Matrix values to XML file"));
    EXPECT_TRUE(events().contains("Load Gamma values from XML file"));
}

TEST_F(FilterSettingsFiles, CorruptFileResetsAroundTheMessageAndKeepsTheFolder)
{
    QFile corrupt(dir.filePath("corrupt.xml"));
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    // Both elements are left open, so this is not well-formed XML and the load must fail.
    corrupt.write("<CSimpleMatrixMultRGBParams><Matrix00>");
    corrupt.close();
    // Nines differ from the defaults in each element, so the reset is visible in the result.
    matrix.SetMatrixParameters(9, 9, 9, 9, 9, 9, 9, 9, 9);
    dialogs.path = corrupt.fileName();
    EXPECT_FALSE(files.Load(CFilterSettingsFiles::Matrix));
    // The exact order counts: a reset before the message and another after it. "show" is missing,
    // so that hook is not called on a failed load.
    EXPECT_EQ(events(), (QStringList{"Load Matrix values from XML file", "reset",
                                     "message:" + CFilterSettingsFiles::CorruptFileText(), "reset"}));
    EXPECT_EQ(Matrix(), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // The folder is taken from the chosen path even though the file itself was rejected.
    EXPECT_EQ(files.XmlFolder(), QDir(dir.path()).absolutePath());
}

TEST_F(FilterSettingsFiles, CancelledDialogsChangeAndWriteNothing)
{
    matrix.SetMatrixParameters(2, 0, 0, 0, 2, 0, 0, 0, 2);
    dialogs.path.clear();
    EXPECT_FALSE(files.Load(CFilterSettingsFiles::Matrix));
    files.Save(CFilterSettingsFiles::Matrix);
    // Only the two titles appear: a cancelled load triggers neither reset nor show nor a message.
    EXPECT_EQ(events(), (QStringList{"Load Matrix values from XML file", "Save Matrix values to XML file"}));
    EXPECT_EQ(Matrix(), (std::vector<double>{2, 0, 0, 0, 2, 0, 0, 0, 2}));
    EXPECT_TRUE(files.XmlFolder().isEmpty());
}

TEST_F(FilterSettingsFiles, ResetsWriteTheDefaults)
{
    gimp.SetGimpParams(10, 20, 30, 40, "Cyan");
    ResetGimpFilter(gimp);
    // Only "Cyan" was changed, but each range is read back, so a reset that disturbed another
    // range would also fail.
    for (const char* range : kGimpRanges) {
        std::vector<double> values;
        gimp.GetGimpParams(values, range);
        EXPECT_EQ(values, (std::vector<double>{0, 0, 0, 0})) << range;
    }
    gamma.SetGammaParametersRGB(2, 2, 2);
    gamma.SetInverseGamma(true);
    whiteBalance.SetGainRGB(2, 3, 4);
    whiteBalance.SetAutoWhiteBalanceEnabled(true);
    ResetGammaFilter(gamma, whiteBalance);
    double v[9];
    bool inverse = true;
    gamma.GetGammaParametersRGB(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], inverse);
    // Gammas and gains return to 1 and offsets to 0. Resetting gamma also switches automatic white
    // balance off, as checked below.
    EXPECT_EQ(std::vector<double>(v, v + 9), (std::vector<double>{1, 1, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_FALSE(inverse);
    EXPECT_FALSE(whiteBalance.IsAutoWhiteBalanceEnabled());
}

} // namespace
} // namespace ovra
