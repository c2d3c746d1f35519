// The ZIP reader's entry details: name cleaning, attributes, times, and the
// entry information assembled from the central and local headers.
#include "ZipReader.h"

#include <cstring>
#include <ctime>

namespace ovra {

namespace {

// Leaves one byte of ZipEntryInfo::name for the terminating NUL.
constexpr std::size_t kMaxNameLength = kZipNameSize - 1;

// Hosts whose external attributes carry MS-DOS attribute bits.
bool IsDosStyleHost(unsigned host)
{
    return host == 0 || host == 7 || host == 11 || host == 14;
}

// Applies the first "UT" (extended timestamp) record of the local extra
// data. A time is taken only when all its bytes lie inside both the record
// and the extra data.
void ApplyExtendedTimestamp(const std::vector<std::uint8_t>& extra, ZipEntryInfo* info)
{
    std::size_t start = 0;
    // The size test comes first because extra.size() - 4 is unsigned and would wrap around. The
    // bound guarantees that the 4-byte record header and the flag byte after it can be read.
    while (extra.size() > 4 && start < extra.size() - 4) {
        const std::size_t dataSize = extra[start + 2] | (extra[start + 3] << 8);
        if (extra[start] == 'U' && extra[start + 1] == 'T') {
            const std::size_t recordEnd = std::min(extra.size(), start + 4 + dataSize);
            const std::uint8_t flags = extra[start + 4];
            std::size_t at = start + 5;
            // Times are packed in bit order and absent ones take no room. With flags 0x05 the
            // modification time is at start + 5 and the creation time at start + 9.
            std::uint32_t* const targets[] = {&info->modificationTime, &info->accessTime, &info->creationTime};
            for (unsigned bit = 0; bit < 3; ++bit) {
                if ((flags & (1u << bit)) == 0)
                    continue;
                if (at + 4 > recordEnd)
                    break;
                *targets[bit] = ZipLe32(extra.data() + at);
                at += 4;
            }
            return;
        }
        start += 4 + dataSize;
    }
}

} // namespace

// Each removal can expose another prefix, so the checks restart until none applies. Example:
// "C:/a/../b.xml" becomes "/a/../b.xml", then "a/../b.xml", then "b.xml".
std::string ZipCleanName(std::string name)
{
    static const char* const kClimbs[] = {"\\..\\", "\\../", "/../", "/..\\"};
    for (;;) {
        if (name.size() >= 2 && name[1] == ':') {
            name.erase(0, 2);
            continue;
        }
        if (!name.empty() && (name[0] == '/' || name[0] == '\\')) {
            name.erase(0, 1);
            continue;
        }
        std::size_t found = std::string::npos;
        for (const char* climb : kClimbs) {
            found = name.find(climb);
            if (found != std::string::npos)
                break;
        }
        if (found == std::string::npos)
            break;
        // Drops everything up to and including the climb; each pattern is 4 characters long.
        name.erase(0, found + 4);
    }
    if (name.size() > kMaxNameLength)
        name.resize(kMaxNameLength);
    return name;
}

// Tests whole components between either kind of slash: "a/../b" is refused, "a..b" is accepted. An
// empty path is refused too.
bool ZipIsContainedPath(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path[0] == '\\')
        return false;
    if (path.size() >= 2 && path[1] == ':')
        return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        // The last component has no separator after it, yet must be checked: "a/.." is refused
        // here.
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// The result is the upper half of the external attributes, with the directory and write bits
// adjusted. Only DOS-style hosts are affected by that: for others, 0x4000 and 0x80 are the very
// bits tested above, shifted down by 16.
std::uint32_t ZipAttributes(const ZipCentralHeader& header)
{
    const unsigned host = header.versionMadeBy >> 8;
    const std::uint32_t external = header.externalAttributes;
    bool directory = false;
    bool readOnly = false;
    if (IsDosStyleHost(host)) {
        directory = (external & 0x10) != 0;
        readOnly = (external & 0x01) != 0;
    } else {
        directory = (external & 0x40000000) != 0;
        readOnly = (external & 0x00800000) == 0;
    }
    std::uint32_t attributes = external >> 16;
    if (directory)
        attributes |= 0x4000;
    if (readOnly)
        attributes &= ~0x80u;
    return attributes;
}

// DOS times carry no zone, so mktime reads them as local time of the machine running this.
std::uint32_t ZipDosToUnixTime(const ZipCentralHeader& header)
{
    std::tm local{};
    local.tm_sec = header.seconds;
    local.tm_min = header.minutes;
    local.tm_hour = header.hours;
    local.tm_mday = header.day;
    local.tm_mon = header.month;
    local.tm_year = header.year - 1900;
    // Negative lets mktime decide whether daylight saving time applies.
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    // Covers mktime's failure value of -1 as well as times before 1970.
    return seconds < 0 ? 0 : static_cast<std::uint32_t>(seconds);
}

// Moves the directory's cursor to n and leaves it there. All reads come before the first write to
// *info, so a failure leaves it unchanged.
ZipResult ZipReadEntryInfo(ZipDirectory& directory, std::int32_t n, ZipEntryInfo* info)
{
    if (n < 0 || !directory.MoveTo(static_cast<std::uint32_t>(n)))
        return ZR_CORRUPT;
    std::string rawName;
    if (!directory.ReadCurrentName(&rawName, kMaxNameLength))
        return ZR_CORRUPT;
    ZipLocalHeader local;
    if (!directory.CheckLocalHeader(&local))
        return ZR_CORRUPT;
    std::vector<std::uint8_t> extra(local.extraLength);
    if (!extra.empty() && !directory.Source().ReadExact(local.extraPosition, extra.data(), extra.size()))
        return ZR_READ;

    const ZipCentralHeader& header = directory.Current();
    const std::string name = ZipCleanName(rawName);
    // The memset supplies the NUL after the copied name, which ZipCleanName keeps to at most
    // kMaxNameLength bytes.
    std::memset(info->name, 0, sizeof info->name);
    std::memcpy(info->name, name.data(), name.size());
    info->index = n;
    info->attributes = ZipAttributes(header);
    const std::uint32_t dosTime = ZipDosToUnixTime(header);
    // The DOS time is the default for all three; ApplyExtendedTimestamp must run afterwards to
    // replace those the extra data provides.
    info->accessTime = info->creationTime = info->modificationTime = dosTime;
    ApplyExtendedTimestamp(extra, info);
    info->compressedSize = header.compressedSize;
    info->uncompressedSize = header.uncompressedSize;
    return ZR_OK;
}

} // namespace ovra
