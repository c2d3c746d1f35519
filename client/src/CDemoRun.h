// Drives the main window the way a user would for the run script: search,
// connect every camera found, start its acquisition, show the preview and
// the log, save a screenshot of the screen and close the window. Nobody
// watches the run: the window shows no modal box, a camera that cannot be
// connected is logged and printed, and the run goes on with the next one
// and ends with status 1.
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
    // The run's exit status: non-zero when a camera could not be connected.
    int ExitStatus() const { return m_status; }

private:
    CDemoRun(COpticoreClientBase* window, int seconds, QString screenshot);

    void Step();
    void ConnectNext();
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
};

} // namespace ovra
