#pragma once
// One QApplication for a test program, on the offscreen platform unless the
// environment names another (the window scenario runs on its own Xvfb).

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace ovra::test {

inline QApplication& TestApp()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "client_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs the event loop until the condition holds; false at the deadline.
inline bool ProcessUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace ovra::test
