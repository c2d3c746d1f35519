// The USB3 Vision driver logic (usbcamdrv) running in process, on our
// user-space stand-in for the kernel, behind the library's system-call seam.
//
// One object is one "kernel" with the driver loaded: devices (IUsbDeviceModel)
// are plugged in, the fake USB core probes their interfaces in a chosen
// order, the driver registers "/dev/u3v<minor>" nodes, and SystemCalls()
// serves open/close/ioctl on those nodes through the driver's own entry
// points (u3v_open, u3v_release, u3v_ioctl). Everything else falls through to
// the real calls. An unplug (from the device model or Unplug()) runs the
// driver's disconnect on the fake USB core's hub thread, as the kernel does.
//
// The library lists "u3v[0-9]*" under /dev and checks /sys/module/usbcamdrv;
// the node observer tells a test when the driver registers or removes a node,
// so it can mirror the node as a file in its private mount namespace
// (tests/support/mountns, CFakeDriverNodes::CreateNode/RemoveNode and
// SetDriverVersion(DriverVersion())).
//
// Only one CUsbcamdrvHost may exist at a time: the layer's services are the
// driver's global functions. Create it before the code under test starts and
// destroy it after that code has closed its nodes.
#pragma once

#include "SystemCalls.h"
#include "UsbDeviceModel.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ovra {
namespace host {

class CUsbcamdrvHost
{
public:
    CUsbcamdrvHost();
    // Unplugs every device still plugged in, ends the process's mappings and
    // files as its exit would, then checks the layer's ledgers
    // (leaks, live caller mappings, running threads); a violation aborts.
    ~CUsbcamdrvHost();
    CUsbcamdrvHost(const CUsbcamdrvHost&) = delete;
    CUsbcamdrvHost& operator=(const CUsbcamdrvHost&) = delete;

    // Plugs a device in and probes the interfaces of its interface
    // association. `probeOrder` lists interface positions within the
    // association (0 = first); empty means descriptor order. Returns the
    // minor number of the node the driver registered, or -1 when the driver
    // registered none (a failed or incomplete probe).
    int Plug(std::shared_ptr<IUsbDeviceModel> device, const std::vector<int>& probeOrder = {});

    // Unplugs the device of `minor` (as if the cable was pulled when the
    // model does not unplug itself) and returns once its disconnect has run.
    void Unplug(int minor);

    // The next usb_register_dev fails (-ENOMEM), as when no minor is left.
    void FailNextRegistration();

    // Resets the port of the device of `minor` as another program would
    // (usbfs), under the device lock; the result of usb_reset_device.
    int ResetPort(int minor);

    // Unbinds the interface of protocol `protocol` (0 control, 1 event, 2
    // stream) of the device of `minor` from the driver, as a write to the
    // driver's sysfs unbind does: its disconnect runs in the calling thread.
    // BindInterface probes it again. False when there is no such interface.
    bool UnbindInterface(int minor, int protocol);
    bool BindInterface(int minor, int protocol);

    // Transfers of the driver under way on the device of `minor`.
    std::size_t TransfersInFlight(int minor) const;

    // True until the disconnect of the device of `minor` has finished.
    bool IsPlugged(int minor) const;

    // The fake USB core's hub thread, where disconnects run.
    std::thread::id HubThread() const;

    // Waits up to `timeoutMs` for the disconnect of the device of `minor`.
    bool WaitUnplugged(int minor, unsigned timeoutMs) const;

    // "u3v<minor>" and "/dev/u3v<minor>".
    static std::string NodeName(int minor);
    static std::string NodePath(int minor);

    // Names of the nodes the driver has registered now.
    std::vector<std::string> NodeNames() const;

    // Called with a node name and true when the driver registers it, false
    // when it removes it; called at once for the nodes already registered.
    // Runs on the thread that probes or disconnects.
    void SetNodeObserver(std::function<void(const std::string& name, bool present)> observer);

    // What the library reads from /sys/module/usbcamdrv/version.
    static std::string DriverVersion();

    // The seam for ovra::sys: serves the driver's nodes, passes through the rest.
    const sys::SystemCallTable& SystemCalls() const;

    // The same calls, for tests that drive the node directly. File
    // descriptors are real descriptors (eventfds) the host reserved, so they
    // never collide with the process's own.
    int Open(const char* path, int flags);
    int Close(int fd);
    int Ioctl(int fd, unsigned long request, void* argument);
    // mmap() of the node by its caller: 0 and the address, or a negative
    // errno. The driver maps only inside its own request 15.
    int Mmap(int fd, size_t length, uint64_t* address);

    // What the driver keeps as the private data of the open file `fd`, for
    // tests that look at the driver's own counts; nullptr for another fd.
    void* FileData(int fd) const;

    // The driver's log, one line per dev_dbg or dev_warn_ratelimited the
    // rate limit let through, with the number appended after a space for
    // the _argument forms.
    std::vector<std::string> LogLines() const;
    bool LogContains(const std::string& text) const;
    size_t LogCount(const std::string& text) const;
    void ClearLog();

private:
    struct SImpl;
    std::unique_ptr<SImpl> m_impl;
};

} // namespace host
} // namespace ovra
