// Drives the main window the way a user would for the run script: search,
// connect every camera found, start its acquisition, show the preview and
// the log, save a screenshot of the screen and close the window.
//
//   OpticoreClient --demo SECONDS [--screenshot FILE]
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace ovra {

class COpticoreClientBase;

class CDemoRun : public QObject
{
    Q_OBJECT
public:
    // Null when the arguments ask for no demo run; exits with 2 on bad ones.
    static CDemoRun* FromArguments(const QStringList& arguments, COpticoreClientBase* window);

    void Start();

private:
    CDemoRun(COpticoreClientBase* window, int seconds, QString screenshot);

    void Step();
    void ConnectNext();
    void Finish();

    COpticoreClientBase* m_window;
    int m_seconds;
    QString m_screenshot;
    int m_connected = 0;
    int m_ticks = 0;
};

} // namespace ovra
