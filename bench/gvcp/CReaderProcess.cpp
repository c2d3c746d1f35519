/*
 * Forks a child that runs one register-reading client and talks to it over two pipes, one line out
 * and one line back. Open(), Read() and Close() go through Ask(), which writes the command and
 * waits for the answer; in the child, RunChild() turns the command into calls on an IClient and
 * writes the result. Reads are timed in the child, so the pipes' cost stays out of the read times.
 * A turn has to start with open, since ReadOnce() and Close() use what Open() set up.
 */
#include "CReaderProcess.h"

#include "CAravisReader.h"
#include "CBareReadClient.h"
#include "CCapiLibrary.h"

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ovra::bench {

namespace {

using Clock = std::chrono::steady_clock;

// A turn's open finds and connects, which takes a few attempts of a second
// on a busy machine; a child silent for this long is taken for hung.
constexpr int kAnswerDeadlineMs = 60000;
// The flags argument of IDevice_GetRegister, the same bit the bare client sets in the second byte
// of its command.
constexpr std::uint8_t kAcknowledge = 0x01;

// The process's processor time, every thread of the library included.
double ProcessCpuMicroseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // 2 s and 500000 ns give 2000500 microseconds.
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

std::uint32_t IpOf(const std::string& text)
{
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1 ? ntohl(address.s_addr) : 0;
}

bool WriteLine(int fd, const std::string& text)
{
    const std::string line = text + "\n";
    // write() may take only part of the line; `done` carries the rest into the next pass.
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A line from `fd`, waiting at most `deadlineMs` (-1: for ever); empty at
// its end or on time-out.
std::string ReadLine(int fd, int deadlineMs)
{
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, deadlineMs) <= 0)
            return {};
        // One byte per read, so nothing after the newline is taken from the pipe and lost to the
        // next call.
        char c = 0;
        if (::read(fd, &c, 1) != 1)
            return {};
        if (c == '\n')
            return line;
        line += c;
    }
}

// One client's side of a turn, in the child.
class IClient
{
public:
    virtual ~IClient() = default;
    virtual std::string Open() = 0; // empty when open, else why not
    virtual double ReadOnce() = 0;  // microseconds, -1 when it failed
    virtual void Close() = 0;
};

// Keeps the library loaded and the API running between turns: Close() only disconnects, and once
// m_api is set Open() has just the connect left. m_setup refers to the setup given to RunChild(),
// which outlives the client.
class CLibraryClient final : public IClient
{
public:
    explicit CLibraryClient(const SReaderSetup& setup) : m_setup(setup) {}
    ~CLibraryClient() override
    {
        if (m_api != nullptr)
            m_lib.ExitCameraAPI();
    }

    std::string Open() override
    {
        if (m_api == nullptr) {
            // Set before the library loads, and in the child's own environment, so the parent and
            // the other clients keep theirs.
            if (!m_setup.genicamRoot.empty())
                ::setenv("OPTICORE_GENICAM_ROOT_V3_0", m_setup.genicamRoot.c_str(), 1);
            if (!m_lib.Load(m_setup.library))
                return m_lib.Error();
            m_lib.InitCameraAPI();
            m_api = m_lib.GetCameraAPI();
            if (m_api == nullptr)
                return "the camera API did not start";
            const std::uint32_t ip = IpOf(m_setup.cameraText);
            if (!m_lib.ICameraAPI_FindGevDevice(m_api, ip, 0.0))
                return "the camera was not found";
            void** list = nullptr;
            std::uint32_t count = 0;
            m_lib.ICameraAPI_GetDeviceByIp(m_api, ip, &list, &count);
            if (count == 0 || list == nullptr)
                return "no device at the camera's address";
            m_device = list[0];
        }
        return m_lib.IDevice_Connect(m_device) ? "" : "the connect failed";
    }

    double ReadOnce() override
    {
        std::uint32_t value = 0;
        const auto start = Clock::now();
        if (!m_lib.IDevice_GetRegister(m_device, m_setup.address, &value, nullptr, 0.0, kAcknowledge))
            return -1.0;
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }

    void Close() override { m_lib.IDevice_Disconnect(m_device); }

private:
    const SReaderSetup& m_setup;
    CCapiLibrary m_lib;
    void* m_api = nullptr;
    void* m_device = nullptr;
};

// Makes a new CAravisReader for each turn, because the device and its control channel are held as
// long as that object lives.
class CAravisClient final : public IClient
{
public:
    explicit CAravisClient(const SReaderSetup& setup) : m_setup(setup) {}

    std::string Open() override
    {
        m_reader = std::make_unique<CAravisReader>(m_setup.hostText.c_str(), m_setup.cameraText.c_str());
        return m_reader->Ok() ? "" : m_reader->Why();
    }

    double ReadOnce() override
    {
        // Series() takes its time stamps around the library call, so building this vector adds to
        // the CPU figure but not to the read time.
        const std::vector<double> one = m_reader->Series(m_setup.address, 1);
        return one.empty() ? -1.0 : one.front();
    }

    // Releases the control channel aravis took.
    void Close() override { m_reader.reset(); }

private:
    const SReaderSetup& m_setup;
    std::unique_ptr<CAravisReader> m_reader;
};

class CBareClient final : public IClient
{
public:
    explicit CBareClient(const SReaderSetup& setup) : m_setup(setup) {}

    std::string Open() override
    {
        m_client = std::make_unique<CBareReadClient>(IpOf(m_setup.hostText), IpOf(m_setup.cameraText), m_setup.address);
        return m_client->Ok() ? "" : "the bare socket failed";
    }
    double ReadOnce() override { return m_client->Read(); }
    void Close() override { m_client.reset(); }

private:
    const SReaderSetup& m_setup;
    std::unique_ptr<CBareReadClient> m_client;
};

std::unique_ptr<IClient> MakeClient(const SReaderSetup& setup)
{
    switch (setup.kind) {
    case SReaderSetup::EKind::Library: return std::make_unique<CLibraryClient>(setup);
    case SReaderSetup::EKind::Aravis: return std::make_unique<CAravisClient>(setup);
    case SReaderSetup::EKind::Bare: break;
    }
    // Bare is made after the switch, so a client is returned whatever `kind` holds.
    return std::make_unique<CBareClient>(setup);
}

// Answers "ok" with the median, the CPU per read and the failed count, in the order
// CReaderProcess::Read() scans them, or "failed" when no read succeeded. `count` must be at least
// 1 because the CPU time is divided by it.
std::string ReadSeries(IClient& client, int count)
{
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(count));
    unsigned failed = 0;
    const double cpuStart = ProcessCpuMicroseconds();
    for (int i = 0; i < count; ++i) {
        const double t = client.ReadOnce();
        if (t >= 0.0)
            times.push_back(t);
        else
            ++failed;
    }
    // Spread over all reads, failed ones included: 10000 microseconds over 500 reads give 20 each.
    const double cpu = (ProcessCpuMicroseconds() - cpuStart) / count;
    if (times.empty())
        return "failed";
    // Only the middle element has to be in its place, so a full sort is not needed. With 4 times,
    // index 2 is the third smallest.
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    char text[96];
    std::snprintf(text, sizeof(text), "ok %.3f %.3f %u", times[times.size() / 2], cpu, failed);
    return text;
}

[[noreturn]] void RunChild(const SReaderSetup& setup, int in, int out)
{
    std::unique_ptr<IClient> client = MakeClient(setup);
    for (;;) {
        // No time limit here: the child sits idle while the other clients take their turns.
        const std::string line = ReadLine(in, -1);
        if (line.empty() || line == "quit")
            break;
        if (line == "open") {
            const std::string why = client->Open();
            WriteLine(out, why.empty() ? "ok" : "failed " + why);
        } else if (line.rfind("read ", 0) == 0) {
            // Skips the 5 characters of "read ", so "read 500" gives 500. A count of zero or one
            // that does not parse becomes 1, which keeps the division in ReadSeries() valid.
            WriteLine(out, ReadSeries(*client, std::max(1, std::atoi(line.c_str() + 5))));
        } else if (line == "close") {
            client->Close();
            WriteLine(out, "ok");
        }
    }
    // _exit() runs no destructors, so the client must be released here for the API to be shut down
    // or the device given up.
    client.reset();
    std::fflush(nullptr);
    ::_exit(0);
}

} // namespace

CReaderProcess::CReaderProcess(SReaderSetup setup) : m_setup(std::move(setup))
{
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0)
        return;
    if (::pipe(fromChild) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        // m_pid is still -1, so Running() is false and Ask() returns without writing.
        return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        // Does not return, so the child never runs the parent's code below or this object's
        // destructor.
        RunChild(m_setup, toChild[0], fromChild[1]);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_toChild = toChild[1];
    m_fromChild = fromChild[0];
    if (m_pid < 0)
        m_error = "fork failed";
}

CReaderProcess::~CReaderProcess()
{
    if (m_pid > 0) {
        WriteLine(m_toChild, "quit");
        int status = 0;
        // Up to 100 waits of 50 ms, about 5 seconds, for the child to release its client and exit.
        for (int i = 0; i < 100 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            ::usleep(50000);
        // If the loop has already reaped the child, waitpid() gives -1 here, so the kill goes only
        // to a child that is still running.
        if (::waitpid(m_pid, &status, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
    }
    if (m_toChild >= 0)
        ::close(m_toChild);
    if (m_fromChild >= 0)
        ::close(m_fromChild);
}

std::string CReaderProcess::Ask(const std::string& line)
{
    if (m_pid <= 0 || !WriteLine(m_toChild, line))
        return {};
    // Empty means the pipe ended or the deadline passed; Open() and Read() report it as "no
    // answer".
    return ReadLine(m_fromChild, kAnswerDeadlineMs);
}

bool CReaderProcess::Open()
{
    const std::string answer = Ask("open");
    if (answer == "ok")
        return true;
    m_error = answer.empty() ? "no answer" : answer;
    return false;
}

SReadFigures CReaderProcess::Read(int count)
{
    SReadFigures figures;
    const std::string answer = Ask("read " + std::to_string(count));
    // All three fields must convert: "ok 52.125 18.400 3" fills them, while "failed" or an empty
    // answer leaves ok false.
    figures.ok = std::sscanf(answer.c_str(), "ok %lf %lf %u", &figures.medianMicroseconds,
                             &figures.cpuMicrosecondsPerRead, &figures.failed) == 3;
    if (!figures.ok)
        m_error = answer.empty() ? "no answer" : answer;
    return figures;
}

void CReaderProcess::Close()
{
    // The answer's text is dropped, but waiting for it lets the child give up the control channel
    // before the next client opens.
    Ask("close");
}

} // namespace ovra::bench
