// CImageWaiter: a device's image wait, and the stream its images come from.
//
// The device owns it and shares it with the engine stream it is bound to
// (the claim's answer binds it, IImageEngine::BindStream): an engine that
// knows when it has made an image ready signals the waiter itself, on its
// own thread, with no lock of the engine held. An engine that does not (the
// kernel engines, whose driver keeps the queue) leaves it to the image-poll
// tick (CImageWaitList::Poll).
//
// Locks: m_waitLock guards the ready flag and is taken for moments only;
// under it nothing else is taken, so a signal from any thread never waits for
// more than one flag change. A waiter looks for an image after clearing the
// flag and before its wait, both without the lock: a signal between the two
// sets the flag again, and the wait sees it. m_streamLock guards the bound
// stream (a leaf as well: the stream is copied out and used without it).
#pragma once

#include "ThreadSafety.h"

#include <chrono>
#include <condition_variable>
#include <memory>

namespace ovra {

class IImageStream;

class CImageWaiter
{
public:
    using Clock = std::chrono::steady_clock;

    CImageWaiter() = default;
    CImageWaiter(const CImageWaiter&) = delete;
    CImageWaiter& operator=(const CImageWaiter&) = delete;

    // The stream the device's images come from; null before the first
    // claim and for devices whose engine has none (USB3 Vision).
    void Bind(std::shared_ptr<IImageStream> stream) EXCLUDES(m_streamLock);
    std::shared_ptr<IImageStream> Stream() const EXCLUDES(m_streamLock);
    // Whether the bound stream signals this waiter itself when it has made
    // an image ready (IImageStream::SignalsReady); false while unbound.
    bool IsSignalledByStream() const EXCLUDES(m_streamLock);

    // An image is ready: the wait ends.
    void Signal() EXCLUDES(m_waitLock);
    // Wakes the waiter to test its end again (a disconnect, the API's stop).
    void Nudge() EXCLUDES(m_waitLock);
    // Before a wait: forgets an earlier signal.
    void Clear() EXCLUDES(m_waitLock);
    // Waits until a signal, `ended` holds (tested under the lock after every
    // wake) or `deadline` passes; true when it was signalled.
    template <class TEnded>
    bool WaitUntil(Clock::time_point deadline, TEnded ended) EXCLUDES(m_waitLock);

private:
    mutable COvraMutex m_streamLock{ELockLevel::ImageWaiterStream, "CImageWaiter::m_streamLock"};
    std::shared_ptr<IImageStream> m_stream GUARDED_BY(m_streamLock);
    COvraMutex m_waitLock{ELockLevel::ImageWaiterWait, "CImageWaiter::m_waitLock"};
    std::condition_variable m_changed; // with m_waitLock
    bool m_ready GUARDED_BY(m_waitLock) = false;
};

template <class TEnded>
bool CImageWaiter::WaitUntil(Clock::time_point deadline, TEnded ended)
{
    CLock lock(m_waitLock);
    while (!m_ready && !ended()) {
        if (m_changed.wait_until(lock.Native(), deadline) == std::cv_status::timeout)
            break;
    }
    return m_ready;
}

} // namespace ovra
