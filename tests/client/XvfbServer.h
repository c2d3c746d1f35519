#pragma once
// A private Xvfb server for tests that need a real X screen (window-manager
// free, so the available height is the screen's). Started with -displayfd,
// so it picks a free display itself; stopped and reaped on destruction.

#include <sys/types.h>

#include <string>

namespace ovra::test {

class CXvfbServer
{
public:
    // Empty Display() when Xvfb could not be started.
    explicit CXvfbServer(const std::string& screen = "1680x1050x24");
    ~CXvfbServer();
    CXvfbServer(const CXvfbServer&) = delete;
    CXvfbServer& operator=(const CXvfbServer&) = delete;

    const std::string& Display() const { return m_display; }
    // Leaves the screen's rows above `top` (in its pixels) out of the work
    // area, as a desktop's panel does through its window manager, so that
    // Qt's available area is the rest. Before the application starts.
    bool ReserveTop(int top) const;

private:
    bool Start(const std::string& screen);
    void Stop();

    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace ovra::test
