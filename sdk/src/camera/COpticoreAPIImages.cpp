// COpticoreAPI: forwarding of the image-queue calls of the device objects to
// the image engines, the image wait and the image-poll timer.
#include "COpticoreAPI.h"

namespace ovra {

bool COpticoreAPI::GetImageInfo(CDevice*, _ImageInfo*& record)
{
    record = nullptr;
    return false;
}
bool COpticoreAPI::PopImage(CDevice*, _ImageInfo*) { return false; }
bool COpticoreAPI::HoldImage(CDevice*, _ImageInfo*) { return false; }
void COpticoreAPI::ClearImageBuffer(CDevice*) {}
bool COpticoreAPI::IsBufferEmpty(CDevice*) { return false; }
bool COpticoreAPI::IsBufferFull(CDevice*) { return false; }
std::uint32_t COpticoreAPI::GetPendingImagesCount(CDevice*) { return 0; }
bool COpticoreAPI::ResetImageQueue(CDevice*) { return false; }
bool COpticoreAPI::InitImageQueue(CDevice*, std::uint32_t, bool) { return false; }
bool COpticoreAPI::AddToUserImageQueue(CDevice*, std::uintptr_t, std::uint32_t) { return false; }
bool COpticoreAPI::AllocateImageBuffers(CDevice*) { return false; }
std::uint64_t COpticoreAPI::GetStatistic(CDevice*, std::uint32_t) { return 0; }
bool COpticoreAPI::SetStatistic(CDevice*, std::uint32_t, std::uint32_t) { return false; }
bool COpticoreAPI::WaitForImage(CDevice*, double) { return false; }
void COpticoreAPI::AddWaitingDevice(CDevice*) {}
void COpticoreAPI::RemoveWaitingDevice(CDevice*) {}
void COpticoreAPI::ControlPollTimer() {}
void COpticoreAPI::ApplyStreamPortRange() {}
std::uint16_t COpticoreAPI::GetStreamPort() { return 0; }
void COpticoreAPI::SetStreamHostAddress(std::uint32_t) {}

// ---- image poll ----

void COpticoreAPI::PollImageBuffer()
{
    TryPush([this] { PollImageBufferTask(); });
}

void COpticoreAPI::PollImageBufferTask()
{
    // IMAGE WAIT: waking the callers of WaitForImage comes with the image
    // engines. Nobody can wait yet, so the poll timer has nothing to keep
    // running for.
    if (m_pollTimer)
        m_pollTimer->Stop();
}

} // namespace ovra
