// The ZIP reader's central directory: finding the end record, the cursor over
// the central headers, and the check of an entry's local header against its
// central one.
#include "ZipReader.h"

#include <algorithm>

namespace ovra {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;

// The end record is followed only by its comment, at most 65535 bytes: the
// search covers the record and the longest comment, walking back in windows
// that overlap by the signature's length so a signature across a window
// border is still found.
constexpr std::uint64_t kEndSearchLimit = 65535 + kEndRecordSize;
// Example for a 3000-byte source: back runs 1028, 2052, 3000, so the windows start at 1972, 948
// and 0, and each reads 1028 bytes.
constexpr std::uint64_t kEndSearchStep = 1024;
constexpr std::uint64_t kEndSearchRead = kEndSearchStep + 4;

// Unpacks the two 16-bit fields. Seconds are stored halved, and the month becomes zero-based, as
// std::tm in ZipDosToUnixTime expects. Example: dosTime 0x6CAA gives 13 hours, 37 minutes and 2 *
// 10 = 20 seconds.
void BreakDownDosDateTime(ZipCentralHeader& header)
{
    header.day = header.dosDate & 0x1F;
    header.month = ((header.dosDate >> 5) & 0x0F) - 1;
    header.year = (header.dosDate >> 9) + 1980;
    header.seconds = 2 * (header.dosTime & 0x1F);
    header.minutes = (header.dosTime >> 5) & 0x3F;
    header.hours = header.dosTime >> 11;
}

} // namespace

// Searches from the end towards the front, so the signature nearest the end wins. The position is
// relative to the source's origin, which Open adds afterwards. A failed read ends the search like
// a missing record.
bool ZipDirectory::FindEndRecord(ZipSource& source, std::uint64_t* position)
{
    const std::uint64_t length = source.Length();
    // More than 4 bytes also keeps count - 4 + 1 below from wrapping around, since it is unsigned.
    if (!source.CanSeek() || length <= 4)
        return false;
    const std::uint64_t limit = std::min(length, kEndSearchLimit);
    std::uint8_t window[kEndSearchRead];
    std::uint64_t back = 4;
    do {
        back = std::min(back + kEndSearchStep, limit);
        const std::uint64_t start = length - back;
        const std::size_t count = static_cast<std::size_t>(std::min(kEndSearchRead, back));
        if (!source.ReadExact(start, window, count))
            return false;
        for (std::size_t i = count - 4 + 1; i-- > 0;) {
            if (ZipLe32(window + i) == kEndSignature) {
                *position = start + i;
                return true;
            }
        }
    } while (back < limit);
    return false;
}

// Takes over the source: on failure it is destroyed with the parameter and *out stays untouched.
// On success the directory owns it and the cursor stands on entry 0.
ZipResult ZipDirectory::Open(std::unique_ptr<ZipSource> source, std::unique_ptr<ZipDirectory>* out)
{
    std::uint64_t endPosition = 0;
    if (!FindEndRecord(*source, &endPosition))
        return ZR_NOFILE;
    std::uint8_t record[kEndRecordSize];
    // A signature with fewer than 22 bytes after it is no complete record and fails here.
    if (!source->ReadExact(endPosition, record, sizeof record))
        return ZR_NOFILE;
    const std::uint16_t thisDisk = ZipLe16(record + 4);
    const std::uint16_t centralDisk = ZipLe16(record + 6);
    const std::uint16_t entriesHere = ZipLe16(record + 8);
    const std::uint16_t entriesTotal = ZipLe16(record + 10);
    const std::uint32_t centralSize = ZipLe32(record + 12);
    const std::uint32_t centralOffset = ZipLe32(record + 16);
    // 64-bit: a hostile offset and size must not wrap around to look valid.
    const std::uint64_t endAbsolute = source->Origin() + endPosition;
    const std::uint64_t centralEnd = static_cast<std::uint64_t>(centralOffset) + centralSize;
    // Only single-disk archives are accepted. The directory must also end at or before the end
    // record, or the subtraction for m_bytesBefore would wrap around. Example: offset 1000, size
    // 200 and an end record at 1700 give 500 bytes before the archive.
    if (entriesHere != entriesTotal || thisDisk != 0 || centralDisk != 0 || endAbsolute < centralEnd)
        return ZR_NOFILE;

    std::unique_ptr<ZipDirectory> directory(new ZipDirectory());
    directory->m_entryCount = entriesTotal;
    directory->m_commentLength = ZipLe16(record + 20);
    directory->m_centralSize = centralSize;
    directory->m_centralOffset = centralOffset;
    directory->m_endRecordPosition = endAbsolute;
    // Whatever precedes the archive (a self-extractor stub, other data)
    // shifts every offset the archive gives.
    directory->m_bytesBefore = endAbsolute - centralEnd;
    // endAbsolute already includes the origin, and so does m_bytesBefore. Leaving the origin in
    // place would count it twice in later reads.
    source->SetOrigin(0);
    directory->m_source = std::move(source);
    directory->m_cursorEntry = 0;
    directory->m_cursorPosition = centralOffset;
    // The result is ignored on purpose of the flow: an archive without entries still opens, and
    // m_currentOk stays false until a header is read.
    directory->ReadCurrentHeader();
    *out = std::move(directory);
    return ZR_OK;
}

// Loads the header at m_cursorPosition, which counts as the archive does, so m_bytesBefore is
// added for each read.
bool ZipDirectory::ReadCurrentHeader()
{
    // Cleared first, so that after a failed read the old contents of m_current are not taken for
    // the entry at the cursor.
    m_currentOk = false;
    std::uint8_t raw[kCentralHeaderSize];
    if (!m_source->ReadExact(m_cursorPosition + m_bytesBefore, raw, sizeof raw) || ZipLe32(raw) != kCentralSignature)
        return false;
    ZipCentralHeader header;
    header.versionMadeBy = ZipLe16(raw + 4);
    header.versionNeeded = ZipLe16(raw + 6);
    header.flags = ZipLe16(raw + 8);
    header.method = ZipLe16(raw + 10);
    header.dosTime = ZipLe16(raw + 12);
    header.dosDate = ZipLe16(raw + 14);
    header.crc = ZipLe32(raw + 16);
    header.compressedSize = ZipLe32(raw + 20);
    header.uncompressedSize = ZipLe32(raw + 24);
    header.nameLength = ZipLe16(raw + 28);
    header.extraLength = ZipLe16(raw + 30);
    header.commentLength = ZipLe16(raw + 32);
    header.diskStart = ZipLe16(raw + 34);
    header.internalAttributes = ZipLe16(raw + 36);
    header.externalAttributes = ZipLe32(raw + 38);
    header.localHeaderOffset = ZipLe32(raw + 42);
    BreakDownDosDateTime(header);
    m_current = header;
    m_currentOk = true;
    return true;
}

// Central headers vary in length, so the cursor can only walk forward one by one; a smaller n
// restarts at entry 0. Visiting entries in ascending order costs one header read per step. n is
// not compared with the entry count: a walk past the end stops when no central signature is found.
bool ZipDirectory::MoveTo(std::uint32_t n)
{
    if (n < m_cursorEntry) {
        m_cursorEntry = 0;
        m_cursorPosition = m_centralOffset;
        ReadCurrentHeader();
    }
    while (m_cursorEntry < n) {
        // Without a valid header the lengths needed for the next step are unknown.
        if (!m_currentOk)
            return false;
        // Name, extra data and comment follow the fixed part. With a 12-byte name and nothing else
        // the step is 46 + 12 = 58 bytes.
        m_cursorPosition += kCentralHeaderSize + m_current.nameLength + m_current.extraLength + m_current.commentLength;
        ++m_cursorEntry;
        ReadCurrentHeader();
    }
    return m_currentOk;
}

// Returns at most maxLength bytes; a longer name is cut, not refused. An empty name counts as
// success, and after a failure the string is empty.
bool ZipDirectory::ReadCurrentName(std::string* name, std::size_t maxLength)
{
    name->clear();
    if (!m_currentOk)
        return false;
    const std::size_t length = std::min<std::size_t>(m_current.nameLength, maxLength);
    name->resize(length);
    if (length == 0)
        return true;
    if (!m_source->ReadExact(m_cursorPosition + m_bytesBefore + kCentralHeaderSize, &(*name)[0], length)) {
        name->clear();
        return false;
    }
    // The name ends at an embedded NUL, as a C string would.
    name->resize(std::char_traits<char>::length(name->c_str()));
    return true;
}

// Works on the entry at the cursor, so MoveTo must have succeeded before. *local is filled only
// once every check has passed.
bool ZipDirectory::CheckLocalHeader(ZipLocalHeader* local)
{
    if (!m_currentOk)
        return false;
    // Widened before the addition, so a large 32-bit offset cannot wrap around.
    const std::uint64_t position = static_cast<std::uint64_t>(m_current.localHeaderOffset) + m_bytesBefore;
    std::uint8_t raw[kLocalHeaderSize];
    if (!m_source->ReadExact(position, raw, sizeof raw) || ZipLe32(raw) != kLocalSignature)
        return false;
    const std::uint16_t flags = ZipLe16(raw + 6);
    const std::uint16_t method = ZipLe16(raw + 8);
    if (method != m_current.method || (method != kZipMethodStored && method != kZipMethodDeflated))
        return false;
    // With a data descriptor the CRC and sizes follow the data and the local fields need not hold
    // them, so they are compared only without that flag. Callers take these values from the
    // central header.
    if ((flags & kZipFlagDataDescriptor) == 0 &&
        (ZipLe32(raw + 14) != m_current.crc || ZipLe32(raw + 18) != m_current.compressedSize ||
         ZipLe32(raw + 22) != m_current.uncompressedSize))
        return false;
    const std::uint16_t nameLength = ZipLe16(raw + 26);
    if (nameLength != m_current.nameLength)
        return false;
    local->flags = flags;
    local->extraLength = ZipLe16(raw + 28);
    // The local extra data may differ in length from the central one, so the start of the data
    // must come from the local header's own length.
    local->extraPosition = position + kLocalHeaderSize + nameLength;
    local->dataPosition = local->extraPosition + local->extraLength;
    return true;
}

} // namespace ovra
