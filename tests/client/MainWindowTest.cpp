// The main window on the offscreen platform over the real library, started
// in the test's empty private namespace (no camera): its frame at start, the
// help and about entries, the preview arrangement and the log slots.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QScrollBar>
#include <QUrl>

#include <memory>

#include "ClientTestPaths.h"
#include "CAboutDlg.h"
#include "CAsk.h"
#include "CImageBox.h"
#include "HelpContent.h"
#include "COpticoreClient.h"
#include "CopyToQImage.h"
#include "NetnsFixture.h"
#include "QtTestApp.h"
#include "panels/ImageProcessingRules.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;

class CUrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls.append(url); }
};

// Reaches the device-handling guard of the window.
class CGuardProbe : public COpticoreClient
{
public:
    void Run(std::function<void()> body) { Guarded(std::move(body)); }
    bool Free() const { return deviceHandlingFree; }
    TInterfaceBase<IImageBitmapInterface, void*>
    ToDisplayDepth(const TInterfaceBase<IImageBitmapInterface, void*>& bitmap)
    {
        return CnvToStdPixelFormat(bitmap);
    }
};

class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        test::TestApp();
        test::AssertOnlyOwnInterfaces();
        InitCameraAPI();
        InitImageProcAPI();
        CAsk::SetHandler([this](const SAskRequest& request) { asked.push_back(request); });
        window = std::make_unique<COpticoreClient>();
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        CAsk::SetHandler(nullptr);
        ExitImageProcAPI();
        ExitCameraAPI();
    }

    QAction* Action(const QString& text) const
    {
        for (QAction* action : window->findChildren<QAction*>())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    std::vector<SAskRequest> asked;
    std::unique_ptr<COpticoreClient> window;
};

TEST_F(MainWindow, StartsWithTheDeviceActionsOffAndAnEmptyDisplaysMenu)
{
    EXPECT_TRUE(asked.empty()) << "the library's own version is supported";
    EXPECT_EQ(window->windowTitle(), "DAVODO Zirira OpticoreClient");
    for (const char* text : {"Set Ip To Device", "Connect Device", "Disconnect Device", "Firmware Update"}) {
        ASSERT_NE(Action(text), nullptr) << text;
        EXPECT_FALSE(Action(text)->isEnabled()) << text;
    }
    EXPECT_TRUE(Action("&Display Enable")->isChecked());
    EXPECT_FALSE(window->DisplaysMenu()->isEnabled());
    QAction* last = window->ViewMenu()->actions().back();
    EXPECT_FALSE(last->isVisible());
    EXPECT_FALSE(last->isEnabled());
    EXPECT_EQ(last, window->FloatingDisplayAction());

    QStringList menus;
    for (QAction* action : window->menuBar()->actions())
        menus << (action->isSeparator() ? "|" : action->text());
    EXPECT_EQ(menus, QStringList({"&File", "&View", "&Control", "|", "&Displays", "|", "&Help"}));
    for (const char* bar : {"Control", "Image", "View", "GUI layout", "Recording"})
        EXPECT_NE(window->findChild<QToolBar*>(bar), nullptr) << bar;
    for (const char* dock : {"Preview", "Devices", "Device Property Info", "API Settings", "Histogram", "Log",
                             "Device Properties", "Image Processing Properties"})
        EXPECT_NE(window->findChild<QDockWidget*>(dock), nullptr) << dock;
    QTreeWidget* tree = window->DeviceTree();
    EXPECT_EQ(tree->headerItem()->text(0), "Interface");
    EXPECT_EQ(tree->headerItem()->text(2), "Serial Number");
    // Each column as wide as its title (the layout test checks the rows).
    for (int column = 0; column < tree->columnCount(); ++column)
        EXPECT_GE(tree->columnWidth(column), tree->header()->sectionSizeHint(column)) << column;
    EXPECT_EQ(window->LogTree()->columnCount(), 5);
    EXPECT_EQ(window->LogTree()->headerItem()->text(4), "Message text");
}

// Every button of every toolbar carries a picture (the find button's
// pop-up entries and plain menu entries may go without).
TEST_F(MainWindow, EveryToolbarActionHasAnIcon)
{
    int buttons = 0;
    for (QToolBar* bar : window->findChildren<QToolBar*>()) {
        for (QAction* action : bar->actions()) {
            if (action->isSeparator())
                continue;
            ++buttons;
            QIcon icon = action->icon();
            if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
                icon = button->icon();
            EXPECT_FALSE(icon.isNull()) << bar->objectName().toStdString() << ": " << action->text().toStdString();
        }
    }
    EXPECT_GE(buttons, 15);
    for (const char* text : {"Firmware Update", "&Image record settings"}) {
        ASSERT_NE(Action(text), nullptr) << text;
        EXPECT_FALSE(Action(text)->icon().isNull()) << text;
    }
}

TEST_F(MainWindow, HelpOpensTheFileUrlOrWarnsWithTheEscapedPath)
{
    QTemporaryDir folder(QDir::tempPath() + "/help #?<b>XXXXXX");
    ASSERT_TRUE(folder.isValid());
    setenv("OPTICORE_DOC_PATH", folder.path().toLocal8Bit().constData(), 1);
    const QString path = folder.path() + "/API/htmlAPI/index.html";

    window->OnHelp();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "DAVODO Zirira OpticoreClient");
    EXPECT_EQ(asked[0].text,
              "<p align='center'>Unable to open Help file at location<br>" + path.toHtmlEscaped() + "</p>");

    ASSERT_TRUE(QDir().mkpath(folder.path() + "/API/htmlAPI"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    CUrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    // F1 reaches the help from the window.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F1);
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls.front().toLocalFile(), path);

    // A desktop without a program for the page: the window says so, with
    // the documentation's path.
    asked.clear();
    SetDesktopUrlOpener([](const QUrl&) { return false; });
    QTest::keyClick(window.get(), Qt::Key_F1);
    SetDesktopUrlOpener(nullptr);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].format, Qt::PlainText);
    EXPECT_TRUE(asked[0].text.startsWith("No program was found to open the help")) << asked[0].text.toStdString();
    EXPECT_TRUE(asked[0].text.endsWith("The documentation is at:\n" + path)) << asked[0].text.toStdString();
    unsetenv("OPTICORE_DOC_PATH");
}

TEST_F(MainWindow, AboutShowsNotInstalledWithoutTheFilterDriver)
{
    QString driver, client;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (!box)
            return;
        driver = box->findChild<QLabel*>("m_gevVersionLab")->text();
        client = box->findChild<QLabel*>("m_clientVersionLab")->text();
        box->reject();
    });
    window->OnAbout();
    EXPECT_EQ(driver, "Not installed");
    EXPECT_EQ(client, "3.3.2.0");
}

TEST_F(MainWindow, PreviewsRunInARowAtTheTopAndBottomAndWhenFloating)
{
    QBoxLayout* layout = window->PreviewLayout();
    window->ChangeAreaPreview(Qt::TopDockWidgetArea);
    EXPECT_EQ(layout->direction(), QBoxLayout::LeftToRight);
    window->ChangeAreaPreview(Qt::RightDockWidgetArea);
    EXPECT_EQ(layout->direction(), QBoxLayout::TopToBottom);
    window->ChangeAreaPreview(Qt::BottomDockWidgetArea);
    EXPECT_EQ(layout->direction(), QBoxLayout::LeftToRight);
    window->ChangeAreaPreview(Qt::LeftDockWidgetArea);
    window->PreviewFloatingChanged(true);
    EXPECT_EQ(layout->direction(), QBoxLayout::LeftToRight);
}

TEST_F(MainWindow, LogRowsNeedADeviceAndADroppedCameraStartsASearch)
{
    EventMessage message;
    message.text = "no camera";
    window->OnLog(IDevice(), message);
    EXPECT_EQ(window->LogTree()->topLevelItemCount(), 0);
    EXPECT_TRUE(window->LogMessages().empty());

    window->OnFindU3vDevices(); // the previous search type is kept for the next
    ASSERT_TRUE(test::ProcessUntil([&] { return window->SearchIdle(); }, 10s));
    message.text = "ab12";
    message.timestamp = 0;
    window->OnU3VDeviceDropped(IDevice(), message);
    ASSERT_EQ(window->LogTree()->topLevelItemCount(), 1);
    const QTreeWidgetItem* row = window->LogTree()->topLevelItem(0);
    EXPECT_EQ(row->text(1), "ab12");
    EXPECT_EQ(row->text(2), "ERROR");
    EXPECT_EQ(row->text(3), "NORMAL");
    EXPECT_EQ(row->text(4), "U3V device with serial number ab12 dropped connection.");
    EXPECT_FALSE(row->text(0).endsWith('\n'));
    EXPECT_FALSE(window->SearchIdle());
    EXPECT_EQ(window->SearchType(), ovra_DEVICE_TYPE_U3V);
    ASSERT_TRUE(test::ProcessUntil([&] { return window->SearchIdle(); }, 10s));
}

// A guarded handler entered again from inside the guard (as from a message
// box's event loop) must not spin: it runs once the holder has finished.
TEST_F(MainWindow, AGuardedHandlerEnteredFromInsideTheGuardRunsAfterIt)
{
    window.reset();
    CGuardProbe probe;
    std::vector<std::string> order;
    probe.Run([&] {
        order.push_back("outer begins");
        probe.Run([&] { order.push_back("inner"); });
        QCoreApplication::processEvents(); // a nested event loop while the guard is held
        order.push_back("outer ends");
    });
    EXPECT_TRUE(probe.Free());
    ASSERT_TRUE(test::ProcessUntil([&] { return order.size() == 3; }, 5s));
    EXPECT_EQ(order, std::vector<std::string>({"outer begins", "outer ends", "inner"}));
}

// Whether the widget as drawn holds a clearly red pixel.
bool ShowsRed(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                return true;
        }
    return false;
}

// The status text grows with the rates and the recording mark; the window
// keeps its size, the text is cut short with the whole of it as tooltip,
// and the mark is drawn red, not shown as markup.
TEST_F(MainWindow, StatusTextKeepsTheWindowSizeAndShowsTheRecordingMarkInRed)
{
    const QString artefacts = test::ClientArtefactsFolder();
    QDir().mkpath(artefacts);
    window->resize(640, 700);
    ASSERT_TRUE(test::ProcessUntil([&] { return window->width() == 640; }, 5s));
    CImageProcessingDlgBase* panel = window->CurrentImageProcessingDlg();
    ASSERT_NE(panel, nullptr);
    CStatusLabel* label = window->StatusLabel();
    ASSERT_NE(label, nullptr);
    QAction* record = Action("&Start recording");
    ASSERT_NE(record, nullptr);
    const struct
    {
        const char* name;
        bool recording;
    } cases[] = {{"recording", true}, {"not recording", false}};
    for (const auto& c : cases) {
        if (record->isChecked() != c.recording)
            record->trigger();
        panel->UpdateRecordingText(c.recording); // as the rate update passes it on
        ASSERT_TRUE(
            test::ProcessUntil([&] { return label->FullText().endsWith(RecordingStatusMark()) == c.recording; }, 10s))
            << c.name;
        QTest::qWait(50); // let a layout request run, if any
        EXPECT_EQ(window->width(), 640) << c.name;
        EXPECT_LE(label->width(), window->width()) << c.name;
        const QString tip = label->toolTip();
        EXPECT_TRUE(tip.startsWith("Image Size: ")) << c.name << ": " << tip.toStdString();
        EXPECT_FALSE(tip.contains('<')) << c.name << ": " << tip.toStdString();
        EXPECT_EQ(tip.endsWith("RECORDING"), c.recording) << c.name << ": " << tip.toStdString();
        EXPECT_EQ(ShowsRed(label), c.recording) << c.name;
        if (c.recording)
            window->grab().save(artefacts + "/status-recording-narrow-window.png");
    }
}

// BayerGR12Packed has no row of its own: the window takes it through
// "changebitdepth" to 16 bits, which the display shows by its upper bytes.
TEST_F(MainWindow, TwelveBitPackedBayerReachesTheDisplayThroughSixteenBits)
{
    window.reset();
    CGuardProbe probe;
    auto api = GetImageProcAPI();
    TInterfaceBase<IImageBitmapInterface, void*> packed;
    api.CreateBitmap(&packed);
    const uint32_t width = 6, height = 2;
    ASSERT_TRUE(packed.Resize(pixel::BayerGR12Packed, width, height, 0, 0));
    uint8_t* data = packed.GetRawData(0);
    for (uint32_t i = 0; i < packed.GetRawDataSize(); ++i)
        data[i] = uint8_t(0x20 + 7 * i);
    const auto shown = probe.ToDisplayDepth(packed);
    ASSERT_NE(shown.GetHandle(), packed.GetHandle());
    uint32_t type = 0;
    ASSERT_TRUE(shown.GetPixelType(type));
    EXPECT_EQ(type, pixel::BayerGR16);
    QImage image;
    CopyToQImage(image, shown);
    ASSERT_EQ(image.size(), QSize(int(width), int(height)));
    for (uint32_t p = 0; p < width * height; ++p) {
        const uint32_t group = p / 2;
        const uint8_t upper = data[3 * group + (p % 2 ? 2 : 0)];
        EXPECT_EQ(image.pixelIndex(int(p % width), int(p / width)), upper) << "pixel " << p;
    }
    // A format with a row of its own goes as it is.
    EXPECT_EQ(probe.ToDisplayDepth(shown).GetHandle(), shown.GetHandle());
    api.DestroyBitmap(packed);
}

} // namespace
} // namespace ovra

#include "MainWindowTest.moc"

namespace ovra {
namespace {

// A frame larger than the central box starts at 1:1 from its top-left
// corner; scroll bars reach every part of it, and the zoom is shown.
TEST_F(MainWindow, AnImageLargerThanTheCentralBoxHasScrollBarsAndItsZoomShown)
{
    QImage frame(1280, 1024, QImage::Format_Grayscale8);
    frame.fill(128);
    CImageBox* box = window->ImageBox();
    box->SetImage(&frame);
    box->update();
    QCoreApplication::processEvents();
    ASSERT_LT(box->width(), 1280);
    ASSERT_LT(box->height(), 1024);
    EXPECT_EQ(box->Zoom(), 1.0);
    EXPECT_EQ(box->Offset(), QPointF(0, 0));

    QScrollBar* bars[2] = {nullptr, nullptr};
    for (QScrollBar* bar : window->centralWidget()->findChildren<QScrollBar*>())
        if (bar->isVisibleTo(window.get()))
            bars[bar->orientation() == Qt::Horizontal ? 0 : 1] = bar;
    ASSERT_NE(bars[0], nullptr) << "no horizontal scroll bar";
    ASSERT_NE(bars[1], nullptr) << "no vertical scroll bar";
    EXPECT_EQ(bars[0]->value(), 0);
    bars[0]->setValue(bars[0]->maximum());
    bars[1]->setValue(bars[1]->maximum());
    // The image's far corner lies at the box's far corner.
    EXPECT_EQ(box->Offset(), QPointF(box->width() - 1280, box->height() - 1024));

    QLabel* zoom = nullptr;
    for (QLabel* label : window->centralWidget()->findChildren<QLabel*>())
        if (label->text().startsWith("Zoom: ") && label->isVisibleTo(window.get()))
            zoom = label;
    ASSERT_NE(zoom, nullptr) << "the zoom is not shown";
    EXPECT_EQ(zoom->text(), "Zoom: 100 %");
    const struct
    {
        int steps;
        const char* text;
    } zooms[] = {{-1, "Zoom: 67 %"}, {-2, "Zoom: 33 %"}, {+4, "Zoom: 150 %"}, {-16, "Zoom: 1.1 %"}};
    for (const auto& z : zooms) {
        for (int i = 0; i < std::abs(z.steps); ++i)
            z.steps < 0 ? box->OnZoomOut() : box->OnZoomIn();
        QCoreApplication::processEvents();
        EXPECT_EQ(zoom->text(), z.text);
    }
    // The whole image fits: no bars.
    EXPECT_FALSE(bars[0]->isVisibleTo(window.get()));
    EXPECT_FALSE(bars[1]->isVisibleTo(window.get()));
}

} // namespace
} // namespace ovra
