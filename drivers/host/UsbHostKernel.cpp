// The user-space stand-in for the kernel services the USB3 Vision driver
// logic calls (drivers/usbcamdrv/u3v_layer.h).
//
// Strict where a kernel would corrupt memory silently: misuse aborts the
// process with a message (double free, freeing mapped memory, sleeping under
// a spin lock, nested spin locks, hung tasks).
#include "UsbHostKernel.h"
#include "UsbHostLayer.h"

extern "C" {
#include "u3v_layer.h"
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include <sys/mman.h>
#include <unistd.h>

namespace ovra {
namespace host {
namespace kernel {
namespace {

[[noreturn]] void Fatal(const char* what)
{
    std::fprintf(stderr, "usbcamdrv host layer: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

constexpr std::size_t kPage = 4096;

std::size_t PageRound(std::size_t size)
{
    return (size + kPage - 1) & ~(kPage - 1);
}

// --- log ------------------------------------------------------------------

std::mutex g_logMutex;
std::vector<std::string> g_log;

// ___ratelimit per message: a burst in every interval, the rest counted.
struct SRatelimit
{
    std::chrono::steady_clock::time_point begin;
    unsigned printed = 0;
};
std::map<std::string, SRatelimit> g_ratelimits;
std::atomic<std::size_t> g_suppressed{0};

// --- time -----------------------------------------------------------------

std::atomic<double> g_timeScale{1.0};
// The driver's clock counts only its own waits that ran out of time (see
// SetClockOfWaits), from this start.
std::atomic<bool> g_clockOfWaits{false};
std::atomic<u64> g_waitedMs{1000000};

// A timed wait of the driver ran out of its `ms`.
void WaitRanOut(unsigned ms)
{
    g_waitedMs += ms;
}

std::chrono::microseconds Scaled(unsigned ms)
{
    return std::chrono::microseconds(static_cast<long long>(ms * 1000.0 * g_timeScale.load()));
}

bool Ratelimit(const char* text)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(g_logMutex);
    SRatelimit& state = g_ratelimits[text];
    if (state.printed == 0 || now - state.begin >= Scaled(DRV_RATELIMIT_MS)) {
        state.begin = now;
        state.printed = 0;
    }
    if (state.printed >= DRV_RATELIMIT_BURST) {
        ++g_suppressed;
        return false;
    }
    ++state.printed;
    return true;
}

// --- per-thread state: spin locks held, signals, the queue waited on -----

struct ThreadState
{
    std::atomic<bool> signal{false};
    std::atomic<u3v_waitq*> waiting{nullptr};
    std::atomic<bool> uninterruptible{false}; // its wait is TASK_UNINTERRUPTIBLE
    std::atomic<bool> stop{false};
    int spinLocksHeld = 0;
    const void* userStart = nullptr;
    std::size_t userSize = 0;
    bool noMm = false;            // a release as at process exit
    unsigned signalledInARow = 0; // interruptible waits ended by the pending signal
};

std::mutex g_threadsMutex;
std::map<std::thread::id, std::shared_ptr<ThreadState>> g_threads;

// The calling thread's entry, dropped when the thread ends: a later thread
// that gets the same id must not inherit its pending signal.
struct SThreadEntry
{
    std::shared_ptr<ThreadState> state;
    ~SThreadEntry()
    {
        if (!state)
            return;
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        auto it = g_threads.find(std::this_thread::get_id());
        if (it != g_threads.end() && it->second == state)
            g_threads.erase(it);
    }
};

ThreadState& Self()
{
    thread_local SThreadEntry self;
    if (!self.state) {
        // a signal may have been sent before the thread first entered the driver
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        std::shared_ptr<ThreadState>& entry = g_threads[std::this_thread::get_id()];
        if (!entry)
            entry = std::make_shared<ThreadState>();
        self.state = entry;
    }
    return *self.state;
}

std::shared_ptr<ThreadState> StateOf(std::thread::id id)
{
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    auto it = g_threads.find(id);
    return it == g_threads.end() ? nullptr : it->second;
}

// A thread that keeps entering interruptible waits with a signal pending
// spins: the kernel's soft-lockup watchdog would name it.
constexpr unsigned kSignalledWaitsMax = 1000;

// khungtaskd's default: a task blocked uninterruptibly this long is hung.
constexpr unsigned kHungTaskMs = 120000;

void NeedsMm(const char* service)
{
    if (Self().noMm) {
        std::string text = std::string(service) +
                           " in a release: at process exit the process has no memory map (current->mm is NULL)";
        Fatal(text.c_str());
    }
}

void MaySleep(const char* service)
{
    if (Self().spinLocksHeld != 0) {
        std::string text = std::string(service) + " called under a spin lock";
        Fatal(text.c_str());
    }
}

// --- memory ---------------------------------------------------------------

// kmalloc and vmalloc memory, told apart: each is freed only by its own free.
enum class EAllocator { Kmalloc, Vmalloc, Kvmalloc };

struct Allocation
{
    std::size_t size = 0;
    int memfd = -1;         // page-aligned, memfd-backed allocations only
    std::size_t mapped = 0; // caller mappings aliasing it
    EAllocator allocator = EAllocator::Kmalloc;
};

// Debian 12's KMALLOC_MAX_SIZE (x86_64, MAX_ORDER 11): a larger kmalloc
// warns (a panic with panic_on_warn) and fails.
constexpr std::size_t kKmallocMaxSize = std::size_t{4} << 20;
std::atomic<std::size_t> g_oversizeKmallocs{0};
// PAGE_ALLOC_COSTLY_ORDER (3): above 32 KiB a kmalloc needs pages a
// fragmented machine may not have; the knob makes every such one fail.
constexpr std::size_t kCostlySize = kPage << 3;
std::atomic<bool> g_failHighOrder{false};
std::atomic<std::size_t> g_highOrderFailures{0};

std::mutex g_memMutex;
// vmalloc_user bytes live now, and the most there ever were since the host
// was made; under g_memMutex.
std::size_t g_accountedNow = 0;
std::size_t g_accountedPeak = 0;

std::map<const void*, Allocation> g_allocations;

// Freed page-backed buffers are kept for reuse, filled with a poison byte
// (as the kernel's slab poisoning does): unmapping costs a TLB shootdown on
// every thread, and a write after free shows as a broken poison on reuse.
constexpr uint8_t kPoison = 0x6B;
constexpr std::size_t kPoolPerSize = 64;
// Freed blocks above this size are unmapped at once instead of poisoned and
// pooled: a later touch faults, and a test of the 1 GiB frame-buffer budget
// does not make the host hold (and write) a gigabyte of poison.
constexpr std::size_t kPooledMaxSize = std::size_t{16} << 20;
struct PooledBuffer
{
    void* ptr;
    int memfd;
};
std::map<std::size_t, std::vector<PooledBuffer>> g_pool;
std::atomic<unsigned> g_failAfter{0};
std::atomic<std::size_t> g_failSize{0};
std::atomic<std::size_t> g_freed{0};

// The caller's areas that map the driver's pages, by start address.
std::map<uint64_t, std::shared_ptr<u3v_vm_area>> g_mappings;
std::atomic<bool> g_failCopyToUser{false};
std::mutex g_copyHookMutex;
std::function<void()> g_copyFromUserHook;

// Transfers that failed one after the other with no driver sleep between.
std::atomic<std::size_t> g_failuresWithoutSleep{0};
std::atomic<std::size_t> g_failedTransfers{0};
std::mutex g_mmapHookMutex;
std::function<void()> g_mmapHook;
std::atomic<std::size_t> g_mostFailuresWithoutSleep{0};
std::atomic<unsigned> g_longestTimeout{0};
std::atomic<unsigned> g_longestTimedWait{0};
// by interface protocol (0 control, 1 event, 2 stream)
std::atomic<std::size_t> g_startedInPreReset[3]{};
std::mutex g_readHookMutex;
int g_readHookProtocol = -1;
std::function<void()> g_readHook;
// OnNextWaitOn's queue and action, OnNextPortReset's action.
std::mutex g_waitHookMutex;
const void* g_waitHookQueue = nullptr;
std::function<void()> g_waitHook;
std::function<void()> g_portResetHook;

void NoteTimedWait(unsigned ms)
{
    unsigned seen = g_longestTimedWait.load();
    while (ms > seen && !g_longestTimedWait.compare_exchange_weak(seen, ms)) {}
}
std::atomic<std::size_t> g_timedOutMs{0};

void CountFailedTransfer()
{
    ++g_failedTransfers;
    const std::size_t now = ++g_failuresWithoutSleep;
    std::size_t most = g_mostFailuresWithoutSleep.load();
    while (now > most && !g_mostFailuresWithoutSleep.compare_exchange_weak(most, now)) {}
}

void CountSleep()
{
    g_failuresWithoutSleep = 0;
}

std::mutex g_userMutex;
std::map<const void*, std::size_t> g_userRanges;
std::atomic<std::size_t> g_userFaults{0};

bool InUserRange(unsigned long start, unsigned long n)
{
    ThreadState& self = Self();
    const auto begin = reinterpret_cast<uintptr_t>(self.userStart);
    if (self.userStart && start >= begin && n <= self.userSize && start - begin <= self.userSize - n)
        return true;
    std::lock_guard<std::mutex> lock(g_userMutex);
    for (const auto& range : g_userRanges) {
        const auto b = reinterpret_cast<uintptr_t>(range.first);
        if (start >= b && n <= range.second && start - b <= range.second - n)
            return true;
    }
    return false;
}

// --- misc state -----------------------------------------------------------

std::atomic<std::size_t> g_workRuns{0};
std::atomic<int> g_runningThreads{0};
std::mutex g_namesMutex;
std::string g_lastThreadName;
std::string g_lastWorkQueueName;
std::atomic<int> g_resetResult{0};
std::atomic<bool> g_hideResetHooks{false};
std::atomic<bool> g_failMmap{false};
std::atomic<const NodeHooks*> g_hooks{nullptr};
// what the layer's wake_up reaches: every sleeper, or interruptible ones only
std::atomic<bool> g_wakeUpReachesAll{true};
// the next cancel_work_sync is followed at once by a completion of every
// URB that could be in flight then (not poisoned)
std::atomic<bool> g_completeAfterCancel{false};
thread_local bool t_lateCompletion = false;

} // namespace

void Log(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.push_back(line);
}

std::vector<std::string> LogLines()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log;
}

void ClearLog()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
}

void SetNodeHooks(const NodeHooks* hooks)
{
    g_hooks = hooks;
}

void SetThreadUserRange(const void* start, std::size_t size)
{
    Self().userStart = start;
    Self().userSize = size;
}

void RegisterThread()
{
    Self();
}

void RequestReturned()
{
    Self().signal = false;
    Self().signalledInARow = 0;
}

void RunWithoutMm(const std::function<void()>& release)
{
    Self().noMm = true;
    release();
    Self().noMm = false;
}

void UsbCorePut(u3v_usbdev* udev)
{
    usb_put_dev_wrapper(udev);
}

void ResetCounters()
{
    g_clockOfWaits = false;
    {
        std::lock_guard<std::mutex> lock(g_memMutex);
        g_accountedPeak = g_accountedNow;
    }
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_ratelimits.clear();
        g_suppressed = 0;
    }
    g_hideResetHooks = false;
    g_wakeUpReachesAll = true;
    g_completeAfterCancel = false;
    g_failHighOrder = false;
    g_highOrderFailures = 0;
    g_failuresWithoutSleep = 0;
    g_mostFailuresWithoutSleep = 0;
    g_failedTransfers = 0;
    g_longestTimeout = 0;
    g_longestTimedWait = 0;
    for (auto& started : g_startedInPreReset)
        started = 0;
    {
        std::lock_guard<std::mutex> lock(g_readHookMutex);
        g_readHookProtocol = -1;
        g_readHook = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(g_waitHookMutex);
        g_waitHookQueue = nullptr;
        g_waitHook = nullptr;
        g_portResetHook = nullptr;
    }
    g_timedOutMs = 0;
    g_failCopyToUser = false;
    {
        std::lock_guard<std::mutex> lock(g_copyHookMutex);
        g_copyFromUserHook = nullptr;
    }
    std::lock_guard<std::mutex> lock(g_mmapHookMutex);
    g_mmapHook = nullptr;
}

void CheckLedgers()
{
    std::size_t live = 0;
    {
        std::lock_guard<std::mutex> lock(g_memMutex);
        live = g_allocations.size();
        if (!g_mappings.empty())
            Fatal("caller mappings left after the driver's devices were gone");
    }
    if (live != 0) {
        std::fprintf(stderr, "usbcamdrv host layer: %zu allocations leaked\n", live);
        Fatal("allocations leaked");
    }
    if (g_runningThreads.load() != 0)
        Fatal("driver threads left running");
}

} // namespace kernel

namespace layer {

using namespace kernel;

void SetTimeScale(double factor)
{
    g_timeScale = factor;
}
void SetClockOfWaits(bool on)
{
    g_clockOfWaits = on;
}
void FailAllocationAfter(unsigned n)
{
    g_failAfter = n;
}
void FailNextAllocationOfSize(std::size_t size)
{
    g_failSize = size;
}
} // namespace layer

namespace kernel {

bool IsLiveAllocation(const void* ptr)
{
    std::lock_guard<std::mutex> lock(g_memMutex);
    return g_allocations.count(ptr) != 0;
}

} // namespace kernel

namespace layer {

std::size_t LiveAllocations()
{
    std::lock_guard<std::mutex> lock(g_memMutex);
    return g_allocations.size();
}
std::size_t LiveCallerMappings()
{
    std::lock_guard<std::mutex> lock(g_memMutex);
    return g_mappings.size();
}
std::size_t FreedAllocations()
{
    return g_freed;
}
std::size_t PeakAccountedBytes()
{
    std::lock_guard<std::mutex> lock(g_memMutex);
    return g_accountedPeak;
}

std::size_t AccountedBytes()
{
    std::lock_guard<std::mutex> lock(g_memMutex);
    std::size_t bytes = 0;
    for (const auto& allocation : g_allocations)
        if (allocation.second.allocator == EAllocator::Vmalloc)
            bytes += allocation.second.size;
    return bytes;
}
std::size_t OversizeKmallocs()
{
    return g_oversizeKmallocs;
}
void FailHighOrderAllocations(bool fail)
{
    g_failHighOrder = fail;
}
std::size_t HighOrderFailures()
{
    return g_highOrderFailures;
}
std::size_t SuppressedMessages()
{
    return g_suppressed;
}
void RegisterUserRange(const void* start, std::size_t size)
{
    std::lock_guard<std::mutex> lock(g_userMutex);
    g_userRanges[start] = size;
}
void UnregisterUserRange(const void* start)
{
    std::lock_guard<std::mutex> lock(g_userMutex);
    g_userRanges.erase(start);
}
std::size_t UserCopyFaults()
{
    return g_userFaults;
}
std::size_t WorkRuns()
{
    return g_workRuns;
}
std::size_t RunningThreads()
{
    return static_cast<std::size_t>(g_runningThreads.load());
}
std::string LastThreadName()
{
    std::lock_guard<std::mutex> lock(g_namesMutex);
    return g_lastThreadName;
}
std::string LastWorkQueueName()
{
    std::lock_guard<std::mutex> lock(g_namesMutex);
    return g_lastWorkQueueName;
}
void InjectResetResult(int result)
{
    g_resetResult = result;
}
void HideResetHooks(bool hide)
{
    g_hideResetHooks = hide;
}
void FailNextMmap()
{
    g_failMmap = true;
}
void OnNextCopyFromUser(std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(g_copyHookMutex);
    g_copyFromUserHook = std::move(action);
}

void FailNextCopyToUser()
{
    g_failCopyToUser = true;
}
unsigned LongestTransferTimeout()
{
    return g_longestTimeout;
}

unsigned LongestTimedWait()
{
    return g_longestTimedWait;
}

std::size_t TransfersStartedInPreReset(int protocol)
{
    return protocol >= 0 && protocol < 3 ? g_startedInPreReset[protocol].load() : 0;
}

void OnNextBulkRead(int protocol, std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(g_readHookMutex);
    g_readHookProtocol = protocol;
    g_readHook = std::move(action);
}

void OnNextWaitOn(const void* queue, std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(g_waitHookMutex);
    g_waitHookQueue = queue;
    g_waitHook = std::move(action);
}

void OnNextPortReset(std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(g_waitHookMutex);
    g_portResetHook = std::move(action);
}
std::size_t TimedOutTransferMs()
{
    return g_timedOutMs;
}
std::size_t MostFailuresWithoutSleep()
{
    return g_mostFailuresWithoutSleep;
}
std::size_t FailedTransfers()
{
    return g_failedTransfers;
}

void OnNextMmap(std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(g_mmapHookMutex);
    g_mmapHook = std::move(action);
}

} // namespace layer
} // namespace host
} // namespace ovra

using namespace ovra::host::kernel;
using ovra::host::kernel::Self;

// ---------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------

// Wakes are counted by the sleepers they reach: wake_up_all (TASK_NORMAL)
// reaches every sleeper, wake_up_interruptible_all only those in
// TASK_INTERRUPTIBLE. A sleeper no wake reached stays asleep.
struct SSleeper
{
    u3v_cond_fn cond;
    void* arg;
    bool interruptible;
};

struct u3v_waitq
{
    std::mutex mutex;
    std::condition_variable cv;
    uint64_t wakesAll = 0;
    uint64_t wakesInterruptibleOnly = 0;
    std::vector<const SSleeper*> sleepers;
};

struct u3v_spinlock
{
    std::mutex mutex;
    std::atomic<std::thread::id> owner{};
};

struct u3v_mutex
{
    std::mutex mutex;
    std::atomic<std::thread::id> owner{};
};

struct u3v_list_entry
{
    u3v_list_entry* prev = nullptr;
    u3v_list_entry* next = nullptr;
    void* owner = nullptr;
};

struct u3v_list_head
{
    u3v_list_entry sentinel;
};

struct u3v_work;

struct u3v_workqueue
{
    std::string name;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<u3v_work*> queue;
    u3v_work* running = nullptr;
    bool stop = false;
    std::thread worker;
};

struct u3v_work
{
    void* context = nullptr;
    u3v_work_fn fn = nullptr;
    u3v_workqueue* queue = nullptr;
    bool queued = false;
    // cancel_work_sync holds the item's pending bit: queue_work fails meanwhile
    bool canceling = false;
};

struct u3v_thread
{
    std::thread thread;
    std::shared_ptr<ThreadState> state;
};

struct u3v_urb
{
    std::mutex mutex;
    // its endpoint while submitted, for the checks of the interface it runs on
    std::atomic<unsigned> submittedPipe{0};
    std::condition_variable cv;
    std::thread worker;
    bool quit = false;
    bool submitted = false;  // waiting for or in its transfer
    bool completing = false; // completion handler running
    bool killed = false;
    int killers = 0; // usb_kill_urb calls running: submissions refused
    int reject = 0;  // usb_poison_urb calls not yet undone
    u3v_usbdev* device = nullptr;
    unsigned pipe = 0;
    void* buffer = nullptr;
    int length = 0;
    u3v_urb_complete_fn complete = nullptr;
    void* context = nullptr;
    std::atomic<int> status{0};
    std::atomic<int> actual{0};
};

struct u3v_vm_area
{
    struct SPiece
    {
        unsigned long offset;
        unsigned long length;
        const void* buffer;
        int memfd;
    };
    uint64_t start = 0;
    unsigned long length = 0;
    std::vector<SPiece> pieces;
    // vm_area_track: the driver's open/close calls and its owner
    bool tracked = false;
    void* owner = nullptr;
    // the file the area keeps open
    std::shared_ptr<void> file;
};

// ---------------------------------------------------------------------------
// Services
// ---------------------------------------------------------------------------

extern "C" {

int get_einval(void)
{
    return -EINVAL;
}
int get_enotty(void)
{
    return -ENOTTY;
}
int get_enodev(void)
{
    return -ENODEV;
}
int get_enoent(void)
{
    return -ENOENT;
}
int get_erestartsys(void)
{
    return -512;
}
int get_efault(void)
{
    return -EFAULT;
}
int get_eio(void)
{
    return -EIO;
}
int get_ebusy(void)
{
    return -EBUSY;
}
int get_enomem(void)
{
    return -ENOMEM;
}
int get_eintr(void)
{
    return -EINTR;
}
int get_eagain(void)
{
    return -EAGAIN;
}

namespace {

bool TakeInjectedFailure(std::size_t size)
{
    unsigned failAfter = g_failAfter.load();
    while (failAfter != 0) {
        if (g_failAfter.compare_exchange_weak(failAfter, failAfter - 1)) {
            if (failAfter == 1)
                return true;
            break;
        }
    }
    std::size_t failSize = size;
    return size != 0 && g_failSize.compare_exchange_strong(failSize, 0);
}

// Zeroed memory of `size` bytes; from `size` one page up it is page-aligned
// and backed by a memfd, so that a caller mapping can alias the very pages.
void NoteAccounted(const Allocation& allocation, bool allocated)
{
    if (allocation.allocator != EAllocator::Vmalloc)
        return;
    if (allocated) {
        g_accountedNow += allocation.size;
        g_accountedPeak = std::max(g_accountedPeak, g_accountedNow);
    } else {
        g_accountedNow -= allocation.size;
    }
}

void* AllocateTracked(std::size_t size, EAllocator allocator)
{
    Allocation allocation;
    allocation.size = size;
    allocation.allocator = allocator;
    void* ptr = nullptr;
    if (size >= kPage) {
        {
            std::lock_guard<std::mutex> lock(g_memMutex);
            auto pool = g_pool.find(PageRound(size));
            if (pool != g_pool.end() && !pool->second.empty()) {
                PooledBuffer buffer = pool->second.back();
                pool->second.pop_back();
                static const std::vector<uint8_t> poisonPage(kPage, kPoison);
                const auto* bytes = static_cast<const uint8_t*>(buffer.ptr);
                for (std::size_t at = 0; at < PageRound(size); at += kPage)
                    if (std::memcmp(bytes + at, poisonPage.data(), kPage) != 0)
                        Fatal("freed driver memory was written after it was freed");
                std::memset(buffer.ptr, 0, PageRound(size));
                allocation.memfd = buffer.memfd;
                g_allocations[buffer.ptr] = allocation;
                NoteAccounted(allocation, true);
                return buffer.ptr;
            }
        }
        allocation.memfd = memfd_create("usbcamdrv-memory", MFD_CLOEXEC);
        if (allocation.memfd < 0 || ftruncate(allocation.memfd, static_cast<off_t>(PageRound(size))) != 0)
            Fatal("memfd for driver memory");
        ptr = mmap(nullptr, PageRound(size), PROT_READ | PROT_WRITE, MAP_SHARED, allocation.memfd, 0);
        if (ptr == MAP_FAILED)
            Fatal("mmap for driver memory");
    } else {
        // Size 0 still gives a unique pointer, as the kernel's ZERO_SIZE_PTR
        // lets kfree accept it.
        ptr = std::calloc(1, size ? size : 1);
        if (!ptr)
            return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_memMutex);
    g_allocations[ptr] = allocation;
    NoteAccounted(allocation, true);
    return ptr;
}

// The rule of marks: a word the driver reads with acquire (or takes with an
// exchange) is written with release only, or its readers may see the mark
// before what it publishes. Words are learnt from both sides, so the order
// of the accesses does not matter; freed memory is forgotten.
std::mutex g_orderMutex;
std::set<uintptr_t> g_marks;
std::set<uintptr_t> g_relaxedStores;

// One access to `word`, noted among `kind`: a word both a mark and stored
// relaxed breaks the rule.
void NoteOrderedAccess(const void* word, std::set<uintptr_t>& kind, const std::set<uintptr_t>& other)
{
    const auto address = reinterpret_cast<uintptr_t>(word);
    std::lock_guard<std::mutex> lock(g_orderMutex);
    if (other.count(address))
        Fatal("a relaxed store to a word read with acquire (a mark is written with release)");
    kind.insert(address);
}

void ForgetOrdering(const void* ptr, std::size_t size)
{
    const auto begin = reinterpret_cast<uintptr_t>(ptr);
    std::lock_guard<std::mutex> lock(g_orderMutex);
    for (std::set<uintptr_t>* words : {&g_marks, &g_relaxedStores})
        words->erase(words->lower_bound(begin), words->lower_bound(begin + size));
}

void FreeTracked(const void* ptr, EAllocator allocator)
{
    Allocation allocation;
    {
        std::lock_guard<std::mutex> lock(g_memMutex);
        auto it = g_allocations.find(ptr);
        if (it == g_allocations.end())
            Fatal(allocator == EAllocator::Kmalloc ? "kfree of memory not allocated (double free?)"
                                                   : "vfree or kvfree of memory not allocated (double free?)");
        if (it->second.allocator != allocator)
            Fatal("memory freed by the free of another allocator (kfree, vfree, kvfree)");
        if (it->second.mapped != 0)
            Fatal("freeing memory the caller still has mapped");
        allocation = it->second;
        g_allocations.erase(it);
        NoteAccounted(allocation, false);
    }
    ForgetOrdering(ptr, allocation.size);
    ++g_freed;
    if (allocation.memfd >= 0 && PageRound(allocation.size) > kPooledMaxSize) {
        munmap(const_cast<void*>(ptr), PageRound(allocation.size));
        close(allocation.memfd);
    } else if (allocation.memfd >= 0) {
        std::memset(const_cast<void*>(ptr), kPoison, PageRound(allocation.size));
        std::lock_guard<std::mutex> lock(g_memMutex);
        std::vector<PooledBuffer>& pool = g_pool[PageRound(allocation.size)];
        if (pool.size() < kPoolPerSize) {
            pool.push_back({const_cast<void*>(ptr), allocation.memfd});
            return;
        }
        munmap(const_cast<void*>(ptr), PageRound(allocation.size));
        close(allocation.memfd);
    } else {
        std::free(const_cast<void*>(ptr));
    }
}

} // namespace

void* kzalloc_wrapper(size_t size)
{
    // GFP_KERNEL: may sleep to reclaim memory
    MaySleep("kzalloc");
    if (size > kKmallocMaxSize) {
        ++g_oversizeKmallocs;
        return nullptr;
    }
    if (size > kCostlySize && g_failHighOrder.load()) {
        ++g_highOrderFailures;
        return nullptr;
    }
    if (TakeInjectedFailure(size))
        return nullptr;
    return AllocateTracked(size, EAllocator::Kmalloc);
}

// kvmalloc: a high-order kmalloc is only tried without retries, and vmalloc
// takes over when it fails; either way it is freed by kvfree alone.
void* kvzalloc_wrapper(size_t size)
{
    MaySleep("kvzalloc");
    if (TakeInjectedFailure(size))
        return nullptr;
    return AllocateTracked(size, EAllocator::Kvmalloc);
}

void kvfree_wrapper(const void* ptr)
{
    MaySleep("kvfree");
    if (ptr)
        FreeTracked(ptr, EAllocator::Kvmalloc);
}

void* vmalloc_user_wrapper(unsigned long size)
{
    MaySleep("vmalloc_user");
    if (size == 0 || TakeInjectedFailure(PageRound(size)))
        return nullptr;
    return AllocateTracked(PageRound(size), EAllocator::Vmalloc);
}

void vfree_wrapper(const void* ptr)
{
    MaySleep("vfree");
    if (ptr)
        FreeTracked(ptr, EAllocator::Vmalloc);
}

void kfree_wrapper(const void* ptr)
{
    if (ptr)
        FreeTracked(ptr, EAllocator::Kmalloc);
}

void* memcpy_wrapper(void* dst, const void* src, size_t n)
{
    return std::memcpy(dst, src, n);
}
void* memset_wrapper(void* dst, int c, size_t n)
{
    return std::memset(dst, c, n);
}
int memcmp_wrapper(const void* a, const void* b, size_t n)
{
    return std::memcmp(a, b, n);
}

unsigned long copy_from_user_wrapper(void* to, const void* from, unsigned long n)
{
    const auto ufrom = reinterpret_cast<unsigned long>(from);
    MaySleep("copy_from_user");
    if (!InUserRange(ufrom, n)) {
        ++g_userFaults;
        return n;
    }
    std::memcpy(to, reinterpret_cast<const void*>(ufrom), n);
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(g_copyHookMutex);
        action.swap(g_copyFromUserHook);
    }
    if (action)
        action();
    return 0;
}

unsigned long copy_to_user_wrapper(void* to, const void* from, unsigned long n)
{
    const auto uto = reinterpret_cast<unsigned long>(to);
    MaySleep("copy_to_user");
    if (g_failCopyToUser.exchange(false) || !InUserRange(uto, n)) {
        ++g_userFaults;
        return n;
    }
    std::memcpy(reinterpret_cast<void*>(uto), from, n);
    return 0;
}

// --- reference counts ---------------------------------------------------------

// refcount_t's limits: a count at 0 is dead, and one past INT_MAX / 2 or so
// saturates (the kernel warns); here both abort.
void refcount_set_wrapper(struct u3v_refcount* r, unsigned int n)
{
    __atomic_store_n(&r->refs, static_cast<int>(n), __ATOMIC_RELAXED);
}

void refcount_inc_wrapper(struct u3v_refcount* r)
{
    const int old = __atomic_fetch_add(&r->refs, 1, __ATOMIC_RELAXED);
    if (old == 0)
        Fatal("refcount_t: addition on 0; use-after-free");
    if (old < 0 || old >= INT32_MAX / 2)
        Fatal("refcount_t: saturated; leaking memory");
}

int refcount_dec_and_test_wrapper(struct u3v_refcount* r)
{
    const int old = __atomic_fetch_sub(&r->refs, 1, __ATOMIC_ACQ_REL);
    if (old <= 0)
        Fatal("refcount_t: underflow; use-after-free");
    return old == 1;
}

// --- wait queues --------------------------------------------------------------

struct u3v_waitq* wait_queue_init_wrapper(void)
{
    return new u3v_waitq;
}
void wait_queue_deinit_wrapper(struct u3v_waitq* q)
{
    delete q;
}

void wake_up_wrapper(struct u3v_waitq* q)
{
    std::lock_guard<std::mutex> lock(q->mutex);
    if (g_wakeUpReachesAll.load()) {
        ++q->wakesAll;
    } else {
        // an uninterruptible sleeper this wake was for would sleep for good
        for (const SSleeper* sleeper : q->sleepers)
            if (!sleeper->interruptible && sleeper->cond && sleeper->cond(sleeper->arg))
                Fatal("an interruptible-only wake left an uninterruptible sleeper asleep whose condition holds "
                      "(it sleeps for good)");
        ++q->wakesInterruptibleOnly;
    }
    q->cv.notify_all();
}

namespace {

bool ShouldStop()
{
    return Self().stop.load();
}

// The wakes so far that reach a sleeper of this kind.
uint64_t WakesReaching(const u3v_waitq* q, bool interruptible)
{
    return interruptible ? q->wakesAll + q->wakesInterruptibleOnly : q->wakesAll;
}

// The hook of OnNextWaitOn, in the waiting thread before it takes the
// queue's lock.
void RunWaitHook(const u3v_waitq* q)
{
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(g_waitHookMutex);
        if (!g_waitHook || g_waitHookQueue != q)
            return;
        action.swap(g_waitHook);
    }
    action();
}

// Waits for cond(arg); false on a signal. `deadline` null waits forever.
// Returns 1 condition, 0 time-out, -1 signal.
int WaitOn(u3v_waitq* q, u3v_cond_fn cond, void* arg, const std::chrono::steady_clock::time_point* deadline,
           bool interruptible = true)
{
    MaySleep("wait_event");
    RunWaitHook(q);
    ThreadState& self = Self();
    std::unique_lock<std::mutex> lock(q->mutex);
    const SSleeper sleeper{cond, arg, interruptible};
    q->sleepers.push_back(&sleeper);
    int result = 0;
    for (;;) {
        if (cond && cond(arg)) {
            result = 1;
            break;
        }
        if (interruptible && self.signal.load()) {
            result = -1;
            break;
        }
        // Asleep until a wake that reaches this kind of sleeper, a signal
        // (interruptible only) or a stop: a stopped kernel thread leaves its
        // wait too, its conditions ask kthread_should_stop. Whoever sees the
        // thread asleep finds its condition looked at already (under the
        // queue's lock, which a wake takes).
        self.waiting = q;
        self.uninterruptible = !interruptible;
        const uint64_t seen = WakesReaching(q, interruptible);
        auto woken = [&] {
            return WakesReaching(q, interruptible) != seen || (interruptible && self.signal.load()) || self.stop.load();
        };
        if (deadline) {
            if (!q->cv.wait_until(lock, *deadline, woken)) {
                result = cond && cond(arg) ? 1 : 0;
                break;
            }
        } else {
            q->cv.wait(lock, woken);
        }
    }
    q->sleepers.erase(std::find(q->sleepers.begin(), q->sleepers.end(), &sleeper));
    self.waiting = nullptr;
    self.uninterruptible = false;
    if (result < 0) {
        if (++self.signalledInARow > kSignalledWaitsMax)
            Fatal("an interruptible wait retried again and again with a signal pending (busy loop)");
    } else {
        self.signalledInARow = 0;
    }
    if (result == 0)
        CountSleep();
    return result;
}

} // namespace

int wait_event_interruptible_wrapper(struct u3v_waitq* q, u3v_cond_fn cond, void* arg)
{
    return WaitOn(q, cond, arg, nullptr) < 0 ? -512 : 0;
}

void wait_event_wrapper(struct u3v_waitq* q, u3v_cond_fn cond, void* arg)
{
    // never below 10 s of real time: a machine with every core busy is slow,
    // not hung
    const auto deadline = std::chrono::steady_clock::now() +
                          std::max<std::chrono::microseconds>(Scaled(kHungTaskMs), std::chrono::seconds(10));
    if (WaitOn(q, cond, arg, &deadline, false) == 0)
        Fatal("a task blocked uninterruptibly for more than 120 s (hung task)");
}

long wait_event_interruptible_timeout_wrapper(struct u3v_waitq* q, u3v_cond_fn cond, void* arg, unsigned int ms)
{
    if (ms == 0) {
        // As the kernel's macro: with no time left the condition is looked
        // at once, and a pending signal is not.
        MaySleep("wait_event");
        return cond && cond(arg) ? 1 : 0;
    }
    NoteTimedWait(ms);
    const auto deadline = std::chrono::steady_clock::now() + Scaled(ms);
    const int result = WaitOn(q, cond, arg, &deadline);
    if (result < 0)
        return -512;
    if (result == 0)
        WaitRanOut(ms);
    return result > 0 ? 1 : 0;
}

// --- locks ----------------------------------------------------------------------

struct u3v_spinlock* spin_lock_init_wrapper(void)
{
    return new u3v_spinlock;
}
void spin_lock_deinit_wrapper(struct u3v_spinlock* lock)
{
    delete lock;
}

void spin_lock_wrapper(struct u3v_spinlock* lock)
{
    if (lock->owner.load() == std::this_thread::get_id())
        Fatal("spin lock taken twice by one thread");
    if (Self().spinLocksHeld != 0)
        Fatal("nested spin locks");
    lock->mutex.lock();
    lock->owner = std::this_thread::get_id();
    ++Self().spinLocksHeld;
}

void spin_unlock_wrapper(struct u3v_spinlock* lock)
{
    if (lock->owner.load() != std::this_thread::get_id())
        Fatal("spin unlock by a thread that does not hold it");
    lock->owner = std::thread::id();
    --Self().spinLocksHeld;
    lock->mutex.unlock();
}

struct u3v_mutex* mutex_init_wrapper(void)
{
    return new u3v_mutex;
}
void mutex_deinit_wrapper(struct u3v_mutex* m)
{
    delete m;
}

void mutex_lock_wrapper(struct u3v_mutex* m)
{
    MaySleep("mutex_lock");
    if (m->owner.load() == std::this_thread::get_id())
        Fatal("mutex taken twice by one thread");
    m->mutex.lock();
    m->owner = std::this_thread::get_id();
}

void mutex_unlock_wrapper(struct u3v_mutex* m)
{
    if (m->owner.load() != std::this_thread::get_id())
        Fatal("mutex unlock by a thread that does not hold it");
    m->owner = std::thread::id();
    m->mutex.unlock();
}

struct u3v_mutex* u3v_open_mutex_wrapper(void)
{
    return OpenMutex();
}

// --- lists -------------------------------------------------------------------

struct u3v_list_head* list_head_allocate_wrapper(void)
{
    return new u3v_list_head;
}
void list_head_deallocate_wrapper(struct u3v_list_head* head)
{
    delete head;
}
void list_head_init_wrapper(struct u3v_list_head* head)
{
    head->sentinel.prev = head->sentinel.next = &head->sentinel;
}
struct u3v_list_entry* list_entry_allocate_wrapper(void)
{
    return new u3v_list_entry;
}
void list_entry_deallocate_wrapper(struct u3v_list_entry* entry)
{
    delete entry;
}
void list_entry_init_wrapper(struct u3v_list_entry* entry)
{
    entry->prev = entry->next = entry;
}

void list_add_tail_wrapper(struct u3v_list_entry* entry, struct u3v_list_head* head, void* owner)
{
    u3v_list_entry* last = head->sentinel.prev;
    entry->owner = owner;
    entry->prev = last;
    entry->next = &head->sentinel;
    last->next = entry;
    head->sentinel.prev = entry;
}

void list_del_wrapper(struct u3v_list_entry* entry)
{
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    entry->prev = entry->next = entry;
}

int list_empty_wrapper(struct u3v_list_head* head)
{
    return head->sentinel.next == &head->sentinel;
}

u32 list_length_wrapper(struct u3v_list_head* head)
{
    u32 count = 0;
    for (u3v_list_entry* e = head->sentinel.next; e != &head->sentinel; e = e->next)
        ++count;
    return count;
}

void* list_first_entry_wrapper(struct u3v_list_head* head)
{
    return list_empty_wrapper(head) ? nullptr : head->sentinel.next->owner;
}

void* list_last_entry_wrapper(struct u3v_list_head* head)
{
    return list_empty_wrapper(head) ? nullptr : head->sentinel.prev->owner;
}

void* list_next_entry_wrapper(struct u3v_list_entry* entry, struct u3v_list_head* head)
{
    return entry->next == &head->sentinel ? nullptr : entry->next->owner;
}

// --- work -----------------------------------------------------------------------

struct u3v_workqueue* alloc_workqueue_wrapper(const char* name)
{
    auto* wq = new u3v_workqueue;
    wq->name = name;
    {
        std::lock_guard<std::mutex> lock(g_namesMutex);
        g_lastWorkQueueName = name;
    }
    wq->worker = std::thread([wq] {
        std::unique_lock<std::mutex> lock(wq->mutex);
        for (;;) {
            wq->cv.wait(lock, [wq] { return wq->stop || !wq->queue.empty(); });
            if (wq->queue.empty())
                return;
            u3v_work* work = wq->queue.front();
            wq->queue.pop_front();
            work->queued = false;
            wq->running = work;
            lock.unlock();
            ++g_workRuns;
            work->fn(work);
            lock.lock();
            wq->running = nullptr;
            wq->cv.notify_all();
        }
    });
    return wq;
}

void flush_workqueue_wrapper(struct u3v_workqueue* wq)
{
    MaySleep("flush_workqueue");
    std::unique_lock<std::mutex> lock(wq->mutex);
    wq->cv.wait(lock, [wq] { return wq->queue.empty() && wq->running == nullptr; });
}

void destroy_workqueue_wrapper(struct u3v_workqueue* wq)
{
    flush_workqueue_wrapper(wq);
    {
        std::lock_guard<std::mutex> lock(wq->mutex);
        wq->stop = true;
        wq->cv.notify_all();
    }
    wq->worker.join();
    delete wq;
}

struct u3v_work* allocate_work_wrapper(void* context)
{
    auto* work = new u3v_work;
    work->context = context;
    return work;
}

void deallocate_work_wrapper(struct u3v_work* work)
{
    if (work->queued)
        Fatal("work item freed while queued");
    delete work;
}

void init_work_wrapper(struct u3v_work* work, u3v_work_fn fn)
{
    if (work->queued)
        Fatal("init_work on a queued work item");
    work->fn = fn;
}

int queue_work_wrapper(struct u3v_workqueue* wq, struct u3v_work* work)
{
    if (t_lateCompletion)
        Fatal("a URB completed after cancel_work_sync and queued its work again: the URB was killed, not "
              "poisoned, so a work item still running could submit it");
    std::lock_guard<std::mutex> lock(wq->mutex);
    if (work->queued || work->canceling)
        return 0;
    work->queued = true;
    work->queue = wq;
    wq->queue.push_back(work);
    wq->cv.notify_all();
    return 1;
}

void* get_work_context_wrapper(struct u3v_work* work)
{
    return work->context;
}

static void CompleteUnpoisonedUrbs();

void cancel_work_sync_wrapper(struct u3v_work* work)
{
    MaySleep("cancel_work_sync");
    u3v_workqueue* wq = work->queue;
    if (!wq)
        return;
    std::unique_lock<std::mutex> lock(wq->mutex);
    if (work->queued) {
        wq->queue.erase(std::remove(wq->queue.begin(), wq->queue.end(), work), wq->queue.end());
        work->queued = false;
    }
    work->canceling = true;
    wq->cv.wait(lock, [wq, work] { return wq->running != work; });
    work->canceling = false;
    lock.unlock();
    if (g_completeAfterCancel.exchange(false))
        CompleteUnpoisonedUrbs();
}

// --- threads --------------------------------------------------------------------

struct u3v_thread* kthread_run_wrapper(int (*fn)(void*), void* data, const char* name)
{
    auto* thread = new u3v_thread;
    {
        std::lock_guard<std::mutex> lock(g_namesMutex);
        g_lastThreadName = name;
    }
    ++g_runningThreads;
    std::mutex startMutex;
    std::condition_variable started;
    bool haveState = false;
    thread->thread = std::thread([&startMutex, &started, &haveState, fn, data, thread] {
        {
            std::lock_guard<std::mutex> lock(startMutex);
            Self();
            thread->state = StateOf(std::this_thread::get_id());
            haveState = true;
            started.notify_all();
        }
        fn(data);
    });
    std::unique_lock<std::mutex> lock(startMutex);
    started.wait(lock, [&] { return haveState; });
    return thread;
}

int kthread_should_stop_wrapper(void)
{
    return ShouldStop() ? 1 : 0;
}

int kthread_stop_wrapper(struct u3v_thread* thread)
{
    MaySleep("kthread_stop");
    thread->state->stop = true;
    // Wake the queue it sleeps on so that it sees the stop; a thread between
    // two waits checks the flag in its condition before it sleeps again.
    u3v_waitq* q = thread->state->waiting.load();
    if (q) {
        std::lock_guard<std::mutex> lock(q->mutex);
        q->cv.notify_all();
    }
    thread->thread.join();
    {
        std::lock_guard<std::mutex> lock(g_threadsMutex);
        for (auto it = g_threads.begin(); it != g_threads.end(); ++it) {
            if (it->second == thread->state) {
                g_threads.erase(it);
                break;
            }
        }
    }
    delete thread;
    --g_runningThreads;
    return 0;
}

// --- misc -------------------------------------------------------------------------

void msleep_wrapper(unsigned int ms)
{
    MaySleep("msleep");
    NoteTimedWait(ms);
    std::this_thread::sleep_for(Scaled(ms));
    WaitRanOut(ms);
    CountSleep();
}

u64 ktime_get_ms_wrapper(void)
{
    if (g_clockOfWaits.load())
        return g_waitedMs.load();
    // in the driver's time: scaled as its waits are
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<u64>(std::chrono::duration<double, std::milli>(now).count() / g_timeScale.load());
}

int signal_pending_wrapper(void)
{
    return Self().signal.load() ? 1 : 0;
}

void dev_dbg_wrapper(struct u3v_interface*, const char* text)
{
    Log(text);
}

void dev_dbg_argument_wrapper(struct u3v_interface*, const char* text, long number)
{
    Log(std::string(text) + " " + std::to_string(number));
}

void dev_dbg_ratelimited_wrapper(struct u3v_interface*, const char* text)
{
    if (Ratelimit(text))
        Log(text);
}

void dev_warn_ratelimited_wrapper(struct u3v_interface*, const char* text)
{
    if (Ratelimit(text))
        Log(text);
}

void dev_warn_ratelimited_argument_wrapper(struct u3v_interface*, const char* text, long number)
{
    if (Ratelimit(text))
        Log(std::string(text) + " " + std::to_string(number));
}

// --- USB topology -----------------------------------------------------------------

struct u3v_usbdev* interface_to_usbdev_wrapper(struct u3v_interface* intf)
{
    return intf->device;
}
int interface_protocol_wrapper(struct u3v_interface* intf)
{
    return intf->protocol;
}
struct u3v_association* interface_association_wrapper(struct u3v_interface* intf)
{
    return intf->association;
}
int association_interface_count_wrapper(struct u3v_association* iad)
{
    return iad->count;
}

struct u3v_interface* association_first_interface_wrapper(struct u3v_association* iad, struct u3v_usbdev* udev)
{
    for (auto& intf : udev->interfaces)
        if (intf->number == iad->firstInterface)
            return intf.get();
    return nullptr;
}

int interface_endpoint_count_wrapper(struct u3v_interface* intf)
{
    return static_cast<int>(intf->endpoints.size());
}
struct u3v_endpoint* interface_endpoint_wrapper(struct u3v_interface* intf, int index)
{
    return &intf->endpoints.at(static_cast<std::size_t>(index));
}
int endpoint_is_bulk_wrapper(struct u3v_endpoint* ep)
{
    return (ep->attributes & 3) == 2;
}
int endpoint_is_in_wrapper(struct u3v_endpoint* ep)
{
    return (ep->address & 0x80) != 0;
}
int endpoint_is_out_wrapper(struct u3v_endpoint* ep)
{
    return (ep->address & 0x80) == 0;
}
u8 get_endpoint_address(struct u3v_endpoint* ep)
{
    return ep->address;
}
u16 get_endpoint_max_packet_size(struct u3v_endpoint* ep)
{
    return ep->maxPacket;
}

// A pipe is the endpoint address with its direction bit; bit 16 marks it valid.
unsigned int usb_sndbulkpipe_wrapper(struct u3v_usbdev*, u8 endpoint)
{
    return 0x10000u | (endpoint & 0x7Fu);
}
unsigned int usb_rcvbulkpipe_wrapper(struct u3v_usbdev*, u8 endpoint)
{
    return 0x10000u | endpoint | 0x80u;
}

void* usb_get_intfdata_wrapper(struct u3v_interface* intf)
{
    return intf->data;
}
void usb_set_intfdata_wrapper(struct u3v_interface* intf, void* data)
{
    // Data on an interface the driver is not bound to is lost: the USB core
    // clears it when that interface's own probe fails or it is unbound.
    if (data && !intf->bound && !intf->probing)
        Fatal("usb_set_intfdata on an interface not bound to the driver (usb_driver_claim_interface missing)");
    intf->data = data;
}

int usb_driver_claim_interface_wrapper(struct u3v_interface* intf, void* data)
{
    const NodeHooks* hooks = g_hooks.load();
    if (!hooks || intf->bound || intf->probing)
        return -EBUSY;
    const int ret = hooks->claim(intf);
    if (ret == 0)
        intf->data = data;
    return ret;
}

int usb_register_dev_wrapper(struct u3v_interface* intf, void*)
{
    const NodeHooks* hooks = g_hooks.load();
    return hooks ? hooks->registerNode(intf) : -ENODEV;
}

void usb_deregister_dev_wrapper(struct u3v_interface* intf, void*)
{
    const NodeHooks* hooks = g_hooks.load();
    if (hooks)
        hooks->deregisterNode(intf);
}

struct u3v_interface* usb_find_interface_wrapper(void*, int minor)
{
    const NodeHooks* hooks = g_hooks.load();
    return hooks ? hooks->findInterface(minor) : nullptr;
}

int iminor_wrapper(struct u3v_inode* inode)
{
    return inode->minor;
}
void* file_private_data_wrapper(struct u3v_file* file)
{
    return file->privateData;
}
void file_set_private_data_wrapper(struct u3v_file* file, void* data)
{
    file->privateData = data;
}

// --- bulk transfers -----------------------------------------------------------------

namespace {

void CheckDevice(const u3v_usbdev* udev)
{
    if (udev->freed.load())
        Fatal("use of a USB device after its last reference (usb_get_dev missing)");
}

// With VMAP_STACK the host controller refuses a buffer it cannot map for
// DMA: the kernel's "transfer buffer is on stack". Only kzalloc'd memory is
// taken.
void CheckTransferBuffer(const void* buf, std::size_t len, const char* service)
{
    std::lock_guard<std::mutex> lock(g_memMutex);
    auto it = g_allocations.upper_bound(buf);
    if (it != g_allocations.begin()) {
        --it;
        const auto* begin = static_cast<const uint8_t*>(it->first);
        const auto* at = static_cast<const uint8_t*>(buf);
        if (at >= begin && len <= it->second.size && static_cast<std::size_t>(at - begin) <= it->second.size - len)
            return;
    }
    std::string text = std::string(service) + ": transfer buffer is not heap memory (on stack?)";
    Fatal(text.c_str());
}

int Transfer(u3v_usbdev* udev, unsigned pipe, void* buf, int len, unsigned timeoutMs)
{
    CheckDevice(udev);
    if (!(pipe & 0x10000u))
        Fatal("bulk transfer on an invalid pipe");
    if (udev->gone.load() || !udev->model->IsAttached())
        return -ENODEV;
    const uint8_t endpoint = static_cast<uint8_t>(pipe & 0xFFu);
    if (endpoint & 0x80u)
        return udev->model->BulkIn(endpoint, static_cast<uint8_t*>(buf), static_cast<std::size_t>(len), timeoutMs);
    return udev->model->BulkOut(endpoint, static_cast<const uint8_t*>(buf), static_cast<std::size_t>(len), timeoutMs);
}

// The interface an endpoint of the device belongs to; null for none.
u3v_interface* InterfaceOfEndpoint(u3v_usbdev* udev, uint8_t endpoint)
{
    for (auto& intf : udev->interfaces)
        for (const u3v_endpoint& ep : intf->endpoints)
            if (ep.address == endpoint)
                return intf.get();
    return nullptr;
}

// The hook of OnNextBulkRead, in the transfer's thread before the device
// sees the transfer.
void RunReadHook(u3v_usbdev* udev, unsigned pipe)
{
    if (!(pipe & 0x80u))
        return;
    const u3v_interface* intf = InterfaceOfEndpoint(udev, static_cast<uint8_t>(pipe & 0xFFu));
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(g_readHookMutex);
        if (!g_readHook || !intf || intf->protocol != g_readHookProtocol)
            return;
        action.swap(g_readHook);
    }
    action();
}

// Once its disconnect has run, an interface is no longer the driver's: the
// USB core may give it to another driver, and a transfer there would race
// that driver's.
void CheckBound(u3v_usbdev* udev, unsigned pipe, const char* service)
{
    const u3v_interface* intf = InterfaceOfEndpoint(udev, static_cast<uint8_t>(pipe & 0xFFu));
    if (intf && !intf->bound.load() && !intf->probing) {
        std::string text = std::string(service) + " on an interface not bound to the driver (unbound)";
        Fatal(text.c_str());
    }
    // pre_reset returned with the interface quiet, and it stays so until
    // post_reset; while pre_reset waits, only what was under way may end
    const int phase = intf ? intf->resetPhase.load() : 0;
    if (phase == 2) {
        std::string text = std::string(service) + " between pre_reset and post_reset of its interface";
        Fatal(text.c_str());
    }
    if (phase == 1 && intf->protocol >= 0 && intf->protocol < 3)
        ++g_startedInPreReset[intf->protocol];
}

// From pre_reset's return to post_reset the driver's threads stay parked:
// a submission there is a fault even when the poison refuses it (a thread
// that tries one is running through the hold, not waiting it out).
void CheckNotHeldForReset(const u3v_urb* urb)
{
    if (!urb->device)
        return;
    const u3v_interface* intf = InterfaceOfEndpoint(urb->device, static_cast<uint8_t>(urb->pipe & 0xFFu));
    if (intf && intf->resetPhase.load() == 2)
        Fatal("usb_submit_urb between pre_reset and post_reset of its interface (refused or not)");
}

std::mutex g_urbsMutex;
std::set<u3v_urb*> g_urbs;

// Transfers under way on the endpoints of `intf` (any interface: null):
// blocking ones and submitted URBs.
std::size_t TransfersOn(u3v_usbdev* udev, const u3v_interface* intf)
{
    std::size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(udev->flightMutex);
        for (const auto& flight : udev->inFlight)
            if (flight.second > 0 && (!intf || InterfaceOfEndpoint(udev, flight.first) == intf))
                count += static_cast<std::size_t>(flight.second);
    }
    std::lock_guard<std::mutex> lock(g_urbsMutex);
    for (u3v_urb* urb : g_urbs) {
        const unsigned pipe = urb->submittedPipe.load();
        if (pipe && (!intf || InterfaceOfEndpoint(udev, static_cast<uint8_t>(pipe & 0xFFu)) == intf))
            ++count;
    }
    return count;
}

// One blocking transfer under way, counted while it runs.
struct SInFlight
{
    u3v_usbdev* udev;
    uint8_t endpoint;
    SInFlight(u3v_usbdev* device, unsigned pipe) : udev(device), endpoint(static_cast<uint8_t>(pipe & 0xFFu))
    {
        std::lock_guard<std::mutex> lock(udev->flightMutex);
        ++udev->inFlight[endpoint];
    }
    ~SInFlight()
    {
        std::lock_guard<std::mutex> lock(udev->flightMutex);
        --udev->inFlight[endpoint];
    }
    SInFlight(const SInFlight&) = delete;
    SInFlight& operator=(const SInFlight&) = delete;
};

unsigned ScaledMs(unsigned ms)
{
    const double scaled = ms * g_timeScale.load();
    return scaled < 1.0 ? 1u : static_cast<unsigned>(scaled);
}

} // namespace

int usb_bulk_msg_wrapper(struct u3v_usbdev* udev, unsigned int pipe, void* buf, int len, int* actual,
                         unsigned int timeout_ms)
{
    MaySleep("usb_bulk_msg");
    CheckTransferBuffer(buf, static_cast<std::size_t>(len), "usb_bulk_msg");
    CheckDevice(udev);
    CheckBound(udev, pipe, "usb_bulk_msg");
    const SInFlight flight(udev, pipe);
    *actual = 0;
    // 0 waits for ever
    const unsigned longest = timeout_ms ? timeout_ms : ~0u;
    unsigned seen = g_longestTimeout.load();
    while (longest > seen && !g_longestTimeout.compare_exchange_weak(seen, longest)) {}
    RunReadHook(udev, pipe);
    const int result = Transfer(udev, pipe, buf, len, ScaledMs(timeout_ms ? timeout_ms : 60000));
    if (result == -ETIMEDOUT) {
        CountSleep();
        g_timedOutMs += timeout_ms;
        WaitRanOut(timeout_ms);
    } else if (result < 0)
        CountFailedTransfer();
    if (result < 0)
        return result;
    *actual = result;
    return 0;
}

// --- URBs: each URB has its own host-controller thread ---------------------------

namespace {

// Bulk IN of an URB has no time-out: it polls in slices so a kill is seen.
constexpr unsigned kUrbSliceMs = 20;

void UrbWorker(u3v_urb* urb)
{
    std::unique_lock<std::mutex> lock(urb->mutex);
    for (;;) {
        urb->cv.wait(lock, [urb] { return urb->quit || (urb->submitted && !urb->completing); });
        if (urb->quit)
            return;
        int result = -ETIMEDOUT;
        while (!urb->killed) {
            lock.unlock();
            result = Transfer(urb->device, urb->pipe, urb->buffer, urb->length, kUrbSliceMs);
            lock.lock();
            if (result != -ETIMEDOUT)
                break;
        }
        if (urb->killed) {
            urb->status = -ENOENT;
            urb->actual = 0;
        } else {
            urb->status = result < 0 ? result : 0;
            urb->actual = result < 0 ? 0 : result;
            if (result < 0)
                CountFailedTransfer();
        }
        // As in the kernel, the URB is idle again when its completion runs,
        // so the completion (or work it queues) may submit it anew.
        urb->submitted = false;
        urb->submittedPipe = 0;
        urb->killed = false;
        urb->completing = true;
        u3v_urb_complete_fn complete = urb->complete;
        lock.unlock();
        complete(urb);
        lock.lock();
        urb->completing = false;
        urb->cv.notify_all();
    }
}

} // namespace

// A work item that ran while its URB was killed may have submitted it anew:
// that transfer completes now, right after the cancel, with data.
static void CompleteUnpoisonedUrbs()
{
    std::vector<u3v_urb*> urbs;
    {
        std::lock_guard<std::mutex> lock(g_urbsMutex);
        urbs.assign(g_urbs.begin(), g_urbs.end());
    }
    for (u3v_urb* urb : urbs) {
        u3v_urb_complete_fn complete = nullptr;
        {
            std::lock_guard<std::mutex> lock(urb->mutex);
            if (urb->reject != 0 || !urb->complete || urb->submitted || urb->completing)
                continue;
            urb->status = 0;
            urb->actual = 0;
            urb->completing = true;
            complete = urb->complete;
        }
        t_lateCompletion = true;
        complete(urb);
        t_lateCompletion = false;
        std::lock_guard<std::mutex> lock(urb->mutex);
        urb->completing = false;
        urb->cv.notify_all();
    }
}

struct u3v_urb* usb_alloc_urb_wrapper(void)
{
    auto* urb = new u3v_urb;
    urb->worker = std::thread(UrbWorker, urb);
    std::lock_guard<std::mutex> lock(g_urbsMutex);
    g_urbs.insert(urb);
    return urb;
}

void usb_free_urb_wrapper(struct u3v_urb* urb)
{
    {
        std::lock_guard<std::mutex> lock(urb->mutex);
        if (urb->submitted || urb->completing)
            Fatal("URB freed while in flight");
        urb->quit = true;
        urb->cv.notify_all();
    }
    urb->worker.join();
    {
        std::lock_guard<std::mutex> lock(g_urbsMutex);
        g_urbs.erase(urb);
    }
    delete urb;
}

void usb_fill_bulk_urb_wrapper(struct u3v_urb* urb, struct u3v_usbdev* udev, unsigned int pipe, void* buf, int len,
                               u3v_urb_complete_fn complete, void* context)
{
    CheckDevice(udev);
    CheckTransferBuffer(buf, static_cast<std::size_t>(len), "usb_fill_bulk_urb");
    std::lock_guard<std::mutex> lock(urb->mutex);
    if (urb->submitted)
        Fatal("usb_fill_bulk_urb on an URB in flight");
    urb->device = udev;
    urb->pipe = pipe;
    urb->buffer = buf;
    urb->length = len;
    urb->complete = complete;
    urb->context = context;
}

int usb_submit_urb_wrapper(struct u3v_urb* urb)
{
    std::lock_guard<std::mutex> lock(urb->mutex);
    CheckNotHeldForReset(urb);
    if (urb->submitted)
        return -EBUSY;
    if (urb->killers != 0 || urb->reject != 0)
        return -EPERM;
    if (urb->device)
        CheckDevice(urb->device);
    if (!urb->device || urb->device->gone.load())
        return -ENODEV;
    CheckBound(urb->device, urb->pipe, "usb_submit_urb");
    urb->submitted = true;
    urb->submittedPipe = urb->pipe;
    urb->killed = false;
    urb->cv.notify_all();
    return 0;
}

void usb_kill_urb_wrapper(struct u3v_urb* urb)
{
    MaySleep("usb_kill_urb");
    std::unique_lock<std::mutex> lock(urb->mutex);
    // the kernel's usb_kill_urb reaches the host controller through the device
    if (urb->device)
        CheckDevice(urb->device);
    ++urb->killers;
    if (urb->submitted)
        urb->killed = true;
    urb->cv.wait(lock, [urb] { return !urb->submitted && !urb->completing; });
    --urb->killers;
}

void usb_poison_urb_wrapper(struct u3v_urb* urb)
{
    {
        std::lock_guard<std::mutex> lock(urb->mutex);
        ++urb->reject;
    }
    usb_kill_urb_wrapper(urb);
}

void usb_unpoison_urb_wrapper(struct u3v_urb* urb)
{
    std::lock_guard<std::mutex> lock(urb->mutex);
    if (urb->reject == 0)
        Fatal("usb_unpoison_urb without usb_poison_urb");
    --urb->reject;
}

void* urb_context_wrapper(struct u3v_urb* urb)
{
    return urb->context;
}
int urb_status_wrapper(struct u3v_urb* urb)
{
    return urb->status;
}
int urb_actual_length_wrapper(struct u3v_urb* urb)
{
    return urb->actual;
}

// --- descriptors and control requests ---------------------------------------------

int usb_get_device_descriptor_wrapper(struct u3v_usbdev* udev, u8* buf, int size)
{
    CheckDevice(udev);
    CheckTransferBuffer(buf, static_cast<std::size_t>(size), "usb_get_descriptor");
    const std::vector<uint8_t> desc = udev->model->DeviceDescriptor();
    const int n = std::min(size, static_cast<int>(desc.size()));
    std::memcpy(buf, desc.data(), static_cast<std::size_t>(n));
    return n;
}

int usb_get_config_descriptor_wrapper(struct u3v_usbdev* udev, u8* buf, int size)
{
    CheckDevice(udev);
    CheckTransferBuffer(buf, static_cast<std::size_t>(size), "usb_get_descriptor");
    const std::vector<uint8_t> desc = udev->model->ConfigurationDescriptor();
    const int n = std::min(size, static_cast<int>(desc.size()));
    std::memcpy(buf, desc.data(), static_cast<std::size_t>(n));
    return n;
}

int usb_string_wrapper(struct u3v_usbdev* udev, int index, char* buf, int size)
{
    MaySleep("usb_string");
    CheckDevice(udev);
    if (index <= 0 || index > 255)
        return -EINVAL;
    return udev->model->StringDescriptor(static_cast<uint8_t>(index), buf, static_cast<std::size_t>(size));
}

} // extern "C"

// Resolved to null when the logic does not provide them: then the USB core
// has no pre_reset/post_reset of the driver to call.
extern "C" int u3v_pre_reset(struct u3v_interface* intf) __attribute__((weak));
extern "C" int u3v_post_reset(struct u3v_interface* intf) __attribute__((weak));

extern "C" {

// As usb_reset_device: every bound interface's driver quiesces in its
// pre_reset before the port reset and resumes in its post_reset after it;
// an interface whose driver lacks either (or whose pre_reset fails) is
// unbound before the reset and probed again after it, all in the calling
// thread.
int usb_reset_device_wrapper(struct u3v_usbdev* udev)
{
    MaySleep("usb_reset_device");
    CheckDevice(udev);
    if (udev->lockOwner.load() != std::this_thread::get_id())
        Fatal("usb_reset_device without the device lock (usb_lock_device_for_reset)");
    const int injected = g_resetResult.exchange(0);
    if (injected)
        return injected;
    if (udev->gone.load())
        return -ENODEV;
    const NodeHooks* hooks = g_hooks.load();
    const bool quiesces = u3v_pre_reset != nullptr && u3v_post_reset != nullptr && !g_hideResetHooks.load();
    std::vector<u3v_interface*> quiet;
    std::vector<u3v_interface*> unbound;
    for (auto& intf : udev->interfaces) {
        if (!intf->bound)
            continue;
        intf->resetPhase = 1;
        const bool quiesced = quiesces && u3v_pre_reset(intf.get()) == 0;
        intf->resetPhase = quiesced ? 2 : 0;
        if (quiesced) {
            // pre_reset returns with its interface quiet: a transfer across
            // the port reset fails in the host controller's hands
            if (TransfersOn(udev, intf.get()) != 0)
                Fatal("pre_reset returned with a transfer in flight on its interface");
            quiet.push_back(intf.get());
        } else {
            unbound.push_back(intf.get());
            if (hooks)
                hooks->unbind(intf.get());
        }
    }
    std::function<void()> portReset;
    {
        std::lock_guard<std::mutex> lock(g_waitHookMutex);
        portReset.swap(g_portResetHook);
    }
    if (portReset)
        portReset();
    const int result = udev->model->Reset();
    for (auto it = quiet.rbegin(); it != quiet.rend(); ++it) {
        (*it)->resetPhase = 0;
        u3v_post_reset(*it);
    }
    for (u3v_interface* intf : unbound)
        if (hooks)
            hooks->rebind(intf);
    return result;
}

int usb_lock_device_for_reset_wrapper(struct u3v_usbdev* udev, struct u3v_interface*)
{
    MaySleep("usb_lock_device_for_reset");
    CheckDevice(udev);
    if (udev->gone.load())
        return -ENODEV;
    udev->lock.lock();
    udev->lockOwner = std::this_thread::get_id();
    return 0;
}

void usb_unlock_device_wrapper(struct u3v_usbdev* udev)
{
    if (udev->lockOwner.load() != std::this_thread::get_id())
        Fatal("usb_unlock_device by a thread that does not hold the device lock");
    udev->lockOwner = std::thread::id();
    udev->lock.unlock();
}

struct u3v_usbdev* usb_get_dev_wrapper(struct u3v_usbdev* udev)
{
    CheckDevice(udev);
    ++udev->references;
    return udev;
}

void usb_put_dev_wrapper(struct u3v_usbdev* udev)
{
    CheckDevice(udev);
    if (--udev->references == 0)
        udev->freed = true;
}

int usb_endpoint_status_wrapper(struct u3v_usbdev* udev, u8 endpoint, u16* status)
{
    CheckDevice(udev);
    if (udev->gone.load())
        return -ENODEV;
    *status = udev->model->EndpointStatus(endpoint);
    return 0;
}

int usb_set_halt_wrapper(struct u3v_usbdev* udev, unsigned int pipe)
{
    CheckDevice(udev);
    return udev->gone.load() ? -ENODEV : udev->model->SetHalt(static_cast<uint8_t>(pipe & 0xFFu));
}

int usb_clear_halt_wrapper(struct u3v_usbdev* udev, unsigned int pipe)
{
    CheckDevice(udev);
    return udev->gone.load() ? -ENODEV : udev->model->ClearHalt(static_cast<uint8_t>(pipe & 0xFFu));
}

// --- mapping into the caller -----------------------------------------------------

} // extern "C"

// C++ helpers of the mapping services: outside the C block, so that they keep
// C++ linkage (they return shared pointers).
namespace {

// An address range of the caller with nothing mapped yet.
uint64_t Reserve(unsigned long length)
{
    void* region = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return region == MAP_FAILED ? 0 : reinterpret_cast<uintptr_t>(region);
}

// A copy of `area` elsewhere (fork's child, mremap's target), aliasing the
// same pages; the driver sees it through its open call.
std::shared_ptr<u3v_vm_area> CopyArea(const u3v_vm_area& area)
{
    auto copy = std::make_shared<u3v_vm_area>(area);
    copy->start = Reserve(area.length);
    if (copy->start == 0)
        Fatal("no address range for a copy of a mapping");
    std::lock_guard<std::mutex> lock(g_memMutex);
    for (const u3v_vm_area::SPiece& piece : copy->pieces) {
        void* target = reinterpret_cast<void*>(static_cast<uintptr_t>(copy->start + piece.offset));
        if (mmap(target, piece.length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, piece.memfd, 0) == MAP_FAILED)
            Fatal("mmap of a copy of a mapping");
        ++g_allocations[piece.buffer].mapped;
    }
    g_mappings[copy->start] = copy;
    return copy;
}

// Unmaps an area taken out of g_mappings: its pages leave the caller, then
// the driver's close runs, then the area lets go of its file.
void CloseArea(std::shared_ptr<u3v_vm_area> area)
{
    {
        std::lock_guard<std::mutex> lock(g_memMutex);
        for (const u3v_vm_area::SPiece& piece : area->pieces)
            --g_allocations[piece.buffer].mapped;
        munmap(reinterpret_cast<void*>(static_cast<uintptr_t>(area->start)), area->length);
    }
    if (area->tracked)
        u3v_vm_close(area.get());
    area.reset();
}

std::shared_ptr<u3v_vm_area> TakeArea(uint64_t address)
{
    std::lock_guard<std::mutex> lock(g_memMutex);
    auto it = g_mappings.find(address);
    if (it == g_mappings.end())
        return nullptr;
    std::shared_ptr<u3v_vm_area> area = it->second;
    g_mappings.erase(it);
    return area;
}

} // namespace

extern "C" {

u64 vm_mmap_wrapper(struct u3v_file* file, unsigned long len)
{
    MaySleep("vm_mmap");
    NeedsMm("vm_mmap");
    if (len == 0)
        return static_cast<u64>(-EINVAL);
    if (g_failMmap.exchange(false))
        return static_cast<u64>(-ENOMEM);
    auto area = std::make_shared<u3v_vm_area>();
    area->length = PageRound(len);
    area->start = Reserve(area->length);
    if (area->start == 0)
        return static_cast<u64>(-ENOMEM);
    area->file = file->holder.lock();
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(g_mmapHookMutex);
        hook.swap(g_mmapHook);
    }
    if (hook)
        hook();
    const int ret = u3v_mmap(file, area.get());
    if (ret != 0) {
        if (area->tracked)
            Fatal("a failed mmap left its area tracked");
        std::lock_guard<std::mutex> lock(g_memMutex);
        for (const u3v_vm_area::SPiece& piece : area->pieces)
            --g_allocations[piece.buffer].mapped;
        munmap(reinterpret_cast<void*>(static_cast<uintptr_t>(area->start)), area->length);
        return static_cast<u64>(static_cast<long long>(ret));
    }
    std::lock_guard<std::mutex> lock(g_memMutex);
    g_mappings[area->start] = area;
    return area->start;
}

int vm_munmap_wrapper(u64 addr, unsigned long len, const void* owner)
{
    MaySleep("vm_munmap");
    NeedsMm("vm_munmap");
    std::shared_ptr<u3v_vm_area> area;
    {
        std::lock_guard<std::mutex> lock(g_memMutex);
        auto it = g_mappings.find(addr);
        if (it == g_mappings.end() || !it->second->tracked || it->second->owner != owner ||
            it->second->length != PageRound(len))
            return -ENOENT;
        area = it->second;
        g_mappings.erase(it);
    }
    CloseArea(area);
    return 0;
}

int remap_vmalloc_range_wrapper(struct u3v_vm_area* area, void* kbuf, unsigned long size)
{
    std::lock_guard<std::mutex> lock(g_memMutex);
    auto it = g_allocations.find(kbuf);
    // only memory from vmalloc_user may be mapped; the area must fit in it,
    // and the size named must not be more than it is
    if (it == g_allocations.end() || it->second.allocator != EAllocator::Vmalloc || it->second.memfd < 0 ||
        PageRound(size) > PageRound(it->second.size) || area->length == 0 || area->length > PageRound(size))
        return -EINVAL;
    void* target = reinterpret_cast<void*>(static_cast<uintptr_t>(area->start));
    if (mmap(target, area->length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, it->second.memfd, 0) == MAP_FAILED)
        return -ENOMEM;
    ++it->second.mapped;
    area->pieces.push_back({0, area->length, kbuf, it->second.memfd});
    return 0;
}

void vm_area_track_wrapper(struct u3v_vm_area* area, void* owner)
{
    area->tracked = true;
    area->owner = owner;
}

void* vm_area_owner_wrapper(struct u3v_vm_area* area)
{
    return area->owner;
}

unsigned long vm_area_length_wrapper(struct u3v_vm_area* area)
{
    return area->length;
}
unsigned long vm_area_pgoff_wrapper(struct u3v_vm_area*)
{
    return 0;
}

// --- ordering marks ---------------------------------------------------------------

void drv_order_relaxed_store(const void* word)
{
    NoteOrderedAccess(word, g_relaxedStores, g_marks);
}

void drv_order_acquire(const void* word)
{
    NoteOrderedAccess(word, g_marks, g_relaxedStores);
}

} // extern "C"

namespace ovra {
namespace host {
namespace layer {

void PendSignal(std::thread::id thread)
{
    std::shared_ptr<ThreadState> state;
    {
        std::lock_guard<std::mutex> lock(kernel::g_threadsMutex);
        std::shared_ptr<ThreadState>& entry = kernel::g_threads[thread];
        if (!entry)
            entry = std::make_shared<ThreadState>();
        state = entry;
    }
    state->signal = true;
    u3v_waitq* q = state->waiting.load();
    if (q) {
        std::lock_guard<std::mutex> lock(q->mutex);
        q->cv.notify_all();
    }
}

bool IsWaiting(std::thread::id thread)
{
    std::shared_ptr<ThreadState> state = StateOf(thread);
    return state && state->waiting.load() != nullptr;
}

bool IsWaitingUninterruptibly(std::thread::id thread)
{
    std::shared_ptr<ThreadState> state = StateOf(thread);
    return state && state->waiting.load() != nullptr && state->uninterruptible.load();
}

void CompleteUrbsAfterNextCancel()
{
    kernel::g_completeAfterCancel = true;
}

bool ModelKernelWakeUp(const std::string& kernelCall)
{
    if (kernelCall == "wake_up_all" || kernelCall == "wake_up") {
        kernel::g_wakeUpReachesAll = true;
        return true;
    }
    if (kernelCall == "wake_up_interruptible_all" || kernelCall == "wake_up_interruptible") {
        kernel::g_wakeUpReachesAll = false;
        return true;
    }
    return false;
}

uint64_t ForkMapping(uint64_t address)
{
    std::shared_ptr<u3v_vm_area> area;
    {
        std::lock_guard<std::mutex> lock(kernel::g_memMutex);
        auto it = kernel::g_mappings.find(address);
        if (it == kernel::g_mappings.end())
            return 0;
        area = it->second;
    }
    std::shared_ptr<u3v_vm_area> copy = CopyArea(*area);
    if (copy->tracked)
        u3v_vm_open(copy.get());
    return copy->start;
}

uint64_t MoveMapping(uint64_t address)
{
    const uint64_t moved = ForkMapping(address);
    if (moved != 0)
        UnmapMapping(address);
    return moved;
}

bool UnmapMapping(uint64_t address)
{
    std::shared_ptr<u3v_vm_area> area = TakeArea(address);
    if (!area)
        return false;
    CloseArea(area);
    return true;
}

void UnmapAllMappings()
{
    std::map<uint64_t, std::shared_ptr<u3v_vm_area>> areas;
    {
        std::lock_guard<std::mutex> lock(kernel::g_memMutex);
        areas.swap(kernel::g_mappings);
    }
    for (auto& area : areas)
        CloseArea(area.second);
}

} // namespace layer

namespace kernel {

u3v_mutex* OpenMutex()
{
    static u3v_mutex mutex;
    return &mutex;
}

std::size_t TransfersInFlight(u3v_usbdev* udev, const u3v_interface* intf)
{
    return TransfersOn(udev, intf);
}

} // namespace kernel
} // namespace host
} // namespace ovra
