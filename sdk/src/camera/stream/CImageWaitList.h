// CImageWaitList: the callers in WaitForImage, and the poll timer that runs
// exactly while somebody waits.
//
// A caller waits on its device's CImageWaiter. The socket engine signals
// that waiter itself when it has made an image of the device's stream ready,
// so its callers wait without the poll timer (a tick every 5 ms, each a
// wake-up of the timer's thread and of the worker, cost such a caller more
// than its frames at the frame rates applications run); the poll tick looks
// for images of the engines that cannot (the kernel engines), with the look
// each waiting caller brought along, and signals their waiters the same way.
// Every waiter stays listed, so the nudges of a disconnect, a lost camera
// and the stop reach all of them.
//
// It needs of a device only whether it is connected (IDevice) and its image
// state (devices/DeviceImageState.h), whose waiter it waits on and nudges.
//
// Locks: the wait-list lock is a leaf but for a timer's own lock (the poll
// timer is installed, steered and taken away under it, so a waiter never
// steers a timer that is going away) and a waiter's lock (the nudges of the
// stop and of a disconnect). No image is looked for under it: the poll
// copies the list and asks the engines after releasing it, as a caller does
// before it waits, so that a driver request never runs under this lock.
#pragma once

#include "ThreadSafety.h"
#include "TFunctionRef.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ovra {

class CTimer;
class IDevice;
struct SDeviceImageState;

class CImageWaitList
{
public:
    using Clock = std::chrono::steady_clock;

    CImageWaitList();
    ~CImageWaitList();
    CImageWaitList(const CImageWaitList&) = delete;
    CImageWaitList& operator=(const CImageWaitList&) = delete;

    // The poll timer, created by the owner's start and taken back by its
    // stop (which stops it outside the lock); null before and after.
    void InstallPollTimer(std::unique_ptr<CTimer> timer) EXCLUDES(m_lock);
    std::unique_ptr<CTimer> TakePollTimer() EXCLUDES(m_lock);

    // The gate: false once the list is closed; every Enter that answered
    // true is paired with one Leave.
    bool Enter() EXCLUDES(m_lock);
    void Leave() EXCLUDES(m_lock);
    // Closes the gate, wakes every waiter and returns once every caller that
    // entered has left.
    void CloseAndDrain() EXCLUDES(m_lock);
    bool IsClosed() const { return m_closed.load(); }

    // One caller's wait (inside the gate) for the device's next image until
    // `deadline`: true when `hasImage` holds at the start, or the device's
    // waiter is signalled; false at the deadline, and at once when the
    // device's connection ends or the list closes. `hasImage` runs with no
    // lock held: on the caller's thread before it waits, and in the poll
    // ticks while it waits (its callable lives until Wait returns, which is
    // after the last tick that looked at it).
    bool Wait(const IDevice& device, SDeviceImageState& images, Clock::time_point deadline,
              TFunctionRef<bool()> hasImage) EXCLUDES(m_lock);

    // Every entry of a device that leaves the API: the poll must not find it.
    void RemoveAll(const IDevice* device) EXCLUDES(m_lock);
    // Starts the timer while somebody waits for an engine that does not
    // signal its waiters (unless it runs and is not being stopped), stops it
    // when nobody does.
    void ControlPollTimer() EXCLUDES(m_lock);

    // The poll tick (the API's worker): signals the waiters of every polled
    // device for which its waiter's `hasImage` holds, asked with no lock
    // held, and wakes those of a device that is no longer connected; stops a
    // timer that nobody needs any more. A device leaves the list only once
    // no tick looks at it (Remove waits for a tick under way), so the
    // devices the tick copied out of the list stay alive until it ends.
    void Poll() EXCLUDES(m_lock);
    // Wakes the waiters of devices that are no longer connected: their
    // waits end without waiting for the next tick.
    void EndWaitsOfUnconnected() EXCLUDES(m_lock);

    std::size_t GetWaitingCount() const EXCLUDES(m_lock);
    std::uint64_t GetPollTimerStartCount() const { return m_pollTimerStarts.load(); }

private:
    // One waiting caller: its device, the image state it waits on, its look
    // for an image (Wait's own parameter, which also tells callers on the
    // same device apart), and whether the poll looks for it (its stream
    // does not signal the waiter).
    struct SWaiting
    {
        const IDevice* device;
        SDeviceImageState* images;
        const TFunctionRef<bool()>* hasImage;
        bool polled;
    };

    void Add(const SWaiting& waiting) EXCLUDES(m_lock);
    // The caller's own entry.
    void Remove(const TFunctionRef<bool()>* hasImage) EXCLUDES(m_lock);
    // Starts or stops the timer to match the list's polled entries.
    void ControlPollTimerLocked() REQUIRES(m_lock);
    bool AnyPolledLocked() const REQUIRES(m_lock);
    // Returns once no tick looks at the devices it copied.
    void WaitForPollLocked(CLock& lock) REQUIRES(m_lock);

    mutable COvraMutex m_lock{ELockLevel::ImageWaitList, "CImageWaitList::m_lock"};
    std::vector<SWaiting> m_waiting GUARDED_BY(m_lock); // one entry per waiting caller
    std::unique_ptr<CTimer> m_pollTimer GUARDED_BY(m_lock);
    std::size_t m_inside GUARDED_BY(m_lock) = 0; // callers past the gate
    std::condition_variable m_allLeft;           // with m_lock: m_inside reached 0
    bool m_polling GUARDED_BY(m_lock) = false;   // a tick looks at the devices it copied
    std::condition_variable m_pollDone;          // with m_lock: m_polling cleared
    // Written under m_lock, read by waiters under their waiter's lock.
    std::atomic<bool> m_closed{false};
    std::atomic<std::uint64_t> m_pollTimerStarts{0};
};

} // namespace ovra
