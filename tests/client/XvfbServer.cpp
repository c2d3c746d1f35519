#include "XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace ovra::test {

// Xvfb now and then fails to compile its keymap on a loaded machine ("XKB:
// Failed to compile keymap") and exits without a display; a second start
// works. A start that gives no display is reaped and tried again.
CXvfbServer::CXvfbServer(const std::string& screen)
{
    for (int attempt = 0; attempt < 3 && m_display.empty(); ++attempt) {
        if (!Start(screen))
            Stop();
    }
}

bool CXvfbServer::Start(const std::string& screen)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // The server ends with the test program, even one that exits without
        // running its destructors (Qt exits when its X connection breaks):
        // an orphan would hold ctest's output pipe open until the time-out.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        const int writeEnd = dup(fds[1]); // not close-on-exec
        const std::string fd = std::to_string(writeEnd);
        // -noreset: what a client leaves on the root window (the work area)
        // outlives it, as on a desktop.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char c = 0;
        if (read(fds[0], &c, 1) != 1)
            break;
        if (c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty())
        m_display = ":" + number;
    return !m_display.empty();
}

CXvfbServer::~CXvfbServer()
{
    Stop();
}

void CXvfbServer::Stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

} // namespace

// The window manager's part: the root window says that it supports a work
// area, and which it is.
bool CXvfbServer::ReserveTop(int top) const
{
    xcb_connection_t* connection = xcb_connect(m_display.c_str(), nullptr);
    bool done = !xcb_connection_has_error(connection);
    if (done) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const xcb_atom_t workArea = Atom(connection, "_NET_WORKAREA");
        const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED");
        const uint32_t area[4] = {0, uint32_t(top), screen->width_in_pixels, uint32_t(screen->height_in_pixels - top)};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, screen->root, supported, XCB_ATOM_ATOM, 32, 1,
                            &workArea);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, screen->root, workArea, XCB_ATOM_CARDINAL, 32, 4, area);
        // A round trip: the server has both before the application asks.
        xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection),
                                                                       nullptr);
        done = reply != nullptr && workArea != XCB_ATOM_NONE && supported != XCB_ATOM_NONE;
        free(reply);
    }
    xcb_disconnect(connection);
    return done;
}

} // namespace ovra::test
