// CNetcamdrvHost: the GigE filter driver's logic running in this process,
// behind "/dev/netcamdrv", for tests, benchmarks and end-to-end runs of the
// library's kernel image engine.
//
//   ovra::host::CNetcamdrvHost driver;                       // a fresh driver
//   ovra::sys::CScopedSystemCalls calls(driver.SystemCalls()); // (a) the node
//   driver.StartLive();   // (b)(c)(d) inside a network namespace only
//   ... the library opens "/dev/netcamdrv" and streams ...
//   driver.StopLive();    // or let the destructor do it
//
// (a) SystemCalls() serves open/close/ioctl of "/dev/netcamdrv" with the
//     driver's 'K' dispatcher, each descriptor an open file of the driver's
//     own (its cameras go when it is closed); every other path and
//     descriptor goes to the real calls.
// (b) Packets: Inject() hands one UDP datagram to the packet hook, as the
//     kernel would. In live mode a raw IPPROTO_UDP socket sees every datagram
//     arriving for this host (the library's own stream socket still receives
//     them and never reads them) and hands each to the hook, UDP header at
//     offset 0. SetLiveLoss() drops a share of them before the hook.
// (c) Resend: every PACKETRESEND the driver asks for is recorded
//     (TakeResendRequests). In live mode it is also sent as a GVCP command to
//     the camera's control port 3956 over UDP.
// (d) Ticks: Tick() in tests; in live mode a thread ticks every
//     SLiveOptions::tickPeriod. A tick is 2 ms of the driver's time
//     tunables, which count value / 2 ticks.
//
// One host at a time: the driver's state is global. The destructor stops and
// joins every thread, removes every camera and restores the driver's
// defaults.
#pragma once

#include "NetcamdrvLayer.h"
#include "SystemCalls.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <map>
#include <thread>

namespace ovra {
namespace host {

class CNetcamdrvHost
{
public:
    static constexpr const char* kDevicePath = "/dev/netcamdrv";
    static constexpr uint16_t kGvcpPort = 3956;

    struct SOptions
    {
        // Copies to the caller and caller buffers only within ranges the
        // test registered (tests); false trusts any address of the process
        // (the library's own records and buffers).
        bool strictCallerMemory = false;
    };

    struct SLiveOptions
    {
        std::chrono::microseconds tickPeriod{2000};
    };

    CNetcamdrvHost();
    explicit CNetcamdrvHost(const SOptions& options);
    ~CNetcamdrvHost();
    CNetcamdrvHost(const CNetcamdrvHost&) = delete;
    CNetcamdrvHost& operator=(const CNetcamdrvHost&) = delete;

    // (a) The system-call table for ovra::sys::SetSystemCalls or
    // CScopedSystemCalls; valid while the host lives.
    const sys::SystemCallTable& SystemCalls() const { return m_table; }
    // The 'K' dispatcher itself: 0, or -1 with errno set.
    int Ioctl(unsigned long request, void* argument);

    // (b) Injector: one UDP datagram (8-byte UDP header first) from
    // sourceIp (host order) to destPort.
    void Inject(uint32_t sourceIp, uint16_t destPort, const void* datagram, size_t length);

    // (b)(c)(d) Live mode. Only inside a network namespace of the caller's
    // own. False when a socket could not be made.
    bool StartLive();
    bool StartLive(const SLiveOptions& options);
    void StopLive();
    // Drops every n-th-ish datagram in live mode: rate in parts per million,
    // from a seeded generator (0 stops dropping).
    void SetLiveLoss(uint32_t partsPerMillion, uint32_t seed);
    uint64_t LiveDropped() const { return m_dropped.load(); }
    uint64_t LiveReceived() const { return m_received.load(); }

    // (c) Resend requests made since the last call.
    std::vector<SResendRequest> TakeResendRequests() { return Layer().TakeResendRequests(); }

    // (d) Timer ticks by hand.
    void Tick(unsigned count = 1);

    // Convenience for tests: a tunable or counter of the driver (request 10).
    uint64_t ApiParameter(uint32_t id);

    CNetcamdrvLayer& Layer() { return CNetcamdrvLayer::Instance(); }

private:
    static int Open(void* context, const char* path, int flags);
    static int Close(void* context, int fd);
    static int IoctlEntry(void* context, int fd, unsigned long request, void* argument);
    GigEFile* DriverFile(int fd) const;
    void ReceiveLoop();
    void TickLoop(std::chrono::microseconds period);
    bool SendResend(const SResendRequest& request);
    bool DropThisOne();

    sys::SystemCallTable m_table;
    mutable std::mutex m_fdMutex;
    std::map<int, GigEFile*> m_driverFds;

    std::atomic<bool> m_live{false};
    std::thread m_receiver;
    std::thread m_ticker;
    std::mutex m_tickMutex;
    std::condition_variable m_tickWake;
    int m_rawSocket = -1;
    int m_sendSocket = -1;
    std::atomic<uint32_t> m_lossPpm{0};
    std::atomic<uint32_t> m_lossState{1};
    std::atomic<uint64_t> m_dropped{0};
    std::atomic<uint64_t> m_received{0};
};

} // namespace host
} // namespace ovra
