// PNG: signature, IHDR, the deflated rows in IDAT chunks of at most 64 KiB,
// IEND. Every row uses the Sub filter (each byte minus the same byte of the
// pixel to its left), which suits camera pictures well at a fast zlib level.
#include "ImageFileWriters.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace ovra {

namespace {

constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kChunkDataBytes = 64 * 1024;
constexpr uint8_t kFilterSub = 1;
constexpr uint8_t kColourGrey = 0;
constexpr uint8_t kColourRgb = 2;
constexpr uint8_t kColourRgba = 6;

bool WriteChunk(CImageFileOutput& file, const char type[4], const uint8_t* data, size_t size)
{
    std::vector<uint8_t> head;
    AppendBE32(head, static_cast<uint32_t>(size));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(type), 4);
    if (size > 0)
        crc = crc32(crc, data, static_cast<uInt>(size));
    std::vector<uint8_t> tail;
    AppendBE32(tail, static_cast<uint32_t>(crc));
    return file.Write(head.data(), head.size()) && file.Write(data, size) && file.Write(tail.data(), tail.size());
}

bool WriteHeader(CImageFileOutput& file, const SImageRows& rows, uint32_t channels)
{
    std::vector<uint8_t> data;
    AppendBE32(data, rows.width);
    AppendBE32(data, rows.height);
    data.push_back(static_cast<uint8_t>(8 * rows.sampleBytes));
    data.push_back(channels == 1 ? kColourGrey : channels == 3 ? kColourRgb : kColourRgba);
    data.insert(data.end(), {0, 0, 0}); // deflate, adaptive filters, no interlace
    return WriteChunk(file, "IHDR", data.data(), data.size());
}

// The zlib stream of the IDAT chunks; ends itself.
class CDeflater
{
public:
    CDeflater() : m_out(kChunkDataBytes) { m_ok = deflateInit(&m_stream, Z_BEST_SPEED) == Z_OK; }
    ~CDeflater()
    {
        if (m_ok)
            deflateEnd(&m_stream);
    }
    CDeflater(const CDeflater&) = delete;
    CDeflater& operator=(const CDeflater&) = delete;

    bool IsReady() const { return m_ok; }

    // Compresses the bytes (or, with Z_FINISH, the rest) and writes each full
    // chunk.
    bool Feed(CImageFileOutput& file, const uint8_t* data, size_t size, int flush)
    {
        m_stream.next_in = const_cast<Bytef*>(data);
        m_stream.avail_in = static_cast<uInt>(size);
        for (;;) {
            m_stream.next_out = m_out.data() + m_used;
            m_stream.avail_out = static_cast<uInt>(m_out.size() - m_used);
            const int status = deflate(&m_stream, flush);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                return false;
            m_used = m_out.size() - m_stream.avail_out;
            const bool full = m_used == m_out.size();
            if (full || (status == Z_STREAM_END && m_used > 0)) {
                if (!WriteChunk(file, "IDAT", m_out.data(), m_used))
                    return false;
                m_used = 0;
            }
            if (status == Z_STREAM_END || (flush != Z_FINISH && m_stream.avail_in == 0 && !full))
                return true;
        }
    }

private:
    z_stream m_stream{};
    std::vector<uint8_t> m_out;
    size_t m_used = 0;
    bool m_ok = false;
};

// Sub filter: the filter byte, then each byte less the one a pixel before it.
void FilterSub(const uint8_t* row, size_t rowBytes, size_t pixelBytes, std::vector<uint8_t>& filtered)
{
    filtered[0] = kFilterSub;
    uint8_t* out = filtered.data() + 1;
    std::memcpy(out, row, pixelBytes < rowBytes ? pixelBytes : rowBytes);
    for (size_t i = pixelBytes; i < rowBytes; ++i)
        out[i] = static_cast<uint8_t>(row[i] - row[i - pixelBytes]);
}

} // namespace

bool WritePng(const SImageRows& rows, CImageFileOutput& file)
{
    // Width and height of a PNG are at most 2^31 - 1.
    if (rows.width > INT32_MAX || rows.height > INT32_MAX)
        return false;
    CRowPacker packer(rows, SRowLayout{false, true, true});
    CDeflater deflater;
    if (!deflater.IsReady() || !file.Write(kSignature, sizeof kSignature) ||
        !WriteHeader(file, rows, packer.Channels()))
        return false;
    const size_t pixelBytes = static_cast<size_t>(packer.Channels()) * rows.sampleBytes;
    std::vector<uint8_t> filtered(1 + packer.RowBytes());
    for (uint32_t y = 0; y < rows.height; ++y) {
        FilterSub(packer.Row(y), packer.RowBytes(), pixelBytes, filtered);
        if (!deflater.Feed(file, filtered.data(), filtered.size(), Z_NO_FLUSH))
            return false;
    }
    return deflater.Feed(file, nullptr, 0, Z_FINISH) && WriteChunk(file, "IEND", nullptr, 0);
}

} // namespace ovra
