/*
 * Builds a ZIP archive with one entry in memory. The content is deflated or copied first, because
 * the headers written ahead of it carry its packed size and checksum. Local header, name, data,
 * central directory and end record then follow in that order, and the later records point back at
 * offsets measured while appending. A failed deflate gives an empty vector.
 */
#include "ZipWriter.h"

#include <zlib.h>

namespace ovra::test {

namespace {

// ZIP fields are little-endian, unlike everything on the GVCP wire.
void Le16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Le32(std::vector<uint8_t>& out, uint32_t v)
{
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}

// Raw deflate (no zlib header), as ZIP method 8 stores it.
bool RawDeflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // Sized for the worst case, so that one Z_FINISH call can take the whole input; the excess is
    // trimmed below.
    out.resize(deflateBound(&zs, static_cast<uLong>(in.size())) + 16);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    // Any other code means the stream was not finished, and the bytes in out are unusable.
    return rc == Z_STREAM_END;
}

constexpr uint32_t kDosTime = 0x0000; // 00:00:00
// Year minus 1980 sits above bit 9, month above bit 5, day below: 45, 1, 1.
constexpr uint32_t kDosDate = 0x5A21; // 2025-01-01

} // namespace

std::vector<uint8_t> MakeSingleEntryZip(const std::string& entryName, const std::vector<uint8_t>& content,
                                        EZipMethod method)
{
    std::vector<uint8_t> packed;
    if (method == EZipMethod::Deflated) {
        if (!RawDeflate(content, packed))
            return {};
    } else {
        packed = content;
    }
    // Taken over the unpacked content for both methods, since readers check it after inflating.
    const uint32_t crc = static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), content.data(), static_cast<uInt>(content.size())));
    const uint32_t nameLen = static_cast<uint32_t>(entryName.size());

    std::vector<uint8_t> zip;
    // Both headers repeat this run of fields, so writing it in one place keeps them in agreement.
    auto commonFields = [&](std::vector<uint8_t>& out) {
        Le16(out, 20); // version needed: 2.0
        Le16(out, 0);  // general purpose flags
        Le16(out, static_cast<uint16_t>(method));
        Le16(out, kDosTime);
        Le16(out, kDosDate);
        Le32(out, crc);
        Le32(out, static_cast<uint32_t>(packed.size()));
        Le32(out, static_cast<uint32_t>(content.size()));
        Le16(out, nameLen);
        Le16(out, 0); // extra field length
    };

    Le32(zip, 0x04034b50); // local file header
    commonFields(zip);
    zip.insert(zip.end(), entryName.begin(), entryName.end());
    zip.insert(zip.end(), packed.begin(), packed.end());

    // The local header takes 30 bytes, so a 5-byte name and 100 packed bytes put the directory at
    // 135.
    const uint32_t centralStart = static_cast<uint32_t>(zip.size());
    Le32(zip, 0x02014b50); // central directory header
    Le16(zip, 20);         // version made by
    commonFields(zip);
    Le16(zip, 0); // comment length
    Le16(zip, 0); // disk number
    Le16(zip, 0); // internal attributes
    Le32(zip, 0); // external attributes
    // Zero because the only local header opens the archive.
    Le32(zip, 0); // local header offset
    zip.insert(zip.end(), entryName.begin(), entryName.end());
    const uint32_t centralSize = static_cast<uint32_t>(zip.size()) - centralStart;

    Le32(zip, 0x06054b50); // end of central directory
    Le16(zip, 0);
    Le16(zip, 0);
    // Entries on this disk, then entries in total.
    Le16(zip, 1);
    Le16(zip, 1);
    Le32(zip, centralSize);
    Le32(zip, centralStart);
    Le16(zip, 0);
    return zip;
}

} // namespace ovra::test
