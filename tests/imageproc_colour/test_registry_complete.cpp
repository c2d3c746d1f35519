// The complete registry: every algorithm built, every name and alias found
// in every letter case, and the mixed-case names the viewer passes.
#include "AlgorithmRegistry.h"
#include "CImageBitmap.h"
#include "CImageProcAPI.h"
#include "PixelFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <vector>

namespace ovra {
namespace {

std::string Cased(std::string text, bool upper)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (upper || i % 2 == 0)
            text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    return text;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Every row's algorithm is built in its place, and its name and its alias
// each find it in every letter case: lower, upper and mixed.
TEST(RegistryComplete, EveryRowsAlgorithmIsFoundByEachOfItsNamesInEveryCase)
{
    CImageProcAPI api;
    const SAlgorithmRow* rows = AlgorithmRegistryRows();
    ASSERT_EQ(api.GetAlgorithmCount(), kRegistrySize);
    for (size_t i = 0; i < kRegistrySize; ++i) {
        SCOPED_TRACE(rows[i].name);
        IAlgorithm* algorithm = api.GetAlgorithmByIndex(static_cast<uint32_t>(i));
        ASSERT_NE(algorithm, nullptr);
        EXPECT_EQ(algorithm->GetName(), rows[i].name);
        EXPECT_EQ(algorithm->GetDescription(), rows[i].description);
        EXPECT_EQ(algorithm->GetClass(), rows[i].classNumber);
        for (const char* name : {rows[i].name, rows[i].alias}) {
            if (!name)
                continue;
            const std::string lower = Lower(name);
            for (const std::string& query : {lower, Cased(lower, true), Cased(lower, false)})
                EXPECT_EQ(api.GetAlgorithmByName(query), algorithm) << query;
        }
    }
}

TEST(RegistryComplete, NamesTheViewerUses)
{
    CImageProcAPI api;
    const std::pair<const char*, const char*> uses[] = {
        {"CopyImageBitmap", "copyimagebitmap"},
        {"FileSave", "filesave"},
        {"changebitdepth", "changebitdepth"},
        {"ImageFlipRotate", "ImageFlipRotate"},
        {"Average", "SimpleAverage"},
        {"AdjustRGBGain", "SimpleAdjustRGBGain"},
        {"WhiteBalance", "SimpleWhiteBalance"},
        {"Gamma", "SimpleGamma"},
        {"DemosaicBilinear", "SimpleDemosaicBilinear"},
        {"DemosaicPixelGroup", "SimpleDemosaicPixelGroup"},
        {"DemosaicHQLinear", "SimpleDemosaicHQLinear"},
        {"DemosaicColorized", "SimpleDemosaicColorized"},
        {"RGBToGray", "SimpleRGBToGray"},
        {"MatrixMultRGB", "SimpleMatrixMultRGB"},
        {"ColorGimp", "KQFColorGimp"},
        {"Sharpen", "SimpleSharpen"},
        {"LUTTable", "SimpleLUTTable"},
        {"AutoExposure", "SimpleAutoExposure"},
        {"Histogram", "SimpleHistogram"},
        {"ColorPipeline", "colorpipeline"},
    };
    for (const auto& use : uses) {
        IAlgorithm* algorithm = api.GetAlgorithmByName(use.first);
        ASSERT_NE(algorithm, nullptr) << use.first;
        EXPECT_EQ(algorithm->GetName(), use.second) << use.first;
    }
}

// An image without a pixel is nothing to work on: every algorithm, with its
// own default sets, refuses it instead of reporting a result it did not make
// (a black average, zero bins, a copy of nothing).
TEST(RegistryComplete, EveryAlgorithmRefusesAnEmptyImage)
{
    using namespace PixelFormat;
    struct SEmpty
    {
        uint32_t pixelType;
        uint32_t sizeX;
        uint32_t sizeY;
    };
    const SEmpty kEmpty[] = {{Mono8, 0, 0}, {RGB8Packed, 0, 9}, {BayerRG8, 9, 0}, {Mono16, 0, 4}};
    // These two compute from their parameter sets alone and read no image.
    const std::string kImageless[] = {"SimpleWhiteBalance", "SimpleAutoExposure"};
    CImageProcAPI api;
    for (IAlgorithm* algorithm : api.GetAllAlgorithms()) {
        if (std::find(std::begin(kImageless), std::end(kImageless), algorithm->GetName()) != std::end(kImageless))
            continue;
        SCOPED_TRACE(algorithm->GetName());
        IParams* params = nullptr;
        IResults* results = nullptr;
        ASSERT_TRUE(algorithm->CreateParams(&params));
        ASSERT_TRUE(algorithm->CreateResults(&results));
        for (const SEmpty& empty : kEmpty) {
            CImageBitmap input;
            ASSERT_TRUE(input.Resize(empty.pixelType, empty.sizeX, empty.sizeY, 0, 0));
            CImageBitmap output;
            EXPECT_FALSE(algorithm->Execute(&input, &output, params, results))
                << std::hex << empty.pixelType << std::dec << " " << empty.sizeX << " x " << empty.sizeY;
        }
        EXPECT_TRUE(algorithm->DestroyParams(params));
        EXPECT_TRUE(algorithm->DestroyResults(results));
    }
}

} // namespace
} // namespace ovra
