/*
 * Demosaics Bayer images in two passes over the interior, then has the three-pixel frame finished
 * by border type. The first pass builds a full green plane, choosing a direction by gradient at
 * red and blue sites. The second fills in red and blue by following how green changes between
 * neighbours, so it must run after the first. Both passes are templates on the sample type, chosen
 * from the bit depth of the job.
 */
#include "CSimpleDemosaicPixelGroup.h"

#include "CDemosaicParams.h"
#include "DemosaicBilinear.h"
#include "DemosaicSupport.h"

#include <cstdlib>

namespace ovra {

namespace {

using namespace demosaic;

// The green pass needs samples two pixels away, and the colour pass needs finished green one pixel
// away, which together make a frame of three.
constexpr uint32_t kFrame = 3;

template <typename T>
class TPixelGroup
{
public:
    TPixelGroup(const std::vector<const uint8_t*>& in, BayerOrder order, uint32_t width, uint32_t height)
        : m_in(in), m_order(order), m_width(width), m_height(height), m_green(static_cast<size_t>(width) * height, 0)
    {}

    // Comparing x + 2 with the width, rather than x with the width minus 2, keeps the unsigned
    // arithmetic from wrapping on small images.
    void GreenPass()
    {
        for (uint32_t y = 2; y + 2 < m_height; ++y)
            for (uint32_t x = 2; x + 2 < m_width; ++x)
                G(x, y) = ColourAt(m_order, x, y) == kGreen ? S(x, y) : DirectedGreen(x, y);
    }

    // The shift maps source to output positions: 3 for a cropped output, so source pixel (3, 3)
    // lands at (0, 0), and 0 for a full-size one. It must not exceed kFrame, or the subtractions
    // below would wrap.
    void ColourPass(const std::vector<uint8_t*>& out, uint32_t shift) const
    {
        for (uint32_t y = kFrame; y + kFrame < m_height; ++y) {
            for (uint32_t x = kFrame; x + kFrame < m_width; ++x) {
                int32_t rgb[3];
                const int colour = ColourAt(m_order, x, y);
                rgb[kGreen] = G(x, y);
                // A green site has one missing colour to its left and right and the other above
                // and below. Asking for the colour of a neighbour tells which slot each result
                // belongs in, whatever the Bayer order.
                if (colour == kGreen) {
                    rgb[ColourAt(m_order, x + 1, y)] = Transit(G(x - 1, y), G(x, y), G(x + 1, y), S(x - 1, y),
                                                               S(x + 1, y));
                    rgb[ColourAt(m_order, x, y + 1)] = Transit(G(x, y - 1), G(x, y), G(x, y + 1), S(x, y - 1),
                                                               S(x, y + 1));
                } else {
                    rgb[colour] = S(x, y);
                    // Red and blue have the indices 0 and 2, so 2 - colour is the other one.
                    rgb[2 - colour] = DiagonalColour(x, y);
                }
                StoreRGB<T>(out[y - shift], x - shift, rgb);
            }
        }
    }

private:
    static constexpr int32_t kMax = sizeof(T) == 1 ? 255 : 65535;

    int32_t S(uint32_t x, uint32_t y) const { return Sample<T>(m_in[y], x); }
    int32_t& G(uint32_t x, uint32_t y) { return m_green[static_cast<size_t>(y) * m_width + x]; }
    int32_t G(uint32_t x, uint32_t y) const { return m_green[static_cast<size_t>(y) * m_width + x]; }

    static int32_t Transit(int32_t l1, int32_t l2, int32_t l3, int32_t v1, int32_t v3)
    {
        return CSimpleDemosaicPixelGroup::HueTransit(l1, l2, l3, v1, v3, kMax);
    }

    // Green at a red or blue site along the smallest gradient; ties go to
    // north, then east, west, south.
    int32_t DirectedGreen(uint32_t x, uint32_t y) const
    {
        const int32_t c = S(x, y);
        const int32_t vertical = std::abs(S(x, y - 1) - S(x, y + 1));
        const int32_t horizontal = std::abs(S(x - 1, y) - S(x + 1, y));
        // Each entry adds the difference across the site to twice the difference between the site
        // and the same-coloured sample two pixels away in that direction. The order is north,
        // east, west, south, and the switch below relies on it.
        const int32_t gradients[4] = {
            vertical + 2 * std::abs(S(x, y - 2) - c),
            horizontal + 2 * std::abs(S(x + 2, y) - c),
            horizontal + 2 * std::abs(S(x - 2, y) - c),
            vertical + 2 * std::abs(S(x, y + 2) - c),
        };
        int best = 0;
        // The strict comparison keeps the earlier entry when two are equal, which gives the tie
        // order.
        for (int i = 1; i < 4; ++i)
            if (gradients[i] < gradients[best])
                best = i;
        int32_t nearSample = 0;
        int32_t opposite = 0;
        int32_t farSample = 0;
        switch (best) {
        case 0:
            nearSample = S(x, y - 1);
            opposite = S(x, y + 1);
            farSample = S(x, y - 2);
            break;
        case 1:
            nearSample = S(x + 1, y);
            opposite = S(x - 1, y);
            farSample = S(x + 2, y);
            break;
        case 2:
            nearSample = S(x - 1, y);
            opposite = S(x + 1, y);
            farSample = S(x - 2, y);
            break;
        default:
            nearSample = S(x, y + 1);
            opposite = S(x, y - 1);
            farSample = S(x, y + 2);
            break;
        }
        // A weighted mean of the two greens, corrected by a quarter of the change in the site's
        // own colour. With near 80, opposite 84, c 100 and far 96 it is (240 + 84 + 100 - 96) / 4
        // = 82. Strong edges can push it out of range, hence the clamp.
        return Clamp((3 * nearSample + opposite + c - farSample) / 4, kMax);
    }

    // The other of red and blue at a red or blue site, from the diagonal
    // pair with the smaller gradient (ties go to north-east).
    int32_t DiagonalColour(uint32_t x, uint32_t y) const
    {
        const int32_t c = S(x, y);
        const int32_t gc = G(x, y);
        // Samples two pixels away on a diagonal have the site's own colour and can be compared
        // with c. The green terms use values from the green pass.
        const int32_t northEast = std::abs(S(x + 1, y - 1) - S(x - 1, y + 1)) + std::abs(S(x + 2, y - 2) - c) +
                                  std::abs(S(x - 2, y + 2) - c) + std::abs(G(x + 1, y - 1) - gc) +
                                  std::abs(G(x - 1, y + 1) - gc);
        const int32_t northWest = std::abs(S(x - 1, y - 1) - S(x + 1, y + 1)) + std::abs(S(x - 2, y - 2) - c) +
                                  std::abs(S(x + 2, y + 2) - c) + std::abs(G(x - 1, y - 1) - gc) +
                                  std::abs(G(x + 1, y + 1) - gc);
        if (northEast <= northWest)
            return Transit(G(x + 1, y - 1), gc, G(x - 1, y + 1), S(x + 1, y - 1), S(x - 1, y + 1));
        return Transit(G(x - 1, y - 1), gc, G(x + 1, y + 1), S(x - 1, y - 1), S(x + 1, y + 1));
    }

    // Held by reference, so the line list must outlive this object; Interior keeps it in a local.
    const std::vector<const uint8_t*>& m_in;
    BayerOrder m_order;
    uint32_t m_width;
    uint32_t m_height;
    // The green plane; sites outside the green pass stay 0 and are never read.
    std::vector<int32_t> m_green;
};

template <typename T>
void Interior(const SBayerJob& job, uint32_t shift)
{
    const auto in = InputLines(*job.input);
    const auto out = OutputLines(*job.output);
    TPixelGroup<T> groups(in, job.order, job.width, job.height);
    groups.GreenPass();
    groups.ColourPass(out, shift);
}

} // namespace

CSimpleDemosaicPixelGroup::CSimpleDemosaicPixelGroup() : CSimpleDemosaicBase("SimpleDemosaicPixelGroup")
{}

int32_t CSimpleDemosaicPixelGroup::HueTransit(int32_t l1, int32_t l2, int32_t l3, int32_t v1, int32_t v3,
                                              int32_t maximum)
{
    int64_t value = 0;
    // Green rises or falls strictly through the middle, so l3 - l1 cannot be 0 and the colour is
    // interpolated in proportion. Greens 10, 20, 40 with colours 100 and 160 give 100 + 60 * 10 /
    // 30 = 120.
    if ((l1 < l2 && l2 < l3) || (l1 > l2 && l2 > l3)) {
        // Exact product: 16-bit samples need more than 32 bits.
        value = v1 + static_cast<int64_t>(v3 - v1) * (l2 - l1) / (l3 - l1);
    } else {
        // (v1 + v3) / 2 rounded down; the samples are never negative.
        value = ((static_cast<int64_t>(v1) + v3) >> 1) + (2 * static_cast<int64_t>(l2) - l1 - l3) / 4;
    }
    // Only the second formula can leave the range: greens 100, 0, 100 with colours 20 and 20 give
    // 20 - 50 = -30, which becomes 0.
    return static_cast<int32_t>(value < 0 ? 0 : (value > maximum ? maximum : value));
}

bool CSimpleDemosaicPixelGroup::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params,
                                        IResults*)
{
    const CDemosaicParams* set = demosaic::ResolveDemosaicParams(params);
    if (!set)
        return false;
    const int32_t borderType = set->GetBorderType();
    demosaic::SBayerShape shape;
    // Two frames of three use up 6 pixels, so a side of 7 is the smallest that leaves an interior
    // pixel.
    shape.minSizeExclusive = 6;
    shape.crops = borderType == kBorderCrop;
    shape.cropMargin = kFrame;
    return demosaic::ExecuteBayer(input, output, borderType, shape, [&](const demosaic::SBayerJob& job) {
        const uint32_t shift = borderType == kBorderCrop ? kFrame : 0;
        if (job.bits == 8)
            Interior<uint8_t>(job, shift);
        else
            Interior<uint16_t>(job, shift);
        // The interior passes write nothing for the frame, so it is handled here.
        FinishDemosaicFrame(*job.input, *job.output, borderType, kFrame);
        return true;
    });
}

} // namespace ovra
