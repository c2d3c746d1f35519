// The properties panel with its feature browser, the image-processing panel
// and its auto exposure while the camera is silent:
// each camera call waits for the library's whole time-out (seconds) on the
// camera's worker, and meanwhile the window's event loop runs on, so the
// window answers input. A timer of the GUI thread ticks every 10 ms until
// the call's answer is in;
// its longest pause must stay far below the time the call was held (which
// shows the camera really was silent). The calls of one camera keep their
// order: a read made while a write is outstanding sees the written value.
#include "CCameraWorker.h"
#include "CPropertiesDlg.h"
#include "CPropertyBrowser.h"
#include "panels/CImageProcessingDlg.h"

#include "FeatureBrowserFixture.h"
#include "QtTestApp.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace ovra::test {
namespace {

using namespace std::chrono_literals;

// A register the description reads without caching (the temperature).
constexpr const char* kUncachedFeature = "DeviceTemperature";

QtProperty* FindProperty(const QList<QtProperty*>& properties, const QString& key)
{
    for (QtProperty* property : properties) {
        if (property->propertyKey() == key)
            return property;
        if (QtProperty* below = FindProperty(property->subProperties(), key))
            return below;
    }
    return nullptr;
}

// How the GUI thread's event loop fared while a call was outstanding.
struct SLatency
{
    qint64 heldMs = 0;       // how long the call took
    qint64 longestGapMs = 0; // the longest pause between two timer ticks (or the ends)
    int ticks = 0;
};

SLatency MeasureWhile(const std::function<void()>& call)
{
    SLatency latency;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        latency.longestGapMs = qMax(latency.longestGapMs, now - last);
        last = now;
        ++latency.ticks;
    });
    timer.start(10);
    call();
    timer.stop();
    latency.heldMs = clock.elapsed();
    latency.longestGapMs = qMax(latency.longestGapMs, latency.heldMs - last);
    return latency;
}

class SilentCamera : public FeatureBrowserBase
{
protected:
    static void SetUpTestSuite() { Open(SSimCameraConfig::DefaultDescriptionPath()); }
    void SetUp() override
    {
        FeatureBrowserBase::SetUp();
        panel = std::make_unique<CPropertiesDlg>();
        panel->VisibilityBox()->setCurrentIndex(2);
        panel->ConnectModel(Device());
        panel->show();
        Settle();
    }
    void TearDown() override
    {
        if (!s_ready)
            return;
        Camera().ClearFaults();
        // The camera answers again before the next test.
        int64_t value = 0;
        EXPECT_TRUE(ProcessUntil([&] { return Device().GetIntegerNodeValue("Width", value); }, 30s));
        if (panel && panel->IsRunningMode())
            panel->OnStop();
        panel.reset();
        imagePanel.reset();
        // A stop the silent camera never heard: the camera still streams.
        Device().CommandNodeExecute("AcquisitionStop");
        Device().SetIntegerNodeValue("TLParamsLocked", 0);
        EXPECT_TRUE(Camera().WaitStreamIdle(10s));
        // The worker goes with the session, as on a disconnect.
        CCameraWorker::End(Device()).reset();
    }

    static IDevice& Device() { return s_camera->Device(); }
    static CSimCamera& Camera() { return s_camera->Camera(); }
    void FallSilent() { Camera().InjectFault(EFault::Drop, 1000000); }
    // The next read of the node goes to the camera, not to the cache.
    static void Uncache(const char* name)
    {
        Device().GetNode(name).InvalidateNode();
        Device().GetNode((std::string(name) + "Reg").c_str()).InvalidateNode();
    }

    // The image-processing panel of the camera, as the window makes it on
    // connect.
    CImageProcessingDlg& ImagePanel()
    {
        if (!imagePanel) {
            imagePanel = std::make_unique<CImageProcessingDlg>(nullptr, Qt::WindowFlags(), nullptr, Device());
            imagePanel->SetCommonValues();
            imagePanel->show();
            Settle();
        }
        return *imagePanel;
    }

    std::unique_ptr<CPropertiesDlg> panel;
    std::unique_ptr<CImageProcessingDlg> imagePanel;
};

class SilentCameraAction;

// One user action against the silent camera: `prepare` runs while the
// camera still answers, `act` after it fell silent; `asker` is the panel
// that must take no input while the call is outstanding (none for calls
// nobody waits for).
struct SSilentCase
{
    const char* name;
    bool runningBefore; // acquisition runs when the camera falls silent
    std::function<void(SilentCameraAction&)> prepare;
    std::function<void(SilentCameraAction&)> act;
    std::function<QWidget*(SilentCameraAction&)> asker;
};

class SilentCameraAction : public SilentCamera, public ::testing::WithParamInterface<SSilentCase>
{
public:
    CPropertiesDlg& Properties() { return *panel; }
    using SilentCamera::ImagePanel;
    using SilentCamera::Uncache;
};

// The camera's answer to a command takes the library's whole time-out when
// it never comes (three attempts a second apart): the call is held for
// seconds. Meanwhile the window's timer keeps ticking with short pauses only;
// a third of the time held is a generous bound for a busy machine (the
// window of a GUI thread that waits for the camera pauses for all of it).
TEST_P(SilentCameraAction, TheWindowAnswersWhileTheCameraIsSilent)
{
    const SSilentCase& action = GetParam();
    if (action.runningBefore) {
        panel->OnStart();
        ASSERT_TRUE(panel->IsRunningMode());
    }
    if (action.prepare)
        action.prepare(*this);
    if (HasFatalFailure())
        return;
    QWidget* asker = action.asker ? action.asker(*this) : nullptr;
    FallSilent();
    bool pendingSeen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { pendingSeen = pendingSeen || (asker && !asker->isEnabled()); });
    watch.start(20);
    const SLatency latency = MeasureWhile([&] {
        action.act(*this);
        EXPECT_TRUE(ProcessUntil([] { return CCameraWorker::Outstanding() == 0; }, 120s));
    });
    watch.stop();
    std::printf("  %s: held %lld ms, longest pause %lld ms, %d ticks\n", action.name,
                static_cast<long long>(latency.heldMs), static_cast<long long>(latency.longestGapMs), latency.ticks);
    EXPECT_GE(latency.heldMs, 1000) << "the camera did not hold the call: nothing was measured";
    EXPECT_GE(latency.ticks, 3);
    EXPECT_LT(latency.longestGapMs * 3, latency.heldMs) << "the event loop stood still while the camera was silent";
    // Meanwhile the panel showed the call pending and took no input.
    if (asker) {
        EXPECT_TRUE(pendingSeen);
        EXPECT_TRUE(asker->isEnabled());
    }
}

QWidget* PropertiesPanel(SilentCameraAction& test)
{
    return &test.Properties();
}

QWidget* ImageProcessingPanel(SilentCameraAction& test)
{
    return &test.ImagePanel();
}

// The LUT-CAM tab opened: its table read from the camera and shown.
void OpenLutCamTab(SilentCameraAction& test)
{
    CImageProcessingDlg& panel = test.ImagePanel();
    auto* tabs = panel.findChild<QTabWidget*>(QStringLiteral("m_tabWidget"));
    ASSERT_NE(tabs, nullptr);
    int lutCam = -1;
    for (int index = 0; index < tabs->count(); ++index)
        if (tabs->tabText(index) == QLatin1String("LUT-CAM"))
            lutCam = index;
    ASSERT_GE(lutCam, 0) << "the camera has a LUT: the panel offers LUT-CAM";
    tabs->setCurrentIndex(lutCam);
    auto* table = panel.findChild<QTableView*>(QStringLiteral("m_lutCamTable"));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(ProcessUntil([&] { return table->model() && !table->isHidden() && panel.isEnabled(); }, 60s));
}

// A cell typed into the LUT-CAM table goes to the camera.
void WriteLutCamCell(SilentCameraAction& test)
{
    auto* table = test.ImagePanel().findChild<QTableView*>(QStringLiteral("m_lutCamTable"));
    ASSERT_TRUE(table && table->model());
    table->model()->setData(table->model()->index(3, 0), QStringLiteral("17"));
}

// The display loop calls the auto exposure for every frame while the step
// it started is outstanding; no call waits for the camera, and no second
// step starts meanwhile.
void RunAutoExposureSteps(SilentCameraAction& test)
{
    CImageProcessingDlg& panel = test.ImagePanel();
    const CAutoExposure& autoExposure = panel.AutoExposure();
    EXPECT_FALSE(panel.DoAutoExposure());
    ASSERT_TRUE(autoExposure.StepOutstanding()) << "the step runs on the camera's worker";
    int frames = 0;
    QTimer displayLoop;
    QObject::connect(&displayLoop, &QTimer::timeout, [&] {
        EXPECT_FALSE(panel.DoAutoExposure()) << "the silent camera took no new exposure";
        ++frames;
    });
    displayLoop.start(10);
    EXPECT_TRUE(ProcessUntil([&] { return !autoExposure.StepOutstanding(); }, 120s));
    displayLoop.stop();
    EXPECT_GE(frames, 3) << "the display loop stood still";
}

const SSilentCase kSilentCases[] = {
    {"FeatureWrite", false, nullptr,
     [](SilentCameraAction& test) {
         QtProperty* width = FindProperty(test.Properties().Browser()->properties(), QStringLiteral("Width"));
         ASSERT_NE(width, nullptr);
         auto* ints = qobject_cast<QtInt64PropertyManager*>(width->propertyManager());
         ASSERT_NE(ints, nullptr);
         ints->setValue(width, AnotherValue(*ints, width));
     },
     PropertiesPanel},
    {"FeatureRead", false, nullptr,
     [](SilentCameraAction& test) {
         QtProperty* temperature = FindProperty(test.Properties().Browser()->properties(),
                                                QString::fromLatin1(kUncachedFeature));
         ASSERT_NE(temperature, nullptr);
         test.Properties().Browser()->UpdatePropNode(temperature);
     },
     PropertiesPanel},
    {"AcquisitionStart", false, nullptr, [](SilentCameraAction& test) { test.Properties().StartButton()->click(); },
     PropertiesPanel},
    {"AcquisitionStop", true, nullptr, [](SilentCameraAction& test) { test.Properties().StopButton()->click(); },
     PropertiesPanel},
    {"ImageProcessingFeatureRead", false, [](SilentCameraAction& test) { test.ImagePanel(); },
     [](SilentCameraAction& test) {
         test.Uncache("ChunkModeActive");
         test.ImagePanel().ChangeChunkMode(false);
     },
     ImageProcessingPanel},
    {"LutCamWrite", false, OpenLutCamTab, WriteLutCamCell, ImageProcessingPanel},
    {"AutoExposureStep", false, [](SilentCameraAction& test) { test.ImagePanel(); }, RunAutoExposureSteps, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Calls, SilentCameraAction, ::testing::ValuesIn(kSilentCases),
                         [](const ::testing::TestParamInfo<SSilentCase>& info) {
                             return std::string(info.param.name);
                         });

// A write whose acknowledge comes late, and a read of the same feature asked
// for while the write is outstanding: the read runs after the write on the
// camera's worker and sees the written value; the row shows it too.
TEST_F(SilentCamera, AReadAskedForDuringAWriteSeesTheWrittenValue)
{
    QtProperty* width = FindProperty(panel->Browser()->properties(), QStringLiteral("Width"));
    ASSERT_NE(width, nullptr);
    auto* ints = qobject_cast<QtInt64PropertyManager*>(width->propertyManager());
    ASSERT_NE(ints, nullptr);
    const qint64 wanted = AnotherValue(*ints, width);
    Camera().InjectFault(EFault::Delay, 1, 400);
    int64_t readBack = -1;
    bool readDone = false, askedDuringWrite = false;
    QTimer::singleShot(50, [&] {
        askedDuringWrite = panel->Browser()->IsPending();
        PostToCamera(
            Device(), panel.get(), [&] { Device().GetIntegerNodeValue("Width", readBack); }, [&] { readDone = true; });
    });
    ints->setValue(width, wanted);
    ASSERT_TRUE(ProcessUntil([&] { return readDone; }, 30s));
    EXPECT_TRUE(askedDuringWrite);
    EXPECT_EQ(readBack, wanted);
    EXPECT_EQ(width->valueText(), QString::number(wanted));
    int64_t onCamera = 0;
    ASSERT_TRUE(Device().GetIntegerNodeValue("Width", onCamera));
    EXPECT_EQ(onCamera, wanted);
}

// The camera is disconnected (its panel deleted) while a call of the panel
// waits for the silent camera: when the call returns, nothing of the panel
// is touched. The same for an auto-exposure step whose answer comes after
// its panel went.
TEST_F(SilentCamera, APanelDeletedWhileItsCallWaitsIsLeftAlone)
{
    QPointer<CImageProcessingDlg> watched(&ImagePanel());
    FallSilent();
    Uncache("ChunkModeActive");
    bool deletedWhilePending = false;
    QTimer::singleShot(300, [&] {
        deletedWhilePending = watched && !watched->isEnabled();
        imagePanel.reset();
    });
    watched->ChangeChunkMode(false);
    ASSERT_TRUE(ProcessUntil([&] { return watched.isNull(); }, 30s));
    EXPECT_TRUE(deletedWhilePending);
    EXPECT_TRUE(ProcessUntil([] { return CCameraWorker::Outstanding() == 0; }, 120s));

    ImagePanel().DoAutoExposure();
    ASSERT_TRUE(imagePanel->AutoExposure().StepOutstanding());
    imagePanel.reset();
    // Behind the step's calls on the worker; then its answer has been handed
    // back and dropped.
    bool behind = false;
    QObject receiver;
    PostToCamera(
        Device(), &receiver, [] {}, [&] { behind = true; });
    EXPECT_TRUE(ProcessUntil([&] { return behind; }, 120s));
}

} // namespace
} // namespace ovra::test
