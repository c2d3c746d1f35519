// CImageQueue: the record path free → filling → ready → held/free, with the
// invariant that every record is in exactly one list after every step.
#include "stream/CImageQueue.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ovra {
namespace {

class ImageQueue : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_queue.Init(3, true)); }

    // Takes the free head into filling under the block id and completes it.
    _ImageInfo* Complete(uint32_t blockId)
    {
        _ImageInfo* record = m_queue.FreeHead();
        if (record == nullptr)
            return nullptr;
        record->ImageId = blockId;
        record->PayloadType = OVRA_PAYLOAD_TYPE_IMAGE;
        EXPECT_TRUE(m_queue.ToFilling(record));
        EXPECT_EQ(m_queue.FindFilling(blockId), record);
        EXPECT_TRUE(m_queue.ToReady(record));
        EXPECT_TRUE(m_queue.IsConsistent());
        return record;
    }

    CImageQueue m_queue;
};

TEST_F(ImageQueue, InitBuildsIndexedFreeRecords)
{
    EXPECT_EQ(m_queue.RecordCount(), 3u);
    EXPECT_EQ(m_queue.FreeCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(m_queue.RecordAt(i)->Index, i);
    EXPECT_EQ(m_queue.RecordAt(3), nullptr);
    EXPECT_TRUE(m_queue.IsEmpty());
    EXPECT_FALSE(m_queue.IsFull());
    EXPECT_TRUE(m_queue.IsConsistent());
}

TEST_F(ImageQueue, RecordTravelsThroughEveryListAndBack)
{
    _ImageInfo* record = Complete(7);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(m_queue.ReadyHead(), record);
    EXPECT_EQ(m_queue.ReadyCount(), 1u);
    EXPECT_FALSE(m_queue.IsEmpty());

    ASSERT_TRUE(m_queue.Hold(record->Index));
    EXPECT_EQ(record->Held, 1u);
    EXPECT_EQ(m_queue.HeldCount(), 1u);
    EXPECT_TRUE(m_queue.IsConsistent());

    ASSERT_TRUE(m_queue.Pop(record->Index));
    EXPECT_EQ(record->Held, 0u) << "a returned record must not be looked for among the held ones again";
    EXPECT_EQ(m_queue.FreeCount(), 3u);
    EXPECT_TRUE(m_queue.IsConsistent());

    // The same record carries a new image and is popped from ready.
    _ImageInfo* again = nullptr;
    for (uint32_t block = 8; again != record; ++block) {
        again = Complete(block);
        ASSERT_NE(again, nullptr);
        if (again != record) {
            ASSERT_TRUE(m_queue.Pop(again->Index));
        }
    }
    EXPECT_TRUE(m_queue.Pop(record->Index));
    EXPECT_TRUE(m_queue.IsConsistent());
}

// The next block fills the buffer the application gave back last, whose
// lines are still in the caches, not the one given back longest ago; the
// same from the ready list and from the held list.
TEST_F(ImageQueue, RecordGivenBackIsTheNextToFill)
{
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "given back from held" : "given back from ready");
        _ImageInfo* record = Complete(held ? 11 : 10);
        ASSERT_NE(record, nullptr);
        ASSERT_NE(m_queue.FreeHead(), nullptr) << "other records are free before it";
        if (held) {
            ASSERT_TRUE(m_queue.Hold(record->Index));
        }
        ASSERT_TRUE(m_queue.Pop(record->Index));
        EXPECT_EQ(m_queue.FreeHead(), record);
        EXPECT_EQ(m_queue.FreeCount(), 3u);
        EXPECT_TRUE(m_queue.IsConsistent());
    }
}

TEST_F(ImageQueue, MovesOfRecordsNotInTheSourceListFail)
{
    _ImageInfo* record = m_queue.FreeHead();
    EXPECT_FALSE(m_queue.ToReady(record));
    EXPECT_FALSE(m_queue.Pop(record->Index));
    EXPECT_FALSE(m_queue.Hold(record->Index)) << "ready list empty";
    EXPECT_FALSE(m_queue.Pop(99));
    ASSERT_TRUE(m_queue.ToFilling(record));
    EXPECT_FALSE(m_queue.ToFilling(record));
    EXPECT_TRUE(m_queue.IsConsistent());
}

TEST_F(ImageQueue, FillingBlockShadowsAStaleRecordWithTheSameId)
{
    EXPECT_EQ(m_queue.GetPayloadType(5), CImageQueue::NoSuchBlock);
    // A ready record from before the 16-bit block id wrapped ...
    _ImageInfo* stale = Complete(5);
    stale->PayloadType = OVRA_PAYLOAD_TYPE_CHUNK;
    // ... and the block of that id being filled now.
    _ImageInfo* filling = m_queue.FreeHead();
    filling->ImageId = 5;
    filling->PayloadType = OVRA_PAYLOAD_TYPE_IMAGE;
    ASSERT_TRUE(m_queue.ToFilling(filling));
    EXPECT_EQ(m_queue.GetPayloadType(5), OVRA_PAYLOAD_TYPE_IMAGE);
    EXPECT_EQ(m_queue.FindFilling(5), filling);
}

TEST_F(ImageQueue, FullQueueRecyclesItsFillingRecords)
{
    for (uint32_t block = 1; block <= 3; ++block) {
        _ImageInfo* record = m_queue.FreeHead();
        record->ImageId = block;
        ASSERT_TRUE(m_queue.ToFilling(record));
    }
    EXPECT_TRUE(m_queue.IsFull());
    m_queue.RecycleFilling();
    EXPECT_EQ(m_queue.FreeCount(), 3u);
    EXPECT_EQ(m_queue.FillingCount(), 0u);
    EXPECT_TRUE(m_queue.IsConsistent());
}

TEST_F(ImageQueue, ClearReadyKeepsTheImageTheApplicationHas)
{
    _ImageInfo* out = Complete(1);
    Complete(2);
    out->GivenOut = 1;
    EXPECT_TRUE(m_queue.AnyGivenOut());
    m_queue.ClearReady();
    EXPECT_EQ(m_queue.ReadyCount(), 1u);
    EXPECT_EQ(m_queue.ReadyHead(), out);
    EXPECT_TRUE(m_queue.IsConsistent());
}

TEST_F(ImageQueue, QueueThatIsNotSetUpIsEmptyAndNeverFull)
{
    for (uint32_t block = 1; block <= 3; ++block)
        Complete(block);
    m_queue.SetSetUp(false);
    EXPECT_TRUE(m_queue.IsEmpty());
    EXPECT_FALSE(m_queue.IsFull());
    EXPECT_FALSE(m_queue.Hold(0));
}

// Under ASan: the old buffers are freed, no list node points into the old
// array, and the caller's buffers are never freed.
TEST_F(ImageQueue, InitOnAPopulatedQueueReleasesAndRebuilds)
{
    ASSERT_TRUE(m_queue.EnsureOwnBuffer(m_queue.RecordAt(0), 1000));
    Complete(1);
    ASSERT_TRUE(m_queue.Hold(0));
    ASSERT_TRUE(m_queue.Init(5, false));
    EXPECT_EQ(m_queue.RecordCount(), 5u);
    EXPECT_EQ(m_queue.FreeCount(), 5u);
    EXPECT_EQ(m_queue.HeldCount() + m_queue.ReadyCount() + m_queue.FillingCount(), 0u);
    EXPECT_TRUE(m_queue.HasUserBuffers());
    EXPECT_TRUE(m_queue.IsConsistent());

    std::vector<uint8_t> callerBuffer(64);
    m_queue.RecordAt(0)->RawData = reinterpret_cast<uintptr_t>(callerBuffer.data());
    ASSERT_TRUE(m_queue.Init(2, true));
    EXPECT_FALSE(m_queue.HasUserBuffers());
    EXPECT_EQ(m_queue.RecordAt(0)->RawData, 0u);
    ASSERT_TRUE(m_queue.Init(0, true));
    EXPECT_EQ(m_queue.RecordCount(), 0u);
    EXPECT_TRUE(m_queue.IsFull());
}

TEST_F(ImageQueue, OwnBuffersAreReallocatedOnlyWhenTheSizeChanges)
{
    _ImageInfo* record = m_queue.RecordAt(1);
    ASSERT_TRUE(m_queue.EnsureOwnBuffer(record, 4096));
    const uint64_t first = record->RawData;
    EXPECT_EQ(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(first))[4095], 0) << "zeroed";
    ASSERT_TRUE(m_queue.EnsureOwnBuffer(record, 4096));
    EXPECT_EQ(record->RawData, first);
    ASSERT_TRUE(m_queue.EnsureOwnBuffer(record, 100));
    EXPECT_EQ(record->RawDataSize, 100u);
    EXPECT_FALSE(m_queue.EnsureOwnBuffer(record, 0));
    EXPECT_EQ(record->RawData, 0u);
    EXPECT_EQ(record->RawDataSize, 0u);
}

long MinorFaultsOfThisThread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Sizing the buffers (AcquisitionStart does it) must not write them: every
// page written there is a page fault the start waits for, before any image
// has arrived. They still read as zeros.
TEST(ImageQueueBuffers, SizingLargeBuffersLeavesTheirPagesUntouched)
{
    constexpr uint32_t kRecords = 8;
    constexpr uint32_t kSize = 8u << 20;
    constexpr long kPages = long(kRecords) * (kSize / 4096);
    CImageQueue queue;
    ASSERT_TRUE(queue.Init(kRecords, true));
    const long before = MinorFaultsOfThisThread();
    for (uint32_t i = 0; i < kRecords; ++i) {
        ASSERT_TRUE(queue.EnsureOwnBuffer(queue.RecordAt(i), kSize));
        EXPECT_EQ(queue.RecordAt(i)->RawData % 64, 0u) << "record " << i;
    }
    const long faults = MinorFaultsOfThisThread() - before;
    EXPECT_LT(faults, kPages / 4) << "pages written while sizing " << kRecords << " buffers of " << kSize << " bytes";
    for (uint32_t i = 0; i < kRecords; ++i) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(queue.RecordAt(i)->RawData));
        EXPECT_EQ(bytes[0] | bytes[kSize / 2] | bytes[kSize - 1], 0) << "record " << i;
    }
    // Resized after the first images wrote them: fresh pages again, zeroed,
    // whatever the process freed meanwhile.
    for (uint32_t i = 0; i < kRecords; ++i)
        std::memset(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(queue.RecordAt(i)->RawData)), 0xA5, kSize);
    const long again = MinorFaultsOfThisThread();
    for (uint32_t i = 0; i < kRecords; ++i)
        ASSERT_TRUE(queue.EnsureOwnBuffer(queue.RecordAt(i), kSize - 4096));
    EXPECT_LT(MinorFaultsOfThisThread() - again, kPages / 4) << "pages written while sizing them again";
    for (uint32_t i = 0; i < kRecords; ++i) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(queue.RecordAt(i)->RawData));
        EXPECT_EQ(bytes[0] | bytes[kSize / 2] | bytes[kSize - 4097], 0) << "record " << i;
    }
}

// Pages of the buffer (from the page it starts in) that are not in memory.
std::size_t PagesOut(const uint8_t* buffer, std::size_t size)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(buffer) & ~uintptr_t(page - 1);
    const std::size_t length = reinterpret_cast<uintptr_t>(buffer) + size - start;
    std::vector<unsigned char> resident((length + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(start), length, resident.data()) != 0)
        return resident.size();
    return static_cast<std::size_t>(
        std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) == 0; }));
}

// The prefault brings an own buffer's pages in piece by piece, as writing
// would, and leaves what reception may already have written; records
// without an own buffer have nothing to bring in, and past the records or
// after a release there is nothing left at all.
TEST(ImageQueueBuffers, PrefaultBringsTheOwnBufferInAndKeepsItsBytes)
{
    constexpr std::size_t kPiece = 1u << 20;
    constexpr uint32_t kSize = 3 * kPiece + 100; // four pieces
    CImageQueue queue;
    ASSERT_TRUE(queue.Init(2, true));
    ASSERT_TRUE(queue.EnsureOwnBuffer(queue.RecordAt(0), kSize));
    auto* bytes = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(queue.RecordAt(0)->RawData));
    const std::size_t pages = kSize / 4096;
    // Looked at before the writes: one write may bring a whole huge page in.
    ASSERT_GT(PagesOut(bytes, kSize), pages * 3 / 4) << "the pages came in before the prefault";
    bytes[0] = 0x11;
    bytes[kSize - 1] = 0x22;

    std::vector<CImageQueue::EPrefault> steps;
    for (std::size_t offset = 0; steps.empty() || steps.back() == CImageQueue::EPrefault::More; offset += kPiece)
        steps.push_back(queue.PrefaultOwnBuffer(0, offset, kPiece));
    if (steps.back() == CImageQueue::EPrefault::Unsupported)
        GTEST_SKIP() << "the system cannot fault pages in ahead";
    using E = CImageQueue::EPrefault;
    EXPECT_EQ(steps, (std::vector<E>{E::More, E::More, E::More, E::Done}));

    EXPECT_LT(PagesOut(bytes, kSize), pages / 4) << "pages the first image would still fault in";
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[kSize - 1], 0x22);

    EXPECT_EQ(queue.PrefaultOwnBuffer(1, 0, kPiece), E::Done) << "a record without a buffer";
    EXPECT_EQ(queue.PrefaultOwnBuffer(2, 0, kPiece), E::NoRecord);
    CImageQueue callers;
    ASSERT_TRUE(callers.Init(1, false));
    EXPECT_EQ(callers.PrefaultOwnBuffer(0, 0, kPiece), E::Done) << "the caller's buffers are never touched";
    queue.Release();
    EXPECT_EQ(queue.PrefaultOwnBuffer(0, 0, kPiece), E::NoRecord);
}

// The start of the mapping that holds `address`, and its flags (the VmFlags
// line of /proc/self/smaps); empty flags when none holds it.
struct SMappingFlags
{
    uintptr_t start = 0;
    std::string flags;
};

SMappingFlags FlagsOfMappingAt(const void* address)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    SMappingFlags found;
    while (std::getline(smaps, line)) {
        unsigned long long start = 0, end = 0;
        char dash = 0;
        std::istringstream fields(line);
        if (fields >> std::hex >> start >> dash >> end && dash == '-') {
            inside = at >= start && at < end;
            if (inside)
                found.start = static_cast<uintptr_t>(start);
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            found.flags = line + " ";
            return found;
        }
    }
    return {};
}

// Whether a mapping of our own that asks for huge pages shows the request in
// its flags (qemu's user mode, for one, accepts the advice and passes it on
// to nobody).
bool SystemKeepsHugePageAdvice()
{
#ifdef MADV_HUGEPAGE
    constexpr std::size_t kLength = std::size_t(4) << 20;
    void* probe = mmap(nullptr, kLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED)
        return false;
    const bool kept = madvise(probe, kLength, MADV_HUGEPAGE) == 0 &&
                      FlagsOfMappingAt(probe).flags.find(" hg ") != std::string::npos;
    munmap(probe, kLength);
    return kept;
#else
    return false;
#endif
}

// A buffer of several huge pages lies in a mapping that asks for huge pages
// and holds the huge page the buffer starts in whole, so that its pages come
// in a huge page at a time; a smaller one is left to small pages.
TEST(ImageQueueBuffers, LargeBuffersAreMappedForHugePages)
{
    if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0)
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    if (!SystemKeepsHugePageAdvice())
        GTEST_SKIP() << "the system does not keep the advice to use huge pages";
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    CImageQueue queue;
    ASSERT_TRUE(queue.Init(2, true));
    ASSERT_TRUE(queue.EnsureOwnBuffer(queue.RecordAt(0), 5u << 20));
    ASSERT_TRUE(queue.EnsureOwnBuffer(queue.RecordAt(1), 1u << 20));
    const auto* large = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(queue.RecordAt(0)->RawData));
    const auto* small = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(queue.RecordAt(1)->RawData));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 64, 0u);
    EXPECT_EQ(PagesOut(large, 5u << 20), (5u << 20) / 4096) << "sizing brought pages in";

    const SMappingFlags largeMapping = FlagsOfMappingAt(large);
    ASSERT_FALSE(largeMapping.flags.empty()) << "no mapping holds the buffer";
    EXPECT_NE(largeMapping.flags.find(" hg "), std::string::npos) << largeMapping.flags;
    EXPECT_LE(largeMapping.start, reinterpret_cast<uintptr_t>(large) & ~(kHugePage - 1))
        << "the huge page the buffer starts in is not inside its mapping";
    EXPECT_EQ(large[0] | large[(5u << 20) - 1], 0);

    const SMappingFlags smallMapping = FlagsOfMappingAt(small);
    ASSERT_FALSE(smallMapping.flags.empty());
    EXPECT_EQ(smallMapping.flags.find(" hg "), std::string::npos) << smallMapping.flags;
}

TEST_F(ImageQueue, ReleaseLeavesAQueueThatRefusesEverything)
{
    m_queue.Release();
    EXPECT_EQ(m_queue.RecordCount(), 0u);
    EXPECT_EQ(m_queue.FreeHead(), nullptr);
    EXPECT_EQ(m_queue.ReadyHead(), nullptr);
    EXPECT_FALSE(m_queue.Pop(0));
    EXPECT_EQ(m_queue.FindFilling(0), nullptr);
    m_queue.RecycleFilling();
    m_queue.ClearReady();
    EXPECT_TRUE(m_queue.Init(1, true));
    EXPECT_TRUE(m_queue.IsConsistent());
}

} // namespace
} // namespace ovra
