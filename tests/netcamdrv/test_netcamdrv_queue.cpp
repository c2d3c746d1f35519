// Image queues: images of two cameras assembled from injected packets, taken
// through request 2 and read through the caller's aliased mapping, held and
// popped with the queue invariant checked after every step; user buffers;
// hostile callers.
#include "NetcamdrvFixture.h"

#include <cerrno>

namespace ovra {
namespace test {
namespace {

using CQueueTest = CNetcamdrvTest;

// At this size the 307200 bytes of the first camera's image need 214 payload packets, the last one
// partly filled. The second camera uses 8000 bytes, so its 76800 bytes need 10.
constexpr uint32_t kPacketPayload = 1440;

TEST_F(CQueueTest, TwoCamerasImagesReadThroughTheCallersAliasedMapping)
{
    ASSERT_TRUE(InitDevice(kCameraA, 3));
    ASSERT_TRUE(InitDevice(kCameraB, 3));
    // The two images differ in block id and dimensions, so state mixed up between the cameras
    // would show in the fields compared below.
    const SGvspImage a = CGvspPacketBuilder::Pattern(1, 640, 480);
    const SGvspImage b = CGvspPacketBuilder::Pattern(7, 320, 240);
    SendBlock(kCameraA, a, kPacketPayload);
    SendBlock(kCameraB, b, 8000);
    CheckQueueInvariant(kCameraA);
    CheckQueueInvariant(kCameraB);
    EXPECT_EQ(Pending(kCameraA), 1u);
    EXPECT_EQ(Pending(kCameraB), 1u);

    for (const auto& c : {std::make_pair(kCameraA, &a), std::make_pair(kCameraB, &b)}) {
        _ImageInfo info{};
        ASSERT_TRUE(GetImageInfo(c.first, &info));
        const SGvspImage& image = *c.second;
        EXPECT_EQ(info.ImageId, image.blockId);
        EXPECT_EQ(info.SizeX, image.sizeX);
        EXPECT_EQ(info.SizeY, image.sizeY);
        EXPECT_EQ(info.PixelType, image.pixelFormat);
        // At 8 bits per pixel and without padding, a line has as many bytes as pixels.
        EXPECT_EQ(info.LineSize, image.sizeX);
        EXPECT_EQ(info.RawDataSize, image.payload.size());
        EXPECT_EQ(static_cast<uint64_t>(info.CameraTimestamp), image.timestamp);
        EXPECT_EQ(info.PayloadType, 1u);
        EXPECT_EQ(info.RawData >> 32, 0u) << "caller address below 4 GiB, high word 0";
        EXPECT_EQ(static_cast<uint64_t>(info.Statistics[4]), 1u) << "the image counts itself";
        EXPECT_EQ(static_cast<uint64_t>(info.Statistics[18]), 0u);
        ASSERT_NE(info.RawData, 0u);
        const auto* pixels = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(info.RawData));
        EXPECT_EQ(std::memcmp(pixels, image.payload.data(), image.payload.size()), 0);

        // The caller's view and the driver's buffer are the same pages.
        host.Layer().SpinLock();
        // The lookup and the access to the device's record happen under the driver lock, which the
        // packet path also holds. The driver's own record keeps the kernel address, while the copy
        // given to the caller holds the caller's address, so the two RawData values must differ.
        GigEDevice* device = GigEFindDevice(c.first);
        auto* kernel = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(device->imageInfo[info.Index].RawData));
        EXPECT_NE(reinterpret_cast<uintptr_t>(kernel), static_cast<uintptr_t>(info.RawData));
        // Flipping all bits changes the byte whatever the pattern put there, so the caller's view
        // can't match by chance.
        kernel[5] ^= 0xFF;
        host.Layer().SpinUnlock();
        EXPECT_EQ(pixels[5], static_cast<uint8_t>(image.payload[5] ^ 0xFF));

        // Fetching a record leaves it on the filled list. It is the pop below that gives it back.
        _ImageInfo again{};
        ASSERT_TRUE(GetImageInfo(c.first, &again));
        EXPECT_EQ(again.Index, info.Index) << "two requests 2 without a pop give the same record";
        EXPECT_EQ(static_cast<uint64_t>(again.RawData), static_cast<uint64_t>(info.RawData))
            << "the mapping is reused while the size is unchanged";
        EXPECT_TRUE(Pop(c.first, info.Index));
        CheckQueueInvariant(c.first);
    }
    const auto log = host.Layer().TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "ptrInfo->RawDataSize 307200\n"), log.end());
    // The address is logged by its low 32 bits ("%8x" takes an unsigned int).
    const auto address = std::find_if(log.begin(), log.end(),
                                      [](const std::string& line) { return line.rfind("ptrInfo->RawData ", 0) == 0; });
    ASSERT_NE(address, log.end());
    // The width in "%8x" is a minimum and 32 bits need at most 8 digits, so a longer line would
    // mean that more than the low half of the address was printed.
    EXPECT_LE(address->size(), std::string("ptrInfo->RawData ffffffff\n").size());
}

// A scripted run of queue steps with the invariant checked after each.
TEST_F(CQueueTest, HoldPopClearResetScriptKeepsEveryRecordInExactlyOneList)
{
    // Three records are what the script counts on: the modulo in the refused pop, the full queue
    // after three images and the invalid index 3 all follow from it.
    ASSERT_TRUE(InitDevice(kCameraA, 3));
    uint16_t block = 1;
    // Each call uses a new block id, even when the image ends up dropped. The image is 64 * 8 =
    // 512 bytes, sent as five packets of 100 and one of 12.
    auto image = [&] { SendBlock(kCameraA, CGvspPacketBuilder::Pattern(block++, 64, 8), 100); };
    // Shared by the steps on purpose: the index stored by the successful get is the one held,
    // popped and later popped again.
    _ImageInfo info{};
    struct SStep
    {
        const char* name;
        std::function<bool()> step;
        bool expected;
        // The number of filled records expected after the step. A held record is not among them,
        // so a hold lowers it from 1 to 0, and popping that held record leaves it at 0.
        uint32_t pending;
    };
    const SStep steps[] = {
        {"empty get", [&] { return GetImageInfo(kCameraA, &info); }, false, 0},
        {"image",
         [&] {
             image();
             return true;
         },
         true, 1},
        {"get", [&] { return GetImageInfo(kCameraA, &info); }, true, 1},
        {"hold", [&] { return Hold(kCameraA, info.Index); }, true, 0},
        {"pop not filled nor held", [&] { return Pop(kCameraA, (info.Index + 1) % 3); }, false, 0},
        {"pop held", [&] { return Pop(kCameraA, info.Index); }, true, 0},
        {"three images",
         [&] {
             // With the held record popped, all three records are empty again, so three images
             // fill the queue exactly.
             image();
             image();
             image();
             return true;
         },
         true, 3},
        {"full",
         [&] {
             _GevQueueStateRequest r{};
             r.CameraAddress = kCameraA;
             return K(OVRA_GEV_IS_BUFFER_FULL, &r) == 0 && r.Full == 1;
         },
         true, 3},
        {"fourth image dropped",
         [&] {
             // No empty record is left, so the leader is refused and counted in slot 15. The three
             // filled images stay as they are; the oldest is not overwritten.
             image();
             return true;
         },
         true, 3},
        // Every record was held once: its mark stays, the pop still finds it.
        {"pop refilled once-held", [&] { return Pop(kCameraA, info.Index); }, true, 2},
        {"index past count", [&] { return Pop(kCameraA, 3); }, false, 2},
        {"clear",
         [&] {
             // Two filled records are left at this point. Clearing takes them off the filled list
             // but keeps the queue, whereas the reset after it removes the queue itself.
             _GevCameraRequest r{kCameraA};
             return K(OVRA_GEV_CLEAR_IMAGE_BUFFER, &r) == 0;
         },
         true, 0},
        {"reset",
         [&] {
             _GevCameraRequest r{kCameraA};
             return K(OVRA_GEV_RESET_IMAGE_QUEUE, &r) == 0;
         },
         true, 0},
        {"image without queue",
         [&] {
             // After the reset there is no record to fill, so this leader adds the second count to
             // slot 15.
             image();
             return true;
         },
         true, 0},
        {"re-init",
         [&] {
             // Two records this time, and a last field of 1, where the tests that attach caller
             // memory pass 0. The records start without buffers.
             _GevInitImageQueueRequest r{kCameraA, 2, 1};
             return K(OVRA_GEV_INIT_IMAGE_QUEUE, &r) == 0;
         },
         true, 0},
        {"image before buffers",
         [&] {
             // There is an empty record but it has no buffer. This drop is not counted in slot 15,
             // which is why the total at the end is 2 and not 3.
             image();
             return true;
         },
         true, 0},
        {"buffers",
         [&] {
             // 512 bytes is exactly the size of one scripted image, so a limit that refused an
             // equal size would fail the next step.
             _GevAllocateBuffersRequest r{kCameraA, 512};
             return K(OVRA_GEV_ALLOCATE_BUFFERS, &r) == 0;
         },
         true, 0},
        {"image after re-init",
         [&] {
             image();
             return true;
         },
         true, 1},
    };
    // The steps build on each other, so their order is part of the test, and after one failure the
    // later ones may fail as a result. The names in the messages show which step went wrong first.
    for (const auto& s : steps) {
        EXPECT_EQ(s.step(), s.expected) << s.name;
        EXPECT_EQ(Pending(kCameraA), s.pending) << s.name;
        CheckQueueInvariant(kCameraA);
    }
    // One count dates from before the reset and one from after it, so the statistics must outlive
    // the queue they were counted on.
    EXPECT_EQ(Slot(kCameraA, 15), 2u) << "the leaders on a full queue and without a queue";
}

// Held once, popped, refilled: the record must still be poppable from the
// filled list, or acquisition stops for good.
TEST_F(CQueueTest, RecordHeldOnceCanBePoppedAfterItIsRefilled)
{
    // With a single record there is no spare to hide a lost one: if a pop fails to return it, the
    // next image has nowhere to go.
    ASSERT_TRUE(InitDevice(kCameraA, 1));
    SendBlock(kCameraA, CGvspPacketBuilder::Pattern(1, 16, 4), 64);
    _ImageInfo info{};
    ASSERT_TRUE(GetImageInfo(kCameraA, &info));
    ASSERT_TRUE(Hold(kCameraA, 0));
    ASSERT_TRUE(Pop(kCameraA, 0));
    SendBlock(kCameraA, CGvspPacketBuilder::Pattern(2, 16, 4), 64);
    ASSERT_TRUE(GetImageInfo(kCameraA, &info));
    EXPECT_EQ(info.Held, 1u) << "the mark stays visible";
    // The Held mark is still 1 although the record is now on the filled list. A pop that trusted
    // the mark and searched just the held records would miss it.
    EXPECT_TRUE(Pop(kCameraA, 0));
    SendBlock(kCameraA, CGvspPacketBuilder::Pattern(3, 16, 4), 64);
    ASSERT_TRUE(GetImageInfo(kCameraA, &info));
    // Block 3 could arrive only because the pop above really put the sole record back on the empty
    // list.
    EXPECT_EQ(info.ImageId, 3u);
    CheckQueueInvariant(kCameraA);
}

// The packet path runs in softirq under the driver lock: it never allocates
// or frees an image buffer (the layer fails any sleeping call there). A
// leader whose image does not fit its record's buffer is dropped and
// counted; buffers come and change size only through request 19.
TEST_F(CQueueTest, ImageBuffersComeOnlyFromRequestsNeverFromTheWire)
{
    ASSERT_TRUE(InitDevice(kCameraA, 1, 0));
    SendBlock(kCameraA, CGvspPacketBuilder::Pattern(1, 64, 64), 1000);
    EXPECT_EQ(Pending(kCameraA), 0u) << "no buffer before request 19";
    EXPECT_EQ(Slot(kCameraA, 17), 1u);
    EXPECT_EQ(host.Layer().Ledger().vmallocBlocks, 0u) << "the leader allocated";

    // 4096 bytes, exactly one 64 by 64 image at 8 bits per pixel.
    _GevAllocateBuffersRequest allocate{kCameraA, 64 * 64};
    ASSERT_EQ(K(OVRA_GEV_ALLOCATE_BUFFERS, &allocate), 0);
    SendBlock(kCameraA, CGvspPacketBuilder::Pattern(2, 64, 64), 1000);
    _ImageInfo first{};
    ASSERT_TRUE(GetImageInfo(kCameraA, &first));
    ASSERT_TRUE(Pop(kCameraA, 0));
    // 64 * 32 = 2048 bytes, half the buffer. The record must report the image's size and not the
    // buffer's, and the caller's mapping stays at the same address.
    const SGvspImage smaller = CGvspPacketBuilder::Pattern(3, 64, 32);
    SendBlock(kCameraA, smaller, 1000);
    _ImageInfo same{};
    ASSERT_TRUE(GetImageInfo(kCameraA, &same));
    EXPECT_EQ(same.RawDataSize, smaller.payload.size()) << "a smaller image fits its buffer";
    EXPECT_EQ(static_cast<uint64_t>(same.RawData), static_cast<uint64_t>(first.RawData)) << "mapping kept";
    ASSERT_TRUE(Pop(kCameraA, 0));

    // 128 * 64 = 8192 bytes against a buffer of 4096. The leader is refused as a whole, not
    // clipped, and the count of 2 in slot 17 is made up of this one and the one sent before any
    // buffer existed.
    const SGvspImage bigger = CGvspPacketBuilder::Pattern(4, 128, 64);
    SendBlock(kCameraA, bigger, 1000);
    EXPECT_EQ(Pending(kCameraA), 0u) << "a leader larger than its buffer is dropped";
    EXPECT_EQ(Slot(kCameraA, 17), 2u);
    EXPECT_EQ(host.Layer().Ledger().vmallocBlocks, 1u);
    // The layer notes forbidden calls as faults, so an empty list shows that the packets so far
    // made no sleeping call under the lock.
    EXPECT_EQ(host.Layer().Faults(), std::vector<std::string>{});

    // A new size replaces the buffer and removes the caller's mapping, so addresses from earlier
    // requests are dead from here on. The next get creates a new mapping, and the pixels below are
    // read through that one.
    allocate.BufferSize = static_cast<uint32_t>(bigger.payload.size());
    ASSERT_EQ(K(OVRA_GEV_ALLOCATE_BUFFERS, &allocate), 0);
    host::SLedger ledger = host.Layer().Ledger();
    EXPECT_EQ(ledger.vmallocBlocks, 1u) << "the old buffer was replaced";
    EXPECT_EQ(ledger.callerMappings, 0u) << "and its mapping went with it";
    const SGvspImage next = CGvspPacketBuilder::Pattern(5, 128, 64);
    SendBlock(kCameraA, next, 1000);
    _ImageInfo changed{};
    ASSERT_TRUE(GetImageInfo(kCameraA, &changed));
    EXPECT_EQ(changed.RawDataSize, next.payload.size());
    const auto* pixels = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(changed.RawData));
    EXPECT_EQ(std::memcmp(pixels, next.payload.data(), next.payload.size()), 0);
}

TEST_F(CQueueTest, FailedCallerMappingLeavesTheRecordForTheNextRequest)
{
    ASSERT_TRUE(InitDevice(kCameraA, 2));
    SendBlock(kCameraA, CGvspPacketBuilder::Pattern(1, 32, 32), 512);
    // The caller's mapping is made when the record is first requested, not when the image arrives,
    // so the failure strikes the first get and spares the second.
    host.Layer().FailNextCallerMappings(1);
    _ImageInfo info{};
    EXPECT_FALSE(GetImageInfo(kCameraA, &info));
    const auto log = host.Layer().TakeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "device->imageAddrMap[i].userMemAddr == NULL\n"), log.end());
    // The failed request must not use up the image: the record is still on the filled list and the
    // retry returns it.
    EXPECT_EQ(Pending(kCameraA), 1u);
    EXPECT_TRUE(GetImageInfo(kCameraA, &info));
}

// A caller record address that is not the caller's memory: the request
// fails with EFAULT, as copy_to_user's callers answer; nothing copied, no
// crash, the record stays for the next request.
TEST_F(CQueueTest, BadCallerRecordAddressCopiesNothing)
{
    ASSERT_TRUE(InitDevice(kCameraA, 2));
    SendBlock(kCameraA, CGvspPacketBuilder::Pattern(1, 32, 32), 512);
    _GevGetImageInfoRequest request{};
    request.CameraAddress = kCameraA;
    request.ImageInfoAddress = 0x10;
    // Cleared first so that the EFAULT seen below must come from this request.
    errno = 0;
    EXPECT_EQ(K(OVRA_GEV_GET_IMAGE_INFO, &request), -1) << "a copy that faulted is the request's failure";
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(host.Layer().CopyToUserFaults(), 1u);
    // A null address is refused like any other bad one, and the image is still pending after both
    // attempts.
    request.ImageInfoAddress = 0;
    EXPECT_EQ(K(OVRA_GEV_GET_IMAGE_INFO, &request), -1);
    EXPECT_EQ(Pending(kCameraA), 1u);
}

// Record counts whose arrays would overflow (or exhaust memory) are refused.
TEST_F(CQueueTest, HugeRecordCountsAreRefused)
{
    // The first two counts are large enough to wrap or exhaust an allocation. 4097 records would
    // not come near 32 bits at any ordinary record size, so it takes a limit on the count itself
    // to refuse them.
    for (uint32_t count : {0xFFFFFFFFu, 0x0F0F0F10u, 4097u}) {
        EXPECT_FALSE(InitDevice(kCameraA, count)) << count;
        // A refused device must leave no heap block behind, which covers whatever was allocated
        // before the count was rejected.
        EXPECT_EQ(host.Layer().Ledger().heapBlocks, 0u) << count;
    }
    ASSERT_TRUE(InitDevice(kCameraA, 0)) << "no records: a ready, empty queue";
    _GevCameraRequest reset{kCameraA};
    ASSERT_EQ(K(OVRA_GEV_RESET_IMAGE_QUEUE, &reset), 0);
    // The same limit has to hold when a queue is set up again on an existing device. The request
    // after it shows that the refusal leaves the device able to take a valid count.
    _GevInitImageQueueRequest huge{kCameraA, 0x40000000, 1};
    EXPECT_EQ(K(OVRA_GEV_INIT_IMAGE_QUEUE, &huge), -1);
    _GevInitImageQueueRequest fine{kCameraA, 4, 1};
    EXPECT_EQ(K(OVRA_GEV_INIT_IMAGE_QUEUE, &fine), 0);
    CheckQueueInvariant(kCameraA);
}

class CUserBufferTest : public CNetcamdrvTest
{
protected:
    // Initialises a device, drops the queue that came with it and sets up one whose records take
    // their memory from the caller. Buffers are attached in the order of the sizes, so
    // callerBuffers[i] belongs to record i, which the tests rely on when they index it.
    void AttachQueue(std::initializer_list<uint32_t> sizes)
    {
        ASSERT_TRUE(InitDevice(kCameraA, static_cast<uint32_t>(sizes.size())));
        _GevCameraRequest reset{kCameraA};
        ASSERT_EQ(K(OVRA_GEV_RESET_IMAGE_QUEUE, &reset), 0);
        _GevInitImageQueueRequest queue{kCameraA, static_cast<uint32_t>(sizes.size()), 0};
        ASSERT_EQ(K(OVRA_GEV_INIT_IMAGE_QUEUE, &queue), 0);
        // With caller memory, the allocation request sets the size to use and doesn't create
        // buffers, so it has to fail until each record has one.
        _GevAllocateBuffersRequest early{kCameraA, 1024};
        EXPECT_EQ(K(OVRA_GEV_ALLOCATE_BUFFERS, &early), -1) << "not every record has its buffer";
        for (uint32_t size : sizes) {
            void* buffer = host.Layer().AllocateCallerBuffer(size);
            callerBuffers.push_back(buffer);
            _GevAddUserBufferRequest add{};
            add.CameraAddress = kCameraA;
            add.BufferSize = size;
            add.BufferAddress = reinterpret_cast<uintptr_t>(buffer);
            ASSERT_EQ(K(OVRA_GEV_ADD_USER_BUFFER, &add), 0);
        }
    }
};

// Pinned caller pages count against the caller's RLIMIT_MEMLOCK, and what
// a queue pinned is given back with it.
TEST_F(CUserBufferTest, PinnedBuffersAreChargedAgainstTheLockedMemoryLimit)
{
    // Room for three pages. Charges are counted in whole pages: 4096 and 4000 bytes cost one each,
    // 4097 costs two and would make four, and the single byte then takes the third.
    host.Layer().SetMemlockLimit(3 * 4096);
    ASSERT_TRUE(InitDevice(kCameraA, 3, 0));
    _GevCameraRequest reset{kCameraA};
    ASSERT_EQ(K(OVRA_GEV_RESET_IMAGE_QUEUE, &reset), 0);
    _GevInitImageQueueRequest queue{kCameraA, 3, 0};
    ASSERT_EQ(K(OVRA_GEV_INIT_IMAGE_QUEUE, &queue), 0);
    // The buffer is noted before the request is made, so a refused one is on the list as well. The
    // result is returned, not asserted, because one call is expected to fail.
    auto add = [&](uint32_t size) {
        void* buffer = host.Layer().AllocateCallerBuffer(size);
        callerBuffers.push_back(buffer);
        _GevAddUserBufferRequest request{};
        request.CameraAddress = kCameraA;
        request.BufferSize = size;
        request.BufferAddress = reinterpret_cast<uintptr_t>(buffer);
        return K(OVRA_GEV_ADD_USER_BUFFER, &request) == 0;
    };
    ASSERT_TRUE(add(4096));
    ASSERT_TRUE(add(4000));
    EXPECT_FALSE(add(4097)) << "two pages would pass the limit";
    EXPECT_EQ(host.Layer().Ledger().lockedPages, 2u);
    EXPECT_EQ(host.Layer().Ledger().kernelViews, 2u) << "the refused buffer is not left pinned";
    // The refusal used up neither the last record nor the last page, so a buffer that fits can
    // still take both.
    EXPECT_TRUE(add(1));
    ASSERT_EQ(K(OVRA_GEV_RESET_IMAGE_QUEUE, &reset), 0);
    EXPECT_EQ(host.Layer().Ledger().lockedPages, 0u);
}

// One caller buffer is never more than GIGE_MAX_BUFFER_SIZE, whatever the
// caller's memory (here trusted, as the library's own is): the 32-bit size
// plus the page offset would wrap the mapped size.
TEST_F(CUserBufferTest, OversizedCallerBuffersAreRefusedBeforeAnythingIsPinned)
{
    ASSERT_TRUE(InitDevice(kCameraA, 1));
    _GevCameraRequest reset{kCameraA};
    ASSERT_EQ(K(OVRA_GEV_RESET_IMAGE_QUEUE, &reset), 0);
    _GevInitImageQueueRequest queue{kCameraA, 1, 0};
    ASSERT_EQ(K(OVRA_GEV_INIT_IMAGE_QUEUE, &queue), 0);
    // With the layer's own check of caller memory off, the refusal has to come from the driver's
    // size check.
    host.Layer().SetStrictCallerMemory(false);
    void* buffer = host.Layer().AllocateCallerBuffer(8192);
    callerBuffers.push_back(buffer);
    // The first size is the largest the field can hold and the second is one byte above the limit,
    // which pins down the exact bound.
    for (uint32_t size : {0xFFFFFFFFu, GIGE_MAX_BUFFER_SIZE + 1}) {
        _GevAddUserBufferRequest request{};
        request.CameraAddress = kCameraA;
        request.BufferSize = size;
        // The offset of 100 makes the sum wrap: 100 + 0xFFFFFFFF is 99 in 32 bits, so a size
        // computed that way would look like a tiny mapping. Both ledger counts must be 0, as the
        // check has to come before any page is pinned.
        request.BufferAddress = reinterpret_cast<uintptr_t>(buffer) + 100;
        EXPECT_EQ(K(OVRA_GEV_ADD_USER_BUFFER, &request), -1) << size;
        EXPECT_EQ(host.Layer().Ledger().kernelViews, 0u) << size;
        EXPECT_EQ(host.Layer().Ledger().lockedPages, 0u) << size;
    }
    host.Layer().SetStrictCallerMemory(true);
}

TEST_F(CUserBufferTest, ImagesLandInTheCallersOwnBuffers)
{
    AttachQueue({4096, 4096});
    // 2048 is below both attached buffers and equals the 64 by 32 image sent next, so the request
    // and the leader are both accepted.
    _GevAllocateBuffersRequest sizes{kCameraA, 2048};
    ASSERT_EQ(K(OVRA_GEV_ALLOCATE_BUFFERS, &sizes), 0);
    const SGvspImage image = CGvspPacketBuilder::Pattern(1, 64, 32);
    SendBlock(kCameraA, image, 500);
    _ImageInfo info{};
    ASSERT_TRUE(GetImageInfo(kCameraA, &info));
    // The caller gets its own address back, because the memory is already in its address space and
    // needs no second mapping.
    EXPECT_EQ(static_cast<uint64_t>(info.RawData), reinterpret_cast<uintptr_t>(callerBuffers[info.Index]));
    EXPECT_EQ(std::memcmp(callerBuffers[info.Index], image.payload.data(), image.payload.size()), 0);
    _GevCameraRequest reset{kCameraA};
    ASSERT_EQ(K(OVRA_GEV_RESET_IMAGE_QUEUE, &reset), 0);
    EXPECT_EQ(host.Layer().Ledger().kernelViews, 0u) << "reset unmaps the caller's buffers";
    // The write checks that the reset only unmapped the buffer: had the driver freed it, this
    // would touch released memory.
    std::memset(callerBuffers[0], 1, 4096); // and leaves them to the caller
}

// Each record is checked against its own buffer: a small buffer attached
// last must not let a large image into an earlier record, or the reverse.
TEST_F(CUserBufferTest, EveryRecordIsCheckedAgainstItsOwnBuffer)
{
    AttachQueue({1024, 8192});
    // 4096 would fit the second buffer of 8192 but not the first of 1024, and a size has to suit
    // every record to be accepted.
    _GevAllocateBuffersRequest tooBig{kCameraA, 4096};
    EXPECT_EQ(K(OVRA_GEV_ALLOCATE_BUFFERS, &tooBig), -1) << "above the first record's buffer";
    const SGvspImage image = CGvspPacketBuilder::Pattern(1, 64, 64); // 4096 bytes
    // The leader gets record 0, whose 1024 bytes can't hold 4096, and is dropped. The driver
    // doesn't go on to record 1, although that buffer would be large enough, so nothing is
    // pending.
    SendBlock(kCameraA, image, 1000);
    EXPECT_EQ(Pending(kCameraA), 0u);
    EXPECT_EQ(Slot(kCameraA, 17), 1u) << "record 0's buffer is too small";
    CheckQueueInvariant(kCameraA);
}

} // namespace
} // namespace test
} // namespace ovra
