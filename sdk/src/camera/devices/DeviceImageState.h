// SDeviceImageState: what a device holds for its images: the wait its
// callers block in (shared with the engine stream the images come from), the
// image records it has handed out, and how many frames its queue holds.
// The device owns one (CDevice::Images()); code that needs only this state
// includes this header, not the whole device.
#pragma once

#include "ThreadSafety.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace ovra {

class CImageInfo;
class CImageWaiter;

struct SDeviceImageState
{
    // Out of line, where the image record is a complete type (CDevice.cpp).
    SDeviceImageState(std::shared_ptr<CImageWaiter> imageWaiter, std::uint32_t frameCount);
    ~SDeviceImageState();
    SDeviceImageState(const SDeviceImageState&) = delete;
    SDeviceImageState& operator=(const SDeviceImageState&) = delete;

    // The image wait and the engine stream the images come from, shared
    // with that stream (stream/CImageWaiter.h).
    const std::shared_ptr<CImageWaiter> waiter;
    // The last element is the current image info; never empty.
    COvraMutex infosLock{ELockLevel::DeviceImageInfos, "SDeviceImageState::infosLock"};
    std::vector<std::unique_ptr<CImageInfo>> infos GUARDED_BY(infosLock);
    std::atomic<std::uint32_t> frameCount;
};

} // namespace ovra
