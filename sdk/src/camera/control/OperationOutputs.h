// SOperationOutputs: what a GVCP operation hands back to its caller.
#pragma once

#include "GvcpTypes.h"

#include <cstdint>
#include <vector>

namespace ovra {

// Written by the control channel only while an attempt of the operation is
// open, at the moment it completes the attempt; the caller copies the fields
// to its own pointers after its last attempt.
struct SOperationOutputs
{
    bool statusWritten = false;
    std::uint32_t status = GEV_STATUS_SUCCESS;
    bool valuesWritten = false;
    std::vector<std::uint32_t> values;
    bool bytesWritten = false;
    std::vector<std::uint8_t> bytes;
    bool countWritten = false;
    std::uint16_t count = 0;
    std::uint16_t refusal = 0;     // the status field of a refusing acknowledge
    std::uint64_t answeredMac = 0; // DISCOVERY to one address: who answered

    // Back to a new operation's start; the lists keep their room.
    void Reset()
    {
        statusWritten = false;
        status = GEV_STATUS_SUCCESS;
        valuesWritten = false;
        values.clear();
        bytesWritten = false;
        bytes.clear();
        countWritten = false;
        count = 0;
        refusal = 0;
        answeredMac = 0;
    }
};

} // namespace ovra
