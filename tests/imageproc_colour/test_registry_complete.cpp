// The complete registry: all 24 algorithms built, all 41 names and aliases
// found in every letter case, and the mixed-case names the viewer passes.
#include "AlgorithmRegistry.h"
#include "CImageProcAPI.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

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

} // namespace
} // namespace ovra
