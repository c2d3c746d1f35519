// Windows bitmap: file header, BITMAPINFOHEADER, a grey palette for one
// channel, then the rows bottom up, each padded to 4 bytes. Samples are
// stored blue first; four channels become a 32-bit bitmap with alpha.
#include "ImageFileWriters.h"

#include <cstdint>
#include <vector>

namespace ovra {

namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kGreyPaletteEntries = 256;

std::vector<uint8_t> Headers(const SImageRows& rows, uint32_t paletteBytes, uint64_t fileBytes, uint64_t imageBytes)
{
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    AppendLE32(out, static_cast<uint32_t>(fileBytes));
    AppendLE32(out, 0); // reserved
    AppendLE32(out, kFileHeaderBytes + kInfoHeaderBytes + paletteBytes);
    AppendLE32(out, kInfoHeaderBytes);
    AppendLE32(out, rows.width);
    AppendLE32(out, rows.height); // positive: bottom-up rows
    AppendLE16(out, 1);           // planes
    AppendLE16(out, 8 * rows.channels);
    AppendLE32(out, 0); // no compression
    AppendLE32(out, static_cast<uint32_t>(imageBytes));
    AppendLE32(out, 0); // no resolution given
    AppendLE32(out, 0);
    AppendLE32(out, paletteBytes ? kGreyPaletteEntries : 0);
    AppendLE32(out, 0); // every colour important
    for (uint32_t i = 0; paletteBytes && i < kGreyPaletteEntries; ++i) {
        const uint8_t level = static_cast<uint8_t>(i);
        out.insert(out.end(), {level, level, level, 0});
    }
    return out;
}

} // namespace

bool WriteBmp(const SImageRows& rows, CImageFileOutput& file)
{
    if (rows.sampleBytes != 1)
        return false;
    CRowPacker packer(rows, SRowLayout{true, false, true});
    const uint64_t stride = (packer.RowBytes() + 3) / 4 * 4;
    const uint64_t imageBytes = stride * rows.height;
    const uint32_t paletteBytes = rows.channels == 1 ? 4 * kGreyPaletteEntries : 0;
    const uint64_t fileBytes = kFileHeaderBytes + kInfoHeaderBytes + paletteBytes + imageBytes;
    // The header's sizes are 32 bits, its width and height signed.
    if (fileBytes > UINT32_MAX || rows.width > INT32_MAX || rows.height > INT32_MAX)
        return false;
    const std::vector<uint8_t> headers = Headers(rows, paletteBytes, fileBytes, imageBytes);
    if (!file.Write(headers.data(), headers.size()))
        return false;
    const uint8_t zeros[3] = {};
    const size_t padding = static_cast<size_t>(stride - packer.RowBytes());
    for (uint32_t y = rows.height; y-- > 0;) {
        if (!file.Write(packer.Row(y), packer.RowBytes()) || !file.Write(zeros, padding))
            return false;
    }
    return true;
}

} // namespace ovra
