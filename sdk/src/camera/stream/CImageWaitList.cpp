// CImageWaitList: who waits for an image, and the poll timer that serves them.
#include "CImageWaitList.h"

#include "CImageWaiter.h"
#include "CTimer.h"
#include "devices/DeviceImageState.h"
#include "devices/IDevice.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <utility>

namespace ovra {

namespace {

constexpr std::uint32_t kPollIntervalMs = 5;

} // namespace

CImageWaitList::CImageWaitList() = default;
CImageWaitList::~CImageWaitList() = default;

void CImageWaitList::InstallPollTimer(std::unique_ptr<CTimer> timer)
{
    CLock lock(m_lock);
    m_pollTimer = std::move(timer);
}

std::unique_ptr<CTimer> CImageWaitList::TakePollTimer()
{
    CLock lock(m_lock);
    return std::move(m_pollTimer);
}

bool CImageWaitList::Enter()
{
    CLock lock(m_lock);
    if (m_closed.load())
        return false;
    ++m_inside;
    return true;
}

void CImageWaitList::Leave()
{
    CLock lock(m_lock);
    if (--m_inside == 0)
        m_allLeft.notify_all();
}

void CImageWaitList::CloseAndDrain()
{
    CLock lock(m_lock);
    m_closed.store(true);
    // A waiter tests the flag under its waiter's lock, through which the
    // nudge passes, so none misses it; a caller still on its way in (past
    // the gate, not yet listed) tests the flag before it waits. The loop
    // only bounds the wait for them.
    while (m_inside != 0) {
        for (const SWaiting& waiting : m_waiting)
            waiting.images->waiter->Nudge();
        m_allLeft.wait_for(lock.Native(), std::chrono::milliseconds(kPollIntervalMs));
    }
}

bool CImageWaitList::Wait(const IDevice& device, SDeviceImageState& images, Clock::time_point deadline,
                          TFunctionRef<bool()> hasImage)
{
    CImageWaiter& waiter = *images.waiter;
    // Cleared before the look: a signal for an image made ready after the
    // look sets the flag again, and the wait below sees it at once.
    waiter.Clear();
    if (hasImage())
        return true;
    Add({&device, &images, &hasImage, !waiter.IsSignalledByStream()});
    // A disconnect and the stop nudge the listed waiters after changing what
    // this tests, so a change after the test wakes the wait.
    const bool signalled = waiter.WaitUntil(deadline, [&] { return !device.IsConnected() || m_closed.load(); });
    Remove(&hasImage);
    return signalled;
}

void CImageWaitList::Add(const SWaiting& waiting)
{
    CLock lock(m_lock);
    m_waiting.push_back(waiting);
    ControlPollTimerLocked();
}

void CImageWaitList::Remove(const TFunctionRef<bool()>* hasImage)
{
    CLock lock(m_lock);
    const auto entry = std::find_if(m_waiting.begin(), m_waiting.end(),
                                    [hasImage](const SWaiting& waiting) { return waiting.hasImage == hasImage; });
    if (entry != m_waiting.end())
        m_waiting.erase(entry);
    ControlPollTimerLocked();
    WaitForPollLocked(lock);
}

void CImageWaitList::RemoveAll(const IDevice* device)
{
    CLock lock(m_lock);
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [device](const SWaiting& waiting) { return waiting.device == device; }),
                    m_waiting.end());
    ControlPollTimerLocked();
    WaitForPollLocked(lock);
}

// The caller may destroy its device after this (a waiter's own, or one
// leaving the API): a tick that copied it must be done with it first. A
// tick waits for nothing of the caller's, so this waits at most for its
// looks.
void CImageWaitList::WaitForPollLocked(CLock& lock)
{
    while (m_polling)
        m_pollDone.wait(lock.Native());
}

void CImageWaitList::ControlPollTimer()
{
    CLock lock(m_lock);
    ControlPollTimerLocked();
}

bool CImageWaitList::AnyPolledLocked() const
{
    return std::any_of(m_waiting.begin(), m_waiting.end(), [](const SWaiting& waiting) { return waiting.polled; });
}

// The poll timer runs exactly while somebody waits for an engine that does
// not signal its waiters.
void CImageWaitList::ControlPollTimerLocked()
{
    if (!m_pollTimer)
        return;
    if (!AnyPolledLocked()) {
        m_pollTimer->Stop();
        return;
    }
    // A timer whose stop is already requested ends its run; the start makes
    // it run again right after.
    if (!m_pollTimer->IsBusy() || m_pollTimer->IsStopRequested()) {
        m_pollTimer->StartTimer(kPollIntervalMs);
        ++m_pollTimerStarts;
    }
}

void CImageWaitList::Poll()
{
    std::vector<SWaiting> waiting;
    {
        CLock lock(m_lock);
        // A start that the timer took up after the last polled waiter had
        // left (a stop before the pick-up does nothing) ends here.
        if (!AnyPolledLocked()) {
            if (m_pollTimer)
                m_pollTimer->Stop();
            return;
        }
        std::copy_if(m_waiting.begin(), m_waiting.end(), std::back_inserter(waiting),
                     [](const SWaiting& entry) { return entry.polled; });
        m_polling = true;
    }
    // Done with the copies, also when a look throws.
    struct SPollEnd
    {
        CImageWaitList& list;
        ~SPollEnd()
        {
            {
                CLock lock(list.m_lock);
                list.m_polling = false;
            }
            list.m_pollDone.notify_all();
        }
    } pollEnd{*this};
    // Each device once, however many callers wait on it.
    const auto byDevice = [](const SWaiting& a, const SWaiting& b) { return std::less<>()(a.device, b.device); };
    const auto sameDevice = [](const SWaiting& a, const SWaiting& b) { return a.device == b.device; };
    std::sort(waiting.begin(), waiting.end(), byDevice);
    waiting.erase(std::unique(waiting.begin(), waiting.end(), sameDevice), waiting.end());
    for (const SWaiting& entry : waiting) {
        // A wait on a camera that is gone ends now, not at its deadline.
        if (!entry.device->IsConnected())
            entry.images->waiter->Nudge();
        else if ((*entry.hasImage)())
            entry.images->waiter->Signal();
    }
}

void CImageWaitList::EndWaitsOfUnconnected()
{
    CLock lock(m_lock);
    for (const SWaiting& waiting : m_waiting) {
        if (!waiting.device->IsConnected())
            waiting.images->waiter->Nudge();
    }
}

std::size_t CImageWaitList::GetWaitingCount() const
{
    CLock lock(m_lock);
    return m_waiting.size();
}

} // namespace ovra
