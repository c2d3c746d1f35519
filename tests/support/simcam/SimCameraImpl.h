#pragma once
// Internals of CSimCamera, shared by its sources (lifecycle and receive loop,
// command handling, register defaults). Not for tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "CAddressSpace.h"
#include "CGvspStreamChannel.h"
#include "CUdpEndpoint.h"
#include "SimCamera.h"

namespace ovra::test {

// eventfd that wakes the receive loop (stop, queued raw sends).
class CWakeEvent
{
public:
    CWakeEvent();
    ~CWakeEvent();
    CWakeEvent(const CWakeEvent&) = delete;
    CWakeEvent& operator=(const CWakeEvent&) = delete;
    void Signal();
    void Drain();
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

class CSimCamera::CImpl
{
public:
    using TClock = std::chrono::steady_clock;

    explicit CImpl(SSimCameraConfig config);
    ~CImpl();

    bool Open(const std::vector<std::string>& addresses);
    void Close();

    // One datagram leaving the camera, possibly later (delay fault).
    struct SOutgoing
    {
        TClock::time_point due;
        uint32_t fromIp = 0;
        bool ephemeralPort = false; // reply from a port other than 3956
        // Sent with the IP don't-fragment bit from a socket of its own: a
        // datagram larger than the link's real MTU is then refused by the
        // stack instead of fragmented.
        bool dontFragment = false;
        uint32_t toIp = 0;
        uint16_t toPort = 0;
        uint16_t fromPort = gvcp::kPort;
        std::vector<uint8_t> bytes;
        std::string note; // recorded with the datagram (faults)
    };

    // What a command handler produced.
    struct SAnswer
    {
        uint16_t status = gvcp::kStatusSuccess;
        std::vector<uint8_t> payload;
        bool silent = false;    // no acknowledge at all (FORCEIP rules)
        bool broadcast = false; // send to 255.255.255.255:srcport
        uint32_t fromIp = 0;    // 0: the address that was addressed
        std::string note;
    };

    struct SRequest
    {
        uint8_t flags = 0;
        uint16_t command = 0;
        uint16_t length = 0;
        uint16_t id = 0;
        const uint8_t* body = nullptr; // 'length' bytes after the header
        uint32_t localIp = 0;          // where it arrived (0xFFFFFFFF: broadcast)
        uint32_t fromIp = 0;
        uint16_t fromPort = 0;
    };

    // Bootstrap and description set-up (SimCameraBootstrap.cpp).
    void InstallBootstrap();
    bool InstallDescription(std::string& error);
    void MapDescriptionRegisters(const std::string& xml);
    std::string MakeUrl(EDescriptionUrl form) const;
    void WriteText(uint32_t address, size_t width, const std::string& text);

    // Command handling (SimCameraCommands.cpp).
    void HandleDatagram(const CUdpEndpoint& at, uint32_t fromIp, uint16_t fromPort, const uint8_t* data, size_t size);
    SAnswer Dispatch(const SRequest& request);
    SAnswer OnDiscovery(const SRequest& request);
    SAnswer OnForceIp(const SRequest& request);
    SAnswer OnReadReg(const SRequest& request);
    SAnswer OnWriteReg(const SRequest& request);
    SAnswer OnReadMem(const SRequest& request);
    SAnswer OnWriteMem(const SRequest& request);
    SAnswer OnPacketResend(const SRequest& request);
    uint16_t WriteRegister(uint32_t address, uint32_t value, const SRequest& request);
    uint16_t WriteControlChannel(uint32_t value, const SRequest& request);
    bool IsHolder(const SRequest& request) const;
    bool InForeignSubnet(uint32_t peerIp) const;
    void QueueAcknowledge(const SRequest& request, const SAnswer& answer, const SFaultSet& faults);

    // Receive loop and sockets (CSimCamera.cpp).
    void Run();
    void ServeEndpoint(size_t index);
    void FlushOutbox();
    void Send(const SOutgoing& out);
    void ExpireHeartbeat();
    int NextWakeMs() const;
    bool AdoptAddress(uint32_t newIp, std::string& error);
    void RetireAddresses();
    void Queue(SOutgoing out);
    const CUdpEndpoint* EndpointFor(uint32_t ip) const;
    void Record(SDatagram::EDirection dir, uint32_t localIp, uint16_t localPort, uint32_t remoteIp, uint16_t remotePort,
                const uint8_t* data, size_t size, std::string note);

    const SSimCameraConfig m_config;
    CAddressSpace m_space;
    CTranscript m_transcript;
    CFaultPlan m_faults;
    CFirmwareUpdateModel m_firmware;

    std::vector<uint8_t> m_xml;
    std::vector<uint8_t> m_zipDeflated;
    std::vector<uint8_t> m_zipStored;
    uint32_t m_zipDeflatedAddress = 0;
    uint32_t m_zipStoredAddress = 0;

    std::atomic<uint32_t> m_currentIp{0};
    // GVSP stream channel 0 (its own thread and sockets).
    std::unique_ptr<CGvspStreamChannel> m_gvsp;
    std::atomic<bool> m_open{false};
    mutable std::mutex m_errorMutex;
    std::string m_lastError;

    // Control channel: holder and the time of its last command.
    mutable std::mutex m_ccMutex;
    mutable std::condition_variable m_ccChanged;
    bool m_ccHeld = false;
    uint32_t m_ccHolderIp = 0;
    uint16_t m_ccHolderPort = 0;
    TClock::time_point m_ccLastTraffic;

    // Owned by the receive thread once it runs (Open/Close touch them only
    // while it is stopped).
    std::vector<std::unique_ptr<CUdpEndpoint>> m_endpoints;
    std::vector<uint32_t> m_retired;
    std::vector<uint8_t> m_rxBuffer;
    // An acknowledge held back until the next command is heard
    // (EFault::AnswerWithNext).
    std::vector<SOutgoing> m_heldForNext;

    mutable std::mutex m_outMutex;
    std::vector<SOutgoing> m_outbox;

    std::mutex m_streamMutex;
    std::shared_ptr<IStreamChannel> m_stream;

    std::unique_ptr<CWakeEvent> m_wake;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace ovra::test
