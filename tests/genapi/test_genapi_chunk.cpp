// The chunk layout walk, and the chunk adapters over it: binding by ChunkID,
// unbound ports unavailable, new buffers read fresh; GigE Vision trailers
// big-endian, USB3 Vision trailers little-endian.
#include "Fixture.h"

#include <memory>
#include <tuple>

using namespace GenApi;

namespace {

// Builds payloads in which each chunk's data is followed by its id and length, and checks what the
// layout walk and the two adapters make of them. AppendWord and AppendChunk write the bytes.
// Payload makes chunks for the ports of chunk.xml, while Layout and Broken pair a payload with the
// chunks expected in it. WalkCases collects those pairs, which run first through WalkChunkLayout
// alone and then through each adapter; an empty list of expected chunks means the payload must be
// refused.
void AppendWord(std::vector<uint8_t>& payload, uint32_t value, bool littleEndian)
{
    // The shift runs 24, 16, 8, 0 for big-endian and 0, 8, 16, 24 for little-endian: 0x1000
    // becomes 00 00 10 00 or 00 10 00 00.
    for (int i = 0; i < 4; ++i)
        payload.push_back(static_cast<uint8_t>(value >> (littleEndian ? 8 * i : 24 - 8 * i)));
}

// The trailer comes after the data, so a payload can only be walked from its end: the last length
// tells where that chunk's data starts. The length counts the data alone, without the 8 trailer
// bytes.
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
    // The size is the same for any values: 24 + 12 + 12 = 48 bytes. UpdateBuffer in the first test
    // depends on this.
    std::vector<uint8_t> payload;
    AppendChunk(payload, 0x1, std::vector<uint8_t>(16, 0xEE), littleEndianTrailers); // image data
    AppendChunk(payload, 0x1000, {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width)},
                littleEndianTrailers);
    AppendChunk(payload, 0x2000,
                {uint8_t(counter), uint8_t(counter >> 8), uint8_t(counter >> 16), uint8_t(counter >> 24)},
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
    // The layout check works on the bytes alone; no node map is attached yet.
    EXPECT_TRUE(adapter.CheckBufferLayout(payload.data(), static_cast<int64_t>(payload.size())));
    adapter.AttachNodeMap(m_map._Ptr);
    AttachStatistics_t statistics;
    adapter.AttachBuffer(payload.data(), static_cast<int64_t>(payload.size()), &statistics);
    // Three ports and three chunks, but only two ids meet: the image chunk 0x1 finds no port, and
    // one port finds no chunk.
    EXPECT_EQ(statistics.NumChunkPorts, 3);
    EXPECT_EQ(statistics.NumChunks, 3);
    EXPECT_EQ(statistics.NumAttachedChunks, 2);
    EXPECT_EQ(CIntegerPtr(m_map._GetNode("ChunkWidth"))->GetValue(), 640);
    EXPECT_EQ(CIntegerPtr(m_map._GetNode("ChunkCounter"))->GetValue(), 7);
    EXPECT_EQ(m_map._GetNode("ChunkLonely")->GetAccessMode(), NA);
    EXPECT_EQ(m_map._GetNode("ChunkData")->GetAccessMode(), RO);

    std::vector<uint8_t> next = Payload(800, 8);
    // UpdateBuffer is given no size, so the new buffer must have the layout of the attached one.
    // Reading 800 and 8 afterwards shows that no value of the old buffer was kept.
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
    // Dropping the last byte shifts every word read from the end: the last length becomes 0, and
    // the one before it 0x04070000, far more than the bytes left.
    std::vector<std::vector<uint8_t>> broken = {
        std::vector<uint8_t>(payload.begin(), payload.end() - 1), // truncated trailer
        std::vector<uint8_t>(7, 0),                               // shorter than a trailer
        payload,
    };
    // The low byte of a big-endian length is the payload's last byte, so the length goes from 4 to
    // 255 while only 40 bytes precede the trailer.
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
    // Read in the wrong order, the last length 4 becomes 0x04000000, about 67 million bytes in a
    // payload of 48, so the walk fails at its first trailer.
    EXPECT_FALSE(u3vAdapter.CheckBufferLayout(const_cast<uint8_t*>(gev.data()), int64_t(gev.size())));
    EXPECT_TRUE(u3vAdapter.CheckBufferLayout(u3v.data(), int64_t(u3v.size())));
    EXPECT_FALSE(gevAdapter.CheckBufferLayout(u3v.data(), int64_t(u3v.size())));

    u3vAdapter.AttachNodeMap(m_map._Ptr);
    AttachStatistics_t statistics;
    u3vAdapter.AttachBuffer(u3v.data(), int64_t(u3v.size()), &statistics);
    EXPECT_EQ(statistics.NumChunks, 3);
    EXPECT_EQ(statistics.NumAttachedChunks, 2);
    // The width is stored big-endian even here, so reading 1024 shows that the trailers' byte
    // order does not leak into the values.
    EXPECT_EQ(CIntegerPtr(m_map._GetNode("ChunkWidth"))->GetValue(), 1024);
    EXPECT_EQ(CIntegerPtr(m_map._GetNode("ChunkCounter"))->GetValue(), 9);
}

// ---- the walk ------------------------------------------------------------------

// A payload and the chunks the walk must find in it, in walk order (the
// payload's last chunk first). No chunks: the payload is no chunk layout.
struct SWalkCase
{
    const char* what;
    std::vector<uint8_t> payload;
    std::vector<ChunkSpan_t> chunks;
};

// Chunks of the given data lengths, ids 0x7000, 0x7001, ... (no port of the
// fixture's map has one of them).
SWalkCase Layout(const char* what, const std::vector<uint32_t>& lengths, bool littleEndian)
{
    SWalkCase layout{what, {}, {}};
    for (uint32_t length : lengths) {
        const uint32_t id = 0x7000 + static_cast<uint32_t>(layout.chunks.size());
        // Taken before the chunk is appended, so it is where the data starts, not the trailer.
        const int64_t offset = static_cast<int64_t>(layout.payload.size());
        AppendChunk(layout.payload, id, std::vector<uint8_t>(length, 0x11), littleEndian);
        // Inserting at the front gives walk order. Lengths {40, 24} yield id 0x7001 at offset 48
        // with 24 bytes, then id 0x7000 at offset 0 with 40 bytes.
        layout.chunks.insert(layout.chunks.begin(), ChunkSpan_t{id, offset, length});
    }
    return layout;
}

// A payload that is no chunk layout.
SWalkCase Broken(const char* what, std::vector<uint8_t> payload)
{
    return {what, std::move(payload), {}};
}

// Trailers a camera (or a corrupted transfer) may send. A chunk without data
// is a chunk like any other, also as the payload's first.
std::vector<SWalkCase> WalkCases(bool littleEndian)
{
    // Index of the low byte of the last chunk's length.
    auto lowByte = [littleEndian](const std::vector<uint8_t>& p) { return p.size() - (littleEndian ? 4 : 1); };
    // An empty chunk is just its 8-byte trailer, so the walk must move on by the trailer even when
    // the length is 0.
    const std::vector<uint32_t> thousandEmpty(1000, 0);
    std::vector<uint32_t> imageThenEmpty = thousandEmpty;
    imageThenEmpty.insert(imageThenEmpty.begin(), 8);

    std::vector<uint8_t> beforeStart = Layout("", {16}, littleEndian).payload;
    // The payload has 24 bytes, 16 of them before the trailer; a length of 17 would put the data
    // at offset -1.
    beforeStart[lowByte(beforeStart)] = 17; // one byte more than there is
    std::vector<uint8_t> overshoot = Layout("", {4, 4}, littleEndian).payload;
    overshoot[lowByte(overshoot)] = 0xFF;
    std::vector<uint8_t> huge = Layout("", {4}, littleEndian).payload;
    // In 32 bits 0xFFFFFFFF + 8 is 7, which would seem to fit into this 12-byte payload. All four
    // bytes are equal, so the byte order makes no difference.
    for (size_t i = huge.size() - 4; i < huge.size(); ++i)
        huge[i] = 0xFF; // 4 GiB - 1: length + trailer wraps in 32 bits
    // The chunk uses 16 of the 17 bytes; the one left over is too short for a trailer, and the
    // whole payload must be refused.
    std::vector<uint8_t> strayByte = Layout("", {8}, littleEndian).payload;
    strayByte.insert(strayByte.begin(), 0);
    std::vector<uint8_t> strayBeforeEmpty = Layout("", thousandEmpty, littleEndian).payload;
    strayBeforeEmpty.insert(strayBeforeEmpty.begin(), 3, 0);
    // The second length, raised from 4 to 8, swallows the first chunk's length word. The 8 bytes
    // left then end in the id 0x7000, which is taken for a length of 28672 with no data before it.
    std::vector<uint8_t> overlap;
    AppendChunk(overlap, 0x7000, {0, 0, 2, 0x80}, littleEndian);
    AppendChunk(overlap, 0x7001, {9, 0, 0, 0}, littleEndian);
    overlap[lowByte(overlap)] = 8; // reaches into the chunk before it

    return {
        Layout("one chunk", {100}, littleEndian),
        Layout("image data, then features", {40, 24}, littleEndian),
        Layout("three chunks", {3, 9, 24}, littleEndian),
        Layout("one chunk without data", {0}, littleEndian),
        Layout("image data, then a thousand empty chunks", imageThenEmpty, littleEndian),
        Layout("a thousand empty chunks", thousandEmpty, littleEndian),
        Broken("no bytes", {}),
        Broken("7 bytes", std::vector<uint8_t>(7, 0)),
        Broken("a length one byte beyond the start", beforeStart),
        Broken("a length beyond what is left", overshoot),
        Broken("length 0xFFFFFFFF", huge),
        Broken("a stray byte before the first chunk", strayByte),
        Broken("stray bytes before empty chunks", strayBeforeEmpty),
        Broken("a chunk overlapping the one before", overlap),
        Broken("trailers in the other byte order", Layout("", {40, 24}, !littleEndian).payload),
    };
}

// Tuples bring their own comparison, and a failed EXPECT_EQ prints them field by field, so nothing
// is asked of ChunkSpan_t itself.
std::vector<std::tuple<uint32_t, int64_t, int64_t>> Spans(const std::vector<ChunkSpan_t>& chunks)
{
    std::vector<std::tuple<uint32_t, int64_t, int64_t>> spans;
    for (const ChunkSpan_t& chunk : chunks)
        spans.emplace_back(chunk.ChunkID, chunk.Offset, chunk.Length);
    return spans;
}

// An exact-size heap copy: ASan sees any read past its end.
std::unique_ptr<uint8_t[]> ExactCopy(const std::vector<uint8_t>& payload)
{
    // For an empty payload, new[] of size 0 still returns a non-null pointer, so the "no bytes"
    // case tests the size and not the null check.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[payload.size()]);
    std::copy(payload.begin(), payload.end(), buffer.get());
    return buffer;
}

TEST(ChunkLayoutWalk, FindsEveryChunkOrNoLayout)
{
    for (EEndianess order : {BigEndian, LittleEndian}) {
        SCOPED_TRACE(order == LittleEndian ? "little-endian trailers" : "big-endian trailers");
        for (const SWalkCase& c : WalkCases(order == LittleEndian)) {
            SCOPED_TRACE(c.what);
            const auto buffer = ExactCopy(c.payload);
            const auto size = static_cast<int64_t>(c.payload.size());
            // The walk must replace these two entries, and for a refused payload leave the list
            // empty.
            std::vector<ChunkSpan_t> chunks(2); // left over from an earlier walk
            EXPECT_EQ(WalkChunkLayout(buffer.get(), size, order, &chunks), !c.chunks.empty());
            EXPECT_EQ(Spans(chunks), Spans(c.chunks));
            // The output list is optional; leaving it out must not change the verdict.
            EXPECT_EQ(WalkChunkLayout(buffer.get(), size, order), !c.chunks.empty());
        }
    }
    // Eight bytes would be enough for a trailer, so the null pointer is the only reason to refuse.
    EXPECT_FALSE(WalkChunkLayout(nullptr, 8, BigEndian));
}

// ---- the adapters over the walk ------------------------------------------------

TEST_F(ChunkTest, EachAdapterTakesTheWalksVerdictAndBindsNothingOfABrokenLayout)
{
    for (bool littleEndian : {false, true}) {
        SCOPED_TRACE(littleEndian ? "USB3 Vision" : "GigE Vision");
        for (const SWalkCase& c : WalkCases(littleEndian)) {
            SCOPED_TRACE(c.what);
            auto adapter = littleEndian ? std::unique_ptr<CChunkAdapter>(new CChunkAdapterU3V(m_map._Ptr))
                                        : std::unique_ptr<CChunkAdapter>(new CChunkAdapterGEV(m_map._Ptr));
            const auto buffer = ExactCopy(c.payload);
            EXPECT_EQ(adapter->CheckBufferLayout(buffer.get(), int64_t(c.payload.size())), !c.chunks.empty());
            AttachStatistics_t statistics;
            adapter->AttachBuffer(buffer.get(), int64_t(c.payload.size()), &statistics);
            EXPECT_EQ(statistics.NumChunks, static_cast<int>(c.chunks.size()));
            // Holds for the good layouts too, since no port has these ids; NumChunks is what tells
            // a good layout from a broken one here.
            EXPECT_EQ(statistics.NumAttachedChunks, 0);
            EXPECT_EQ(m_map._GetNode("ChunkWidth")->GetAccessMode(), NA);
        }
    }
}

} // namespace
