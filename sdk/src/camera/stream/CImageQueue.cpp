#include "CImageQueue.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ovra {

namespace {

// An image buffer is a mapping of its own: the system hands its pages out
// zeroed and faults each in only when it is first written. Zeroing a heap
// block instead would write every page of every buffer while
// AcquisitionStart waits (tens of milliseconds for a queue of megapixel
// images), and whether the heap hands out fresh pages depends on what the
// process freed before. The engine has the pages faulted in on a thread of
// its own once the first image is in (PrefaultOwnBuffer), so that the
// caller does not pay for them and the images after the first do not fault
// them in one by one. The queue keeps each mapping's extent beside its
// record: nothing is written into the mapping, so sizing the buffers faults
// no page in (a header in front of the buffer would take a whole huge page
// below).

// A mapping of at least a huge page starts on a huge-page boundary and asks
// for huge pages: every whole huge page inside it then comes in with one
// fault instead of 512, which makes the first writes of a multi-megapixel
// buffer several times cheaper, and its reception takes fewer TLB misses.
// The part past the last whole huge page keeps small pages, so that the
// buffer holds no more memory than its size.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

void* MapAnonymous(std::size_t length)
{
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapping == MAP_FAILED ? nullptr : mapping;
}

// `length` bytes from a huge-page boundary, advised for huge pages: a
// mapping a huge page longer, trimmed to the boundary on both ends. Null
// when the memory cannot be had.
void* MapOnHugePages(std::size_t length)
{
    auto* wide = static_cast<uint8_t*>(MapAnonymous(length + kHugePage));
    if (wide == nullptr)
        return nullptr;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t address = reinterpret_cast<uintptr_t>(wide);
    auto* start = reinterpret_cast<uint8_t*>((address + kHugePage - 1) & ~uintptr_t(kHugePage - 1));
    const std::size_t head = static_cast<std::size_t>(start - wide);
    const std::size_t kept = (length + page - 1) / page * page;
    if (head > 0)
        munmap(wide, head);
    munmap(start + kept, length + kHugePage - head - kept);
#ifdef MADV_HUGEPAGE
    // A kernel without transparent huge pages refuses the advice; the
    // buffer then has small pages, as any other.
    madvise(start, length, MADV_HUGEPAGE);
#endif
    return start;
}

// A zeroed buffer of `size` bytes, page aligned; start null when the memory
// cannot be had.
CImageQueue::SMapping MapZeroedBuffer(uint32_t size)
{
    CImageQueue::SMapping mapping;
    void* start = size >= kHugePage ? MapOnHugePages(size) : MapAnonymous(size);
    if (start == nullptr)
        return mapping;
    mapping.start = static_cast<uint8_t*>(start);
    mapping.length = size;
    return mapping;
}

_ImageInfo* ValueOf(const ListNode* node)
{
    return node ? static_cast<_ImageInfo*>(node->value) : nullptr;
}

} // namespace

CImageQueue::CImageQueue()
{
    CreateLists();
}

CImageQueue::~CImageQueue()
{
    Release();
}

bool CImageQueue::CreateLists()
{
    if (m_held && m_filling && m_free && m_ready)
        return true;
    DestroyLists();
    m_held = List_create();
    m_filling = List_create();
    m_free = List_create();
    m_ready = List_create();
    if (m_held && m_filling && m_free && m_ready)
        return true;
    DestroyLists();
    return false;
}

void CImageQueue::DestroyLists()
{
    // The values are records of the array, never owned by the lists.
    List_destroy(m_held);
    List_destroy(m_filling);
    List_destroy(m_free);
    List_destroy(m_ready);
    m_held = m_filling = m_free = m_ready = nullptr;
}

void CImageQueue::FreeOwnBuffers()
{
    CLock lock(m_mappingLock);
    for (_ImageInfo& record : m_records) {
        if (!m_userBuffers)
            FreeOwnBufferLocked(record);
        record.RawData = 0;
        record.RawDataSize = 0;
    }
}

void CImageQueue::FreeOwnBufferLocked(_ImageInfo& record)
{
    record.RawData = 0;
    record.RawDataSize = 0;
    const std::size_t index = static_cast<std::size_t>(&record - m_records.data());
    if (index >= m_mappings.size())
        return;
    if (m_mappings[index].start != nullptr)
        munmap(m_mappings[index].start, m_mappings[index].length);
    m_mappings[index] = SMapping{};
}

bool CImageQueue::Init(uint32_t count, bool ownBuffers)
{
    // A populated queue is emptied completely first: fresh lists, so no node
    // can still point into the array that is about to be rebuilt.
    FreeOwnBuffers();
    DestroyLists();
    m_records.clear();
    m_packetMaps.clear();
    m_userBuffers = !ownBuffers;
    m_setUp = true;
    if (!CreateLists())
        return false;

    try {
        m_records.assign(count, _ImageInfo{});
        m_packetMaps.assign(count, CPacketMap{});
        CLock lock(m_mappingLock);
        m_mappings.assign(count, SMapping{});
    } catch (const std::bad_alloc&) {
        m_records.clear();
        m_packetMaps.clear();
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        m_records[i].Index = i;
        if (List_push_back(m_free, &m_records[i]) != 0) {
            DestroyLists();
            m_records.clear();
            m_packetMaps.clear();
            CreateLists();
            return false;
        }
    }
    return Count(m_free) == count;
}

void CImageQueue::Release()
{
    FreeOwnBuffers();
    DestroyLists();
    m_records.clear();
    m_records.shrink_to_fit();
    m_packetMaps.clear();
    m_packetMaps.shrink_to_fit();
    CLock lock(m_mappingLock);
    m_mappings.clear();
    m_mappings.shrink_to_fit();
}

_ImageInfo* CImageQueue::RecordAt(uint32_t index)
{
    return index < m_records.size() ? &m_records[index] : nullptr;
}

CPacketMap* CImageQueue::PacketMapOf(const _ImageInfo* record)
{
    if (record == nullptr || m_records.empty() || record < &m_records.front() || record > &m_records.back())
        return nullptr;
    return &m_packetMaps[static_cast<std::size_t>(record - m_records.data())];
}

uint16_t CImageQueue::GetPayloadType(uint32_t blockId) const
{
    // The filling list first: after the 16-bit block id wraps, a free or ready
    // record may still carry the same id as the block being filled.
    if (const _ImageInfo* filling = FindFilling(blockId))
        return filling->PayloadType;
    for (const _ImageInfo& record : m_records) {
        if (record.ImageId == blockId)
            return record.PayloadType;
    }
    return NoSuchBlock;
}

_ImageInfo* CImageQueue::FindFilling(uint32_t blockId) const
{
    for (ListNode* node = m_filling ? m_filling->first : nullptr; node; node = node->next) {
        if (ValueOf(node)->ImageId == blockId)
            return ValueOf(node);
    }
    return nullptr;
}

_ImageInfo* CImageQueue::FindFillingOtherThan(uint32_t blockId) const
{
    for (ListNode* node = m_filling ? m_filling->first : nullptr; node; node = node->next) {
        if (ValueOf(node)->ImageId != blockId)
            return ValueOf(node);
    }
    return nullptr;
}

_ImageInfo* CImageQueue::FreeHead() const
{
    return m_free ? ValueOf(m_free->first) : nullptr;
}

_ImageInfo* CImageQueue::ReadyHead() const
{
    return m_ready ? ValueOf(m_ready->first) : nullptr;
}

bool CImageQueue::ToFilling(_ImageInfo* record)
{
    return Move(m_free, FindNode(m_free, record), m_filling);
}

bool CImageQueue::ToReady(_ImageInfo* record)
{
    return Move(m_filling, FindNode(m_filling, record), m_ready);
}

void CImageQueue::RecycleFilling()
{
    MoveAll(m_filling, m_free);
}

bool CImageQueue::Pop(uint32_t index)
{
    const _ImageInfo* record = index < m_records.size() ? &m_records[index] : nullptr;
    if (record == nullptr)
        return false;
    List* from = record->Held ? m_held : m_ready;
    if (!Move(from, FindIndex(from, index), m_free, true))
        return false;
    // Cleared here, or the record would be looked for among the held ones
    // again when it carries its next image.
    m_records[index].Held = 0;
    return true;
}

bool CImageQueue::Hold(uint32_t index)
{
    if (!m_setUp || Count(m_ready) == 0 || index >= m_records.size())
        return false;
    if (!Move(m_ready, FindIndex(m_ready, index), m_held))
        return false;
    m_records[index].Held = 1;
    return true;
}

bool CImageQueue::FillingToFree(_ImageInfo* record)
{
    return Move(m_filling, FindNode(m_filling, record), m_free);
}

void CImageQueue::ClearReady()
{
    // A handed-out record is still being read by the application: recycling
    // it would let the next leader write into the image under its eyes.
    ListNode* node = m_ready ? m_ready->first : nullptr;
    while (node != nullptr) {
        ListNode* next = node->next;
        if (!ValueOf(node)->GivenOut && !Move(m_ready, node, m_free))
            return;
        node = next;
    }
}

bool CImageQueue::IsEmpty() const
{
    return !m_setUp || Count(m_ready) == 0;
}

bool CImageQueue::IsFull() const
{
    return m_setUp && Count(m_free) == 0;
}

uint32_t CImageQueue::ReadyCount() const
{
    return Count(m_ready);
}

uint32_t CImageQueue::FreeCount() const
{
    return Count(m_free);
}

uint32_t CImageQueue::FillingCount() const
{
    return Count(m_filling);
}

uint32_t CImageQueue::HeldCount() const
{
    return Count(m_held);
}

bool CImageQueue::AnyGivenOut() const
{
    for (const _ImageInfo& record : m_records) {
        if (record.GivenOut)
            return true;
    }
    return false;
}

bool CImageQueue::EnsureOwnBuffer(_ImageInfo* record, uint32_t size)
{
    // A record of this queue only: its mapping is kept beside it.
    if (PacketMapOf(record) == nullptr)
        return false;
    if (HasBufferOf(*record, size))
        return true;
    CLock lock(m_mappingLock);
    FreeOwnBufferLocked(*record);
    if (size == 0)
        return false;
    // Zeroed: a packet that never arrives leaves zeros, not old heap contents.
    const SMapping mapping = MapZeroedBuffer(size);
    if (mapping.start == nullptr)
        return false;
    record->RawData = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mapping.start));
    record->RawDataSize = size;
    m_mappings[static_cast<std::size_t>(record - m_records.data())] = mapping;
    return true;
}

bool CImageQueue::CanPrefault()
{
#ifdef MADV_POPULATE_WRITE
    // One look at a small mapping of our own, once: whether the advice
    // brings its pages in (qemu's user mode, for one, accepts it and does
    // nothing).
    static const bool prefaults = [] {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        constexpr std::size_t kPages = 4;
        void* probe = mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (probe == MAP_FAILED)
            return false;
        unsigned char resident[kPages] = {};
        const bool populated = madvise(probe, kPages * page, MADV_POPULATE_WRITE) == 0 &&
                               mincore(probe, kPages * page, resident) == 0 &&
                               std::all_of(resident, resident + kPages, [](unsigned char r) { return (r & 1) != 0; });
        munmap(probe, kPages * page);
        return populated;
    }();
    return prefaults;
#else
    return false;
#endif
}

CImageQueue::EPrefault CImageQueue::PrefaultOwnBuffer(uint32_t index, std::size_t offset, std::size_t length)
{
    CLock lock(m_mappingLock);
    if (index >= m_mappings.size())
        return EPrefault::NoRecord;
    const SMapping& mapping = m_mappings[index];
    if (mapping.start == nullptr || offset >= mapping.length)
        return EPrefault::Done;
    const std::size_t end = std::min(mapping.length, offset + length);
    if (!CanPrefault())
        return EPrefault::Unsupported;
#ifdef MADV_POPULATE_WRITE
    // Faults the pages in writable, as the first write would, and leaves
    // their contents alone: reception may already be writing the buffer.
    if (madvise(mapping.start + offset, end - offset, MADV_POPULATE_WRITE) != 0)
        return errno == EINVAL ? EPrefault::Unsupported : EPrefault::Done;
    return end < mapping.length ? EPrefault::More : EPrefault::Done;
#else
    (void)end;
    return EPrefault::Unsupported;
#endif
}

int CImageQueue::ListMembership(const _ImageInfo* record) const
{
    int lists = 0;
    for (const List* list : {m_held, m_filling, m_free, m_ready}) {
        for (const ListNode* node = list ? list->first : nullptr; node; node = node->next) {
            if (node->value == record)
                ++lists;
        }
    }
    return lists;
}

bool CImageQueue::IsConsistent() const
{
    uint64_t total = 0;
    for (const List* list : {m_held, m_filling, m_free, m_ready}) {
        uint32_t walked = 0;
        for (const ListNode* node = list ? list->first : nullptr; node; node = node->next)
            ++walked;
        if (walked != Count(list))
            return false;
        total += walked;
    }
    if (total != m_records.size())
        return false;
    for (const _ImageInfo& record : m_records) {
        if (ListMembership(&record) != 1)
            return false;
    }
    return true;
}

ListNode* CImageQueue::FindNode(const List* list, const _ImageInfo* record)
{
    for (ListNode* node = list ? list->first : nullptr; node; node = node->next) {
        if (node->value == record)
            return node;
    }
    return nullptr;
}

ListNode* CImageQueue::FindIndex(const List* list, uint32_t index)
{
    for (ListNode* node = list ? list->first : nullptr; node; node = node->next) {
        if (ValueOf(node)->Index == index)
            return node;
    }
    return nullptr;
}

// The node of the target list is made first: when it cannot be allocated the
// record stays where it was instead of falling out of every list.
bool CImageQueue::Move(List* from, ListNode* node, List* to, bool toHead)
{
    if (from == nullptr || node == nullptr || to == nullptr)
        return false;
    if ((toHead ? List_push_front(to, node->value) : List_push_back(to, node->value)) != 0)
        return false;
    List_remove(from, node);
    return true;
}

void CImageQueue::MoveAll(List* from, List* to)
{
    while (from && from->first) {
        if (!Move(from, from->first, to))
            return;
    }
}

uint32_t CImageQueue::Count(const List* list)
{
    return list && list->count > 0 ? static_cast<uint32_t>(list->count) : 0;
}

} // namespace ovra
