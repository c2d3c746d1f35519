// GUI layout files on the offscreen platform over the real library in the
// test's empty namespace: the stock layout at first start, the custom layout
// across a restart, a broken layout falling back to the stock one, names and
// the folder the dialogs start in.
#include <gtest/gtest.h>

#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include "CAsk.h"
#include "CFileChooser.h"
#include "COpticoreClient.h"
#include "NetnsFixture.h"
#include "QtTestApp.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;

// Runs a real client window per test and checks which docks it shows and what it leaves in the ini
// files. SetUp() points the client at a temporary folder and puts handlers in place of its
// dialogs; the file handler records each request and returns `answer`, so a test sets `answer`
// before it triggers a menu action. Start() plays a program restart: it drops the window, keeps
// just the layout type in InitGUI.ini and waits for a new window to write the rest.
class LayoutFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt reads the platform when the application object is made, so this has to come before
        // TestApp().
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        test::TestApp();
        test::AssertOnlyOwnInterfaces();
        ASSERT_TRUE(custom.isValid());
        setenv("OPTICORE_CUSTOM_PATH", QFile::encodeName(custom.path()).constData(), 1);
        InitCameraAPI();
        InitImageProcAPI();
        CAsk::SetHandler([](const SAskRequest&) {});
        // The handler captures this fixture, so TearDown() has to clear it before the fixture goes
        // away.
        CFileChooser::SetHandler([this](const SFileRequest& request) {
            requests.push_back(request);
            return answer;
        });
    }
    void TearDown() override
    {
        // The window goes first, while the handlers and both APIs are still in place.
        window.reset();
        CFileChooser::SetHandler(nullptr);
        CAsk::SetHandler(nullptr);
        ExitImageProcAPI();
        ExitCameraAPI();
        unsetenv("OPTICORE_CUSTOM_PATH");
    }

    // Starts a window and waits for its start-up layout step, which always
    // writes [main] into InitGUI.ini (only [init] is kept from before).
    void Start()
    {
        // Closing the old window before Type() is read means that anything it writes on closing is
        // already in the file and cannot land in the new one.
        window.reset();
        const QString type = Type();
        // A [main] left from the previous run would end the wait below at once, before the new
        // window has done its start-up step.
        QFile::remove(InitFile());
        // On a first start the type is empty and no file is written, so the client meets a folder
        // without InitGUI.ini.
        if (!type.isEmpty())
            WriteFile(InitFile(), "[init]\ntype=" + type.toUtf8() + "\n");
        window = std::make_unique<COpticoreClient>();
        window->show();
        ASSERT_TRUE(test::ProcessUntil([this] { return ReadFile(InitFile()).contains("[main]"); }, 10s));
        QCoreApplication::processEvents();
    }
    static QByteArray ReadFile(const QString& name)
    {
        QFile file(name);
        // A file that does not exist yet reads as empty, so Start() can poll it from the first
        // moment.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void WriteFile(const QString& name, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(name).absolutePath());
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QString InitFile() const { return custom.filePath("ini/InitGUI.ini"); }
    QString CustomFile() const { return custom.filePath("ini/CustomGUI.ini"); }
    QString Type() const { return QSettings(InitFile(), QSettings::IniFormat).value("init/type").toString(); }
    QDockWidget* Dock(const QString& title) const { return window->findChild<QDockWidget*>(title); }
    QAction* Action(const QString& text) const
    {
        // The text is compared with its shortcut mark, so callers pass "&Reset GUI", not "Reset
        // GUI".
        for (QAction* action : window->findChildren<QAction*>())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    QStringList Leftovers() const
    {
        // A name that begins with a dot counts as hidden on Linux, and without QDir::Hidden the
        // list would be empty whatever is there.
        return QDir(custom.filePath("ini")).entryList({".layout-*"}, QDir::Files | QDir::Hidden);
    }

    QTemporaryDir custom;
    // What the next file dialog returns; empty stands for a cancelled one.
    QString answer;
    std::vector<SFileRequest> requests;
    std::unique_ptr<COpticoreClient> window;
};

TEST_F(LayoutFiles, FirstStartKeepsStockAndTheDefaultSurvivesARestart)
{
    Start();
    EXPECT_EQ(Type(), "stock");
    {
        QSettings stock(InitFile(), QSettings::IniFormat);
        EXPECT_FALSE(stock.value("main/state").toByteArray().isEmpty());
        for (const char* group : {"devices", "properties", "genicam", "settings", "histogram", "log", "image"})
            EXPECT_TRUE(stock.contains(QString(group) + "/geometry")) << group;
    }
    EXPECT_FALSE(QFile::exists(CustomFile()));
    ASSERT_TRUE(Dock("Devices")->isVisibleTo(window.get()));

    Dock("Devices")->hide();
    Action("&Save GUI as Default")->trigger();
    EXPECT_EQ(Type(), "custom");
    ASSERT_TRUE(QFile::exists(CustomFile()));

    Start(); // the stock arrangement first, then the custom one
    EXPECT_EQ(Type(), "custom");
    EXPECT_FALSE(Dock("Devices")->isVisibleTo(window.get()));
    // Start() had cut the file down to [init], so this state was written by the new window.
    EXPECT_TRUE(QSettings(InitFile(), QSettings::IniFormat).contains("main/state"));

    Action("&Reset GUI")->trigger();
    EXPECT_EQ(Type(), "stock");
    EXPECT_TRUE(Dock("Devices")->isVisibleTo(window.get()));
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(' ').toStdString();
}

TEST_F(LayoutFiles, ABrokenLayoutFallsBackToTheStockLayout)
{
    Start();
    Dock("Devices")->hide();
    Action("&Save GUI as Default")->trigger();
    // One file has a state key with useless bytes, one cannot be parsed into keys, and one exists
    // but holds nothing.
    const struct
    {
        const char* name;
        QByteArray content;
    } broken[] = {
        {"garbage state", "[main]\nstate=@ByteArray(\\0\\0\\0\\xff\\0\\0\\0\\0\\xfd)\n"},
        {"not an ini file", QByteArray(5000, '\xff')},
        {"empty", QByteArray()},
    };
    for (const auto& c : broken) {
        WriteFile(CustomFile(), c.content);
        Start();
        EXPECT_TRUE(Dock("Devices")->isVisibleTo(window.get())) << c.name;
        // The fallback leaves the chosen type alone, so the next round tries the custom file
        // again.
        EXPECT_EQ(Type(), "custom") << c.name;
        // Column 4, counted from 0, holds the message. Exactly one row means the failure is
        // reported, and reported once per start.
        const auto rows = window->LogTree()->findItems("could not be restored", Qt::MatchContains, 4);
        EXPECT_EQ(rows.size(), 1) << c.name;
    }
    // Loading a broken file by name also gives the stock layout.
    Dock("Devices")->hide();
    answer = CustomFile();
    Action("&Load GUI from file")->trigger();
    EXPECT_TRUE(Dock("Devices")->isVisibleTo(window.get()));
}

TEST_F(LayoutFiles, SavedNamesEndInIniAndTheDialogsFollowTheLastFile)
{
    Start();
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    // The suffix check is case-sensitive: "mylayout.INI" does not count as ending in .ini and
    // becomes "mylayout.INI.ini", while "b.ini" stays as it is.
    const struct
    {
        QString chosen;
        QString written;
    } names[] = {
        {other.filePath("mylayout"), other.filePath("mylayout.ini")},
        {other.filePath("mylayout.INI"), other.filePath("mylayout.INI.ini")},
        {other.filePath("b.ini"), other.filePath("b.ini")},
    };
    for (const auto& n : names) {
        answer = n.chosen;
        Action("&Save GUI to file")->trigger();
        EXPECT_TRUE(QFile::exists(n.written)) << n.written.toStdString();
    }
    ASSERT_EQ(requests.size(), 3u);
    // No file has been chosen yet, so the first dialog opens in the layout folder; the second
    // already follows the first save into `other`.
    EXPECT_EQ(requests[0].folder, custom.filePath("ini"));
    EXPECT_EQ(requests[0].caption, "Save GUI layout");
    EXPECT_EQ(requests[0].filter, "Ini files (*.ini)");
    EXPECT_EQ(requests[1].folder, other.path());

    Dock("Devices")->hide();
    answer = other.filePath("b.ini");
    Action("&Load GUI from file")->trigger();
    EXPECT_TRUE(Dock("Devices")->isVisibleTo(window.get())); // b.ini was saved with it shown
    EXPECT_EQ(requests.back().caption, "Load GUI layout");
    answer.clear();
    Action("&Load GUI from file")->trigger(); // cancelled: nothing changes
    // The request is recorded before the handler answers, so this folder comes from the load of
    // b.ini, not from the cancelled dialog.
    EXPECT_EQ(requests.back().folder, other.path());
    EXPECT_TRUE(QDir(other.path()).entryList({".layout-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// Without a custom path (unset, or set but empty) the layouts go to the
// user's configuration folder, never to "/ini" at the filesystem root.
TEST_F(LayoutFiles, WithoutACustomPathTheLayoutsGoToTheUsersConfigurationFolder)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing; the restore at the end relies on that difference.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()).constData(), 1);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/ini";
    // Stops the test before it removes or writes files if Qt does not follow the changed variable
    // into the temporary folder.
    ASSERT_TRUE(folder.startsWith(config.path())) << folder.toStdString();
    const struct
    {
        const char* name;
        bool set;
    } cases[] = {{"unset", false}, {"empty", true}};
    for (const auto& c : cases) {
        if (c.set)
            setenv("OPTICORE_CUSTOM_PATH", "", 1);
        else
            unsetenv("OPTICORE_CUSTOM_PATH");
        // Without this the second case would find the [main] written by the first and not wait for
        // its own window.
        QFile::remove(folder + "/InitGUI.ini");
        window = std::make_unique<COpticoreClient>();
        window->show();
        EXPECT_TRUE(test::ProcessUntil([&] { return ReadFile(folder + "/InitGUI.ini").contains("[main]"); }, 10s))
            << c.name;
        // An empty answer cancels the save; just the folder of the request matters here.
        answer.clear();
        requests.clear();
        Action("&Save GUI to file")->trigger();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].folder, folder) << c.name;
        window.reset();
    }
    if (oldConfig.isNull())
        unsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

} // namespace
} // namespace ovra
