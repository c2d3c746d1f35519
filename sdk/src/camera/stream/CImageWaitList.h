// CImageWaitList: the devices with a caller in WaitForImage, and the poll
// timer that runs exactly while somebody waits.
//
// Lock order: a device's image wait mutex -> the wait-list lock. The poll
// timer is installed and taken away under the wait-list lock too, so a waiter
// never steers a timer that is going away. The poll tick takes no device's
// wait mutex (that is the waiter's outer lock): a notification that falls
// between a waiter's test and its wait is repeated by the next tick, as long
// as the image is queued.
#pragma once

#include "TFunctionRef.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ovra {

class CDevice;
class CTimer;

class CImageWaitList
{
public:
    CImageWaitList();
    ~CImageWaitList();
    CImageWaitList(const CImageWaitList&) = delete;
    CImageWaitList& operator=(const CImageWaitList&) = delete;

    // The poll timer, created by the owner's start and taken back by its
    // stop (which stops it outside the lock); null before and after.
    void InstallPollTimer(std::unique_ptr<CTimer> timer);
    std::unique_ptr<CTimer> TakePollTimer();

    // The gate: false once the list is closed; every Enter that answered
    // true is paired with one Leave.
    bool Enter();
    void Leave();
    // Closes the gate, wakes every waiter and returns once every caller that
    // entered has left. Called without any device's wait mutex held.
    void CloseAndDrain();
    bool IsClosed() const { return m_closed.load(); }

    // One entry per waiting caller.
    void Add(CDevice* device);
    void Remove(CDevice* device);
    // Every entry of a device that leaves the API: the poll must not find it.
    void RemoveAll(CDevice* device);
    // Starts the timer while somebody waits (unless it runs and is not being
    // stopped), stops it when nobody does.
    void ControlPollTimer();

    // The poll tick (worker): wakes the waiters of every waiting device for
    // which `hasImage` holds, and those of a device that is no longer
    // connected; stops a timer that nobody needs any more.
    void Poll(TFunctionRef<bool(CDevice*)> hasImage);
    // The same wake without the timer, for an image engine that has just
    // made an image ready (any thread that holds no device's wait mutex): the
    // waiter need not wait for the next tick. A wake that falls between a
    // waiter's test and its wait is lost here; the tick repeats it.
    void Wake(TFunctionRef<bool(CDevice*)> hasImage);

    std::size_t GetWaitingCount() const;
    std::uint64_t GetPollTimerStartCount() const { return m_pollTimerStarts.load(); }

private:
    // Caller holds m_lock: starts or stops the timer to match the list.
    void ControlPollTimerLocked();
    void WakeLocked(TFunctionRef<bool(CDevice*)> hasImage);

    mutable std::mutex m_lock;
    std::vector<CDevice*> m_waiting;     // guarded by m_lock
    std::unique_ptr<CTimer> m_pollTimer; // guarded by m_lock
    std::size_t m_inside = 0;            // callers past the gate; guarded by m_lock
    std::condition_variable m_allLeft;   // with m_lock: m_inside reached 0
    // Written under m_lock, read by waiters under their device's wait mutex.
    std::atomic<bool> m_closed{false};
    std::atomic<std::uint64_t> m_pollTimerStarts{0};
};

} // namespace ovra
