// The parts the image-file writers share: the output file that is removed
// unless finished, and the packing of one row into a format's sample order.
#ifndef OVRA_IMAGEPROC_IMAGEFILEWRITERS_H
#define OVRA_IMAGEPROC_IMAGEFILEWRITERS_H

#include "ImageFile.h"

#include <cstddef>
#include <cstdio>
#include <vector>

namespace ovra {

// A file opened for writing. Write errors are sticky; the destructor removes
// the file unless Finish() succeeded, so no half-written image remains.
class CImageFileOutput
{
public:
    explicit CImageFileOutput(const std::string& path);
    ~CImageFileOutput();
    CImageFileOutput(const CImageFileOutput&) = delete;
    CImageFileOutput& operator=(const CImageFileOutput&) = delete;

    bool IsOpen() const { return m_stream != nullptr; }
    std::FILE* Stream() { return m_stream; }
    bool Write(const void* data, size_t size);
    // Closes the file; true when every byte was written.
    bool Finish();

private:
    void RemoveWritten();

    std::string m_path;
    std::FILE* m_stream = nullptr;
    bool m_regularFile = false;
    bool m_failed = false;
    bool m_finished = false;
};

// How a format stores the samples of a row.
struct SRowLayout
{
    bool blueFirst = false; // colour as blue, green, red (else red first)
    bool bigEndian = false; // byte order of 16-bit samples
    bool keepAlpha = true;  // false: a fourth channel is left out
};

// Packs rows of the picture into the layout, one row at a time, in a buffer
// of its own.
class CRowPacker
{
public:
    CRowPacker(const SImageRows& rows, const SRowLayout& layout);

    uint32_t Channels() const { return m_channels; }
    size_t RowBytes() const { return m_row.size(); }
    // The packed row y (y < height); valid until the next call.
    const uint8_t* Row(uint32_t y) noexcept;

private:
    const SImageRows& m_rows;
    uint32_t m_channels;
    bool m_swapRedBlue;
    bool m_swapBytes;
    std::vector<uint8_t> m_row;
};

bool WriteBmp(const SImageRows& rows, CImageFileOutput& file);
bool WriteJpeg(const SImageRows& rows, CImageFileOutput& file);
bool WritePng(const SImageRows& rows, CImageFileOutput& file);
bool WriteTiff(const SImageRows& rows, CImageFileOutput& file);

// Little- and big-endian fields of file headers.
void AppendLE16(std::vector<uint8_t>& out, uint32_t value);
void AppendLE32(std::vector<uint8_t>& out, uint32_t value);
void AppendBE32(std::vector<uint8_t>& out, uint32_t value);

} // namespace ovra

#endif
