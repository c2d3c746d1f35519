// CDevice: the image-queue operations, handed to the camera API's image
// part (stream/CImageEngines.h) directly, which passes them to the engine
// of the device's type.
//
// The queries answer false or 0 while the device is not connected: no engine
// holds a queue for it then; the clear and the reset of the queue answer
// false with OVRA_ERROR_DISCONNECTED. Setting a queue up (init, user
// buffers) is not tied to the connection.
#include "devices/CDevice.h"

#include "api/COpticoreAPI.h"
#include "stream/CImageEngines.h"

namespace ovra {

bool CDevice::WaitForImage(double timeoutSeconds)
{
    // Inside a handler a wait would hold up every later event (on the event
    // thread) or the call whose event it is: refused. The queue's other
    // calls answer at once and stay allowed there.
    return m_imageEngines != nullptr && !m_owner->RefuseOnWorker("WaitForImage") &&
           m_imageEngines->WaitForImage(this, timeoutSeconds);
}

bool CDevice::ClearImageBuffer()
{
    if (m_imageEngines == nullptr || RefuseUnconnected())
        return false;
    m_imageEngines->ClearImageBuffer(this);
    return true;
}

bool CDevice::IsBufferEmpty()
{
    return m_imageEngines != nullptr && IsConnected() && m_imageEngines->IsBufferEmpty(this);
}

bool CDevice::IsBufferFull()
{
    return m_imageEngines != nullptr && IsConnected() && m_imageEngines->IsBufferFull(this);
}

std::uint32_t CDevice::GetPendingImagesCount()
{
    if (m_imageEngines == nullptr || !IsConnected())
        return 0;
    return m_imageEngines->GetPendingImagesCount(this);
}

bool CDevice::ResetImageQueue()
{
    // No engine holds a queue for a device that is not connected.
    return m_imageEngines != nullptr && !RefuseUnconnected() && m_imageEngines->ResetImageQueue(this);
}

bool CDevice::InitKernelImageQueue(std::uint32_t count)
{
    // Buffers allocated by the engine (the driver, with the kernel engine).
    return m_imageEngines != nullptr && m_imageEngines->InitImageQueue(this, count, true);
}

bool CDevice::InitUserImageQueue(std::uint32_t count)
{
    // Buffers the caller hands over with AddToUserImageQueue.
    return m_imageEngines != nullptr && m_imageEngines->InitImageQueue(this, count, false);
}

bool CDevice::AddToUserImageQueue(void* buffer, std::uint32_t size)
{
    // An image cannot land in no memory.
    if (m_imageEngines == nullptr || buffer == nullptr || size == 0)
        return false;
    return m_imageEngines->AddToUserImageQueue(this, reinterpret_cast<std::uintptr_t>(buffer), size);
}

} // namespace ovra
