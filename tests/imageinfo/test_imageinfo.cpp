// CImageInfo over hand-made image records and chunk payloads, with the chunk
// features of the simulated camera's description.
#include "stream/CImageInfo.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ovra {
namespace {

// The tests count 8, 12 and 24 bits per pixel for these three codes, which is the number held in
// bits 16 to 23 of each (0x08, 0x0C, 0x18). The expected offsets and paddings below rest on it.
constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kMono12Packed = 0x010C0006;
constexpr uint32_t kRgb8 = 0x02180014;
constexpr uint32_t kImageChunkId = 0xA5A5A5A5;
constexpr uint32_t kImageInfoChunkId = 0x4F560001; // ChunkPortImageInfo

// An image record stores its buffer address as a 64-bit integer. The pointer goes through
// uintptr_t, the integer type made for it, and is widened afterwards, so this also holds where
// pointers have 32 bits.
uint64_t AddressOf(const void* p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t value)
{
    // The shift has to be signed: the loop ends when it drops from 0 to -8, which an unsigned
    // counter could never do. 0x0A0B0C0D is appended as 0A 0B 0C 0D, the cast keeping the lowest
    // byte of each shifted value.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutLittleEndian32(std::vector<uint8_t>& out, uint32_t value)
{
    // The same four bytes from the lowest up: 0x0A0B0C0D is appended as 0D 0C 0B 0A.
    for (int shift = 0; shift <= 24; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Appends one chunk: its data, then id and data length, big-endian for
// GigE Vision and little-endian for USB3 Vision.
void AppendChunk(std::vector<uint8_t>& payload, const std::vector<uint8_t>& data, uint32_t id,
                 EChunkLayout layout = EChunkLayout::GigEVision)
{
    // The trailer stands behind its data, so a payload can only be taken apart from its end: the
    // last 8 bytes give the length of the chunk before them, and stepping over that chunk leads to
    // the previous trailer.
    payload.insert(payload.end(), data.begin(), data.end());
    auto put = layout == EChunkLayout::USB3Vision ? PutLittleEndian32 : PutBigEndian32;
    put(payload, id);
    // The length counts the data alone, without the 8 bytes of the trailer itself.
    put(payload, static_cast<uint32_t>(data.size()));
}

struct SImageChunkInfo
{
    // The order matters twice: the tests fill this struct with bare value lists such as {8, 4, 2,
    // 6, kMono8, 10}, and TwoChunkPayload writes the values in the same order, which fixes each
    // feature's place in its chunk.
    uint32_t width, height, offsetX, offsetY, pixelFormat, linePitch;
};

// Image data of `imageBytes` bytes, then the chunk with the six features
// (their values big-endian, as the description's registers say).
std::vector<uint8_t> TwoChunkPayload(uint32_t imageBytes, const SImageChunkInfo& info,
                                     EChunkLayout layout = EChunkLayout::GigEVision)
{
    // With 0 image bytes the first chunk is a bare trailer, which the test of the empty first
    // chunk uses.
    std::vector<uint8_t> image(imageBytes);
    for (uint32_t i = 0; i < imageBytes; ++i)
        image[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> features;
    // Six values of 4 bytes make 24 bytes of features. With two trailers of 8 bytes the payload is
    // always 40 bytes longer than its image: 43 image bytes give 83. The features stay big-endian
    // in both layouts; only the trailers follow the layout.
    for (uint32_t value : {info.width, info.height, info.offsetX, info.offsetY, info.pixelFormat, info.linePitch})
        PutBigEndian32(features, value);
    std::vector<uint8_t> payload;
    // The image has to go in first, since the first chunk of a payload is the one taken as its
    // image.
    AppendChunk(payload, image, kImageChunkId, layout);
    AppendChunk(payload, features, kImageInfoChunkId, layout);
    return payload;
}

std::string DescriptionPath()
{
    return test::SourcePath("tests/data/genicam/OvraSimCam.xml");
}

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the text byte for byte as it is on disk. A file that cannot be opened
    // gives an empty string and no error here.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text. This matters where the replacement contains the
    // text it replaces, as with the added Raw0 entry, which ends in the RGB8 entry it was put in
    // front of: searching from the same place again would never end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The record only points into the payload and owns nothing, so the vector must outlive it and must
// not grow while it is in use. The non-const reference also keeps a temporary vector from being
// passed.
_ImageInfo ChunkRecord(std::vector<uint8_t>& payload)
{
    _ImageInfo record{};
    record.RawData = AddressOf(payload.data());
    record.RawDataSize = static_cast<uint32_t>(payload.size());
    record.PayloadType = OVRA_PAYLOAD_TYPE_CHUNK;
    record.SizeX = 11; // leftovers that must survive a refused attach
    record.SizeY = 12;
    record.LineSize = 13;
    return record;
}

// ---- bitmap part -----------------------------------------------------------------

struct SRawDataCase
{
    const char* name;
    uint32_t pixelType, sizeX, paddingX, line;
    // Counted in bytes from the start of the image data to the start of the line.
    uint64_t expectedOffset;
};

TEST(ImageInfoRawData, LineAddressesIncludeLinePaddingAndPartialBytes)
{
    // Padding counts whole bytes per line: (100 + 4) × 2 = 208. Packed lines follow each other
    // without a gap, so rounding comes last: 5 pixels × 12 bits × 3 lines = 180 bits, or 22 whole
    // bytes, where rounding each line down first would give 21 and rounding it up 24.
    const SRawDataCase cases[] = {
        {"Mono8 100 wide, padding 4, line 2", kMono8, 100, 4, 2, 208},
        {"Mono8 line 0", kMono8, 100, 4, 0, 0},
        {"Mono12Packed 5 wide, line 3 (22.5 bytes rounds down)", kMono12Packed, 5, 0, 3, 22},
        {"RGB8 640 wide, line 479", kRgb8, 640, 0, 479, 479ull * 1920},
        // The 32-bit form wraps here (line × bits per line > 2^32).
        {"Mono8 1,000,000 wide, line 1000", kMono8, 1000000, 0, 1000, 1000000000ull},
    };
    for (const SRawDataCase& c : cases) {
        SCOPED_TRACE(c.name);
        _ImageInfo record{};
        // No memory stands behind this address. The test only works out addresses from it and
        // never reads through them, which is what allows an offset of a billion bytes without a
        // buffer.
        record.RawData = 0x10000;
        record.PixelType = c.pixelType;
        record.SizeX = c.sizeX;
        record.PaddingX = c.paddingX;
        CImageInfo info;
        info.SetImageRecord(&record);
        const auto* base = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(record.RawData));
        EXPECT_EQ(static_cast<uint64_t>(info.GetRawData(c.line) - base), c.expectedOffset);
    }
}

TEST(ImageInfoRawData, AccessorsWithoutARecordAreNeutral)
{
    CImageInfo info;
    // Starting at 7 shows that the accessors really write zero, instead of leaving the caller's
    // variables alone and returning true.
    uint32_t x = 7, y = 7, type = 7;
    EXPECT_EQ(info.GetRawData(0), nullptr);
    // The cast picks the const overload, which needs its own check for a missing record.
    EXPECT_EQ(static_cast<const CImageInfo&>(info).GetRawData(3), nullptr);
    EXPECT_EQ(info.GetRawDataSize(), 0u);
    EXPECT_EQ(info.GetLineSize(), 0u);
    EXPECT_TRUE(info.GetSize(x, y));
    EXPECT_EQ(x + y, 0u);
    EXPECT_TRUE(info.GetPixelType(type));
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(info.GetImageStatistics(), nullptr);
    EXPECT_EQ(info.GetMissingPackets(), 0u);
    EXPECT_EQ(info.GetCameraTimestamp(), 0u);
    EXPECT_FALSE(info.GetChunkRootNode().GetHandle() != nullptr);
    EXPECT_FALSE(info.IsReadable("ChunkWidth"));
    EXPECT_FALSE(info.AttachChunkData(nullptr));
}

TEST(ImageInfoRawData, RecordFieldsAreReadAsTheyStand)
{
    _ImageInfo record{};
    record.ImageId = 4711;
    record.CameraTimestamp = 0x0102030405060708ull;
    record.OffsetX = 16;
    record.OffsetY = 8;
    // The upper half is filled on purpose: the count is expected to be 3, so only the lower 32
    // bits of the statistics entry may reach the caller.
    record.Statistics[OVRA_IMAGEINFO_STAT_MISSING_PACKETS] = 0xFFFFFFFF00000003ull;
    record.PayloadType = OVRA_PAYLOAD_TYPE_IMAGE;
    record.RawDataSize = 307200;
    CImageInfo info;
    info.SetImageRecord(&record);
    uint32_t x = 0, y = 0;
    EXPECT_TRUE(info.GetOffset(x, y));
    EXPECT_EQ(x, 16u);
    EXPECT_EQ(y, 8u);
    EXPECT_EQ(info.GetImageID(), 4711u);
    EXPECT_EQ(info.GetCameraTimestamp(), 0x0102030405060708ull);
    EXPECT_EQ(info.GetMissingPackets(), 3u);
    // This pins two things: the statistics start at byte 68 of the record, so a field added or
    // resized before them breaks the test, and the pointer leads into the caller's own record and
    // not into a copy, so the record must outlive its use through CImageInfo.
    EXPECT_EQ(info.GetImageStatistics(), static_cast<const void*>(reinterpret_cast<const uint8_t*>(&record) + 68));
    // For a plain image the size is passed on as it stands; a chunk payload reports 0 until it is
    // attached.
    EXPECT_EQ(info.GetRawDataSize(), 307200u);
    EXPECT_FALSE(info.Resize(kMono8, 1, 1, 0, 0));
}

// ---- chunk features ------------------------------------------------------------------

class ImageInfoChunks : public ::testing::Test
{
protected:
    // The second argument tells a file path (true) from the description's text itself (false); the
    // tests that alter the description pass text.
    void LoadFromFile() { m_info.LoadChunkNodeMap(DescriptionPath(), true); }

    // GoogleTest builds a new fixture for each test, so no description or attachment carries over
    // from one test to the next. Within a test, the cases of a loop do share it.
    CImageInfo m_info;
};

TEST_F(ImageInfoChunks, ChunkPayloadSizeIsZeroBeforeAttach)
{
    LoadFromFile();
    std::vector<uint8_t> payload = TwoChunkPayload(43, {8, 4, 0, 0, kMono8, 10});
    _ImageInfo record = ChunkRecord(payload);
    m_info.SetImageRecord(&record);
    // The record holds 83 bytes of payload, but which of them are image data is known only once
    // the trailers have been read, so the size is 0 and not 83.
    EXPECT_EQ(m_info.GetRawDataSize(), 0u);
}

TEST_F(ImageInfoChunks, TwoChunkPayloadRewritesTheRecordWithItsPadding)
{
    LoadFromFile();
    EXPECT_TRUE(m_info.GetChunkRootNode().GetHandle() != nullptr);
    // 8 × 4 Mono8 with a line pitch of 10 in 43 bytes: padding x 2, padding y 3.
    std::vector<uint8_t> payload = TwoChunkPayload(43, {8, 4, 2, 6, kMono8, 10});
    _ImageInfo record = ChunkRecord(payload);
    m_info.SetImageRecord(&record);
    ASSERT_TRUE(m_info.AttachChunkData(&record));

    EXPECT_EQ(record.SizeX, 8u);
    EXPECT_EQ(record.SizeY, 4u);
    EXPECT_EQ(record.OffsetX, 2u);
    EXPECT_EQ(record.OffsetY, 6u);
    EXPECT_EQ(record.PixelType, kMono8);
    EXPECT_EQ(record.LineSize, 10u);
    // Padding x is the pitch less the pixel bytes of a line, 10 - 8. Padding y is counted in
    // bytes, not lines: what is left of the chunk behind the last line, 43 - 4 × 10.
    EXPECT_EQ(record.PaddingX, 2u);
    EXPECT_EQ(record.PaddingY, 3u);
    EXPECT_EQ(m_info.GetRawDataSize(), 43u);
    EXPECT_EQ(m_info.GetRawData(1), payload.data() + 10);

    int64_t width = 0;
    EXPECT_TRUE(m_info.GetChunkNode("ChunkWidth").GetIntegerNodeValue(width));
    EXPECT_EQ(width, 8);
    EXPECT_TRUE(m_info.IsReadable("ChunkLinePitch"));
}

TEST_F(ImageInfoChunks, NextImageWithAnotherLayoutIsReadFromItsOwnBuffer)
{
    LoadFromFile();
    std::vector<uint8_t> first = TwoChunkPayload(43, {8, 4, 0, 0, kMono8, 10});
    _ImageInfo record = ChunkRecord(first);
    ASSERT_TRUE(m_info.AttachChunkData(&record));

    std::vector<uint8_t> second = TwoChunkPayload(64, {16, 4, 0, 0, kMono8, 16});
    _ImageInfo next = ChunkRecord(second);
    // Attached straight over the first image, without a reset in between. The first buffer is
    // still alive, so features left bound to it would show up as a width of 8 and not as a crash.
    ASSERT_TRUE(m_info.AttachChunkData(&next));
    EXPECT_EQ(next.SizeX, 16u);
    EXPECT_EQ(next.PaddingX, 0u);
    EXPECT_EQ(next.PaddingY, 0u);
    EXPECT_EQ(m_info.GetChunkImageSize(), 64u);
}

TEST_F(ImageInfoChunks, StrideValueStandsInForAMissingLinePitch)
{
    // Renaming the feature throughout the description takes ChunkLinePitch away and leaves the
    // same register readable under the other name; the next line makes sure that the old name is
    // really gone.
    m_info.LoadChunkNodeMap(ReplaceAll(ReadFile(DescriptionPath()), "ChunkLinePitch", "ChunkStrideValue"), false);
    ASSERT_FALSE(m_info.GetChunkNode("ChunkLinePitch").GetHandle() != nullptr);
    std::vector<uint8_t> payload = TwoChunkPayload(48, {10, 4, 0, 0, kMono8, 12});
    _ImageInfo record = ChunkRecord(payload);
    ASSERT_TRUE(m_info.AttachChunkData(&record));
    EXPECT_EQ(record.LineSize, 12u);
    EXPECT_EQ(record.PaddingX, 2u);
    EXPECT_EQ(record.PaddingY, 0u);
}

TEST_F(ImageInfoChunks, MissingFeatureIsNotReadable)
{
    LoadFromFile();
    EXPECT_FALSE(m_info.IsReadable("ChunkNoSuchFeature"));
    EXPECT_FALSE(m_info.GetChunkNode("ChunkNoSuchFeature").GetHandle() != nullptr);
    // The node exists as soon as the description is loaded; no payload has been attached here.
    EXPECT_TRUE(m_info.GetChunkNode("ChunkWidth").GetHandle() != nullptr);
}

// Values from the camera that describe more than the chunk's image data
// would let consumers read past the buffer, and values that describe no image
// at all would be handed out as one: refused with the reason, record
// untouched. (Raw0 is a pixel format of 0 bits per pixel that a hostile
// description may list.)
TEST_F(ImageInfoChunks, InconsistentChunkValuesLeaveTheRecordUnchanged)
{
    constexpr uint32_t kRaw0 = 0x01000001;
    struct SCase
    {
        const char* name;
        uint32_t imageBytes;
        SImageChunkInfo info;
    };
    // Some of these pass a careless check. A pitch of 10 × 0x80000000 lines is 5 × 2^32, which
    // wraps to 0 in 32 bits and would seem to fit. A zero height, or a zero pitch, also gives a
    // product of 0 that fits any chunk, so such values have to be refused for themselves. Others
    // fail plainly: 5 lines × 10 bytes need 50 of 40, and 8 RGB8 pixels need 24 bytes in a pitch
    // of 10.
    const SCase cases[] = {
        {"line pitch × height beyond the image data", 40, {8, 5, 0, 0, kMono8, 10}},
        {"width × bits beyond the line pitch", 40, {11, 4, 0, 0, kMono8, 10}},
        {"RGB8 in a Mono8-sized pitch", 40, {8, 4, 0, 0, kRgb8, 10}},
        {"huge height", 40, {8, 0x80000000u, 0, 0, kMono8, 10}},
        {"huge pitch", 40, {8, 4, 0, 0, kMono8, 0xFFFFFFF0u}},
        {"a packed line's partial byte overflows the data", 4, {1, 2, 0, 0, kMono12Packed, 2}},
        {"0 bits per pixel, 4,294,967,295 × 4,294,967,295, pitch 0", 1, {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, kRaw0, 0}},
        {"no columns, pitch 0, 4,294,967,295 lines", 1, {0, 0xFFFFFFFFu, 0, 0, kMono8, 0}},
        {"no lines", 40, {8, 0, 0, 0, kMono8, 10}},
    };
    m_info.LoadChunkNodeMap(ReplaceAll(ReadFile(DescriptionPath()), "<EnumEntry Name=\"RGB8\"",
                                       "<EnumEntry Name=\"Raw0\"><Value>0x01000001</Value></EnumEntry>"
                                       "<EnumEntry Name=\"RGB8\""),
                            false);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> payload = TwoChunkPayload(c.imageBytes, c.info);
        _ImageInfo record = ChunkRecord(payload);
        const _ImageInfo before = record;
        EXPECT_FALSE(m_info.AttachChunkData(&record));
        // Comparing the whole record also catches a change to a field that the test does not name.
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
        // The wording tells this refusal from the one for broken trailers; without it, a badly
        // built payload could pass for the case under test.
        EXPECT_NE(m_info.GetChunkRefusal().find("describe no image"), std::string::npos) << m_info.GetChunkRefusal();
    }
    // After all the refusals, the same object must still take a consistent payload, and the
    // success must clear the last refusal text.
    std::vector<uint8_t> payload = TwoChunkPayload(40, {8, 4, 0, 0, kMono8, 10});
    _ImageInfo record = ChunkRecord(payload);
    EXPECT_TRUE(m_info.AttachChunkData(&record));
    EXPECT_TRUE(m_info.GetChunkRefusal().empty());
}

TEST_F(ImageInfoChunks, PayloadThatIsNoChunkLayoutIsRefused)
{
    LoadFromFile();
    // Read as a trailer, the last bytes give a length of 0xFFFFFFFF, far more than the 100 bytes
    // there are. The value is the same in both byte orders.
    std::vector<uint8_t> payload(100, 0xFF);
    _ImageInfo record = ChunkRecord(payload);
    EXPECT_FALSE(m_info.AttachChunkData(&record));
    // 11 is the leftover width that ChunkRecord put in.
    EXPECT_EQ(record.SizeX, 11u);
    EXPECT_EQ(m_info.GetRawDataSize(), 0u);
}

// The image of a chunk payload is its first chunk. A payload whose first
// chunk is empty is a sound chunk layout that carries no image: it is refused
// with the trailer refusal, so the device counts and logs it as before, and
// its chunk features stay unbound.
TEST_F(ImageInfoChunks, EmptyFirstChunkIsRefusedWithTheTrailerRefusal)
{
    struct SCase
    {
        const char* name;
        uint16_t payloadType;
        EChunkLayout layout;
    };
    const SCase cases[] = {
        {"GigE Vision chunk data", OVRA_PAYLOAD_TYPE_CHUNK, EChunkLayout::GigEVision},
        {"USB3 Vision chunk data", OVRA_PAYLOAD_TYPE_U3V_CHUNK, EChunkLayout::USB3Vision},
        {"USB3 Vision image with extended chunk data", OVRA_PAYLOAD_TYPE_U3V_IMAGE_EXT_CHUNK, EChunkLayout::USB3Vision},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The trailer layout is given when the description is loaded, so each case loads it anew.
        m_info.LoadChunkNodeMap(DescriptionPath(), true, c.layout);
        // 8 bytes of trailer without image data, then the 24 bytes of features and their trailer.
        std::vector<uint8_t> payload = TwoChunkPayload(0, {8, 4, 0, 0, kMono8, 10}, c.layout);
        _ImageInfo record = ChunkRecord(payload);
        record.PayloadType = c.payloadType;
        record.ImageId = 77;
        const _ImageInfo before = record;
        EXPECT_FALSE(m_info.AttachChunkData(&record));
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
        // The block number is the record's ImageId, and the size is that of the whole payload: 0 +
        // 8 bytes for the empty chunk, 24 + 8 for the features.
        EXPECT_EQ(m_info.GetChunkRefusal(),
                  "block 77: the chunk trailers of its 40 bytes of payload do not lead back to the payload's start");
        EXPECT_FALSE(m_info.IsReadable("ChunkWidth"));
    }
}

// USB3 Vision: a chunk-only payload (0x4000) is read like GigE Vision's
// chunk payload, its geometry from the chunk features; an image with extended
// chunk data (0x4001) keeps the geometry of its leader, which must fit the
// first chunk. Trailers in GigE Vision byte order are no USB3 Vision layout.
TEST_F(ImageInfoChunks, Usb3VisionChunkPayloads)
{
    // Loaded once as USB3 Vision for all cases; what varies below is the byte order in which the
    // payload's own trailers are written.
    m_info.LoadChunkNodeMap(DescriptionPath(), true, EChunkLayout::USB3Vision);
    struct SCase
    {
        const char* name;
        uint16_t payloadType;
        EChunkLayout trailers;
        uint32_t leaderSizeY; // with 8 × Mono8 lines of 10 bytes in the leader
        bool attached;
        uint32_t sizeX, sizeY, lineSize; // the record afterwards
        // A part of the expected refusal text; looked at only where the attach is refused.
        const char* refusal;
    };
    // The leader's lines are 10 bytes long and the first chunk has 40: 3 lines need 30, 4 fill it
    // exactly and are still accepted, 5 need 50 and are refused.
    const SCase cases[] = {
        {"chunk only: geometry from the chunk features", OVRA_PAYLOAD_TYPE_U3V_CHUNK, EChunkLayout::USB3Vision, 3, true,
         8, 4, 10, ""},
        {"extended chunk: the leader's geometry", OVRA_PAYLOAD_TYPE_U3V_IMAGE_EXT_CHUNK, EChunkLayout::USB3Vision, 3,
         true, 16, 3, 10, ""},
        {"extended chunk: the whole first chunk", OVRA_PAYLOAD_TYPE_U3V_IMAGE_EXT_CHUNK, EChunkLayout::USB3Vision, 4,
         true, 16, 4, 10, ""},
        {"extended chunk: a leader image larger than the first chunk", OVRA_PAYLOAD_TYPE_U3V_IMAGE_EXT_CHUNK,
         EChunkLayout::USB3Vision, 5, false, 16, 5, 10, "does not fit"},
        {"extended chunk: big-endian trailers", OVRA_PAYLOAD_TYPE_U3V_IMAGE_EXT_CHUNK, EChunkLayout::GigEVision, 3,
         false, 16, 3, 10, "do not lead back"},
        {"chunk only: big-endian trailers", OVRA_PAYLOAD_TYPE_U3V_CHUNK, EChunkLayout::GigEVision, 3, false, 16, 3, 10,
         "do not lead back"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> payload = TwoChunkPayload(40, {8, 4, 0, 0, kMono8, 10}, c.trailers);
        _ImageInfo record = ChunkRecord(payload);
        record.PayloadType = c.payloadType;
        record.PixelType = kMono8;
        record.SizeX = 16; // what a leader announced: differs from the features on purpose
        record.SizeY = c.leaderSizeY;
        record.LineSize = 10;
        m_info.SetImageRecord(&record);
        EXPECT_EQ(m_info.AttachChunkData(&record), c.attached);
        EXPECT_EQ(record.SizeX, c.sizeX);
        EXPECT_EQ(record.SizeY, c.sizeY);
        EXPECT_EQ(record.LineSize, c.lineSize);
        if (c.attached) {
            // The size is that of the whole first chunk, even where the leader's 3 lines take up
            // only 30 bytes of it.
            EXPECT_EQ(m_info.GetRawDataSize(), 40u);
            EXPECT_TRUE(m_info.GetChunkRefusal().empty());
            int64_t width = 0;
            // The features are bound for extended chunk data too: they say 8 while the record
            // keeps the leader's 16.
            EXPECT_TRUE(m_info.GetChunkNode("ChunkWidth").GetIntegerNodeValue(width));
            EXPECT_EQ(width, 8);
        } else {
            EXPECT_NE(m_info.GetChunkRefusal().find(c.refusal), std::string::npos) << m_info.GetChunkRefusal();
        }
    }
}

TEST_F(ImageInfoChunks, NoDescriptionMeansNoAdapterAndNoFeatures)
{
    std::vector<uint8_t> payload = TwoChunkPayload(43, {8, 4, 0, 0, kMono8, 10});
    _ImageInfo record = ChunkRecord(payload);
    EXPECT_FALSE(m_info.AttachChunkData(&record));
    EXPECT_FALSE(m_info.IsReadable("ChunkWidth"));
    // A description that cannot be parsed is reported by an exception, unlike a payload, which is
    // refused with false. The object stays usable afterwards and behaves as if nothing had been
    // loaded.
    EXPECT_THROW(m_info.LoadChunkNodeMap("<not xml", false), std::exception);
    EXPECT_FALSE(m_info.GetChunkNode("ChunkWidth").GetHandle() != nullptr);
    EXPECT_FALSE(m_info.AttachChunkData(&record));
}

TEST_F(ImageInfoChunks, ReloadAndReleaseDropTheOldMapSafely)
{
    LoadFromFile();
    std::vector<uint8_t> payload = TwoChunkPayload(43, {8, 4, 0, 0, kMono8, 10});
    _ImageInfo record = ChunkRecord(payload);
    ASSERT_TRUE(m_info.AttachChunkData(&record));
    LoadFromFile(); // the attached adapter and map are replaced
    m_info.ResetChunkAttachment();
    // The same record can be attached again, so an attach must leave its address and size
    // describing the whole 83 bytes: cut down to the 43 image bytes, it would no longer end in a
    // trailer.
    ASSERT_TRUE(m_info.AttachChunkData(&record));
    // Unlike the reset above, this gives up the description as well, so a further attach is
    // refused until one is loaded again.
    m_info.ReleaseChunkData();
    EXPECT_FALSE(m_info.GetChunkRootNode().GetHandle() != nullptr);
    EXPECT_FALSE(m_info.AttachChunkData(&record));
}

} // namespace
} // namespace ovra
