/*
 * Pulls one description out of a ZIP image held in memory. ReadDirectory finds the end record and
 * turns the central directory into a list of SEntry; ChooseEntry picks one;
 * ExtractDescriptionFromZip then steps over that entry's local header and copies or inflates the
 * data. Sizes and method come from the central directory. Reads during extraction go through
 * CReader, which throws when a range leaves the buffer.
 */
#include "Unzip.h"

#include "GenICam/GCException.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace GenApi_3_0 {
namespace detail {

namespace {

// Values as U32 assembles them, low byte first: the bytes 'P', 'K', 3, 4 become 0x04034b50.
constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralHeaderSig = 0x02014b50;
constexpr uint32_t kEndOfDirectorySig = 0x06054b50;
// Fixed parts of the records; names, extra fields and comments follow them and are added
// separately.
constexpr size_t kEndOfDirectorySize = 22;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
// Far above any real description (the largest known is a few MB), far below memory trouble.
constexpr uint64_t kMaxEntrySize = 256u * 1024u * 1024u;

// `size` is the inflated length, `compressedSize` the length inside the archive, and `localOffset`
// counts from the start of the buffer.
struct SEntry
{
    std::string name;
    uint16_t method = 0;
    uint32_t compressedSize = 0;
    uint32_t size = 0;
    uint32_t localOffset = 0;
};

// Little-endian view of a buffer it does not own, which must outlive the reader and the pointers
// from At.
class CReader
{
public:
    CReader(const char* data, size_t size) : m_data(reinterpret_cast<const uint8_t*>(data)), m_size(size) {}

    // Subtracting instead of adding keeps huge values from wrapping: with 100 bytes, offset 90 and
    // length 20 compares 20 <= 10 and fails.
    bool Has(uint64_t offset, uint64_t length) const { return offset <= m_size && length <= m_size - offset; }
    uint16_t U16(uint64_t offset) const
    {
        Require(offset, 2);
        return static_cast<uint16_t>(m_data[offset] | (m_data[offset + 1] << 8));
    }
    uint32_t U32(uint64_t offset) const
    {
        Require(offset, 4);
        return uint32_t(m_data[offset]) | (uint32_t(m_data[offset + 1]) << 8) | (uint32_t(m_data[offset + 2]) << 16) |
               (uint32_t(m_data[offset + 3]) << 24);
    }
    const uint8_t* At(uint64_t offset, uint64_t length) const
    {
        Require(offset, length);
        return m_data + offset;
    }
    size_t Size() const { return m_size; }

private:
    void Require(uint64_t offset, uint64_t length) const
    {
        if (!Has(offset, length))
            RUNTIME_EXCEPTION("ZIP archive is truncated or corrupt");
    }
    const uint8_t* m_data;
    size_t m_size;
};

size_t FindEndOfDirectory(const CReader& zip)
{
    if (zip.Size() < kEndOfDirectorySize)
        RUNTIME_EXCEPTION("ZIP archive too short");
    // The record sits at the end, followed by a comment of at most 65535 bytes.
    size_t last = zip.Size() - kEndOfDirectorySize;
    size_t first = last > 65535 ? last - 65535 : 0;
    // Tests the old pos, then uses one less, so the scan runs from last down to first inclusive,
    // also when first is 0.
    for (size_t pos = last + 1; pos-- > first;) {
        if (zip.U32(pos) == kEndOfDirectorySig)
            return pos;
    }
    RUNTIME_EXCEPTION("ZIP archive has no central directory");
}

std::vector<SEntry> ReadDirectory(const CReader& zip)
{
    const size_t eocd = FindEndOfDirectory(zip);
    const uint16_t count = zip.U16(eocd + 10);
    uint64_t pos = zip.U32(eocd + 16);
    std::vector<SEntry> entries;
    for (uint16_t i = 0; i < count; ++i) {
        if (zip.U32(pos) != kCentralHeaderSig)
            RUNTIME_EXCEPTION("ZIP central directory is corrupt");
        SEntry entry;
        entry.method = zip.U16(pos + 10);
        entry.compressedSize = zip.U32(pos + 20);
        entry.size = zip.U32(pos + 24);
        const uint16_t nameLength = zip.U16(pos + 28);
        const uint16_t extraLength = zip.U16(pos + 30);
        const uint16_t commentLength = zip.U16(pos + 32);
        entry.localOffset = zip.U32(pos + 42);
        entry.name.assign(reinterpret_cast<const char*>(zip.At(pos + kCentralHeaderSize, nameLength)), nameLength);
        entries.push_back(entry);
        // Steps over the variable parts too: an 11-byte name with no extra field or comment moves
        // pos by 46 + 11 = 57.
        pos += kCentralHeaderSize + uint64_t(nameLength) + extraLength + commentLength;
    }
    return entries;
}

// Folds ASCII capitals in `text` alone, so `suffix` must be lower case: "CAM.XML" matches ".xml".
bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

bool IsResourceFork(const std::string& name)
{
    const size_t slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // compare clips to the string's length, so a short name, or the empty base of "dir/", is
    // merely unequal.
    return name.compare(0, 9, "__MACOSX/") == 0 || base.compare(0, 2, "._") == 0;
}

// The result refers into `entries`, which must outlive it.
const SEntry& ChooseEntry(const std::vector<SEntry>& entries)
{
    for (const SEntry& entry : entries) {
        if (EndsWith(entry.name, ".xml") && !IsResourceFork(entry.name))
            return entry;
    }
    if (entries.size() == 1)
        return entries.front();
    RUNTIME_EXCEPTION("ZIP archive holds no description (.xml entry)");
}

std::string Inflate(const uint8_t* input, uint32_t inputSize, uint32_t outputSize)
{
    std::string output(outputSize, '\0');
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    // Negative window bits select raw deflate, since ZIP entries carry no zlib header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        RUNTIME_EXCEPTION("ZIP: inflate cannot start");
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = inputSize;
    stream.next_out = reinterpret_cast<Bytef*>(&output[0]);
    stream.avail_out = outputSize;
    const int status = inflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    inflateEnd(&stream);
    // Input that ends early misses Z_STREAM_END; a stream shorter than stated ends but leaves
    // `produced` too small.
    if (status != Z_STREAM_END || produced != outputSize)
        RUNTIME_EXCEPTION("ZIP entry does not inflate to its stated size");
    return output;
}

} // namespace

bool LooksLikeZip(const char* data, size_t size)
{
    return size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0;
}

std::string ExtractDescriptionFromZip(const char* data, size_t size)
{
    CReader zip(data, size);
    const std::vector<SEntry> entries = ReadDirectory(zip);
    if (entries.empty())
        RUNTIME_EXCEPTION("ZIP archive is empty");
    const SEntry& entry = ChooseEntry(entries);
    // Tested before Inflate allocates `size` bytes on the archive's word.
    if (entry.size > kMaxEntrySize)
        RUNTIME_EXCEPTION("ZIP entry '%s' is too large (%u bytes)", entry.name.c_str(), entry.size);
    if (zip.U32(entry.localOffset) != kLocalHeaderSig)
        RUNTIME_EXCEPTION("ZIP local header of '%s' is corrupt", entry.name.c_str());
    // The local header's own name and extra lengths are used, because its extra field may differ
    // from the central one.
    const uint64_t dataOffset = uint64_t(entry.localOffset) + kLocalHeaderSize + zip.U16(entry.localOffset + 26) +
                                zip.U16(entry.localOffset + 28);
    const uint8_t* compressed = zip.At(dataOffset, entry.compressedSize);
    if (entry.method == 0) {
        // The range check covered compressedSize bytes but the copy takes `size`, so the two must
        // agree.
        if (entry.compressedSize != entry.size)
            RUNTIME_EXCEPTION("ZIP stored entry '%s' has inconsistent sizes", entry.name.c_str());
        return std::string(reinterpret_cast<const char*>(compressed), entry.size);
    }
    if (entry.method == 8)
        return Inflate(compressed, entry.compressedSize, entry.size);
    RUNTIME_EXCEPTION("ZIP entry '%s' uses unsupported method %u", entry.name.c_str(), entry.method);
}

} // namespace detail
} // namespace GenApi_3_0
