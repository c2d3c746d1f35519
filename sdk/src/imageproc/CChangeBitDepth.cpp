#include "CChangeBitDepth.h"

#include "CCopyImageBitmap.h"
#include "ImageSafety.h"
#include "PackedPixels.h"
#include "PixelFormats.h"
#include "Samples16.h"

#include <cstring>

namespace ovra {

namespace {

using namespace PixelFormat;

enum class EKind {
    None,
    Shift16To8, // 16-bit container, sample >> shift, low 8 bits
    PackedTo8,  // the byte with the pixel's high bits
    RGB16ToBGRA8,
    PackFrom16,  // Mono16 -> 10p/12p, sample >> shift
    Shift8To16,  // 8-bit sample << 8
    Shift16To16, // 10/12-bit in 16-bit container << shift
    UnpackTo16,  // 10p/12p value << shift
    Colour8To16, // RGB8/RGBA8/BGR8/BGRA8 -> RGB16
};

struct SPlan
{
    EKind kind = EKind::None;
    uint32_t outputType = 0;
    uint32_t shift = 0;
    bool tenBit = false; // packed layout: 10p (else 12p)
    bool bgr = false;    // colour input in blue-first order
    uint32_t bytesPerPixel = 0;
};

bool IsPacked10(uint32_t t)
{
    return PackedDepth(t) == 10;
}

bool IsPacked12(uint32_t t)
{
    return PackedDepth(t) == 12;
}

// The 8- or 16-bit Bayer code with the order of a 10/12-bit (packed or
// not) Bayer code; 0 for other codes.
uint32_t BayerOfSameOrder(uint32_t t, uint32_t bits)
{
    uint32_t first = 0;
    if (t >= BayerGR10 && t <= BayerBG10)
        first = BayerGR10;
    else if (t >= BayerGR12 && t <= BayerBG12)
        first = BayerGR12;
    else if (t >= BayerGR10Packed && t <= BayerBG10Packed)
        first = BayerGR10Packed;
    else if (t >= BayerGR12Packed && t <= BayerBG12Packed)
        first = BayerGR12Packed;
    else
        return 0;
    return BayerCode(static_cast<BayerOrder>(t - first), bits);
}

SPlan PlanTo8(uint32_t t)
{
    SPlan plan;
    BayerOrder order;
    uint32_t bits;
    if (t == Mono10 || t == Mono12 || t == Mono16) {
        plan = {EKind::Shift16To8, Mono8, t == Mono10 ? 2u : t == Mono12 ? 4u : 8u};
    } else if (BayerOrderOf(t, order, bits) && bits == 16) {
        plan = {EKind::Shift16To8, BayerCode(order, 8), 8};
    } else if (IsPacked10(t) || IsPacked12(t)) {
        plan.kind = EKind::PackedTo8;
        plan.outputType = t == Mono10Packed || t == Mono12Packed ? Mono8 : BayerOfSameOrder(t, 8);
    } else if (t == RGB16Packed) {
        plan = {EKind::RGB16ToBGRA8, BGRA8Packed};
    }
    plan.tenBit = IsPacked10(t);
    return plan;
}

SPlan PlanTo16(uint32_t t)
{
    SPlan plan;
    BayerOrder order;
    uint32_t bits;
    if (t == Mono8) {
        plan = {EKind::Shift8To16, Mono16, 8};
    } else if (BayerOrderOf(t, order, bits) && bits == 8) {
        plan = {EKind::Shift8To16, BayerCode(order, 16), 8};
    } else if (t == Mono10 || t == Mono12) {
        plan = {EKind::Shift16To16, Mono16, t == Mono10 ? 6u : 4u};
    } else if ((t >= BayerGR10 && t <= BayerBG10) || (t >= BayerGR12 && t <= BayerBG12)) {
        // The unpacked 10- and 12-bit Bayer images get the same treatment as
        // their mono twins, so that they reach the demosaics as 16-bit
        // mosaics instead of passing through unconverted.
        plan = {EKind::Shift16To16, BayerOfSameOrder(t, 16), t <= BayerBG10 ? 6u : 4u};
    } else if (IsPacked10(t) || IsPacked12(t)) {
        plan.kind = EKind::UnpackTo16;
        plan.outputType = t == Mono10Packed || t == Mono12Packed ? Mono16 : BayerOfSameOrder(t, 16);
        plan.shift = IsPacked10(t) ? 6 : 4;
        plan.tenBit = IsPacked10(t);
    } else if (t == RGB8Packed || t == RGBA8Packed || t == BGR8Packed || t == BGRA8Packed) {
        plan.kind = EKind::Colour8To16;
        plan.outputType = RGB16Packed;
        plan.bgr = t == BGR8Packed || t == BGRA8Packed;
        plan.bytesPerPixel = BitsPerPixel(t) / 8;
    }
    return plan;
}

SPlan Plan(int32_t depth, uint32_t t)
{
    switch (depth) {
    case 8: return PlanTo8(t);
    case 10:
        if (t == Mono16)
            return SPlan{EKind::PackFrom16, Mono10Packed, 6, true};
        return SPlan{};
    case 12:
        if (t == Mono16)
            return SPlan{EKind::PackFrom16, Mono12Packed, 4, false};
        return SPlan{};
    case 16: return PlanTo16(t);
    default: return SPlan{};
    }
}

struct SRun
{
    const uint8_t* src;
    uint8_t* dst;
    uint64_t count; // pixels
    int srcPhase;
    int dstPhase;
};

void ConvertRun(const SPlan& plan, const SRun& run)
{
    const uint8_t* src = run.src;
    uint8_t* dst = run.dst;
    const uint64_t n = run.count;
    const SPackedLayout layout{plan.tenBit};
    switch (plan.kind) {
    case EKind::Shift16To8:
        for (uint64_t i = 0; i < n; ++i)
            dst[i] = static_cast<uint8_t>(Load16(src + 2 * i) >> plan.shift);
        break;
    case EKind::PackedTo8:
        ForEachPacked(n, run.srcPhase, [&](uint64_t i, uint64_t hi, uint64_t, int) { dst[i] = src[hi]; });
        break;
    case EKind::RGB16ToBGRA8:
        for (uint64_t i = 0; i < n; ++i) {
            dst[4 * i] = static_cast<uint8_t>(Load16(src + 6 * i + 4) >> 8);
            dst[4 * i + 1] = static_cast<uint8_t>(Load16(src + 6 * i + 2) >> 8);
            dst[4 * i + 2] = static_cast<uint8_t>(Load16(src + 6 * i) >> 8);
            dst[4 * i + 3] = 255;
        }
        break;
    case EKind::PackFrom16: {
        // A whole group is written at once; an unpaired pixel changes only
        // its own share of the middle byte (the rest belongs to the other
        // line or to padding).
        uint64_t pending = 0; // value of a first-of-group pixel awaiting its partner
        ForEachPacked(n, run.dstPhase, [&](uint64_t i, uint64_t hi, uint64_t mid, int position) {
            const uint32_t v = Load16(src + 2 * i) >> plan.shift;
            dst[hi] = layout.High(v);
            const bool paired = position == 0 ? i + 1 < n : !(i == 0 && run.dstPhase);
            if (!paired) {
                dst[mid] = static_cast<uint8_t>((dst[mid] & ~layout.LowMask(position)) | layout.LowBits(v, position));
            } else if (position == 0) {
                pending = v;
            } else {
                dst[mid] = static_cast<uint8_t>(layout.LowBits(static_cast<uint32_t>(pending), 0) |
                                                layout.LowBits(v, 1));
            }
        });
        break;
    }
    case EKind::Shift8To16:
        for (uint64_t i = 0; i < n; ++i)
            Store16(dst + 2 * i, static_cast<uint32_t>(src[i]) << 8);
        break;
    case EKind::Shift16To16:
        for (uint64_t i = 0; i < n; ++i)
            Store16(dst + 2 * i, static_cast<uint32_t>(Load16(src + 2 * i)) << plan.shift);
        break;
    case EKind::UnpackTo16:
        ForEachPacked(n, run.srcPhase, [&](uint64_t i, uint64_t hi, uint64_t mid, int position) {
            Store16(dst + 2 * i, layout.Decode(src[hi], src[mid], position) << plan.shift);
        });
        break;
    case EKind::Colour8To16: {
        const uint32_t r = plan.bgr ? 2 : 0;
        const uint32_t b = plan.bgr ? 0 : 2;
        const uint32_t step = plan.bytesPerPixel;
        for (uint64_t i = 0; i < n; ++i) {
            const uint8_t* s = src + step * i;
            Store16(dst + 6 * i, static_cast<uint32_t>(s[r]) << 8);
            Store16(dst + 6 * i + 2, static_cast<uint32_t>(s[1]) << 8);
            Store16(dst + 6 * i + 4, static_cast<uint32_t>(s[b]) << 8);
        }
        break;
    }
    case EKind::None: break;
    }
}

} // namespace

CChangeBitDepth::CChangeBitDepth()
    : TAlgorithmWithSets<CChangeBitDepthParams>("changebitdepth", "ChangeBitDepth", 5, nullptr)
{}

bool CChangeBitDepth::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    const auto* set = dynamic_cast<const CChangeBitDepthParams*>(params);
    if ((params && !set) || !input || !output || input->GetRawDataSize() == 0)
        return false;
    const SBitmapGeometry geometry = GeometryOf(*input);
    const SPlan plan = Plan(set ? set->GetBitDepth() : 0, geometry.pixelType);
    if (plan.kind == EKind::None)
        return PassThroughCopier().Execute(input, output, nullptr, nullptr);
    if (!InputFits(input))
        return false;
    // The output's depth differs: when both are one bitmap the resize would
    // free the samples still to be read.
    const CStableInput stable(input, output);
    if (!stable.Get())
        return false;
    SBitmapGeometry target = geometry;
    target.pixelType = plan.outputType;
    if (!PrepareOutput(output, target))
        return false;
    const IImageBitmap& in = *stable.Get();
    if (geometry.paddingX == 0 && geometry.paddingY == 0) {
        // Without padding the lines follow each other without a gap: one
        // run over all pixels, starting on a byte in both images.
        const uint64_t count = static_cast<uint64_t>(geometry.sizeX) * geometry.sizeY;
        if (count)
            ConvertRun(plan, SRun{in.GetRawData(0), output->GetRawData(0), count, 0, 0});
        return true;
    }
    for (uint32_t y = 0; y < geometry.sizeY; ++y)
        ConvertRun(plan, SRun{in.GetRawData(y), output->GetRawData(y), geometry.sizeX, PackedLinePhase(geometry, y),
                              PackedLinePhase(target, y)});
    return true;
}

} // namespace ovra
