/*
 * Sharpens an image by adding a scaled Laplacian to each interior pixel, then fills the one-pixel
 * frame that lacks a full set of neighbours. Execute checks the arguments, sends small or
 * unsupported images to the copier, secures a stable input and sizes the output before a pixel is
 * written. SharpenInterior then works in bands of lines, with vector groups first and the scalar
 * rule for the rest of each row. The border type decides whether the output shrinks by the frame
 * or keeps it, black or copied.
 */
#include "CSimpleSharpen.h"

#include "BorderTypes.h"
#include "CSimpleSharpenLanes.h"
#include "IImageProcAPI.h"
#include "ImageSafety.h"
#include "PixelFormats.h"
#include "RowBands.h"

#include <algorithm>
#include <cstring>

namespace ovra {

namespace {

// One value per pixel layout, not per format: RGB and BGR orders share a path because the colour
// channels are all treated alike.
enum class EPath { None, Mono8, Rgb8, Rgba8, Mono16, Rgb16 };

EPath PathOf(uint32_t type)
{
    using namespace PixelFormat;
    switch (type) {
    case Mono8: return EPath::Mono8;
    case RGB8Packed:
    case BGR8Packed: return EPath::Rgb8;
    case RGBA8Packed:
    case BGRA8Packed: return EPath::Rgba8;
    case Mono16: return EPath::Mono16;
    case RGB16Packed: return EPath::Rgb16;
    default: return EPath::None;
    }
}

// Bytes from the start of a line to the end of the bitmap's buffer, capped
// at `wanted`: whole-line copies and clears never leave the buffer even for
// a bitmap whose last line is shorter than its line size.
size_t LineBytes(const IImageBitmap& bitmap, uint32_t line, size_t wanted)
{
    // The line must start inside the buffer, or the unsigned subtraction wraps. With 390 bytes in
    // the buffer and a line at offset 300, a wanted 100 becomes 90.
    const uint8_t* begin = bitmap.GetRawData(0);
    const uint8_t* at = bitmap.GetRawData(line);
    const size_t left = bitmap.GetRawDataSize() - static_cast<size_t>(at - begin);
    return std::min(wanted, left);
}

struct SFrameJob
{
    const IImageBitmap& in;
    IImageBitmap& out;
    EPath path;
    uint32_t pixelBytes;
    uint32_t width;
    uint32_t height;
};

void BlackPixel(uint8_t* pixel, const SFrameJob& job)
{
    // Clearing all bytes also clears alpha, so the four-byte path sets it back to 255 to keep the
    // frame opaque.
    std::memset(pixel, 0, job.pixelBytes);
    if (job.path == EPath::Rgba8)
        pixel[3] = 255;
}

// Needs a height and width of at least 1, as both have 1 subtracted unsigned; Execute lets through
// only 3 and more.
void BlackFrame(const SFrameJob& job)
{
    const size_t lineSize = job.out.GetLineSize();
    for (uint32_t y : {0u, job.height - 1}) {
        uint8_t* line = job.out.GetRawData(y);
        // Mono lines can be cleared whole, padding included. Colour lines go pixel by pixel
        // because of the alpha byte, which leaves their padding as it is.
        if (job.path == EPath::Mono8 || job.path == EPath::Mono16) {
            std::memset(line, 0, LineBytes(job.out, y, lineSize));
            continue;
        }
        for (uint32_t x = 0; x < job.width; ++x)
            BlackPixel(line + static_cast<size_t>(x) * job.pixelBytes, job);
    }
    for (uint32_t y = 1; y + 1 < job.height; ++y) {
        uint8_t* line = job.out.GetRawData(y);
        BlackPixel(line, job);
        BlackPixel(line + static_cast<size_t>(job.width - 1) * job.pixelBytes, job);
    }
}

// Uses the same line and column offsets in both bitmaps, so it holds only for an uncropped output.
void CopiedFrame(const SFrameJob& job)
{
    const size_t lineSize = job.out.GetLineSize();
    for (uint32_t y : {0u, job.height - 1}) {
        // Either buffer may end early on its last line, so the shorter of the two lengths counts.
        const size_t bytes = std::min(LineBytes(job.out, y, lineSize), LineBytes(job.in, y, lineSize));
        std::memcpy(job.out.GetRawData(y), job.in.GetRawData(y), bytes);
    }
    const size_t last = static_cast<size_t>(job.width - 1) * job.pixelBytes;
    for (uint32_t y = 1; y + 1 < job.height; ++y) {
        std::memcpy(job.out.GetRawData(y), job.in.GetRawData(y), job.pixelBytes);
        std::memcpy(job.out.GetRawData(y) + last, job.in.GetRawData(y) + last, job.pixelBytes);
    }
}

// Width and height are those of the input; shift is 1 when the output is cropped, otherwise 0, and
// is subtracted from input positions to get output positions.
struct SInteriorJob
{
    const IImageBitmap& in;
    IImageBitmap& out;
    EPath path;
    uint32_t width;
    uint32_t height;
    uint32_t shift;
    simd::ELanes lanes;
    double factor;
};

// The groups of one row up to `lanes`, widest first; returns the first
// column left to the scalar rule.
uint32_t VectorGroups(const sharpen::SRowSet& rows, uint32_t bytesPerPixel, uint32_t width, int32_t f,
                      simd::ELanes lanes)
{
    // Column 0 belongs to the frame. For Mono8 at width 40 the AVX2 step covers columns 1 to 32
    // and returns 33, leaving 33 to 38 to the later steps.
    uint32_t start = 1;
    if (lanes >= simd::ELanes::AVX2) {
        simd::NoteLanes(simd::ELanes::AVX2);
        start = sharpen::GroupsRowAVX2(rows, bytesPerPixel, width, f);
    }
    simd::NoteLanes(simd::ELanes::SSE2);
    return sharpen::GroupsRowSSE2(rows, bytesPerPixel, width, f, start);
}

void SharpenInterior(const SInteriorJob& job)
{
    // Rows without vector groups use n. Rows with them use f for the scalar remainder too, so one
    // row is never sharpened with two different factors.
    const int64_t n = sharpen::ScalarFactor(job.factor);
    const int32_t f = sharpen::GroupFactor(job.factor);
    // The last column with a right neighbour; width is at least 3 here, so this is at least 1.
    const uint32_t last = job.width - 2;
    const bool vector = job.lanes != simd::ELanes::Scalar;
    // Each line reads the input only and writes its own output line: bands
    // of lines run on threads of their own with the same result.
    const uint32_t innerLines = job.height > 2 ? job.height - 2 : 0;
    ForEachRowBand(innerLines, kMinLinesPerBand, 0, [&](uint32_t first, uint32_t end) {
        for (uint32_t y = first + 1; y < end + 1; ++y) {
            const sharpen::SRowSet rows{job.in.GetRawData(y - 1), job.in.GetRawData(y), job.in.GetRawData(y + 1),
                                        job.out.GetRawData(y - job.shift), job.shift};
            switch (job.path) {
            case EPath::Mono8:
                if (vector)
                    sharpen::ScalarRow8(rows, 1, false, VectorGroups(rows, 1, job.width, f, job.lanes), last, f);
                else
                    sharpen::ScalarRow8(rows, 1, false, 1, last, n);
                break;
            case EPath::Rgba8:
                if (vector)
                    sharpen::ScalarRow8(rows, 3, true, VectorGroups(rows, 4, job.width, f, job.lanes), last, f);
                else
                    sharpen::ScalarRow8(rows, 3, true, 1, last, n);
                break;
            case EPath::Rgb8: sharpen::ScalarRow8(rows, 3, false, 1, last, n); break;
            case EPath::Mono16: sharpen::ScalarRow16(rows, 1, 1, last, n); break;
            case EPath::Rgb16: sharpen::ScalarRow16(rows, 3, 1, last, n); break;
            case EPath::None: return;
            }
        }
    });
}

} // namespace

CSimpleSharpen::CSimpleSharpen(IImageProcAPI* owner)
    : TAlgorithmWithSets<CSimpleSharpenParams>("SimpleSharpen", "SimpleSharpen", 3, owner)
{}

CSimpleSharpen::~CSimpleSharpen() = default;

// Without an owner the copier runs directly, so the algorithm also works on its own.
void CSimpleSharpen::PassThrough(const IImageBitmap* input, IImageBitmap* output)
{
    // The result is not looked at: a pass-through reports success.
    if (Owner())
        Owner()->ExecuteAlgorithm(&m_copier, input, output, nullptr, nullptr);
    else
        m_copier.Execute(input, output, nullptr, nullptr);
}

bool CSimpleSharpen::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    const auto* settings = dynamic_cast<const CSimpleSharpenParams*>(params);
    if (!settings || !input || !output || input->GetRawDataSize() == 0)
        return false;
    const SBitmapGeometry source = GeometryOf(*input);
    const EPath path = PathOf(source.pixelType);
    // Tested before any size arithmetic: the later subtractions of 1 and 2 from width and height
    // are unsigned and rely on at least 3.
    if (source.sizeX <= 2 || source.sizeY <= 2 || path == EPath::None) {
        PassThrough(input, output);
        return true;
    }
    if (!InputFits(input))
        return false;
    // Neighbours are read from the input while the output is written: an
    // output that is the input is served from a private copy.
    CStableInput stable(input, output);
    // May point into the private copy, so `stable` has to outlive both the interior and the frame
    // step. It is taken before PrepareOutput, which may resize the very bitmap being read.
    const IImageBitmap* from = stable.Get();
    if (!from)
        return false;

    // Cropping moves the result up and left by one pixel and removes two from each dimension: 640
    // x 480 becomes 638 x 478.
    const uint32_t shift = settings->GetBorderType() == kBorderCrop ? 1 : 0;
    const SBitmapGeometry target{source.pixelType, source.sizeX - 2 * shift, source.sizeY - 2 * shift, source.paddingX,
                                 source.paddingY};
    if (!PrepareOutput(output, target))
        return false;

    // The vector groups take Mono8 and four-byte pixels only.
    const simd::ELanes lanes = path == EPath::Mono8 || path == EPath::Rgba8 ? Lanes() : simd::ELanes::Scalar;
    SharpenInterior({*from, *output, path, source.sizeX, source.sizeY, shift, lanes, settings->GetSharpenFactor()});
    // A cropped output has no frame left to fill. Otherwise any border type but black, unknown
    // values included, copies the input's frame.
    if (shift == 0) {
        const SFrameJob frame{*from, *output, path, BitsPerPixel(source.pixelType) / 8, source.sizeX, source.sizeY};
        if (settings->GetBorderType() == kBorderBlack)
            BlackFrame(frame);
        else
            CopiedFrame(frame);
    }
    return true;
}

} // namespace ovra
