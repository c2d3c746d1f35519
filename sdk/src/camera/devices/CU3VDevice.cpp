/*
 * Keeps the driver handle of one USB3 Vision camera and a thread that blocks in the driver until
 * the camera is removed. SetNode or ReplaceHandle stores the handle, then StartEventThread starts
 * the wait on it; a reported removal closes the part to memory access and is passed on to
 * CU3VCameras. Teardown and a change of handle both end that wait before the old handle is closed.
 */
#include "CU3VDevice.h"

#include "CDevice.h"
#include "CThread.h"
#include "SystemHelpers.h"
#include "api/COpticoreAPI.h"
#include "devices/CU3VCameras.h"

#include <algorithm>
#include <chrono>

namespace ovra {

namespace {

// How long teardown waits for the event thread before it repeats the wake.
constexpr std::chrono::milliseconds kWakeRetry{5};

} // namespace

CU3VDevice::CU3VDevice(CDevice* device, CUSB3VisionAPI* api, std::uint32_t imageRecordCount)
    : m_device(device), m_api(api), m_eventThread(std::make_unique<CThread>())
{
    // At least one record exists: a count of 0 still gives 1, a count of 4 gives 4.
    for (std::uint32_t i = 0; i < std::max<std::uint32_t>(imageRecordCount, 1); ++i)
        m_imageRecords.push_back(std::make_unique<_ImageInfo>());
    m_eventThread->RunSignal().connect([this] { WaitForRemoval(); });
}

CU3VDevice::~CU3VDevice()
{
    EndEventThread();
    const int handle = m_deviceHandle.exchange(-1);
    m_eventHandle.store(-1);
    if (IsValidDriverHandle(handle))
        CloseDriverHandle(handle);
}

std::string CU3VDevice::GetNodePath() const
{
    CLock lock(m_pathLock);
    return m_nodePath;
}

void CU3VDevice::SetNode(const std::string& path, int handle, std::uint16_t index)
{
    {
        CLock lock(m_pathLock);
        m_nodePath = path;
    }
    m_index = index;
    m_deviceHandle.store(handle);
    m_open.store(IsValidDriverHandle(handle));
}

void CU3VDevice::ReplaceHandle(int handle)
{
    // Going on with the same handle would close the very one just stored.
    if (handle == m_deviceHandle.load())
        return;
    // The old handle's wait (if any) must end before the handle goes.
    EndEventThread();
    const int old = m_deviceHandle.exchange(handle);
    m_eventHandle.store(-1);
    if (IsValidDriverHandle(old))
        CloseDriverHandle(old);
    m_open.store(IsValidDriverHandle(handle));
}

bool CU3VDevice::StartEventThread()
{
    const int handle = m_deviceHandle.load();
    m_eventHandle.store(handle);
    if (!IsValidDriverHandle(handle))
        return false;
    {
        CLock lock(m_waitLock);
        // Set before the thread starts, so that an EndEventThread coming before the body runs
        // still waits for it.
        m_waiting = true;
    }
    m_eventThread->Start();
    return true;
}

bool CU3VDevice::IsEventThreadBusy() const
{
    return m_eventThread && m_eventThread->IsBusy();
}

void CU3VDevice::WakeEventWaits()
{
    const int handle = m_deviceHandle.load();
    if (!IsValidDriverHandle(m_eventHandle.load()))
        return;
    _U3VEventWait finish{OVRA_U3V_WAIT_BOTH, 0};
    IoctlReadWrite(handle, OVRA_U3V_END_EVENT_WAIT, &finish, sizeof(finish)); // its result carries nothing
}

// The thread body: one removal wait in the driver.
void CU3VDevice::WaitForRemoval()
{
    _U3VEventWait wait{OVRA_U3V_WAIT_REMOVAL, 0};
    const int handle = m_eventHandle.load();
    const bool returned = IsValidDriverHandle(handle) &&
                          IoctlReadWrite(handle, OVRA_U3V_WAIT_EVENT, &wait, sizeof(wait));
    if (IsValidDriverHandle(handle)) {
        m_device->MarkLost();
        m_device->SetOnNetwork(false);
    }
    // A wait ended by WakeEventWaits can return too, so the result decides whether a removal is
    // signalled.
    if (returned && wait.Result == OVRA_U3V_WAIT_RESULT_REMOVED) {
        m_open.store(false);
        static_cast<COpticoreAPI*>(m_api)->U3V().SignalRemoved(m_device);
    }
    CLock lock(m_waitLock);
    m_waiting = false;
    m_waitEnded.notify_all();
}

void CU3VDevice::EndEventThread()
{
    CLock lock(m_waitLock);
    // A wake sent before the thread has entered its driver wait may end nothing, so it is repeated
    // every 5 ms until the body clears m_waiting. The lock is released around the wake because the
    // body needs it to clear the flag.
    while (m_waiting) {
        lock.Unlock();
        WakeEventWaits();
        lock.Lock();
        m_waitEnded.wait_for(lock.Native(), kWakeRetry, [this]() REQUIRES(m_waitLock) { return !m_waiting; });
    }
    lock.Unlock();
    m_eventThread->Stop();
    // m_waiting clears slightly before the body returns; this covers the rest.
    m_eventThread->WaitUntilIdle();
}

} // namespace ovra
