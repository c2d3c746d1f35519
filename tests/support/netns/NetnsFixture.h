// The network fixture of every test that sends anything beyond loopback.
//
// Tests registered with NETNS run in a private network namespace (see
// PrivateNamespaces.h). CTestNetwork builds test hosts inside it: each peer is
// a NEW network namespace joined to the test's namespace by a veth pair, so a
// simulated camera can live in the peer and the library under test in the
// test's namespace. Everything the fixture creates is removed again by its
// destructor.
//
// Before the camera API (or anything else that broadcasts) starts, call
// AssertOnlyOwnInterfaces() or hold a CheckedStartGuard: the run is aborted
// when any interface other than lo and the fixture's own is visible.
//
// Death tests: the default ("fast") style forks, so the child sees the
// parent's network. The "threadsafe" style re-runs the test program, whose
// main enters a NEW empty namespace; build the network inside the death
// statement there.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ovra {
namespace test {

// A thread running in a peer namespace; joined on destruction.
class CPeerThread
{
public:
    CPeerThread() = default;
    explicit CPeerThread(std::thread thread) : m_thread(std::move(thread)) {}
    CPeerThread(CPeerThread&&) = default;
    CPeerThread& operator=(CPeerThread&& other);
    ~CPeerThread() { Join(); }

    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

// A program started inside a peer namespace. The destructor (or Stop) sends
// SIGTERM, waits a bounded time and then kills it.
class CPeerProcess
{
public:
    explicit CPeerProcess(pid_t pid) : m_pid(pid) {}
    CPeerProcess(const CPeerProcess&) = delete;
    CPeerProcess& operator=(const CPeerProcess&) = delete;
    ~CPeerProcess() { Stop(); }

    pid_t Pid() const { return m_pid; }
    bool Running() const;
    // Returns the exit status as waitpid reported it, or -1 when not started.
    int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

private:
    // Reaping happens in Running(), which callers may use on a const object.
    mutable pid_t m_pid;
    mutable int m_status = -1;
};

class CTestNetwork
{
public:
    // Throws std::runtime_error when the process is not in its own private
    // network namespace (the test must be registered with NETNS).
    CTestNetwork();
    ~CTestNetwork();
    CTestNetwork(const CTestNetwork&) = delete;
    CTestNetwork& operator=(const CTestNetwork&) = delete;

    // A new peer namespace (lo up) joined by a veth pair: `hostIfName` in the
    // test's namespace with `hostCidr` ("a.b.c.d/n", may be empty for none),
    // PeerIfName() in the peer with `peerCidr`; both ends up. Waits until the
    // host end is running. Returns the peer index (0, 1, …). Throws on failure.
    int AddPeer(const std::string& hostIfName, const std::string& hostCidr, const std::string& peerCidr);

    // Further addresses; in the order added they are the system's order.
    void AddAddress(const std::string& hostIfName, const std::string& cidr);
    void AddPeerAddress(int peer, const std::string& cidr);

    void SetLinkUp(const std::string& hostIfName, bool up);
    void SetPeerLinkUp(int peer, bool up);
    // Waits until the interface of the test's namespace is (not) running.
    bool WaitForRunning(const std::string& hostIfName, bool running,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // The name of the peer's end of its veth pair ("eth0").
    std::string PeerIfName(int peer) const;
    // Hardware addresses as "xx:xx:xx:xx:xx:xx".
    std::string MacAddress(const std::string& hostIfName) const;
    std::string PeerMacAddress(int peer) const;
    // Descriptor of the peer's network namespace (owned by the fixture).
    int PeerNamespaceFd(int peer) const;
    // Host-side interfaces created so far, in creation order.
    std::vector<std::string> HostInterfaces() const;

    // Runs `work` on a new thread inside the peer namespace. Sockets opened
    // there belong to the peer and may be served from any thread afterwards.
    std::thread RunInPeer(int peer, std::function<void()> work);
    CPeerThread StartInPeer(int peer, std::function<void()> work);
    // Runs `work` in the peer and waits for it; its exception is rethrown here.
    void CallInPeer(int peer, const std::function<void()>& work);
    // Runs a program in the peer and waits for it: its exit code, or -1.
    int RunCommandInPeer(int peer, const std::vector<std::string>& argv);
    // Starts a program in the peer; it is stopped when the result is destroyed.
    std::unique_ptr<CPeerProcess> StartProcessInPeer(int peer, const std::vector<std::string>& argv);

private:
    struct Peer;
    const Peer& PeerAt(int peer) const;
    void RemoveEverything() noexcept;

    std::vector<std::unique_ptr<Peer>> m_peers;
    std::vector<std::string> m_hostInterfaces;
};

// Narrows the range of ports the system chooses from (a port of 0 bound) in
// the test's private namespace to [first, last], and gives the old range back
// on destruction. A test makes a port chosen twice the rule rather than a
// rare accident this way. Throws std::runtime_error outside the private
// namespace (the host's setting is never touched) or when the system refuses.
class CPortRange
{
public:
    CPortRange(int first, int last);
    ~CPortRange();
    CPortRange(const CPortRange&) = delete;
    CPortRange& operator=(const CPortRange&) = delete;

private:
    std::string m_previous;
};

// Aborts the run (after a clear message on stderr) unless the calling thread
// is in the private test namespace and every interface visible through
// getifaddrs and /sys/class/net is lo or one a CTestNetwork created.
void AssertOnlyOwnInterfaces();

// Hold one of these while starting anything that sends beyond loopback (the
// camera API, a simulated camera in the test's namespace): its constructor
// runs AssertOnlyOwnInterfaces().
class CheckedStartGuard
{
public:
    CheckedStartGuard() { AssertOnlyOwnInterfaces(); }
};

// Runs the check, then `start`, and returns what `start` returns.
template <typename Start>
auto CheckedStart(Start&& start) -> decltype(start())
{
    AssertOnlyOwnInterfaces();
    return start();
}

} // namespace test
} // namespace ovra
