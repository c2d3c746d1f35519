// The complete registry: all 24 algorithms built, all 41 names and aliases
// found in every letter case, and the mixed-case names the viewer passes.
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

TEST(RegistryComplete, AllAlgorithmsAndAllFortyOneNames)
{
    CImageProcAPI api;
    const SAlgorithmRow* rows = AlgorithmRegistryRows();
    std::string missing;
    size_t lookups = 0;
    for (size_t i = 0; i < kRegistrySize; ++i) {
        if (!rows[i].create) {
            missing += std::string(rows[i].name) + " ";
            continue;
        }
        IAlgorithm* byName = nullptr;
        for (const char* name : {rows[i].name, rows[i].alias}) {
            if (!name)
                continue;
            ++lookups;
            const std::string lower = [&] {
                std::string t = name;
                for (char& c : t)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return t;
            }();
            IAlgorithm* found = api.GetAlgorithmByName(lower);
            for (const std::string& query : {lower, Cased(lower, true), Cased(lower, false)}) {
                IAlgorithm* hit = api.GetAlgorithmByName(query);
                if (std::string(name) == lower || rows[i].alias == name) {
                    EXPECT_NE(hit, nullptr) << query;
                    EXPECT_EQ(hit, found) << query;
                }
            }
            if (found)
                byName = found;
        }
        ASSERT_NE(byName, nullptr) << rows[i].name;
        EXPECT_EQ(byName->GetName(), rows[i].name);
        EXPECT_EQ(byName->GetDescription(), rows[i].description);
        EXPECT_EQ(byName->GetClass(), rows[i].classNumber);
    }
    EXPECT_TRUE(missing.empty()) << "not registered yet: " << missing;
    if (missing.empty()) {
        EXPECT_EQ(lookups, 41u);
        EXPECT_EQ(api.GetAlgorithmCount(), 24u);
    }
}

TEST(RegistryComplete, NamesTheViewerUses)
{
    CImageProcAPI api;
    const std::pair<const char*, const char*> uses[] = {
        {"CopyImageBitmap", "copyimagebitmap"}, {"FileSave", "filesave"},
        {"changebitdepth", "changebitdepth"},   {"ImageFlipRotate", "ImageFlipRotate"},
        {"Average", "SimpleAverage"},           {"AdjustRGBGain", "SimpleAdjustRGBGain"},
        {"WhiteBalance", "SimpleWhiteBalance"}, {"Gamma", "SimpleGamma"},
        {"DemosaicBilinear", "SimpleDemosaicBilinear"}, {"DemosaicPixelGroup", "SimpleDemosaicPixelGroup"},
        {"DemosaicHQLinear", "SimpleDemosaicHQLinear"}, {"DemosaicColorized", "SimpleDemosaicColorized"},
        {"RGBToGray", "SimpleRGBToGray"},       {"MatrixMultRGB", "SimpleMatrixMultRGB"},
        {"ColorGimp", "KQFColorGimp"},          {"Sharpen", "SimpleSharpen"},
        {"LUTTable", "SimpleLUTTable"},         {"AutoExposure", "SimpleAutoExposure"},
        {"Histogram", "SimpleHistogram"},       {"ColorPipeline", "colorpipeline"},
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
    struct SEmpty {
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
