// The ZIP reader's view of a zipped camera description: recognising the
// archive, choosing the entry that holds the description, and unpacking it
// from memory with a size cap.
#include "ZipReader.h"

#include <cstring>
#include <limits>

namespace ovra {

namespace {

constexpr char kLocalHeaderStart[] = {'P', 'K', 3, 4};
// A name field is 16 bits long: every name is read whole.
constexpr std::size_t kLongestName = std::numeric_limits<std::uint16_t>::max();

bool EndsWithXmlIgnoringCase(const std::string& name)
{
    static const char kSuffix[] = ".xml";
    const std::size_t length = sizeof kSuffix - 1;
    if (name.size() < length)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        char c = name[name.size() - length + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kSuffix[i])
            return false;
    }
    return true;
}

// Archives made on a Mac carry a "._" shadow of every file, often under
// "__MACOSX/": it ends in ".xml" as well but holds no description.
bool IsResourceFork(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return name.compare(0, 9, "__MACOSX/") == 0 || name.compare(base, 2, "._") == 0;
}

struct HandleCloser
{
    void operator()(ZipHandle* handle) const { ZipClose(handle); }
};

ZipResult ExtractDescription(ZipHandle* handle, std::uint32_t maxSize, std::string* text, std::string* entryName)
{
    std::int32_t index = -1;
    ZipResult result = ZipFindDescription(handle, &index);
    ZipEntryInfo info;
    if (result == ZR_OK)
        result = ZipGetEntry(handle, index, &info);
    if (result == ZR_OK && entryName != nullptr)
        *entryName = info.name;
    if (result == ZR_OK)
        result = ZipExtractEntryToString(handle, index, text, maxSize);
    return result;
}

} // namespace

bool ZipStartsWithLocalHeader(const void* data, std::size_t size)
{
    return data != nullptr && size >= sizeof kLocalHeaderStart &&
           std::memcmp(data, kLocalHeaderStart, sizeof kLocalHeaderStart) == 0;
}

ZipResult ZipFindDescription(ZipHandle* handle, std::int32_t* index)
{
    if (index == nullptr)
        return ZipDone(ZR_ARGS);
    *index = -1;
    ZipEntryInfo count;
    const ZipResult result = ZipGetEntry(handle, -1, &count);
    if (result != ZR_OK)
        return result;
    ZipDirectory& directory = *handle->archive->directory;
    std::int32_t found = -1;
    std::string name;
    for (std::uint32_t n = 0; n < directory.EntryCount(); ++n) {
        if (!directory.MoveTo(n) || !directory.ReadCurrentName(&name, kLongestName))
            return ZipDone(ZR_CORRUPT);
        if (found < 0 && EndsWithXmlIgnoringCase(name) && !IsResourceFork(name))
            found = static_cast<std::int32_t>(n);
    }
    if (found < 0 && directory.EntryCount() == 1)
        found = 0;
    *index = found;
    return ZipDone(found < 0 ? ZR_NOTFOUND : ZR_OK);
}

ZipResult ZipExtractDescription(const void* data, std::size_t size, std::uint32_t maxSize, std::string* text,
                                std::string* entryName)
{
    ZipResult result = text == nullptr ? ZR_ARGS : ZR_OK;
    if (result == ZR_OK)
        text->clear();
    if (entryName != nullptr)
        entryName->clear();
    if (result == ZR_OK && size > std::numeric_limits<std::uint32_t>::max())
        result = ZR_TOOLARGE;
    if (result == ZR_OK) {
        std::unique_ptr<ZipHandle, HandleCloser> handle(ZipOpenMemory(data, static_cast<std::uint32_t>(size), nullptr));
        result = handle ? ExtractDescription(handle.get(), maxSize, text, entryName) : ZipMostRecentResult();
    }
    // After the close, which stores a result of its own.
    return ZipDone(result);
}

} // namespace ovra
