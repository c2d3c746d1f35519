// Flip and rotate: every operation against cv::flip/cv::rotate for 1, 2, 3,
// 4 and 6-byte pixels on padded inputs, the Bayer code after each operation
// for even and odd sizes in every unpacked Bayer family, the flag table, the
// parameter set and the pass-throughs.
#include "GeometryTestSupport.h"

#include "CDemosaicParams.h"
#include "CImageFlipRotate.h"
#include "CImageFlipRotateParams.h"
#include "CImageProcAPI.h"
#include "PixelFormats.h"
#include "ImageProcTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace ovra {
namespace test {
namespace {

using namespace PixelFormat;

// Pairs a pixel type with the Mat type of the same pixel size, so that both sides of a comparison
// move the same bytes.
struct SPixelKind
{
    uint32_t type;
    int cvType;
};

// Channel order plays no part because pixels move as a whole. BGRA8Packed can therefore be viewed
// as CV_8UC4 without any reordering.
const SPixelKind kKinds[] = {
    {Mono8, CV_8UC1}, {Mono16, CV_16UC1}, {RGB8Packed, CV_8UC3}, {BGRA8Packed, CV_8UC4}, {RGB16Packed, CV_16UC3},
};

const char* const kFlips[] = {"NoFlip", "Vertical", "Horizontal"};
const int32_t kRotations[] = {0, 90, 180, 270};

// Only the visible pixels are copied. Two bitmaps with different paddings can thus be compared
// through their Mats, and random padding bytes never reach the comparison.
cv::Mat ToMat(const IImageBitmap& image, int cvType)
{
    cv::Mat mat(static_cast<int>(image.GetSizeY()), static_cast<int>(image.GetSizeX()), cvType);
    const size_t bytes = mat.cols * mat.elemSize();
    for (int y = 0; y < mat.rows; ++y)
        std::memcpy(mat.ptr(y), image.GetRawData(static_cast<uint32_t>(y)), bytes);
    return mat;
}

// What the operation must give: the flip first, then the clockwise turn.
cv::Mat Expected(const cv::Mat& source, const std::string& flip, int32_t rotation)
{
    cv::Mat flipped = source.clone();
    // In cv::flip, code 0 turns the image upside down and code 1 mirrors it left to right. A flip
    // text that matches neither name leaves the clone unchanged.
    if (flip == "Vertical")
        cv::flip(source, flipped, 0);
    else if (flip == "Horizontal")
        cv::flip(source, flipped, 1);
    // With rotation 0 this Mat, which shares the pixels of the flipped one, is returned as it is.
    cv::Mat turned = flipped;
    // Angles count clockwise, so 270 becomes OpenCV's counterclockwise quarter turn.
    if (rotation == 90)
        cv::rotate(flipped, turned, cv::ROTATE_90_CLOCKWISE);
    else if (rotation == 180)
        cv::rotate(flipped, turned, cv::ROTATE_180);
    else if (rotation == 270)
        cv::rotate(flipped, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    return turned;
}

// Size and type are compared first, because the row length used by memcmp is taken from one side
// only. Comparing by rows leaves any step between them out.
bool SameMat(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return false;
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0)
            return false;
    return true;
}

class FlipRotateTest : public testing::Test
{
protected:
    // Both settings are written on each call, so nothing carries over from an earlier operation in
    // the same test. The result of Execute is passed on unchanged, which lets the fault tests use
    // this helper too.
    bool Run(const IImageBitmap* in, IImageBitmap* out, const std::string& flip, int32_t rotation)
    {
        m_params.SetFlipType(flip);
        m_params.SetRotateValue(rotation);
        return m_algorithm.Execute(in, out, &m_params, nullptr);
    }

    // The algorithm is built with the address of this member. Members are constructed in order of
    // declaration and destroyed in reverse, so the API object has to stay declared first.
    CImageProcAPI m_api;
    CImageFlipRotate m_algorithm{&m_api};
    CImageFlipRotateParams m_params;
};

TEST_F(FlipRotateTest, EveryOperationEqualsOpenCV)
{
    std::mt19937 random(21);
    struct SSize
    {
        // The sizes mix odd and even sides, wide and tall shapes, and images of one row, one
        // column or one pixel, where a block-wise loop has only its remainder to process.
        uint32_t w, h, padX, padY;
    } sizes[] = {{37, 23, 5, 3}, {23, 37, 1, 0}, {64, 33, 0, 7}, {97, 5, 2, 1},
                 {1, 1, 2, 2},   {1, 6, 3, 0},   {7, 1, 0, 1},   {4, 2, 0, 0}};
    for (const SPixelKind& kind : kKinds)
        for (const SSize& size : sizes)
            for (const char* flip : kFlips)
                for (int32_t rotation : kRotations) {
                    SCOPED_TRACE(testing::Message() << std::hex << kind.type << std::dec << " " << size.w << "x"
                                                    << size.h << " " << flip << " " << rotation);
                    CImageBitmap in, out;
                    MakeRandom(in, kind.type, size.w, size.h, size.padX, size.padY, random);
                    ASSERT_TRUE(Run(&in, &out, flip, rotation));
                    const cv::Mat expected = Expected(ToMat(in, kind.cvType), flip, rotation);
                    ASSERT_TRUE(SameMat(ToMat(out, kind.cvType), expected));
                    // A quarter turn exchanges width and height, and the padding follows: 37x23
                    // with paddings 5 and 3 becomes 23x37 with paddings 3 and 5.
                    const bool exchanged = rotation == 90 || rotation == 270;
                    // The paddings change places with the sides.
                    EXPECT_EQ(out.GetPaddingX(), exchanged ? size.padY : size.padX);
                    EXPECT_EQ(out.GetPaddingY(), exchanged ? size.padX : size.padY);
                    uint32_t type = 0;
                    out.GetPixelType(type);
                    EXPECT_EQ(type, kind.type);
                }
}

// The line moves (flips and the half turn) split into any number of bands,
// out of place and in place: still what OpenCV gives.
TEST_F(FlipRotateTest, LineMovesInAnyNumberOfBandsEqualOpenCV)
{
    std::mt19937 random(22);
    // These moves keep width and height, so a row can be written back into the same geometry. A
    // vertical flip followed by a half turn amounts to a left-to-right mirror, which makes the
    // last entry a second route to the horizontal flip.
    struct SMoveCase
    {
        const char* flip;
        int32_t rotation;
    } moves[] = {{"Vertical", 0}, {"Horizontal", 0}, {"NoFlip", 180}, {"Vertical", 180}};
    // The count of 1 is put in front so that the undivided run is tested along with the shared
    // band counts.
    std::vector<uint32_t> counts = {1};
    counts.insert(counts.end(), BandCounts().begin(), BandCounts().end());
    for (uint32_t count : counts) {
        // The override is declared in the loop body so that it stays in scope for each run made
        // with this count.
        CRowBandsOverride bands(count);
        for (const SPixelKind& kind : kKinds)
            for (const SMoveCase& move : moves)
                for (bool inPlace : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << count << " bands " << std::hex << kind.type << std::dec << " " << move.flip << " "
                                 << move.rotation << (inPlace ? " in place" : ""));
                    CImageBitmap in, out;
                    MakeRandom(in, kind.type, 37, 19, 3, 1, random);
                    // The expected image must be taken before Run, because the in-place branch
                    // overwrites the input.
                    const cv::Mat expected = Expected(ToMat(in, kind.cvType), move.flip, move.rotation);
                    if (inPlace) {
                        ASSERT_TRUE(Run(&in, &in, move.flip, move.rotation));
                        ASSERT_TRUE(SameMat(ToMat(in, kind.cvType), expected));
                    } else {
                        ASSERT_TRUE(Run(&in, &out, move.flip, move.rotation));
                        ASSERT_TRUE(SameMat(ToMat(out, kind.cvType), expected));
                    }
                }
    }
}

// The column moves (quarter turns and diagonal mirrors) split into any
// number of bands of columns, vector and scalar, wide enough for several
// bands: still what OpenCV gives.
TEST_F(FlipRotateTest, ColumnMovesInAnyNumberOfBandsEqualOpenCV)
{
    std::mt19937 random(23);
    std::vector<uint32_t> counts = {1};
    // As in the test of the line moves, the shared band counts are added after the undivided run.
    counts.insert(counts.end(), BandCounts().begin(), BandCounts().end());
    for (uint32_t count : counts) {
        CRowBandsOverride bands(count);
        // The two flips with a quarter turn are the diagonal mirrors: Vertical with 90 sends (x,
        // y) to (y, x), and Horizontal with 90 mirrors about the other diagonal. Together with
        // NoFlip, the loops reach both turns and both mirrors, each with the switch off and on.
        for (bool sse : {false, true})
            for (const SPixelKind& kind : kKinds)
                for (const char* flip : kFlips)
                    for (int32_t rotation : {90, 270}) {
                        SCOPED_TRACE(testing::Message() << count << " bands sse " << sse << " " << std::hex << kind.type
                                                        << std::dec << " " << flip << " " << rotation);
                        // The switch belongs to the fixture's algorithm and is set before each
                        // run, so the setting left by the previous pass does not matter.
                        m_algorithm.SetUsingSSE(sse);
                        CImageBitmap in, out;
                        // The input is 150 columns wide and 19 rows high, so a quarter turn gives
                        // 150 output rows of 19 pixels, enough to divide among the bands.
                        MakeRandom(in, kind.type, 150, 19, 3, 1, random);
                        ASSERT_TRUE(Run(&in, &out, flip, rotation));
                        ASSERT_TRUE(SameMat(ToMat(out, kind.cvType), Expected(ToMat(in, kind.cvType), flip, rotation)));
                    }
    }
}

// A small case that can be checked by hand and does not depend on OpenCV. The rows 1 2 3 4 and 5 6
// 7 8 become 5 1, 6 2, 7 3 and 8 4; the first and last output rows are checked.
TEST_F(FlipRotateTest, QuarterTurnReadsTheFirstColumnFromTheBottom)
{
    CImageBitmap in, out;
    ASSERT_TRUE(in.Resize(Mono8, 4, 2, 0, 0));
    const uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // One copy through row 0 fills both rows only because the bitmap was made without padding.
    std::memcpy(in.GetRawData(0), pixels, sizeof pixels);
    ASSERT_TRUE(Run(&in, &out, "NoFlip", 90));
    ASSERT_EQ(out.GetSizeX(), 2u);
    ASSERT_EQ(out.GetSizeY(), 4u);
    EXPECT_EQ(out.GetRawData(0)[0], 5);
    EXPECT_EQ(out.GetRawData(0)[1], 1);
    EXPECT_EQ(out.GetRawData(3)[0], 8);
    EXPECT_EQ(out.GetRawData(3)[1], 4);
}

TEST(FlipRotateFlags, CombinationTable)
{
    struct SCase
    {
        const char* flip;
        int32_t rotation;
        // The flags are the bitwise OR of a flip part and a rotation part. Vertical gives 0x10000,
        // Horizontal 0x1000, a half turn 0x10, and the quarter turns 0x100001 and 0x100100.
        // Vertical with 90 is therefore 0x10000 | 0x100001 = 0x110001.
        uint32_t flags;
    } cases[] = {
        {"Vertical", 90, 0x110001},
        {"Vertical", 180, 0x10010},
        {"Vertical", 270, 0x110100},
        {"Vertical", 0, 0x10000},
        {"Horizontal", 90, 0x101001},
        {"Horizontal", 180, 0x1010},
        {"Horizontal", 270, 0x101100},
        {"Horizontal", 45, 0x1000},
        {"NoFlip", 90, 0x100001},
        {"NoFlip", 180, 0x10},
        {"NoFlip", 270, 0x100100},
        {"NoFlip", 0, 0},
        {"vertical", 0, 0},
        {"HORIZONTAL", -90, 0},
        {"", 360, 0},
    };
    // The last rows fix the matching rules: flip names are case-sensitive, and angles are not
    // reduced, so -90 and 360 add nothing. An unknown angle does not cancel a valid flip, as
    // Horizontal with 45 still gives 0x1000.
    for (const SCase& c : cases)
        EXPECT_EQ(FlipRotateFlags(c.flip, c.rotation), c.flags) << c.flip << " " << c.rotation;
}

// The documented order table for even sizes, in every unpacked family.
TEST(FlipRotateBayer, OrderTableForEvenSizes)
{
    struct SCase
    {
        const char* flip;
        int32_t rotation;
        // Each column names the order that results from one input order. A GR tile has the rows G
        // R and B G; turned by 180 degrees it reads G B and R G, which is GB, the first entry of
        // the table.
        BayerOrder fromGR, fromRG, fromGB, fromBG;
    } cases[] = {
        {"NoFlip", 180, BayerOrder::GB, BayerOrder::BG, BayerOrder::GR, BayerOrder::RG},
        {"Horizontal", 0, BayerOrder::RG, BayerOrder::GR, BayerOrder::BG, BayerOrder::GB},
        {"Vertical", 180, BayerOrder::RG, BayerOrder::GR, BayerOrder::BG, BayerOrder::GB},
        {"Vertical", 0, BayerOrder::BG, BayerOrder::GB, BayerOrder::RG, BayerOrder::GR},
        {"Horizontal", 180, BayerOrder::BG, BayerOrder::GB, BayerOrder::RG, BayerOrder::GR},
        {"NoFlip", 90, BayerOrder::BG, BayerOrder::GR, BayerOrder::RG, BayerOrder::GB},
        {"NoFlip", 270, BayerOrder::RG, BayerOrder::GB, BayerOrder::BG, BayerOrder::GR},
        {"Horizontal", 90, BayerOrder::GR, BayerOrder::BG, BayerOrder::GB, BayerOrder::RG},
        {"Vertical", 270, BayerOrder::GR, BayerOrder::BG, BayerOrder::GB, BayerOrder::RG},
        {"Horizontal", 270, BayerOrder::GB, BayerOrder::RG, BayerOrder::GR, BayerOrder::BG},
        {"Vertical", 90, BayerOrder::GB, BayerOrder::RG, BayerOrder::GR, BayerOrder::BG},
    };
    // Each base is the GR code of its family. Adding 0 to 3 must give the GR, RG, GB and BG codes
    // in turn, so the loop depends on the codes being consecutive in that order.
    for (uint32_t base : {BayerGR8, BayerGR10, BayerGR12, BayerGR16})
        for (const SCase& c : cases) {
            const uint32_t flags = FlipRotateFlags(c.flip, c.rotation);
            // The entries have to follow the same order as the code offsets, because the loop
            // below indexes this array with the offset.
            const BayerOrder expected[] = {c.fromGR, c.fromRG, c.fromGB, c.fromBG};
            for (uint32_t order = 0; order < 4; ++order)
                EXPECT_EQ(FlipRotatePixelType(base + order, flags, 8, 6), base + static_cast<uint32_t>(expected[order]))
                    << std::hex << base + order << " " << c.flip << " " << std::dec << c.rotation;
        }
    // Mono, packed Bayer and colour codes keep their code.
    for (uint32_t type : {Mono8, Mono16, Mono12, BayerRG12Packed, RGB8Packed})
        EXPECT_EQ(FlipRotatePixelType(type, FlipRotateFlags("Horizontal", 90), 8, 6), type);
}

// For every size parity, order and operation: each output sample is the
// colour that the output's Bayer code places there. The mosaic carries its
// colour in the sample value, so the check sees the moved pixels themselves.
TEST_F(FlipRotateTest, BayerCodeDescribesTheMovedMosaic)
{
    // Three distinct values let a sample tell its colour after it has moved. They fit in one byte,
    // so the same values serve the wider samples.
    const uint8_t colourValue[] = {10, 20, 30}; // red, green, blue
    auto valueAt = [&](BayerOrder order, uint32_t x, uint32_t y) {
        return colourValue[static_cast<int>(BayerColourAt(order, x, y))];
    };
    // Parity decides whether a flip changes the order. A horizontal flip of GR with width 4 brings
    // column 3 to the front and gives RG; with width 5 it brings column 4, which has the parity of
    // column 0, and the order stays GR.
    for (uint32_t base : {BayerGR8, BayerGR16, BayerGR10, BayerGR12})
        for (uint32_t w : {4u, 5u})
            for (uint32_t h : {2u, 3u})
                for (uint32_t order = 0; order < 4; ++order)
                    for (const char* flip : kFlips)
                        for (int32_t rotation : kRotations) {
                            const uint32_t type = base + order;
                            // For samples wider than a byte only the first byte is written and
                            // later compared. It is found by stepping the full sample size.
                            const uint32_t bytes = BitsPerPixel(type) / 8;
                            CImageBitmap in, out;
                            ASSERT_TRUE(in.Resize(type, w, h, 1, 0));
                            for (uint32_t y = 0; y < h; ++y)
                                for (uint32_t x = 0; x < w; ++x)
                                    in.GetRawData(y)[x * bytes] = valueAt(static_cast<BayerOrder>(order), x, y);
                            ASSERT_TRUE(Run(&in, &out, flip, rotation));
                            uint32_t outType = 0;
                            out.GetPixelType(outType);
                            // The result must stay in the family of the input. These checks also
                            // come before the subtraction below, which would otherwise yield a
                            // value outside the four orders.
                            ASSERT_GE(outType, base);
                            ASSERT_LT(outType, base + 4);
                            const auto outOrder = static_cast<BayerOrder>(outType - base);
                            // The loops use the output's own sides, since a quarter turn exchanges
                            // them.
                            for (uint32_t y = 0; y < out.GetSizeY(); ++y)
                                for (uint32_t x = 0; x < out.GetSizeX(); ++x)
                                    ASSERT_EQ(out.GetRawData(y)[x * bytes], valueAt(outOrder, x, y))
                                        << std::hex << type << std::dec << " " << w << "x" << h << " " << flip << " "
                                        << rotation << " at " << x << "," << y;
                        }
}

// The first three cases ask for nothing the algorithm recognises: no operation, a flip name in the
// wrong case, and one with a trailing space beside an angle of 45. The other three ask for real
// operations on packed types, whose pixels cannot be moved as separate whole bytes, and these come
// back unchanged.
TEST_F(FlipRotateTest, NothingToDoOrOtherSizesAreCopied)
{
    std::mt19937 random(22);
    struct SCase
    {
        uint32_t type;
        const char* flip;
        int32_t rotation;
    } cases[] = {{Mono8, "NoFlip", 0},           {BGRA8Packed, "vertical", 0},      {RGB8Packed, "Horizontal ", 45},
                 {Mono10Packed, "Vertical", 90}, {YUV411Packed, "Horizontal", 180}, {BayerGB12Packed, "Vertical", 0}};
    for (const SCase& c : cases) {
        CImageBitmap in, out;
        MakeRandom(in, c.type, 6, 5, 2, 1, random);
        ASSERT_TRUE(Run(&in, &out, c.flip, c.rotation)) << std::hex << c.type;
        // The whole buffers are compared, so the copy must keep the random padding bytes and the
        // geometry as well as the pixels.
        ASSERT_EQ(out.GetRawDataSize(), in.GetRawDataSize());
        EXPECT_EQ(0, std::memcmp(out.GetRawData(0), in.GetRawData(0), in.GetRawDataSize()));
        uint32_t type = 0;
        out.GetPixelType(type);
        EXPECT_EQ(type, c.type);
    }
    // The copy's own verdict on an empty input.
    CImageBitmap empty, out;
    // An empty input fails with and without an operation, so the case with nothing to do does not
    // report success for a missing image.
    EXPECT_FALSE(Run(&empty, &out, "NoFlip", 0));
    EXPECT_FALSE(Run(&empty, &out, "Vertical", 0));
}

// An angle of 45 adds no rotation flag, so both calls work with 0x1000 and must give the same
// pixels.
TEST_F(FlipRotateTest, RotationAngleWithHorizontalFlipOnlyFlips)
{
    std::mt19937 random(23);
    CImageBitmap in, out, expected;
    MakeRandom(in, RGB8Packed, 9, 4, 0, 0, random);
    ASSERT_TRUE(Run(&in, &out, "Horizontal", 45));
    ASSERT_TRUE(Run(&in, &expected, "Horizontal", 0));
    EXPECT_TRUE(SameMat(ToMat(out, CV_8UC3), ToMat(expected, CV_8UC3)));
}

TEST_F(FlipRotateTest, InPlaceEqualsOutOfPlace)
{
    std::mt19937 random(24);
    for (const char* flip : kFlips)
        for (int32_t rotation : {90, 180, 270}) {
            // The sides differ, so the quarter turns have to change the bitmap from 11x7 to 7x11
            // while its own pixels are still the source.
            CImageBitmap in, expected;
            MakeRandom(in, RGB16Packed, 11, 7, 2, 1, random);
            // The out-of-place run comes first because the next call destroys the input. SameMat
            // also compares the sizes, so an in-place turn that kept the old geometry would fail.
            ASSERT_TRUE(Run(&in, &expected, flip, rotation));
            ASSERT_TRUE(Run(&in, &in, flip, rotation));
            EXPECT_TRUE(SameMat(ToMat(in, CV_16UC3), ToMat(expected, CV_16UC3))) << flip << " " << rotation;
        }
}

TEST_F(FlipRotateTest, FaultsGiveFalseAndLeaveTheOutput)
{
    std::mt19937 random(25);
    CImageBitmap in;
    MakeRandom(in, Mono8, 8, 8, 0, 0, random);
    // The buffer has exactly the 64 bytes that an 8x8 Mono8 image needs. The check below expects
    // its bytes to be 0xA5, the fill it starts with when none is given.
    CFixedBitmap received(Mono8, 8, 8, 64);
    CDemosaicParams foreign;
    // The parameters of another algorithm and a null set are both refused. Unlike the pixel-group
    // demosaic, this algorithm does not fall back to defaults when it receives none.
    EXPECT_FALSE(m_algorithm.Execute(&in, &received, &foreign, nullptr));
    EXPECT_FALSE(m_algorithm.Execute(&in, &received, nullptr, nullptr));
    // A null input or output has to be reported as false even though the requested operation is
    // valid.
    EXPECT_FALSE(Run(nullptr, &received, "Vertical", 90));
    EXPECT_FALSE(Run(&in, nullptr, "Vertical", 90));
    // An output that refuses the new size.
    EXPECT_FALSE(Run(&in, &received, "Vertical", 90));
    // This single check covers each earlier call that was given this output, so it has to stay
    // after the last of them.
    EXPECT_TRUE(std::all_of(received.Bytes().begin(), received.Bytes().end(), [](uint8_t b) { return b == 0xA5; }));
    // An input whose buffer is shorter than its geometry.
    CFixedBitmap truncated(Mono8, 8, 8, 40);
    // The geometry needs 64 bytes and the input holds 40. The output could be resized freely, so
    // the refusal has to come from checking the input.
    CImageBitmap out;
    EXPECT_FALSE(Run(&truncated, &out, "NoFlip", 270));
}

TEST(FlipRotateParams, DefaultsAndRegisters)
{
    // A fresh set describes no operation: its NoFlip and 0 give the flags 0, which makes the
    // algorithm copy its input.
    CImageFlipRotateParams params;
    EXPECT_EQ(params.GetFlipType(), "NoFlip");
    EXPECT_EQ(params.GetRotateValue(), 0);
    // The viewer writes through the string and integer setters.
    EXPECT_TRUE(params.SetStringNodeValue("FlipType", "Horizontal"));
    // The named setters must reach the same values as the typed getters below; otherwise a change
    // made in the viewer would not affect Execute.
    EXPECT_TRUE(params.SetIntegerNodeValue("RotateValue", 270));
    EXPECT_EQ(params.GetFlipType(), "Horizontal");
    EXPECT_EQ(params.GetRotateValue(), 270);
    // A read of a longer text cuts it to 31 characters, in the set too.
    params.SetFlipType(std::string(32, 'x'));
    std::string text;
    // The text of 32 characters is one over the limit. The read has to come before the last check,
    // because it is the read that shortens the stored value.
    EXPECT_TRUE(params.GetStringNodeValue("FlipType", text));
    EXPECT_EQ(text, std::string(31, 'x'));
    EXPECT_EQ(params.GetFlipType(), std::string(31, 'x'));
}

TEST(FlipRotateRegistry, ListedUnderItsAliasInAnyCase)
{
    // The lookup returns a plain pointer that this test does not delete, so the API object has to
    // stay alive while the pointer is used.
    CImageProcAPI api;
    IAlgorithm* found = api.GetAlgorithmByName("ImageFlipRotate");
    ASSERT_NE(found, nullptr);
    // The cast checks the concrete class behind the interface, so another algorithm registered
    // under this name would not pass.
    EXPECT_NE(dynamic_cast<CImageFlipRotate*>(found), nullptr);
    EXPECT_EQ(found->GetClass(), 5);
    // The set is created by the algorithm and handed back to the same one through DestroyParams
    // instead of being deleted here. It must not be used after that call.
    IParams* params = nullptr;
    ASSERT_TRUE(found->CreateParams(&params));
    EXPECT_NE(dynamic_cast<CImageFlipRotateParams*>(params), nullptr);
    EXPECT_TRUE(found->DestroyParams(params));
}

} // namespace
} // namespace test
} // namespace ovra
