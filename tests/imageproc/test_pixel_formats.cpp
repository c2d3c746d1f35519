// The public pixel-format table (ovra_pixel_formats.h) against what each
// row's GenICam name and code say of it, and the image processing's own
// questions (Bayer order, unpacked samples, depth), which are answered from
// that table. A new row with a mistyped code, flag, order or depth fails here.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "PixelFormats.h"
#include "ovra_pixel_formats.h"

namespace ovra {
// Named, not anonymous: the test sources may be compiled as one unit.
namespace pixel_format_table_test {

struct SRow
{
    std::string name;
    uint32_t code;
    uint32_t channels;
    ovra_BAYER_ORDER bayer;
    uint32_t depth;
    int mono;
};

std::vector<SRow> TableRows()
{
    return {
#define OVRA_TABLE_ROW(name, code, channels, bayer, depth, mono) \
    {#name, code, channels, ovra_BAYER_##bayer, depth, mono},
        OVRA_PIXEL_FORMATS(OVRA_TABLE_ROW)
#undef OVRA_TABLE_ROW
    };
}

// The first number of a name: Mono12Packed 12, BayerRG10 10, YUV411Packed 411.
uint32_t NumberInName(const std::string& name)
{
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    size_t at = 0;
    while (at < name.size() && !digit(name[at]))
        ++at;
    uint32_t number = 0;
    for (; at < name.size() && digit(name[at]); ++at)
        number = number * 10 + uint32_t(name[at] - '0');
    return number;
}

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

bool IsPackedBayer(const SRow& row)
{
    return StartsWith(row.name, "Bayer") && row.name.find("Packed") != std::string::npos;
}

TEST(PixelFormatTable, EveryRowAgreesWithItsNameAndCode)
{
    const std::vector<SRow> rows = TableRows();
    ASSERT_FALSE(rows.empty());
    std::set<uint32_t> codes;
    std::set<std::string> names;
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(codes.insert(row.code).second) << "code listed twice";
        EXPECT_TRUE(names.insert(row.name).second) << "name listed twice";
        // Single-channel formats carry bit 24, the others bit 25, none both.
        EXPECT_EQ((row.code & OVRA_PIXEL_SINGLE_CHANNEL) != 0, row.channels == 1);
        EXPECT_EQ((row.code & OVRA_PIXEL_COLOUR) != 0, row.channels > 1);
        EXPECT_EQ(row.channels == 4, StartsWith(row.name, "RGBA") || StartsWith(row.name, "BGRA"));
        // Monochrome: the Mono formats; Mono14 has always counted as colour.
        EXPECT_EQ(row.mono != 0, StartsWith(row.name, "Mono") && row.name != "Mono14");
        // The letters after "Bayer" name the order.
        static const char* const kOrders[] = {"GR", "RG", "GB", "BG"};
        if (StartsWith(row.name, "Bayer")) {
            ASSERT_LT(int(row.bayer), 4);
            EXPECT_EQ(row.name.substr(5, 2), kOrders[row.bayer]);
        } else {
            EXPECT_EQ(row.bayer, ovra_BAYER_NONE);
        }
        // The depth is the name's sample size where that is 8, 10 or 12;
        // RGB12V1Packed, 14-bit, 16-bit and YUV samples count as 16.
        const uint32_t named = NumberInName(row.name);
        const bool ownDepth = (named == 8 || named == 10 || named == 12) && row.name != "RGB12V1Packed";
        EXPECT_EQ(row.depth, ownDepth ? named : 16u);
    }
}

TEST(PixelFormatTable, HelpersAnswerEachRowAndNeutralValuesForOtherCodes)
{
    for (const SRow& row : TableRows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ovra_PixelFormat_Channels(row.code), row.channels);
        EXPECT_EQ(ovra_PixelFormat_Bayer(row.code), row.bayer);
        EXPECT_EQ(ovra_PixelFormat_SampleDepth(row.code), row.depth);
        EXPECT_EQ(SampleDepthBits(row.code), row.depth);
        EXPECT_EQ(ovra_PixelFormat_IsMonochrome(row.code), row.mono);
        EXPECT_EQ(IsMonochrome(row.code), row.mono != 0);
    }
    for (uint32_t stranger : {0u, 0x01080099u, 0x0218FFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(stranger);
        EXPECT_EQ(ovra_PixelFormat_Channels(stranger), 0u);
        EXPECT_EQ(ovra_PixelFormat_Bayer(stranger), ovra_BAYER_NONE);
        EXPECT_EQ(ovra_PixelFormat_SampleDepth(stranger), 16u);
        EXPECT_EQ(ovra_PixelFormat_IsMonochrome(stranger), 0);
    }
    EXPECT_EQ(ovra_PixelFormat_BitsPerPixel(0x02300033u), 48u);
}

// The algorithms' Bayer questions: every unpacked Bayer row (samples in a
// byte or a 16-bit word) gives its order and depth; only the 8- and 16-bit
// ones count as full-width Bayer images; packed rows and all others neither.
TEST(PixelFormatTable, BayerQuestionsOfTheAlgorithmsFollowTheTable)
{
    for (const SRow& row : TableRows()) {
        SCOPED_TRACE(row.name);
        const bool unpackedBayer = row.bayer != ovra_BAYER_NONE && !IsPackedBayer(row);
        BayerOrder order = BayerOrder::GR;
        uint32_t depth = 0;
        ASSERT_EQ(UnpackedBayerOf(row.code, order, depth), unpackedBayer);
        if (unpackedBayer) {
            EXPECT_EQ(int(order), int(row.bayer));
            EXPECT_EQ(depth, row.depth);
        }
        const bool fullWidth = unpackedBayer && (row.depth == 8 || row.depth == 16);
        uint32_t bits = 0;
        ASSERT_EQ(BayerOrderOf(row.code, order, bits), fullWidth);
        if (fullWidth) {
            EXPECT_EQ(int(order), int(row.bayer));
            EXPECT_EQ(bits, row.depth);
            EXPECT_EQ(BayerCode(order, bits), row.code);
        }
    }
}

} // namespace pixel_format_table_test
} // namespace ovra
