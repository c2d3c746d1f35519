// CImageQueue: the image records of one camera and the four lists that say
// where each record is on its way: free → filling (leader) → ready (trailer)
// → given out (the application) → free again, or held → free.
//
// Invariant: every record of the array is in exactly one of the four lists.
// Moves append to the tail of the target list and never lose a record: the
// new node is made before the old one is removed. A record the application
// gives back goes to the head of the free list instead, so the next block
// fills the buffer that was read last: its lines are still in the
// processor's caches, where the least recently used of a queue of
// megapixel buffers is not (writing it anew missed the cache on every line,
// which made the copy of each payload several times dearer).
//
// Each record has a map of the payload packets its block has received, kept
// beside the record (the record's layout is shared with the drivers).
//
// The owning engine serialises every call, with one exception: the pages
// of the own buffers may be faulted in (PrefaultOwnBuffer) from another
// thread at any time. The mapping lock makes that safe: every map and unmap
// of an own buffer happens under it, so a buffer is never unmapped while its
// pages are being faulted in, and its address never names another mapping.
#ifndef OVRA_CIMAGEQUEUE_H
#define OVRA_CIMAGEQUEUE_H

#include "ThreadSafety.h"

#include "CPacketMap.h"
#include "OpticoreRecords.h"
#include "dlist.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace ovra {

// The payload buffer of a record (the record carries it as a 64-bit number).
inline uint8_t* BufferOf(const _ImageInfo& record)
{
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(record.RawData));
}

class CImageQueue
{
public:
    // Block-id look-up result when no record carries the block.
    static constexpr uint16_t NoSuchBlock = 1234;

    CImageQueue();
    ~CImageQueue();
    CImageQueue(const CImageQueue&) = delete;
    CImageQueue& operator=(const CImageQueue&) = delete;

    // Releases what the queue holds (own buffers freed), then builds `count`
    // zeroed free records. False when the lists cannot hold them (the queue is
    // then empty).
    bool Init(uint32_t count, bool ownBuffers);
    // Frees own buffers, the lists and the records.
    void Release();

    uint32_t RecordCount() const { return static_cast<uint32_t>(m_records.size()); }
    _ImageInfo* RecordAt(uint32_t index);
    // The received-packet map of a record of this queue; null for any other.
    CPacketMap* PacketMapOf(const _ImageInfo* record);

    // Payload type of the block's filling record, else of the first record
    // carrying that block id; NoSuchBlock when none does.
    uint16_t GetPayloadType(uint32_t blockId) const;
    _ImageInfo* FindFilling(uint32_t blockId) const;
    // A filling record of another block than this one; null when none.
    _ImageInfo* FindFillingOtherThan(uint32_t blockId) const;
    _ImageInfo* FreeHead() const;
    _ImageInfo* ReadyHead() const;
    bool ToFilling(_ImageInfo* record);
    bool ToReady(_ImageInfo* record);
    void RecycleFilling();
    // One filling record back to free (its block was refused on a repeat).
    bool FillingToFree(_ImageInfo* record);
    // Gives the record with that index back to the head of the free list
    // (the next block fills it), from the held list when it was held (its
    // held flag is cleared), else from ready.
    bool Pop(uint32_t index);
    bool Hold(uint32_t index);
    // Every ready record that the application does not have goes back to
    // free; one that was handed out stays until it is given back.
    void ClearReady();
    bool IsEmpty() const;
    bool IsFull() const;
    uint32_t ReadyCount() const;
    bool AnyGivenOut() const;

    bool IsSetUp() const { return m_setUp; }
    void SetSetUp(bool setUp) { m_setUp = setUp; }
    bool HasUserBuffers() const { return m_userBuffers; }

    // Own buffers: gives the record a zeroed buffer of `size` bytes unless it
    // already has one of that size. False (record without buffer, size 0)
    // when the memory cannot be had.
    bool EnsureOwnBuffer(_ImageInfo* record, uint32_t size);
    // Whether the record has a buffer of `size` bytes, which EnsureOwnBuffer
    // keeps as it is.
    static bool HasBufferOf(const _ImageInfo& record, uint32_t size)
    {
        return record.RawData != 0 && record.RawDataSize == size;
    }

    // Faults in the pages of `length` bytes from `offset` (a multiple of the
    // page size) of the own buffer of record `index`, so that reception does
    // not fault them one by one while the first image comes in. Any thread,
    // any time; the contents stay as they are.
    enum class EPrefault {
        More,       // the buffer goes on beyond this piece
        Done,       // the buffer ends here, or the record has no own buffer
        NoRecord,   // no record of that index
        Unsupported // the system cannot fault pages in ahead
    };
    EPrefault PrefaultOwnBuffer(uint32_t index, std::size_t offset, std::size_t length);
    // Whether this system faults pages in ahead at all: kernels before 5.14
    // refuse the advice, and an emulator may take it and do nothing.
    static bool CanPrefault();

    // One own buffer's mapping (null when none): the buffer is its start.
    struct SMapping
    {
        uint8_t* start = nullptr;
        std::size_t length = 0;
    };

    // For checks: how many of the four lists hold the record (1 when sound),
    // and whether every record is in exactly one list and the counts add up.
    int ListMembership(const _ImageInfo* record) const;
    bool IsConsistent() const;
    uint32_t FreeCount() const;
    uint32_t FillingCount() const;
    uint32_t HeldCount() const;

private:
    bool CreateLists();
    void DestroyLists();
    void FreeOwnBuffers();
    // Unmaps the record's own buffer.
    void FreeOwnBufferLocked(_ImageInfo& record) REQUIRES(m_mappingLock);
    static ListNode* FindNode(const List* list, const _ImageInfo* record);
    static ListNode* FindIndex(const List* list, uint32_t index);
    static bool Move(List* from, ListNode* node, List* to, bool toHead = false);
    static void MoveAll(List* from, List* to);
    static uint32_t Count(const List* list);

    std::vector<_ImageInfo> m_records;
    std::vector<CPacketMap> m_packetMaps; // one per record, same index
    List* m_held = nullptr;
    List* m_filling = nullptr;
    List* m_free = nullptr;
    List* m_ready = nullptr;
    bool m_setUp = true;
    bool m_userBuffers = false;
    // The own buffers' mappings, one per record (same index), for
    // PrefaultOwnBuffer; guarded like every map and unmap.
    std::vector<SMapping> m_mappings GUARDED_BY(m_mappingLock);
    COvraMutex m_mappingLock{ELockLevel::ImageQueueMapping, "CImageQueue::m_mappingLock"};
};

} // namespace ovra

#endif
