#pragma once
// A small test-side stand-in for the USB3 Vision driver's 's' requests, on
// top of a USB device model (the simulated USB3 Vision camera). It serves the
// device nodes through the system-call seam, so the library reaches it
// exactly as it reaches the real driver: open, ioctl, close.
//
// It is deliberately simple: every request runs on the caller's thread, a
// frame is read from the camera when the library asks for the ready queue,
// and a frame's data stays in this process (the "mapped" address points at
// the fake's own buffer). The GenCP exchange, the SIRM sizes, the manifest
// and the event waits follow the driver's contract.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OpticoreRecords.h"
#include "SystemCalls.h"
#include "UsbDeviceModel.h"

namespace ovra::test {

class CFakeU3VDriver
{
public:
    CFakeU3VDriver();
    ~CFakeU3VDriver();
    CFakeU3VDriver(const CFakeU3VDriver&) = delete;
    CFakeU3VDriver& operator=(const CFakeU3VDriver&) = delete;

    // Serves `path` ("/dev/u3v0") for the device; the node file itself must
    // exist (CFakeDriverNodes). Call before the seam's table is installed.
    void AddDevice(const std::string& path, ovra::host::IUsbDeviceModel& device);
    const ovra::sys::SystemCallTable& Table() const { return m_table; }

    // What the library asked for.
    unsigned RequestCount(unsigned long request) const;
    unsigned OpenHandles() const;

    // From here every request of this code waits, before the driver serves
    // it, until ReleaseRequests: a driver request that takes as long as the
    // test wants, with no clock involved.
    void HoldRequests(unsigned long request);
    void ReleaseRequests();
    // Requests waiting in HoldRequests' hold now.
    unsigned HeldRequests() const;

private:
    struct SFrame
    {
        _U3VFrameInfo info{};
        std::vector<uint8_t> data;
    };
    struct SDevice;

    static int Open(void* context, const char* path, int flags);
    static int Close(void* context, int fd);
    static int Ioctl(void* context, int fd, unsigned long request, void* argument);
    int Dispatch(SDevice& device, unsigned long request, void* argument);

    std::map<std::string, std::shared_ptr<SDevice>> m_devices; // by path
    std::map<int, std::shared_ptr<SDevice>> m_open;            // by fd
    mutable std::mutex m_mutex;
    std::map<unsigned long, unsigned> m_requests;
    // The hold (guarded by m_mutex).
    std::condition_variable m_holdChanged;
    bool m_holding = false;
    unsigned long m_heldRequest = 0;
    unsigned m_held = 0;
    ovra::sys::SystemCallTable m_table;
};

} // namespace ovra::test
