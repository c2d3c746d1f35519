/*
 * Runs the benchmark's C interface side in a process of its own and talks to it in lines of text
 * over two pipes. Prepare starts this same executable again in child mode; from then on each call
 * sends one question through Ask and waits for one line back, while RunCapiChild answers from its
 * receiver. The texts built in one half are parsed in the other, so both must change together. The
 * order is Prepare, Acquire, Sample as often as wanted, then Stop, which also reaps the child.
 */
#include "CCapiChild.h"

#include "CCapiLibrary.h"
#include "CCapiReceiver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

extern char** environ;

namespace ovra::bench {

namespace {

// The child's answers go to this descriptor; its standard output and error
// stay free for what the library or the receiver say.
constexpr int kAnswerFd = 3;
constexpr const char* kGenicamRootVariable = "OPTICORE_GENICAM_ROOT_V3_0";
// Finding and connecting may take a few attempts of a second on a busy
// machine; a child silent for this long is taken for hung.
constexpr std::chrono::seconds kAnswerDeadline{60};
constexpr std::chrono::seconds kExitDeadline{10};

std::string IpsText(const std::vector<uint32_t>& ips)
{
    std::string text;
    for (uint32_t ip : ips)
        text += (text.empty() ? "" : ",") + std::to_string(ip);
    return text;
}

// Reverses IpsText. For "7,9", strtoul stops at the comma, the next round starts behind it, and
// the end of the text closes the loop. An empty text gives no addresses.
std::vector<uint32_t> ParseIps(const char* text)
{
    std::vector<uint32_t> ips;
    for (const char* at = text; *at != '\0';) {
        char* end = nullptr;
        ips.push_back(static_cast<uint32_t>(std::strtoul(at, &end, 10)));
        const char* next = (*end == ',') ? end + 1 : end;
        if (end == at || (*end != ',' && *end != '\0'))
            break;
        at = next;
    }
    return ips;
}

void Answer(const std::string& text)
{
    const std::string line = text + "\n";
    // A pipe write may take just part of the line, so the rest is sent in further rounds.
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(kAnswerFd, line.data() + done, line.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

CCapiChild::CCapiChild(std::string library, std::string genicamRoot, std::vector<uint32_t> cameraIps,
                       uint32_t framesPerCamera)
    : m_library(std::move(library)), m_genicamRoot(std::move(genicamRoot)), m_cameraIps(std::move(cameraIps)),
      m_frames(framesPerCamera)
{}

CCapiChild::~CCapiChild()
{
    Stop();
}

bool CCapiChild::Spawn()
{
    int toChild[2], fromChild[2];
    // Close-on-exec keeps the original descriptors out of the child; holding the write end of its
    // own question pipe would keep it from ever seeing end of input.
    if (::pipe2(toChild, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes first: toChild[0] may itself be descriptor 3, which the second step
    // overwrites.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], kAnswerFd);
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::size_t nameLength = std::strlen(kGenicamRootVariable);
        // The '=' check keeps a longer name that starts the same. The inherited entry is left out
        // only when a new root is added below in its place.
        const bool isRoot = std::strncmp(*variable, kGenicamRootVariable, nameLength) == 0 &&
                            (*variable)[nameLength] == '=';
        if (m_genicamRoot.empty() || !isRoot)
            environment.emplace_back(*variable);
    }
    if (!m_genicamRoot.empty())
        environment.push_back(std::string(kGenicamRootVariable) + "=" + m_genicamRoot);
    // RunCapiChild reads the last three as argv[0] to argv[2], so their order must match.
    std::vector<std::string> args{"bench_gvsp", "--capi-child", m_library, std::to_string(m_frames),
                                  IpsText(m_cameraIps)};
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> p;
        for (std::string& text : texts)
            p.push_back(text.data());
        p.push_back(nullptr);
        return p;
    };
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(environment);
    const int rc = ::posix_spawn(&m_pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    // The parent must drop the child's ends: while it held fromChild[1] itself, a read would not
    // report that the child had gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (rc != 0) {
        m_pid = -1;
        ::close(toChild[1]);
        ::close(fromChild[0]);
        return false;
    }
    m_toChild = toChild[1];
    m_fromChild = fromChild[0];
    m_pending.clear();
    return true;
}

// Gives an empty text for each kind of failure: no child, a short write, silence past the
// deadline, or a closed pipe.
std::string CCapiChild::Ask(const std::string& question)
{
    if (m_toChild < 0)
        return {};
    const std::string line = question + "\n";
    if (::write(m_toChild, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return {};
    const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
    for (;;) {
        // A read can end anywhere, so bytes behind the newline stay in m_pending for the next
        // answer.
        const auto newline = m_pending.find('\n');
        if (newline != std::string::npos) {
            std::string answer = m_pending.substr(0, newline);
            m_pending.erase(0, newline + 1);
            return answer;
        }
        // The deadline covers the whole answer, so each poll gets only the time left.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        pollfd fd{m_fromChild, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char buffer[256];
        const ssize_t n = ::read(m_fromChild, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
}

// Starts a child only when there is none. After a failed answer the child is not ended here but by
// Stop.
bool CCapiChild::Prepare()
{
    if (m_pid < 0 && !Spawn()) {
        std::fprintf(stderr, "bench_gvsp: C interface: cannot start a child for %s\n", m_library.c_str());
        return false;
    }
    const std::string answer = Ask("prepare");
    if (answer.rfind("ok ", 0) == 0 && SSideCpu::FromText(answer.substr(3), m_connectCpu))
        return true;
    std::fprintf(stderr, "bench_gvsp: C interface (%s): %s\n", m_library.c_str(),
                 answer.empty() ? "the child did not answer" : answer.c_str());
    return false;
}

bool CCapiChild::Acquire()
{
    return Ask("acquire") == "ok";
}

SSideSample CCapiChild::Sample()
{
    SSideSample sample;
    const std::string answer = Ask("sample");
    unsigned long long complete = 0, lost = 0, popFailures = 0;
    int used = 0;
    // %n stores how many characters were read and does not add to the result. For "5 1 0 "
    // followed by the CPU text, used is 6, where that text begins.
    if (std::sscanf(answer.c_str(), "%llu %llu %llu %n", &complete, &lost, &popFailures, &used) >= 3 &&
        SSideCpu::FromText(answer.substr(static_cast<std::size_t>(used)), sample.cpu)) {
        sample.counters.framesComplete = complete;
        sample.counters.framesLost = lost;
        sample.counters.popFailures = popFailures;
    }
    return sample;
}

void CCapiChild::Stop()
{
    if (m_pid < 0)
        return;
    Ask("stop");
    Reap();
}

// Waits for the child to end, and ends it when it does not.
void CCapiChild::Reap()
{
    ::close(m_toChild);
    ::close(m_fromChild);
    // The closed question pipe ends the child's getline loop even if "stop" was never read, and -1
    // makes a later Ask return at once.
    m_toChild = m_fromChild = -1;
    const auto deadline = std::chrono::steady_clock::now() + kExitDeadline;
    int status = 0;
    // WNOHANG returns 0 while the child runs, so this looks every 10 ms. After a kill, the
    // blocking waitpid collects the status, so no zombie remains.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "bench_gvsp: the C interface's child did not end; killed\n");
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

int RunCapiChild(int argc, char** argv)
{
    // Read first, so that the CPU time reported by "prepare" includes loading the library and
    // preparing the receiver.
    const SSideCpu start = ReadProcessCpu();
    if (argc != 3) {
        std::fprintf(stderr, "bench_gvsp --capi-child LIBRARY FRAMES IP,IP...\n");
        return 2;
    }
    // Declared before the receiver built on it, and so destroyed after it.
    CCapiLibrary library;
    std::unique_ptr<CCapiReceiver> receiver;
    std::string question;
    while (std::getline(std::cin, question)) {
        if (question == "prepare") {
            if (!receiver && library.Load(argv[0]))
                receiver = std::make_unique<CCapiReceiver>(library, ParseIps(argv[2]),
                                                           static_cast<uint32_t>(std::atoi(argv[1])));
            if (!receiver)
                Answer("fail: " + library.Error());
            else
                Answer(receiver->Prepare() ? "ok " + ReadProcessCpu().Since(start).ToText() : "fail: see stderr");
        } else if (question == "acquire") {
            Answer(receiver && receiver->Acquire() ? "ok" : "fail");
        } else if (question == "sample") {
            const SEngineCounters c = receiver ? receiver->Snapshot() : SEngineCounters{};
            // Three 64-bit numbers of up to 20 digits, three spaces and the final null make 64
            // characters at most.
            char counters[80];
            std::snprintf(counters, sizeof counters, "%" PRIu64 " %" PRIu64 " %" PRIu64 " ", c.framesComplete,
                          c.framesLost, c.popFailures);
            Answer(counters + ReadProcessCpu().ToText());
        } else if (question == "stop") {
            // Stopped before the answer, so "ok" tells the parent that the receiver's Stop has
            // returned.
            if (receiver)
                receiver->Stop();
            Answer("ok");
            break;
        }
    }
    return 0;
}

} // namespace ovra::bench
