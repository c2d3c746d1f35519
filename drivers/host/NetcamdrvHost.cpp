/*
 * Hosts a driver layer behind a table of open, close and ioctl functions: calls for one device
 * path reach the layer, and other paths and descriptors go to the real system calls. Datagrams
 * enter the layer's hook through Inject() or, between StartLive() and StopLive(), from a thread
 * reading UDP off a raw socket. A second thread supplies ticks, and the layer's resend requests
 * leave through a datagram socket. A mutex-guarded map ties each descriptor handed out to its
 * driver file. The layer is reset when a host is built and when it is destroyed, so only one host
 * may exist at a time.
 */
#include "NetcamdrvHost.h"

#include "OpticoreRecords.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ovra {
namespace host {

namespace {

std::atomic<bool> g_hostAlive{false};

constexpr uint16_t kPacketResendCommand = 0x0040;
constexpr size_t kMaxDatagram = 65536;

void Put16(unsigned char* bytes, uint16_t value)
{
    bytes[0] = static_cast<unsigned char>(value >> 8);
    bytes[1] = static_cast<unsigned char>(value);
}

// High half first, giving network byte order: 0x00012345 is written as 00 01 23 45.
void Put32(unsigned char* bytes, uint32_t value)
{
    Put16(bytes, static_cast<uint16_t>(value >> 16));
    Put16(bytes + 2, static_cast<uint16_t>(value));
}

} // namespace

CNetcamdrvHost::CNetcamdrvHost() : CNetcamdrvHost(SOptions{})
{}

CNetcamdrvHost::CNetcamdrvHost(const SOptions& options)
{
    // exchange() tests and claims in one step, so of two racing constructors one throws. The throw
    // skips the destructor, which leaves the living host's claim in place.
    if (g_hostAlive.exchange(true))
        throw std::logic_error("only one CNetcamdrvHost may exist at a time");
    Layer().ResetDriver();
    Layer().SetStrictCallerMemory(options.strictCallerMemory);
    // The table's functions are static and find the host through this pointer, so the table is
    // usable only while the host lives.
    m_table.context = this;
    m_table.open = &CNetcamdrvHost::Open;
    m_table.close = &CNetcamdrvHost::Close;
    m_table.ioctl = &CNetcamdrvHost::IoctlEntry;
}

CNetcamdrvHost::~CNetcamdrvHost()
{
    // The live threads call into the layer, so they must be joined before its files are released
    // and it is reset.
    StopLive();
    {
        std::lock_guard<std::mutex> lock(m_fdMutex);
        for (const auto& open : m_driverFds) {
            Layer().ReleaseFile(open.second);
            // Closed directly, not through Close(), which would lock m_fdMutex a second time and
            // erase from the map being walked.
            sys::RealSystemCalls().close(nullptr, open.first);
        }
        m_driverFds.clear();
    }
    Layer().ResetDriver();
    Layer().SetStrictCallerMemory(false);
    g_hostAlive = false;
}

int CNetcamdrvHost::Ioctl(unsigned long request, void* argument)
{
    return Layer().Ioctl(request, argument);
}

void CNetcamdrvHost::Inject(uint32_t sourceIp, uint16_t destPort, const void* datagram, size_t length)
{
    Layer().Hook(sourceIp, destPort, datagram, length);
}

void CNetcamdrvHost::Tick(unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        Layer().Tick();
}

// Gives 0 when the ioctl fails, which a caller cannot tell from a stored 0.
uint64_t CNetcamdrvHost::ApiParameter(uint32_t id)
{
    _GevGetApiParameterRequest request{};
    request.ParameterId = id;
    if (Ioctl(OVRA_GEV_GET_API_PARAMETER, &request) != 0)
        return 0;
    return request.Value;
}

// ---- (a) the device node -------------------------------------------------

int CNetcamdrvHost::Open(void* context, const char* path, int flags)
{
    auto* self = static_cast<CNetcamdrvHost*>(context);
    const sys::SystemCallTable& real = sys::RealSystemCalls();
    if (!path || std::strcmp(path, kDevicePath) != 0)
        return real.open(nullptr, path, flags);
    // A real descriptor keeps the number unique for as long as it is ours.
    const int fd = real.open(nullptr, "/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return fd;
    GigEFile* file = self->Layer().OpenFile();
    std::lock_guard<std::mutex> lock(self->m_fdMutex);
    self->m_driverFds[fd] = file;
    return fd;
}

int CNetcamdrvHost::Close(void* context, int fd)
{
    auto* self = static_cast<CNetcamdrvHost*>(context);
    GigEFile* file = nullptr;
    {
        std::lock_guard<std::mutex> lock(self->m_fdMutex);
        auto it = self->m_driverFds.find(fd);
        if (it != self->m_driverFds.end()) {
            file = it->second;
            self->m_driverFds.erase(it);
        }
    }
    // The map entry is gone before the number is closed. In the other order, another thread's
    // Open() could get the same number and have its new entry erased here.
    if (file)
        self->Layer().ReleaseFile(file);
    return sys::RealSystemCalls().close(nullptr, fd);
}

GigEFile* CNetcamdrvHost::DriverFile(int fd) const
{
    std::lock_guard<std::mutex> lock(m_fdMutex);
    auto it = m_driverFds.find(fd);
    return it == m_driverFds.end() ? nullptr : it->second;
}

int CNetcamdrvHost::IoctlEntry(void* context, int fd, unsigned long request, void* argument)
{
    auto* self = static_cast<CNetcamdrvHost*>(context);
    GigEFile* file = self->DriverFile(fd);
    if (!file)
        return sys::RealSystemCalls().ioctl(nullptr, fd, request, argument);
    return self->Layer().Ioctl(file, request, argument);
}

// ---- (b)(c)(d) live mode -------------------------------------------------

bool CNetcamdrvHost::StartLive()
{
    return StartLive(SLiveOptions{});
}

bool CNetcamdrvHost::StartLive(const SLiveOptions& options)
{
    if (m_live)
        return true;
    m_rawSocket = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP);
    m_sendSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Raw sockets need elevated rights, so failure is an ordinary result: whichever socket did
    // open is closed and both return to -1.
    if (m_rawSocket < 0 || m_sendSocket < 0) {
        if (m_rawSocket >= 0)
            close(m_rawSocket);
        if (m_sendSocket >= 0)
            close(m_sendSocket);
        m_rawSocket = m_sendSocket = -1;
        return false;
    }
    const int buffer = 8 * 1024 * 1024;
    setsockopt(m_rawSocket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
    Layer().SetResendSender([this](const SResendRequest& request) { return SendResend(request); });
    // Set before the threads start, since their loops end as soon as they see it false. The resend
    // sender is already in place for their first calls.
    m_live = true;
    m_receiver = std::thread(&CNetcamdrvHost::ReceiveLoop, this);
    m_ticker = std::thread(&CNetcamdrvHost::TickLoop, this, options.tickPeriod);
    return true;
}

void CNetcamdrvHost::StopLive()
{
    if (!m_live.exchange(false))
        return;
    {
        // Taking the mutex means the ticker is either waiting or has yet to test m_live, so the
        // wake-up cannot fall between its test and its wait.
        std::lock_guard<std::mutex> lock(m_tickMutex);
        m_tickWake.notify_all();
    }
    if (m_receiver.joinable())
        m_receiver.join();
    if (m_ticker.joinable())
        m_ticker.join();
    // Comes after the joins and before the sockets close, because the sender uses m_sendSocket.
    Layer().SetResendSender(nullptr);
    close(m_rawSocket);
    close(m_sendSocket);
    m_rawSocket = m_sendSocket = -1;
}

void CNetcamdrvHost::SetLiveLoss(uint32_t partsPerMillion, uint32_t seed)
{
    // Zero would stay zero in the xorshift and drop every datagram at any nonzero rate. The seed
    // is stored before the rate that switches dropping on.
    m_lossState = seed == 0 ? 1 : seed;
    m_lossPpm = partsPerMillion;
}

// xorshift32: a seeded, repeatable choice of the datagrams to drop.
bool CNetcamdrvHost::DropThisOne()
{
    const uint32_t ppm = m_lossPpm.load();
    if (ppm == 0)
        return false;
    uint32_t x = m_lossState.load();
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    m_lossState = x;
    // From seed 1 the first x is 270369, so a rate of 300000 drops that datagram and 200000 keeps
    // it.
    return x % 1000000u < ppm;
}

void CNetcamdrvHost::ReceiveLoop()
{
    std::vector<unsigned char> packet(kMaxDatagram);
    while (m_live) {
        pollfd poller{m_rawSocket, POLLIN, 0};
        // StopLive() does not wake this poll; the 20 ms timeout bounds how long its join waits for
        // an idle receiver.
        if (poll(&poller, 1, 20) <= 0)
            continue;
        const ssize_t got = recv(m_rawSocket, packet.data(), packet.size(), MSG_DONTWAIT);
        if (got < 20)
            continue;
        // IPv4 header (with its options), then the UDP header at offset 0
        // of what the hook sees.
        const size_t headerLength = static_cast<size_t>(packet[0] & 0x0F) * 4;
        // A first byte of 0x45 means version 4 and 5 * 4 = 20 header bytes, so at least 28 bytes
        // must have arrived to hold the UDP header too.
        if ((packet[0] >> 4) != 4 || headerLength < 20 || static_cast<size_t>(got) < headerLength + 8)
            continue;
        const unsigned char* udp = packet.data() + headerLength;
        const uint32_t source = (static_cast<uint32_t>(packet[12]) << 24) | (static_cast<uint32_t>(packet[13]) << 16) |
                                (static_cast<uint32_t>(packet[14]) << 8) | packet[15];
        const uint16_t destPort = static_cast<uint16_t>((udp[2] << 8) | udp[3]);
        ++m_received;
        if (DropThisOne()) {
            ++m_dropped;
            continue;
        }
        Layer().Hook(source, destPort, udp, static_cast<size_t>(got) - headerLength);
    }
}

void CNetcamdrvHost::TickLoop(std::chrono::microseconds period)
{
    auto next = std::chrono::steady_clock::now() + period;
    std::unique_lock<std::mutex> lock(m_tickMutex);
    while (m_live) {
        if (m_tickWake.wait_until(lock, next, [this] { return !m_live; }))
            break;
        // Tick() runs unlocked so that StopLive() can take the mutex meanwhile.
        lock.unlock();
        Layer().Tick();
        lock.lock();
        next += period;
        const auto now = std::chrono::steady_clock::now();
        // Adding the period to the deadline avoids drift, but missed ticks are skipped, not made
        // up in a burst. With a period of 1000, a tick due at 1000 that ends at 3500 is followed
        // by one at 4500.
        if (next < now)
            next = now + period;
    }
}

// GVCP PACKETRESEND: key 0x42, no acknowledge, command 0x0040, 12 bytes of
// stream channel 0, block id, first and last packet id.
bool CNetcamdrvHost::SendResend(const SResendRequest& request)
{
    unsigned char command[20] = {};
    command[0] = 0x42;
    command[1] = 0x00;
    Put16(command + 2, kPacketResendCommand);
    // Counts the bytes after the 8-byte header: 20 - 8 = 12.
    Put16(command + 4, 12);
    Put16(command + 6, request.requestId);
    Put16(command + 8, 0);
    Put16(command + 10, request.blockId);
    Put32(command + 12, request.firstPacketId & 0x00FFFFFFu);
    Put32(command + 16, request.lastPacketId & 0x00FFFFFFu);
    sockaddr_in camera{};
    camera.sin_family = AF_INET;
    camera.sin_port = htons(kGvcpPort);
    camera.sin_addr.s_addr = htonl(request.camera);
    // True means only that the kernel took the whole datagram, not that the camera got it. The
    // socket is non-blocking, so a full send buffer gives false instead of stalling the caller.
    return sendto(m_sendSocket, command, sizeof(command), 0, reinterpret_cast<sockaddr*>(&camera), sizeof(camera)) ==
           static_cast<ssize_t>(sizeof(command));
}

} // namespace host
} // namespace ovra
