/*
 * Runs the control side of the simulated camera on one thread and passes streaming on to a
 * CGvspStreamChannel, which has a thread of its own. The receive loop sleeps in poll on a wake
 * event and the bound UDP sockets, gives what arrives to HandleDatagram, then sends the outbox
 * entries that are due and checks the heartbeat. Other threads reach it through the CSimCamera
 * facade; a datagram they want sent goes into the outbox, and the wake event cuts the sleep short.
 * The outbox, the control-channel state and the last error have a mutex each, while the socket
 * list has none and relies on being set up before the thread starts and cleared after it is
 * joined.
 */
#include "SimCamera.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "BigEndian.h"
#include "CTestPacketChannel.h"
#include "SimCameraImpl.h"
#include "TestPaths.h"

namespace ovra::test {

namespace {
constexpr size_t kRxCapacity = 9216; // room to see (and refuse) oversize datagrams
} // namespace

// ---- CWakeEvent -------------------------------------------------------------

CWakeEvent::CWakeEvent() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{}

CWakeEvent::~CWakeEvent()
{
    // The descriptor is negative when eventfd failed in the constructor; Open checks for that and
    // refuses to start.
    if (m_fd >= 0)
        ::close(m_fd);
}

// Adds one to the event's counter, which makes the descriptor readable and ends the poll in Run.
// Signals sent before the next Drain merge into one wake-up. A write refused because the counter
// is full loses nothing, since the descriptor is readable already.
void CWakeEvent::Signal()
{
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_fd, &one, sizeof(one));
}

void CWakeEvent::Drain()
{
    uint64_t value = 0;
    // One read returns the whole counter and resets it to zero, however many signals came in. With
    // nothing pending the non-blocking descriptor returns at once instead of stalling the loop.
    [[maybe_unused]] ssize_t n = ::read(m_fd, &value, sizeof(value));
}

// ---- CImpl: lifecycle -------------------------------------------------------

CSimCamera::CImpl::CImpl(SSimCameraConfig config)
    : m_config(std::move(config)), m_rxBuffer(kRxCapacity), m_wake(std::make_unique<CWakeEvent>())
{
    // The channel keeps references to both the address space and the configuration, so they must
    // outlive it.
    m_gvsp = std::make_unique<CGvspStreamChannel>(m_space, m_config);
    InstallBootstrap();
}

CSimCamera::CImpl::~CImpl()
{
    // The thread has to be joined before its std::thread member is destroyed, or the program would
    // terminate.
    Close();
}

// Order matters in the list: the first address becomes the camera's current one, and the second
// may double as the foreign stream address. Returns false with the reason left for LastError.
bool CSimCamera::CImpl::Open(const std::vector<std::string>& addresses)
{
    // The reason is stored under its mutex because LastError may be called from another thread.
    // Dropping the endpoints frees the ports bound before a later step failed.
    auto fail = [this](std::string why) {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_lastError = std::move(why);
        m_gvsp->Close();
        m_endpoints.clear();
        return false;
    };
    if (m_open)
        return fail("already open");
    if (addresses.empty())
        return fail("no address given");
    std::vector<uint32_t> ips;
    // The whole list is parsed before the first bind, so a bad entry at its end fails without any
    // socket having been opened.
    for (const auto& text : addresses) {
        auto ip = ParseIpv4(text);
        if (!ip || *ip == 0 || *ip == gvcp::kBroadcastIp)
            return fail("not a usable IPv4 address: '" + text + "'");
        ips.push_back(*ip);
    }
    std::string error;
    m_currentIp = ips.front();
    if (!InstallDescription(error))
        return fail(error);
    // poll skips a negative descriptor, so without the event neither Queue nor Close could wake
    // the loop, and both would have to wait out its sleep of up to a second.
    if (m_wake->Fd() < 0)
        return fail("eventfd failed");
    for (uint32_t ip : ips) {
        auto endpoint = std::make_unique<CUdpEndpoint>();
        if (!endpoint->Bind(ip, gvcp::kPort, error))
            return fail(error);
        m_endpoints.push_back(std::move(endpoint));
    }
    // A socket bound to a unicast address does not receive datagrams sent to the broadcast
    // address, so these need an endpoint of their own.
    if (m_config.listenForBroadcast) {
        auto endpoint = std::make_unique<CUdpEndpoint>();
        if (!endpoint->Bind(gvcp::kBroadcastIp, gvcp::kPort, error))
            return fail(error);
        m_endpoints.push_back(std::move(endpoint));
    }
    // A configured foreign address wins; otherwise the second camera address serves, and with a
    // single address there is none.
    std::optional<uint32_t> foreignIp;
    if (!m_config.stream.foreignAddress.empty()) {
        foreignIp = ParseIpv4(m_config.stream.foreignAddress);
        if (!foreignIp)
            return fail("not a usable foreign stream address: '" + m_config.stream.foreignAddress + "'");
    } else if (ips.size() > 1) {
        foreignIp = ips[1];
    }
    if (!m_gvsp->Open(std::string(m_xml.begin(), m_xml.end()), ips.front(), foreignIp, error))
        return fail(error);
    m_space.PokeWord(gvcp::kRegCurrentIp, ips.front());
    // Close leaves this flag set, so it must be cleared before the thread starts, or a reopened
    // camera's loop would end at once.
    m_stop = false;
    m_open = true;
    // Started last, because the loop walks m_endpoints without a lock and needs the list complete.
    m_thread = std::thread([this] { Run(); });
    return true;
}

// Ends the stream first, then the receive thread, and releases the sockets only once that thread
// no longer uses them. Calling it again is harmless to the thread handling, as there is nothing
// left to join.
void CSimCamera::CImpl::Close()
{
    m_gvsp->Close();
    if (m_thread.joinable()) {
        // Set before the signal: a loop woken first could still read false and go back to sleep.
        m_stop = true;
        m_wake->Signal();
        m_thread.join();
    }
    m_endpoints.clear();
    m_retired.clear();
    {
        std::lock_guard<std::mutex> lock(m_outMutex);
        // Replies not yet due are dropped, so they cannot go out after a later Open.
        m_outbox.clear();
    }
    m_open = false;
}

// ---- CImpl: receive loop ----------------------------------------------------

void CSimCamera::CImpl::Run()
{
    std::vector<pollfd> fds;
    while (!m_stop) {
        RetireAddresses();
        fds.clear();
        // The wake event takes slot 0, which is why endpoint i is found at fds[i + 1].
        fds.push_back(pollfd{m_wake->Fd(), POLLIN, 0});
        for (const auto& endpoint : m_endpoints)
            fds.push_back(pollfd{endpoint->Fd(), POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), NextWakeMs());
        // After an interrupting signal the pass goes on: no entry has events set, so no socket is
        // served, but due replies and the heartbeat still get their turn. Other errors end the
        // loop.
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents != 0)
            m_wake->Drain();
        // Endpoints may be added while serving (FORCEIP); only the ones
        // polled are served, by index, and none is removed until the top.
        const size_t polled = fds.size() - 1;
        for (size_t i = 0; i < polled && !m_stop; ++i) {
            if (fds[i + 1].revents != 0)
                ServeEndpoint(i);
        }
        // The order of these three counts. Due answers leave before a held acquisition starts to
        // send frames, and the heartbeat is judged last, so that requests already waiting in the
        // sockets can renew control first.
        FlushOutbox();
        m_gvsp->StartHeldAcquisition();
        ExpireHeartbeat();
    }
}

// Takes at most 64 datagrams per visit, so that a flooded socket cannot keep the other sockets,
// the outbox and the heartbeat waiting. What is left stays in the socket, and the next poll
// reports it at once.
void CSimCamera::CImpl::ServeEndpoint(size_t index)
{
    // This reference survives an endpoint being added while a datagram is handled: the vector may
    // move its unique_ptrs, but the endpoint objects stay where they are.
    const CUdpEndpoint& endpoint = *m_endpoints[index];
    for (int budget = 0; budget < 64; ++budget) {
        uint32_t fromIp = 0;
        uint16_t fromPort = 0;
        size_t size = 0;
        if (endpoint.Receive(m_rxBuffer.data(), m_rxBuffer.size(), fromIp, fromPort, size) < 0)
            return;
        // An exception leaving the thread function would end the whole process. It becomes a
        // transcript entry without bytes instead, and the next datagram is served.
        try {
            HandleDatagram(endpoint, fromIp, fromPort, m_rxBuffer.data(), size);
        } catch (const std::exception& e) {
            Record(SDatagram::EDirection::Received, endpoint.Ip(), endpoint.Port(), fromIp, fromPort, nullptr, 0,
                   std::string("handler failed: ") + e.what());
        }
    }
}

// The poll timeout: the time until the earliest outbox entry or the heartbeat's expiry, kept
// within 0 to 1000 ms. The two mutexes are taken one after the other, not nested.
int CSimCamera::CImpl::NextWakeMs() const
{
    auto next = TClock::time_point::max();
    {
        std::lock_guard<std::mutex> lock(m_outMutex);
        for (const auto& out : m_outbox)
            next = std::min(next, out.due);
    }
    {
        std::lock_guard<std::mutex> lock(m_ccMutex);
        if (m_ccHeld && m_config.expireControl) {
            const uint32_t timeoutMs = m_space.PeekWord(gvcp::kRegHeartbeatTimeout).value_or(3000);
            next = std::min(next, m_ccLastTraffic + std::chrono::milliseconds(timeoutMs));
        }
    }
    if (next == TClock::time_point::max())
        return 1000;
    // The cast cuts off fractions, so one is added: with 2.7 ms left it gives 2 + 1 = 3. Waking
    // after 2 ms would find nothing due and make the loop spin until the moment came. An overdue
    // time turns negative and is clamped to 0.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - TClock::now()).count() + 1;
    return static_cast<int>(std::clamp<long long>(ms, 0, 1000));
}

void CSimCamera::CImpl::ExpireHeartbeat()
{
    const uint32_t timeoutMs = m_space.PeekWord(gvcp::kRegHeartbeatTimeout).value_or(3000);
    {
        // Released again before the stream is told, so that ending the acquisition does not hold
        // up callers who ask for the control state.
        std::lock_guard<std::mutex> lock(m_ccMutex);
        if (!m_ccHeld || !m_config.expireControl ||
            TClock::now() - m_ccLastTraffic < std::chrono::milliseconds(timeoutMs))
            return;
    }
    // The stream ends and its channel closes before control is seen gone, as
    // they do within a release's write: whoever waits for the loss of control
    // finds the channel closed. Traffic is served on this thread, so nothing
    // renews control meanwhile.
    m_gvsp->OnControlLost();
    {
        // Flag and register change under one lock, so a thread in WaitForControlChannel cannot
        // return between the two.
        std::lock_guard<std::mutex> lock(m_ccMutex);
        m_ccHeld = false;
        m_space.PokeWord(gvcp::kRegControlChannel, 0);
    }
    m_ccChanged.notify_all();
}

void CSimCamera::CImpl::Queue(SOutgoing out)
{
    {
        std::lock_guard<std::mutex> lock(m_outMutex);
        m_outbox.push_back(std::move(out));
    }
    // The loop may be asleep with a timeout worked out before this entry existed; waking it makes
    // it compute a new one.
    m_wake->Signal();
}

// Moves the due entries out under the lock and sends them after releasing it, so that sending does
// not block Queue. With A due, B due later and C due, A and C go out in that order and B stays.
void CSimCamera::CImpl::FlushOutbox()
{
    std::vector<SOutgoing> due;
    {
        std::lock_guard<std::mutex> lock(m_outMutex);
        const auto now = TClock::now();
        // Keep the order in which they were queued among those that are due.
        auto split = std::stable_partition(m_outbox.begin(), m_outbox.end(),
                                           [&](const SOutgoing& o) { return o.due <= now; });
        due.assign(std::make_move_iterator(m_outbox.begin()), std::make_move_iterator(split));
        m_outbox.erase(m_outbox.begin(), split);
    }
    for (const auto& out : due)
        Send(out);
}

// Finds the endpoint bound to this address on the GVCP port, or null. The pointer is valid until
// that endpoint is removed from the list.
const CUdpEndpoint* CSimCamera::CImpl::EndpointFor(uint32_t ip) const
{
    for (const auto& endpoint : m_endpoints) {
        if (endpoint->Ip() == ip && endpoint->Port() == gvcp::kPort)
            return endpoint.get();
    }
    return nullptr;
}

// Replies leave from the camera's own bound socket; faults that need another
// source port or address get a short-lived socket of their own.
void CSimCamera::CImpl::Send(const SOutgoing& out)
{
    const CUdpEndpoint* source = out.ephemeralPort ? nullptr : EndpointFor(out.fromIp);
    CUdpEndpoint temporary;
    std::string error;
    // Binding to port 0 lets the system choose a free port. The socket closes with this call's
    // scope, so an answer sent to that port later finds nobody.
    if (!source && temporary.Bind(out.fromIp, out.ephemeralPort ? 0 : out.fromPort, error)) {
        source = &temporary;
        if (out.dontFragment) {
            const int discover = IP_PMTUDISC_DO;
            if (setsockopt(temporary.Fd(), IPPROTO_IP, IP_MTU_DISCOVER, &discover, sizeof(discover)) != 0)
                error = std::string("IP_MTU_DISCOVER: ") + std::strerror(errno);
        }
    }
    std::string note = out.note;
    if (source)
        error = source->SendTo(out.toIp, out.toPort, out.bytes.data(), out.bytes.size());
    if (!error.empty())
        note += (note.empty() ? "" : "; ") + error;
    // The attempt is recorded even when nothing could be sent: the note then carries the error,
    // and the local port is 0 if no socket could be bound.
    Record(SDatagram::EDirection::Sent, out.fromIp, source ? source->Port() : 0, out.toIp, out.toPort, out.bytes.data(),
           out.bytes.size(), note);
}

// Binds the new address before giving up the old one, so a failed bind leaves the camera where it
// was. An address that already has an endpoint, such as a second one given to Open, is simply
// reused.
bool CSimCamera::CImpl::AdoptAddress(uint32_t newIp, std::string& error)
{
    const uint32_t oldIp = m_currentIp;
    if (newIp == oldIp)
        return true;
    if (!EndpointFor(newIp)) {
        auto endpoint = std::make_unique<CUdpEndpoint>();
        if (!endpoint->Bind(newIp, gvcp::kPort, error))
            return false;
        m_endpoints.push_back(std::move(endpoint));
    }
    m_currentIp = newIp;
    // The old endpoint is only marked here, since ServeEndpoint may still be reading from it and a
    // reply from the old address still needs its socket.
    m_retired.push_back(oldIp);
    // The stream channel belongs to the camera, not to the address it had.
    m_gvsp->MoveTo(newIp);
    return true;
}

// The old primary address stops answering once the FORCEIP is served.
void CSimCamera::CImpl::RetireAddresses()
{
    for (uint32_t ip : m_retired) {
        // An address that became current again is kept. Moving from A to B and back within one
        // pass leaves A and B in the list with A current, so only B is removed.
        if (ip == m_currentIp)
            continue;
        m_endpoints.erase(
            std::remove_if(m_endpoints.begin(), m_endpoints.end(), [ip](const auto& e) { return e->Ip() == ip; }),
            m_endpoints.end());
    }
    m_retired.clear();
}

void CSimCamera::CImpl::Record(SDatagram::EDirection dir, uint32_t localIp, uint16_t localPort, uint32_t remoteIp,
                               uint16_t remotePort, const uint8_t* data, size_t size, std::string note)
{
    SDatagram d;
    d.direction = dir;
    // Time of recording: for a sent datagram that is after the send call returned.
    d.time = TClock::now();
    d.localIp = localIp;
    d.localPort = localPort;
    d.remoteIp = remoteIp;
    d.remotePort = remotePort;
    if (data)
        d.bytes.assign(data, data + size);
    d.note = std::move(note);
    m_transcript.Record(std::move(d));
}

// ---- CSimCamera facade ------------------------------------------------------

std::string SSimCameraConfig::DefaultDescriptionPath()
{
    return test::SourcePath("tests/data/genicam/OvraSimCam.xml");
}

CSimCamera::CSimCamera(SSimCameraConfig config) : m_impl(std::make_unique<CImpl>(std::move(config)))
{
    m_impl->m_stream = std::make_shared<CTestPacketChannel>(*m_impl);
}

CSimCamera::~CSimCamera()
{
    // Ends both threads while the implementation is still whole; its own destructor calls Close
    // once more and finds no thread to join.
    m_impl->Close();
}

bool CSimCamera::Open(const std::vector<std::string>& addresses)
{
    return m_impl->Open(addresses);
}
void CSimCamera::Close()
{
    m_impl->Close();
}
bool CSimCamera::IsOpen() const
{
    return m_impl->m_open;
}

// Returns a copy taken under the lock. An Open that succeeds does not reset the text, so it is
// meaningful only after a failure.
std::string CSimCamera::LastError() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_errorMutex);
    return m_impl->m_lastError;
}

uint32_t CSimCamera::CurrentIp() const
{
    return m_impl->m_currentIp;
}
const SSimCameraConfig& CSimCamera::Config() const
{
    return m_impl->m_config;
}

bool CSimCamera::AddRegister(uint32_t address, uint32_t value, EAccess access)
{
    std::vector<uint8_t> bytes(4);
    be::Put32(bytes, 0, value);
    return m_impl->m_space.AddRegion(address, std::move(bytes), access);
}

bool CSimCamera::SetRegister(uint32_t address, uint32_t value)
{
    return m_impl->m_space.PokeWord(address, value);
}

std::optional<uint32_t> CSimCamera::GetRegister(uint32_t address) const
{
    return m_impl->m_space.PeekWord(address);
}

bool CSimCamera::AddMemory(uint32_t address, std::vector<uint8_t> bytes, EAccess access)
{
    return m_impl->m_space.AddRegion(address, std::move(bytes), access);
}

std::optional<std::vector<uint8_t>> CSimCamera::GetMemory(uint32_t address, uint32_t length) const
{
    return m_impl->m_space.Peek(address, length);
}

std::vector<uint8_t> CSimCamera::DescriptionXml() const
{
    return m_impl->m_xml;
}

std::vector<uint8_t> CSimCamera::DescriptionZip(EZipMethod method) const
{
    return method == EZipMethod::Deflated ? m_impl->m_zipDeflated : m_impl->m_zipStored;
}

// Reads the 512-byte field up to its first zero byte, or whole if it has none. Index 0 is the
// first URL and any other value the second; an unreadable field gives an empty string.
std::string CSimCamera::Url(int index) const
{
    const uint32_t address = index == 0 ? gvcp::kRegFirstUrl : gvcp::kRegSecondUrl;
    auto bytes = m_impl->m_space.Peek(address, 512).value_or(std::vector<uint8_t>{});
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
    return std::string(bytes.begin(), end);
}

bool CSimCamera::SetUrl(int index, const std::string& url)
{
    // Exactly 512 bytes are accepted: the text then fills the field with no terminator, which Url
    // copes with.
    if (url.size() > 512 || (index != 0 && index != 1))
        return false;
    m_impl->WriteText(index == 0 ? gvcp::kRegFirstUrl : gvcp::kRegSecondUrl, 512, url);
    return true;
}

void CSimCamera::InjectFault(EFault fault, unsigned count, uint32_t param)
{
    m_impl->m_faults.Arm(fault, count, param);
}
void CSimCamera::ClearFaults()
{
    m_impl->m_faults.Clear();
}

bool CSimCamera::IsControlChannelHeld() const
{
    std::lock_guard<std::mutex> lock(m_impl->m_ccMutex);
    return m_impl->m_ccHeld;
}

// Returns true at once if the state already matches, and false if the timeout passes first. The
// condition is checked again after each wake-up, so a spurious one does not end the wait.
bool CSimCamera::WaitForControlChannel(bool held, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_impl->m_ccMutex);
    return m_impl->m_ccChanged.wait_for(lock, timeout, [&] { return m_impl->m_ccHeld == held; });
}

CTranscript& CSimCamera::Transcript()
{
    return m_impl->m_transcript;
}
const CTranscript& CSimCamera::Transcript() const
{
    return m_impl->m_transcript;
}
CFirmwareUpdateModel& CSimCamera::FirmwareUpdate()
{
    return m_impl->m_firmware;
}

// Only queues the datagram: the receive thread sends it, so a failure shows in the transcript and
// not here. A fromPort of 0 asks for a short-lived socket on a port the system picks.
void CSimCamera::SendRaw(uint32_t toIp, uint16_t toPort, std::vector<uint8_t> bytes, uint16_t fromPort)
{
    CImpl::SOutgoing out;
    out.due = CImpl::TClock::now();
    out.fromIp = m_impl->m_currentIp;
    out.fromPort = fromPort;
    out.ephemeralPort = fromPort == 0;
    out.toIp = toIp;
    out.toPort = toPort;
    out.bytes = std::move(bytes);
    m_impl->Queue(std::move(out));
}

bool CSimCamera::StartStreaming(uint32_t frames)
{
    return m_impl->m_gvsp->Start(frames);
}
void CSimCamera::StopStreaming()
{
    m_impl->m_gvsp->Stop();
}

bool CSimCamera::WaitStreamIdle(std::chrono::milliseconds timeout) const
{
    return m_impl->m_gvsp->WaitIdle(timeout);
}

void CSimCamera::SetStreamFrameLimit(uint32_t frames)
{
    m_impl->m_gvsp->SetFrameLimit(frames);
}
void CSimCamera::SetStreamFrameRate(double hz)
{
    m_impl->m_gvsp->SetFrameRate(hz);
}
void CSimCamera::SetNextBlockId(uint16_t blockId)
{
    m_impl->m_gvsp->SetNextBlockId(blockId);
}
void CSimCamera::AddStreamFault(const SStreamFault& fault)
{
    m_impl->m_gvsp->AddFault(fault);
}
void CSimCamera::ClearStreamFaults()
{
    m_impl->m_gvsp->ClearFaults();
}
SStreamStats CSimCamera::StreamStats() const
{
    return m_impl->m_gvsp->Stats();
}
// Returns a reference into the stream channel, valid only as long as this camera exists.
const SStreamRegisters& CSimCamera::StreamRegisters() const
{
    return m_impl->m_gvsp->Registers();
}

void CSimCamera::SetStreamChannel(std::shared_ptr<IStreamChannel> channel)
{
    std::lock_guard<std::mutex> lock(m_impl->m_streamMutex);
    // If this was the last owner of the previous channel, that channel is destroyed here with the
    // mutex held, so its destructor must not take m_streamMutex.
    m_impl->m_stream = std::move(channel);
}

} // namespace ovra::test
