/*
 * Runs the GigE driver's C handlers in an ordinary process by supplying the kernel services they
 * call. Requests pass through Ioctl, which checks file and code and copies the record, to
 * Dispatch, which takes the file's request mutex and calls the handler. Packets and timer ticks
 * enter through Hook and Tick, which mark the thread as softirq and hold the driver lock. The
 * driver calls back through the C functions at the end, which forward to the single layer
 * instance. Thread-local marks let services fault calls from a wrong context. The ledgers are
 * guarded by m_books, which is not recursive.
 */
#include "NetcamdrvLayer.h"

extern "C" {
#include "netcamdrv_layer.h"
}

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// Handlers return these numbers negated and Ioctl stores them in errno unchanged, so the driver's
// values must equal the host's.
static_assert(GIGE_EFAULT == EFAULT && GIGE_ENOMEM == ENOMEM && GIGE_EPERM == EPERM && GIGE_EBUSY == EBUSY,
              "the kernel's error numbers");

// Layer-owned globals of the driver.
extern "C" {
// Hook raises both counters under the driver lock, the first for every datagram and the second
// only for those on a stream port; ResetDriver sets them back to zero.
u64 g_packetsAllDevicesTotal_PtReceive;
u64 g_packetsAllDevicesTotal_PtReceivePkt;
u32 g_enablePacketResendTimer = 1;
u32 g_bResendFree;
u32 g_bTimerFree;
}

namespace ovra {
namespace host {

namespace {

// Seven characters and the terminating zero fill the eight bytes exactly; request 13 copies all
// eight into the record.
constexpr char kDriverVersion[8] = "3.1.0.0";
// Driver time per timer tick.
constexpr uint64_t kTickMilliseconds = 2;

// The running thread's context: atomic depth (driver lock, softirq), whether
// it runs the packet hook or the timer, and the process a request serves.
thread_local int t_atomicDepth = 0;
// Tells the two atomic contexts apart in fault texts and makes CurrentMm refuse to name a process.
thread_local bool t_softirq = false;
thread_local uint32_t t_process = 0;
// Whether the running thread holds a request mutex, and whose: the open
// file's (null for the layer's own mutex of no file).
thread_local bool t_inRequest = false;
// Null is ambiguous by itself: it means the layer's own mutex only while t_inRequest is true.
thread_local GigEFile* t_requestFile = nullptr;
// The open file whose request the running handler serves (null: none the
// layer knows of, a test calling a handler itself).
thread_local GigEFile* t_servedFile = nullptr;

// The packet hook and the timer: softirq, no process.
class CSoftirq
{
public:
    // The interrupted thread's process is kept, because a test may inject a packet from a thread
    // that already acts for one.
    CSoftirq() : m_process(t_process)
    {
        // The depth goes up before the driver lock is taken, so a sleeping service is faulted
        // anywhere in the hook or timer, not just under the lock.
        ++t_atomicDepth;
        t_softirq = true;
        // Process 0 means no address space: MmapDo, Munmap and PinCharge refuse to work for it.
        t_process = 0;
    }
    // The softirq mark is cleared, not restored, so these scopes must not be nested on one thread.
    ~CSoftirq()
    {
        t_process = m_process;
        t_softirq = false;
        --t_atomicDepth;
    }

private:
    uint32_t m_process;
};

// The static is initialised once, thread-safely, so sysconf is asked a single time.
size_t PageSize()
{
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// Rounds up to whole pages: with 4096-byte pages, 5000 becomes 9095 / 4096 = 2 pages, 8192 bytes.
// Zero stays zero, which is why callers that need a mapping pass 1 instead.
size_t PageRound(size_t size)
{
    const size_t page = PageSize();
    return (size + page - 1) / page * page;
}

// This is a separate load and store, not one atomic addition, so two writers at once could lose a
// count. Hook calls it under the driver lock, which keeps writers apart; the atomic accesses give
// a reader without the lock a whole value.
template <typename T>
void AtomicAdd(T& counter, T n)
{
    __atomic_store_n(&counter, __atomic_load_n(&counter, __ATOMIC_RELAXED) + n, __ATOMIC_RELAXED);
}

// Reads in host byte order through memcpy, because a byte array gives no promise of alignment for
// a wider type.
uint32_t Word(const unsigned char* record, size_t offset)
{
    uint32_t value;
    std::memcpy(&value, record + offset, sizeof(value));
    return value;
}

uint64_t Quad(const unsigned char* record, size_t offset)
{
    uint64_t value;
    std::memcpy(&value, record + offset, sizeof(value));
    return value;
}

// The caller address of requests 2 and 18: the u64 at byte 8 of the
// 16-byte form, the u32 there of the 12-byte one (zero-extended, as a
// compat ioctl's compat_ptr does).
void* CallerAddress(const unsigned char* record, bool wide)
{
    const uint64_t address = wide ? Quad(record, 8) : Word(record, 8);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

// Joins two bytes in network order whatever the host's order is: 0x12, 0x34 gives 0x1234.
uint16_t Be16(const unsigned char* bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Memory with a file behind it, so that a second mapping shares its pages.
void* MapMemfd(size_t size, int* fd, bool below4G)
{
    *fd = memfd_create("netcamdrv", MFD_CLOEXEC);
    // Callers must judge success by the returned pointer: on the later failures the descriptor is
    // closed but *fd still holds its old number.
    if (*fd < 0)
        return nullptr;
    // mmap refuses a length of zero, so an empty request still gets one page.
    const size_t length = PageRound(size == 0 ? 1 : size);
    if (ftruncate(*fd, static_cast<off_t>(length)) != 0) {
        close(*fd);
        return nullptr;
    }
    // MAP_SHARED is what makes a second mapping of the descriptor see the same bytes. MAP_32BIT
    // keeps the address low enough for the u32 address field of the 12-byte records.
    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED | (below4G ? MAP_32BIT : 0), *fd, 0);
    if (address == MAP_FAILED) {
        close(*fd);
        return nullptr;
    }
    return address;
}

} // namespace

// An open file: the driver's part and the request mutex of the file.
struct CNetcamdrvLayer::SOpenFile : GigEFile
{
    // The driver's code sees only the GigEFile base. The mutex lives in the same object, so a file
    // must have come from OpenFile before it is cast to this type, must be deleted as this type,
    // and must not be deleted while the mutex is held.
    std::mutex requests;
};

// The packet the driver handles through an opaque pointer. Hook makes it, and its address stays in
// m_liveSkbs until FreeSkb, which is how LiveSkb tells a live packet from a freed one.
struct CNetcamdrvLayer::SFakeSkb
{
    std::vector<unsigned char> bytes;
    // A running number from m_clock, one higher for each datagram, so it gives order and not
    // elapsed time.
    uint64_t timestamp = 0;
    // Set by AddToStoredPackets when the ring takes the packet over; Hook then leaves the freeing
    // to whoever empties the slot.
    bool stored = false;
};

// The C services carry no context argument, so they reach the layer through this one instance,
// built on first use.
CNetcamdrvLayer& CNetcamdrvLayer::Instance()
{
    static CNetcamdrvLayer layer;
    return layer;
}

// Takes m_books itself, so a caller that already holds that mutex would deadlock here; such code
// appends to m_faults directly.
void CNetcamdrvLayer::Fault(const std::string& text)
{
    std::fprintf(stderr, "netcamdrv layer fault: %s\n", text.c_str());
    std::lock_guard<std::mutex> lock(m_books);
    m_faults.push_back(text);
}

// Uses up one injected failure. With the counter at 2, two calls return true and the third false,
// even from several threads, because a failed exchange reloads value and the loop stops at zero
// instead of wrapping.
bool CNetcamdrvLayer::TakeFailure(std::atomic<unsigned>& counter)
{
    unsigned value = counter.load();
    while (value > 0) {
        if (counter.compare_exchange_weak(value, value - 1))
            return true;
    }
    return false;
}

// might_sleep: a service that may sleep, called under the driver lock or in
// the softirq of the packet hook or the timer, is what a kernel reports as
// "BUG: sleeping function called from invalid context".
void CNetcamdrvLayer::MightSleep(const char* service)
{
    if (t_atomicDepth == 0)
        return;
    Fault(std::string("sleeping function called from invalid context: ") + service +
          (t_softirq ? " in softirq" : " with the driver lock held"));
}

// The services only handlers call, where they drop the driver lock. Those
// windows are safe because no other handler of the same file runs meanwhile
// (its request mutex) and other files' handlers never touch its cameras: a
// call from a thread without a request mutex is a layer that does not take
// it, and one under another file's mutex (or the layer's own) while serving
// a file is a layer that takes the wrong one, which leaves the file's own
// handlers free to run in each other's windows.
void CNetcamdrvLayer::HandlerService(const char* service)
{
    MightSleep(service);
    // MightSleep has just recorded this call, so a second fault about the mutex would only blur
    // the cause.
    if (t_atomicDepth != 0)
        return;
    if (!t_inRequest)
        Fault(std::string(service) + " outside the request mutex: another handler may run in its window");
    else if (t_servedFile && t_requestFile != t_servedFile)
        Fault(std::string(service) +
              " under the request mutex of another file: a handler of its own file may run in its window");
}

// Blocks until the file's mutex is free, or the layer's own when file is null. The marks are set
// only once the lock is held. One thread must not nest these scopes, since the destructor clears
// the marks instead of restoring them.
CNetcamdrvLayer::CRequestScope::CRequestScope(GigEFile* file)
    : m_lock(file ? static_cast<SOpenFile*>(file)->requests : Instance().m_handlerMutex)
{
    t_inRequest = true;
    t_requestFile = file;
}
// The marks go while the mutex is still held: m_lock is a member and is released after this body.
CNetcamdrvLayer::CRequestScope::~CRequestScope()
{
    t_inRequest = false;
    t_requestFile = nullptr;
}

// Names the file being served separately from the file whose mutex is held, so that HandlerService
// can compare the two. The earlier value is restored, so these scopes may nest.
CNetcamdrvLayer::CHandlerScope::CHandlerScope(GigEFile* file) : m_previous(t_servedFile)
{
    t_servedFile = file;
}
CNetcamdrvLayer::CHandlerScope::~CHandlerScope()
{
    t_servedFile = m_previous;
}

// Makes the thread act for the given process until the scope ends; mappings made and charges taken
// meanwhile are booked to that number.
CNetcamdrvLayer::CProcessScope::CProcessScope(uint32_t process) : m_previous(t_process)
{
    t_process = process;
}
CNetcamdrvLayer::CProcessScope::~CProcessScope()
{
    t_process = m_previous;
}

// ---- configuration -------------------------------------------------------

void CNetcamdrvLayer::SetStrictCallerMemory(bool strict)
{
    std::lock_guard<std::mutex> lock(m_books);
    m_strict = strict;
}

// Gives memory that VmapDo can map a second time in strict mode, because the descriptor is kept
// with it. The booked size is the rounded one: a request for 100 bytes registers a whole page as
// the caller's.
void* CNetcamdrvLayer::AllocateCallerBuffer(size_t size)
{
    int fd = -1;
    void* buffer = MapMemfd(size, &fd, true);
    if (!buffer)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_books);
    m_callerBuffers[buffer] = {fd, PageRound(size == 0 ? 1 : size)};
    return buffer;
}

// Ignores a pointer it does not know. The entry leaves the books before the memory is unmapped, so
// no lookup finds a buffer that is going away. A view VmapDo mapped from the descriptor is a
// mapping of its own and stays valid.
void CNetcamdrvLayer::FreeCallerBuffer(void* buffer)
{
    SCallerBuffer entry{};
    {
        std::lock_guard<std::mutex> lock(m_books);
        auto it = m_callerBuffers.find(buffer);
        if (it == m_callerBuffers.end())
            return;
        entry = it->second;
        m_callerBuffers.erase(it);
    }
    munmap(buffer, entry.size);
    close(entry.fd);
}

void CNetcamdrvLayer::RegisterCallerRange(const void* address, size_t length)
{
    std::lock_guard<std::mutex> lock(m_books);
    // Keyed by start address: registering the same address again replaces the length.
    m_callerRanges[reinterpret_cast<unsigned long>(address)] = length;
}

void CNetcamdrvLayer::UnregisterCallerRange(const void* address)
{
    std::lock_guard<std::mutex> lock(m_books);
    m_callerRanges.erase(reinterpret_cast<unsigned long>(address));
}

// The caller must hold m_books. The whole span must lie in a single entry; one that crosses from
// one registered range into the next is refused, even if they touch.
bool CNetcamdrvLayer::InCallerRange(unsigned long address, unsigned long length) const
{
    auto inside = [&](unsigned long start, size_t size) {
        // Ordered so that nothing wraps: size - length is formed only after length <= size. In a
        // 100-byte range, 50 bytes at offset 50 pass (50 <= 50), while 50 bytes at offset 60 fail
        // (60 > 50).
        return address >= start && length <= size && address - start <= size - length;
    };
    for (const auto& range : m_callerRanges)
        if (inside(range.first, range.second))
            return true;
    for (const auto& buffer : m_callerBuffers)
        if (inside(reinterpret_cast<unsigned long>(buffer.first), buffer.second.size))
            return true;
    for (const auto& mapping : m_callerMappings)
        if (inside(mapping.first, mapping.second.length))
            return true;
    return false;
}

// PacketResend copies the sender and calls it without the lock, so a call already under way may
// still use the former one after this returns.
void CNetcamdrvLayer::SetResendSender(TResendSender sender)
{
    std::lock_guard<std::mutex> lock(m_books);
    m_sender = std::move(sender);
}

// Sets the number of failures still to come, replacing what was left of an earlier setting;
// TakeFailure counts it down.
void CNetcamdrvLayer::FailNextResendSends(unsigned count)
{
    m_failSends = count;
}
void CNetcamdrvLayer::FailNextAtomicAllocations(unsigned count)
{
    m_failAtomic = count;
}

void CNetcamdrvLayer::SetCallerMayTune(bool may)
{
    m_callerMayTune = may;
}
bool CNetcamdrvLayer::CallerMayTune() const
{
    return m_callerMayTune.load();
}

// Affects later charges only. PinCharge rounds the limit down to whole pages and leaves charges
// already made as they are.
void CNetcamdrvLayer::SetMemlockLimit(uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_books);
    m_memlockLimit = bytes;
}
void CNetcamdrvLayer::FailNextCallerMappings(unsigned count)
{
    m_failMappings = count;
}
void CNetcamdrvLayer::FailNextVmallocs(unsigned count)
{
    m_failVmallocs = count;
}

void CNetcamdrvLayer::RefuseStoredPackets(bool refuse)
{
    std::lock_guard<std::mutex> lock(m_books);
    m_refuseStored = refuse;
}

// For tests that need a handler stopped in the middle: arm the gate, start a request on another
// thread, wait with WaitForHeldVmalloc, act, then call ReleaseHeldVmalloc. One allocation is held;
// others pass while it waits, since only the Armed state stops a call.
void CNetcamdrvLayer::HoldNextVmalloc()
{
    std::lock_guard<std::mutex> lock(m_gateMutex);
    m_vmallocGate = EVmallocGate::Armed;
}

// False means that no allocation reached the gate within the timeout; the gate then stays armed.
bool CNetcamdrvLayer::WaitForHeldVmalloc(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_gateMutex);
    return m_gateChanged.wait_for(lock, timeout, [this] { return m_vmallocGate == EVmallocGate::Holding; });
}

// Also disarms a gate that no allocation has reached yet.
void CNetcamdrvLayer::ReleaseHeldVmalloc()
{
    std::lock_guard<std::mutex> lock(m_gateMutex);
    m_vmallocGate = EVmallocGate::Open;
    m_gateChanged.notify_all();
}

// A request counts from just before it asks for the file's mutex until it has it, so a test can be
// sure that others are queued behind a held handler. Dispatch notifies only when the count rises,
// which is enough for a wait on at least count.
bool CNetcamdrvLayer::WaitForRequestsWaiting(GigEFile* file, unsigned count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_gateMutex);
    return m_gateChanged.wait_for(lock, timeout, [&] { return m_requestsWaiting[file] >= count; });
}

std::vector<SResendRequest> CNetcamdrvLayer::TakeResendRequests()
{
    std::lock_guard<std::mutex> lock(m_books);
    std::vector<SResendRequest> requests;
    requests.swap(m_resendRequests);
    return requests;
}

// Starts from the running counters and adds the present table sizes under one lock, so the figures
// belong to the same moment. Heap blocks, mappings and the like should be compared with a reading
// from before the test.
SLedger CNetcamdrvLayer::Ledger() const
{
    std::lock_guard<std::mutex> lock(m_books);
    SLedger ledger = m_counts;
    ledger.heapBlocks = m_heap.size();
    ledger.vmallocBlocks = m_vmalloc.size();
    ledger.callerMappings = m_callerMappings.size();
    ledger.kernelViews = m_kernelViews.size();
    for (const auto& charge : m_lockedPages)
        ledger.lockedPages += static_cast<size_t>(charge.second);
    ledger.openFiles = m_files.size();
    ledger.livePackets = m_liveSkbs.size();
    return ledger;
}

std::vector<std::string> CNetcamdrvLayer::Faults() const
{
    std::lock_guard<std::mutex> lock(m_books);
    return m_faults;
}

std::vector<std::string> CNetcamdrvLayer::TakeLog()
{
    std::lock_guard<std::mutex> lock(m_books);
    std::vector<std::string> log;
    log.swap(m_log);
    return log;
}

uint64_t CNetcamdrvLayer::CopyToUserFaults() const
{
    std::lock_guard<std::mutex> lock(m_books);
    return m_copyFaults;
}

// Closes every open file, removes cameras left over, then resets tunables, counters and injected
// failures. The order matters: the handlers called here still use the services, and what they log
// or fault is cleared at the end.
void CNetcamdrvLayer::ResetDriver()
{
    // Services such as Munmap refuse process 0, so a thread that acts for none borrows
    // kMainProcess.
    CProcessScope process(t_process != 0 ? t_process : kMainProcess);
    // A handler held in Vmalloc keeps its file's request mutex, and the loop below would wait for
    // that mutex without end.
    ReleaseHeldVmalloc();
    std::set<GigEFile*> files;
    {
        std::lock_guard<std::mutex> lock(m_books);
        // Taking the whole set out of the books first makes Ioctl answer EBADF for these files and
        // ReleaseFile return early, so each file is released once.
        files.swap(m_files);
        m_defaultFile = nullptr;
    }
    // Every camera belongs to an open file and goes with it; a camera of a
    // file the layer never opened (a test calling a handler itself) goes
    // as its file would remove it.
    for (GigEFile* file : files) {
        {
            CRequestScope request(file);
            CHandlerScope handler(file);
            GigEReleaseFile(file);
        }
        // Deleted after the inner block, because the request scope unlocks a mutex that lives
        // inside the file.
        delete static_cast<SOpenFile*>(file);
    }
    CRequestScope request;
    for (;;) {
        // The head of the list is read under the driver lock, but the lock is dropped before
        // GigEExitDevice, whose services may sleep. Owner and address are copied out so that the
        // camera is not touched without the lock.
        SpinLock();
        GigEDevice* camera = g_gigEDevices;
        GigEFile* owner = camera ? camera->owner : nullptr;
        const uint32_t ip = camera ? camera->ipAddress : 0;
        SpinUnlock();
        if (!camera)
            break;
        GigEExitDevice(owner, ip);
    }
    // Set before the parameter calls below, so that a driver asking GigeCallerMayTune there is
    // told yes.
    m_callerMayTune = true;
    GigESetApiParameters(0xB777, 0);
    GigESetApiParameters(0xB666, 0);
    SpinLock();
    // Cleared under the driver lock because AtomicAdd loads and then stores: a packet in between
    // would write the old total back.
    __atomic_store_n(&g_packetsAllDevicesTotal_PtReceive, uint64_t{0}, __ATOMIC_RELAXED);
    __atomic_store_n(&g_packetsAllDevicesTotal_PtReceivePkt, uint64_t{0}, __ATOMIC_RELAXED);
    SpinUnlock();
    m_failAtomic = 0;
    m_failMappings = 0;
    m_failVmallocs = 0;
    m_failSends = 0;
    // A fresh driver: the rate limits' windows of the one before are over.
    m_milliseconds += GIGE_RATELIMIT_MS;
    // The strict setting, the caller buffers and the registered ranges survive a reset.
    std::lock_guard<std::mutex> lock(m_books);
    m_faults.clear();
    m_log.clear();
    // Only the message counts restart; the packet and udelay counts run on, so tests should
    // compare differences across a reset.
    std::fill(std::begin(m_counts.messages), std::end(m_counts.messages), 0);
    m_resendRequests.clear();
    m_messageHook = nullptr;
    m_refuseStored = false;
    m_copyFaults = 0;
    m_memlockLimit = ~uint64_t{0};
    m_sender = nullptr;
}

// ---- the dispatcher ------------------------------------------------------

namespace {

// Pairs a request number with one full ioctl code. Requests 2 and 18 can appear twice, once for
// each record size, with the same number.
struct SRequestForm
{
    unsigned number;
    unsigned long code;
};

// A 64-bit kernel knows both forms of the address-carrying requests 2 and
// 18; a 32-bit one only the 12-byte forms (a 32-bit process has no other).
constexpr SRequestForm kRequestForms[] = {
    {0, OVRA_GEV_INIT_DEVICE},           {1, OVRA_GEV_EXIT_DEVICE},
    {2, OVRA_GEV_GET_IMAGE_INFO_32},     {3, OVRA_GEV_POP_IMAGE},
    {4, OVRA_GEV_CLEAR_IMAGE_BUFFER},    {5, OVRA_GEV_IS_BUFFER_EMPTY},
    {6, OVRA_GEV_IS_BUFFER_FULL},        {7, OVRA_GEV_SET_PORT},
    {8, OVRA_GEV_GET_PENDING_COUNT},     {9, OVRA_GEV_SET_API_PARAMETER},
    {10, OVRA_GEV_GET_API_PARAMETER},    {11, OVRA_GEV_GET_DEVICE_STATISTIC},
    {12, OVRA_GEV_SET_DEVICE_PARAMETER}, {13, OVRA_GEV_GET_DRIVER_VERSION},
    {14, OVRA_GEV_INIT_DEVICE_PARAMS},   {15, OVRA_GEV_RESET_IMAGE_QUEUE},
    {16, OVRA_GEV_INIT_IMAGE_QUEUE},     {17, OVRA_GEV_HOLD_IMAGE},
    {18, OVRA_GEV_ADD_USER_BUFFER_32},   {19, OVRA_GEV_ALLOCATE_BUFFERS},
#if OVRA_RECORDS_LP64
    {2, OVRA_GEV_GET_IMAGE_INFO_64},     {18, OVRA_GEV_ADD_USER_BUFFER_64},
#endif
};

// Compares the whole code, which includes direction and record size, so a known number with a
// foreign size is rejected. This also bounds the size that Ioctl copies to those of the table.
bool KnownForm(unsigned long request, unsigned* number)
{
    for (const auto& form : kRequestForms) {
        if (form.code == request) {
            *number = form.number;
            return true;
        }
    }
    return false;
}

} // namespace

// The driver sets the file up before it enters m_files, so no request can be dispatched on a
// half-opened file.
GigEFile* CNetcamdrvLayer::OpenFile()
{
    MightSleep("open of the device node");
    GigEFile* file = new SOpenFile();
    GigEOpenFile(file);
    std::lock_guard<std::mutex> lock(m_books);
    m_files.insert(file);
    return file;
}

// The last close: as the module's release, under the request mutex.
void CNetcamdrvLayer::ReleaseFile(GigEFile* file)
{
    MightSleep("release of the device node");
    {
        std::lock_guard<std::mutex> lock(m_books);
        // The erase decides who releases: a second close of the same file finds nothing and
        // returns without touching the pointer.
        if (m_files.erase(file) == 0)
            return;
        if (m_defaultFile == file)
            m_defaultFile = nullptr;
    }
    CProcessScope process(t_process != 0 ? t_process : kMainProcess);
    {
        CRequestScope request(file);
        CHandlerScope handler(file);
        GigEReleaseFile(file);
    }
    // The scope above must have ended, since its mutex is part of the object deleted here.
    delete static_cast<SOpenFile*>(file);
}

// Opens the shared file on first use. The outer mutex keeps two threads from both opening one,
// while m_books must be free during OpenFile, which locks it itself.
GigEFile* CNetcamdrvLayer::DefaultFile()
{
    std::lock_guard<std::mutex> once(m_defaultFileMutex);
    {
        std::lock_guard<std::mutex> lock(m_books);
        if (m_defaultFile)
            return m_defaultFile;
    }
    GigEFile* file = OpenFile();
    std::lock_guard<std::mutex> lock(m_books);
    m_defaultFile = file;
    return file;
}

int CNetcamdrvLayer::Ioctl(unsigned long request, void* argument)
{
    return Ioctl(DefaultFile(), request, argument);
}

int CNetcamdrvLayer::Ioctl(GigEFile* file, unsigned long request, void* argument)
{
    {
        std::lock_guard<std::mutex> lock(m_books);
        // Failures are reported in a fixed order: unknown file EBADF, unknown code ENOTTY, null
        // argument EFAULT.
        if (!file || m_files.count(file) == 0) {
            errno = EBADF;
            return -1;
        }
    }
    unsigned number = 0;
    if (!KnownForm(request, &number)) {
        errno = ENOTTY;
        return -1;
    }
    if (!argument) {
        errno = EFAULT;
        return -1;
    }
    // The record size sits in bits 16 to 29 of the code; the mask drops the direction bits above.
    // A 16-byte record therefore yields 16 here.
    const size_t size = (request >> 16) & 0x3FFF;
    // Must be at least as large as the longest record in kRequestForms; a longer new form needs a
    // larger array.
    unsigned char record[32] = {};
    CProcessScope process(t_process != 0 ? t_process : kMainProcess);
    std::memcpy(record, argument, size); // copy_from_user
    const int handled = Dispatch(file, number, size, record);
    // Runs after failures too. Dispatch writes answer fields only for an answer it has, so a
    // failed request hands the caller its own bytes back.
    std::memcpy(argument, record, size); // copy_to_user of the answer fields
    if (handled > 0)
        return 0;
    // A handler's negative result is the kernel's error number; any other
    // failure is EINVAL.
    errno = handled < 0 ? -handled : EINVAL;
    return -1;
}

// Calls the handler of one request on its record; answers are written into
// the record's answer fields, every other byte is left as the caller set it.
// Returns whether the request succeeded (> 0): for requests 0-4, 12 and
// 14-19 the handler's result, for 5, 6, 8 and 11 whenever the camera is not
// another file's, for the others always; a negative result is an error
// number (-EPERM: another file's camera; -EFAULT: request 2's caller record
// faulted; -ENOMEM: request 19's buffers past their bound or charge).
int CNetcamdrvLayer::Dispatch(GigEFile* file, unsigned number, size_t size, unsigned char* record)
{
    MightSleep("mutex_lock of the request mutex");
    {
        // Counted before blocking on the request mutex, since WaitForRequestsWaiting has to see
        // requests that are stuck there. The count drops again once the mutex is held.
        std::lock_guard<std::mutex> lock(m_gateMutex);
        ++m_requestsWaiting[file];
        m_gateChanged.notify_all();
    }
    CRequestScope request(file);
    CHandlerScope handler(file);
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        if (--m_requestsWaiting[file] == 0)
            m_requestsWaiting.erase(file);
    }
    // Only requests 2 and 18 use this; they are the ones whose record has a 12-byte and a 16-byte
    // form.
    const bool wide = size == 16;
    switch (number) {
    case 0: return GigEInitDevice(file, Word(record, 0), Word(record, 4), Word(record, 8));
    case 1: return GigEExitDevice(file, Word(record, 0));
    case 2: return GigEGetImageInfo(file, this, Word(record, 4), CallerAddress(record, wide));
    case 3: return GigEPopImage(file, Word(record, 0), Word(record, 4));
    case 4: return GigEClearImageBuffer(file, Word(record, 0));
    case 5:
    case 6: {
        const int answer = number == 5 ? GigEIsBufferEmpty(file, Word(record, 4))
                                       : GigEIsBufferFull(file, Word(record, 4));
        // Byte 8 carries the empty answer and byte 9 the full one, any non-zero result becoming 1.
        // The return value is 1 even when the answer is no, because Ioctl would turn a 0 into
        // EINVAL.
        if (answer >= 0)
            record[number == 5 ? 8 : 9] = static_cast<unsigned char>(answer ? 1 : 0);
        return answer < 0 ? answer : 1;
    }
    case 7: GigESetPort(file, Word(record, 0)); return 1;
    case 8: {
        uint32_t count = 0;
        const int result = GigEGetPendingImagesCount(file, Word(record, 4), &count);
        // The count overwrites word 0 only on success, so a refused request leaves the record as
        // it was.
        if (result > 0)
            std::memcpy(record, &count, sizeof(count));
        return result;
    }
    case 9: return GigESetApiParameters(Word(record, 0), Word(record, 4));
    case 10: {
        const uint64_t value = GigEGetApiParameters(Word(record, 0));
        std::memcpy(record + 8, &value, sizeof(value));
        return 1;
    }
    case 11: {
        u64 value = 0;
        const int result = GigEGetDeviceStatistics(file, Word(record, 0), Word(record, 4), &value);
        if (result > 0)
            std::memcpy(record + 8, &value, sizeof(value));
        return result;
    }
    case 12: return GigESetDeviceParameters(file, Word(record, 0), Word(record, 4), Word(record, 8));
    case 13: std::memcpy(record, kDriverVersion, sizeof(kDriverVersion)); return 1;
    case 14: return GigEDeviceInitParams(file, Word(record, 0));
    case 15: return GigEResetImageQueue(file, Word(record, 0));
    case 16: return GigEInitImageQueue(file, Word(record, 0), Word(record, 4), Word(record, 8));
    case 17: return GigEHoldImage(file, Word(record, 0), Word(record, 4));
    case 18:
        // The record carries the camera in word 0, the size in word 1 and
        // the buffer in word 2 (or the u64 at byte 8): mapped by name, not
        // in order.
        return GigEAddToUserImageQueue(file, Word(record, 0), CallerAddress(record, wide), Word(record, 4));
    case 19: return GigEAllocateBuffers(file, Word(record, 0), Word(record, 4));
    // Not reached through Ioctl, since KnownForm admits numbers 0 to 19 only.
    default: return 0;
    }
}

// ---- packet hook and timer -----------------------------------------------

void CNetcamdrvLayer::Hook(uint32_t sourceIp, uint16_t destPort, const void* datagram, size_t length)
{
    // The datagram is copied, so the caller may reuse its buffer as soon as this returns, even if
    // the driver stores the packet.
    auto* skb = new SFakeSkb;
    const auto* bytes = static_cast<const unsigned char*>(datagram);
    skb->bytes.assign(bytes, bytes + length);
    skb->timestamp = ++m_clock;
    {
        std::lock_guard<std::mutex> lock(m_books);
        m_liveSkbs.insert(skb);
        ++m_counts.packetsCreated;
    }
    // Declared before the lock is taken and alive until the function ends, so freeing the packet
    // below still counts as softirq work.
    CSoftirq softirq;
    SpinLock();
    AtomicAdd<u64>(g_packetsAllDevicesTotal_PtReceive, 1);
    int streamPort = 0;
    GigEDevice* camera = GigEStreamDevice(sourceIp, destPort, &streamPort);
    // The port alone decides whether this is stream traffic; a datagram to another port is only
    // counted in the first total. The length bound matches the 16-bit length field of a UDP
    // header.
    if (streamPort && length <= 0xFFFF) {
        AtomicAdd<u64>(g_packetsAllDevicesTotal_PtReceivePkt, 1);
        AtomicAdd<u64>(g_packetsAllDevicesTotal, 1);
        const u32 len = static_cast<u32>(length);
        // With resend enabled, DoPacketResendLogic decides first and only a result of 1 lets the
        // packet be processed now; otherwise it goes straight on. The 8 skips the UDP header,
        // while the resend logic is given offset 0 and the full length.
        if (!camera)
            AtomicAdd<u64>(g_packetsUnknownDeviceTotal, 1);
        else if (__atomic_load_n(&g_enablePacketResend, __ATOMIC_RELAXED) != 1)
            ProcessGVSPMessage(camera, skb, 8);
        else if (DoPacketResendLogic(camera, skb, 0, len) == 1)
            ProcessGVSPMessage(camera, skb, 8);
    }
    // Read before unlocking: once the lock is free, another thread may replay and free a stored
    // packet, and skb would dangle.
    const bool stored = skb->stored;
    SpinUnlock();
    if (!stored)
        FreeSkb(skb);
}

void CNetcamdrvLayer::Tick()
{
    // Time moves only here and in ResetDriver, 2 ms a tick, so 500 ticks make one second for
    // GigeMilliseconds however fast they come.
    m_milliseconds += kTickMilliseconds;
    CSoftirq softirq;
    SpinLock();
    DoTimerCallbackWorkFunction(0);
    SpinUnlock();
}

// ---- services ------------------------------------------------------------

void* CNetcamdrvLayer::HeapAllocate(unsigned long size, bool large)
{
    // Large blocks come zeroed and small ones do not. A size of zero still allocates one byte, so
    // that the block has an address of its own to be booked under.
    void* block = large ? std::calloc(1, size == 0 ? 1 : size) : std::malloc(size == 0 ? 1 : size);
    if (block) {
        std::lock_guard<std::mutex> lock(m_books);
        m_heap[block] = {size, large};
    }
    return block;
}

void CNetcamdrvLayer::HeapFree(void* block, bool large)
{
    {
        std::lock_guard<std::mutex> lock(m_books);
        auto it = m_heap.find(block);
        // The kind must match as well as the address: a block from MallocK may not go to Kvfree,
        // nor the reverse. The process stops because passing such a pointer to free could corrupt
        // the heap.
        if (it == m_heap.end() || it->second.large != large) {
            m_faults.push_back(large ? "GigeKvfree of a block GigeKvzalloc did not give (double free?)"
                                     : "GigeFreeK of a block GigeMallocK did not give (double free?)");
            std::fprintf(stderr, "netcamdrv layer fault: heap free of an unknown block\n");
            std::abort();
        }
        m_heap.erase(it);
    }
    std::free(block);
}

// GFP_ATOMIC: allowed anywhere, but only for what one page holds.
void* CNetcamdrvLayer::MallocK(unsigned long size)
{
    if (size > PageSize()) {
        Fault("atomic allocation of " + std::to_string(size) + " bytes (more than a page)");
        return nullptr;
    }
    // Tested after the size check, so an oversized request does not use up an injected failure.
    if (TakeFailure(m_failAtomic))
        return nullptr;
    return HeapAllocate(size, false);
}

void CNetcamdrvLayer::FreeK(void* block)
{
    HeapFree(block, false);
}

void* CNetcamdrvLayer::Kvzalloc(unsigned long size)
{
    HandlerService("GigeKvzalloc");
    return HeapAllocate(size, true);
}

void CNetcamdrvLayer::Kvfree(void* block)
{
    HandlerService("GigeKvfree");
    HeapFree(block, true);
}

// The value is the process number dressed as a pointer. It is never dereferenced here; ChargeOf
// turns it back into the number.
void* CNetcamdrvLayer::CurrentMm()
{
    if (t_softirq)
        Fault("GigeCurrentMm in softirq: current is whatever task was interrupted");
    return t_softirq ? nullptr : reinterpret_cast<void*>(static_cast<uintptr_t>(t_process));
}

void* CNetcamdrvLayer::Vmalloc(unsigned long size)
{
    HandlerService("GigeVmalloc");
    {
        std::unique_lock<std::mutex> lock(m_gateMutex);
        if (m_vmallocGate == EVmallocGate::Armed) {
            m_vmallocGate = EVmallocGate::Holding;
            m_gateChanged.notify_all();
            // The wait gives up m_gateMutex but not the file's request mutex, so other requests on
            // the file stay queued while this one is held.
            m_gateChanged.wait(lock, [this] { return m_vmallocGate != EVmallocGate::Holding; });
        }
    }
    if (TakeFailure(m_failVmallocs))
        return nullptr;
    int fd = -1;
    // Backed by a descriptor so that MmapDo can map the same pages for the caller. No low address
    // is needed, since this one is the driver's own.
    void* block = MapMemfd(size, &fd, false);
    if (!block)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_books);
    m_vmalloc[block] = {fd, size, PageRound(size == 0 ? 1 : size)};
    return block;
}

void CNetcamdrvLayer::Vfree(void* block, unsigned long size)
{
    HandlerService("GigeVfree");
    SVmallocBlock entry{};
    {
        std::lock_guard<std::mutex> lock(m_books);
        auto it = m_vmalloc.find(block);
        if (it == m_vmalloc.end()) {
            m_faults.push_back("GigeVfree of a block not allocated");
            return;
        }
        // A wrong size is recorded, but the block is still freed, using the length kept in the
        // books.
        if (it->second.size != size)
            m_faults.push_back("GigeVfree with a size other than the allocation's");
        // Another process's mapping keeps the pages; the calling process's
        // own mapping should have been unmapped first.
        for (auto& mapping : m_callerMappings) {
            if (mapping.second.kernelAddress != block)
                continue;
            if (mapping.second.owner == t_process)
                m_faults.push_back("GigeVfree of a buffer still mapped in the calling process");
            // Forgets the link because a later block may get the same address and would otherwise
            // be taken for the one this mapping belongs to.
            mapping.second.kernelAddress = nullptr;
        }
        entry = it->second;
        m_vmalloc.erase(it);
    }
    // Other mappings of the same descriptor keep their contents; the pages go when the last of
    // them is unmapped.
    munmap(block, entry.mapped);
    close(entry.fd);
}

// Maps a Vmalloc block a second time, as the caller's view of the driver's buffer, and returns its
// address. Zero means failure, whether injected, refused or reported by mmap.
unsigned long CNetcamdrvLayer::MmapDo(unsigned long length, void* kernelAddress)
{
    HandlerService("GigeMmapDo");
    if (t_process == 0) {
        Fault("GigeMmapDo outside a request: no process to map into");
        return 0;
    }
    if (TakeFailure(m_failMappings))
        return 0;
    std::lock_guard<std::mutex> lock(m_books);
    auto it = m_vmalloc.find(kernelAddress);
    // Compared with the rounded size, so a length that runs to the end of the block's last page is
    // accepted.
    if (it == m_vmalloc.end() || length == 0 || length > it->second.mapped) {
        m_faults.push_back("GigeMmapDo of memory that is no vmalloc block");
        return 0;
    }
    void* user = mmap(nullptr, PageRound(length), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_32BIT, it->second.fd, 0);
    if (user == MAP_FAILED)
        return 0;
    const auto address = reinterpret_cast<unsigned long>(user);
    // The exact length and the process are kept, because Munmap accepts only the same length from
    // the same process.
    m_callerMappings[address] = {length, kernelAddress, t_process};
    return address;
}

void CNetcamdrvLayer::Munmap(unsigned long userAddress, unsigned long length)
{
    HandlerService("GigeMunmap");
    std::lock_guard<std::mutex> lock(m_books);
    auto it = m_callerMappings.find(userAddress);
    if (it == m_callerMappings.end() || it->second.length != length) {
        m_faults.push_back("GigeMunmap of no recorded caller mapping");
        return;
    }
    // vm_munmap works on current->mm: from a work item there is none, from
    // another process's request it would tear down that process's memory.
    if (it->second.owner != t_process) {
        m_faults.push_back(t_process == 0 ? "GigeMunmap without a process (no mm)"
                                          : "GigeMunmap of a mapping of another process");
        return;
    }
    // Mapped by whole pages in MmapDo, so it is unmapped with the same rounding.
    munmap(reinterpret_cast<void*>(userAddress), PageRound(length));
    m_callerMappings.erase(it);
}

void* CNetcamdrvLayer::VmapDo(unsigned long userAddress, unsigned long length, unsigned long* pageOffset)
{
    HandlerService("GigeVmapDo");
    const unsigned long page = PageSize();
    // Splits the address into page and offset: with 4096-byte pages, 0x12345 gives offset 0x345 in
    // the page at 0x12000. The view starts at the page, and the caller adds *pageOffset to reach
    // its data.
    const unsigned long offset = userAddress & (page - 1);
    std::lock_guard<std::mutex> lock(m_books);
    if (!m_strict) {
        void* view = reinterpret_cast<void*>(userAddress - offset);
        // The view is the caller's own memory, so nothing is mapped; false tells Vunmap to leave
        // it in place.
        m_kernelViews[view] = {view, offset + length, false};
        *pageOffset = offset;
        return view;
    }
    // Only buffers from AllocateCallerBuffer qualify, since a second mapping needs their
    // descriptor; ranges from RegisterCallerRange have none and end in the null below.
    for (const auto& buffer : m_callerBuffers) {
        const auto start = reinterpret_cast<unsigned long>(buffer.first);
        if (userAddress < start || length > buffer.second.size || userAddress - start > buffer.second.size - length)
            continue;
        // Page-aligned, as mmap demands, because the buffer itself starts on a page. For a buffer
        // at 0x40000000 and address 0x40001234 the offset is 0x234 and fileOffset 0x1000; a length
        // of 0xE00 then needs 0x1034 bytes, rounded to two pages.
        const unsigned long fileOffset = userAddress - offset - start;
        const size_t viewLength = PageRound(offset + length);
        void* view = mmap(nullptr, viewLength, PROT_READ | PROT_WRITE, MAP_SHARED, buffer.second.fd,
                          static_cast<off_t>(fileOffset));
        if (view == MAP_FAILED)
            return nullptr;
        m_kernelViews[view] = {view, viewLength, true};
        *pageOffset = offset;
        return view;
    }
    return nullptr;
}

void CNetcamdrvLayer::Vunmap(void* kernelAddress)
{
    HandlerService("GigeVunmap");
    std::lock_guard<std::mutex> lock(m_books);
    auto it = m_kernelViews.find(kernelAddress);
    if (it == m_kernelViews.end()) {
        m_faults.push_back("GigeVunmap of no kernel view");
        return;
    }
    // Unmapping a view that is not the layer's own mapping would tear the caller's live memory
    // away.
    if (it->second.ownMapping)
        munmap(it->second.base, it->second.length);
    m_kernelViews.erase(it);
}

// copy_to_user: what it could not copy, all of it when the address is not
// the caller's.
unsigned long CNetcamdrvLayer::CopyToUser(unsigned long userAddress, const void* source, unsigned long length)
{
    HandlerService("GigeCopyToUser");
    std::lock_guard<std::mutex> lock(m_books);
    // All or nothing: the result is the number of bytes left uncopied, so 0 is success. A refused
    // address is counted in m_copyFaults and not as a layer fault, since the address is the
    // caller's.
    if (m_strict && !InCallerRange(userAddress, length)) {
        ++m_copyFaults;
        return length;
    }
    std::memcpy(reinterpret_cast<void*>(userAddress), source, length);
    return 0;
}

namespace {

// A charge of pinned memory: the process (a GigeCurrentMm value) and the
// whole pages of length bytes.
struct SCharge
{
    uint32_t process;
    uint64_t pages;
};

// Charge and uncharge both count through here, so equal lengths always give equal pages: 5000
// bytes are 2 pages of 4096.
SCharge ChargeOf(void* mm, unsigned long length)
{
    return {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mm)), PageRound(length) / PageSize()};
}

} // namespace

// account_locked_vm: whole pages against the process's RLIMIT_MEMLOCK.
int CNetcamdrvLayer::PinCharge(void* mm, unsigned long length)
{
    HandlerService("GigePinCharge");
    const auto [process, pages] = ChargeOf(mm, length);
    std::lock_guard<std::mutex> lock(m_books);
    if (process == 0) {
        m_faults.push_back("GigePinCharge without an address space");
        return -GIGE_ENOMEM;
    }
    uint64_t& charged = m_lockedPages[process];
    const uint64_t limitPages = m_memlockLimit / PageSize();
    // Written without adding, so nothing can overflow. With a limit of 10 pages and 7 charged, 3
    // more pass (7 > 7 is false) and 4 are refused (7 > 6).
    if (pages > limitPages || charged > limitPages - pages)
        return -GIGE_ENOMEM;
    charged += pages;
    return 0;
}

void CNetcamdrvLayer::PinUncharge(void* mm, unsigned long length)
{
    HandlerService("GigePinUncharge");
    const auto [process, pages] = ChargeOf(mm, length);
    std::lock_guard<std::mutex> lock(m_books);
    auto it = m_lockedPages.find(process);
    // The charge is left untouched on a mismatch, so it still shows in the ledger.
    if (it == m_lockedPages.end() || it->second < pages) {
        m_faults.push_back("GigePinUncharge of more than the process was charged");
        return;
    }
    it->second -= pages;
    if (it->second == 0)
        m_lockedPages.erase(it);
}

// Looks up the pointer's value without reading through it, so even a freed packet can be tested.
// It does not return for an unknown one, because there is no packet to hand back. The lock is
// released before Fault takes it.
CNetcamdrvLayer::SFakeSkb* CNetcamdrvLayer::LiveSkb(void* packet, const char* service)
{
    {
        std::lock_guard<std::mutex> lock(m_books);
        if (m_liveSkbs.count(packet) != 0)
            return static_cast<SFakeSkb*>(packet);
    }
    Fault(std::string(service) + " on a packet that is not live (use after free)");
    std::abort();
}

void* CNetcamdrvLayer::SkbData(void* packet)
{
    return LiveSkb(packet, "GigeGetSkbData")->bytes.data();
}

// The length of the whole datagram, UDP header included.
uint32_t CNetcamdrvLayer::SkbLength(void* packet)
{
    return static_cast<uint32_t>(LiveSkb(packet, "GigeTailToData")->bytes.size());
}

uint64_t CNetcamdrvLayer::SkbTimestamp(void* packet)
{
    return LiveSkb(packet, "GigeTimestamp")->timestamp;
}

void CNetcamdrvLayer::FreeSkb(void* packet)
{
    {
        std::lock_guard<std::mutex> lock(m_books);
        // The erase is both test and claim: of two frees of the same packet, only the first finds
        // it.
        if (m_liveSkbs.erase(packet) == 0) {
            m_faults.push_back("GigeKfreeSkb of a packet not live (double free)");
            std::fprintf(stderr, "netcamdrv layer fault: packet freed twice\n");
            std::abort();
        }
        ++m_counts.packetsFreed;
    }
    delete static_cast<SFakeSkb*>(packet);
}

void CNetcamdrvLayer::SpinLock()
{
    // Safe to read before locking: m_owner equals this thread's id only if this thread stored it.
    // Without the check, locking the mutex again would be undefined and would probably hang.
    if (m_owner.load() == std::this_thread::get_id()) {
        Fault("driver lock taken twice by one thread");
        std::abort();
    }
    m_driverLock.lock();
    m_owner.store(std::this_thread::get_id());
    ++t_atomicDepth;
}

void CNetcamdrvLayer::SpinUnlock()
{
    if (m_owner.load() != std::this_thread::get_id()) {
        Fault("driver lock released by a thread that does not hold it");
        std::abort();
    }
    // Depth and owner are reset while the lock is still held; clearing the owner after the unlock
    // could wipe the mark of the next holder.
    --t_atomicDepth;
    m_owner.store(std::thread::id());
    m_driverLock.unlock();
}

// Counts the call and does not wait, so delays in the driver cost tests no time.
void CNetcamdrvLayer::CountUdelay()
{
    std::lock_guard<std::mutex> lock(m_books);
    ++m_counts.udelay;
}

// Messages start with their level, as printk's: SOH and a digit.
void CNetcamdrvLayer::Log(const char* text)
{
    // Level 4 stands in for a message without a prefix, which is also faulted. The digit check
    // keeps level within 0 to 7, the index used below; SOH followed by 3 counts as level 3, and
    // both characters are cut from the logged text.
    int level = 4;
    if (text[0] == '\001' && text[1] >= '0' && text[1] <= '7') {
        level = text[1] - '0';
        text += 2;
    } else {
        Fault(std::string("driver message without a level: ") + text);
    }
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_books);
        ++m_counts.messages[level];
        m_log.emplace_back(text);
        // Swapping empties the slot, so the action runs once, and a message logged by the action
        // itself does not start it again. It runs after m_books is released but in the context of
        // whoever logged, which may be atomic.
        hook.swap(m_messageHook);
    }
    if (hook)
        hook();
}

// There is one slot: a second call before the next message replaces the first action.
void CNetcamdrvLayer::OnNextMessage(std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(m_books);
    m_messageHook = std::move(action);
}

uint32_t CNetcamdrvLayer::MappingOwner(unsigned long address) const
{
    std::lock_guard<std::mutex> lock(m_books);
    auto it = m_callerMappings.find(address);
    // Zero can mean no mapping, because MmapDo never books one for process 0.
    return it == m_callerMappings.end() ? 0 : it->second.owner;
}

// Drops the mappings of one process, as the end of its address space would, and returns how many
// there were. Munmap of such an address afterwards is a fault, while the driver's blocks and the
// process's page charges stay.
size_t CNetcamdrvLayer::ExitProcess(uint32_t process)
{
    std::lock_guard<std::mutex> lock(m_books);
    size_t count = 0;
    for (auto it = m_callerMappings.begin(); it != m_callerMappings.end();) {
        if (it->second.owner != process) {
            ++it;
            continue;
        }
        munmap(reinterpret_cast<void*>(it->first), PageRound(it->second.length));
        it = m_callerMappings.erase(it);
        ++count;
    }
    return count;
}

// Records the request and hands it to the sender. Without a sender (the
// injector) a request counts as sent; failures can be injected.
int CNetcamdrvLayer::PacketResend(GigEDevice* camera, const void* entryPointer, uint32_t repeat)
{
    const auto* entry = static_cast<const MissingPacketEntry*>(entryPointer);
    const auto* first = reinterpret_cast<const unsigned char*>(&entry->firstLowBe);
    const auto* last = reinterpret_cast<const unsigned char*>(&entry->lastLowBe);
    SResendRequest request;
    request.camera = camera->ipAddress;
    // Drawn before the injected failure is tested, so a failed send uses up an id as well.
    request.requestId = GetNextReqID(camera);
    request.blockId = Be16(reinterpret_cast<const unsigned char*>(&entry->blockIdBe));
    // The packet id is a high part above a big-endian low half: firstHigh 1 with bytes 0x00, 0x05
    // gives 0x10005.
    request.firstPacketId = (static_cast<uint32_t>(entry->firstHigh) << 16) | Be16(first);
    request.lastPacketId = (static_cast<uint32_t>(entry->lastHigh) << 16) | Be16(last);
    request.repeat = repeat;
    if (TakeFailure(m_failSends))
        return 0;
    TResendSender sender;
    {
        std::lock_guard<std::mutex> lock(m_books);
        m_resendRequests.push_back(request);
        // Copied so that the sender runs without m_books and may call the layer. The request stays
        // on record even if the sender then reports failure.
        sender = m_sender;
    }
    return !sender || sender(request) ? 1 : 0;
}

int CNetcamdrvLayer::AddToStoredPackets(void* packet, GigEDevice* camera, uint32_t udpOffset, uint32_t length,
                                        const uint32_t header[2])
{
    {
        std::lock_guard<std::mutex> lock(m_books);
        if (m_refuseStored)
            return 0;
    }
    // Never overwrite an entry that was not replayed yet.
    if (camera->storedSize < 2 ||
        GigeRingCount(camera->storedWrite, camera->storedRead, camera->storedSize) >= camera->storedSize - 1)
        return 0;
    // The 16 bytes are the UDP header and the 8-byte packet header behind it. The check keeps
    // payloadBytes below from wrapping.
    if (length < udpOffset + 16)
        return 0;
    SFakeSkb* skb = LiveSkb(packet, "DoAddToStoredPacketsBuffer");
    // storedWrite names the slot filled last, so the new packet goes into the next one. At most
    // storedSize - 1 slots are in use at a time, which keeps a full ring distinct from an empty
    // one.
    const u32 slot = GigeRingNext(camera->storedWrite, camera->storedSize);
    StoredPacketEntry* entry = &camera->stored[slot];
    // A slot already replayed may still hold its packet; it has to be freed before the handle is
    // overwritten, or it would stay live for good.
    if (entry->handle)
        FreeSkb(entry->handle);
    // The two header words are taken as bytes in wire order. Bytes 00 00 00 07 03 01 00 05 give
    // block 7, format 3 and packet 0x10005.
    unsigned char bytes[8];
    std::memcpy(bytes, header, sizeof(bytes));
    entry->format = bytes[4];
    entry->blockId = Be16(bytes + 2);
    entry->packetId = (static_cast<uint32_t>(bytes[5]) << 16) | Be16(bytes + 6);
    entry->payloadBytes = length - udpOffset - 16;
    entry->handle = packet;
    std::memcpy(&entry->blockIdBe, bytes + 2, sizeof(entry->blockIdBe));
    entry->expectedImageSize = camera->expectedImageSize;
    camera->storedWrite = slot;
    camera->lastStoredBlockId = entry->blockId;
    camera->lastStoredPacketId = entry->packetId;
    // From here the ring owns the packet, and the mark stops Hook from freeing it. It is set only
    // after every refusal has been passed.
    skb->stored = true;
    return 1;
}

} // namespace host
} // namespace ovra

// ---- the C services ----------------------------------------------------------

using ovra::host::CNetcamdrvLayer;

extern "C" {

// From here on come the C names the driver's code calls; apart from the plain memory functions
// they hand their arguments to the single layer instance.
void* GigeMallocK(unsigned long size)
{
    return CNetcamdrvLayer::Instance().MallocK(size);
}
void GigeFreeK(void* block)
{
    CNetcamdrvLayer::Instance().FreeK(block);
}
void* GigeKvzalloc(unsigned long size)
{
    return CNetcamdrvLayer::Instance().Kvzalloc(size);
}
void GigeKvfree(void* block)
{
    CNetcamdrvLayer::Instance().Kvfree(block);
}
void* GigeVmalloc(unsigned long size)
{
    return CNetcamdrvLayer::Instance().Vmalloc(size);
}
void GigeVfree(void* block, unsigned long size)
{
    CNetcamdrvLayer::Instance().Vfree(block, size);
}
void* GigeCurrentMm(void)
{
    return CNetcamdrvLayer::Instance().CurrentMm();
}
int GigeCallerMayTune(void)
{
    return CNetcamdrvLayer::Instance().CallerMayTune() ? 1 : 0;
}

// Only the length and the driver's address matter here; the process to map into comes from the
// thread's own mark, and the other arguments are ignored.
unsigned long GigeMmapDo(void*, unsigned long, unsigned long len, unsigned long, void* kaddr)
{
    return CNetcamdrvLayer::Instance().MmapDo(len, kaddr);
}

void GigeMunmap(unsigned long uaddr, unsigned long len)
{
    CNetcamdrvLayer::Instance().Munmap(uaddr, len);
}

void* GigeVmapDo(void* uaddr, unsigned long len, unsigned long* pageoff)
{
    return CNetcamdrvLayer::Instance().VmapDo(reinterpret_cast<unsigned long>(uaddr), len, pageoff);
}

void GigeVunmap(void* kaddr)
{
    CNetcamdrvLayer::Instance().Vunmap(kaddr);
}
int GigePinCharge(void* mm, unsigned long len)
{
    return CNetcamdrvLayer::Instance().PinCharge(mm, len);
}
void GigePinUncharge(void* mm, unsigned long len)
{
    CNetcamdrvLayer::Instance().PinUncharge(mm, len);
}

unsigned long GigeCopyToUser(void* uaddr, const void* src, unsigned long len)
{
    return CNetcamdrvLayer::Instance().CopyToUser(reinterpret_cast<unsigned long>(uaddr), src, len);
}

// The areas must not overlap; GigeMemoryMove is the one for shifting data within a buffer.
void GigeMemoryCopy(void* dst, const void* src, unsigned long len)
{
    std::memcpy(dst, src, len);
}
void GigeMemoryMove(void* dst, const void* src, unsigned long len)
{
    std::memmove(dst, src, len);
}
void GigeMemorySet(void* dst, int byte, unsigned long len)
{
    std::memset(dst, byte, len);
}

void* GigeGetSkbData(void* pkt)
{
    return CNetcamdrvLayer::Instance().SkbData(pkt);
}
u32 GigeTailToData(void* pkt)
{
    return CNetcamdrvLayer::Instance().SkbLength(pkt);
}
u64 GigeTimestamp(void* pkt)
{
    return CNetcamdrvLayer::Instance().SkbTimestamp(pkt);
}
void GigeKfreeSkb(void* pkt)
{
    CNetcamdrvLayer::Instance().FreeSkb(pkt);
}

void GigeSpinLock(void)
{
    CNetcamdrvLayer::Instance().SpinLock();
}
void GigeSpinUnlock(void)
{
    CNetcamdrvLayer::Instance().SpinUnlock();
}
void Udelay(u32)
{
    CNetcamdrvLayer::Instance().CountUdelay();
}
u64 GigeMilliseconds(void)
{
    return CNetcamdrvLayer::Instance().Milliseconds();
}

void GigeDebug(const char* fmt, ...)
{
    // Longer messages are cut to 255 characters. The level prefix stands at the start, so Log
    // still finds it.
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    CNetcamdrvLayer::Instance().Log(text);
}

int DoPacketResend(GigEDevice* camera, MissingPacketEntry* entry, u32 repeat)
{
    return CNetcamdrvLayer::Instance().PacketResend(camera, entry, repeat);
}

// Returns 1 when the ring has taken the packet over and 0 when it is refused and still belongs to
// the caller.
int DoAddToStoredPacketsBuffer(void* pkt, GigEDevice* camera, u32 udpoff, u32 len, const u32 hdr[2])
{
    return CNetcamdrvLayer::Instance().AddToStoredPackets(pkt, camera, udpoff, len, hdr);
}

} // extern "C"
