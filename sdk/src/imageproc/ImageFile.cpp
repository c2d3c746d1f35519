/*
 * Writes an image, described as rows over a bitmap, to a file in one of four formats. The
 * description is checked against its bitmap first, then the output file is opened, the format's
 * writer is run, and Finish decides whether the file stays. An output that is destroyed without
 * Finish, or whose Finish fails, removes what it wrote if it is a regular file. CRowPacker and the
 * Append functions turn pixels and numbers into the channel and byte order a format asks for.
 */
#include "ImageFile.h"

#include "ImageFileWriters.h"
#include "ImageSafety.h"
#include "PixelFormats.h"

#include <cstring>

#include <sys/stat.h>

namespace ovra {

namespace {

// The rows describe the bitmap they are read from: same size, and pixels of
// exactly channels x sample bytes, inside a buffer that holds them.
bool RowsMatchSource(const SImageRows& rows)
{
    if (!rows.source || rows.width == 0 || rows.height == 0)
        return false;
    if (rows.channels != 1 && rows.channels != 3 && rows.channels != 4)
        return false;
    if (rows.sampleBytes != 1 && rows.sampleBytes != 2)
        return false;
    if (!InputFits(rows.source))
        return false;
    const SBitmapGeometry geometry = GeometryOf(*rows.source);
    // Three channels of two bytes, for example, need a pixel type of exactly 48 bits.
    return geometry.sizeX == rows.width && geometry.sizeY == rows.height &&
           BitsPerPixel(geometry.pixelType) == 8 * rows.channels * rows.sampleBytes;
}

bool TakesSixteenBits(EImageFileFormat format)
{
    return format == EImageFileFormat::Png || format == EImageFileFormat::Tiff;
}

bool WriteFormat(const SImageRows& rows, EImageFileFormat format, CImageFileOutput& file)
{
    switch (format) {
    case EImageFileFormat::Bmp: return WriteBmp(rows, file);
    case EImageFileFormat::Jpeg: return WriteJpeg(rows, file);
    case EImageFileFormat::Png: return WritePng(rows, file);
    case EImageFileFormat::Tiff: return WriteTiff(rows, file);
    }
    return false;
}

} // namespace

bool WriteImageFile(const SImageRows& rows, EImageFileFormat format, const std::string& path)
{
    // Checked before the file is opened, because opening with "wb" empties an existing file; a
    // rejected image leaves it untouched.
    if (!RowsMatchSource(rows) || (rows.sampleBytes == 2 && !TakesSixteenBits(format)))
        return false;
    CImageFileOutput file(path);
    if (!file.IsOpen())
        return false;
    // When the writer fails, Finish is skipped and the destructor closes and removes the partial
    // file.
    return WriteFormat(rows, format, file) && file.Finish();
}

CImageFileOutput::CImageFileOutput(const std::string& path) : m_path(path)
{
    m_stream = std::fopen(path.c_str(), "wb");
    // Only a regular file is removed after a failure, never a device or pipe
    // that the path names.
    struct stat status = {};
    m_regularFile = m_stream && ::fstat(::fileno(m_stream), &status) == 0 && S_ISREG(status.st_mode);
}

CImageFileOutput::~CImageFileOutput()
{
    // Still open: the write was given up.
    if (!m_stream)
        return;
    std::fclose(m_stream);
    RemoveWritten();
}

bool CImageFileOutput::Write(const void* data, size_t size)
{
    if (!m_stream || m_failed)
        return false;
    // A failure sticks: later writes are refused and Finish reports false. Zero bytes count as
    // success.
    if (size > 0 && std::fwrite(data, 1, size, m_stream) != size)
        m_failed = true;
    return !m_failed;
}

bool CImageFileOutput::Finish()
{
    if (!m_stream)
        return false;
    // A full disk may show only when the buffered rest is flushed.
    const bool flushed = !m_failed && !std::ferror(m_stream) && std::fflush(m_stream) == 0;
    // Closed even when the flush failed, so the stream is released on every path; the null pointer
    // below keeps the destructor from closing it again.
    const bool closed = std::fclose(m_stream) == 0;
    m_finished = flushed && closed;
    m_stream = nullptr;
    if (!m_finished)
        RemoveWritten();
    return m_finished;
}

void CImageFileOutput::RemoveWritten()
{
    if (m_regularFile)
        std::remove(m_path.c_str());
}

// The buffer's size uses m_channels, which must therefore be declared before m_row. Five 8-bit
// pixels of four channels without keepAlpha take 5 * 3 * 1 = 15 bytes.
CRowPacker::CRowPacker(const SImageRows& rows, const SRowLayout& layout)
    : m_rows(rows), m_channels(rows.channels == 4 && !layout.keepAlpha ? 3 : rows.channels),
      m_swapRedBlue(rows.channels >= 3 && rows.blueFirst != layout.blueFirst),
      m_swapBytes(rows.sampleBytes == 2 && layout.bigEndian != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)),
      m_row(static_cast<size_t>(rows.width) * m_channels * rows.sampleBytes)
{}

// The returned pointer refers to the one shared row buffer, so the next call overwrites it.
const uint8_t* CRowPacker::Row(uint32_t y) noexcept
{
    const uint8_t* source = m_rows.source->GetRawData(y);
    const uint32_t sample = m_rows.sampleBytes;
    if (!m_swapRedBlue && !m_swapBytes && m_channels == m_rows.channels) {
        std::memcpy(m_row.data(), source, m_row.size());
        return m_row.data();
    }
    const size_t sourcePixel = static_cast<size_t>(m_rows.channels) * sample;
    const size_t packedPixel = static_cast<size_t>(m_channels) * sample;
    for (uint32_t x = 0; x < m_rows.width; ++x) {
        const uint8_t* in = source + x * sourcePixel;
        uint8_t* out = m_row.data() + x * packedPixel;
        for (uint32_t c = 0; c < m_channels; ++c) {
            // Swapping exchanges channels 0 and 2; green (1) and alpha (3) keep their places.
            const uint32_t from = m_swapRedBlue && c != 1 && c < 3 ? 2 - c : c;
            for (uint32_t b = 0; b < sample; ++b)
                out[c * sample + b] = in[from * sample + (m_swapBytes ? sample - 1 - b : b)];
        }
    }
    return m_row.data();
}

void AppendLE16(std::vector<uint8_t>& out, uint32_t value)
{
    // Only the low 16 bits are kept: 0x1234 is appended as 34 12.
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void AppendLE32(std::vector<uint8_t>& out, uint32_t value)
{
    AppendLE16(out, value & 0xFFFF);
    AppendLE16(out, value >> 16);
}

void AppendBE32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

} // namespace ovra
