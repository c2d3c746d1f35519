// Chunk features of the realistic description read through CChunkAdapterGEV
// from a hand-built GigE Vision chunk payload, as the library's chunk map does.
#include "OvraSimCamFixture.h"

#include <cstring>

using namespace GenApi;
using namespace ovra::test;

namespace {

struct SImageInfo
{
    // Declared in the order in which ImageInfoChunk writes the fields, so the braced initialiser
    // of m_info reads like the chunk itself.
    uint32_t width, height, offsetX, offsetY, pixelFormat, linePitch;
};

void PutU32BE(std::vector<uint8_t>& out, uint32_t v)
{
    // The highest byte goes first, so 0x4F560001 is appended as 4F 56 00 01 whatever the byte
    // order of the host.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void PutU64BE(std::vector<uint8_t>& out, uint64_t v)
{
    // The high word comes first, which keeps all eight bytes in big-endian order.
    PutU32BE(out, uint32_t(v >> 32));
    PutU32BE(out, uint32_t(v));
}

// Appends one chunk: its data, then id and data length, both big-endian.
void AppendChunk(std::vector<uint8_t>& payload, uint32_t id, const std::vector<uint8_t>& data)
{
    // The trailer follows its data, so a reader can only find the chunks by walking back from the
    // end of the buffer.
    payload.insert(payload.end(), data.begin(), data.end());
    PutU32BE(payload, id);
    // The length covers the data alone and not the 8 trailer bytes. Counting them in would throw
    // the backward walk off by 8 for each chunk.
    PutU32BE(payload, static_cast<uint32_t>(data.size()));
}

// Each field takes 4 bytes, so the chunk data is always 24 bytes long and a field's offset is four
// times its place in the list.
std::vector<uint8_t> ImageInfoChunk(const SImageInfo& info)
{
    std::vector<uint8_t> data;
    for (uint32_t v : {info.width, info.height, info.offsetX, info.offsetY, info.pixelFormat, info.linePitch})
        PutU32BE(data, v);
    return data;
}

std::vector<uint8_t> TimestampChunk(uint64_t timestamp, double exposure)
{
    std::vector<uint8_t> data;
    PutU64BE(data, timestamp);
    uint64_t bits;
    // Copying the bytes gives the bit pattern of the double without a cast between unrelated
    // pointer types, and the pattern can then be written in big-endian order like an integer.
    std::memcpy(&bits, &exposure, sizeof bits);
    PutU64BE(data, bits);
    return data;
}

// With m_info the image takes 256 + 8 bytes, the info chunk 24 + 8 and the timestamp chunk 16 + 8,
// which makes 320 bytes with everything included. The image chunk always comes first.
std::vector<uint8_t> Payload(const SImageInfo& info, bool withInfo, bool withTimestamp, uint64_t timestamp = 0,
                             double exposure = 0.0)
{
    std::vector<uint8_t> payload;
    // The count is the line pitch times the height, so the padding a line might have would be
    // included.
    AppendChunk(payload, kChunkIdImage, std::vector<uint8_t>(info.linePitch * info.height, 0x5A));
    if (withInfo)
        AppendChunk(payload, kChunkIdImageInfo, ImageInfoChunk(info));
    if (withTimestamp)
        AppendChunk(payload, kChunkIdTimestamp, TimestampChunk(timestamp, exposure));
    return payload;
}

class OvraSimCamChunks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The chunk map is a map of its own over the same description, without a device port.
        m_ref._LoadXMLFromFile(OvraSimCamPath());
        // The description has to be loaded first, since the adapter works with the chunk ports it
        // finds in the map.
        m_adapter.AttachNodeMap(m_ref._Ptr);
    }

    void TearDown() override
    {
        // The buffer is released before the map, and both while they still exist: the payload in a
        // test body is already gone, and the adapter must not go on referring to it.
        m_adapter.DetachBuffer();
        m_adapter.DetachNodeMap();
    }

    // The adapter works on the caller's bytes, so the payload has to stay alive and must not be
    // resized while it is attached.
    void Attach(std::vector<uint8_t>& payload, AttachStatistics_t* stats = nullptr)
    {
        m_adapter.AttachBuffer(payload.data(), static_cast<int64_t>(payload.size()), stats);
    }

    // The smart pointer is a temporary, but the node belongs to m_ref, so the reference stays good
    // as long as the map does.
    IInteger& Int(const char* name) { return *CIntegerPtr(m_ref._GetNode(name)).operator->(); }
    EAccessMode Mode(const char* name) { return m_ref._GetNode(name)->GetAccessMode(); }

    CNodeMapRef m_ref{"Device"};
    // Declared after the map, so it is destroyed before it. It starts without a node map and gets
    // one in SetUp.
    CChunkAdapterGEV m_adapter{nullptr, -1};
    // A line of 16 pixels at 2 bytes each gives the pitch of 32.
    const SImageInfo m_info{16, 8, 32, 4, kMono12, 32};
};

} // namespace

TEST_F(OvraSimCamChunks, BindsBothChunkPortsAndReadsEveryChunkFeature)
{
    std::vector<uint8_t> payload = Payload(m_info, true, true, 0x0000000123456789ULL, 1234.5);
    AttachStatistics_t stats;
    EXPECT_TRUE(m_adapter.CheckBufferLayout(payload.data(), static_cast<int64_t>(payload.size())));
    Attach(payload, &stats);
    EXPECT_EQ(stats.NumChunkPorts, 2);
    // The image chunk is counted as a chunk, but no port in the description claims its id. That is
    // why three chunks lead to only two attached ones.
    EXPECT_EQ(stats.NumChunks, 3);
    EXPECT_EQ(stats.NumAttachedChunks, 2);

    struct Case
    {
        const char* name;
        int64_t value;
    };
    const Case cases[] = {
        {"ChunkWidth", 16},  {"ChunkHeight", 8},     {"ChunkOffsetX", 32},
        {"ChunkOffsetY", 4}, {"ChunkLinePitch", 32}, {"ChunkTimestamp", 0x0000000123456789LL},
    };
    for (const Case& c : cases) {
        // Chunk features are read-only once their port is bound, and not available before.
        EXPECT_EQ(Mode(c.name), RO) << c.name;
        EXPECT_EQ(Int(c.name).GetValue(), c.value) << c.name;
    }
    CEnumerationPtr format = m_ref._GetNode("ChunkPixelFormat");
    EXPECT_EQ(format->GetIntValue(), kMono12);
    EXPECT_EQ(format->ToString(), "Mono12");
    CFloatPtr exposure = m_ref._GetNode("ChunkExposureTime");
    // Exact equality is right here, because the 64 bits of the double are carried over unchanged.
    EXPECT_DOUBLE_EQ(exposure->GetValue(), 1234.5);

    EXPECT_EQ(Mode("ChunkDataControl"), RO);
    CChunkPortPtr port = m_ref._GetNode("ChunkPortImageInfo");
    ASSERT_TRUE(port.IsValid());
    EXPECT_EQ(port->GetChunkID(), kChunkIdImageInfo);
    EXPECT_THROW(Int("ChunkWidth").SetValue(1), GenICam::AccessException);
}

TEST_F(OvraSimCamChunks, PortWithoutItsChunkIsNotAvailable)
{
    std::vector<uint8_t> payload = Payload(m_info, true, false);
    AttachStatistics_t stats;
    Attach(payload, &stats);
    // One missing chunk must not stop the other from being bound.
    EXPECT_EQ(stats.NumAttachedChunks, 1);
    EXPECT_EQ(Mode("ChunkWidth"), RO);
    // Availability follows the port behind each feature: both timestamp features lose theirs,
    // while ChunkWidth stays readable.
    EXPECT_EQ(Mode("ChunkTimestamp"), NA);
    EXPECT_EQ(Mode("ChunkExposureTime"), NA);
    EXPECT_THROW(Int("ChunkTimestamp").GetValue(), GenICam::AccessException);
}

TEST_F(OvraSimCamChunks, UpdateBufferRereadsTheNewImage)
{
    std::vector<uint8_t> first = Payload(m_info, true, true, 100, 10.0);
    Attach(first);
    // These reads fill the cache, so the values after the update prove that it was dropped.
    EXPECT_EQ(Int("ChunkWidth").GetValue(), 16);
    EXPECT_EQ(Int("ChunkTimestamp").GetValue(), 100);

    SImageInfo next = m_info;
    next.width = 12;
    next.offsetX = 36;
    std::vector<uint8_t> second = Payload(next, true, true, 200, 20.0);
    // UpdateBuffer takes only a pointer, so the new payload must have the size and chunk layout of
    // the attached one. Otherwise the known chunk positions would not fit it.
    ASSERT_EQ(second.size(), first.size());
    m_adapter.UpdateBuffer(second.data());
    EXPECT_EQ(Int("ChunkWidth").GetValue(), 12);
    EXPECT_EQ(Int("ChunkOffsetX").GetValue(), 36);
    EXPECT_EQ(Int("ChunkTimestamp").GetValue(), 200);

    // The first buffer may be reused by the queue; nothing may still point into it.
    std::fill(first.begin(), first.end(), 0xEE);
    // Height has not been read before in this test. A port still pointing at the first buffer
    // would give 0xEEEEEEEE instead of 8.
    EXPECT_EQ(Int("ChunkHeight").GetValue(), 8);
}

TEST_F(OvraSimCamChunks, DetachingUnbindsEveryChunkPort)
{
    std::vector<uint8_t> payload = Payload(m_info, true, true);
    Attach(payload);
    // Having a cached width matters: after the detach it must not be served from the cache.
    EXPECT_EQ(Int("ChunkWidth").GetValue(), 16);
    m_adapter.DetachBuffer();
    EXPECT_EQ(Mode("ChunkWidth"), NA);
    EXPECT_THROW(Int("ChunkWidth").GetValue(), GenICam::AccessException);
}

TEST_F(OvraSimCamChunks, MalformedLayoutsBindNothing)
{
    const std::vector<uint8_t> good = Payload(m_info, true, true);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> payload;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // Seven bytes cannot hold the 8 bytes of id and length.
    cases.push_back({"shorter than one trailer", {0, 0, 0, 1, 0, 0, 0}});
    {
        std::vector<uint8_t> p = good;
        p[p.size() - 1] = 0xFF; // last chunk claims more data than the buffer holds
        cases.push_back({"length beyond the start", p});
    }
    {
        std::vector<uint8_t> p = good;
        p[p.size() - 4] = 0xFF; // 0xFF000010: wraps a 32-bit end pointer
        cases.push_back({"huge length", p});
    }
    {
        // Now 319 bytes are left. The two trailing chunks still parse, but the image chunk claims
        // 256 bytes where only 255 remain.
        std::vector<uint8_t> p(good.begin() + 1, good.end()); // the walk does not end at the start
        cases.push_back({"misaligned start", p});
    }
    for (Case& c : cases) {
        EXPECT_FALSE(m_adapter.CheckBufferLayout(c.payload.data(), static_cast<int64_t>(c.payload.size()))) << c.what;
        AttachStatistics_t stats;
        Attach(c.payload, &stats);
        // Binding is all or nothing: trailers near the end may look valid, yet none is used when
        // the whole walk fails.
        EXPECT_EQ(stats.NumAttachedChunks, 0) << c.what;
        EXPECT_EQ(Mode("ChunkWidth"), NA) << c.what;
        // Every case has to start with nothing attached, or the state of one could hide the result
        // of the next.
        m_adapter.DetachBuffer();
    }
}
