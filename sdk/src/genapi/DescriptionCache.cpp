// Reading descriptions from files and memory, and the process-wide cache of
// parsed descriptions: a chunk map or a parameter set loads the same
// description again and again, and must not pay a megabyte parse each time.
#include "Description.h"

#include "GenICam/GCException.h"
#include "zip/ZipReader.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <mutex>
#include <string_view>
#include <utility>

namespace GenApi_3_0 {
namespace detail {

namespace {

constexpr size_t kMaxDescriptionSize = 256u * 1024u * 1024u;
constexpr size_t kCacheEntries = 16;
// A banner line some tools write in front of a description; anything longer is not a banner.
constexpr size_t kMaxBanner = 1024;

struct SCacheKey
{
    std::string path; // empty for memory content
    int64_t size = 0;
    int64_t mtimeNs = 0;
    uint64_t hash1 = 0;
    uint64_t hash2 = 0;
    bool operator==(const SCacheKey& o) const
    {
        return path == o.path && size == o.size && mtimeNs == o.mtimeNs && hash1 == o.hash1 && hash2 == o.hash2;
    }
};

class CDescriptionCache
{
public:
    std::shared_ptr<const CDescription> Find(const SCacheKey& key)
    {
        ovra::CLock lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first == key) {
                m_entries.splice(m_entries.begin(), m_entries, it); // most recent first
                return m_entries.front().second;
            }
        }
        return nullptr;
    }
    void Add(const SCacheKey& key, std::shared_ptr<const CDescription> description)
    {
        ovra::CLock lock(m_mutex);
        m_entries.emplace_front(key, std::move(description));
        if (m_entries.size() > kCacheEntries)
            m_entries.pop_back();
    }
    void Clear()
    {
        ovra::CLock lock(m_mutex);
        m_entries.clear();
    }

private:
    // Guards only the list; never held while parsing.
    ovra::COvraMutex m_mutex{ovra::ELockLevel::DescriptionCache, "CDescriptionCache::m_mutex"};
    std::list<std::pair<SCacheKey, std::shared_ptr<const CDescription>>> m_entries GUARDED_BY(m_mutex);
};

CDescriptionCache& Cache()
{
    static CDescriptionCache cache;
    return cache;
}

uint64_t RotateLeft(uint64_t x, unsigned bits)
{
    return (x << bits) | (x >> (64 - bits));
}

uint64_t Avalanche(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}

// Two independent 64-bit hashes in one pass over 8-byte words: chunk maps
// reload a megabyte description from memory at every held image, so a
// byte-at-a-time hash would cost more than building the map. The lanes use
// different mixing, so a text that collides in one is not expected to
// collide in the other as well; the key also holds the size.
void HashContent(const char* data, size_t size, uint64_t& h1, uint64_t& h2)
{
    uint64_t a = 0x9E3779B97F4A7C15ull ^ size;
    uint64_t b = 0x2545F4914F6CDD1Dull + size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        a = RotateLeft((a ^ word) * 0x87C37B91114253D5ull, 31);
        b = (b + word) * 0x4CF5AD432745937Full;
        b ^= b >> 29;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, data + i, size - i);
    a = Avalanche(RotateLeft((a ^ tail) * 0x87C37B91114253D5ull, 31));
    b = Avalanche((b + tail + 1) * 0x4CF5AD432745937Full);
    h1 = a;
    h2 = b;
}

// The description inside zipped content; a GenICam exception names what is
// wrong with the archive.
std::string UnzipDescription(const char* data, size_t size)
{
    std::string text;
    std::string entry;
    const ovra::ZipResult result = ovra::ZipExtractDescription(data, size, kMaxDescriptionSize, &text, &entry);
    switch (result) {
    case ovra::ZR_OK: return text;
    case ovra::ZR_NOFILE: RUNTIME_EXCEPTION("ZIP archive is truncated or has no central directory");
    case ovra::ZR_CORRUPT: RUNTIME_EXCEPTION("ZIP archive is corrupt (central directory or local header)");
    case ovra::ZR_NOTFOUND: RUNTIME_EXCEPTION("ZIP archive holds no description (.xml entry)");
    case ovra::ZR_TOOLARGE: RUNTIME_EXCEPTION("ZIP entry '%s' is too large", entry.c_str());
    case ovra::ZR_PASSWORD: RUNTIME_EXCEPTION("ZIP entry '%s' is encrypted", entry.c_str());
    case ovra::ZR_FLATE:
        RUNTIME_EXCEPTION("ZIP entry '%s' does not unpack to its stated size and CRC-32", entry.c_str());
    default: {
        char reason[128];
        ovra::ZipResultText(result, reason, sizeof reason);
        RUNTIME_EXCEPTION("ZIP archive cannot be read: %s", reason);
    }
    }
}

// A byte order mark, or '<' as the first of two bytes one of which is NUL.
bool IsUtf16(const char* data, size_t size)
{
    if (size < 2)
        return false;
    const unsigned char a = static_cast<unsigned char>(data[0]);
    const unsigned char b = static_cast<unsigned char>(data[1]);
    return (a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF) || (a == '<' && b == 0) || (a == 0 && b == '<');
}

// The XML text proper inside `buffer`, which this may change: zip content
// unpacked (into `unzipped`), a short banner before the document and blanks
// or NULs after it left out.
std::pair<char*, size_t> LocateText(std::string& buffer, std::string& unzipped)
{
    char* data = &buffer[0];
    size_t size = buffer.size();
    if (ovra::ZipStartsWithLocalHeader(data, size)) {
        unzipped = UnzipDescription(data, size);
        if (ovra::ZipStartsWithLocalHeader(unzipped.data(), unzipped.size()))
            RUNTIME_EXCEPTION("ZIP archive inside a ZIP archive");
        data = &unzipped[0];
        size = unzipped.size();
    }
    const size_t padded = size;
    while (size > 0 && (data[size - 1] == '\0' || data[size - 1] == ' ' || data[size - 1] == '\n' ||
                        data[size - 1] == '\r' || data[size - 1] == '\t'))
        --size;
    // UTF-16 text comes in two-byte units: the loop above may have taken the
    // NUL half of the last character (the '>' of a little-endian text) with
    // the padding, and the parser would then drop the whole character.
    if (size % 2 != 0 && size < padded && IsUtf16(data, padded))
        ++size;
    if (size == 0)
        RUNTIME_EXCEPTION("Description is empty");
    const std::string_view text(data, size);
    const bool startsWell = text[0] == '<' || text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (!startsWell) {
        const std::string_view head = text.substr(0, kMaxBanner + 32);
        size_t start = head.find("<?xml");
        if (start == std::string_view::npos)
            start = head.find("<RegisterDescription");
        if (start != std::string_view::npos && start <= kMaxBanner) {
            data += start;
            size -= start;
        }
    }
    return {data, size};
}

// Parses the content in place: the buffer is this load's own copy, so the
// XML parser need not make another one, and the description keeps it.
std::shared_ptr<const CDescription> ParseUncached(std::string& buffer)
{
    std::string unzipped;
    const std::pair<char*, size_t> text = LocateText(buffer, unzipped);
    std::string& holder = text.first >= buffer.data() && text.first < buffer.data() + buffer.size() ? buffer : unzipped;
    const size_t offset = static_cast<size_t>(text.first - holder.data());
    return CDescription::ParseOwned(std::move(holder), offset, text.second);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        RUNTIME_EXCEPTION("Cannot open description file '%s'", path.c_str());
    file.seekg(0, std::ios::end);
    const std::streamoff length = file.tellg();
    if (length < 0 || static_cast<uint64_t>(length) > kMaxDescriptionSize)
        RUNTIME_EXCEPTION("Description file '%s' has an unusable size", path.c_str());
    std::string content(static_cast<size_t>(length), '\0');
    file.seekg(0, std::ios::beg);
    if (length > 0 && !file.read(&content[0], length))
        RUNTIME_EXCEPTION("Cannot read description file '%s'", path.c_str());
    return content;
}

} // namespace

std::string ExpandEnvironment(const std::string& path)
{
    std::string result;
    size_t pos = 0;
    while (pos < path.size()) {
        const size_t open = path.find("$(", pos);
        if (open == std::string::npos) {
            result.append(path, pos, std::string::npos);
            break;
        }
        const size_t close = path.find(')', open + 2);
        if (close == std::string::npos)
            INVALID_ARGUMENT_EXCEPTION("Unterminated $( in path '%s'", path.c_str());
        result.append(path, pos, open - pos);
        const std::string name = path.substr(open + 2, close - open - 2);
        const char* value = std::getenv(name.c_str());
        if (!value)
            INVALID_ARGUMENT_EXCEPTION("Environment variable '%s' of path '%s' is not set", name.c_str(), path.c_str());
        result += value;
        pos = close + 1;
    }
    return result;
}

std::shared_ptr<const CDescription> LoadDescriptionFile(const std::string& rawPath, bool useCache)
{
    const std::string path = ExpandEnvironment(rawPath);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        RUNTIME_EXCEPTION("Description file '%s' does not exist", path.c_str());
    SCacheKey key;
    key.path = path;
    key.size = static_cast<int64_t>(info.st_size);
    key.mtimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (useCache) {
        if (auto cached = Cache().Find(key))
            return cached;
    }
    std::string content = ReadFile(path);
    auto description = ParseUncached(content);
    if (useCache)
        Cache().Add(key, description);
    return description;
}

std::shared_ptr<const CDescription> LoadDescriptionData(const char* data, size_t size, bool useCache)
{
    if (!data || size == 0)
        INVALID_ARGUMENT_EXCEPTION("No description data");
    if (size > kMaxDescriptionSize)
        RUNTIME_EXCEPTION("Description of %zu bytes is too large", size);
    SCacheKey key;
    key.size = static_cast<int64_t>(size);
    HashContent(data, size, key.hash1, key.hash2);
    if (useCache) {
        if (auto cached = Cache().Find(key))
            return cached;
    }
    std::string content(data, size);
    auto description = ParseUncached(content);
    if (useCache)
        Cache().Add(key, description);
    return description;
}

void ClearDescriptionCache()
{
    Cache().Clear();
}

} // namespace detail
} // namespace GenApi_3_0
