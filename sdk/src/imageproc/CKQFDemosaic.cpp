#include "CKQFDemosaic.h"

#include "BayerSites.h"
#include "CDemosaicParams.h"
#include "DemosaicSupport.h"

namespace ovra {

namespace {

using namespace demosaic;

constexpr uint8_t kKQFAlpha = 0;
constexpr int32_t kKQFBlack = 1;
constexpr int32_t kKQFCrop = 2;

// Only the low byte of the border type counts (259 is 3).
int32_t KQFBorder(int32_t borderType)
{
    return borderType & 0xFF;
}

// Interior of the bilinear routine: lines and columns 1 ... n-2.
void KQFBilinearInterior(const std::vector<const uint8_t*>& in, const std::vector<uint8_t*>& out, BayerOrder order,
                         uint32_t w, uint32_t h, uint32_t shift)
{
    for (uint32_t y = 1; y + 1 < h; ++y) {
        const uint8_t* n = in[y - 1];
        const uint8_t* c = in[y];
        const uint8_t* s = in[y + 1];
        uint8_t* target = out[y - shift];
        for (uint32_t x = 1; x + 1 < w; ++x) {
            int32_t rgb[3];
            const int colour = ColourAt(order, x, y);
            rgb[colour] = c[x];
            if (colour == kGreen) {
                rgb[ColourAt(order, x + 1, y)] = (c[x - 1] + c[x + 1]) >> 1;
                rgb[ColourAt(order, x, y + 1)] = (n[x] + s[x]) >> 1;
            } else {
                rgb[kGreen] = (n[x] + s[x] + c[x - 1] + c[x + 1]) >> 2;
                rgb[2 - colour] = (n[x - 1] + n[x + 1] + s[x - 1] + s[x + 1]) >> 2;
            }
            StoreRGB<uint8_t>(target, x - shift, rgb, kKQFAlpha);
        }
    }
}

// Weighted sum / 16, rounding down also for negative sums, clamped.
inline int32_t Sixteenth(int32_t sum)
{
    return Clamp(sum >> 4, 255);
}

// Interior of the HQ routine: lines and columns 2 ... n-3.
void KQFHQLinearInterior(const std::vector<const uint8_t*>& in, const std::vector<uint8_t*>& out, BayerOrder order,
                         uint32_t w, uint32_t h, uint32_t shift)
{
    for (uint32_t y = 2; y + 2 < h; ++y) {
        const uint8_t* n2 = in[y - 2];
        const uint8_t* n = in[y - 1];
        const uint8_t* c = in[y];
        const uint8_t* s = in[y + 1];
        const uint8_t* s2 = in[y + 2];
        uint8_t* target = out[y - shift];
        for (uint32_t x = 2; x + 2 < w; ++x) {
            const int32_t p = c[x];
            const int32_t cross = n[x] + s[x] + c[x - 1] + c[x + 1];
            const int32_t cross2 = n2[x] + s2[x] + c[x - 2] + c[x + 2];
            const int32_t diagonal = n[x - 1] + n[x + 1] + s[x - 1] + s[x + 1];
            int32_t rgb[3];
            const int colour = ColourAt(order, x, y);
            rgb[colour] = p;
            if (colour == kGreen) {
                const int32_t horizontal2 = c[x - 2] + c[x + 2];
                const int32_t vertical2 = n2[x] + s2[x];
                rgb[ColourAt(order, x + 1, y)] = Sixteenth(10 * p + 8 * (c[x - 1] + c[x + 1]) - 2 * horizontal2 +
                                                           vertical2 - 2 * diagonal);
                rgb[ColourAt(order, x, y + 1)] =
                    Sixteenth(10 * p + 8 * (n[x] + s[x]) - 2 * vertical2 + horizontal2 - 2 * diagonal);
            } else {
                rgb[kGreen] = Sixteenth(8 * p + 4 * cross - 2 * cross2);
                rgb[2 - colour] = Sixteenth(12 * p + 4 * diagonal - 3 * cross2);
            }
            StoreRGB<uint8_t>(target, x - shift, rgb, kKQFAlpha);
        }
    }
}

// The frame of width n by border type: black, raw colour, or nothing for a
// crop. Clipped to the image however small it is.
void KQFFrame(const std::vector<const uint8_t*>& in, const std::vector<uint8_t*>& out, BayerOrder order, uint32_t w,
              uint32_t h, uint32_t n, int32_t border)
{
    if (border == kKQFCrop)
        return;
    if (border == kKQFBlack) {
        ForEachFrameSpan(w, h, n, [&](uint32_t y, uint32_t x0, uint32_t x1) {
            std::memset(out[y] + static_cast<size_t>(x0) * 4, 0, static_cast<size_t>(x1 - x0) * 4);
        });
        return;
    }
    PlaceSites<uint8_t>(in, out, order, w, h, n, kKQFAlpha);
}

using FInterior = void (*)(const std::vector<const uint8_t*>&, const std::vector<uint8_t*>&, BayerOrder, uint32_t,
                           uint32_t, uint32_t);

bool ExecuteKQF(const IImageBitmap* input, IImageBitmap* output, const IParams* params, uint32_t frame,
                FInterior interior)
{
    const CDemosaicParams* set = params ? dynamic_cast<const CDemosaicParams*>(params) : nullptr;
    if (!set)
        return false;
    const int32_t border = KQFBorder(set->GetBorderType());
    SBayerShape shape;
    shape.minSizeExclusive = 0;
    shape.crops = border == kKQFCrop;
    shape.cropMargin = frame;
    shape.accepts16 = false;
    return ExecuteBayer(input, output, border, shape, [&](const SBayerJob& job) {
        const auto in = InputLines(*job.input);
        const auto out = OutputLines(*job.output);
        interior(in, out, job.order, job.width, job.height, border == kKQFCrop ? frame : 0);
        KQFFrame(in, out, job.order, job.width, job.height, frame, border);
        return true;
    });
}

} // namespace

CKQFDemosaicBase::CKQFDemosaicBase(const std::string& name, const std::string& description)
    : CAlgorithm(name, description, 4, nullptr)
{
}

bool CKQFDemosaicBase::CreateParams(IParams** params)
{
    return CreateDemosaicParams(params);
}

bool CKQFDemosaicBase::DestroyParams(IParams* params)
{
    delete params;
    return true;
}

CKQFDemosaicBilinear::CKQFDemosaicBilinear() : CKQFDemosaicBase("kqfdemosaicbilinear", "KQFDemosaicBilinear")
{
}

bool CKQFDemosaicBilinear::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    return ExecuteKQF(input, output, params, 1, KQFBilinearInterior);
}

CKQFDemosaicHQLinear::CKQFDemosaicHQLinear() : CKQFDemosaicBase("kqfdemosaichqlinear", "KQFDemosaicHQLinear")
{
}

bool CKQFDemosaicHQLinear::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    return ExecuteKQF(input, output, params, 2, KQFHQLinearInterior);
}

CKQFDemosaicRawColor::CKQFDemosaicRawColor() : CKQFDemosaicBase("kqfdemosaicrawcolor", "KQFDemosaicRawColor")
{
}

bool CKQFDemosaicRawColor::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams*, IResults*)
{
    SBayerShape shape;
    shape.minSizeExclusive = 0;
    shape.accepts16 = false;
    return ExecuteBayer(input, output, 0, shape, [](const SBayerJob& job) {
        return PlaceBayerSites(*job.input, *job.output, 0, 255);
    });
}

} // namespace ovra
