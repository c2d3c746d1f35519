// CImageWaitList: who waits for an image, and the poll timer that serves them.
#include "CImageWaitList.h"

#include "CTimer.h"
#include "devices/CDevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

namespace ovra {

namespace {

constexpr std::uint32_t kPollIntervalMs = 5;

} // namespace

CImageWaitList::CImageWaitList() = default;
CImageWaitList::~CImageWaitList() = default;

void CImageWaitList::InstallPollTimer(std::unique_ptr<CTimer> timer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_pollTimer = std::move(timer);
}

std::unique_ptr<CTimer> CImageWaitList::TakePollTimer()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return std::move(m_pollTimer);
}

bool CImageWaitList::Enter()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_closed.load())
        return false;
    ++m_inside;
    return true;
}

void CImageWaitList::Leave()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (--m_inside == 0)
        m_allLeft.notify_all();
}

void CImageWaitList::CloseAndDrain()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_closed.store(true);
    // A waiter tests the flag under its device's wait mutex, which is not
    // taken here (it is the outer lock): a wake that falls between its test
    // and its wait is lost, so the wake is repeated until everybody has left.
    while (m_inside != 0) {
        for (CDevice* device : m_waiting)
            device->GetImageWaitCondition().notify_all();
        m_allLeft.wait_for(lock, std::chrono::milliseconds(kPollIntervalMs));
    }
}

void CImageWaitList::Add(CDevice* device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_waiting.push_back(device);
    ControlPollTimerLocked();
}

void CImageWaitList::Remove(CDevice* device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto entry = std::find(m_waiting.begin(), m_waiting.end(), device);
    if (entry != m_waiting.end())
        m_waiting.erase(entry);
    ControlPollTimerLocked();
}

void CImageWaitList::RemoveAll(CDevice* device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), device), m_waiting.end());
    ControlPollTimerLocked();
}

void CImageWaitList::ControlPollTimer()
{
    std::lock_guard<std::mutex> lock(m_lock);
    ControlPollTimerLocked();
}

// The poll timer runs exactly while somebody waits.
void CImageWaitList::ControlPollTimerLocked()
{
    if (!m_pollTimer)
        return;
    if (m_waiting.empty()) {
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

void CImageWaitList::Poll(TFunctionRef<bool(CDevice*)> hasImage)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A start that the timer took up after the last waiter had left (a stop
    // before the pick-up does nothing) ends here.
    if (m_waiting.empty()) {
        if (m_pollTimer)
            m_pollTimer->Stop();
        return;
    }
    WakeLocked(hasImage);
}

void CImageWaitList::Wake(TFunctionRef<bool(CDevice*)> hasImage)
{
    std::lock_guard<std::mutex> lock(m_lock);
    WakeLocked(hasImage);
}

void CImageWaitList::WakeLocked(TFunctionRef<bool(CDevice*)> hasImage)
{
    for (CDevice* device : m_waiting) {
        // A wait on a camera that is gone ends now, not at its deadline.
        if (!device->IsConnected()) {
            device->GetImageWaitCondition().notify_all();
            continue;
        }
        if (!hasImage(device))
            continue;
        device->SetImageReady(true);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        device->GetImageWaitCondition().notify_all();
    }
}

std::size_t CImageWaitList::GetWaitingCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_waiting.size();
}

} // namespace ovra
