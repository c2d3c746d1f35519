// Locks. pIsLocked: a lock turns a writable feature read-only and nothing
// else, so only what asks about writing (writes, GetAccessMode, IsWritable)
// may read the lock. On a camera the lock is a NoCache register, and
// evaluating it on a plain read costs a network round trip per read.
// The map lock: however a node operation nests, port calls of one map never overlap.
#include "Fixture.h"

#include <atomic>
#include <thread>

using namespace GenApi;
using ovra_test::CMapFixture;

namespace {

constexpr int64_t kLockAddress = 0x100;

struct SLockedFeature
{
    const char* name;
    const char* written; // a valid value text for the feature
};

// Every value kind, locked on itself, through a formula, or only on the register it forwards to.
const SLockedFeature kLockedFeatures[] = {
    {"Width", "640"}, {"Height", "480"}, {"PixelFormat", "Mono16"}, {"Gain", "2"}, {"ReverseX", "1"}, {"UserID", "cam"},
};

class LockTest : public CMapFixture, public ::testing::WithParamInterface<SLockedFeature>
{
protected:
    void SetUp() override { Load("locked.xml"); }
    void SetLock(bool locked) { m_port.PokeBE32(kLockAddress, locked ? 1 : 0); }
    size_t LockReads() const { return m_port.Reads(kLockAddress); }
    CValuePtr Feature() { return Node(GetParam().name); }
};

TEST_P(LockTest, ReadsNeverEvaluateTheLock)
{
    CValuePtr feature = Feature();
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        SetLock(locked);
        m_port.ClearLog();
        EXPECT_TRUE(IsReadable(feature->GetNode()));
        EXPECT_NO_THROW(feature->ToString());
        EXPECT_NO_THROW(feature->ToString(false, true)); // past the cache, to the port
        EXPECT_NO_THROW(feature->ToString());
        EXPECT_EQ(LockReads(), 0u);
    }
}

TEST_P(LockTest, AccessModeAndWritesEvaluateTheLockEveryTime)
{
    CValuePtr feature = Feature();
    INode* node = feature->GetNode();

    SetLock(false);
    m_port.ClearLog();
    EXPECT_EQ(node->GetAccessMode(), RW);
    EXPECT_TRUE(IsWritable(node));
    feature->FromString(GetParam().written);
    const gcstring written = feature->ToString();
    const size_t unlockedReads = LockReads();
    EXPECT_GE(unlockedReads, 3u) << "NoCache: each question about writing re-reads the lock";

    SetLock(true);
    EXPECT_EQ(node->GetAccessMode(), RO);
    EXPECT_FALSE(IsWritable(node));
    EXPECT_THROW(feature->FromString(GetParam().written), GenICam::AccessException);
    EXPECT_GE(LockReads(), unlockedReads + 3u);
    // Locked, the value still reads: the value written while unlocked.
    EXPECT_EQ(feature->ToString(false, true), written);
    EXPECT_TRUE(IsReadable(node));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LockTest, ::testing::ValuesIn(kLockedFeatures),
                         [](const ::testing::TestParamInfo<SLockedFeature>& info) { return info.param.name; });

// A port that notices two calls inside it at once.
class COverlapPort : public CPortImpl
{
public:
    EAccessMode GetAccessMode() const override { return RW; }
    void Read(void* buffer, int64_t, int64_t length) override
    {
        Enter();
        std::memset(buffer, 0, static_cast<size_t>(length));
        Leave();
    }
    void Write(const void*, int64_t, int64_t) override
    {
        Enter();
        Leave();
    }

    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<long> calls{0};

private:
    void Enter()
    {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        ++calls;
        for (int i = 0; i < 20; ++i)
            std::this_thread::yield(); // widen the window another thread would have to hit
    }
    void Leave() { inside.fetch_sub(1); }
};

TEST(MapLock, PortCallsOfOneMapNeverOverlap)
{
    COverlapPort port;
    CNodeMapRef map;
    map._LoadXMLFromFile(ovra_test::DataPath("locked.xml"));
    ASSERT_TRUE(map._Connect(&port));
    CIntegerPtr width = map._GetNode("Width");
    CIntegerPtr height = map._GetNode("Height");
    constexpr int kRounds = 200;
    auto reader = [&](CIntegerPtr feature, bool write) {
        for (int i = 0; i < kRounds; ++i) {
            feature->GetValue(false, true);
            if (write)
                feature->SetValue(16);
        }
    };
    std::thread a(reader, width, false);
    std::thread b(reader, height, true);
    {
        // A caller holding the map's own lock keeps the others out as well.
        ovra::CRecursiveLock held(map._Ptr->GetLock());
        for (int i = 0; i < kRounds / 10; ++i)
            width->GetValue(false, true);
    }
    a.join();
    b.join();
    EXPECT_FALSE(port.overlapped.load());
    EXPECT_GE(port.calls.load(), 2 * kRounds);
}

} // namespace
