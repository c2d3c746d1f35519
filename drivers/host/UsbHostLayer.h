// Knobs and ledgers of the user-space stand-in for the kernel under the
// USB3 Vision driver logic (the services of drivers/usbcamdrv/u3v_layer.h).
//
// The stand-in is strict where the kernel would corrupt memory silently or
// oops: it aborts on a double or unknown kfree or vfree (or one of the other
// allocator's memory), on freeing memory any caller mapping still maps
// (including copies made by fork and mremap), on any use of the memory map in
// a release (which may run
// at process exit, without one), on a USB transfer from memory that is not
// the driver's heap (a vmapped stack), on a reset without the device lock,
// on any use of a USB device after its last reference, on a thread that
// retries an interruptible wait with a signal pending (a busy loop), on any
// sleeping service (allocations included) called under a spin lock, on a
// nested spin lock, on an uninterruptible wait beyond 120 s (a hung task) and
// on interface data set on an interface the driver is not bound to. Where the
// kernel fails, it fails too: a kmalloc above 4 MiB, a remap_vmalloc_range
// longer than its memory.
// What a test wants to count or provoke is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace ovra {
namespace host {
namespace layer {

// Every timed wait and sleep of the driver takes `factor` times its time
// (0.01 turns the 3 s frame time-out into 30 ms).
void SetTimeScale(double factor);
// While on, the driver's clock (ktime_get_ms) counts only the time of its
// own waits and sleeps that ran out and of its transfers that timed out, in
// the driver's time: a machine too busy to run the driver promptly adds
// nothing, so a bound the driver keeps is met or missed by what it waited
// alone. Off when the host is made.
void SetClockOfWaits(bool on);

// The `n`-th kzalloc from now (1 = the next) fails; 0 disarms.
void FailAllocationAfter(unsigned n);
// The next kzalloc of exactly `size` bytes fails; 0 disarms.
void FailNextAllocationOfSize(std::size_t size);
// Allocations still live, and caller mappings still live.
std::size_t LiveAllocations();
std::size_t LiveCallerMappings();
// The ledger of memory charged to the caller (vmalloc_user, accounted to
// its memory cgroup): bytes live now, and the most that were live at once
// since the host was made.
std::size_t AccountedBytes();
std::size_t PeakAccountedBytes();
// kzalloc calls refused for asking more than KMALLOC_MAX_SIZE (4 MiB).
std::size_t OversizeKmallocs();
// Memory as fragmented as a long-running machine's: while set, every
// kzalloc above the costly order (32 KiB) fails, and they are counted. The
// host starts without it.
void FailHighOrderAllocations(bool fail);
std::size_t HighOrderFailures();
// kfree calls so far (to see that nothing was freed twice: the stand-in
// aborts on that anyway).
std::size_t FreedAllocations();

// Caller memory that copy_from_user/copy_to_user may reach besides the
// argument of the running request (which the seam registers per call).
void RegisterUserRange(const void* start, std::size_t size);
void UnregisterUserRange(const void* start);
// Copies refused because they left every registered range.
std::size_t UserCopyFaults();

// A signal for `thread`: its current and every later interruptible wait
// ends with -ERESTARTSYS until its request returns to user space (a thread
// of the driver or the hub keeps it pending for good).
void PendSignal(std::thread::id thread);
// True while `thread` sleeps in a wait of the driver (of either kind), and
// while it sleeps in an uninterruptible one.
bool IsWaiting(std::thread::id thread);
bool IsWaitingUninterruptibly(std::thread::id thread);

// Right after the next cancel_work_sync returns, every URB that could be in
// flight then (one not poisoned: a work item that ran while it was killed
// may have submitted it) completes with data. A completion that queues work
// there aborts: that work would run against the next frame.
void CompleteUrbsAfterNextCancel();

// Which sleepers the layer's wake_up reaches, named by the kernel call a
// kernel-facing layer makes for it: "wake_up_all" or "wake_up" reach every
// sleeper; "wake_up_interruptible_all" or "wake_up_interruptible" only
// interruptible ones, and leave uninterruptible sleepers asleep (as hung
// tasks, in the end). False for a call it does not know. The host starts
// with "wake_up_all".
bool ModelKernelWakeUp(const std::string& kernelCall);

// Work items run so far.
std::size_t WorkRuns();

// Threads the driver started that have not been stopped yet.
std::size_t RunningThreads();
// Name of the last thread the driver started.
std::string LastThreadName();
// Name of the last work queue the driver allocated.
std::string LastWorkQueueName();

// Warnings left out by the rate limit of dev_warn_ratelimited.
std::size_t SuppressedMessages();

// The next vm_mmap fails with -ENOMEM.
void FailNextMmap();

// The caller's memory map, as system calls of the process change it. A
// mapping of the driver's node is one area; its pages are the driver's.
// fork(): the child's copy of the area at `address`; returns its address.
uint64_t ForkMapping(uint64_t address);
// mremap() of the area at `address` to a new place; returns the new address.
uint64_t MoveMapping(uint64_t address);
// munmap() of the area at `address`; false when there is none.
bool UnmapMapping(uint64_t address);
// Process exit: every area goes.
void UnmapAllMappings();

// Runs `action` once, inside the next vm_mmap of the driver, just before
// the driver's mmap handler (another thread of the caller acting then).
void OnNextMmap(std::function<void()> action);

// Runs `action` once, in the driver's thread right after its next
// copy_from_user (another thread of the caller changing its memory between
// two copies of the driver).
void OnNextCopyFromUser(std::function<void()> action);

// The next copy_to_user fails (the caller's page went away meanwhile).
void FailNextCopyToUser();

// The longest time-out any bulk transfer of the driver was given, in ms.
unsigned LongestTransferTimeout();
// The longest time, in ms, any timed wait or sleep of the driver was given.
unsigned LongestTimedWait();
// The time-outs, in ms, of the bulk transfers that ran out of time so far:
// what the driver waited for nothing.
std::size_t TimedOutTransferMs();
// The most transfers that failed at once, one after the other, with no
// driver thread sleeping in between (a retry loop that never backs off).
std::size_t MostFailuresWithoutSleep();
// Transfers of the driver that failed (not by their time-out) so far.
std::size_t FailedTransfers();

// Transfers of the driver that started on the interface of protocol
// `protocol` (0 control, 1 event, 2 stream) while its pre_reset ran (the
// control channel's transaction under way goes on then; on the stream, one
// read that began before the hold may still start). A transfer from
// pre_reset's return to post_reset aborts, and so does a URB submission
// then, even one the poison refuses.
std::size_t TransfersStartedInPreReset(int protocol);
// Runs `action` once, inside the next blocking bulk read of the driver on
// the interface of protocol `protocol` (0 control, 1 event, 2 stream),
// before the device sees it.
void OnNextBulkRead(int protocol, std::function<void()> action);
// Runs `action` once, at the start of the next wait of the driver on the
// wait queue `queue` (a u3v_waitq of the driver's), in the waiting thread
// before it looks at its condition.
void OnNextWaitOn(const void* queue, std::function<void()> action);
// Runs `action` once inside the next usb_reset_device, in the resetting
// thread, after every interface's pre_reset and before the port reset.
void OnNextPortReset(std::function<void()> action);

// The next usb_reset_device returns `result` (0 by default, once).
void InjectResetResult(int result);
// While set, the USB core treats the driver as one without pre_reset and
// post_reset: a reset unbinds its interfaces and probes them again.
void HideResetHooks(bool hide);

} // namespace layer
} // namespace host
} // namespace ovra
