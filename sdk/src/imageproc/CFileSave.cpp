#include "CFileSave.h"

#include "CChangeBitDepth.h"
#include "CImageBitmap.h"
#include "ImageFile.h"
#include "ImageSafety.h"
#include "PixelFormats.h"

#include <string>

namespace ovra {

namespace {

constexpr uint32_t kSingleChannel = OVRA_PIXEL_SINGLE_CHANNEL;
constexpr uint32_t kColour = OVRA_PIXEL_COLOUR;

bool IsRefusedFormat(uint32_t type)
{
    using namespace PixelFormat;
    switch (type) {
    case YUV411Packed:
    case YUV422Packed:
    case YUV422_YUYV_Packed:
    case YUV444Packed:
    case RGB10V1Packed:
    case RGB10V2Packed:
    // Planar lines hold one colour plane after the other: copied as
    // interleaved pixels they would make a scrambled picture.
    case RGB8Planar:
    case RGB10Planar:
    case RGB12Planar:
    case RGB16Planar: return true;
    default: return false;
    }
}

// The file format of the extension from the last '.' of the whole path,
// compared exactly as written.
bool FormatOf(const std::string& path, EImageFileFormat& format)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    const struct
    {
        const char* extension;
        EImageFileFormat format;
    } known[] = {
        {".jpg", EImageFileFormat::Jpeg},  {".jpeg", EImageFileFormat::Jpeg}, {".tif", EImageFileFormat::Tiff},
        {".tiff", EImageFileFormat::Tiff}, {".png", EImageFileFormat::Png},   {".bmp", EImageFileFormat::Bmp},
    };
    for (const auto& entry : known) {
        if (path.compare(dot, std::string::npos, entry.extension) == 0) {
            format = entry.format;
            return true;
        }
    }
    return false;
}

// Samples stored red first: the other colour formats are stored blue first.
bool IsRedFirst(uint32_t type)
{
    using namespace PixelFormat;
    return type == RGB8Packed || type == RGBA8Packed || type == RGB10Packed || type == RGB12Packed ||
           type == RGB16Packed;
}

// The rows a pixel type gives (the source still to be set); false when none
// fit. 12 bits per pixel are packed 10- and 12-bit samples, written as
// 16-bit words.
bool RowsOf(uint32_t type, SImageRows& rows)
{
    const uint32_t bits = BitsPerPixel(type);
    if (type & kSingleChannel) {
        if (bits != 8 && bits != 12 && bits != 16)
            return false;
        rows.channels = 1;
        rows.sampleBytes = bits == 8 ? 1 : 2;
        return true;
    }
    if (!(type & kColour) || (bits != 24 && bits != 32 && bits != 48))
        return false;
    rows.channels = bits == 32 ? 4 : 3;
    rows.sampleBytes = bits == 48 ? 2 : 1;
    rows.blueFirst = !IsRedFirst(type);
    return true;
}

bool WriteImage(const IImageBitmap& input, uint32_t type, const std::string& path, EImageFileFormat format)
{
    SImageRows rows;
    if (!RowsOf(type, rows))
        return false;
    rows.width = input.GetSizeX();
    rows.height = input.GetSizeY();
    if (rows.width == 0 || rows.height == 0 || !InputFits(&input))
        return false;
    if (!(type & kSingleChannel) || BitsPerPixel(type) != 12) {
        rows.source = &input;
        return WriteImageFile(rows, format, path);
    }
    // Packed 12-bit (and 10-bit) samples become 16-bit words first.
    CChangeBitDepth converter;
    CChangeBitDepthParams depth;
    depth.SetBitDepth(16);
    CImageBitmap unpacked;
    if (!converter.Execute(&input, &unpacked, &depth, nullptr))
        return false;
    rows.source = &unpacked;
    return WriteImageFile(rows, format, path);
}

} // namespace

CFileSave::CFileSave(IImageProcAPI* owner) : TAlgorithmWithSets("filesave", "FileSave", 5, owner)
{}

bool CFileSave::Execute(const IImageBitmap* input, IImageBitmap*, const IParams* params, IResults*)
{
    const auto* set = dynamic_cast<const CFileSaveParams*>(params);
    if (!input || !set)
        return false;
    uint32_t type = 0;
    if (!input->GetPixelType(type) || IsRefusedFormat(type))
        return false;
    const std::string path = set->GetFilePath();
    EImageFileFormat format = EImageFileFormat::Png;
    if (!FormatOf(path, format))
        return false;
    try {
        return WriteImage(*input, type, path, format);
    } catch (const std::exception&) {
        // No memory for a row or the unpacked image, or the converter's
        // parameter set could not be made: the save fails.
        return false;
    }
}

} // namespace ovra
