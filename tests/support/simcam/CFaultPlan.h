#pragma once
// Faults a test asks the simulated camera to commit on its next commands.
// Each armed fault is used up one command at a time; all access is locked
// because tests arm faults while the receive thread consumes them.

#include <array>
#include <cstdint>
#include <mutex>

namespace ovra::test {

enum class EFault : unsigned {
    Drop,                  // ignore the command completely
    Delay,                 // hold the acknowledge back for param ms
    ErrorStatus,           // do not execute; acknowledge with status param
    WrongAckId,            // ack id = request id + 1
    WrongAnswerCode,       // answer code = command + 3
    OtherPort,             // reply from an ephemeral port instead of 3956
    OtherAddress,          // reply from the host-order IPv4 address param
    ReadRegLength8,        // a one-register READREG answered with length 8
    WriteRegIndexMinusOne, // WRITEREG index one below the registers written
    Oversize,              // send a 2,000-byte datagram before the acknowledge
    Short,                 // send a 3-byte datagram before the acknowledge
    Duplicate,             // send the acknowledge twice
    Unsolicited,           // send a 12-byte status-0 datagram with a foreign id first
    WrongMemoryAddress,    // a READMEM acknowledge echoes the address plus 4
    AnswerWithNext,        // hold the acknowledge until the next command is heard; it goes out first
    Count
};

struct SFaultSet
{
    std::array<bool, static_cast<size_t>(EFault::Count)> active{};
    std::array<uint32_t, static_cast<size_t>(EFault::Count)> param{};

    bool Has(EFault f) const { return active[static_cast<size_t>(f)]; }
    uint32_t Param(EFault f) const { return param[static_cast<size_t>(f)]; }
};

class CFaultPlan
{
public:
    void Arm(EFault fault, unsigned count, uint32_t param);
    void Clear();
    // Takes one use of every armed fault; Drop is the only one that counts
    // against commands that need no acknowledge.
    SFaultSet TakeForCommand(bool acknowledged);

private:
    std::mutex m_mutex;
    std::array<unsigned, static_cast<size_t>(EFault::Count)> m_remaining{};
    std::array<uint32_t, static_cast<size_t>(EFault::Count)> m_param{};
};

} // namespace ovra::test
