// CSocket: a set of UDP sockets that together reach every IPv4 interface.
//
//   position 0       the first socket: IPv4 wildcard, port chosen by the system;
//                    carries every directed datagram
//   positions 1...   one interface socket per local IPv4 address, each bound to
//                    that address and to the broadcast socket's port P; limited
//                    broadcasts (255.255.255.255) leave through all of them
//   broadcast socket IPv4 wildcard on P: catches the replies that cameras send
//                    to 255.255.255.255:P (a camera in a foreign subnet answers
//                    that way)
//
// DataReady is emitted on the thread of whichever socket received, so several
// sockets of the set can emit at the same time; a slot may call Receive at once.
//
// Threads: the socket list, the current-socket choice and the last destination
// are guarded by the set's lock, so sends (the heartbeat on the worker, a
// control-channel release from an exiting caller), receives and
// UpdateInterfaces may overlap. Steering the set (Start, Stop, InitBroadcast,
// ClearSockets, destruction) is for one controlling thread at a time; those
// calls wait for socket threads without holding the set's lock, so a DataReady
// slot that calls Receive never deadlocks against them.
//
// No operation throws: failures are results (0 bytes, false, a socket not
// added), and each socket keeps its asio error code.
#pragma once

#include "ThreadSafety.h"

#include "CFaultHook.h"
#include "CUdpSocket.h"
#include "Signal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

class CSocket
{
public:
    // The datagram that asks a host firewall to let the cameras' replies in:
    // 76 ASCII characters and a terminating zero, always to 255.255.255.255.
    static constexpr char FirewallPacketText[] =
        "Dummy packet to add rule in firewall so UDP packets from camera are received";
    static constexpr std::size_t FirewallPacketSize = sizeof(FirewallPacketText);
    static constexpr std::uint16_t FirewallPacketPort = 50000;

    // Builds the set. With startReceiving false every socket is bound but none
    // receives until Start: an owner that must connect DataReady first (a
    // signal is not synchronised with its emission) does so in between.
    // receiveBufferBytes: kernel receive buffer of every socket of the set
    // (0: the system default).
    explicit CSocket(bool startReceiving = true, int receiveBufferBytes = 0);
    virtual ~CSocket();

    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // (Re)creates the broadcast socket and adds an interface socket for each
    // usable IPv4 adapter address not yet served.
    void InitBroadcast();
    // Adds one interface socket bound to the address and the broadcast port.
    // False when it cannot be bound (the address is then not served).
    bool AddNewSocket(const asio::ip::address_v4& address);
    // Adds a socket for every adapter address not yet served; never removes.
    void UpdateInterfaces();

    // Records the destination (IPv4 address, port), then routes the datagram.
    std::size_t Send(const void* data, std::size_t size, const asio::ip::address& address, std::uint16_t port);
    // Routes without recording: 255.255.255.255 leaves through every interface
    // socket (0 when there is none), anything else through the first socket.
    // Returns the bytes sent (summed over the interface sockets).
    std::size_t SendTo(const void* data, std::size_t size, const asio::ip::address& address, std::uint16_t port);
    // Sends out of the interface `through`, from its address and the port P
    // that the interface sockets share (through the broadcast socket, bound
    // to the wildcard address on P): the answer reaches the interface socket
    // of that address, the better match. Records nothing. Returns the bytes
    // sent; 0 when the interface is gone or the broadcast socket is not open.
    std::size_t SendThrough(const void* data, std::size_t size, std::uint32_t destination, std::uint16_t port,
                            const SLocalInterface& through);

    bool IsDataAvailable() const;
    // Takes, on the calling thread, the datagrams waiting on every socket of
    // the set that no thread takes its answers on (CUdpSocket::TakeWaiting);
    // returns how many.
    std::size_t TakeWaiting();
    // The first socket, which hears the answers to every directed datagram
    // that SendTo sends (see CUdpSocket::TakeHere); null when the set has
    // none. Sockets leave the set only when it is cleared or destroyed.
    CUdpSocket* GetFirstSocket() const;
    // Size of the datagram that the next Receive takes; 0 when none. Fixes the
    // socket it is taken from: the first listed socket holding one, else the
    // broadcast socket.
    std::uint64_t GetPendingSize();
    // Takes one datagram. It is written only when it fits bufferSize (the
    // capacity of buffer); the result is its size. A datagram that does not
    // fit is dropped without writing a byte and the result is 0 (the outputs
    // still name its sender). 0 and nothing changed when no socket holds one.
    // `local` is the address the receiving socket is bound to (the wildcard
    // address for the first and the broadcast socket); `heardOn` the
    // interface that received the datagram and its address the datagram was
    // heard on, whichever socket took it. Any output pointer may be null.
    std::uint64_t Receive(void* buffer, std::uint64_t bufferSize, asio::ip::address* sender, asio::ip::address* local,
                          std::uint16_t* senderPort, SLocalInterface* heardOn = nullptr);

    // Port of the first listed socket bound to that local address; 0 when none.
    std::uint16_t GetLocalPort(const asio::ip::address& address) const;
    // True when at least one interface socket exists.
    bool HasInterfaceSockets() const;
    // Sends the firewall datagram from every interface socket; returns the
    // bytes sent in total.
    std::size_t SendFirewallPacket();

    // Batch mode for every socket of the set, present and future (see
    // CUdpSocket::SetBatchReceiver): the receiver runs on the thread of
    // whichever socket received, so several calls can overlap; each socket
    // hands over its own buffer. Only while the set does not receive (built
    // with startReceiving false, or after Stop); false otherwise.
    bool SetBatchReceiver(const CUdpSocket::BatchReceiver& receiver);
    // Lets `claim` take datagrams on arrival at any socket of the set,
    // present and future, on that socket's thread (see
    // CUdpSocket::ArrivalClaim): what it takes is never queued or announced
    // through DataReady. `heardOn` carries the receiving address when the
    // system reported none. Only while the set does not receive; false
    // otherwise.
    bool SetArrivalClaim(const CUdpSocket::ArrivalClaim& claim);
    // Sums over the sockets of the set: datagrams received, and datagrams the
    // system dropped at full receive buffers (batch mode).
    std::uint64_t GetReceivedCount() const;
    std::uint64_t GetSystemDropCount() const;
    // Datagrams dropped on arrival at a full receive queue (a flood).
    std::uint64_t GetQueueOverflowCount() const;

    // Start (Stop) every listed socket in list order, then the broadcast socket.
    void Start();
    void Stop();
    // Destroys every listed socket (the first one included) and empties the
    // list; the broadcast socket stays.
    virtual void ClearSockets();

    // Destination recorded by Send: the IPv4 address in host order
    // (0xFFFFFFFF after a limited broadcast) and the port.
    std::uint32_t GetLastDestinationAddress() const;
    std::uint16_t GetLastDestinationPort() const;

    // Sockets in the list (first socket and interface sockets).
    std::size_t GetSocketCount() const;
    // Port P that the broadcast socket and every interface socket share.
    std::uint16_t GetBroadcastPort() const;

    // Where the sockets of the set, present and future, report what they
    // catch on their threads (see CFaultHook), each text led by the socket
    // it came from ("UDP socket 0.0.0.0:40000: DataReady slot threw: ...").
    // Any thread, any time.
    void SetFaultHandler(CFaultHook::Handler handler) { m_faultHook.Set(std::move(handler)); }

    Signal<> DataReady;

private:
    std::unique_ptr<CUdpSocket> CreateSocket();
    static CUdpSocket::ArrivalClaim ClaimWithLocalAddress(const CUdpSocket& socket,
                                                          const CUdpSocket::ArrivalClaim& claim);
    bool IsServed(const asio::ip::address_v4& address) const;
    void AddMissingSockets(bool usableOnly);
    CUdpSocket* ChooseCurrentSocket();
    std::vector<CUdpSocket*> AllSockets() const;
    std::uint64_t SumOverSockets(std::uint64_t (CUdpSocket::*count)() const) const;
    void ForwardFault(const CUdpSocket& socket, const std::string& text) const noexcept;

    mutable COvraMutex m_lock{ELockLevel::SocketSet, "CSocket::m_lock"};
    std::vector<std::unique_ptr<CUdpSocket>> m_sockets;
    CUdpSocket* m_current = nullptr;
    std::uint32_t m_lastDestinationAddress = 0;
    std::uint16_t m_lastDestinationPort = 0;
    bool m_receiving = false; // new sockets start at once while the set receives
    int m_receiveBufferBytes = 0;
    CUdpSocket::BatchReceiver m_batchReceiver GUARDED_BY(m_lock);
    CUdpSocket::ArrivalClaim m_arrivalClaim GUARDED_BY(m_lock);
    std::unique_ptr<CUdpSocket> m_broadcast;
    CFaultHook m_faultHook;
};

} // namespace ovra
