// SDatagramView: one received datagram as a socket hands it to a receiver
// that takes it in place (a batch receiver, an arrival claim).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovra {

// The bytes belong to the socket that received them and are valid only
// during the receiver's call.
struct SDatagramView
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool ipv4 = false;
    std::uint32_t senderIpv4 = 0; // host order; 0 for an IPv6 sender
    std::uint16_t senderPort = 0;
};

} // namespace ovra
