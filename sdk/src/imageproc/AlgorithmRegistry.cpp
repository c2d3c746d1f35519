/*
 * Keeps a compile-time table of the image processing algorithms, pairing the names and attributes
 * of each with a function that builds a new instance. Callers get the table as a bare pointer to
 * its first row and take its length from kRegistrySize. Position and index must agree, so a row
 * can be reached directly by its index, and a static_assert enforces this. The factories are all
 * instances of the Make template, which adapts to the constructor each algorithm offers. Adding an
 * algorithm takes its header, a larger kRegistrySize and a row at the end.
 */
#include "AlgorithmRegistry.h"

#include "CColorPipeline.h"
#include "CCopyImageBitmap.h"
#include "CFileSave.h"
#include "CChangeBitDepth.h"
#include "CKQFDemosaic.h"
#include "CSimpleAdjustRGBGain.h"
#include "CSimpleHistogram.h"
#include "CSimpleAutoExposure.h"
#include "CSimpleWhiteBalance.h"
#include "CSimpleAverage.h"
#include "CSimpleRGBToGray.h"
#include "CImageFlipRotate.h"
#include "CKQFColorGimp.h"
#include "CSimpleDemosaicBilinear.h"
#include "CSimpleDemosaicColorized.h"
#include "CSimpleDemosaicHQLinear.h"
#include "CSimpleDemosaicOpenCV.h"
#include "CSimpleDemosaicPixelGroup.h"
#include "CSimpleGamma.h"
#include "CSimpleLUTTable.h"
#include "CSimpleMatrixMultRGB.h"
#include "CSimpleSharpen.h"

#include <type_traits>

namespace ovra {

namespace {

// Builds T with the owner when T takes one, else with its default constructor.
template <typename T>
std::unique_ptr<IAlgorithm> Make(IImageProcAPI* owner)
{
    // Decided at compile time for each T, and the branch not taken is not instantiated, so a type
    // with just one of the two constructors still compiles. The constructor alone decides: the
    // owner column of the table is not consulted, and a type without a matching constructor
    // ignores the owner passed in.
    if constexpr (std::is_constructible<T, IImageProcAPI*>::value)
        return std::make_unique<T>(owner);
    else
        return std::make_unique<T>();
}

// clang-format off
constexpr SAlgorithmRow kRows[kRegistrySize] = {
    // idx name                        description                alias                 class owner  factory
    { 0, "SimpleDemosaicBilinear",   "SimpleDemosaicBilinear",   "demosaicbilinear",   4, false, Make<CSimpleDemosaicBilinear> },
    { 1, "SimpleDemosaicHQLinear",   "SimpleDemosaicHQLinear",   "demosaichqlinear",   4, false, Make<CSimpleDemosaicHQLinear> },
    { 2, "SimpleDemosaicPixelGroup", "SimpleDemosaicPixelGroup", "demosaicpixelgroup", 4, false, Make<CSimpleDemosaicPixelGroup> },
    { 3, "SimpleRGBToGray",          "SimpleRGBToGray",          "rgbtogray",          5, false, Make<CSimpleRGBToGray> },
    { 4, "SimpleAdjustRGBGain",      "SimpleAdjustRGBGain",      "adjustrgbgain",      5, false, Make<CSimpleAdjustRGBGain> },
    { 5, "SimpleAverage",            "SimpleAverage",            "average",            5, true,  Make<CSimpleAverage> },
    { 6, "SimpleWhiteBalance",       "SimpleWhiteBalance",       "whitebalance",       1, false, Make<CSimpleWhiteBalance> },
    { 7, "SimpleSharpen",            "SimpleSharpen",            "sharpen",            3, true,  Make<CSimpleSharpen> },
    { 8, "copyimagebitmap",          "CopyImageBitmap",          nullptr,              5, false, Make<CCopyImageBitmap> },
    { 9, "kqfdemosaicbilinear",      "KQFDemosaicBilinear",      nullptr,              4, false, Make<CKQFDemosaicBilinear> },
    {10, "kqfdemosaichqlinear",      "KQFDemosaicHQLinear",      nullptr,              4, false, Make<CKQFDemosaicHQLinear> },
    {11, "kqfdemosaicrawcolor",      "KQFDemosaicRawColor",      nullptr,              4, false, Make<CKQFDemosaicRawColor> },
    {12, "SimpleLUTTable",           "SimpleLUTTable",           "luttable",           5, true,  Make<CSimpleLUTTable> },
    {13, "SimpleMatrixMultRGB",      "SimpleMatrixMultRGB",      "matrixmultrgb",      5, false, Make<CSimpleMatrixMultRGB> },
    {14, "SimpleGamma",              "SimpleGamma",              "gamma",              5, true,  Make<CSimpleGamma> },
    {15, "KQFColorGimp",             "KQFColorGimp",             "colorgimp",          5, false, Make<CKQFColorGimp> },
    {16, "colorpipeline",            "ColorPipeline",            nullptr,              5, true,  Make<CColorPipeline> },
    {17, "SimpleAutoExposure",       "SimpleAutoExposure",       "autoexposure",       2, false, Make<CSimpleAutoExposure> },
    {18, "changebitdepth",           "ChangeBitDepth",           nullptr,              5, false, Make<CChangeBitDepth> },
    {19, "filesave",                 "FileSave",                 nullptr,              5, true,  Make<CFileSave> },
    {20, "SimpleDemosaicColorized",  "SimpleDemosaicColorized",  "demosaiccolorized",  4, false, Make<CSimpleDemosaicColorized> },
    {21, "SimpleHistogram",          "SimpleHistogram",          "histogram",          5, true,  Make<CSimpleHistogram> },
    {22, "ImageFlipRotate",          "ImageFlipRotate",          "imagefliprotate",    5, true,  Make<CImageFlipRotate> },
    {23, "SimpleDemosaicOpenCV",     "SimpleDemosaicOpenCV",     "demosaicopencv",     4, false, Make<CSimpleDemosaicOpenCV> },
};
// clang-format on

// kRegistrySize raised without its row leaves an empty row at the end. (The
// factory is left out: sanitizer builds do not take a function's address as
// a constant to compare.)
constexpr bool EveryRowIsFilled()
{
    // Surplus rows already fail to compile because the array size is fixed, so this loop is needed
    // for missing ones. With kRegistrySize at 25 and 24 rows, i reaches 24 and finds a row without
    // a name.
    for (size_t i = 0; i < kRegistrySize; ++i) {
        // The index test also catches swapped or duplicated rows: with rows 4 and 5 exchanged, i =
        // 4 meets index 5. The alias is left untested because null is a legal value there, as in
        // row 8.
        if (kRows[i].index != i || !kRows[i].name || !kRows[i].description)
            return false;
    }
    return true;
}
// Evaluated by the compiler, so a gap in the table stops the build instead of surfacing as a null
// name at run time.
static_assert(EveryRowIsFilled(), "every row of the registry has its index and names");

} // namespace

// The rows are constant and have static storage, so the pointer stays valid for the whole run,
// must not be freed, and can be read from several threads without a lock.
const SAlgorithmRow* AlgorithmRegistryRows()
{
    return kRows;
}

} // namespace ovra
