// COpticoreAPI: the GVCP commands. Public operations run the queued pattern;
// each attempt's task builds one command in the send buffer and sends it.
#include "api/COpticoreAPI.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace ovra {

using namespace gvcp;

namespace {

constexpr std::size_t kWriteRegisterMessageSize = kHeaderSize + 8;
constexpr std::size_t kReadMemoryMessageSize = kHeaderSize + 8;

// One descriptor, closed with its owner.
class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd = -1) : m_fd(fd) {}
    ~CFileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

sockaddr_in Endpoint(std::uint32_t ip, std::uint16_t port)
{
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_addr.s_addr = htonl(ip);
    endpoint.sin_port = htons(port);
    return endpoint;
}

// The source address the routing table picks for a destination; 0 when there
// is no route. Connecting a datagram socket sends nothing.
std::uint32_t RoutedSourceAddress(std::uint32_t destination)
{
    CFileDescriptor probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (probe.Get() < 0)
        return 0;
    const sockaddr_in remote = Endpoint(destination, kPort);
    if (::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0)
        return 0;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohl(local.sin_addr.s_addr);
}

// Index of the interface that holds the IPv4 address; 0 when none does.
unsigned InterfaceIndexOf(std::uint32_t address)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return 0;
    unsigned index = 0;
    for (const ifaddrs* entry = list; entry != nullptr && index == 0; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (ntohl(in->sin_addr.s_addr) == address)
            index = ::if_nametoindex(entry->ifa_name);
    }
    ::freeifaddrs(list);
    return index;
}

} // namespace

// Sends unicast datagrams out of a chosen interface, from one of its
// addresses and the port that the GVCP set's interface sockets share, so the
// answer reaches the interface socket of that address. Bound to the wildcard
// address on that port: an interface socket, bound to its own address, stays
// the better match for every unicast answer, so this socket takes none.
//
// Every broadcast to that port reaches it as well as the set's broadcast
// socket; unlike that one it asks for the receiving interface of each
// datagram (IP_PKTINFO), which is how a broadcast answer's local address is
// learnt. Worker thread only, except Send.
class CDirectedSender {
public:
    struct SOrigin {
        std::uint32_t sender = 0;
        std::uint32_t local = 0;
    };

    explicit CDirectedSender(std::uint16_t port)
        : m_socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
        if (m_socket.Get() < 0 || port == 0)
            return;
        const int on = 1;
        ::setsockopt(m_socket.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(m_socket.Get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        const sockaddr_in local = Endpoint(INADDR_ANY, port);
        m_bound = ::bind(m_socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }

    bool IsUsable() const { return m_bound; }

    // 0 when the interface of `local` is gone or the send fails.
    std::size_t Send(std::uint32_t local, std::uint32_t destination, std::uint16_t port, const void* data,
                     std::size_t size)
    {
        const unsigned index = InterfaceIndexOf(local);
        if (!m_bound || index == 0)
            return 0;
        sockaddr_in remote = Endpoint(destination, port);
        iovec payload{const_cast<void*>(data), size};
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr message{};
        message.msg_name = &remote;
        message.msg_namelen = sizeof remote;
        message.msg_iov = &payload;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = static_cast<int>(index);
        info.ipi_spec_dst.s_addr = htonl(local);
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
        const ssize_t sent = ::sendmsg(m_socket.Get(), &message, MSG_NOSIGNAL);
        return sent < 0 ? 0 : static_cast<std::size_t>(sent);
    }

    // Adds the sender and receiving address of every broadcast copy waiting
    // to the origins not yet used; waits up to `wait` for one when none is
    // waiting. Unicast datagrams (none should come here) are dropped.
    void CollectOrigins(int waitMs)
    {
        if (!m_bound)
            return;
        pollfd ready{m_socket.Get(), POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0)
            return;
        for (;;) {
            std::uint8_t payload[kMaxMessageSize];
            sockaddr_in from{};
            iovec vector{payload, sizeof payload};
            alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &vector;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            if (::recvmsg(m_socket.Get(), &message, MSG_DONTWAIT) < 0)
                return;
            for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
                 header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_PKTINFO)
                    continue;
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(header), sizeof info);
                if (ntohl(info.ipi_addr.s_addr) != kBroadcastAddress)
                    continue;
                if (m_origins.size() >= kMaxOrigins)
                    m_origins.erase(m_origins.begin());
                m_origins.push_back({ntohl(from.sin_addr.s_addr), ntohl(info.ipi_spec_dst.s_addr)});
            }
        }
    }

    std::vector<SOrigin>& Origins() { return m_origins; }

private:
    // Origins of senders not (yet) in the socket map are kept for a later
    // answer; a bound on them keeps a flood of foreign broadcasts harmless.
    static constexpr std::size_t kMaxOrigins = 256;

    CFileDescriptor m_socket;
    bool m_bound = false;
    std::vector<SOrigin> m_origins;
};

std::uint16_t COpticoreAPI::GetNextRequestId()
{
    std::lock_guard<std::mutex> lock(m_requestIdLock);
    ++m_requestIdCounter;
    if (m_requestIdCounter == 0)
        ++m_requestIdCounter;
    return m_requestIdCounter;
}

bool COpticoreAPI::WriteCommandHeader(std::uint8_t* buffer, GVCP_FLAGS flags, std::uint16_t command,
                                      std::uint16_t length, std::uint16_t requestId)
{
    buffer[0] = kKey;
    buffer[1] = flags;
    PutU16(buffer + 2, command);
    PutU16(buffer + 4, length);
    PutU16(buffer + 6, requestId);
    return true;
}

bool COpticoreAPI::CheckAcknowledge(const std::uint8_t* buffer, std::size_t size, std::uint16_t answer,
                                    std::uint16_t ackId, std::uint32_t senderAddress, std::uint16_t senderPort)
{
    if (buffer == nullptr || size < kHeaderSize || !m_socket)
        return false;
    if (GetU16(buffer + 2) != answer || GetU16(buffer + 6) != ackId)
        return false;
    const std::uint32_t destination = m_commandDestination;
    if (destination != 0 && destination != kBroadcastAddress && destination != senderAddress)
        return false;
    const std::uint16_t destinationPort = m_commandDestinationPort;
    return destinationPort == 0 || destinationPort == senderPort;
}

std::uint16_t COpticoreAPI::BeginCommand(std::int32_t kind, std::uint32_t milliseconds)
{
    m_pendingKind = kind;
    const std::uint16_t id = GetNextRequestId();
    m_pendingTimer = m_commandTimers->StartTimer(id, milliseconds);
    if (!m_pendingTimer.IsValid()) {
        // Without a timer nothing would ever end this attempt.
        m_pendingKind = kPendingNone;
        CompleteOperation(kAttemptFailure);
        return 0;
    }
    m_pendingRequestId = id;
    return id;
}

void COpticoreAPI::SendCommand(std::uint32_t address, std::size_t size)
{
    m_commandDestination = address;
    m_commandDestinationPort = kPort;
    SendToDevice(address, m_sendBuffer.data(), size);
}

std::size_t COpticoreAPI::SendToDevice(std::uint32_t ip, const void* data, std::size_t size)
{
    if (!m_socket)
        return 0;
    // The interface that heard the camera, if the routing table would not
    // choose it anyway: with two interfaces in one subnet (link-local
    // addressing does that) it sends every camera's commands out of the first.
    std::uint32_t hearing = 0;
    if (ip != kBroadcastAddress) {
        for (CDevice* device : DevicesAt(ip)) {
            hearing = GetHostAddress(device);
            if (hearing != 0)
                break;
        }
    }
    if (hearing == 0 || RoutedSourceAddress(ip) == hearing)
        return m_socket->SendTo(data, size, asio::ip::address_v4(ip), kPort);

    const std::shared_ptr<CDirectedSender> sender = GetDirectedSender();
    if (sender && sender->IsUsable()) {
        const std::size_t sent = sender->Send(hearing, ip, kPort, data, size);
        if (sent != 0)
            return sent;
    }
    // The interface is gone (or no socket could be made): the routing table's choice.
    return m_socket->SendTo(data, size, asio::ip::address_v4(ip), kPort);
}

std::shared_ptr<CDirectedSender> COpticoreAPI::GetDirectedSender()
{
    std::lock_guard<std::mutex> lock(m_directedSenderLock);
    if (!m_directedSender && m_socket)
        m_directedSender = std::make_shared<CDirectedSender>(m_socket->GetBroadcastPort());
    return m_directedSender;
}

void COpticoreAPI::RecordBroadcastOrigins(std::uint32_t sender)
{
    const std::shared_ptr<CDirectedSender> observer = GetDirectedSender();
    if (!observer)
        return;
    auto unknownLocal = [this](std::uint32_t address) {
        std::lock_guard<std::mutex> lock(m_socketMapLock);
        const auto entry = m_socketMap.find(address);
        return entry != m_socketMap.end() &&
               std::find(entry->second.begin(), entry->second.end(), 0u) != entry->second.end();
    };
    if (!unknownLocal(sender))
        return;
    // The copy was queued together with the answer being handled; the short
    // wait only covers a socket thread that has not seen it yet.
    constexpr int kCopyWaitMs = 50;
    observer->CollectOrigins(0);
    const auto heard = [&] {
        const auto& origins = observer->Origins();
        return std::any_of(origins.begin(), origins.end(), [&](const auto& o) { return o.sender == sender; });
    };
    if (!heard())
        observer->CollectOrigins(kCopyWaitMs);

    std::vector<CDirectedSender::SOrigin>& origins = observer->Origins();
    std::lock_guard<std::mutex> lock(m_socketMapLock);
    for (auto origin = origins.begin(); origin != origins.end();) {
        const auto entry = m_socketMap.find(origin->sender);
        if (entry == m_socketMap.end()) {
            ++origin;  // answered by broadcast, not handled yet
            continue;
        }
        std::vector<std::uint32_t>& locals = entry->second;
        const auto zero = std::find(locals.begin(), locals.end(), 0u);
        if (zero != locals.end() && origin->local != 0) {
            // The 0 stands where the receiving address was put: first in a
            // new entry (followed by every local address), appended to a
            // known one unless already listed.
            if (std::find(locals.begin(), zero, origin->local) != zero)
                locals.erase(zero);
            else
                *zero = origin->local;
        }
        origin = origins.erase(origin);
    }
}

void COpticoreAPI::CompleteUnacknowledged(GVCP_FLAGS flags, bool storeStatus)
{
    if ((flags & kGvcpFlagAcknowledge) != 0)
        return;
    m_pendingKind = kPendingNone;
    CompleteOperation(kAttemptSuccess, [storeStatus](SOperationOutputs& outputs) {
        if (storeStatus) {
            outputs.statusWritten = true;
            outputs.status = GEV_STATUS_SUCCESS;
        }
    });
}

void COpticoreAPI::RefuseOversize(bool storeStatus)
{
    m_pendingKind = kPendingNone;
    CompleteOperation(kAttemptFailure, [storeStatus](SOperationOutputs& outputs) {
        if (storeStatus) {
            outputs.statusWritten = true;
            outputs.status = GEV_STATUS_INVALID_PARAMETER;
        }
    });
}

bool COpticoreAPI::CheckConnectedDevice(const CDevice* device)
{
    return device != nullptr && device->IsConnected();
}

// ---- control channel ----

bool COpticoreAPI::Connect(CDevice* device)
{
    if (RefuseOnWorker("Connect") || device == nullptr)
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    return RunQueued(0.0, nullptr, [this, device](std::uint32_t ms) { ConnectTask(device, ms); });
}

void COpticoreAPI::ConnectTask(CDevice* device, std::uint32_t ms)
{
    if (device->GetDeviceType() != ovra_DEVICE_TYPE_GEV) {
        // USB3 VISION: the frame queue and driver control of the USB3 Vision
        // engine join here. Until then, and for any other type, the attempt
        // fails at once rather than leaving its caller without a result.
        device->SetConnected(false);
        m_pendingKind = kPendingNone;
        CompleteOperation(kAttemptFailure);
        return;
    }
    const std::uint16_t id = BeginCommand(kPendingClaimControl, ms);
    if (id == 0)
        return;
    std::uint8_t* message = m_sendBuffer.data();
    PutU32(message + 8, kRegControlChannelPrivilege);
    PutU32(message + 12, 1);
    WriteCommandHeader(message, kGvcpFlagAcknowledge, kWriteRegCmd, 8, id);
    SendCommand(device->GetIpAddress(), kWriteRegisterMessageSize);
}

bool COpticoreAPI::Disconnect(CDevice* device)
{
    if (RefuseOnWorker("Disconnect") || device == nullptr)
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    return RunQueued(0.0, nullptr, [this, device](std::uint32_t ms) { DisconnectTask(device, ms); });
}

void COpticoreAPI::DisconnectTask(CDevice* device, std::uint32_t ms)
{
    if (device->GetDeviceType() == ovra_DEVICE_TYPE_U3V) {
        // USB3 VISION: the engine's frame queue is de-initialised here.
        device->SetConnected(false);
        NotifyConnection(device, false);
        m_pendingKind = kPendingNone;
        CompleteOperation(kAttemptSuccess);
        return;
    }
    const std::uint16_t id = BeginCommand(kPendingReleaseControl, ms);
    if (id == 0)
        return;
    SendReleaseControl(device, id);
}

void COpticoreAPI::SendReleaseControl(const CDevice* device, std::uint16_t requestId)
{
    if (device == nullptr)
        return;
    // A buffer of its own: this also runs on the exiting caller's thread while
    // the worker may be building a command in the shared send buffer.
    std::uint8_t message[kWriteRegisterMessageSize] = {};
    message[0] = kKey;
    message[1] = kGvcpFlagAcknowledge;
    PutU16(message + 2, kWriteRegCmd);
    PutU16(message + 4, 8);
    PutU16(message + 6, requestId);
    PutU32(message + 8, kRegControlChannelPrivilege);
    PutU32(message + 12, 0);
    SendToDevice(device->GetIpAddress(), message, sizeof(message));
}

void COpticoreAPI::ReleaseControlChannels()
{
    std::lock_guard<std::mutex> initLock(m_initLock);
    if (m_stopped)
        return;
    for (IDevice* device : GetAllDevices()) {
        if (device->IsConnected() && device->GetDeviceType() == ovra_DEVICE_TYPE_GEV)
            SendReleaseControl(static_cast<CDevice*>(device), GetNextRequestId());
    }
}

// ---- registers ----

bool COpticoreAPI::SetRegister(CDevice* device, std::uint32_t address, std::uint32_t value, _GEV_STATUS* status,
                               double timeout, GVCP_FLAGS flags)
{
    if (RefuseOnWorker("SetRegister"))
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    if (!CheckConnectedDevice(device))
        return false;
    auto outputs = std::make_shared<SOperationOutputs>();
    const bool ok = RunQueued(timeout, outputs, [=](std::uint32_t ms) {
        SetRegisterTask(device, address, value, flags, ms);
    });
    CopyStatus(*outputs, status);
    return ok;
}

void COpticoreAPI::SetRegisterTask(const CDevice* device, std::uint32_t address, std::uint32_t value,
                                   GVCP_FLAGS flags, std::uint32_t ms)
{
    const std::uint16_t id = BeginCommand(kPendingWriteRegister, ms);
    if (id == 0)
        return;
    std::uint8_t* message = m_sendBuffer.data();
    PutU32(message + 8, address);
    PutU32(message + 12, value);
    WriteCommandHeader(message, flags, kWriteRegCmd, 8, id);
    SendCommand(device->GetIpAddress(), kWriteRegisterMessageSize);
    CompleteUnacknowledged(flags, true);
}

bool COpticoreAPI::GetRegister(const CDevice* device, std::uint32_t address, std::uint32_t* value,
                               _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    if (RefuseOnWorker("GetRegister"))
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    if (!CheckConnectedDevice(device))
        return false;
    auto outputs = std::make_shared<SOperationOutputs>();
    const bool ok = RunQueued(timeout, outputs, [=](std::uint32_t ms) {
        GetRegisterTask(device, address, flags, ms);
    });
    if (value != nullptr && outputs->valuesWritten && !outputs->values.empty())
        *value = outputs->values.front();
    CopyStatus(*outputs, status);
    return ok;
}

void COpticoreAPI::GetRegisterTask(const CDevice* device, std::uint32_t address, GVCP_FLAGS flags,
                                   std::uint32_t ms)
{
    m_expectedCount = 1;
    const std::uint16_t id = BeginCommand(kPendingReadRegister, ms);
    if (id == 0)
        return;
    std::uint8_t* message = m_sendBuffer.data();
    PutU32(message + 8, address);
    // A read always waits for its answer: only the acknowledge bit is sent.
    WriteCommandHeader(message, flags & kGvcpFlagAcknowledge, kReadRegCmd, 4, id);
    SendCommand(device->GetIpAddress(), kHeaderSize + 4);
}

bool COpticoreAPI::SetRegisterMulti(CDevice* device, std::uint16_t count, const std::uint32_t* addresses,
                                    const std::uint32_t* values, std::uint16_t* written, _GEV_STATUS* status,
                                    double timeout, GVCP_FLAGS flags)
{
    if (RefuseOnWorker("SetRegisterMulti"))
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    if (!CheckConnectedDevice(device))
        return false;
    if (count > 0 && (addresses == nullptr || values == nullptr))
        return false;
    // Copies: the tasks must never read the caller's arrays.
    std::vector<std::uint32_t> addressList;
    std::vector<std::uint32_t> valueList;
    if (count <= kMaxWriteRegisters) {
        addressList.assign(addresses, addresses + count);
        valueList.assign(values, values + count);
    } else {
        addressList.resize(count);  // only the count matters: the task refuses it
    }
    auto outputs = std::make_shared<SOperationOutputs>();
    const bool ok = RunQueued(timeout, outputs, [=](std::uint32_t ms) {
        SetRegisterMultiTask(device, addressList, valueList, flags, ms);
    });
    if (written != nullptr && outputs->countWritten)
        *written = outputs->count;
    CopyStatus(*outputs, status);
    return ok;
}

void COpticoreAPI::SetRegisterMultiTask(const CDevice* device, const std::vector<std::uint32_t>& addresses,
                                        const std::vector<std::uint32_t>& values, GVCP_FLAGS flags,
                                        std::uint32_t ms)
{
    if (addresses.size() > kMaxWriteRegisters) {
        RefuseOversize(true);
        return;
    }
    const auto count = static_cast<std::uint16_t>(addresses.size());
    m_expectedCount = count;
    const std::uint16_t id = BeginCommand(kPendingWriteRegisters, ms);
    if (id == 0)
        return;
    std::uint8_t* message = m_sendBuffer.data();
    for (std::size_t i = 0; i < count; ++i) {
        PutU32(message + 8 + 8 * i, addresses[i]);
        PutU32(message + 12 + 8 * i, values[i]);
    }
    WriteCommandHeader(message, flags, kWriteRegCmd, static_cast<std::uint16_t>(8 * count), id);
    SendCommand(device->GetIpAddress(), kHeaderSize + 8u * count);
    CompleteUnacknowledged(flags, true);
}

bool COpticoreAPI::GetRegisterMulti(const CDevice* device, std::uint16_t count, const std::uint32_t* addresses,
                                    std::uint32_t* values, std::uint16_t* /*index*/, _GEV_STATUS* status,
                                    double timeout, GVCP_FLAGS flags)
{
    if (RefuseOnWorker("GetRegisterMulti"))
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    if (!CheckConnectedDevice(device))
        return false;
    if (count > 0 && (addresses == nullptr || values == nullptr))
        return false;
    std::vector<std::uint32_t> addressList;
    if (count <= kMaxReadRegisters)
        addressList.assign(addresses, addresses + count);
    else
        addressList.resize(count);
    auto outputs = std::make_shared<SOperationOutputs>();
    const bool ok = RunQueued(timeout, outputs, [=](std::uint32_t ms) {
        GetRegisterMultiTask(device, addressList, flags, ms);
    });
    if (outputs->valuesWritten)
        std::copy_n(outputs->values.begin(), std::min<std::size_t>(count, outputs->values.size()), values);
    CopyStatus(*outputs, status);
    return ok;
}

void COpticoreAPI::GetRegisterMultiTask(const CDevice* device, const std::vector<std::uint32_t>& addresses,
                                        GVCP_FLAGS flags, std::uint32_t ms)
{
    if (addresses.size() > kMaxReadRegisters) {
        RefuseOversize(true);
        return;
    }
    const auto count = static_cast<std::uint16_t>(addresses.size());
    m_expectedCount = count;
    const std::uint16_t id = BeginCommand(kPendingReadRegisters, ms);
    if (id == 0)
        return;
    std::uint8_t* message = m_sendBuffer.data();
    for (std::size_t i = 0; i < count; ++i)
        PutU32(message + 8 + 4 * i, addresses[i]);
    WriteCommandHeader(message, flags & kGvcpFlagAcknowledge, kReadRegCmd, static_cast<std::uint16_t>(4 * count),
                       id);
    SendCommand(device->GetIpAddress(), kHeaderSize + 4u * count);
}

bool COpticoreAPI::SetPacketDelay(CDevice* device, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    return SetRegister(device, kRegPacketDelay, m_defaultPacketDelay.load(), status, timeout, flags);
}

// ---- memory ----

bool COpticoreAPI::GetMemory(const CDevice* device, std::uint32_t address, std::uint16_t size, std::uint8_t* data,
                             _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    if (RefuseOnWorker("GetMemory"))
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    if (!CheckConnectedDevice(device) || size % 4 != 0 || (size > 0 && data == nullptr))
        return false;
    auto outputs = std::make_shared<SOperationOutputs>();
    const bool ok = RunQueued(timeout, outputs, [=](std::uint32_t ms) {
        GetMemoryTask(device, address, size, flags, ms);
    });
    if (outputs->bytesWritten)
        std::copy_n(outputs->bytes.begin(), std::min<std::size_t>(size, outputs->bytes.size()), data);
    CopyStatus(*outputs, status);
    return ok;
}

void COpticoreAPI::GetMemoryTask(const CDevice* device, std::uint32_t address, std::uint16_t size,
                                 GVCP_FLAGS flags, std::uint32_t ms)
{
    if (size > kMaxMemoryBytes) {
        RefuseOversize(true);
        return;
    }
    m_expectedCount = size;
    const std::uint16_t id = BeginCommand(kPendingReadMemory, ms);
    if (id == 0)
        return;
    std::uint8_t* message = m_sendBuffer.data();
    PutU32(message + 8, address);
    PutU16(message + 12, 0);
    PutU16(message + 14, size);
    WriteCommandHeader(message, flags & kGvcpFlagAcknowledge, kReadMemCmd, 8, id);
    SendCommand(device->GetIpAddress(), kReadMemoryMessageSize);
}

bool COpticoreAPI::SetMemory(CDevice* device, std::uint32_t address, std::uint16_t size, const std::uint8_t* data,
                             _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    if (RefuseOnWorker("SetMemory"))
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    if (!CheckConnectedDevice(device) || size % 4 != 0 || (size > 0 && data == nullptr))
        return false;
    std::vector<std::uint8_t> bytes;
    if (size <= kMaxMemoryBytes)
        bytes.assign(data, data + size);
    else
        bytes.resize(size);
    auto outputs = std::make_shared<SOperationOutputs>();
    const bool ok = RunQueued(timeout, outputs, [=](std::uint32_t ms) {
        SetMemoryTask(device, address, bytes, flags, ms);
    });
    CopyStatus(*outputs, status);
    return ok;
}

void COpticoreAPI::SetMemoryTask(const CDevice* device, std::uint32_t address, const std::vector<std::uint8_t>& data,
                                 GVCP_FLAGS flags, std::uint32_t ms)
{
    if (data.size() > kMaxMemoryBytes) {
        RefuseOversize(true);
        return;
    }
    const std::uint16_t id = BeginCommand(kPendingWriteMemory, ms);
    if (id == 0)
        return;
    std::uint8_t* message = m_sendBuffer.data();
    PutU32(message + 8, address);
    std::copy(data.begin(), data.end(), message + 12);
    WriteCommandHeader(message, flags, kWriteMemCmd, static_cast<std::uint16_t>(4 + data.size()), id);
    SendCommand(device->GetIpAddress(), 12 + data.size());
    CompleteUnacknowledged(flags, true);
}

// ---- discovery and IP configuration ----

bool COpticoreAPI::FindDevice(std::uint32_t ipAddress, double timeout)
{
    if (RefuseOnWorker("FindDevice"))
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    for (CDevice* device : DevicesAt(ipAddress)) {
        if (!device->IsConnected())
            device->SetOnNetwork(false);
    }
    return RunQueued(timeout, nullptr, [this, ipAddress](std::uint32_t ms) { FindDeviceTask(ipAddress, ms); });
}

void COpticoreAPI::FindDeviceTask(std::uint32_t ipAddress, std::uint32_t ms)
{
    const std::uint16_t id = BeginCommand(kPendingDiscoveryOne, ms);
    if (id == 0)
        return;
    WriteCommandHeader(m_sendBuffer.data(), kGvcpFlagAcknowledge, kDiscoveryCmd, 0, id);
    SendCommand(ipAddress, kHeaderSize);
}

void COpticoreAPI::FindAllDevices(double timeout, std::uint8_t flags, ovra_DEVICE_TYPE filter)
{
    if (RefuseOnWorker("FindAllDevices"))
        return;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    for (IDevice* device : GetAllDevices()) {
        if (!device->IsConnected())
            static_cast<CDevice*>(device)->SetOnNetwork(false);
    }
    // Every pass runs whatever the previous one ended with: a pass ends by
    // its time-out, which is its normal end. The first failing attempt stops
    // RunQueued's loop, so the passes are counted here.
    const double budget = timeout == 0.0 ? m_defaultTimeout.load() : timeout;
    for (int passes = AttemptCount(budget, m_retryPeriod.load()); passes > 0; --passes) {
        if (!RunQueued(m_retryPeriod.load() * 0.5, nullptr,
                       [this, flags](std::uint32_t ms) { FindAllDevicesTask(flags, ms); }) &&
            !IsRunning())
            break;
    }
    ApplyTypeFilter(filter);
}

void COpticoreAPI::FindAllDevicesTask(GVCP_FLAGS flags, std::uint32_t ms)
{
    RemoveFlaggedDevices();
    // USB3 VISION: the enumeration of USB3 Vision device nodes joins this pass.
    if (!SendDiscovery(flags, ms)) {
        m_pendingKind = kPendingNone;
        CompleteOperation(kAttemptFailure);
    }
}

bool COpticoreAPI::SendDiscovery(GVCP_FLAGS flags, std::uint32_t milliseconds)
{
    if (!m_socket)
        return false;
    m_socket->UpdateInterfaces();
    if (!m_socket->HasInterfaceSockets())
        return false;
    // Listening for the broadcast answers' interfaces before any is sent;
    // copies left from earlier broadcasts are of no use any more.
    if (const std::shared_ptr<CDirectedSender> observer = GetDirectedSender()) {
        observer->CollectOrigins(0);
        observer->Origins().clear();
    }
    const std::uint16_t id = BeginCommand(kPendingDiscoveryAll, milliseconds);
    if (id == 0)
        return true;  // already completed as a failure
    WriteCommandHeader(m_sendBuffer.data(), flags, kDiscoveryCmd, 0, id);
    SendCommand(kBroadcastAddress, kHeaderSize);
    return true;
}

bool COpticoreAPI::ForceIpAddress(CDevice* device, std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway,
                                  _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    if (RefuseOnWorker("ForceIpAddress") || device == nullptr)
        return false;
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    const std::uint32_t oldIp = device->GetIpAddress();
    auto outputs = std::make_shared<SOperationOutputs>();
    const bool ok = RunQueued(timeout, outputs, [=](std::uint32_t ms) {
        ForceIpAddressTask(device, ip, mask, gateway, flags, ms);
    });
    CopyStatus(*outputs, status);
    if (ok) {
        device->SetIpAddresses(ip, mask, gateway);
        // The interfaces that heard the camera hear it at its new address.
        MoveSocketMapEntry(oldIp, ip);
    }
    return ok;
}

void COpticoreAPI::ForceIpAddressTask(const CDevice* device, std::uint32_t ip, std::uint32_t mask,
                                      std::uint32_t gateway, GVCP_FLAGS flags, std::uint32_t ms)
{
    const std::uint16_t id = BeginCommand(kPendingForceIp, ms);
    if (id == 0)
        return;
    std::uint8_t* message = m_sendBuffer.data();
    std::memset(message, 0, kForceIpMessageSize);  // the reserved fields go out as zero
    const std::uint64_t mac = device->GetMacAddress();
    PutU16(message + 10, static_cast<std::uint16_t>(mac >> 32));
    PutU32(message + 12, static_cast<std::uint32_t>(mac));
    PutU32(message + 28, ip);
    PutU32(message + 44, mask);
    PutU32(message + 60, gateway);
    WriteCommandHeader(message, flags, kForceIpCmd, kForceIpMessageSize - kHeaderSize, id);
    SendCommand(kBroadcastAddress, kForceIpMessageSize);
    // A camera that takes address 0 falls back to its own configuration and
    // does not answer.
    CompleteUnacknowledged(ip == 0 ? GVCP_FLAGS{0} : flags, true);
}

} // namespace ovra
