// Knobs and ledgers of the user-space stand-in for the kernel under the
// USB3 Vision driver logic (the services of drivers/usbcamdrv/u3v_layer.h).
//
// The stand-in is strict where the kernel would corrupt memory silently: it
// aborts on a double or unknown kfree, on freeing memory the caller still has
// mapped, on a remap outside its area, on an unmap of something never mapped,
// on any sleeping service called under a spin lock and on a nested spin lock.
// What a test wants to count or provoke is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace ovra {
namespace host {
namespace layer {

// Every timed wait and sleep of the driver takes `factor` times its time
// (0.01 turns the 3 s frame time-out into 30 ms).
void SetTimeScale(double factor);

// The `n`-th kzalloc from now (1 = the next) fails; 0 disarms.
void FailAllocationAfter(unsigned n);
// The next kzalloc of exactly `size` bytes fails; 0 disarms.
void FailNextAllocationOfSize(std::size_t size);
// Allocations still live, and caller mappings still live.
std::size_t LiveAllocations();
std::size_t LiveCallerMappings();
// kfree calls so far (to see that nothing was freed twice: the stand-in
// aborts on that anyway).
std::size_t FreedAllocations();

// Caller memory that copy_from_user/copy_to_user may reach besides the
// argument of the running request (which the seam registers per call).
void RegisterUserRange(const void* start, std::size_t size);
void UnregisterUserRange(const void* start);
// Copies refused because they left every registered range.
std::size_t UserCopyFaults();

// A signal for `thread`: its current or next interruptible wait ends with
// -ERESTARTSYS (once).
void PendSignal(std::thread::id thread);
// True while `thread` sleeps in an interruptible wait of the driver.
bool IsWaiting(std::thread::id thread);

// Work items run so far.
std::size_t WorkRuns();

// Threads the driver started that have not been stopped yet.
std::size_t RunningThreads();
// Name of the last thread the driver started.
std::string LastThreadName();
// Name of the last work queue the driver allocated.
std::string LastWorkQueueName();

// The next vm_mmap fails with -ENOMEM.
void FailNextMmap();

// The next usb_reset_device returns `result` (0 by default, once).
void InjectResetResult(int result);

} // namespace layer
} // namespace host
} // namespace ovra
