// The user-space kernel-facing layer of the GigE filter driver: it provides
// the services of netcamdrv_layer.h to the driver logic linked into this
// process and plays the kernel's part around it.
//
// - Memory: a tracked heap (leak ledger, double free is a fault); vmalloc
//   blocks are memfd-backed, so a caller mapping (GigeMmapDo) is a second
//   mapping of the same pages: real aliasing, as remap_pfn_range gives.
// - Packets: fake socket buffers, each freed exactly once (ledger).
// - The driver lock: one non-recursive mutex that also makes the packet hook
//   and the timer tick exclusive with the handlers' locked sections. Nesting
//   is a fault, and so is any call that may sleep (mapping, vmalloc, vfree,
//   copy to the caller) made by a handler while it holds the lock.
// - A handler mutex serialises the request handlers for their whole run,
//   outer to the driver lock, as a sleepable ioctl mutex would in a kernel.
// - The 'K' dispatcher on the byte records of the library's records header.
// - Deferred work: buffers the packet path hands over (GigeDeferVfree) are
//   unmapped and freed after the tick or request that follows, outside the
//   driver lock, as a kernel work item would.
//
// There is one driver per process (its state is global C data), so there is
// one layer: CNetcamdrvLayer::Instance().
#pragma once

#include <atomic>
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
    uint32_t repeat = 0;    // 0 on detection, 1 from the timer
};

// What is still allocated or mapped, for the tests' "nothing left" checks.
struct SLedger
{
    size_t heapBlocks = 0;
    size_t vmallocBlocks = 0;
    size_t callerMappings = 0;
    size_t kernelViews = 0;
    size_t livePackets = 0;
    uint64_t packetsCreated = 0;
    uint64_t packetsFreed = 0;
    uint64_t packetPathSleepingCalls = 0; // vmalloc/vfree/munmap from the packet path
    uint64_t packetPathFrees = 0;         // vfree/munmap from the packet path: must stay 0
    size_t deferredReleases = 0;          // buffers handed over by GigeDeferVfree, not released yet
    uint64_t waitForDeviceReady = 0;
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

    // 'K' requests: 0, or -1 with errno set, as ioctl(2).
    int Ioctl(unsigned long request, void* argument);

    // The packet hook: a UDP datagram (UDP header at offset 0) from
    // sourceIp to destPort, both host order.
    void Hook(uint32_t sourceIp, uint16_t destPort, const void* datagram, size_t length);
    // One timer tick, then the deferred work.
    void Tick();
    // Releases the buffers handed over by GigeDeferVfree; runs after every
    // tick and request and when the driver is reset.
    void RunDeferredWork();

    // Resend requests: each is recorded, then handed to the sender (if any),
    // whose result says whether it was sent. The sender runs under the
    // driver lock and must not call back into the layer.
    using TResendSender = std::function<bool(const SResendRequest&)>;
    void SetResendSender(TResendSender sender);
    void FailNextResendSends(unsigned count);
    std::vector<SResendRequest> TakeResendRequests();

    // Fault injection.
    void FailNextCallerMappings(unsigned count);
    void FailNextVmallocs(unsigned count);
    void RefuseStoredPackets(bool refuse);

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
    void* Vmalloc(unsigned long size);
    void Vfree(void* block, unsigned long size);
    void DeferVfree(void* block, unsigned long size, unsigned long userAddress, unsigned long mappedLength);
    unsigned long MmapDo(unsigned long length, void* kernelAddress);
    void Munmap(unsigned long userAddress, unsigned long length);
    void* VmapDo(unsigned long userAddress, unsigned long length, unsigned long* pageOffset);
    void Vunmap(void* kernelAddress);
    void CopyToUser(unsigned long userAddress, const void* source, unsigned long length);
    void* SkbData(void* packet);
    uint32_t SkbLength(void* packet);
    uint64_t SkbTimestamp(void* packet);
    void FreeSkb(void* packet);
    void SpinLock();
    void SpinUnlock();
    void CountWaitForDeviceReady();
    void CountUdelay();
    void Log(const char* text);
    int PacketResend(GigEDevice* camera, const void* entry, uint32_t repeat);
    int AddToStoredPackets(void* packet, GigEDevice* camera, uint32_t udpOffset, uint32_t length,
                           const uint32_t header[2]);

private:
    struct SVmallocBlock { int fd; size_t size; size_t mapped; };
    struct SCallerMapping { size_t length; void* kernelAddress; };
    struct SKernelView { void* base; size_t length; bool ownMapping; };
    struct SCallerBuffer { int fd; size_t size; };
    struct SDeferredRelease { void* block; size_t size; unsigned long userAddress; size_t mappedLength; };
    struct SFakeSkb;

    CNetcamdrvLayer() = default;
    void Fault(const std::string& text);
    void CheckMaySleep(const char* service);
    void CountPacketPathFree();
    bool InCallerRange(unsigned long address, unsigned long length) const;
    SFakeSkb* LiveSkb(void* packet, const char* service);
    int Dispatch(unsigned number, size_t size, unsigned char* record);
    static bool TakeFailure(std::atomic<unsigned>& counter);

    // The driver lock: owner thread and the kind of section holding it.
    std::mutex m_driverLock;
    std::atomic<std::thread::id> m_owner{};
    bool m_inPacketPath = false; // written only while the driver lock is held
    std::mutex m_handlerMutex;

    mutable std::mutex m_books; // guards every ledger below
    std::map<void*, size_t> m_heap;
    std::map<void*, SVmallocBlock> m_vmalloc;
    std::map<unsigned long, SCallerMapping> m_callerMappings;
    std::map<void*, SKernelView> m_kernelViews;
    std::map<void*, SCallerBuffer> m_callerBuffers;
    std::map<unsigned long, size_t> m_callerRanges;
    std::set<void*> m_liveSkbs;
    std::vector<SDeferredRelease> m_deferred;
    std::vector<std::string> m_faults;
    std::vector<std::string> m_log;
    std::vector<SResendRequest> m_resendRequests;
    TResendSender m_sender;
    SLedger m_counts;
    uint64_t m_copyFaults = 0;
    bool m_strict = false;
    bool m_refuseStored = false;

    std::atomic<unsigned> m_failMappings{0};
    std::atomic<unsigned> m_failVmallocs{0};
    std::atomic<unsigned> m_failSends{0};
    std::atomic<uint64_t> m_clock{0};
};

} // namespace host
} // namespace ovra
