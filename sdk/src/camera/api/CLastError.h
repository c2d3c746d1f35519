// CLastError: the camera API's last error, and whether this thread's latest
// camera call already left the reason it failed.
//
// The code is one for the whole object (GetLastError answers it on any
// thread); the reason is the calling thread's own: a call starts with none
// (ClearReason), and a layer that notes a failure keeps a reason already set
// below it instead of a vaguer one of its own.
#pragma once

#include <atomic>
#include <cstdint>

namespace ovra {

class CLastError
{
public:
    // Stores `code` as the last error; 0 leaves the stored code.
    void Set(int code);
    // The stored code; `clear` sets it back to 0.
    std::uint16_t Get(bool clear);
    // Puts back a code Get returned, 0 included: for a step whose failure
    // must leave no last error behind.
    void Restore(std::uint16_t code) { m_code.store(code); }
    // Sets `code` as the last error and as the reason this thread's call
    // failed.
    void Fail(int code);

    // Whether this thread's latest camera call already left the reason it
    // failed as the last error: its turn did not come within its time-out
    // (OVRA_ERROR_TIMEOUT), it was refused inside a handler or on the worker
    // (OVRA_ERROR_IN_CALLBACK), or its device was not connected
    // (OVRA_ERROR_DISCONNECTED, OVRA_ERROR_DEVICE_LOST).
    static bool ReasonSet();
    // Starts a call on this thread with no reason set yet.
    static void ClearReason();

    // A typed node operation (INodeInterface) on this thread: Start before
    // it, then its answer passes through NoteNodeAnswer, which turns a false
    // on a node of another kind into OVRA_ERROR_WRONG_NODE_KIND unless a
    // reason from below (the port's) is set already.
    static void StartNodeCall();
    bool NoteNodeAnswer(bool answer);

private:
    std::atomic<std::uint16_t> m_code{0};
};

} // namespace ovra
