// The user-space kernel-facing layer of the GigE filter driver: it provides
// the services of netcamdrv_layer.h to the driver logic linked into this
// process and plays the kernel's part around it.
//
// - Contexts, as a kernel sees them: every thread has an atomic-context
//   depth (the driver lock and the softirq of the packet hook and the timer
//   each add one). Every service that may sleep (kvzalloc, kvfree, vmalloc,
//   vfree, mapping, unmapping, copy to the caller, the request mutex) checks
//   it first, as might_sleep does: a call at depth > 0 is a fault, "sleeping
//   function called from invalid context".
// - Memory: a tracked heap (leak ledger, double free is a fault). Atomic
//   allocations can be made to fail (FailNextAtomicAllocations), as
//   GFP_ATOMIC ones do under memory pressure. Atomic
//   allocations (GigeMallocK) above one page are faults: GFP_ATOMIC cannot
//   reclaim or compact, so a kernel would fail them exactly when memory is
//   fragmented; large memory comes from GigeKvzalloc where sleeping is
//   allowed. vmalloc blocks are memfd-backed, so a caller mapping
//   (GigeMmapDo) is a second mapping of the same pages: real aliasing.
// - Processes: a request runs for a process (the main one unless a
//   CProcessScope names another); the packet hook and the timer run for
//   none. A caller mapping belongs to the process whose request made it;
//   unmapping it from any other context is a fault. Freeing a buffer that
//   another process still maps leaves that mapping with the pages (vm_ops
//   reference) until the process exits (ExitProcess).
// - Pinned caller memory and the driver's image buffers are charged per
//   process against a RLIMIT_MEMLOCK (SetMemlockLimit); giving back more
//   than a process was charged is a fault, and what is still charged shows
//   in the ledger.
// - Open files: each open of the device node is a file of the driver's
//   own (OpenFile, ReleaseFile), and every request comes through one; the
//   requests without a file name the layer's default file. The ledger counts
//   the files still open.
// - Packets: fake socket buffers, each freed exactly once (ledger).
// - The driver lock: one non-recursive mutex that also makes the packet hook
//   and the timer tick exclusive with the handlers' locked sections; nesting
//   is a fault.
// - Each open file has the request mutex of the contract: it serialises that
//   file's request handlers for their whole run, outer to the driver lock,
//   as the module's ioctl takes the file's mutex; handlers of different
//   files run at once. The services only handlers call (allocation,
//   mapping, pinning, copies to the caller) check that the calling thread
//   holds a request mutex, and that it is the served file's own. A vmalloc can be held (HoldNextVmalloc), to
//   show what goes on while one request sits in a long allocation.
// - The 'K' dispatcher on the byte records of the library's records header.
// - Messages: each must carry a level (counted per level); a clock of 2 ms
//   per timer tick drives the driver's rate limits.
//
// There is one driver per process (its state is global C data), so there is
// one layer: CNetcamdrvLayer::Instance().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct GigEDevice;
struct GigEFile;

namespace ovra {
namespace host {

// One PACKETRESEND the driver asked for.
struct SResendRequest
{
    uint32_t camera = 0;    // camera IPv4 address, host order
    uint16_t requestId = 0; // from GetNextReqID
    uint16_t blockId = 0;
    uint32_t firstPacketId = 0;
    uint32_t lastPacketId = 0;
    uint32_t repeat = 0; // 0 on detection, 1 from the timer
};

// What is still allocated or mapped, for the tests' "nothing left" checks.
struct SLedger
{
    size_t heapBlocks = 0;
    size_t vmallocBlocks = 0;
    size_t callerMappings = 0;
    size_t kernelViews = 0;
    size_t lockedPages = 0; // pinned caller pages and driver buffer pages charged, every process
    size_t openFiles = 0;   // the default file included, once a request used it
    size_t livePackets = 0;
    uint64_t packetsCreated = 0;
    uint64_t packetsFreed = 0;
    uint64_t messages[8] = {}; // driver messages printed, by level (0 emergency ... 7 debug)
    uint64_t udelay = 0;
};

class CNetcamdrvLayer
{
public:
    static CNetcamdrvLayer& Instance();

    // Caller memory. Strict: copies and kernel views only for registered
    // ranges (tests); trusting: any address of this process (the library).
    void SetStrictCallerMemory(bool strict);
    // A page-aligned, memfd-backed caller buffer below 4 GiB, registered.
    void* AllocateCallerBuffer(size_t size);
    void FreeCallerBuffer(void* buffer);
    void RegisterCallerRange(const void* address, size_t length);
    void UnregisterCallerRange(const void* address);

    // 'K' requests: 0, or -1 with errno set, as ioctl(2); through the
    // default file, or through a file of OpenFile (EBADF once released).
    int Ioctl(unsigned long request, void* argument);
    int Ioctl(GigEFile* file, unsigned long request, void* argument);
    // open(2) and the last close(2) of the device node, as the process of
    // the calling thread (CProcessScope).
    GigEFile* OpenFile();
    void ReleaseFile(GigEFile* file);

    // Processes. Requests of this thread run for process `process` (> 1; 1
    // is the main process) while the scope lives.
    static constexpr uint32_t kMainProcess = 1;
    class CProcessScope
    {
    public:
        explicit CProcessScope(uint32_t process);
        ~CProcessScope();
        CProcessScope(const CProcessScope&) = delete;
        CProcessScope& operator=(const CProcessScope&) = delete;

    private:
        uint32_t m_previous;
    };
    // The request mutex of `file` held by this thread, as while one of its
    // handlers runs; without a file, a mutex of the layer's own (for tests
    // that call services themselves). Not recursive.
    class CRequestScope
    {
    public:
        explicit CRequestScope(GigEFile* file = nullptr);
        ~CRequestScope();
        CRequestScope(const CRequestScope&) = delete;
        CRequestScope& operator=(const CRequestScope&) = delete;

    private:
        std::lock_guard<std::mutex> m_lock;
    };
    // The handler this thread runs serves `file` (the dispatcher and the
    // release say so): the services only handlers call then check that the
    // request mutex held is that file's own.
    class CHandlerScope
    {
    public:
        explicit CHandlerScope(GigEFile* file);
        ~CHandlerScope();
        CHandlerScope(const CHandlerScope&) = delete;
        CHandlerScope& operator=(const CHandlerScope&) = delete;

    private:
        GigEFile* m_previous;
    };
    // The process a caller mapping at address belongs to; 0 for none.
    uint32_t MappingOwner(unsigned long address) const;
    // The process exits: its mappings go (vm_ops close). Returns how many.
    size_t ExitProcess(uint32_t process);

    // The packet hook: a UDP datagram (UDP header at offset 0) from
    // sourceIp to destPort, both host order.
    void Hook(uint32_t sourceIp, uint16_t destPort, const void* datagram, size_t length);
    // One timer tick: 2 ms of the driver's clock.
    void Tick();

    // Resend requests: each is recorded, then handed to the sender (if any),
    // whose result says whether it was sent. The sender runs under the
    // driver lock and must not call back into the layer.
    using TResendSender = std::function<bool(const SResendRequest&)>;
    void SetResendSender(TResendSender sender);
    void FailNextResendSends(unsigned count);
    std::vector<SResendRequest> TakeResendRequests();

    // RLIMIT_MEMLOCK of every process, in bytes (default: unlimited, as
    // with CAP_IPC_LOCK).
    void SetMemlockLimit(uint64_t bytes);
    // Whether the caller has the privilege of a driver-wide tunable
    // (CAP_NET_ADMIN; default: yes, as root).
    void SetCallerMayTune(bool may);
    bool CallerMayTune() const;

    // Fault injection. Atomic allocations (GFP_ATOMIC) fail under memory
    // pressure in a kernel: the next count of them fail here.
    void FailNextAtomicAllocations(unsigned count);
    void FailNextCallerMappings(unsigned count);
    void FailNextVmallocs(unsigned count);
    void RefuseStoredPackets(bool refuse);
    // The next GigeVmalloc sleeps until ReleaseHeldVmalloc (a request in a
    // long allocation); the ones after it do not. WaitForHeldVmalloc: true
    // once one sleeps there, false when timeout passed first.
    void HoldNextVmalloc();
    bool WaitForHeldVmalloc(std::chrono::milliseconds timeout);
    void ReleaseHeldVmalloc();
    // True once `count` requests wait for the request mutex of `file`,
    // false when timeout passed first.
    bool WaitForRequestsWaiting(GigEFile* file, unsigned count, std::chrono::milliseconds timeout);

    // Runs `action` once, in the thread that prints the driver's next
    // message, right after it is printed (another context arriving while
    // the driver is inside the print).
    void OnNextMessage(std::function<void()> action);

    // Inspection.
    SLedger Ledger() const;
    std::vector<std::string> Faults() const;
    std::vector<std::string> TakeLog();
    uint64_t CopyToUserFaults() const;

    // Removes every camera, restores the driver's tunables, port and
    // counters, and clears faults, log and requests: a fresh driver.
    void ResetDriver();

    // ---- services called from the C logic (netcamdrv_layer.h) ----
    void* MallocK(unsigned long size);
    void FreeK(void* block);
    void* Kvzalloc(unsigned long size);
    void Kvfree(void* block);
    void* Vmalloc(unsigned long size);
    void Vfree(void* block, unsigned long size);
    void* CurrentMm();
    unsigned long MmapDo(unsigned long length, void* kernelAddress);
    void Munmap(unsigned long userAddress, unsigned long length);
    void* VmapDo(unsigned long userAddress, unsigned long length, unsigned long* pageOffset);
    void Vunmap(void* kernelAddress);
    int PinCharge(void* mm, unsigned long length);
    void PinUncharge(void* mm, unsigned long length);
    unsigned long CopyToUser(unsigned long userAddress, const void* source, unsigned long length);
    void* SkbData(void* packet);
    uint32_t SkbLength(void* packet);
    uint64_t SkbTimestamp(void* packet);
    void FreeSkb(void* packet);
    void SpinLock();
    void SpinUnlock();
    void CountUdelay();
    uint64_t Milliseconds() const { return m_milliseconds.load(); }
    void Log(const char* text);
    int PacketResend(GigEDevice* camera, const void* entry, uint32_t repeat);
    int AddToStoredPackets(void* packet, GigEDevice* camera, uint32_t udpOffset, uint32_t length,
                           const uint32_t header[2]);

private:
    struct SVmallocBlock
    {
        int fd;
        size_t size;
        size_t mapped;
    };
    // kernelAddress null: the driver freed the buffer, the mapping keeps its pages.
    struct SCallerMapping
    {
        size_t length;
        void* kernelAddress;
        uint32_t owner;
    };
    struct SHeapBlock
    {
        size_t size;
        bool large;
    };
    struct SKernelView
    {
        void* base;
        size_t length;
        bool ownMapping;
    };
    struct SCallerBuffer
    {
        int fd;
        size_t size;
    };
    struct SFakeSkb;
    struct SOpenFile;
    enum class EVmallocGate { Open, Armed, Holding };

    CNetcamdrvLayer() = default;
    void Fault(const std::string& text);
    void MightSleep(const char* service);
    void HandlerService(const char* service);
    void* HeapAllocate(unsigned long size, bool large);
    void HeapFree(void* block, bool large);
    bool InCallerRange(unsigned long address, unsigned long length) const;
    SFakeSkb* LiveSkb(void* packet, const char* service);
    int Dispatch(GigEFile* file, unsigned number, size_t size, unsigned char* record);
    GigEFile* DefaultFile();
    static bool TakeFailure(std::atomic<unsigned>& counter);

    // The driver lock: owner thread and the kind of section holding it.
    std::mutex m_driverLock;
    std::atomic<std::thread::id> m_owner{};
    std::mutex m_handlerMutex; // the request mutex of no file

    // The held vmalloc and the requests waiting for a file's mutex.
    std::mutex m_gateMutex;
    std::condition_variable m_gateChanged;
    EVmallocGate m_vmallocGate = EVmallocGate::Open;
    std::map<GigEFile*, unsigned> m_requestsWaiting;

    mutable std::mutex m_books; // guards every ledger below
    std::map<void*, SHeapBlock> m_heap;
    std::map<void*, SVmallocBlock> m_vmalloc;
    std::map<unsigned long, SCallerMapping> m_callerMappings;
    std::map<void*, SKernelView> m_kernelViews;
    std::map<void*, SCallerBuffer> m_callerBuffers;
    std::map<unsigned long, size_t> m_callerRanges;
    std::map<uint32_t, uint64_t> m_lockedPages; // by process
    std::set<GigEFile*> m_files;                // open, the default one included
    GigEFile* m_defaultFile = nullptr;
    std::mutex m_defaultFileMutex; // one default file, made on first use
    uint64_t m_memlockLimit = ~uint64_t{0};
    std::atomic<bool> m_callerMayTune{true};
    std::set<void*> m_liveSkbs;
    std::vector<std::string> m_faults;
    std::vector<std::string> m_log;
    std::vector<SResendRequest> m_resendRequests;
    TResendSender m_sender;
    std::function<void()> m_messageHook;
    SLedger m_counts;
    uint64_t m_copyFaults = 0;
    bool m_strict = false;
    bool m_refuseStored = false;

    std::atomic<unsigned> m_failAtomic{0};
    std::atomic<unsigned> m_failMappings{0};
    std::atomic<unsigned> m_failVmallocs{0};
    std::atomic<unsigned> m_failSends{0};
    std::atomic<uint64_t> m_clock{0};
    std::atomic<uint64_t> m_milliseconds{1};
};

} // namespace host
} // namespace ovra
