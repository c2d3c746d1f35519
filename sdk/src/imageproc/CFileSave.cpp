#include "CFileSave.h"

#include "CChangeBitDepth.h"
#include "CImageBitmap.h"
#include "ImageSafety.h"
#include "PixelFormats.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <memory>

namespace ovra {

namespace {

constexpr uint32_t kSingleChannel = 0x01000000;
constexpr uint32_t kColour = 0x02000000;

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
    case RGB16Planar:
        return true;
    default:
        return false;
    }
}

// The extension from the last '.' of the whole path, exactly as written.
bool ExtensionOf(const std::string& path, std::string& extension)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    extension = path.substr(dot);
    for (const char* known : {".jpg", ".jpeg", ".tif", ".tiff", ".png", ".bmp"})
        if (extension == known)
            return true;
    return false;
}

bool TakesSixteenBits(const std::string& extension)
{
    return extension == ".png" || extension == ".tif" || extension == ".tiff";
}

// The matrix type of a pixel type and its channel swap (-1: none); false
// when no matrix fits.
bool MatrixTypeOf(uint32_t type, int& matType, int& swapCode)
{
    using namespace PixelFormat;
    const uint32_t bits = BitsPerPixel(type);
    swapCode = -1;
    if (type & kSingleChannel) {
        if (bits == 8)
            matType = CV_8UC1;
        else if (bits == 16 || bits == 12)
            matType = CV_16UC1;
        else
            return false;
        return true;
    }
    if (!(type & kColour))
        return false;
    if (bits == 24) {
        matType = CV_8UC3;
        if (type == RGB8Packed)
            swapCode = cv::COLOR_RGB2BGR;
    } else if (bits == 32) {
        matType = CV_8UC4;
        if (type == RGBA8Packed)
            swapCode = cv::COLOR_RGBA2BGRA;
    } else if (bits == 48) {
        matType = CV_16UC3;
        if (type == RGB10Packed || type == RGB12Packed || type == RGB16Packed)
            swapCode = cv::COLOR_RGB2BGR;
    } else {
        return false;
    }
    return true;
}

// Copies the pixel bytes of each line (never the padding) into the rows.
bool FillMatrix(const IImageBitmap& source, cv::Mat& matrix)
{
    if (!InputFits(&source))
        return false;
    const size_t rowBytes = matrix.cols * matrix.elemSize();
    for (int y = 0; y < matrix.rows; ++y)
        std::memcpy(matrix.ptr(y), source.GetRawData(static_cast<uint32_t>(y)), rowBytes);
    return true;
}

bool WriteImage(const IImageBitmap& input, uint32_t type, const std::string& path, const std::string& extension)
{
    int matType = 0;
    int swapCode = -1;
    if (!MatrixTypeOf(type, matType, swapCode))
        return false;
    if (CV_MAT_DEPTH(matType) == CV_16U && !TakesSixteenBits(extension))
        return false;
    const uint32_t w = input.GetSizeX();
    const uint32_t h = input.GetSizeY();
    if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX || input.GetRawDataSize() == 0)
        return false;

    cv::Mat matrix;
    matrix.create(static_cast<int>(h), static_cast<int>(w), matType);
    if ((type & kSingleChannel) && BitsPerPixel(type) == 12) {
        // Packed 12-bit (and 10-bit) samples become 16-bit words first.
        CChangeBitDepth converter;
        CChangeBitDepthParams depth;
        depth.SetBitDepth(16);
        CImageBitmap unpacked;
        if (!converter.Execute(&input, &unpacked, &depth, nullptr) || unpacked.GetSizeX() != w ||
            unpacked.GetSizeY() != h || BitsPerPixel(GeometryOf(unpacked).pixelType) != 16)
            return false;
        if (!FillMatrix(unpacked, matrix))
            return false;
    } else if (!FillMatrix(input, matrix)) {
        return false;
    }
    if (swapCode >= 0)
        cv::cvtColor(matrix, matrix, swapCode);
    return cv::imwrite(path, matrix);
}

} // namespace

CFileSave::CFileSave(IImageProcAPI* owner) : TAlgorithmWithSets("filesave", "FileSave", 5, owner) {}

bool CFileSave::Execute(const IImageBitmap* input, IImageBitmap*, const IParams* params, IResults*)
{
    const auto* set = dynamic_cast<const CFileSaveParams*>(params);
    if (!input || !set)
        return false;
    uint32_t type = 0;
    if (!input->GetPixelType(type) || IsRefusedFormat(type))
        return false;
    const std::string path = set->GetFilePath();
    std::string extension;
    if (!ExtensionOf(path, extension))
        return false;
    try {
        return WriteImage(*input, type, path, extension);
    } catch (const std::exception&) {
        // OpenCV throws for some paths and inputs; a save reports false.
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace ovra
