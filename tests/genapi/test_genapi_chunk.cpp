// The GigE Vision chunk adapter: layout walk, binding by ChunkID, unbound
// ports unavailable, new buffers read fresh.
#include "Fixture.h"

using namespace GenApi;

namespace {

void AppendChunk(std::vector<uint8_t>& payload, uint32_t id, const std::vector<uint8_t>& data)
{
    payload.insert(payload.end(), data.begin(), data.end());
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (uint32_t v : {id, length})
        for (int shift = 24; shift >= 0; shift -= 8)
            payload.push_back(static_cast<uint8_t>(v >> shift));
}

std::vector<uint8_t> Payload(uint32_t width, uint32_t counter)
{
    std::vector<uint8_t> payload;
    AppendChunk(payload, 0x1, std::vector<uint8_t>(16, 0xEE)); // image data
    AppendChunk(payload, 0x1000, {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width)});
    AppendChunk(payload, 0x2000, {uint8_t(counter), uint8_t(counter >> 8), uint8_t(counter >> 16), uint8_t(counter >> 24)});
    return payload;
}

class ChunkTest : public ::testing::Test
{
protected:
    void SetUp() override { m_map._LoadXMLFromFile(ovra_test::DataPath("chunk.xml")); }
    CNodeMapRef m_map;
};

TEST_F(ChunkTest, BindsPortsByChunkIdAndLeavesOthersUnavailable)
{
    std::vector<uint8_t> payload = Payload(640, 7);
    CChunkAdapterGEV adapter;
    EXPECT_TRUE(adapter.CheckBufferLayout(payload.data(), static_cast<int64_t>(payload.size())));
    adapter.AttachNodeMap(m_map._Ptr);
    AttachStatistics_t statistics;
    adapter.AttachBuffer(payload.data(), static_cast<int64_t>(payload.size()), &statistics);
    EXPECT_EQ(statistics.NumChunkPorts, 3);
    EXPECT_EQ(statistics.NumChunks, 3);
    EXPECT_EQ(statistics.NumAttachedChunks, 2);
    EXPECT_EQ(CIntegerPtr(m_map._GetNode("ChunkWidth"))->GetValue(), 640);
    EXPECT_EQ(CIntegerPtr(m_map._GetNode("ChunkCounter"))->GetValue(), 7);
    EXPECT_EQ(m_map._GetNode("ChunkLonely")->GetAccessMode(), NA);
    EXPECT_EQ(m_map._GetNode("ChunkData")->GetAccessMode(), RO);

    std::vector<uint8_t> next = Payload(800, 8);
    adapter.UpdateBuffer(next.data());
    EXPECT_EQ(CIntegerPtr(m_map._GetNode("ChunkWidth"))->GetValue(), 800);
    EXPECT_EQ(CIntegerPtr(m_map._GetNode("ChunkCounter"))->GetValue(), 8);

    adapter.DetachBuffer();
    EXPECT_EQ(m_map._GetNode("ChunkWidth")->GetAccessMode(), NA);
    EXPECT_THROW(CIntegerPtr(m_map._GetNode("ChunkWidth"))->GetValue(), GenICam::AccessException);
}

TEST_F(ChunkTest, BrokenLayoutsBindNothing)
{
    std::vector<uint8_t> payload = Payload(640, 7);
    std::vector<std::vector<uint8_t>> broken = {
        std::vector<uint8_t>(payload.begin(), payload.end() - 1), // truncated trailer
        std::vector<uint8_t>(7, 0),                               // shorter than a trailer
        payload,
    };
    broken[2][broken[2].size() - 1] = 0xFF; // last chunk claims more data than there is
    CChunkAdapterGEV adapter(m_map._Ptr);
    for (auto& buffer : broken) {
        EXPECT_FALSE(adapter.CheckBufferLayout(buffer.data(), static_cast<int64_t>(buffer.size())));
        AttachStatistics_t statistics;
        adapter.AttachBuffer(buffer.data(), static_cast<int64_t>(buffer.size()), &statistics);
        EXPECT_EQ(statistics.NumAttachedChunks, 0);
        EXPECT_EQ(m_map._GetNode("ChunkWidth")->GetAccessMode(), NA);
    }
}

} // namespace
