// The driver's pure pieces, called directly: line lengths and pixel formats,
// leader and trailer parsing, the SIRM calculation, GenCP status bits.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include "u3v_core.h"
}

#include "ovra_pixel_formats.h"

namespace ovra {
namespace test {
namespace {

TEST(U3VParser, LineLengthTable)
{
    struct Case
    {
        u32 format;
        u32 width;
        u32 padding;
        u32 line;
        bool supported;
    };
    const Case cases[] = {
        {0x01080001, 1000, 0, 1000, true}, {0x01080001, 1000, 2, 1016, true}, {0x01040039, 1001, 0, 500, true},
        {0x010C0006, 1001, 0, 1500, true}, {0x010A0052, 1000, 0, 2500, true}, {0x01010037, 1001, 0, 125, true},
        {0x01020038, 1001, 0, 250, true},  {0x01080008, 10, 0, 10, true},     {0x0108000B, 10, 0, 10, true},
        {0x0108000C, 10, 1, 8, false},     {0x01080002, 10, 1, 8, false},     {0x0110000B, 10, 0, 0, false},
        {0x0110000C, 10, 0, 20, true},     {0x01100013, 10, 0, 20, true},     {0x01100014, 10, 0, 0, false},
        {0x02180015, 10, 0, 10, true},     {0x02200017, 10, 0, 10, true},     {0x010A0046, 10, 0, 10, true},
        {0x021E0048, 10, 0, 30, true},     {0x02240049, 11, 0, 45, true},     {0x0228004D, 10, 0, 50, true},
        {0x0230004F, 10, 0, 60, true},     {0x010C002D, 10, 0, 15, true},     {0x02400051, 10, 0, 20, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(calculate_bytes_per_line(c.width, c.padding, c.format), c.line) << std::hex << c.format;
        EXPECT_EQ(is_pixel_type_supported(c.format) != 0, c.supported) << std::hex << c.format;
    }
}

// A width whose line does not fit 32 bits gives no line length (0), never
// one wrapped around to something small.
TEST(U3VParser, LinesBeyond32BitsAreRefused)
{
    const struct
    {
        u32 width;
        u32 padding;
        u32 format;
        u32 line;
    } cases[] = {
        {0x2AAAAAAA, 0, 0x0230004F, 0xFFFFFFFC},                                 // 6 bytes a pixel, just fits
        {0x2AAAAAAB, 0, 0x0230004F, 0},                                          // 2^32/6 and above
        {0xFFFFFFFF, 0, 0x0230004F, 0},          {0x80000000, 0, 0x01100003, 0}, // 2 bytes a pixel
        {0x33333334, 0, 0x0228004D, 0},                                          // 5 bytes a pixel
        {0xFFFFFFF8, 0xFFFF, 0x01080001, 0},                                     // the padding pushes it over
    };
    for (const auto& c : cases)
        EXPECT_EQ(calculate_bytes_per_line(c.width, c.padding, c.format), c.line) << std::hex << c.width;
}

// The driver keeps its own list of pixel formats (kernel code includes no
// library header); these check it against the library's table.
//
// Line lengths: every single-channel code the driver accepts has the line
// its bits per pixel give, except the four 10-bit packed Bayer codes, whose
// line the driver takes as two and a half bytes a pixel. (Colour lines follow
// the driver's own rules, not the bits per pixel: see LineLengthTable.) The
// sweep covers every number and every bits-per-pixel byte up to 64.
TEST(U3VParser, SingleChannelLinesFollowTheBitsPerPixel)
{
    const u32 width = 40; // divisible by 8: every line rule is exact
    const std::set<u32> ownRule = {0x010A0052, 0x010A0054, 0x010A0056, 0x010A0058};
    unsigned accepted = 0;
    for (u32 bits = 0; bits <= 64; ++bits)
        for (u32 number = 0; number < 0x100; ++number) {
            const u32 code = OVRA_PIXEL_SINGLE_CHANNEL | bits << 16 | number;
            if (!is_pixel_type_supported(code) || ownRule.count(code))
                continue;
            ++accepted;
            EXPECT_EQ(calculate_bytes_per_line(width, 0, code), width * ovra_PixelFormat_BitsPerPixel(code) / 8)
                << std::hex << code;
        }
    EXPECT_GT(accepted, 30u); // the sweep reached the driver's list
}

// The formats both lists hold: every single-channel format of the table but
// Mono8Signed, and four colour formats. A code mistyped in either list
// drops out of this set.
TEST(U3VParser, AcceptsTheTableFormatsItShares)
{
    const std::set<std::string> colour = {"BGR8Packed", "BGRA8Packed", "BGR10Packed", "BGR12Packed"};
#define OVRA_CHECK_TABLE_ROW(name, code, channels, ...)                                           \
    EXPECT_EQ(is_pixel_type_supported(code) != 0,                                                 \
              (channels == 1 && std::string(#name) != "Mono8Signed") || colour.count(#name) != 0) \
        << #name;
    OVRA_PIXEL_FORMATS(OVRA_CHECK_TABLE_ROW)
#undef OVRA_CHECK_TABLE_ROW
}

class U3VFrameParser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::memset(&frame, 0, sizeof(frame));
        frame.leader = leader.data();
        frame.trailer = trailer.data();
        std::memset(&payload, 0, sizeof(payload));
        payload.transfer_count = 1;
        payload.transfer_size = 480 * 640;
        frame.payload = &payload;
    }

    static void Put(std::vector<u8>& v, std::size_t at, u64 value, int n)
    {
        for (int i = 0; i < n; ++i)
            v[at + static_cast<std::size_t>(i)] = static_cast<u8>(value >> (8 * i));
    }

    void Leader(u32 magic, u16 type, u64 block, u32 sizeY, u32 length = 52)
    {
        std::fill(leader.begin(), leader.end(), 0);
        Put(leader, 0, magic, 4);
        Put(leader, 8, block, 8);
        Put(leader, 18, type, 2);
        Put(leader, 20, 777, 8);
        Put(leader, 28, 0x01080001, 4);
        Put(leader, 32, 640, 4);
        Put(leader, 36, sizeY, 4);
        frame.leader_length = length;
    }

    void Trailer(u32 magic, u64 block, u16 status, u64 valid, u32 sizeY, u32 length = 36)
    {
        std::fill(trailer.begin(), trailer.end(), 0);
        Put(trailer, 0, magic, 4);
        Put(trailer, 8, block, 8);
        Put(trailer, 16, status, 2);
        Put(trailer, 20, valid, 8);
        Put(trailer, 28, sizeY, 4);
        frame.trailer_length = length;
    }

    std::vector<u8> leader = std::vector<u8>(64);
    std::vector<u8> trailer = std::vector<u8>(64);
    frame_entry frame;
    payload_set payload;
};

TEST_F(U3VFrameParser, LeaderResults)
{
    frame.info.Reserved[0] = 0xFF;
    Leader(0x4C563355, 0x0001, 5, 480);
    EXPECT_EQ(parse_leader(&frame), 0);
    EXPECT_EQ(frame.info.Reserved[0], 0);
    EXPECT_EQ(frame.info.BlockId, 5u);
    EXPECT_EQ(frame.info.SizeY, 480u);
    EXPECT_EQ(frame.info.BytesPerLine, 640u);
    EXPECT_EQ(frame.info.CameraTimestamp, 777u);
    // a chunk leader keeps the image fields of the previous image
    Leader(0x4C563355, 0x4000, 6, 99);
    EXPECT_EQ(parse_leader(&frame), 0);
    EXPECT_EQ(frame.info.SizeY, 480u);
    EXPECT_EQ(frame.info.PayloadType, 0x4000);
    Leader(0x4C563355, 0x0002, 7, 480);
    EXPECT_EQ(parse_leader(&frame), 1);
    Leader(0x11111111, 0x0001, 7, 480);
    EXPECT_EQ(parse_leader(&frame), 2);
    // fewer bytes than the fields parsed: bad, never a stale good leader
    Leader(0x4C563355, 0x0001, 8, 480, 40);
    EXPECT_EQ(parse_leader(&frame), 2);
    Leader(0x4C563355, 0x0001, 8, 480, 0);
    EXPECT_EQ(parse_leader(&frame), 2);
}

TEST_F(U3VFrameParser, TrailerResults)
{
    Leader(0x4C563355, 0x0001, 5, 480);
    ASSERT_EQ(parse_leader(&frame), 0);
    frame.info.ValidPayloadSize = 1234;
    Trailer(0x54563355, 5, 0xA100, 640 * 480, 480);
    EXPECT_EQ(parse_trailer(&frame), 4);
    EXPECT_EQ(frame.info.ValidPayloadSize, 1234u);
    Trailer(0x54563355, 5, 0xA101, 640 * 480, 480);
    EXPECT_EQ(parse_trailer(&frame), 5);
    Trailer(0x54563355, 6, 0, 640 * 480, 480);
    EXPECT_EQ(parse_trailer(&frame), 3);
    Trailer(0x54563355, 5ull | (1ull << 32), 0, 640 * 480, 480);
    EXPECT_EQ(parse_trailer(&frame), 3);
    Trailer(0x12345678, 5, 0, 640 * 480, 480);
    EXPECT_EQ(parse_trailer(&frame), 2);
    Trailer(0x54563355, 5, 0, 640 * 480, 481);
    EXPECT_EQ(parse_trailer(&frame), 1);
    Trailer(0x54563355, 5, 0, 640 * 470, 470);
    EXPECT_EQ(parse_trailer(&frame), 0);
    EXPECT_EQ(frame.info.SizeY, 470u);
    EXPECT_EQ(frame.info.ValidPayloadSize, 640u * 470);
    // a valid size beyond the frame's buffers is clamped to them
    Trailer(0x54563355, 5, 0, 1ull << 40, 470);
    EXPECT_EQ(parse_trailer(&frame), 0);
    EXPECT_EQ(frame.info.ValidPayloadSize, 640u * 480);
    Trailer(0x54563355, 5, 0, 100, 470, 20);
    EXPECT_EQ(parse_trailer(&frame), 2);
}

TEST(U3VSirm, CalculationTable)
{
    struct Case
    {
        u32 packet;
        u32 payload;
        u32 exp;
        bool ok;
        u32 values[6]; // leader, transfer, count, final1, final2, trailer
    };
    const Case cases[] = {
        {1024, 2073600, 0, true, {1024, 1048576, 1, 1025024, 0, 1024}},
        {1024, 307200, 0, true, {1024, 307200, 1, 0, 0, 1024}},
        {1024, 1000003, 3, true, {1024, 1000008, 0, 1000008, 0, 1024}},
        {1024, 0, 0, true, {1024, 0, 0, 0, 0, 1024}},
        // alignments up to a whole transfer; beyond that the camera would
        // choose the size of every buffer
        {1024, 3072, 20, true, {1048576, 1048576, 0, 1048576, 0, 1048576}},
        {1024, 3072, 21, false, {}},
        {1024, 3072, 23, false, {}},
        {1024, 5000, 31, false, {}},
        {1024, 5000, 32, false, {}},
        {1024, 0x10000000, 12, true, {4096, 1048576, 256, 0, 0, 4096}},
        // above the driver's frame limit, whatever the camera asks
        {1024, 0x10000001, 12, false, {}},
        {1024, 0xFFFFFFFF, 12, false, {}},
        {40, 5000, 0, false, {}},
    };
    for (const Case& c : cases) {
        stream_context sc;
        std::memset(&sc, 0, sizeof(sc));
        sc.max_packet = c.packet;
        u32 values[6] = {};
        EXPECT_EQ(sirm_calculate(&sc, c.payload, c.exp, 52, 36, values) != 0, c.ok) << c.payload << " " << c.exp;
        if (c.ok) {
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(values[i], c.values[i]) << c.payload << " value " << i;
        }
    }
}

TEST(U3VGenCP, StatusBitsAndNumbers)
{
    const std::pair<u32, u32> rows[] = {
        {0xA001, 0x400000},
        {0xA002, 0x800000},
        {0xA003, 0x1000000},
        {0xA004, 0x2000000},
        {0xA005, 0x8000000},
        {0x8001, 0x400},
        {0x8002, 0x800},
        {0x8003, 0x8000},
        {0x8004, 0x2000},
        {0x8005, 0x10000},
        {0x8006, 0x4000},
        {0x8007, 0x20000},
        {0x800B, 0x80000},
        {0x800E, 0x1000},
        {0x800F, 0x40000},
        {0x80FF, 0x100000},
        {0x0000, 0},
        {0x0FFF, 0},
        // errors no bit names stand as the generic error, never as success
        {0x8FFF, 0x100000},
        {0x8008, 0x100000},
        {0xA010, 0x100000},
        {0xC123, 0x100000},
    };
    for (const auto& row : rows)
        EXPECT_EQ(gencp_status_bit(row.first), row.second) << std::hex << row.first;
    u8 bytes[8];
    copy_to_memory_little_endian(0x1122334455667788ull, bytes, 8);
    EXPECT_EQ(bytes[0], 0x88);
    EXPECT_EQ(read_number_from_memory(bytes, 8), 0x1122334455667788ull);
    EXPECT_EQ(read_number_from_memory(bytes, 2), 0x7788u);
    EXPECT_TRUE(is_equal(0xFFFF7788, bytes, 2));
    EXPECT_FALSE(is_equal(0x7789, bytes, 2));
}

} // namespace
} // namespace test
} // namespace ovra
