// Image hand-over against an image engine the test controls: records the
// engine frees once they are given back, holds it refuses, chunk records
// nobody can read.
#include "ConnectFixture.h"

#include "stream/CImageInfo.h"
#include "stream/CAddressedImageEngine.h"
#include "stream/CImageEngines.h"

#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace ovra::test {
namespace {

// Hands out heap records and frees each one the moment it is given back, as
// an engine does with the records of a camera it has forgotten.
class CFreeingEngine : public CAddressedImageEngine
{
public:
    // A record sits in one container at a time and a popped one sits in neither, so the two loops
    // delete what is left exactly once.
    ~CFreeingEngine() override
    {
        for (_ImageInfo* r : m_out)
            delete r;
        for (_ImageInfo* r : m_ready)
            delete r;
    }

    // Queues a record of the given payload type and geometry.
    void Queue(uint16_t payloadType, uint32_t index, uint32_t width)
    {
        // Value-initialised, so fields not set below do not start with stray memory; the tests
        // later read Held from such a record.
        auto* record = new _ImageInfo{};
        record->Index = index;
        record->ImageId = index + 1;
        record->PayloadType = payloadType;
        record->SizeX = width;
        record->SizeY = 2;
        // The record is filled before the lock is taken, since nobody else can see it until it is
        // in the queue.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ready.push_back(record);
    }
    void RefuseHolds(bool refuse)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refuseHolds = refuse;
    }
    int Calls(const std::string& what) const
    {
        // A lookup with find keeps the method const and answers 0 for a call that was never made,
        // without adding an entry.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_calls.find(what);
        return it == m_calls.end() ? 0 : it->second;
    }
    // Looks up the address only and never reads through it, so it may be asked about a record that
    // has already been deleted.
    bool IsOut(const _ImageInfo* record) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_out.count(const_cast<_ImageInfo*>(record)) != 0;
    }

    bool Start() override { return true; }
    void Stop() override {}
    uint16_t GetStreamPort() override { return 51234; }
    bool InitDevice(uint32_t, uint32_t, uint32_t) override { return true; }
    bool ExitDevice(uint32_t) override { return true; }
    std::shared_ptr<IImageStream> StreamOfUnknownCamera() override { return BindStream(0, nullptr); }
    // Moves the front record from the waiting queue to the set of those handed out; the engine
    // still owns it. With nothing waiting the call is still counted, and the caller gets false and
    // a null record. The device argument is ignored: one queue serves all.
    bool GetImageInfo(uint32_t, _ImageInfo*& record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_calls["get"];
        record = nullptr;
        if (m_ready.empty())
            return false;
        record = m_ready.front();
        m_ready.pop_front();
        m_out.insert(record);
        return true;
    }
    bool PopImage(uint32_t, _ImageInfo* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted before the check, so refused calls show up too. A test that sees the count
        // unchanged knows that the call never got as far as the engine.
        ++m_calls["pop"];
        // Only records this engine handed out; the memory is gone afterwards.
        if (m_out.erase(record) == 0)
            return false;
        delete record;
        return true;
    }
    bool HoldImage(uint32_t, _ImageInfo* record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_calls["hold"];
        // Only answers yes or no: the record is not changed and stays in the handed-out set until
        // it is popped.
        return !m_refuseHolds && m_out.count(record) != 0;
    }
    bool ClearImageBuffer(uint32_t) override { return true; }
    bool IsBufferEmpty(uint32_t) override { return false; }
    bool IsBufferFull(uint32_t) override { return false; }
    uint32_t GetPendingImagesCount(uint32_t) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<uint32_t>(m_ready.size());
    }
    bool SetApiParameter(uint32_t, uint32_t) override { return false; }
    uint64_t GetApiParameter(uint32_t) override { return 0; }
    uint64_t GetDeviceStatistic(uint32_t, uint32_t) override { return 0; }
    bool SetDeviceParameter(uint32_t, uint32_t, uint32_t) override { return true; }
    std::string GetDriverVersion() override { return {}; }
    bool ResetImageQueue(uint32_t) override { return true; }
    bool InitImageQueue(uint32_t, uint32_t, bool) override { return true; }
    bool AddToUserImageQueue(uint32_t, uintptr_t, uint32_t) override { return false; }
    bool AllocateBuffers(uint32_t, uint32_t) override { return true; }

private:
    // Mutable so that the const queries can lock it as well.
    mutable std::mutex m_mutex;
    std::deque<_ImageInfo*> m_ready;
    std::set<_ImageInfo*> m_out;
    std::map<std::string, int> m_calls;
    bool m_refuseHolds = false;
};

// Runs the connect fixture with the freeing engine in place of the GEV image engine, so that each
// test decides which records arrive and can count the calls that reach the engine.
class CHandOverTest : public CConnectTest
{
protected:
    void SetUp() override
    {
        CConnectTest::SetUp();
        // A failed ASSERT in the base set-up only returns from that function, so without this
        // check the engine would be replaced on a half-built fixture.
        if (HasFatalFailure())
            return;
        auto fake = std::make_unique<CFreeingEngine>();
        // Taken before the move, which leaves the unique_ptr empty.
        engine = fake.get();
        ASSERT_TRUE(ReplaceGevImageEngine(api, std::move(fake)));
    }

    // Null when the camera is not found or the connect fails, so callers assert the result before
    // using it.
    IDevice* Connected()
    {
        IDevice* device = FindCamera();
        if (device == nullptr || !device->Connect())
            return nullptr;
        return device;
    }

    CFreeingEngine* engine = nullptr; // owned by the camera API
};

TEST_F(CHandOverTest, GivenBackImageKeepsNoRecordTheEngineFreed)
{
    IDevice* device = Connected();
    ASSERT_NE(device, nullptr);
    engine->Queue(OVRA_PAYLOAD_TYPE_IMAGE, 0, 64);

    IImageInfo* image = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&image));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetSizeX(), 64u);
    ASSERT_TRUE(device->PopImage(image));
    EXPECT_EQ(engine->Calls("pop"), 1);

    // The record is gone: nothing may reach it through the image info.
    EXPECT_EQ(static_cast<CImageInfo*>(image)->GetImageRecord(), nullptr);
    EXPECT_EQ(image->GetSizeX(), 0u);
    EXPECT_FALSE(device->PopImage(image)) << "a second give-back";
    EXPECT_FALSE(device->HoldImage(image)) << "a hold after the give-back";
    // The engine counts refused calls as well, so an unchanged 1 shows that the second give-back
    // was turned down before it got there.
    EXPECT_EQ(engine->Calls("pop"), 1);
    EXPECT_EQ(engine->Calls("hold"), 0);

    // The image info serves the next image.
    engine->Queue(OVRA_PAYLOAD_TYPE_IMAGE, 1, 96);
    IImageInfo* next = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&next));
    // The same object comes back, now showing the second record: width 96 after the 0 it gave
    // while empty.
    EXPECT_EQ(next, image);
    EXPECT_EQ(next->GetSizeX(), 96u);
    EXPECT_TRUE(device->PopImage(next));
    device->Disconnect();
}

TEST_F(CHandOverTest, HeldImageStaysUntilItIsGivenBack)
{
    IDevice* device = Connected();
    ASSERT_NE(device, nullptr);
    engine->Queue(OVRA_PAYLOAD_TYPE_IMAGE, 0, 64);
    engine->Queue(OVRA_PAYLOAD_TYPE_IMAGE, 1, 96);

    IImageInfo* held = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&held));
    // Kept as an address of its own, to ask the engine about the record after the image info has
    // let go of it.
    const _ImageInfo* heldRecord = static_cast<CImageInfo*>(held)->GetImageRecord();
    ASSERT_TRUE(device->HoldImage(held));
    // The test engine never writes this field, so the mark comes from the library's side of the
    // hold.
    EXPECT_EQ(heldRecord->Held, 1u);
    EXPECT_EQ(engine->Calls("hold"), 1);

    IImageInfo* current = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&current));
    EXPECT_NE(current, held) << "a hold starts a new current image info";
    EXPECT_EQ(held->GetSizeX(), 64u);
    EXPECT_EQ(current->GetSizeX(), 96u);
    EXPECT_FALSE(device->HoldImage(held)) << "only the current image can be held";

    // Giving back the current image must not take the held one along: after this pop the 64-wide
    // record is still out, and only the second pop frees it.
    EXPECT_TRUE(device->PopImage(current));
    EXPECT_TRUE(engine->IsOut(heldRecord));
    EXPECT_TRUE(device->PopImage(held));
    EXPECT_FALSE(engine->IsOut(heldRecord));
    EXPECT_EQ(engine->Calls("pop"), 2);
    device->Disconnect();
}

TEST_F(CHandOverTest, RefusedHoldLeavesAnOrdinaryCurrentImage)
{
    IDevice* device = Connected();
    ASSERT_NE(device, nullptr);
    engine->RefuseHolds(true);
    engine->Queue(OVRA_PAYLOAD_TYPE_IMAGE, 0, 64);

    IImageInfo* image = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&image));
    const _ImageInfo* record = static_cast<CImageInfo*>(image)->GetImageRecord();
    EXPECT_FALSE(device->HoldImage(image));
    // The record is still handed out here, so reading it is valid.
    EXPECT_EQ(record->Held, 0u) << "the mark of a refused hold is cleared";

    // Given back as the current image, the entry stays the current one.
    ASSERT_TRUE(device->PopImage(image));
    engine->Queue(OVRA_PAYLOAD_TYPE_IMAGE, 1, 96);
    IImageInfo* next = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&next));
    // Unlike after a granted hold, no new current image info was started.
    EXPECT_EQ(next, image);
    EXPECT_TRUE(device->PopImage(next));
    device->Disconnect();
}

TEST_F(CHandOverTest, ChunkRecordWithoutChunkModeIsGivenBackAtOnce)
{
    struct SCase
    {
        const char* what;
        bool chunkModeInDescription;
        uint16_t payloadType;
        bool handedOut;
    };
    const SCase cases[] = {
        {"chunk record, no ChunkModeActive", false, OVRA_PAYLOAD_TYPE_CHUNK, false},
        {"image record, no ChunkModeActive", false, OVRA_PAYLOAD_TYPE_IMAGE, true},
    };
    for (const SCase& c : cases) {
        SSimCameraConfig config = CameraConfig();
        // Renaming the feature throughout the description leaves the camera without a node called
        // ChunkModeActive, while the rest of the description stays loadable.
        if (!c.chunkModeInDescription)
            ReplaceAll(config.descriptionText, "ChunkModeActive", "VendorChunkMode");
        OpenCamera(config);
        IDevice* device = Connected();
        ASSERT_NE(device, nullptr) << c.what;
        // The engine lives through both cases and its counts run on, so each case compares with
        // its own starting value.
        const int popsBefore = engine->Calls("pop");
        engine->Queue(c.payloadType, 0, 64);

        // Starts as a non-null dummy, so a null afterwards proves that the refused call cleared
        // the pointer.
        IImageInfo* image = reinterpret_cast<IImageInfo*>(0x1);
        EXPECT_EQ(device->GetImageInfo(&image), c.handedOut) << c.what;
        if (c.handedOut) {
            ASSERT_NE(image, nullptr) << c.what;
            EXPECT_TRUE(device->PopImage(image)) << c.what;
        } else {
            EXPECT_EQ(image, nullptr) << c.what;
        }
        // One give-back either way: by the test for the image it received, or from within
        // GetImageInfo for the chunk record that was not handed out.
        EXPECT_EQ(engine->Calls("pop"), popsBefore + 1) << c.what;
        device->Disconnect();
        // The next round replaces the camera, so the release of this one is awaited first.
        ASSERT_TRUE(camera->WaitForControlChannel(false, std::chrono::seconds(2))) << c.what;
    }
}

TEST_F(CHandOverTest, DisconnectedDeviceNeverReachesTheEngine)
{
    IDevice* device = Connected();
    ASSERT_NE(device, nullptr);
    engine->Queue(OVRA_PAYLOAD_TYPE_IMAGE, 0, 64);
    IImageInfo* image = nullptr;
    ASSERT_TRUE(device->GetImageInfo(&image));
    device->Disconnect();
    // Read after the Disconnect, so that calls the disconnect itself may make are not held against
    // the three refused ones below.
    const int gets = engine->Calls("get"), pops = engine->Calls("pop"), holds = engine->Calls("hold");

    IImageInfo* out = nullptr;
    EXPECT_FALSE(device->GetImageInfo(&out));
    EXPECT_FALSE(device->PopImage(image));
    EXPECT_FALSE(device->HoldImage(image));
    EXPECT_EQ(engine->Calls("get"), gets);
    EXPECT_EQ(engine->Calls("pop"), pops);
    EXPECT_EQ(engine->Calls("hold"), holds);
}

} // namespace
} // namespace ovra::test
