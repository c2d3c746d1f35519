// CImageWaiter: a device's image wait and its bound stream.
#include "CImageWaiter.h"

#include "IImageStream.h"

#include <utility>

namespace ovra {

void CImageWaiter::Bind(std::shared_ptr<IImageStream> stream)
{
    // The old stream goes after the lock is released (declared first).
    std::shared_ptr<IImageStream> old;
    CLock lock(m_streamLock);
    old = std::exchange(m_stream, std::move(stream));
}

std::shared_ptr<IImageStream> CImageWaiter::Stream() const
{
    CLock lock(m_streamLock);
    return m_stream;
}

bool CImageWaiter::IsSignalledByStream() const
{
    CLock lock(m_streamLock);
    return m_stream && m_stream->SignalsReady();
}

void CImageWaiter::Signal()
{
    {
        CLock lock(m_waitLock);
        m_ready = true;
    }
    m_changed.notify_all();
}

void CImageWaiter::Nudge()
{
    // Through the lock: a waiter between its test and its wait holds it
    // across both, so it cannot miss the wake.
    CLock lock(m_waitLock);
    lock.Unlock();
    m_changed.notify_all();
}

void CImageWaiter::Clear()
{
    CLock lock(m_waitLock);
    m_ready = false;
}

} // namespace ovra
