// Read snapshots of a node map: within one, each register that is not cached
// is read from the port once; the next one reads ahead, in one batch, what
// the previous one read; writes, invalidations and other threads see the
// camera as always.
#include "FakePort.h"
#include "Fixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace GenApi;

namespace ovra_test {
namespace {

// A memory port that can also read registers of 4 bytes in batches, and can
// be told to refuse a register of a batch or to leave a whole batch unread.
class CBatchPort : public CFakePort, public IPortReadBatch
{
public:
    bool CanReadInBatch(int64_t, int64_t length) override { return m_batches && length == 4; }
    void ReadBatch(SRead* reads, size_t count) override
    {
        std::vector<int64_t> addresses;
        for (size_t i = 0; i < count; ++i) {
            addresses.push_back(reads[i].Address);
            reads[i].Refused = reads[i].Address == m_refusedInBatch;
            if (reads[i].Refused || m_silent)
                continue;
            const std::vector<uint8_t> bytes = Peek(reads[i].Address, size_t(reads[i].Length));
            std::copy(bytes.begin(), bytes.end(), reads[i].pBuffer);
            reads[i].Done = true;
        }
        m_batchCalls.push_back(addresses);
    }

    bool m_batches = true;
    bool m_silent = false;
    int64_t m_refusedInBatch = -1;
    std::vector<std::vector<int64_t>> m_batchCalls;
};

class SnapshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_map._LoadXMLFromFile(DataPath("snapshot.xml"));
        ASSERT_TRUE(m_map._Connect(&m_port));
        m_port.PokeBE32(0x20, 1);
        m_port.PokeBE32(0x24, 40);
        m_port.PokeBE32(0x28, 7);
        m_port.PokeBE32(0x60, 5);
    }
    int64_t Value(const char* name) { return CIntegerPtr(m_map._GetNode(name))->GetValue(); }
    INodeMap& Map() { return *m_map._Ptr; }
    // One snapshot in which `work` runs.
    template <class TWork>
    void InSnapshot(TWork&& work)
    {
        ASSERT_TRUE(Map().BeginReadSnapshot());
        work();
        Map().EndReadSnapshot();
    }

    CBatchPort m_port;
    CNodeMapRef m_map;
};

TEST_F(SnapshotTest, EachUncachedRegisterIsReadOncePerSnapshot)
{
    m_port.m_batches = false;
    InSnapshot([&] {
        EXPECT_EQ(Value("Counter"), 1);
        m_port.PokeBE32(0x20, 2); // the camera moves on; the snapshot does not
        EXPECT_EQ(Value("Counter"), 1);
        EXPECT_EQ(Value("Wide"), 0);
        EXPECT_EQ(Value("Wide"), 0);
    });
    EXPECT_EQ(m_port.Reads(0x20), 1u);
    EXPECT_EQ(m_port.Reads(0x40), 1u);
    // Outside a snapshot, NoCache means every read goes to the camera.
    EXPECT_EQ(Value("Counter"), 2);
    EXPECT_EQ(Value("Counter"), 2);
    EXPECT_EQ(m_port.Reads(0x20), 3u);
    // A port that cannot batch is never read ahead.
    InSnapshot([] {});
    EXPECT_TRUE(m_port.m_batchCalls.empty());
    EXPECT_EQ(m_port.Reads(0x20), 3u);
}

TEST_F(SnapshotTest, TheNextSnapshotReadsAheadWhatThePreviousOneRead)
{
    InSnapshot([&] {
        Value("Counter");
        Value("Temperature");
        Value("Wide");
        Value("Plain"); // cached: never read ahead
    });
    ASSERT_TRUE(m_port.m_batchCalls.empty());
    m_port.ClearLog();
    m_port.PokeBE32(0x20, 2);
    m_port.PokeBE32(0x24, 41);
    InSnapshot([&] {
        // Values as the camera held them when the snapshot began.
        m_port.PokeBE32(0x20, 3);
        EXPECT_EQ(Value("Counter"), 2);
        EXPECT_EQ(Value("Temperature"), 41);
        EXPECT_EQ(Value("Wide"), 0);
        EXPECT_EQ(Value("Plain"), 5);
    });
    ASSERT_EQ(m_port.m_batchCalls.size(), 1u);
    EXPECT_EQ(m_port.m_batchCalls[0], (std::vector<int64_t>{0x20, 0x24}));
    EXPECT_EQ(m_port.Reads(0x20), 0u);
    EXPECT_EQ(m_port.Reads(0x24), 0u);
    EXPECT_EQ(m_port.Reads(0x40), 1u); // 8 bytes: read alone
    EXPECT_EQ(m_port.Reads(0x60), 0u);
}

TEST_F(SnapshotTest, ARegisterNoLongerReadLeavesTheReadAhead)
{
    InSnapshot([&] {
        Value("Counter");
        Value("Temperature");
    });
    InSnapshot([&] { Value("Counter"); });
    InSnapshot([] {});
    ASSERT_EQ(m_port.m_batchCalls.size(), 2u);
    EXPECT_EQ(m_port.m_batchCalls[0], (std::vector<int64_t>{0x20, 0x24}));
    EXPECT_EQ(m_port.m_batchCalls[1], (std::vector<int64_t>{0x20}));
}

TEST_F(SnapshotTest, WritesAndInvalidationsDropWhatTheyTouch)
{
    InSnapshot([&] {
        EXPECT_EQ(Value("Setting"), 7);
        CIntegerPtr(m_map._GetNode("Setting"))->SetValue(9);
        EXPECT_EQ(Value("Setting"), 9);
        EXPECT_EQ(m_port.Reads(0x28), 2u);
        EXPECT_EQ(Value("Counter"), 1);
        m_port.PokeBE32(0x20, 2);
        m_map._GetNode("Counter")->InvalidateNode();
        EXPECT_EQ(Value("Counter"), 2);
        m_port.PokeBE32(0x20, 3);
        m_map._InvalidateNodes();
        EXPECT_EQ(Value("Counter"), 3);
    });
    EXPECT_EQ(m_port.Reads(0x20), 3u);
}

TEST_F(SnapshotTest, ARefusedReadIsAskedOnceAndRefusedAgainAlike)
{
    m_port.m_failAddress = 0x20;
    InSnapshot([&] {
        for (int i = 0; i < 2; ++i) {
            try {
                Value("Counter");
                ADD_FAILURE() << "no exception";
            } catch (const GenICam::RuntimeException& e) {
                EXPECT_NE(std::string(e.GetDescription()).find("GetRegister(20, 4) failed"), std::string::npos);
            }
        }
    });
    EXPECT_EQ(m_port.Reads(0x20), 1u);
    // Not read ahead, and asked again in the next snapshot.
    m_port.m_failAddress = -1;
    InSnapshot([&] { EXPECT_EQ(Value("Counter"), 1); });
    EXPECT_TRUE(m_port.m_batchCalls.empty());
    EXPECT_EQ(m_port.Reads(0x20), 2u);
}

TEST_F(SnapshotTest, ARegisterABatchRefusedIsReadAloneFromThenOn)
{
    m_port.m_refusedInBatch = 0x24;
    InSnapshot([&] {
        Value("Counter");
        Value("Temperature");
    });
    InSnapshot([&] {
        EXPECT_EQ(Value("Counter"), 1);
        EXPECT_EQ(Value("Temperature"), 40);
    });
    InSnapshot([&] { Value("Temperature"); });
    ASSERT_EQ(m_port.m_batchCalls.size(), 2u);
    EXPECT_EQ(m_port.m_batchCalls[0], (std::vector<int64_t>{0x20, 0x24}));
    EXPECT_EQ(m_port.m_batchCalls[1], (std::vector<int64_t>{0x20}));
    EXPECT_EQ(m_port.Reads(0x24), 3u);
}

TEST_F(SnapshotTest, ABatchLeftUnreadIsReadAloneAndTriedAgainNextTime)
{
    InSnapshot([&] { Value("Counter"); });
    m_port.m_silent = true;
    InSnapshot([&] { EXPECT_EQ(Value("Counter"), 1); });
    m_port.m_silent = false;
    InSnapshot([&] { EXPECT_EQ(Value("Counter"), 1); });
    EXPECT_EQ(m_port.m_batchCalls, (std::vector<std::vector<int64_t>>{{0x20}, {0x20}}));
    EXPECT_EQ(m_port.Reads(0x20), 2u);
}

TEST_F(SnapshotTest, SnapshotsNestAndBelongToTheirThread)
{
    ASSERT_TRUE(Map().BeginReadSnapshot());
    ASSERT_TRUE(Map().BeginReadSnapshot());
    Value("Counter");
    std::thread other([&] {
        // Another thread neither joins the snapshot nor ends it.
        EXPECT_FALSE(Map().BeginReadSnapshot());
        Map().EndReadSnapshot();
        Value("Counter");
        Value("Counter");
    });
    other.join();
    EXPECT_EQ(m_port.Reads(0x20), 3u);
    Map().EndReadSnapshot();
    Value("Counter"); // still the outer snapshot
    EXPECT_EQ(m_port.Reads(0x20), 3u);
    Map().EndReadSnapshot();
    Value("Counter");
    EXPECT_EQ(m_port.Reads(0x20), 4u);
    Map().EndReadSnapshot(); // one too many: nothing happens
}

} // namespace
} // namespace ovra_test
