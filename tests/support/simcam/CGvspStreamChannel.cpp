#include "CGvspStreamChannel.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>

#include "BigEndian.h"
#include "GvcpConstants.h"
#include "SimCamera.h"

namespace ovra::test {

namespace {

constexpr uint32_t kRegSourcePort = 0x0D1C;
constexpr size_t kBatch = 64;
constexpr int kSendBuffer = 4 << 20;
// Ethernet framing a link carries besides the IP packet: header, FCS,
// preamble and inter-frame gap.
constexpr uint64_t kWireFraming = 14 + 4 + 8 + 12;
constexpr size_t kMaxQueuedResends = 1024;   // further requests are dropped, as a busy camera would
constexpr uint32_t kMaxResendPackets = 4096; // per request
constexpr uint32_t kTimestampReset = 0x1;
constexpr uint32_t kTimestampLatch = 0x2;

std::string Hex32(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", v);
    return text;
}

float FloatOf(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

uint32_t BitsOf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// The calling thread's processor time: what drawing a frame costs the camera,
// however the machine shares its processors out.
std::chrono::nanoseconds ThreadCpu()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

uint64_t WireBits(uint32_t datagramBytes)
{
    return (uint64_t(datagramBytes) + gvsp::kIpUdpHeaders + kWireFraming) * 8;
}

// A frame's time on the link: each datagram as built, with its IP, UDP and
// Ethernet framing, at the link's rate, and the packet delay after each.
// Nothing at all on an unpaced link with no delay.
double LinkSecondsPerFrame(const std::vector<SGvspDatagram>& datagrams, uint64_t linkBitsPerSecond,
                           std::chrono::nanoseconds packetDelay)
{
    double seconds = std::chrono::duration<double>(packetDelay).count() * double(datagrams.size());
    if (linkBitsPerSecond != 0) {
        uint64_t bits = 0;
        for (const SGvspDatagram& d : datagrams)
            bits += WireBits(d.Size());
        seconds += double(bits) / double(linkBitsPerSecond);
    }
    return seconds;
}

// The same for a frame not built yet: an image of `payloadBytes` in packets
// of `packetSize` (IP packet bytes), between its leader and its trailer.
double LinkSecondsPerFrame(uint64_t payloadBytes, uint32_t packetSize, uint64_t linkBitsPerSecond,
                           std::chrono::nanoseconds packetDelay)
{
    if (packetSize <= gvsp::kPacketOverhead)
        return 0;
    const uint64_t perPacket = packetSize - gvsp::kPacketOverhead;
    const uint64_t full = payloadBytes / perPacket, rest = payloadBytes % perPacket;
    uint64_t bits = full * WireBits(packetSize - gvsp::kIpUdpHeaders) + WireBits(gvsp::kImageLeaderSize) +
                    WireBits(gvsp::kTrailerSize);
    if (rest != 0)
        bits += WireBits(uint32_t(rest + gvsp::kHeaderSize));
    const uint64_t packets = full + (rest != 0 ? 1 : 0) + 2;
    const double delays = std::chrono::duration<double>(packetDelay).count() * double(packets);
    return delays + (linkBitsPerSecond != 0 ? double(bits) / double(linkBitsPerSecond) : 0.0);
}

} // namespace

CGvspStreamChannel::CGvspStreamChannel(CAddressSpace& space, const SSimCameraConfig& config)
    : m_space(space), m_config(config)
{
    m_batch.resize(kBatch);
    m_iov.resize(2 * kBatch);
    m_history.resize(std::max<size_t>(1, m_config.stream.heldBlocks));
}

CGvspStreamChannel::~CGvspStreamChannel()
{
    Close();
}

bool CGvspStreamChannel::Open(const std::string& xml, uint32_t cameraIp, std::optional<uint32_t> foreignIp,
                              std::string& error)
{
    if (m_thread.joinable())
        return error = "stream channel already open", false;
    m_registers = ResolveStreamRegisters(xml);
    InstallDefaults();
    m_moveTo = 0;
    std::vector<uint8_t> word(4);
    m_space.AddRegion(kRegSourcePort, word, EAccess::ReadOnly, CAddressSpace::EExisting::Keep);
    if (!BindSource(cameraIp, error))
        return error = "stream socket: " + error, false;
    if (foreignIp && !m_foreign.Bind(*foreignIp, 0, error))
        return error = "foreign stream socket: " + error, false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = false;
        m_startRequested = false;
        m_startHeld = false;
        m_stopRequested = false;
    }
    m_abort = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CGvspStreamChannel::Close()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_abort = true;
        m_changed.notify_all();
        m_thread.join();
    }
    m_socket = CUdpEndpoint();
    m_foreign = CUdpEndpoint();
}

bool CGvspStreamChannel::BindSource(uint32_t cameraIp, std::string& error)
{
    CUdpEndpoint socket;
    if (!(m_socket.IsOpen() && socket.Bind(cameraIp, m_socket.Port(), error)) && !socket.Bind(cameraIp, 0, error))
        return false;
    // The sender blocks when the socket buffer is full, as a camera waits
    // for its wire; the larger buffer keeps short bursts off the fast path.
    const int flags = ::fcntl(socket.Fd(), F_GETFL);
    ::fcntl(socket.Fd(), F_SETFL, flags & ~O_NONBLOCK);
    ::setsockopt(socket.Fd(), SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof(kSendBuffer));
    m_socket = std::move(socket);
    m_space.PokeWord(kRegSourcePort, m_socket.Port());
    return true;
}

void CGvspStreamChannel::MoveTo(uint32_t cameraIp)
{
    m_moveTo = cameraIp;
}

void CGvspStreamChannel::FollowAddress()
{
    const uint32_t ip = m_moveTo.exchange(0);
    if (ip == 0 || ip == m_socket.Ip())
        return;
    std::string error;
    if (!BindSource(ip, error))
        Fail("stream socket at the new address: " + error);
}

// The description's defaults, so that a fresh camera streams a sensible
// image; written once, later opens keep what tests set.
void CGvspStreamChannel::InstallDefaults()
{
    if (m_defaultsInstalled)
        return;
    m_defaultsInstalled = true;
    const SStreamConfig& s = m_config.stream;
    const std::pair<const std::optional<uint32_t>&, uint32_t> defaults[] = {
        {m_registers.sensorWidth, s.sensorWidth},
        {m_registers.sensorHeight, s.sensorHeight},
        {m_registers.width, s.width},
        {m_registers.height, s.height},
        {m_registers.pixelFormat, s.pixelFormat},
        {m_registers.acquisitionFrameRate, BitsOf(s.frameRateHz)},
        {m_registers.acquisitionFrameCount, 1},
        {m_registers.exposureTicks, s.exposureTicks},
        {m_registers.exposureTickNs, s.exposureTickNs},
        // Binning 1 x 1 in a little-endian register: bytes 01 01 00 00 on the
        // wire, which the big-endian word store holds as 0x01010000.
        {m_registers.sensorReadout, 0x01010000u},
    };
    for (const auto& [address, value] : defaults) {
        if (address)
            m_space.PokeWord(*address, value);
    }
    if (const auto& at = m_registers.testPattern)
        m_space.PokeWord(*at, m_registers.WithTestPattern(Register(at, 0), static_cast<uint32_t>(s.testPattern)));
    InstallIdentityLuts();
    PublishFrameRate(IdleFrameRate());
}

// Every look-up table starts as the identity: entry i maps the i-th step of
// the input range to the same step of the output range.
void CGvspStreamChannel::InstallIdentityLuts()
{
    const SStreamRegisters& r = m_registers;
    for (const uint32_t table : r.lutTables) {
        for (uint32_t i = 0; i < r.lutEntries; ++i)
            m_space.PokeWord(table + 4 * i, static_cast<uint32_t>((uint64_t(r.lutValueMax) + 1) * i / r.lutEntries));
    }
}

uint16_t CGvspStreamChannel::CheckWrite(uint32_t address, uint32_t value) const
{
    if (!m_registers.IsLocked(address))
        return gvcp::kStatusSuccess;
    // The test pattern shares its register with locked fields (binning,
    // reverse) but may change while streaming: a write that leaves the
    // locked fields as they are passes.
    if (address == m_registers.testPattern && ((value ^ Register(address, 0)) & ~m_registers.TestPatternBits()) == 0)
        return gvcp::kStatusSuccess;
    if (IsStreaming() || Register(m_registers.tlParamsLocked, 0) != 0)
        return gvcp::kStatusWriteProtect;
    return gvcp::kStatusSuccess;
}

void CGvspStreamChannel::OnRegisterWritten(uint32_t address, uint32_t value)
{
    // While streaming, the sender publishes the rate with every frame.
    if (!IsStreaming())
        PublishFrameRate(IdleFrameRate());
    if (value == 0)
        return;
    if (address == gvcp::kRegTimestampControl) {
        if (value & kTimestampReset)
            m_epoch = TClock::now().time_since_epoch().count();
        if (value & kTimestampLatch) {
            const uint64_t now = Timestamp();
            m_space.PokeWord(gvcp::kRegTimestampValueHigh, static_cast<uint32_t>(now >> 32));
            m_space.PokeWord(gvcp::kRegTimestampValueLow, static_cast<uint32_t>(now));
        }
        return;
    }
    if (m_registers.acquisitionStart && address == *m_registers.acquisitionStart)
        RequestStart(std::nullopt, true);
    else if (m_registers.acquisitionStop && address == *m_registers.acquisitionStop)
        Stop();
}

void CGvspStreamChannel::OnControlLost()
{
    Stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_resends.clear();
    m_space.PokeWord(gvcp::kRegStreamPort, 0);
}

std::optional<SStreamFault> CGvspStreamChannel::ResendFault(uint16_t blockId, uint32_t firstPacket) const
{
    const auto faults = m_faults.Snapshot();
    for (size_t i = 0; i < faults.size(); ++i) {
        const SStreamFault& f = faults[i];
        const bool resendFault = f.kind == EStreamFault::ResendIgnored || f.kind == EStreamFault::ResendRefused;
        if (resendFault &&
            CStreamFaultPlan::Hits(f, i, m_config.stream.faultSeed, blockId, firstPacket, EPacketRole::Payload))
            return f;
    }
    return std::nullopt;
}

void CGvspStreamChannel::RequestResend(uint16_t blockId, uint32_t firstPacket, uint32_t lastPacket)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_resends.size() >= kMaxQueuedResends)
            return;
        m_resends.push_back(SResend{blockId, firstPacket & gvcp::kPacketIdMask, lastPacket & gvcp::kPacketIdMask});
    }
    {
        std::lock_guard<std::mutex> lock(m_statsMutex);
        ++m_stats.resendRequests;
    }
    m_changed.notify_all();
}

bool CGvspStreamChannel::Start(uint32_t frames)
{
    if (!m_thread.joinable())
        return false;
    RequestStart(frames);
    return true;
}

void CGvspStreamChannel::RequestStart(std::optional<uint32_t> frames, bool held)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_streaming && !m_stopRequested)
        return; // a running acquisition ignores a second start
    m_requestedFrames = frames ? *frames : (m_frameLimit != 0 ? m_frameLimit : FramesFromMode());
    if (held) {
        m_startHeld = true;
        return;
    }
    m_startRequested = true;
    m_changed.notify_all();
}

void CGvspStreamChannel::StartHeldAcquisition()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_startHeld)
        return;
    m_startHeld = false;
    m_startRequested = true;
    m_changed.notify_all();
}

uint32_t CGvspStreamChannel::FramesFromMode() const
{
    switch (Register(m_registers.acquisitionMode, 0)) {
    case 1: return 1;
    case 2: return std::max<uint32_t>(1, Register(m_registers.acquisitionFrameCount, 1));
    default: return 0;
    }
}

void CGvspStreamChannel::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_startRequested = false;
    m_startHeld = false;
    if (m_streaming) {
        m_stopRequested = true;
        m_stopAtFrameEnd = true;
    }
    m_changed.notify_all();
}

bool CGvspStreamChannel::WaitIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return !m_streaming && !m_startRequested && !m_startHeld; });
}

bool CGvspStreamChannel::IsStreaming() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_streaming;
}

void CGvspStreamChannel::SetFrameLimit(uint32_t frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frameLimit = frames;
}

void CGvspStreamChannel::SetFrameRate(double hz)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frameRateOverride = hz;
    }
    if (!IsStreaming())
        PublishFrameRate(IdleFrameRate());
}

void CGvspStreamChannel::SetNextBlockId(uint16_t blockId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nextBlockId = blockId == 0 ? 1 : blockId;
}

// Block ids run 1 … 65535 and wrap to 1: 0 is the test packet's id.
uint16_t CGvspStreamChannel::NextBlockId()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint16_t id = m_nextBlockId;
    m_nextBlockId = id == 0xFFFF ? 1 : static_cast<uint16_t>(id + 1);
    return id;
}

void CGvspStreamChannel::NoteFirstFrameSent()
{
    std::lock_guard<std::mutex> lock(m_statsMutex);
    std::vector<TClock::time_point>& sent = m_stats.firstFramesSent;
    if (sent.size() == kKeptFrames)
        sent.erase(sent.begin());
    sent.push_back(TClock::now());
}

void CGvspStreamChannel::NoteFrameSchedule()
{
    std::lock_guard<std::mutex> lock(m_statsMutex);
    std::vector<SFrameSchedule>& schedule = m_stats.schedule;
    if (schedule.size() == kKeptFrames)
        schedule.erase(schedule.begin());
    schedule.push_back(m_frame);
}

SStreamStats CGvspStreamChannel::Stats() const
{
    SStreamStats stats;
    {
        std::lock_guard<std::mutex> lock(m_statsMutex);
        stats = m_stats;
    }
    stats.streaming = IsStreaming();
    return stats;
}

void CGvspStreamChannel::Fail(const std::string& why)
{
    std::lock_guard<std::mutex> lock(m_statsMutex);
    m_stats.lastError = why;
}

uint32_t CGvspStreamChannel::Register(const std::optional<uint32_t>& address, uint32_t fallback) const
{
    return address ? m_space.PeekWord(*address).value_or(fallback) : fallback;
}

void CGvspStreamChannel::Run()
{
    ::pthread_setname_np(::pthread_self(), "simcam-gvsp");
    // The link's pace is kept in waits of tens of microseconds: the default
    // 50 microseconds of timer slack would lose link time at every one.
    ::prctl(PR_SET_TIMERSLACK, 1000UL);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_startRequested || !m_resends.empty(); });
        if (m_quit)
            break;
        if (!m_startRequested) {
            // Resends for the last blocks may come after the acquisition.
            lock.unlock();
            ServeResends();
            lock.lock();
            continue;
        }
        const uint32_t frames = m_requestedFrames;
        m_startRequested = false;
        m_stopRequested = false;
        m_stopAtFrameEnd = false;
        m_streaming = true;
        m_changed.notify_all();
        lock.unlock();
        Acquire(frames);
        lock.lock();
        m_streaming = false;
        m_stopRequested = false;
        m_changed.notify_all();
    }
}

void CGvspStreamChannel::Acquire(uint32_t frames)
{
    auto nextFrame = TClock::now();
    m_pacer.Start(nextFrame);
    // When the previous frame's last packet had left: a frame behind its
    // schedule could start no earlier.
    TClock::time_point previousSent{};
    for (uint32_t sent = 0; frames == 0 || sent < frames; ++sent) {
        if (m_abort || m_stopAtFrameEnd)
            return;
        FollowAddress();
        SFrameSetup setup;
        SSendSetup send;
        if (!ReadSetup(setup, send))
            return;
        m_frame = SFrameSchedule{};
        m_frame.due = nextFrame;
        const auto drawStart = ThreadCpu();
        if (!m_pattern.Prepare(setup.geometry))
            return Fail("image geometry cannot be streamed");
        const uint16_t blockId = NextBlockId();
        m_newest = (m_newest + 1) % m_history.size();
        CGvspFrame& frame = m_history[m_newest];
        if (!frame.Build(setup, blockId, Timestamp(), m_pattern))
            return Fail("packet size " + std::to_string(setup.packetSize) + " leaves no room for data");
        uint64_t dropped = 0;
        const auto& datagrams = frame.Apply(m_faults.Snapshot(), m_config.stream.faultSeed, dropped);
        m_frame.drawCpu = ThreadCpu() - drawStart;
        const double linkSeconds = LinkSecondsPerFrame(frame.Natural(), m_config.stream.linkBitsPerSecond,
                                                       send.packetDelay);
        {
            std::lock_guard<std::mutex> lock(m_statsMutex);
            ++m_stats.framesStarted;
            m_stats.packetsDropped += dropped;
            m_stats.lastBlockId = blockId;
            m_frame.workSmoothed = std::chrono::duration<double>(m_workSeconds);
        }
        m_frame.frameRateHz = ResultingFrameRate(send.frameRateHz, linkSeconds, m_frame.workSmoothed.count());
        PublishFrameRate(m_frame.frameRateHz);
        m_pacer.SetRunOf(CLinkPacer::Cost(WireBits(setup.packetSize - gvsp::kIpUdpHeaders),
                                          m_config.stream.linkBitsPerSecond, send.packetDelay));
        if (!SendFrame(datagrams, send))
            return;
        if (sent == 0)
            NoteFirstFrameSent();
        // A frame's work runs by the wall clock from when it could start (its
        // due time, or the previous frame's end when it is late) to its last
        // packet: drawing and sending as the machine let them, and whatever
        // held the camera between frames (a late wake-up, resends). A busy
        // machine that makes the camera slower makes it say so. An
        // acquisition's first frame also pays for setting up (a new
        // geometry, the first use of a block's memory): not counted.
        const auto frameSent = TClock::now();
        if (sent != 0)
            NoteWork(frameSent - std::max(m_frame.due, previousSent), linkSeconds);
        previousSent = frameSent;
        NoteFrameSchedule();
        ServeResends();
        {
            std::lock_guard<std::mutex> lock(m_statsMutex);
            ++m_stats.framesCompleted;
        }
        if (send.frameRateHz > 0) {
            // The asked period, kept by the wall clock: a late frame is
            // followed at once by the next (catching up), but a camera that
            // fell a whole period behind does not burst to make it up.
            const auto period = std::chrono::duration_cast<TClock::duration>(
                std::chrono::duration<double>(1.0 / send.frameRateHz));
            nextFrame += period;
            const auto now = TClock::now();
            if (nextFrame + period < now)
                nextFrame = now;
            if (!WaitUntil(nextFrame, true))
                return;
        }
    }
}

// Smoothed over the last several frames, so that one frame the machine
// delayed does not make the reported rate jump.
void CGvspStreamChannel::NoteWork(std::chrono::nanoseconds work, double linkSeconds)
{
    constexpr double kWeight = 1.0 / 8;
    const double seconds = std::chrono::duration<double>(work).count();
    std::lock_guard<std::mutex> lock(m_statsMutex);
    if (m_workSeconds == 0 || linkSeconds != m_workLinkSeconds)
        m_workSeconds = seconds;
    else
        m_workSeconds += kWeight * (seconds - m_workSeconds);
    m_workLinkSeconds = linkSeconds;
}

double CGvspStreamChannel::IdleFrameRate() const
{
    const SStreamConfig& s = m_config.stream;
    const auto format = FindPixelFormat(Register(m_registers.pixelFormat, s.pixelFormat));
    const uint64_t pixels = uint64_t(Register(m_registers.width, s.width)) * Register(m_registers.height, s.height);
    const uint32_t packetSize = m_space.PeekWord(gvcp::kRegPacketSize).value_or(0) & gvcp::kPacketSizeMask;
    const auto delay = PacketDelay();
    const double linkSeconds = LinkSecondsPerFrame((pixels * (format ? format->bitsPerPixel : 8) + 7) / 8, packetSize,
                                                   s.linkBitsPerSecond, delay);
    double asked = m_registers.acquisitionFrameRate ? FloatOf(Register(m_registers.acquisitionFrameRate, 0))
                                                    : s.frameRateHz;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_frameRateOverride >= 0)
            asked = m_frameRateOverride;
    }
    double work = 0;
    {
        std::lock_guard<std::mutex> lock(m_statsMutex);
        // Chunks and a short last packet move a frame's link time a little:
        // the same size within a thousandth counts as the same frame.
        if (std::abs(m_workLinkSeconds - linkSeconds) <= 1e-3 * linkSeconds)
            work = m_workSeconds;
    }
    return ResultingFrameRate(std::isfinite(asked) && asked > 0 ? asked : 0.0, linkSeconds, work);
}

void CGvspStreamChannel::PublishFrameRate(double hz)
{
    if (m_registers.resultingFrameRate)
        m_space.PokeWord(*m_registers.resultingFrameRate, BitsOf(static_cast<float>(hz)));
}

std::chrono::nanoseconds CGvspStreamChannel::PacketDelay() const
{
    return std::chrono::nanoseconds(uint64_t(m_space.PeekWord(gvcp::kRegPacketDelay).value_or(0)) * 1000000000ull /
                                    gvcp::kTimestampTicksPerSecond);
}

bool CGvspStreamChannel::ReadSetup(SFrameSetup& frame, SSendSetup& send)
{
    send.toIp = m_space.PeekWord(gvcp::kRegStreamDestination).value_or(0);
    send.toPort = static_cast<uint16_t>(m_space.PeekWord(gvcp::kRegStreamPort).value_or(0) & 0xFFFF);
    if (send.toIp == 0 || send.toPort == 0) {
        Fail("no stream destination (0x0D18/0x0D00)");
        return false;
    }
    const uint32_t packetSize = m_space.PeekWord(gvcp::kRegPacketSize).value_or(0);
    frame.packetSize = packetSize & gvcp::kPacketSizeMask;
    send.dontFragment = (packetSize & gvcp::kPacketSizeDoNotFragment) != 0;
    send.packetDelay = PacketDelay();

    const SStreamConfig& s = m_config.stream;
    SImageGeometry& g = frame.geometry;
    g.width = Register(m_registers.width, s.width);
    g.height = Register(m_registers.height, s.height);
    g.offsetX = Register(m_registers.offsetX, 0);
    g.offsetY = Register(m_registers.offsetY, 0);
    g.pixelFormat = Register(m_registers.pixelFormat, s.pixelFormat);
    // A pattern number the camera does not know shows the sensor image.
    g.testPattern = m_registers.testPattern
                        ? TestPatternOf(m_registers.TestPatternOf(Register(m_registers.testPattern, 0)))
                              .value_or(ETestPattern::Off)
                        : s.testPattern;
    if (!FindPixelFormat(g.pixelFormat)) {
        Fail("pixel format " + Hex32(g.pixelFormat) + " is not one the camera streams");
        return false;
    }
    frame.chunkMode = Register(m_registers.chunkModeActive, 0) != 0;
    frame.chunks.imageInfo = Register(m_registers.chunkEnableImageInfo, 0) != 0;
    frame.chunks.timestamp = Register(m_registers.chunkEnableTimestamp, 0) != 0;
    frame.chunks.imageChunkId = m_registers.imageChunkId;
    frame.chunks.imageInfoChunkId = m_registers.imageInfoChunkId;
    frame.chunks.timestampChunkId = m_registers.timestampChunkId;
    frame.chunks.exposureUs = double(Register(m_registers.exposureTicks, s.exposureTicks)) *
                              Register(m_registers.exposureTickNs, s.exposureTickNs) / 1000.0;
    frame.tone = ReadTone(frame.chunks.exposureUs);

    double rate;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        rate = m_frameRateOverride;
    }
    if (rate < 0)
        rate = m_registers.acquisitionFrameRate ? FloatOf(Register(m_registers.acquisitionFrameRate, 0))
                                                : s.frameRateHz;
    send.frameRateHz = std::isfinite(rate) && rate > 0 ? rate : 0.0;
    return true;
}

// The scene is lit so that the reference exposure (the configured default)
// at no gain gives the plain pattern; the image brightens in proportion to
// the exposure time and to the gain's amplitude factor, as a linear sensor's.
SImageTone CGvspStreamChannel::ReadTone(double exposureUs) const
{
    const SStreamConfig& s = m_config.stream;
    SImageTone tone;
    const double referenceUs = double(s.exposureTicks) * s.exposureTickNs / 1000.0;
    if (referenceUs > 0)
        tone.brightness = exposureUs / referenceUs;
    if (m_registers.gain) {
        const double gainDb = FloatOf(Register(m_registers.gain, 0));
        if (std::isfinite(gainDb))
            tone.brightness *= std::pow(10.0, gainDb / 20.0);
    }
    const SStreamRegisters& r = m_registers;
    if (r.lutEnable && r.lutLuminance && Register(r.lutEnable, 0) != 0) {
        tone.lut.resize(r.lutEntries);
        for (uint32_t i = 0; i < r.lutEntries; ++i)
            tone.lut[i] = Register(uint32_t(*r.lutLuminance + 4 * i), 0);
        tone.lutValueMax = r.lutValueMax;
    }
    return tone;
}

// Serves resend requests while it waits; the caller has nothing queued.
bool CGvspStreamChannel::WaitUntil(TClock::time_point when, bool stopEndsWait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ends = [&] { return m_quit || (stopEndsWait && m_stopRequested); };
    while (m_changed.wait_until(lock, when, [&] { return ends() || !m_resends.empty(); }) && !ends()) {
        lock.unlock();
        ServeResends();
        lock.lock();
    }
    return !ends();
}

uint64_t CGvspStreamChannel::Timestamp() const
{
    const TClock::duration since(TClock::now().time_since_epoch().count() - m_epoch.load());
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

void CGvspStreamChannel::ServeResends()
{
    std::vector<SResend> requests;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        requests.swap(m_resends);
    }
    FollowAddress();
    const uint32_t toIp = m_space.PeekWord(gvcp::kRegStreamDestination).value_or(0);
    const auto toPort = static_cast<uint16_t>(m_space.PeekWord(gvcp::kRegStreamPort).value_or(0) & 0xFFFF);
    if (toIp == 0 || toPort == 0)
        return; // the channel was closed meanwhile
    const auto packetDelay = PacketDelay();
    for (const SResend& request : requests) {
        if (!Resend(request, toIp, toPort, packetDelay))
            return;
    }
}

// Packets of a held block go out again as they were built (no fault bends
// them twice); every other asked packet gets a status-only packet.
bool CGvspStreamChannel::Resend(const SResend& request, uint32_t toIp, uint16_t toPort,
                                std::chrono::nanoseconds packetDelay)
{
    // Newest first: after a wrap of the block ids the newest block counts.
    const CGvspFrame* held = nullptr;
    for (size_t age = 0; age < m_history.size() && !held; ++age) {
        const CGvspFrame& frame = m_history[(m_newest + m_history.size() - age) % m_history.size()];
        if (!frame.Natural().empty() && frame.BlockId() == request.blockId)
            held = &frame;
    }
    std::vector<uint8_t> bytes;
    for (uint32_t id = request.first; id <= request.last && id - request.first < kMaxResendPackets; ++id) {
        const bool available = held && id < held->Natural().size();
        if (available) {
            const SGvspDatagram& d = held->Natural()[id];
            bytes.assign(d.head.begin(), d.head.begin() + d.headLength);
            bytes.insert(bytes.end(), d.body, d.body + d.bodyLength);
        } else {
            bytes.assign(gvsp::kHeaderSize, 0);
            be::Put16(bytes, gvsp::kOffStatus, gvcp::kStatusPacketUnavailable);
            be::Put16(bytes, gvsp::kOffBlockId, request.blockId);
            be::Put32(bytes, gvsp::kOffFormat, (uint32_t(gvsp::kFormatPayload) << 24) | id);
        }
        if (!WaitForLink(static_cast<uint32_t>(bytes.size()), packetDelay))
            return false;
        // Counted before it leaves, so that whoever sees the packet arrive
        // also sees it counted; a failed send takes the count back.
        CountResent(available, +1);
        if (!m_socket.SendTo(toIp, toPort, bytes.data(), bytes.size()).empty())
            CountResent(available, -1);
    }
    return true;
}

// The pacer's way: a packet the link cannot take yet waits unbooked and asks
// again once woken, so that a stall in its wait cannot add it to the run
// the credit lets go after the stall.
template <typename TWait>
bool CGvspStreamChannel::BookLink(std::chrono::nanoseconds cost, TWait&& wait)
{
    if (cost.count() == 0)
        return true;
    for (auto now = TClock::now();; now = TClock::now()) {
        const auto free = m_pacer.Book(now, cost);
        if (free <= now)
            return true;
        if (!wait(m_pacer.WakeAt(free)))
            return false;
    }
}

// Resent packets share the link with the stream and keep its pace: a
// request for a whole frame takes that frame's time on the wire again, and
// the frames after it wait for it, as on a camera's one link. The wait
// serves no further requests; they are taken once these have left.
bool CGvspStreamChannel::WaitForLink(uint32_t bytes, std::chrono::nanoseconds packetDelay)
{
    return BookLink(CLinkPacer::Cost(WireBits(bytes), m_config.stream.linkBitsPerSecond, packetDelay),
                    [this](TClock::time_point until) {
                        std::unique_lock<std::mutex> lock(m_mutex);
                        return !m_changed.wait_until(lock, until, [this] { return m_quit || m_abort.load(); });
                    });
}

void CGvspStreamChannel::CountResent(bool available, int delta)
{
    std::lock_guard<std::mutex> lock(m_statsMutex);
    (available ? m_stats.packetsResent : m_stats.packetsUnavailable) += static_cast<uint64_t>(delta);
    m_stats.packetsSent += static_cast<uint64_t>(delta);
}

// Holds the sender to the emulated link speed plus the packet delay: what
// is queued leaves before the sender waits for the link.
bool CGvspStreamChannel::Pace(const SSendSetup& send, uint32_t bytes)
{
    const auto cost = CLinkPacer::Cost(WireBits(bytes), m_config.stream.linkBitsPerSecond, send.packetDelay);
    if (cost.count() == 0)
        return true;
    // A run leaves together, never more: packets queued before a stall
    // would otherwise join the credit's run after it.
    if (m_queued >= CLinkPacer::kRunPackets && !Flush(send))
        return false;
    return BookLink(cost, [&](TClock::time_point until) { return Flush(send) && WaitUntil(until, false); });
}

bool CGvspStreamChannel::SendFrame(const std::vector<SGvspDatagram>& datagrams, const SSendSetup& send)
{
    m_to = sockaddr_in{};
    m_to.sin_family = AF_INET;
    m_to.sin_addr.s_addr = htonl(send.toIp);
    m_to.sin_port = htons(send.toPort);
    uint64_t lostToMtu = 0, foreign = 0, lastBits = 0;
    for (const SGvspDatagram& d : datagrams) {
        if (m_abort)
            return false;
        if (send.dontFragment && d.Size() + gvsp::kIpUdpHeaders > m_config.emulatedMtu) {
            ++lostToMtu; // a real link drops what it may not fragment
            continue;
        }
        if (d.foreign) {
            if (!Flush(send))
                return false;
            if (m_foreign.IsOpen()) {
                std::vector<uint8_t> bytes(d.head.begin(), d.head.begin() + d.headLength);
                bytes.insert(bytes.end(), d.body, d.body + d.bodyLength);
                if (m_foreign.SendTo(send.toIp, send.toPort, bytes.data(), bytes.size()).empty())
                    ++foreign;
            } else {
                Fail("foreign-sender fault without a foreign address");
            }
            continue;
        }
        if (!Pace(send, d.Size()))
            return false;
        m_frame.wireBitsBeforeLast += lastBits;
        lastBits = WireBits(d.Size());
        iovec* iov = &m_iov[2 * m_queued];
        iov[0] = iovec{const_cast<uint8_t*>(d.head.data()), d.headLength};
        iov[1] = iovec{const_cast<uint8_t*>(d.body), d.bodyLength};
        mmsghdr& m = m_batch[m_queued++];
        m = mmsghdr{};
        m.msg_hdr.msg_name = &m_to;
        m.msg_hdr.msg_namelen = sizeof(m_to);
        m.msg_hdr.msg_iov = iov;
        m.msg_hdr.msg_iovlen = d.bodyLength != 0 ? 2 : 1;
        if (m_queued == m_batch.size() && !Flush(send))
            return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_statsMutex);
        m_stats.packetsLostToMtu += lostToMtu;
        m_stats.foreignPackets += foreign;
        m_stats.packetsSent += foreign;
    }
    return Flush(send);
}

// Sends the queued batch; a datagram the kernel refuses is counted and
// skipped, as a camera's lost packet would be.
bool CGvspStreamChannel::Flush(const SSendSetup&)
{
    const size_t count = m_queued;
    m_queued = 0;
    size_t done = 0;
    uint64_t bytes = 0, errors = 0;
    std::string error;
    if (count != 0) {
        const auto now = TClock::now();
        if (m_frame.firstHanded == TClock::time_point{})
            m_frame.firstHanded = now;
        m_frame.lastHanded = now;
    }
    while (done < count && !m_abort) {
        const int n = ::sendmmsg(m_socket.Fd(), m_batch.data() + done, static_cast<unsigned>(count - done), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = std::string("send: ") + std::strerror(errno);
            ++errors;
            ++done;
            continue;
        }
        for (int i = 0; i < n; ++i)
            bytes += m_batch[done + i].msg_len;
        done += static_cast<size_t>(n);
    }
    std::lock_guard<std::mutex> lock(m_statsMutex);
    m_stats.packetsSent += done - errors;
    m_stats.bytesSent += bytes;
    m_stats.sendErrors += errors;
    if (!error.empty())
        m_stats.lastError = error;
    return !m_abort;
}

} // namespace ovra::test
