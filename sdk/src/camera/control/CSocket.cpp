#include "CSocket.h"

#include "SystemHelpers.h"

#include <utility>

namespace ovra {

static_assert(CSocket::FirewallPacketSize == 77, "76 characters and the terminating zero");

CSocket::CSocket(bool startReceiving, int receiveBufferBytes)
{
    m_receiving = startReceiving;
    m_receiveBufferBytes = receiveBufferBytes;
    std::unique_ptr<CUdpSocket> first = CreateSocket();
    first->Bind(0);
    if (startReceiving)
        first->Start();
    m_sockets.push_back(std::move(first));
    InitBroadcast();
}

CSocket::~CSocket()
{
    // Every socket thread is joined here, before DataReady (the first member,
    // destroyed last) goes: a late datagram can never emit into a dead signal.
    m_broadcast.reset();
    m_sockets.clear();
}

std::unique_ptr<CUdpSocket> CSocket::CreateSocket()
{
    auto socket = std::make_unique<CUdpSocket>();
    socket->SetReceiveBufferSize(m_receiveBufferBytes);
    {
        CLock lock(m_lock);
        if (m_batchReceiver)
            socket->SetBatchReceiver(m_batchReceiver);
        if (m_arrivalClaim)
            socket->SetArrivalClaim(ClaimWithLocalAddress(*socket, m_arrivalClaim));
    }
    // Connected before the socket can receive, so the connection never races
    // an emission.
    socket->DataReady.connect([this] { DataReady.emit(); });
    const CUdpSocket* reporter = socket.get();
    socket->SetFaultHandler([this, reporter](const std::string& text) { ForwardFault(*reporter, text); });
    return socket;
}

// On the reporting socket's thread. The endpoint queries may run beside
// anything the socket does (a socket closed meanwhile reports 0.0.0.0:0).
void CSocket::ForwardFault(const CUdpSocket& socket, const std::string& text) const noexcept
{
    try {
        m_faultHook.Forward("UDP socket " + socket.GetLocalAddress().to_string() + ":" +
                            std::to_string(socket.GetLocalPort()) + ": " + text);
    } catch (...) {
        // No memory for the text: this report is lost.
    }
}

void CSocket::InitBroadcast()
{
    std::unique_ptr<CUdpSocket> fresh = CreateSocket();
    bool receiving = false;
    {
        CLock lock(m_lock);
        receiving = m_receiving;
    }
    // A broadcast socket that cannot be bound stays in place unstarted; the
    // interface sockets then bind to whatever port it reports.
    if (fresh->Bind(0) && receiving)
        fresh->Start();

    std::unique_ptr<CUdpSocket> previous;
    {
        CLock lock(m_lock);
        previous = std::move(m_broadcast);
        m_broadcast = std::move(fresh);
        if (m_current == previous.get())
            m_current = nullptr;
    }
    // Destroyed outside the lock: its thread may be inside a DataReady slot
    // that is about to call Receive.
    previous.reset();

    AddMissingSockets(true);
}

bool CSocket::AddNewSocket(const asio::ip::address_v4& address)
{
    std::unique_ptr<CUdpSocket> socket = CreateSocket();
    std::uint16_t port = 0;
    bool receiving = false;
    {
        CLock lock(m_lock);
        port = m_broadcast ? m_broadcast->GetLocalPort() : 0;
        receiving = m_receiving;
    }
    if (!socket->Open(address, port))
        return false;
    if (receiving)
        socket->Start();
    CLock lock(m_lock);
    m_sockets.push_back(std::move(socket));
    return true;
}

void CSocket::UpdateInterfaces()
{
    AddMissingSockets(false);
}

// usableOnly: the rule of the set's construction, which skips records that are
// not IPv4 and the loopback network; a rescan takes every record.
void CSocket::AddMissingSockets(bool usableOnly)
{
    for (const AddressRecord& record : GetAdapterList()) {
        if (usableOnly && (record.kind != kAddressKindIpv4 || record.address == CUdpSocket::LoopbackAddress))
            continue;
        const asio::ip::address_v4 address(record.address);
        if (!IsServed(address))
            AddNewSocket(address);
    }
}

bool CSocket::IsServed(const asio::ip::address_v4& address) const
{
    CLock lock(m_lock);
    for (const auto& socket : m_sockets) {
        if (socket->GetLocalAddress() == asio::ip::address(address))
            return true;
    }
    return false;
}

CUdpSocket* CSocket::GetFirstSocket() const
{
    CLock lock(m_lock);
    return m_sockets.empty() ? nullptr : m_sockets.front().get();
}

std::size_t CSocket::Send(const void* data, std::size_t size, const asio::ip::address& address, std::uint16_t port)
{
    {
        CLock lock(m_lock);
        if (address.is_v4())
            m_lastDestinationAddress = address.to_v4().to_uint();
        m_lastDestinationPort = port;
    }
    return SendTo(data, size, address, port);
}

std::size_t CSocket::SendTo(const void* data, std::size_t size, const asio::ip::address& address, std::uint16_t port)
{
    CLock lock(m_lock);
    const bool limitedBroadcast = address.is_v4() && address.to_v4() == asio::ip::address_v4::broadcast();
    if (!limitedBroadcast)
        return m_sockets.empty() ? 0 : m_sockets.front()->SendTo(data, size, address, port);

    std::size_t total = 0;
    for (std::size_t i = 1; i < m_sockets.size(); ++i)
        total += m_sockets[i]->SendTo(data, size, address, port);
    return total;
}

std::size_t CSocket::SendThrough(const void* data, std::size_t size, std::uint32_t destination, std::uint16_t port,
                                 const SLocalInterface& through)
{
    CLock lock(m_lock);
    return m_broadcast ? m_broadcast->SendThrough(data, size, destination, port, through) : 0;
}

std::size_t CSocket::SendFirewallPacket()
{
    CLock lock(m_lock);
    std::size_t total = 0;
    for (std::size_t i = 1; i < m_sockets.size(); ++i)
        total += m_sockets[i]->SendTo(FirewallPacketText, FirewallPacketSize, asio::ip::address_v4::broadcast(),
                                      FirewallPacketPort);
    return total;
}

bool CSocket::IsDataAvailable() const
{
    CLock lock(m_lock);
    for (const auto& socket : m_sockets) {
        if (socket->IsDataAvailable())
            return true;
    }
    return m_broadcast && m_broadcast->IsDataAvailable();
}

std::size_t CSocket::TakeWaiting()
{
    // Sockets leave the set only when it is cleared or destroyed, which the
    // owner does not do while its threads send and take through it.
    std::size_t taken = 0;
    for (CUdpSocket* socket : AllSockets())
        taken += socket->TakeWaiting();
    return taken;
}

// Caller holds m_lock. Once chosen, the current socket stays the source until
// Receive takes its datagram, so GetPendingSize and Receive talk about the same
// datagram even when an earlier socket receives one in between.
CUdpSocket* CSocket::ChooseCurrentSocket()
{
    if (m_current != nullptr)
        return m_current;
    for (const auto& socket : m_sockets) {
        if (socket->IsDataAvailable()) {
            m_current = socket.get();
            return m_current;
        }
    }
    if (m_broadcast && m_broadcast->IsDataAvailable())
        m_current = m_broadcast.get();
    return m_current;
}

std::uint64_t CSocket::GetPendingSize()
{
    CLock lock(m_lock);
    CUdpSocket* source = ChooseCurrentSocket();
    return source == nullptr ? 0 : source->GetPendingSize();
}

std::uint64_t CSocket::Receive(void* buffer, std::uint64_t bufferSize, asio::ip::address* sender,
                               asio::ip::address* local, std::uint16_t* senderPort, SLocalInterface* heardOn)
{
    CLock lock(m_lock);
    CUdpSocket* source = ChooseCurrentSocket();
    if (source == nullptr)
        return 0;

    asio::ip::address from;
    std::uint16_t fromPort = 0;
    const std::size_t capacity = static_cast<std::size_t>(bufferSize);
    const std::size_t received = source->Receive(buffer, capacity, from, fromPort, heardOn);
    // Only this set takes from its sockets, under this lock: the chosen socket
    // held a datagram, so one was taken (written, or dropped for its size).
    if (sender != nullptr)
        *sender = from;
    if (senderPort != nullptr)
        *senderPort = fromPort;
    if (local != nullptr)
        *local = source->GetLocalAddress();
    m_current = nullptr;
    return received;
}

std::uint16_t CSocket::GetLocalPort(const asio::ip::address& address) const
{
    CLock lock(m_lock);
    for (const auto& socket : m_sockets) {
        // asio compares IPv6 addresses with their scope, as required.
        if (socket->GetLocalAddress() == address)
            return socket->GetLocalPort();
    }
    return 0;
}

bool CSocket::HasInterfaceSockets() const
{
    CLock lock(m_lock);
    return m_sockets.size() >= 2;
}

std::vector<CUdpSocket*> CSocket::AllSockets() const
{
    CLock lock(m_lock);
    std::vector<CUdpSocket*> all;
    for (const auto& socket : m_sockets)
        all.push_back(socket.get());
    if (m_broadcast)
        all.push_back(m_broadcast.get());
    return all;
}

bool CSocket::SetBatchReceiver(const CUdpSocket::BatchReceiver& receiver)
{
    {
        CLock lock(m_lock);
        if (m_receiving)
            return false;
        m_batchReceiver = receiver;
    }
    bool all = true;
    for (CUdpSocket* socket : AllSockets())
        all = socket->SetBatchReceiver(receiver) && all;
    return all;
}

bool CSocket::SetArrivalClaim(const CUdpSocket::ArrivalClaim& claim)
{
    {
        CLock lock(m_lock);
        if (m_receiving)
            return false;
        m_arrivalClaim = claim;
    }
    bool all = true;
    for (CUdpSocket* socket : AllSockets())
        all = socket->SetArrivalClaim(ClaimWithLocalAddress(*socket, claim)) && all;
    return all;
}

// The wildcard sockets learn the receiving address from the datagram alone;
// where the system reported none, the socket's own address stands in.
CUdpSocket::ArrivalClaim CSocket::ClaimWithLocalAddress(const CUdpSocket& socket, const CUdpSocket::ArrivalClaim& claim)
{
    if (!claim)
        return {};
    const CUdpSocket* receiver = &socket;
    return [receiver, claim](const CUdpSocket::SDatagramView& datagram, const SLocalInterface& heardOn) {
        if (heardOn.IsKnown())
            return claim(datagram, heardOn);
        SLocalInterface local = heardOn;
        const asio::ip::address address = receiver->GetLocalAddress();
        local.address = address.is_v4() ? address.to_v4().to_uint() : 0;
        return claim(datagram, local);
    };
}

std::uint64_t CSocket::SumOverSockets(std::uint64_t (CUdpSocket::*count)() const) const
{
    std::uint64_t total = 0;
    for (CUdpSocket* socket : AllSockets())
        total += (socket->*count)();
    return total;
}

std::uint64_t CSocket::GetReceivedCount() const
{
    return SumOverSockets(&CUdpSocket::GetReceivedCount);
}

std::uint64_t CSocket::GetSystemDropCount() const
{
    return SumOverSockets(&CUdpSocket::GetSystemDropCount);
}

std::uint64_t CSocket::GetQueueOverflowCount() const
{
    return SumOverSockets(&CUdpSocket::GetQueueOverflowCount);
}

void CSocket::Start()
{
    {
        CLock lock(m_lock);
        m_receiving = true;
    }
    for (CUdpSocket* socket : AllSockets())
        socket->Start();
}

void CSocket::Stop()
{
    {
        CLock lock(m_lock);
        m_receiving = false;
    }
    // Without the set's lock: stopping waits for each socket's loop, which may
    // be inside a DataReady slot that calls Receive.
    for (CUdpSocket* socket : AllSockets())
        socket->Stop();
}

void CSocket::ClearSockets()
{
    std::vector<std::unique_ptr<CUdpSocket>> removed;
    {
        CLock lock(m_lock);
        removed.swap(m_sockets);
        if (m_current != m_broadcast.get())
            m_current = nullptr;
    }
    removed.clear();
}

std::uint32_t CSocket::GetLastDestinationAddress() const
{
    CLock lock(m_lock);
    return m_lastDestinationAddress;
}

std::uint16_t CSocket::GetLastDestinationPort() const
{
    CLock lock(m_lock);
    return m_lastDestinationPort;
}

std::size_t CSocket::GetSocketCount() const
{
    CLock lock(m_lock);
    return m_sockets.size();
}

std::uint16_t CSocket::GetBroadcastPort() const
{
    CLock lock(m_lock);
    return m_broadcast ? m_broadcast->GetLocalPort() : 0;
}

} // namespace ovra
