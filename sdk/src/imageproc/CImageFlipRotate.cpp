#include "CImageFlipRotate.h"

#include "FlipRotateLanes.h"
#include "IImageProcAPI.h"
#include "ImageSafety.h"
#include "PixelFormats.h"
#include "RowBands.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ovra {

namespace {

// How an output pixel (x', y') finds its source. Without the exchange:
// in(reverseA ? W-1-x' : x', reverseB ? H-1-y' : y'). With it:
// in(reverseA ? W-1-y' : y', reverseB ? H-1-x' : x').
struct SMove
{
    bool exchange;
    bool reverseA;
    bool reverseB;
};

bool MoveOf(uint32_t flags, SMove& move)
{
    using namespace FlipRotateFlag;
    switch (flags) {
    case Rotate180: move = {false, true, true}; return true;
    case FlipHorizontal:
    case FlipVertical | Rotate180: move = {false, true, false}; return true;
    case FlipVertical:
    case FlipHorizontal | Rotate180: move = {false, false, true}; return true;
    case ExchangeSize | Rotate90: move = {true, false, true}; return true;
    case ExchangeSize | Rotate270: move = {true, true, false}; return true;
    case ExchangeSize | FlipHorizontal | Rotate90:
    case ExchangeSize | FlipVertical | Rotate270: move = {true, true, true}; return true;
    case ExchangeSize | FlipHorizontal | Rotate270:
    case ExchangeSize | FlipVertical | Rotate90: move = {true, false, false}; return true;
    default: return false;
    }
}

void SourceOf(const SMove& move, int64_t w, int64_t h, int64_t x, int64_t y, int64_t& sx, int64_t& sy)
{
    const int64_t a = move.exchange ? y : x;
    const int64_t b = move.exchange ? x : y;
    sx = move.reverseA ? w - 1 - a : a;
    sy = move.reverseB ? h - 1 - b : b;
}

// Unpacked Bayer families: the code of GR, RG, GB, BG in that order.
bool BayerFamilyOf(uint32_t type, uint32_t& base, BayerOrder& order)
{
    using namespace PixelFormat;
    for (uint32_t first : {BayerGR8, BayerGR10, BayerGR12, BayerGR16}) {
        if (type >= first && type < first + 4) {
            base = first;
            order = static_cast<BayerOrder>(type - first);
            return true;
        }
    }
    return false;
}

// Start of each of the `count` output lines.
std::vector<uint8_t*> OutputLineStarts(IImageBitmap& out, uint32_t count)
{
    std::vector<uint8_t*> lines(count);
    for (uint32_t y = 0; y < count; ++y)
        lines[y] = out.GetRawData(y);
    return lines;
}

template <uint32_t Bytes>
struct TPixel
{
    uint8_t bytes[Bytes];
};

// Lines per band below which a band's hand-over costs more than it saves.
constexpr uint32_t kMinFlipLinesPerBand = 128;

// One line reversed by the widest kernel up to `lanes` (four-byte pixels
// 32 a step with AVX2, the pixels after them by scalar moves); false where
// no kernel takes these pixels.
template <uint32_t Bytes>
bool ReverseLineVector(const uint8_t* from, uint8_t* to, uint32_t w, simd::ELanes lanes)
{
    if (Bytes == 4 && lanes >= simd::ELanes::AVX2) {
        simd::NoteLanes(simd::ELanes::AVX2);
        for (uint32_t x = fliprotate::ReverseQuadsAVX2(from, to, w); x < w; ++x)
            std::memcpy(to + static_cast<size_t>(x) * 4, from + static_cast<size_t>(w - 1 - x) * 4, 4);
        return true;
    }
    if (lanes < simd::ELanes::SSE2 || !fliprotate::ReverseLineSSE2(from, to, w, Bytes))
        return false;
    simd::NoteLanes(simd::ELanes::SSE2);
    return true;
}

// Flips and 180 degrees: line by line, a line either copied whole or
// reversed pixel by pixel (by vector blocks where `lanes` allows). Each output
// line comes from one input line (never the output: see CStableInput), so
// bands of lines run on the band pool with the same result.
template <uint32_t Bytes>
void MoveLines(const IImageBitmap& in, IImageBitmap& out, const SMove& move, uint32_t w, uint32_t h, simd::ELanes lanes)
{
    using Pixel = TPixel<Bytes>;
    ForEachRowBand(h, kMinFlipLinesPerBand, 0, [&](uint32_t first, uint32_t end) {
        for (uint32_t y = first; y < end; ++y) {
            const uint8_t* from = in.GetRawData(move.reverseB ? h - 1 - y : y);
            uint8_t* to = out.GetRawData(y);
            if (!move.reverseA) {
                std::memcpy(to, from, static_cast<size_t>(w) * Bytes);
                continue;
            }
            if (ReverseLineVector<Bytes>(from, to, w, lanes))
                continue;
            Pixel pixel;
            for (uint32_t x = 0; x < w; ++x) {
                std::memcpy(&pixel, from + static_cast<size_t>(w - 1 - x) * Bytes, Bytes);
                std::memcpy(to + static_cast<size_t>(x) * Bytes, &pixel, Bytes);
            }
        }
    });
}

// Rotations by 90/270 and the diagonal mirrors: output line y' is input
// column a(y'), read through each input line's own address so that line
// padding is skipped. Square tiles keep the touched input lines in cache.
// Each output line comes from one input column: bands of whole tiles of
// columns run on the band pool with the same result.
template <uint32_t Bytes>
void MoveColumns(const IImageBitmap& in, IImageBitmap& out, const SMove& move, uint32_t w, uint32_t h,
                 simd::ELanes lanes)
{
    constexpr uint32_t kTile = 32;
    std::vector<const uint8_t*> lines(h);
    for (uint32_t y = 0; y < h; ++y)
        lines[y] = in.GetRawData(move.reverseB ? h - 1 - y : y);
    const std::vector<uint8_t*> outLines = OutputLineStarts(out, w);
    const uint32_t tiles = (w + kTile - 1) / kTile;
    ForEachRowBand(tiles, kMinFlipLinesPerBand / kTile, 0, [&](uint32_t firstTile, uint32_t endTile) {
        const uint32_t first = firstTile * kTile;
        const uint32_t end = std::min(w, endTile * kTile);
        if (lanes >= simd::ELanes::SSE2 &&
            fliprotate::TransposeSSE2(lines, outLines, move.reverseA, w, h, Bytes, first, end)) {
            simd::NoteLanes(simd::ELanes::SSE2);
            return;
        }
        // Output: h pixels wide, w lines.
        for (uint32_t y0 = first; y0 < end; y0 += kTile) {
            const uint32_t y1 = std::min(end, y0 + kTile);
            for (uint32_t x0 = 0; x0 < h; x0 += kTile) {
                const uint32_t x1 = std::min(h, x0 + kTile);
                for (uint32_t y = y0; y < y1; ++y) {
                    const size_t column = static_cast<size_t>(move.reverseA ? w - 1 - y : y) * Bytes;
                    uint8_t* to = outLines[y];
                    for (uint32_t x = x0; x < x1; ++x)
                        std::memcpy(to + static_cast<size_t>(x) * Bytes, lines[x] + column, Bytes);
                }
            }
        }
    });
}

template <uint32_t Bytes>
void Move(const IImageBitmap& in, IImageBitmap& out, const SMove& move, uint32_t w, uint32_t h, simd::ELanes lanes)
{
    if (move.exchange)
        MoveColumns<Bytes>(in, out, move, w, h, lanes);
    else
        MoveLines<Bytes>(in, out, move, w, h, lanes);
}

} // namespace

uint32_t FlipRotateFlags(const std::string& flipType, int32_t rotateValue)
{
    using namespace FlipRotateFlag;
    uint32_t flags = 0;
    if (flipType == "Vertical")
        flags |= FlipVertical;
    else if (flipType == "Horizontal")
        flags |= FlipHorizontal;
    switch (rotateValue) {
    case 90: flags |= Rotate90 | ExchangeSize; break;
    case 180: flags |= Rotate180; break;
    case 270: flags |= Rotate270 | ExchangeSize; break;
    default: break;
    }
    return flags;
}

uint32_t FlipRotatePixelType(uint32_t pixelType, uint32_t flags, uint32_t width, uint32_t height)
{
    uint32_t base = 0;
    BayerOrder order = BayerOrder::GR;
    SMove move{};
    if (!BayerFamilyOf(pixelType, base, order) || !MoveOf(flags, move))
        return pixelType;
    // The colours that land on output (0,0) and (1,0) name the new order;
    // taken from the moved coordinates, this holds for odd sizes too.
    int64_t sx = 0, sy = 0;
    SourceOf(move, width, height, 0, 0, sx, sy);
    const BayerColour first = BayerColourAt(order, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy));
    SourceOf(move, width, height, 1, 0, sx, sy);
    const BayerColour second = BayerColourAt(order, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy));
    BayerOrder result = BayerOrder::GR;
    if (first == BayerColour::Red)
        result = BayerOrder::RG;
    else if (first == BayerColour::Blue)
        result = BayerOrder::BG;
    else
        result = second == BayerColour::Red ? BayerOrder::GR : BayerOrder::GB;
    return base + static_cast<uint32_t>(result);
}

CImageFlipRotate::CImageFlipRotate(IImageProcAPI* owner)
    : TAlgorithmWithSets<CImageFlipRotateParams>("ImageFlipRotate", "ImageFlipRotate", 5, owner)
{}

CImageFlipRotate::~CImageFlipRotate() = default;

bool CImageFlipRotate::PassThrough(const IImageBitmap* input, IImageBitmap* output)
{
    if (Owner())
        return Owner()->ExecuteAlgorithm(&m_copier, input, output, nullptr, nullptr);
    return m_copier.Execute(input, output, nullptr, nullptr);
}

bool CImageFlipRotate::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    const auto* settings = dynamic_cast<const CImageFlipRotateParams*>(params);
    if (!settings || !input || !output)
        return false;
    const uint32_t flags = FlipRotateFlags(settings->GetFlipType(), settings->GetRotateValue());
    SMove move{};
    const SBitmapGeometry source = GeometryOf(*input);
    const uint32_t bits = BitsPerPixel(source.pixelType);
    const bool wholeBytes = bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 48;
    if (flags == 0 || !wholeBytes || !MoveOf(flags, move))
        return PassThrough(input, output);
    if (input->GetRawDataSize() == 0 || !InputFits(input))
        return false;
    // One pass cannot move pixels within one buffer: an output that is the
    // input is served from a private copy.
    CStableInput stable(input, output);
    const IImageBitmap* from = stable.Get();
    if (!from)
        return false;

    const uint32_t type = FlipRotatePixelType(source.pixelType, flags, source.sizeX, source.sizeY);
    const SBitmapGeometry target = move.exchange ? SBitmapGeometry{type, source.sizeY, source.sizeX, source.paddingY,
                                                                   source.paddingX}
                                                 : SBitmapGeometry{type, source.sizeX, source.sizeY, source.paddingX,
                                                                   source.paddingY};
    if (!PrepareOutput(output, target))
        return false;
    const uint32_t w = source.sizeX;
    const uint32_t h = source.sizeY;
    const simd::ELanes lanes = Lanes();
    switch (bits / 8) {
    case 1: Move<1>(*from, *output, move, w, h, lanes); break;
    case 2: Move<2>(*from, *output, move, w, h, lanes); break;
    case 3: Move<3>(*from, *output, move, w, h, lanes); break;
    case 4: Move<4>(*from, *output, move, w, h, lanes); break;
    case 6: Move<6>(*from, *output, move, w, h, lanes); break;
    default: break;
    }
    return true;
}

} // namespace ovra
