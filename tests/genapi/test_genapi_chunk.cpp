// The chunk adapters: layout walk, binding by ChunkID, unbound ports
// unavailable, new buffers read fresh; GigE Vision trailers big-endian, USB3
// Vision trailers little-endian, over one walk.
#include "Fixture.h"

using namespace GenApi;

namespace {

void AppendWord(std::vector<uint8_t>& payload, uint32_t value, bool littleEndian)
{
    for (int i = 0; i < 4; ++i)
        payload.push_back(static_cast<uint8_t>(value >> (littleEndian ? 8 * i : 24 - 8 * i)));
}

void AppendChunk(std::vector<uint8_t>& payload, uint32_t id, const std::vector<uint8_t>& data,
                 bool littleEndian = false)
{
    payload.insert(payload.end(), data.begin(), data.end());
    AppendWord(payload, id, littleEndian);
    AppendWord(payload, static_cast<uint32_t>(data.size()), littleEndian);
}

// The chunk values themselves keep the byte order their registers declare;
// only the trailers follow the transport.
std::vector<uint8_t> Payload(uint32_t width, uint32_t counter, bool littleEndianTrailers = false)
{
    std::vector<uint8_t> payload;
    AppendChunk(payload, 0x1, std::vector<uint8_t>(16, 0xEE), littleEndianTrailers); // image data
    AppendChunk(payload, 0x1000, {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width)},
                littleEndianTrailers);
    AppendChunk(payload, 0x2000, {uint8_t(counter), uint8_t(counter >> 8), uint8_t(counter >> 16), uint8_t(counter >> 24)},
                littleEndianTrailers);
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

TEST_F(ChunkTest, EachTransportWalksTrailersInItsOwnByteOrder)
{
    const std::vector<uint8_t> gev = Payload(640, 7, false);
    std::vector<uint8_t> u3v = Payload(1024, 9, true);
    CChunkAdapterGEV gevAdapter;
    CChunkAdapterU3V u3vAdapter;
    EXPECT_TRUE(gevAdapter.CheckBufferLayout(const_cast<uint8_t*>(gev.data()), int64_t(gev.size())));
    EXPECT_FALSE(u3vAdapter.CheckBufferLayout(const_cast<uint8_t*>(gev.data()), int64_t(gev.size())));
    EXPECT_TRUE(u3vAdapter.CheckBufferLayout(u3v.data(), int64_t(u3v.size())));
    EXPECT_FALSE(gevAdapter.CheckBufferLayout(u3v.data(), int64_t(u3v.size())));

    u3vAdapter.AttachNodeMap(m_map._Ptr);
    AttachStatistics_t statistics;
    u3vAdapter.AttachBuffer(u3v.data(), int64_t(u3v.size()), &statistics);
    EXPECT_EQ(statistics.NumChunks, 3);
    EXPECT_EQ(statistics.NumAttachedChunks, 2);
    EXPECT_EQ(CIntegerPtr(m_map._GetNode("ChunkWidth"))->GetValue(), 1024);
    EXPECT_EQ(CIntegerPtr(m_map._GetNode("ChunkCounter"))->GetValue(), 9);
}

// Trailers a camera (or a corrupted transfer) may send: every one is refused
// without a read outside the buffer and without an endless walk.
TEST_F(ChunkTest, HostileTrailersAreRefusedByBothTransports)
{
    for (bool littleEndian : {false, true}) {
        SCOPED_TRACE(littleEndian ? "USB3 Vision" : "GigE Vision");
        struct SCase
        {
            const char* what;
            std::vector<uint8_t> payload;
            bool valid;
        };
        std::vector<SCase> cases;
        std::vector<uint8_t> beyond;
        AppendChunk(beyond, 0x1000, {1, 2, 3, 4}, littleEndian);
        beyond[beyond.size() - (littleEndian ? 4 : 1)] = 5; // claims 5 bytes of 4
        cases.push_back({"length beyond the payload", beyond, false});
        std::vector<uint8_t> huge;
        AppendChunk(huge, 0x1000, {1, 2, 3, 4}, littleEndian);
        for (size_t i = huge.size() - 4; i < huge.size(); ++i)
            huge[i] = 0xFF; // 4 GiB - 1
        cases.push_back({"length near 2^32", huge, false});
        std::vector<uint8_t> empties;
        for (int i = 0; i < 1000; ++i)
            AppendChunk(empties, 0x7000, {}, littleEndian); // only trailers: a long walk that ends
        cases.push_back({"a thousand empty chunks", empties, true});
        std::vector<uint8_t> stray = empties;
        stray.insert(stray.begin(), 3, 0); // three bytes no trailer accounts for
        cases.push_back({"empty chunks after stray bytes", stray, false});
        std::vector<uint8_t> overlap;
        AppendChunk(overlap, 0x1000, {0, 0, 2, 0x80}, littleEndian);
        AppendChunk(overlap, 0x2000, {9, 0, 0, 0}, littleEndian);
        overlap[overlap.size() - (littleEndian ? 4 : 1)] = 8; // reaches into the chunk before it
        cases.push_back({"a chunk overlapping the one before", overlap, false});

        for (auto& c : cases) {
            SCOPED_TRACE(c.what);
            auto adapter = littleEndian ? std::unique_ptr<CChunkAdapter>(new CChunkAdapterU3V(m_map._Ptr))
                                        : std::unique_ptr<CChunkAdapter>(new CChunkAdapterGEV(m_map._Ptr));
            // An exact-size heap copy: ASan sees any read past its end.
            std::unique_ptr<uint8_t[]> buffer(new uint8_t[c.payload.size()]);
            std::copy(c.payload.begin(), c.payload.end(), buffer.get());
            EXPECT_EQ(adapter->CheckBufferLayout(buffer.get(), int64_t(c.payload.size())), c.valid);
            AttachStatistics_t statistics;
            adapter->AttachBuffer(buffer.get(), int64_t(c.payload.size()), &statistics);
            EXPECT_EQ(statistics.NumAttachedChunks, 0);
            EXPECT_EQ(m_map._GetNode("ChunkWidth")->GetAccessMode(), NA);
        }
    }
}

} // namespace
