// The main window on screens of common sizes and scales, with each font set
// a Debian desktop commonly has: its minimum size fits a laptop screen, and
// it stays inside the screen's available area, status bar included, as it
// opens and as cameras come. Each case is a process of its own (the scale
// and the fonts are read when the application starts), on a private Xvfb
// screen of its size; the window in each state goes to artefacts/client.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFont>
#include <QFontInfo>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionDockWidget>
#include <QTreeWidget>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <vector>

#include "CDemoRun.h"
#include "CImageBox.h"
#include "CImageScrollView.h"
#include "CStatusLabel.h"
#include "ClientTestPaths.h"
#include "ClientWindowFixture.h"
#include "FontSets.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;
using test::ProcessUntil;

// The whole frame, the status bar with it, lies inside the available area;
// the window as it is goes to artefacts/client/window-fit-<name>.png.
void ExpectInsideTheScreen(COpticoreClient& window, const QString& name)
{
    const std::string what = name.toStdString();
    const QRect available = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    EXPECT_TRUE(available.contains(frame))
        << what << ": window " << frame.width() << "x" << frame.height() << "+" << frame.x() << "+" << frame.y()
        << ", available " << available.width() << "x" << available.height() << "+" << available.x() << "+"
        << available.y() << ", minimum " << window.minimumSize().width() << "x" << window.minimumSize().height();
    const QStatusBar* status = window.statusBar();
    const QRect statusOnScreen(status->mapToGlobal(QPoint(0, 0)), status->size());
    EXPECT_TRUE(available.contains(statusOnScreen)) << what << ": status bar off the screen";
    const QString artefacts = test::ClientArtefactsFolder();
    QDir().mkpath(artefacts);
    window.grab().save(artefacts + "/window-fit-" + name + ".png");
}

// The window on a private Xvfb screen, with the look the program sets up in
// main and only the fonts of one set.
class CFitFixture : public test::CClientWindowFixture
{
protected:
    // Before anything of Qt's: fontconfig sees only this set.
    void UseFonts(const test::SFontSet& fonts)
    {
        if (QCoreApplication::instance()) {
            test::RunThisCaseInAProcessOfItsOwn();
            return;
        }
        const QString missing = test::UseFontSet(fonts);
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        sansFace = fonts.sansFace;
    }

    // The window on a screen of `screen` (Xvfb's WxHxD) at `scale`, whose
    // top `panel` rows (at scale 1) a desktop's panel takes.
    void Open(const char* screen, const char* scale, int panel = 0)
    {
        setenv("QT_SCALE_FACTOR", scale, 1);
        xvfb = std::make_unique<test::CXvfbServer>(screen);
        ASSERT_FALSE(xvfb->Display().empty()) << "Xvfb did not start";
        if (panel > 0) {
            ASSERT_TRUE(xvfb->ReserveTop(panel * std::atoi(scale)));
        }
        setenv("DISPLAY", xvfb->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        test::TestApp();
        test::UseTheProgramsLook();
        // The set is the one fontconfig gave (foundry names aside).
        ASSERT_EQ(QFontInfo(QApplication::font()).family().section(" [", 0, 0).toStdString(), sansFace);
        StartWindow();
        ASSERT_TRUE(ProcessUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10s));
    }
    void TearDown() override
    {
        CClientWindowFixture::TearDown();
        xvfb.reset();
        unsetenv("QT_SCALE_FACTOR");
    }

    std::unique_ptr<test::CXvfbServer> xvfb;
    std::string sansFace;
};

std::string FontSetName(const ::testing::TestParamInfo<test::SFontSet>& info)
{
    return info.param.name;
}

class WindowFit : public CFitFixture, public ::testing::WithParamInterface<test::SFontSet>
{
protected:
    void SetUp() override { UseFonts(GetParam()); }

    void ExpectInsideTheScreen(const char* name)
    {
        ovra::ExpectInsideTheScreen(*window, QStringLiteral("%1-%2").arg(name, GetParam().name));
    }
};

TEST_P(WindowFit, TheDefaultSizeFitsAndTheMinimumFitsALaptopScreen)
{
    ASSERT_NO_FATAL_FAILURE(Open("1680x1050x24", "1"));
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
    EXPECT_LT(minimum.height(), 600) << minimum.width() << "x" << minimum.height();
    EXPECT_LT(minimum.width(), 600) << minimum.width() << "x" << minimum.height();
    ExpectInsideTheScreen("default");
}

TEST_P(WindowFit, OpensInsideA1366x768Screen)
{
    ASSERT_NO_FATAL_FAILURE(Open("1366x768x24", "1"));
    ExpectInsideTheScreen("1366x768");
}

TEST_P(WindowFit, OpensInsideTheScreenAtScaleTwo)
{
    ASSERT_NO_FATAL_FAILURE(Open("1680x1050x24", "2"));
    ExpectInsideTheScreen("scale-2");
}

INSTANTIATE_TEST_SUITE_P(, WindowFit, ::testing::ValuesIn(test::kFontSets), FontSetName);

// The window through the states a first day brings, on a laptop screen
// (1366 x 768, a desktop panel along its top) and on the same screen at
// twice the scale, with each common font set: before a connect, with one camera connected and streaming, with
// the log shown, and in the demo run (preview and floating displays) with a
// second camera. Two simulated cameras, each in a peer namespace.
struct SFitCase
{
    const char* screen;
    const char* scale;
    test::SFontSet fonts;
};

std::string FitCaseName(const ::testing::TestParamInfo<SFitCase>& info)
{
    return std::string("scale") + info.param.scale + "_" + info.param.fonts.name;
}

class WindowFitInEveryState : public CFitFixture, public ::testing::WithParamInterface<SFitCase>
{
protected:
    void SetUp() override
    {
        UseFonts(GetParam().fonts);
        if (IsSkipped())
            return;
        for (int i = 0; i < 2; ++i) {
            test::SSimCameraConfig config;
            config.serial = "fit0" + std::to_string(i + 1);
            config.mac += i; // the library keys devices by MAC
            config.stream.sensorWidth = config.stream.width = 1280;
            config.stream.sensorHeight = config.stream.height = 1024;
            config.stream.frameRateHz = 10.0F;
            const std::string net = "10.87." + std::to_string(i);
            auto camera = test::OpenSimCamera(network, i == 0 ? "vfit0" : "vfit1", net + ".1/24", net + ".2", config);
            ASSERT_NE(camera, nullptr);
            cameras.push_back(std::move(camera));
        }
        ASSERT_NO_FATAL_FAILURE(Open(GetParam().screen, GetParam().scale, kPanel));
        ASSERT_EQ(window->screen()->availableGeometry().top(), kPanel) << "the panel's rows are not left out";
    }

    // A desktop's panel along the top, as common desktops have.
    static constexpr int kPanel = 40;

    // Lets the layout settle (the docks share their room in a posted call,
    // the X server confirms the sizes), then checks the fit in that state.
    void ExpectFits(const char* state)
    {
        ProcessUntil(
            [&] {
                return window->screen()->availableGeometry().contains(window->frameGeometry()) &&
                       window->StatusLabel()->toolTip().isEmpty();
            },
            3s);
        QCoreApplication::processEvents();
        const QString name = QStringLiteral("%1-scale%2-%3").arg(state, GetParam().scale, GetParam().fonts.name);
        ovra::ExpectInsideTheScreen(*window, name);
        // The status text is shown whole (the label elides only what it
        // cannot show, and then offers the whole text as its tooltip).
        EXPECT_TRUE(window->StatusLabel()->toolTip().isEmpty())
            << state << ": status text cut: " << window->StatusLabel()->FullText().toStdString();
        ExpectTreeRoom(state);
    }

    // The left column's height and the feature tree's, once the docks have
    // been shared for the column as it is and have taken their new sizes.
    struct SColumn
    {
        int column = 0;
        int tree = 0;
        QString docks;
    };
    SColumn SettledColumn()
    {
        // Measured right after the check: a posted event handled in between
        // (the status bar taking a second row) could change the column.
        EXPECT_TRUE(ProcessUntil(
            [&] {
                QCoreApplication::sendPostedEvents();
                return window->DockRoomSettled();
            },
            10s));
        SColumn settled;
        for (QDockWidget* dock : window->findChildren<QDockWidget*>())
            if (dock->isVisible() && !dock->isFloating() && window->dockWidgetArea(dock) == Qt::LeftDockWidgetArea) {
                settled.column += dock->height();
                settled.docks += QStringLiteral(" %1 %2").arg(dock->objectName()).arg(dock->height());
            }
        settled.tree = window->PropertiesDlg()->Browser()->height();
        return settled;
    }

    // The feature tree, where the user works, shows a third of its column
    // or eight rows, whichever is less: the other docks give up height first.
    void ExpectTreeRoom(const char* state)
    {
        const SColumn settled = SettledColumn();
        const int row = window->PropertiesDlg()->Browser()->fontMetrics().height() + 4;
        EXPECT_GE(settled.tree, qMin(settled.column / 3, 8 * row))
            << state << ": feature tree " << settled.tree << " of a column of " << settled.column << ":"
            << settled.docks.toStdString();
    }

    // Finds the two cameras, connects the first and waits for its image.
    void ConnectFirstCamera()
    {
        ASSERT_TRUE(test::SearchUntilListed(*window, 2));
        window->DeviceTree()->setCurrentItem(window->DeviceTree()->topLevelItem(0));
        ASSERT_NO_FATAL_FAILURE(test::ConnectAndStartSelected(*window));
        ASSERT_TRUE(ProcessUntil([&] { return window->ImageBox()->HasImage(); }, 10s));
    }
};

TEST_P(WindowFitInEveryState, FitsTheScreenBeforeAndAfterConnectWithLogDemoRunAndTwoCameras)
{
    ExpectFits("start");
    ASSERT_NO_FATAL_FAILURE(ConnectFirstCamera());
    ExpectFits("connected");
    // The feature tree has the room the other docks leave.
    const QWidget* tree = window->PropertiesDlg()->Browser();
    ProcessUntil([&] { return tree->height() >= window->height() / 4; }, 3s);
    EXPECT_GE(tree->height(), window->height() / 4) << "feature tree " << tree->height() << " of " << window->height();

    window->findChild<QDockWidget*>("Log")->show();
    ExpectFits("log");
    window->findChild<QDockWidget*>("Log")->hide();
    ExpectTreeRoom("log hidden");

    CDemoRun* demo = CDemoRun::FromArguments({"OpticoreClient", "--demo", "0"}, window.get());
    ASSERT_NE(demo, nullptr);
    demo->Start();
    ASSERT_TRUE(ProcessUntil(
        [&] {
            const auto& records = window->ConnectedDevices();
            return records.size() == 2 && records.back()->previewBox->HasImage() &&
                   records.back()->floatingAction->isChecked();
        },
        30s));
    ExpectFits("demo-two-cameras");
}

// The feature tree's room does not depend on whether the image-processing
// panel holds its camera's tabs before or after the docks share the column:
// the share follows the panel as it ends up, in either order.
TEST_P(WindowFitInEveryState, TheFeatureTreeKeepsItsRoomWhicheverComesFirstPanelOrShare)
{
    ASSERT_TRUE(test::SearchUntilListed(*window, 2));
    window->DeviceTree()->setCurrentItem(window->DeviceTree()->topLevelItem(0));
    ASSERT_NO_FATAL_FAILURE(test::ConnectAndStartSelected(*window));
    ExpectFits("order-connected");
    CImageProcessingDlgBase* panel = window->CurrentImageProcessingDlg();
    ASSERT_NE(panel, nullptr);
    struct SOrder
    {
        const char* name;
        bool filledFirst;
    };
    for (const SOrder& order :
         {SOrder{"panel filled after the share", false}, SOrder{"panel filled before the share", true}}) {
        panel->RemoveTabs();
        if (order.filledFirst) {
            panel->ArrangeTabs();
            window->ShareDockRoom();
        } else {
            window->ShareDockRoom();
            panel->ArrangeTabs();
        }
        ExpectTreeRoom(order.name);
        // What the docks hold is what a share makes of them as they are now.
        const SColumn before = SettledColumn();
        window->ShareDockRoom();
        const SColumn after = SettledColumn();
        if (after.column == before.column) {
            EXPECT_EQ(after.tree, before.tree) << order.name << ": the share did not follow the panel";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, WindowFitInEveryState,
                         ::testing::Values(SFitCase{"1366x768x24", "1", test::kFontSets[0]},
                                           SFitCase{"1366x768x24", "1", test::kFontSets[1]},
                                           SFitCase{"1366x768x24", "1", test::kFontSets[2]},
                                           SFitCase{"2732x1536x24", "2", test::kFontSets[0]},
                                           SFitCase{"2732x1536x24", "2", test::kFontSets[1]},
                                           SFitCase{"2732x1536x24", "2", test::kFontSets[2]}),
                         FitCaseName);

// Where the central image's zoom and the preview's parts sit, on a laptop's
// and a desktop's screen with each common font set, in the same window as
// the fit tests use.
class WindowGeometry : public WindowFitInEveryState
{
protected:
    // Rows between the image box's bottom edge and the zoom text's top;
    // a horizontal bar beside the text may be the taller of the two.
    int ZoomTextBelowImage() const
    {
        const auto* view = qobject_cast<CImageScrollView*>(window->centralWidget());
        const QLabel* zoom = view->ZoomLabel();
        const QWidget* box = window->ImageBox();
        const int textTop = zoom->mapTo(view, QPoint(0, (zoom->height() - zoom->fontMetrics().height()) / 2)).y();
        return textTop - box->mapTo(view, QPoint(0, box->height())).y();
    }
    void ExpectZoomUnderImage(const char* state)
    {
        const auto* view = qobject_cast<CImageScrollView*>(window->centralWidget());
        ASSERT_NE(view, nullptr);
        const int slack = view->HorizontalBar()->sizeHint().height();
        const auto under = [&] { return ZoomTextBelowImage() >= 0 && ZoomTextBelowImage() <= slack; };
        ProcessUntil(under, 3s);
        EXPECT_TRUE(under()) << state << ": zoom text " << ZoomTextBelowImage() << " px below the image box";
    }
};

TEST_P(WindowGeometry, TheZoomSitsRightUnderTheImageBeforeAndAfterTheFirstImage)
{
    ExpectFits("zoom-start");
    ExpectZoomUnderImage("before the first image");
    ASSERT_NO_FATAL_FAILURE(ConnectFirstCamera());
    ExpectFits("zoom-connected");
    ExpectZoomUnderImage("after the first image");
}

// The dock's title and the camera's caption show whole, or elided with the
// whole text as tooltip; the camera's panel starts at the dock's top.
TEST_P(WindowGeometry, ThePreviewShowsItsTitlesAndStartsAtTheTopOfItsDock)
{
    ASSERT_NO_FATAL_FAILURE(ConnectFirstCamera());
    window->PreviewDock()->show();
    const COpticoreClientBase::ConnectedDevice* record = window->ConnectedDevices().front();
    ASSERT_TRUE(ProcessUntil([&] { return record->previewBox->HasImage(); }, 10s));
    ExpectFits("preview");

    QDockWidget* dock = window->PreviewDock();
    QStyleOptionDockWidget option;
    option.initFrom(dock);
    option.rect = QRect(0, 0, dock->width(), dock->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, dock));
    option.title = dock->windowTitle();
    option.closable = dock->features().testFlag(QDockWidget::DockWidgetClosable);
    option.movable = dock->features().testFlag(QDockWidget::DockWidgetMovable);
    option.floatable = dock->features().testFlag(QDockWidget::DockWidgetFloatable);
    const int titleRoom = dock->style()->subElementRect(QStyle::SE_DockWidgetTitleBarText, &option, dock).width();
    EXPECT_GE(titleRoom, dock->fontMetrics().horizontalAdvance(dock->windowTitle())) << "dock title cut";

    const QLabel* caption = record->caption;
    const auto* scroll = qobject_cast<QScrollArea*>(dock->widget());
    ASSERT_NE(scroll, nullptr);
    const QRect captionInView(caption->mapTo(scroll->viewport(), QPoint(0, 0)), caption->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(captionInView))
        << "caption " << captionInView.width() << " px at " << captionInView.x() << " in a view "
        << scroll->viewport()->width() << " px wide";
    const int textWidth = caption->fontMetrics().horizontalAdvance(caption->text());
    if (caption->toolTip().isEmpty()) {
        EXPECT_GE(caption->contentsRect().width(), textWidth) << "caption cut: " << caption->text().toStdString();
    } else {
        EXPECT_TRUE(caption->text().endsWith(QChar(0x2026))) << caption->text().toStdString();
        EXPECT_LE(textWidth, caption->contentsRect().width()) << caption->text().toStdString();
    }

    const int band = record->previewPanel->mapTo(scroll->viewport(), QPoint(0, 0)).y();
    EXPECT_EQ(band, 0) << "the preview starts " << band << " px below its dock's top";
}

// After a search the device list shows every camera found, whole: each row
// in view, no column past its edge.
TEST_P(WindowGeometry, AfterASearchTheDeviceListShowsEveryCameraWhole)
{
    ASSERT_TRUE(test::SearchUntilListed(*window, 2));
    QTreeWidget* list = window->DeviceTree();
    const auto whole = [&] {
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            if (!list->viewport()->rect().contains(list->visualItemRect(list->topLevelItem(row))))
                return false;
        return !list->horizontalScrollBar()->isVisible();
    };
    ProcessUntil(
        [&] {
            QCoreApplication::sendPostedEvents();
            return whole() && window->DockRoomSettled();
        },
        3s);
    ExpectFits("searched");
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        const QRect shown = list->visualItemRect(list->topLevelItem(row));
        EXPECT_TRUE(list->viewport()->rect().contains(shown))
            << "row " << row << " at " << shown.y() << ".." << shown.bottom() << " of a view "
            << list->viewport()->width() << "x" << list->viewport()->height();
    }
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << "a column runs past the list";
}

// A red message of the status bar (a recording that cannot write) shows
// whole, reason and all, and leaves the status text whole beside it.
TEST_P(WindowGeometry, ARedStatusMessageAndTheStatusTextShowWhole)
{
    ASSERT_NO_FATAL_FAILURE(ConnectFirstCamera());
    CStatusLabel* failure = window->RecordFailureLabel();
    failure->SetStatus(QStringLiteral("Recording could not write the image file /home/user/Pictures/OVRA01_000017.bmp; "
                                      "frames are being lost. The folder does not let this user write there."));
    failure->show();
    ProcessUntil([&] { return failure->isVisible() && failure->toolTip().isEmpty(); }, 5s);
    ExpectFits("red-message");
    EXPECT_TRUE(failure->toolTip().isEmpty()) << "red message cut: " << failure->text().toStdString();
}

// The floating display opens off the central image view, on the screen,
// with the whole camera image fitted into it (not at 1:1 from its corner).
TEST_P(WindowGeometry, TheFloatingDisplayOpensOffTheImageWithTheImageFitted)
{
    ASSERT_NO_FATAL_FAILURE(ConnectFirstCamera());
    const COpticoreClientBase::ConnectedDevice* record = window->ConnectedDevices().front();
    record->floatingAction->setChecked(true);
    QWidget* dock = record->floatingDock;
    CImageBox* box = record->floatingBox;
    // The image's size on the screen at the box's zoom.
    const auto shown = [&] { return QSizeF(box->Image().size()) * box->Zoom(); };
    const auto fitted = [&] {
        const QSizeF size = shown();
        return box->HasImage() && size.width() <= box->width() + 0.5 && size.height() <= box->height() + 0.5 &&
               (size.width() >= box->width() - 1.5 || size.height() >= box->height() - 1.5);
    };
    const QWidget* view = window->centralWidget();
    const auto offTheImage = [&] {
        return !dock->frameGeometry().intersects(QRect(view->mapToGlobal(QPoint(0, 0)), view->size()));
    };
    ProcessUntil([&] { return dock->isVisible() && fitted() && offTheImage(); }, 10s);
    const QRect frame = dock->frameGeometry();
    const QRect image(view->mapToGlobal(QPoint(0, 0)), view->size());
    const auto rect = [](const QRect& r) {
        return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
    };
    EXPECT_TRUE(window->screen()->availableGeometry().contains(frame)) << "display " << rect(frame);
    EXPECT_FALSE(frame.intersects(image)) << "display " << rect(frame) << " over the image view " << rect(image);
    EXPECT_TRUE(fitted()) << "image shown " << shown().width() << "x" << shown().height() << " at zoom " << box->Zoom()
                          << " in a box of " << box->width() << "x" << box->height();
    ExpectFits("floating-display");
}

INSTANTIATE_TEST_SUITE_P(
    , WindowGeometry,
    ::testing::Values(
        SFitCase{"1366x768x24", "1", test::kFontSets[0]}, SFitCase{"1366x768x24", "1", test::kFontSets[1]},
        SFitCase{"1366x768x24", "1", test::kFontSets[2]}, SFitCase{"1920x1080x24", "1", test::kFontSets[0]},
        SFitCase{"1920x1080x24", "1", test::kFontSets[1]}, SFitCase{"1920x1080x24", "1", test::kFontSets[2]}),
    [](const ::testing::TestParamInfo<SFitCase>& info) {
        return std::string(info.param.screen).substr(0, std::string(info.param.screen).rfind('x')) + "_" +
               info.param.fonts.name;
    });

} // namespace
} // namespace ovra
