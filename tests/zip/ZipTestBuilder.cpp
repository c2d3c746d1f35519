/*
 * Lays out a ZIP archive byte by byte: for each entry a local header, its stored or deflated and
 * perhaps encrypted body and an optional descriptor, then the central directory and the end
 * record. Build keeps each entry's CRC, sizes and flags from its first pass over the entries,
 * because the central headers written in the second pass repeat them. The offsets it notes index
 * the byte vector directly, so a test can patch a field of the finished archive with Put16 and
 * Put32.
 */
#include "ZipTestBuilder.h"

#include <stdexcept>

#include <zlib.h>

namespace ziptest {

namespace {

// ZIP numbers are stored low byte first, so they are shifted out in that order whatever the host's
// own: 0x04034b50 leaves Append32 as 50 4B 03 04.
void Append16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Append32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    Append16(out, static_cast<std::uint16_t>(value));
    Append16(out, static_cast<std::uint16_t>(value >> 16));
}

void AppendText(std::vector<std::uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

// The traditional PKWARE stream cipher, written from the format's
// description, for building encrypted entries.
class Cipher
{
public:
    explicit Cipher(const std::string& password)
    {
        for (char c : password)
            Update(static_cast<std::uint8_t>(c));
    }
    std::uint8_t Encrypt(std::uint8_t plain)
    {
        // temp has at most 16 bits, so the product peaks at 65535 * 65534 = 4294770690 and still
        // fits 32 bits.
        const std::uint32_t temp = (m_keys[2] | 2) & 0xFFFF;
        const std::uint8_t cipher = plain ^ static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8);
        Update(plain);
        return cipher;
    }

private:
    // Takes one byte into a CRC-32 without the inversions before and after that zlib's crc32
    // makes, so the two are not interchangeable.
    static std::uint32_t Step(std::uint32_t crc, std::uint8_t byte)
    {
        crc ^= byte;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        return crc;
    }
    void Update(std::uint8_t plain)
    {
        // The order matters: key 1 takes the low byte of the new key 0, and key 2 the top byte of
        // the new key 1.
        m_keys[0] = Step(m_keys[0], plain);
        m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813u + 1;
        m_keys[2] = Step(m_keys[2], static_cast<std::uint8_t>(m_keys[1] >> 24));
    }
    std::uint32_t m_keys[3] = {0x12345678, 0x23456789, 0x34567890};
};

// One cipher runs through a 12-byte header and then the body, so 45 bytes of body come back as 57.
std::vector<std::uint8_t> Encrypt(const Entry& entry, std::uint32_t crc, const std::vector<std::uint8_t>& body)
{
    Cipher cipher(entry.password);
    std::vector<std::uint8_t> out;
    // A reader checks the password against this byte. With a descriptor the local header carries
    // no CRC, so the high byte of the time stands in: 0x6C for the default 0x6C2A.
    const std::uint8_t check = entry.dataDescriptor ? static_cast<std::uint8_t>(entry.dosTime >> 8)
                                                    : static_cast<std::uint8_t>(crc >> 24);
    // A fixed pattern (7, 56, 105, ...) where archivers use random bytes, so the same entry gives
    // the same archive on every run.
    for (int i = 0; i < 11; ++i)
        out.push_back(cipher.Encrypt(static_cast<std::uint8_t>(0x31 * i + 7)));
    out.push_back(cipher.Encrypt(check));
    for (std::uint8_t b : body)
        out.push_back(cipher.Encrypt(b));
    return out;
}

} // namespace

void Archive::Put16(std::size_t at, std::uint16_t value)
{
    // at() throws std::out_of_range instead of writing past the end; if only the second byte lies
    // outside, the first has already been changed.
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void Archive::Put32(std::size_t at, std::uint32_t value)
{
    Put16(at, static_cast<std::uint16_t>(value));
    Put16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t Archive::Get32(std::size_t at) const
{
    return static_cast<std::uint32_t>(bytes.at(at)) | (static_cast<std::uint32_t>(bytes.at(at + 1)) << 8) |
           (static_cast<std::uint32_t>(bytes.at(at + 2)) << 16) | (static_cast<std::uint32_t>(bytes.at(at + 3)) << 24);
}

Entry MakeEntry(const std::string& name, const std::string& data, bool deflate)
{
    Entry entry;
    entry.name = name;
    entry.data = data;
    entry.deflate = deflate;
    return entry;
}

std::vector<std::uint8_t> RawDeflate(const std::string& data)
{
    z_stream stream{};
    // Window bits of -15 give a 32 KiB window without zlib's header and checksum trailer, which is
    // the form ZIP's method 8 holds.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::vector<std::uint8_t> out(deflateBound(&stream, data.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

std::vector<std::uint8_t> ExtendedTimestamp(std::uint8_t flags, const std::vector<std::uint32_t>& times)
{
    std::vector<std::uint8_t> out{'U', 'T'};
    // The length counts the flag byte and the times but not the four bytes of tag and length: two
    // times give 9.
    Append16(out, static_cast<std::uint16_t>(1 + 4 * times.size()));
    out.push_back(flags);
    for (std::uint32_t t : times)
        Append32(out, t);
    return out;
}

Archive Build(const std::vector<Entry>& entries, const std::string& comment, const std::string& prefix)
{
    Archive archive;
    std::vector<std::uint8_t>& out = archive.bytes;
    AppendText(out, prefix);
    const std::size_t base = prefix.size();
    struct Written
    {
        std::uint32_t crc, compressed, uncompressed;
        std::uint16_t flags;
    };
    std::vector<Written> written;
    for (const Entry& entry : entries) {
        const std::uint32_t crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
        std::vector<std::uint8_t> body = entry.deflate
                                             ? RawDeflate(entry.data)
                                             : std::vector<std::uint8_t>(entry.data.begin(), entry.data.end());
        std::uint16_t flags = entry.dataDescriptor ? 0x0008 : 0;
        if (!entry.password.empty()) {
            // Encryption follows compression, so the compressed size below includes the 12 header
            // bytes, while the CRC and the uncompressed size describe the plain data.
            body = Encrypt(entry, crc, body);
            flags |= 0x0001;
        }
        const Written w{crc, static_cast<std::uint32_t>(body.size()), static_cast<std::uint32_t>(entry.data.size()),
                        flags};
        written.push_back(w);
        archive.local.push_back(out.size());
        Append32(out, 0x04034b50);
        Append16(out, 20);
        Append16(out, flags);
        Append16(out, entry.deflate ? 8 : 0);
        Append16(out, entry.dosTime);
        Append16(out, entry.dosDate);
        // With a descriptor the local header carries zeros and the real values follow the body;
        // the central header has them either way.
        Append32(out, entry.dataDescriptor ? 0 : w.crc);
        Append32(out, entry.dataDescriptor ? 0 : w.compressed);
        Append32(out, entry.dataDescriptor ? 0 : w.uncompressed);
        Append16(out, static_cast<std::uint16_t>(entry.name.size()));
        Append16(out, static_cast<std::uint16_t>(entry.localExtra.size()));
        AppendText(out, entry.name);
        out.insert(out.end(), entry.localExtra.begin(), entry.localExtra.end());
        out.insert(out.end(), body.begin(), body.end());
        if (entry.dataDescriptor) {
            Append32(out, 0x08074b50);
            Append32(out, w.crc);
            Append32(out, w.compressed);
            Append32(out, w.uncompressed);
        }
    }
    const std::size_t centralStart = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        archive.central.push_back(out.size());
        Append32(out, 0x02014b50);
        Append16(out, entry.versionMadeBy);
        Append16(out, 20);
        Append16(out, written[i].flags);
        Append16(out, entry.deflate ? 8 : 0);
        Append16(out, entry.dosTime);
        Append16(out, entry.dosDate);
        Append32(out, written[i].crc);
        Append32(out, written[i].compressed);
        Append32(out, written[i].uncompressed);
        Append16(out, static_cast<std::uint16_t>(entry.name.size()));
        Append16(out, 0); // extra
        Append16(out, 0); // comment
        Append16(out, 0); // disk start
        Append16(out, 0); // internal attributes
        Append32(out, entry.externalAttributes);
        // archive.local counts the prefix, the recorded offset does not: behind a 10-byte prefix
        // the first entry sits at 10 and is recorded as 0.
        Append32(out, static_cast<std::uint32_t>(archive.local[i] - base));
        AppendText(out, entry.name);
    }
    archive.end = out.size();
    Append32(out, 0x06054b50);
    Append16(out, 0);
    Append16(out, 0);
    Append16(out, static_cast<std::uint16_t>(entries.size()));
    Append16(out, static_cast<std::uint16_t>(entries.size()));
    Append32(out, static_cast<std::uint32_t>(archive.end - centralStart));
    Append32(out, static_cast<std::uint32_t>(centralStart - base));
    Append16(out, static_cast<std::uint16_t>(comment.size()));
    AppendText(out, comment);
    return archive;
}

} // namespace ziptest
