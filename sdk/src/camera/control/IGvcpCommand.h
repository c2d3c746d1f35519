// The three GVCP primitives of the camera API object: request ids, the
// command header and the acknowledge check.
#pragma once

#include "ovra_types.h"

#include <cstddef>
#include <cstdint>

namespace ovra {

class IGvcpCommand
{
public:
    // 1, 2, ... 65535, 1, ...: 0 is never handed out.
    virtual std::uint16_t GetNextRequestId() = 0;
    // Writes the 8-byte command header (key, flags, command, length, id).
    virtual bool WriteCommandHeader(std::uint8_t* buffer, GVCP_FLAGS flags, std::uint16_t command, std::uint16_t length,
                                    std::uint16_t requestId) = 0;
    // True when the datagram is the acknowledge the pending command waits for:
    // not empty, the expected answer code and ack id, and from the address and
    // port the last directed command went to.
    virtual bool CheckAcknowledge(const std::uint8_t* buffer, std::size_t size, std::uint16_t answer,
                                  std::uint16_t ackId, std::uint32_t senderAddress, std::uint16_t senderPort) = 0;

protected:
    ~IGvcpCommand() = default;
};

} // namespace ovra
