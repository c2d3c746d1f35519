#pragma once
// Extension point for the camera's stream channel. The control side calls it
// after a command wrote a stream-channel register (0x0D00 … 0x0D1C); GVSP
// streaming and packet resend hook in here.

#include <cstdint>

namespace ovra::test {

class IStreamChannel
{
public:
    virtual ~IStreamChannel() = default;
    // Runs on the camera's receive thread. 'value' is what the command wrote,
    // before self-clearing bits were removed from the register.
    virtual void OnRegisterWritten(uint32_t address, uint32_t value) = 0;
};

} // namespace ovra::test
