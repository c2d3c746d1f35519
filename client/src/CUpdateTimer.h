// The display loop's pacing thread. It raises timeout() once per period and
// then waits until the receiver calls Continue, so at most one timeout() is
// ever queued and frames pile up in the library's queue, never in the GUI's
// event queue.
#pragma once

#include <QThread>

#include <condition_variable>
#include <mutex>

namespace ovra {

class CUpdateTimer : public QThread
{
    Q_OBJECT
public:
    explicit CUpdateTimer(QObject* parent = nullptr);
    // Stops the thread and waits for it without limit: destroying a running
    // QThread aborts the program.
    ~CUpdateTimer() override;

    // Period in milliseconds (0 paces at 1 ms); starts the thread with the
    // caller's priority.
    void StartTimer(unsigned long period);
    void StopTimer();
    // The receiver has finished the call of the last timeout().
    void Continue();

    unsigned long Period() const { return m_period; }

signals:
    void timeout();

protected:
    void run() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    unsigned long m_period = 1;
    bool m_stop = false;
    bool m_waiting = false;
};

} // namespace ovra
