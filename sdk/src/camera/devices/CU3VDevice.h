// CU3VDevice: the USB3 Vision part of a device object. A device announced
// without MAC and IP address gets one; it holds the camera's device node, its
// driver handle, the image records handed to the application and the event
// thread that waits in the driver for the camera's removal.
//
// Teardown ends the driver wait before it joins the thread: request 21 wakes
// a wait in progress, and because a wake that comes before the wait begins is
// not kept by the driver, it is repeated until the thread has left its run.
#pragma once

#include "ThreadSafety.h"

#include "CUSB3VisionAPI.h"
#include "OpticoreRecords.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ovra {

class CDevice;
class CThread;

class CU3VDevice
{
public:
    CU3VDevice(CDevice* device, CUSB3VisionAPI* api, std::uint32_t imageRecordCount = 1);
    ~CU3VDevice();
    CU3VDevice(const CU3VDevice&) = delete;
    CU3VDevice& operator=(const CU3VDevice&) = delete;

    CDevice* GetDevice() const { return m_device; }
    CUSB3VisionAPI* GetApi() const { return m_api; }
    int GetDeviceHandle() const { return m_deviceHandle.load(); }
    int GetEventHandle() const { return m_eventHandle.load(); }
    std::string GetNodePath() const;
    std::uint16_t GetIndex() const { return m_index; }
    bool IsOpen() const { return m_open.load(); }

    // Set by the enumeration when the device is listed: the node, its handle
    // (now owned by this object) and the running index; marks the part open.
    void SetNode(const std::string& path, int handle, std::uint16_t index);
    // A node found again with a fresh handle: the new one replaces (and
    // closes) the one held before.
    void ReplaceHandle(int handle);

    // The record every converted frame lands in.
    _ImageInfo* GetFirstImageRecord() { return m_imageRecords.empty() ? nullptr : m_imageRecords.front().get(); }

    // Starts the removal wait when the handle is valid; returns the validity.
    bool StartEventThread();
    // Releases both driver waits (request 21 with 2) when a wait may run.
    void WakeEventWaits();
    bool IsEventThreadBusy() const;

    // Images the device gave straight back because their chunk data could
    // not be read: counts one more and returns the new count.
    std::uint64_t CountRefusedImage() { return ++m_refusedImages; }
    std::uint64_t GetRefusedImages() const { return m_refusedImages.load(); }

private:
    void WaitForRemoval();
    void EndEventThread();

    CDevice* m_device;
    CUSB3VisionAPI* m_api;
    mutable COvraMutex m_pathLock{ELockLevel::U3VDevicePath, "CU3VDevice::m_pathLock"};
    std::string m_nodePath GUARDED_BY(m_pathLock);
    std::vector<std::unique_ptr<_ImageInfo>> m_imageRecords;
    std::atomic<int> m_deviceHandle{-1};
    std::atomic<int> m_eventHandle{-1};
    std::uint16_t m_index = 0;
    std::unique_ptr<CThread> m_eventThread;
    COvraMutex m_waitLock{ELockLevel::U3VDeviceWait, "CU3VDevice::m_waitLock"};
    std::condition_variable m_waitEnded;
    bool m_waiting GUARDED_BY(m_waitLock) = false;
    std::atomic<bool> m_open{false};
    std::atomic<std::uint64_t> m_refusedImages{0};
};

} // namespace ovra
