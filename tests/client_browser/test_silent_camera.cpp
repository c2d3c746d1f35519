// The properties panel and its feature browser while the camera is silent:
// each camera call waits for the library's whole time-out (seconds), and
// meanwhile the window's event loop runs on, so the window answers input. A
// timer of the GUI thread ticks every 10 ms while the call is outstanding;
// its longest pause must stay far below the time the call was held (which
// shows the camera really was silent). The calls of one camera keep their
// order: a read made while a write is outstanding sees the written value.
#include "CCameraWorker.h"
#include "CPropertiesDlg.h"
#include "CPropertyBrowser.h"

#include "FeatureBrowserFixture.h"
#include "QtTestApp.h"

#include <QElapsedTimer>
#include <QPushButton>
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
    qint64 heldMs = 0;   // how long the call took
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

    std::unique_ptr<CPropertiesDlg> panel;
};

// One user action against the silent camera.
struct SSilentCase
{
    const char* name;
    bool runningBefore; // acquisition runs when the camera falls silent
    std::function<void(CPropertiesDlg&)> act;
};

class SilentCameraAction : public SilentCamera, public ::testing::WithParamInterface<SSilentCase>
{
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
    FallSilent();
    bool pendingSeen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { pendingSeen = pendingSeen || !panel->isEnabled(); });
    watch.start(20);
    const SLatency latency = MeasureWhile([&] { action.act(*panel); });
    watch.stop();
    std::printf("  %s: held %lld ms, longest pause %lld ms, %d ticks\n", action.name,
                static_cast<long long>(latency.heldMs), static_cast<long long>(latency.longestGapMs), latency.ticks);
    EXPECT_GE(latency.heldMs, 1000) << "the camera did not hold the call: nothing was measured";
    EXPECT_GE(latency.ticks, 3);
    EXPECT_LT(latency.longestGapMs * 3, latency.heldMs) << "the event loop stood still while the camera was silent";
    // Meanwhile the panel showed the call pending and took no input.
    EXPECT_TRUE(pendingSeen);
    EXPECT_TRUE(panel->isEnabled());
}

const SSilentCase kSilentCases[] = {
    {"FeatureWrite", false,
     [](CPropertiesDlg& panel) {
         QtProperty* width = FindProperty(panel.Browser()->properties(), QStringLiteral("Width"));
         ASSERT_NE(width, nullptr);
         auto* ints = qobject_cast<QtInt64PropertyManager*>(width->propertyManager());
         ASSERT_NE(ints, nullptr);
         ints->setValue(width, AnotherValue(*ints, width));
     }},
    {"FeatureRead", false,
     [](CPropertiesDlg& panel) {
         QtProperty* temperature = FindProperty(panel.Browser()->properties(), QString::fromLatin1(kUncachedFeature));
         ASSERT_NE(temperature, nullptr);
         panel.Browser()->UpdatePropNode(temperature);
     }},
    {"AcquisitionStart", false, [](CPropertiesDlg& panel) { panel.StartButton()->click(); }},
    {"AcquisitionStop", true, [](CPropertiesDlg& panel) { panel.StopButton()->click(); }},
};

INSTANTIATE_TEST_SUITE_P(Calls, SilentCameraAction, ::testing::ValuesIn(kSilentCases),
                         [](const ::testing::TestParamInfo<SSilentCase>& info) { return std::string(info.param.name); });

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
        CallCamera(Device(), [&] { Device().GetIntegerNodeValue("Width", readBack); });
        readDone = true;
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

} // namespace
} // namespace ovra::test
