// Drives the main window the way a user would for the run script: search,
// connect every camera found, start its acquisition, show the preview and
// the log, save a screenshot of the screen and close the window. Nobody
// watches the scripted part: the window shows no modal box, a camera that
// cannot be connected is logged and printed, and the run goes on with the
// next one and ends with status 1. A run without an end (SECONDS 0) is the
// user's session once every camera found has been tried: from then on the
// window speaks to its user as in any session. Only a timed run stays
// unattended to its end.
//
//   OpticoreClient --demo SECONDS [--screenshot FILE] [--single-view]
//
// --single-view keeps the preview and the floating display off: the camera
// is drawn once, in the central view (the viewers' benchmark compares that
// against another viewer's one view).
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "OpticoreInterfaces.h"

namespace ovra {

class COpticoreClientBase;

class CDemoRun : public QObject
{
    Q_OBJECT
public:
    // Null when the arguments ask for no demo run; exits with 2 on bad ones.
    static CDemoRun* FromArguments(const QStringList& arguments, COpticoreClientBase* window);

    void Start();
    bool Finished() const { return m_finished; }
    // Every camera found has been tried and the run has nothing left to do
    // but, when timed, wait for its end.
    bool Started() const { return m_started; }
    // The run's exit status: non-zero when a camera could not be connected.
    int ExitStatus() const { return m_status; }

private:
    CDemoRun(COpticoreClientBase* window, int seconds, QString screenshot);

    void Step();
    // The search is over when a pass lists cameras and none the one before
    // did not (a busy machine may take an answer in only after its pass
    // ended), or after a few passes; false while it goes on.
    bool SearchDone();
    // Connects the next camera not tried yet; false when there is none.
    bool ConnectNext();
    // The scripted start is done: a run without an end hands the window
    // over to its user.
    void StartDone();
    // The connect the run started has ended: start the camera's acquisition.
    void Connected(const IDevice& device, bool connected);
    void Finish();

    COpticoreClientBase* m_window;
    int m_seconds;
    QString m_screenshot;
    bool m_singleView = false;
    QSet<QString> m_tried; // serial numbers
    bool m_busy = false;
    int m_ticks = 0;
    int m_failed = 0;
    int m_status = 0;
    bool m_finished = false;
    bool m_started = false;
    int m_searches = 1; // passes run or under way
    int m_listed = 0;   // cameras the last finished pass listed
};

} // namespace ovra
