// CCameraCallGate: the door every camera call of the application passes, and
// the exit's wait for the calls inside.
//
// A call on a handle of the camera API (the API itself, a device, a node, an
// image info) runs inside a CCameraCall: the C interface's guard takes one
// before it touches the handle and lets go after its last use of it. The stop
// of the process-wide camera API (ExitCameraAPIInstance, and the replacement
// of a running object by InitCameraAPIInstance) closes the gate before it
// touches anything: a call that starts after that is refused (its export
// answers false or its neutral value, and the camera API's last error reads
// OVRA_ERROR_API_EXITING), and the stop waits until every call admitted
// before it has returned. Each of those is bounded by its own time-out (the
// waits for images are ended first), so the wait is too; only then are the
// cameras released and the object with its devices destroyed. The gate opens
// again once the object has gone.
//
// A call that the same thread makes inside an admitted call (an event handler
// delivered before the outer call returns) is part of it: admitted, not
// counted again. A call costs one atomic increment and decrement, and two
// loads of the closed flag.
#pragma once

namespace ovra {

class CCameraCall
{
public:
    CCameraCall() noexcept;
    ~CCameraCall();
    CCameraCall(const CCameraCall&) = delete;
    CCameraCall& operator=(const CCameraCall&) = delete;

    // False when the call must not run: the camera API is exiting.
    bool Admitted() const noexcept { return m_admitted; }

private:
    bool m_admitted = false;
    bool m_counted = false;
};

class CCameraCallGate
{
public:
    // The stop's steps, in this order. Close refuses the calls that start
    // from now on; WaitForCalls returns once none admitted before is under
    // way (but the calling thread's own, if it is inside one); Open lets
    // calls in again and answers whether one was refused meanwhile.
    static void Close() noexcept;
    static void WaitForCalls();
    static bool Open() noexcept;

    // For checks and tests: whether a stop has closed the gate, and how many
    // admitted calls are under way.
    static bool IsClosed() noexcept;
    static int CallsInProgress() noexcept;
};

} // namespace ovra
