#pragma once
// The camera's GVSP stream channel 0. A thread of its own (started by Open,
// stopped and joined by Close or destruction) sends one block after another
// to the stream destination (0x0D18:0x0D00) while an acquisition runs: at the
// frame rate, with the packet size and delay of the stream-channel registers,
// paced like a link of the configured speed, bent by the armed faults.
//
// Acquisition starts on a write to the AcquisitionStart register the
// description names (or StartStreaming) and ends after the current block on
// AcquisitionStop, after the frame count of SingleFrame/MultiFrame, or after
// the frames a test asked for. While it runs, and while TLParamsLocked is
// set, the registers the description locks with TLParamsLocked refuse writes.
//
// The last blocks sent are kept (SStreamConfig::heldBlocks), so that PACKETRESEND requests (queued
// by the GVCP side, served by this thread between packets) resend their
// packets as they were built; a packet of a block no longer held is answered
// with a status-only packet (PACKET_UNAVAILABLE).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "CAddressSpace.h"
#include "CGvspFrame.h"
#include "CLinkPacer.h"
#include "CStreamFaultPlan.h"
#include "CStreamRegisters.h"
#include "CUdpEndpoint.h"
#include "SimStream.h"

namespace ovra::test {

struct SSimCameraConfig;

class CGvspStreamChannel
{
public:
    CGvspStreamChannel(CAddressSpace& space, const SSimCameraConfig& config);
    ~CGvspStreamChannel();
    CGvspStreamChannel(const CGvspStreamChannel&) = delete;
    CGvspStreamChannel& operator=(const CGvspStreamChannel&) = delete;

    // Binds the sending sockets (in the caller's network namespace), writes
    // the register defaults the first time, and starts the thread.
    bool Open(const std::string& xml, uint32_t cameraIp, std::optional<uint32_t> foreignIp, std::string& error);
    // Aborts a running acquisition at once, joins the thread, closes sockets.
    void Close();

    // GVCP side: the status a write must fail with (0: allowed), and the
    // acquisition commands after a write went through.
    uint16_t CheckWrite(uint32_t address, uint32_t value) const;
    void OnRegisterWritten(uint32_t address, uint32_t value);
    // After the answers to the requests just served went out: an
    // AcquisitionStart written among them starts now. A camera's stream
    // engine does not hold up its control channel's acknowledge; a sender
    // thread woken within the write did, by taking the processor of the
    // thread that was to send it for the whole first frame (2 to 7 ms at an
    // unpaced link).
    void StartHeldAcquisition();
    // The control channel closed: the acquisition ends and the channel is
    // closed (host port 0), so nothing more goes to the lost application.
    void OnControlLost();
    // The camera took another address (FORCEIP): the stream leaves from it
    // too, from the next packet the stream thread sends on.
    void MoveTo(uint32_t cameraIp);
    // The resend fault armed for this request, if any.
    std::optional<SStreamFault> ResendFault(uint16_t blockId, uint32_t firstPacket) const;
    void RequestResend(uint16_t blockId, uint32_t firstPacket, uint32_t lastPacket);

    // Test side.
    bool Start(uint32_t frames);
    void Stop();
    bool WaitIdle(std::chrono::milliseconds timeout) const;
    void SetFrameLimit(uint32_t frames);
    void SetFrameRate(double hz);
    void SetNextBlockId(uint16_t blockId);
    void AddFault(const SStreamFault& fault) { m_faults.Add(fault); }
    void ClearFaults() { m_faults.Clear(); }
    SStreamStats Stats() const;
    const SStreamRegisters& Registers() const { return m_registers; }
    bool IsStreaming() const;

private:
    using TClock = std::chrono::steady_clock;

    struct SResend
    {
        uint16_t blockId = 0;
        uint32_t first = 0;
        uint32_t last = 0;
    };

    struct SSendSetup
    {
        uint32_t toIp = 0;
        uint16_t toPort = 0;
        bool dontFragment = false;
        std::chrono::nanoseconds packetDelay{0};
        double frameRateHz = 0;
    };

    void InstallDefaults();
    // Binds the stream socket on the address (the source port kept where the
    // new address has it free) and publishes its port.
    bool BindSource(uint32_t cameraIp, std::string& error);
    // On the stream thread: the move MoveTo asked for, if any.
    void FollowAddress();
    void InstallIdentityLuts();
    // Starts an acquisition of `frames` (nothing: as the acquisition mode
    // says) at once, or, when `held`, at the next StartHeldAcquisition.
    void RequestStart(std::optional<uint32_t> frames, bool held = false);
    uint32_t FramesFromMode() const;
    void Run();
    void Acquire(uint32_t frames);
    void NoteFirstFrameSent();
    void NoteFrameSchedule();
    bool ReadSetup(SFrameSetup& frame, SSendSetup& send);
    void NoteWork(std::chrono::nanoseconds work, double linkSeconds);
    // The resulting rate while no acquisition runs: the asked rate, the
    // link's limit at the current geometry, and the work measured at the
    // last acquisition of the same frame size.
    double IdleFrameRate() const;
    void PublishFrameRate(double hz);
    uint32_t Register(const std::optional<uint32_t>& address, uint32_t fallback) const;
    SImageTone ReadTone(double exposureUs) const;
    bool SendFrame(const std::vector<SGvspDatagram>& datagrams, const SSendSetup& send);
    bool Pace(const SSendSetup& send, uint32_t bytes);
    // Books a packet of `cost` on the link, calling `wait(until)` while the
    // link is busy; false when a wait ends the sending.
    template <typename TWait>
    bool BookLink(std::chrono::nanoseconds cost, TWait&& wait);
    bool Flush(const SSendSetup& send);
    bool WaitUntil(TClock::time_point when, bool stopEndsWait);
    void ServeResends();
    // False when the channel closes while a packet waits for the link.
    bool Resend(const SResend& request, uint32_t toIp, uint16_t toPort, std::chrono::nanoseconds packetDelay);
    bool WaitForLink(uint32_t bytes, std::chrono::nanoseconds packetDelay);
    // The packet delay register's wait after each packet.
    std::chrono::nanoseconds PacketDelay() const;
    void CountResent(bool available, int delta);
    uint64_t Timestamp() const;
    void Fail(const std::string& why);
    uint16_t NextBlockId();

    CAddressSpace& m_space;
    const SSimCameraConfig& m_config;
    SStreamRegisters m_registers;
    bool m_defaultsInstalled = false;
    // Start of the timestamp counter (GevTimestampControlReset moves it).
    std::atomic<TClock::rep> m_epoch{TClock::now().time_since_epoch().count()};
    CStreamFaultPlan m_faults;

    // Owned by the stream thread while it runs.
    CUdpEndpoint m_socket;
    CUdpEndpoint m_foreign;
    CImagePattern m_pattern;
    std::vector<CGvspFrame> m_history; // the last blocks sent, round robin
    size_t m_newest = 0;
    std::vector<mmsghdr> m_batch;
    std::vector<iovec> m_iov;
    size_t m_queued = 0;
    sockaddr_in m_to{};
    CLinkPacer m_pacer;
    SFrameSchedule m_frame; // the frame being sent
    static constexpr size_t kKeptFrames = 1024;

    mutable std::mutex m_mutex; // the fields below
    mutable std::condition_variable m_changed;
    bool m_quit = false;
    bool m_stopRequested = false;
    bool m_startRequested = false;
    bool m_startHeld = false; // written start, waiting for its acknowledge to leave
    bool m_streaming = false;
    uint32_t m_requestedFrames = 0; // 0: until stopped
    uint32_t m_frameLimit = 0;      // for register starts; 0: by AcquisitionMode
    double m_frameRateOverride = -1.0;
    uint16_t m_nextBlockId = 1;
    std::vector<SResend> m_resends;
    std::atomic<bool> m_abort{false};
    std::atomic<uint32_t> m_moveTo{0}; // 0: the stream stays where it is
    std::atomic<bool> m_stopAtFrameEnd{false};
    std::thread m_thread;

    mutable std::mutex m_statsMutex;
    SStreamStats m_stats;
    // Smoothed wall-clock time from a frame's start until its last packet
    // left (0: none sent yet), and the link time of the frames it was
    // measured on.
    double m_workSeconds = 0;
    double m_workLinkSeconds = 0;
};

} // namespace ovra::test
