// Baseline TIFF, little endian, uncompressed: one image file directory
// followed by its out-of-line values, then the picture as a single strip of
// interleaved samples (red first). A fourth channel is stored as an extra
// sample of unspecified meaning: readers then keep its values as they are
// (as alpha, they would multiply the colours by it).
#include "ImageFileWriters.h"

#include <cstdint>
#include <vector>

namespace ovra {

namespace {

enum ETiffType : uint16_t {
    kShort = 3,
    kLong = 4,
    kRational = 5,
};

enum ETiffTag : uint16_t {
    kImageWidth = 256,
    kImageLength = 257,
    kBitsPerSample = 258,
    kCompression = 259,
    kPhotometric = 262,
    kStripOffsets = 273,
    kSamplesPerPixel = 277,
    kRowsPerStrip = 278,
    kStripByteCounts = 279,
    kXResolution = 282,
    kYResolution = 283,
    kPlanarConfiguration = 284,
    kResolutionUnit = 296,
    kExtraSamples = 338,
};

constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kEntryBytes = 12;

struct SEntry
{
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value; // the value itself, or the offset of values that take more than 4 bytes
};

void AppendEntry(std::vector<uint8_t>& out, const SEntry& entry)
{
    AppendLE16(out, entry.tag);
    AppendLE16(out, entry.type);
    AppendLE32(out, entry.count);
    if (entry.type == kShort && entry.count == 1) {
        AppendLE16(out, entry.value); // left-justified in the field
        AppendLE16(out, 0);
    } else {
        AppendLE32(out, entry.value);
    }
}

// Header, directory and out-of-line values; the strip follows at the end.
std::vector<uint8_t> Headers(const SImageRows& rows, uint32_t channels, uint32_t stripBytes)
{
    const uint16_t bits = static_cast<uint16_t>(8 * rows.sampleBytes);
    const bool colour = channels >= 3;
    const uint32_t entryCount = 13 + (channels == 4 ? 1 : 0);
    const uint32_t directoryBytes = 2 + entryCount * kEntryBytes + 4;
    // Out of line: both resolutions, then the bits of each sample when they
    // do not fit the entry.
    const uint32_t resolutionOffset = kHeaderBytes + directoryBytes;
    const uint32_t bitsOffset = resolutionOffset + 16;
    const bool bitsOutOfLine = channels > 2;
    const uint32_t stripOffset = bitsOffset + (bitsOutOfLine ? 2 * channels : 0);

    std::vector<uint8_t> out{'I', 'I'};
    AppendLE16(out, 42);
    AppendLE32(out, kHeaderBytes);
    AppendLE16(out, static_cast<uint16_t>(entryCount));
    const SEntry entries[] = {
        {kImageWidth, kLong, 1, rows.width},
        {kImageLength, kLong, 1, rows.height},
        {kBitsPerSample, kShort, channels, bitsOutOfLine ? bitsOffset : bits},
        {kCompression, kShort, 1, 1},
        {kPhotometric, kShort, 1, colour ? 2u : 1u}, // RGB or black is zero
        {kStripOffsets, kLong, 1, stripOffset},
        {kSamplesPerPixel, kShort, 1, channels},
        {kRowsPerStrip, kLong, 1, rows.height},
        {kStripByteCounts, kLong, 1, stripBytes},
        {kXResolution, kRational, 1, resolutionOffset},
        {kYResolution, kRational, 1, resolutionOffset + 8},
        {kPlanarConfiguration, kShort, 1, 1}, // interleaved
        {kResolutionUnit, kShort, 1, 2},      // inch
        {kExtraSamples, kShort, 1, 0},        // a fourth sample of unspecified meaning
    };
    for (uint32_t i = 0; i < entryCount; ++i)
        AppendEntry(out, entries[i]);
    AppendLE32(out, 0); // no further directory
    for (int resolution = 0; resolution < 2; ++resolution) {
        AppendLE32(out, 72);
        AppendLE32(out, 1);
    }
    for (uint32_t c = 0; bitsOutOfLine && c < channels; ++c)
        AppendLE16(out, bits);
    return out;
}

} // namespace

bool WriteTiff(const SImageRows& rows, CImageFileOutput& file)
{
    CRowPacker packer(rows, SRowLayout{false, false, true});
    const uint64_t stripBytes = static_cast<uint64_t>(packer.RowBytes()) * rows.height;
    // Every offset of a classic TIFF is 32 bits; the headers take a few hundred bytes.
    if (stripBytes > UINT32_MAX - 4096)
        return false;
    const std::vector<uint8_t> headers = Headers(rows, packer.Channels(), static_cast<uint32_t>(stripBytes));
    if (!file.Write(headers.data(), headers.size()))
        return false;
    for (uint32_t y = 0; y < rows.height; ++y) {
        if (!file.Write(packer.Row(y), packer.RowBytes()))
            return false;
    }
    return true;
}

} // namespace ovra
