// Private to drivers/host: the objects behind the opaque handles of the
// USB3 Vision driver's layer, shared by the services (UsbHostKernel.cpp) and
// the fake USB core with its node seam (UsbcamdrvHost.cpp).
#pragma once

#include "UsbDeviceModel.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct u3v_interface;
struct u3v_mutex;

struct u3v_endpoint
{
    uint8_t address = 0;
    uint8_t attributes = 0;
    uint16_t maxPacket = 0;
};

struct u3v_association
{
    int firstInterface = 0;
    int count = 0;
};

struct u3v_usbdev
{
    std::shared_ptr<ovra::host::IUsbDeviceModel> model;
    std::atomic<bool> gone{false};
    // References as usb_get_dev/usb_put_dev count them; the USB core holds
    // one until the disconnect has run. At 0 the record counts as freed.
    std::atomic<int> references{1};
    std::atomic<bool> freed{false};
    // usb_lock_device_for_reset
    std::mutex lock;
    std::atomic<std::thread::id> lockOwner{};
    std::vector<std::unique_ptr<u3v_interface>> interfaces;
    std::vector<std::unique_ptr<u3v_association>> associations;
    // blocking bulk transfers under way, by endpoint address
    std::mutex flightMutex;
    std::map<uint8_t, int> inFlight;
};

struct u3v_interface
{
    u3v_usbdev* device = nullptr;
    int number = 0;
    int protocol = 0;
    u3v_association* association = nullptr;
    std::vector<u3v_endpoint> endpoints;
    void* data = nullptr;
    int minor = -1;
    // bound to the driver: its probe succeeded or the driver claimed it,
    // and no disconnect ran since
    std::atomic<bool> bound{false};
    // its probe is running
    bool probing = false;
    // a port reset: 1 while its pre_reset runs, 2 from its return to
    // post_reset (nothing may start on the interface then)
    std::atomic<int> resetPhase{0};
};

struct u3v_inode
{
    int minor = -1;
};

struct u3v_file
{
    void* privateData = nullptr;
    // The open file's own reference: every mapping of it holds the file,
    // so its release runs only after the last mapping is gone.
    std::weak_ptr<void> holder;
};

namespace ovra {
namespace host {
namespace kernel {

// Appends one line to the driver log.
void Log(const std::string& line);
std::vector<std::string> LogLines();
void ClearLog();

// The mutex the node's open and release run under.
u3v_mutex* OpenMutex();

// Node registration, answered by the host object.
struct NodeHooks
{
    std::function<int(u3v_interface*)> registerNode; // returns 0 or a negative errno
    std::function<void(u3v_interface*)> deregisterNode;
    std::function<u3v_interface*(int minor)> findInterface;
    // the USB core unbinds an interface (its disconnect runs) and probes
    // it again, around a reset its driver cannot quiesce for
    std::function<void(u3v_interface*)> unbind;
    std::function<void(u3v_interface*)> rebind;
    // usb_driver_claim_interface: binds an interface without a probe
    std::function<int(u3v_interface*)> claim;
};
void SetNodeHooks(const NodeHooks* hooks);

// The argument range of the running request on this thread.
void SetThreadUserRange(const void* start, std::size_t size);

// Makes the calling thread known to the layer now (a signal sent to it is
// kept for it, and dropped when it ends).
void RegisterThread();

// The request of this thread returns to user space: a pending signal is
// delivered there and no longer ends the driver's waits.
void RequestReturned();

// Runs `release` as the final release of a file runs at process exit,
// after the process's memory map is gone: any use of it aborts.
void RunWithoutMm(const std::function<void()>& release);

// Transfers under way on the endpoints of `intf` (null: of the whole device),
// blocking ones and submitted URBs.
std::size_t TransfersInFlight(u3v_usbdev* udev, const u3v_interface* intf);

// The USB core lets go of a disconnected device.
void UsbCorePut(u3v_usbdev* udev);

// True while `ptr` is the start of memory the driver allocated and has
// not freed.
bool IsLiveAllocation(const void* ptr);

// Called by the host's constructor: counters and one-shot knobs start anew.
void ResetCounters();

// Called by the host's destructor: aborts when allocations, mappings or
// threads of the driver are left.
void CheckLedgers();

} // namespace kernel
} // namespace host
} // namespace ovra
