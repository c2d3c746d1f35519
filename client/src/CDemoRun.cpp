#include "CDemoRun.h"

#include "CCameraWorker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

#include "COpticoreClientBase.h"
#include "panels/Panels.h"

namespace ovra {

CDemoRun* CDemoRun::FromArguments(const QStringList& arguments, COpticoreClientBase* window)
{
    const int demo = arguments.indexOf("--demo");
    if (demo < 0)
        return nullptr;
    bool ok = false;
    const int seconds = arguments.value(demo + 1).toInt(&ok);
    const int shot = arguments.indexOf("--screenshot");
    if (!ok || seconds < 0 || seconds > 3600 || (shot >= 0 && arguments.value(shot + 1).isEmpty())) {
        std::fprintf(stderr,
                     "usage: OpticoreClient [--demo SECONDS (0: no end) [--screenshot FILE] [--single-view]]\n");
        std::exit(2);
    }
    auto* run = new CDemoRun(window, seconds, shot >= 0 ? arguments.value(shot + 1) : QString());
    run->m_singleView = arguments.contains("--single-view");
    return run;
}

CDemoRun::CDemoRun(COpticoreClientBase* window, int seconds, QString screenshot)
    : QObject(window), m_window(window), m_seconds(seconds), m_screenshot(std::move(screenshot))
{
    m_window->SetUnattended(true);
    connect(m_window, &COpticoreClientBase::ConnectFinished, this, &CDemoRun::Connected);
}

void CDemoRun::Start()
{
    // One view of the camera (the central one) compares like with like
    // against a viewer that draws only that.
    m_window->PreviewDock()->setVisible(!m_singleView);
    m_window->OnFindAnyDevices();
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &CDemoRun::Step);
    timer->start(100);
}

// Every 100 ms: once the search is done connect the cameras one by one, then
// let them stream until the time is up. A run of 0 seconds has no end: the
// viewer stays open for its user.
void CDemoRun::Step()
{
    // A connect or a camera question may be outstanding: this timer fires
    // meanwhile and must not start another one (the window holds selection
    // changes back until it is done).
    if (m_busy || CCameraWorker::Outstanding() > 0)
        return;
    ++m_ticks;
    if (m_window->SearchIdle() && !m_started && SearchDone() && !ConnectNext())
        StartDone();
    if (m_seconds > 0 && m_ticks >= m_seconds * 10)
        Finish();
}

bool CDemoRun::SearchDone()
{
    constexpr int kMostSearches = 3;
    const int listed = m_window->DeviceTree()->topLevelItemCount();
    if (m_searches < 0 || m_searches >= kMostSearches || (listed > 0 && listed <= m_listed)) {
        m_searches = -1; // done: connects and the lists they rebuild follow
        return true;
    }
    m_listed = listed;
    ++m_searches;
    m_window->OnFindAnyDevices();
    return false;
}

void CDemoRun::StartDone()
{
    m_started = true;
    if (m_seconds > 0)
        return; // timed: nobody is there to answer, to its end
    if (auto* timer = findChild<QTimer*>())
        timer->stop();
    m_window->SetUnattended(false);
}

// The next camera not tried yet, by serial number: a failed connect searches
// again and rebuilds the list, so positions do not last.
bool CDemoRun::ConnectNext()
{
    QTreeWidget* tree = m_window->DeviceTree();
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < tree->topLevelItemCount() && !row; ++i)
        if (!m_tried.contains(tree->topLevelItem(i)->text(2)))
            row = tree->topLevelItem(i);
    if (!row)
        return false;
    m_tried.insert(row->text(2));
    tree->setCurrentItem(row);
    const IDevice device = m_window->SelectedDevice();
    if (!device.GetHandle() || device.IsConnected())
        return true;
    m_busy = true;
    m_window->OnConnectDevice();
    if (!m_window->DeviceJobRunning()) {
        // Refused at once; the window has said why.
        m_busy = false;
        ++m_failed;
    }
    return true;
}

void CDemoRun::Connected(const IDevice& device, bool connected)
{
    if (!m_busy)
        return; // not a connect of this run
    if (!connected) {
        // The window has logged and printed why; the run goes on.
        m_busy = false;
        ++m_failed;
        return;
    }
    auto started = std::make_shared<bool>(false);
    AskCamera(
        *this, device,
        [device, started] {
            device.SetIntegerNodeValue("TLParamsLocked", 1);
            *started = device.CommandNodeExecute("AcquisitionStart");
        },
        [this, device, started] {
            m_busy = false;
            // Every view follows the record: the panel's buttons, the
            // Control menu, the icons and the data rate.
            if (*started)
                CPropertiesDlgBase::SetRunning(device, true);
            if (QAction* toggle = m_window->FloatingDisplayAction(); toggle && !m_singleView)
                toggle->setChecked(true);
        });
}

void CDemoRun::Finish()
{
    if (auto* timer = findChild<QTimer*>())
        timer->stop();
    int streaming = 0;
    for (const auto* record : m_window->ConnectedDevices())
        streaming += record->device.IsConnected() ? 1 : 0;
    // A camera that could not be connected fails the run.
    m_status = m_failed > 0 ? 1 : 0;
    std::fprintf(stderr, "OpticoreClient: %d camera(s) found, %d connected, %d failed; %s\n",
                 m_window->DeviceTree()->topLevelItemCount(), streaming, m_failed,
                 qPrintable(m_window->StatusLabel() ? m_window->StatusLabel()->FullText() : QString()));
    if (!m_screenshot.isEmpty()) {
        // The window as it draws itself: a screen grab needs a compositing
        // X server to show anything on some servers.
        const bool saved = m_window->grab().save(m_screenshot);
        std::fprintf(stderr, "OpticoreClient: screenshot %s %s\n", qPrintable(m_screenshot),
                     saved ? "saved" : "NOT saved");
    }
    m_finished = true;
    m_window->close();
    QCoreApplication::exit(m_status);
}

} // namespace ovra
