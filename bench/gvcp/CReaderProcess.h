// CReaderProcess: a register-reading client in a process of its own, as an
// application sees a register read: a build of libOpticore loaded by path and
// driven through its C interface (this build's, or the previous release's),
// aravis's C library, or a bare UDP socket. Its CPU is the whole process's,
// every thread the library runs included, and nothing of the camera or of
// the other clients.
//
// The process is forked before the benchmark starts any thread, and waits
// for lines on a pipe: "open" (our library: init, find and connect; aravis:
// open the device), "read N" (N reads, each timed; it answers the median
// microseconds and the process's CPU microseconds per read), "close"
// (disconnect, or release the device), "quit". One client holds the camera's
// control channel at a time, so the clients take turns: open, read, close.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace ovra::bench {

struct SReaderSetup
{
    enum class EKind { Library, Aravis, Bare };
    EKind kind = EKind::Bare;
    std::string name;
    std::string library;       // EKind::Library: the libOpticore.so to load
    std::string genicamRoot;   // EKind::Library: its own descriptions' root (empty: this process's)
    std::string hostText;      // the client's address, dotted
    std::string cameraText;    // the camera's address, dotted
    std::uint32_t address = 0; // the register read
};

struct SReadFigures
{
    bool ok = false;
    double medianMicroseconds = 0;
    double cpuMicrosecondsPerRead = 0;
    unsigned failed = 0;
};

class CReaderProcess
{
public:
    // Forks the client; call before any thread of this process runs.
    explicit CReaderProcess(SReaderSetup setup);
    ~CReaderProcess();
    CReaderProcess(const CReaderProcess&) = delete;
    CReaderProcess& operator=(const CReaderProcess&) = delete;

    const SReaderSetup& Setup() const { return m_setup; }
    bool Running() const { return m_pid > 0; }
    // False with the child's reason in Error().
    bool Open();
    SReadFigures Read(int count);
    void Close();
    const std::string& Error() const { return m_error; }

private:
    std::string Ask(const std::string& line);

    SReaderSetup m_setup;
    pid_t m_pid = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
    std::string m_error;
};

} // namespace ovra::bench
