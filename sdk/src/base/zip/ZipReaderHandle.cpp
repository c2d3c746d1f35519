// The ZIP reader's handle operations: open, entry information, find by name,
// extraction to memory, close.
#include "ZipReader.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace ovra {

namespace {

// Entry names longer than this never match a search.
constexpr std::size_t kMaxSearchName = 255;
// How far the whole-entry form lets the text grow ahead of the data.
constexpr std::uint32_t kStringStep = 1u << 20;

// If getcwd fails, for instance because the path does not fit the buffer, the result is "/". The
// trailing separator lets extraction append entry names directly.
std::string WorkingDirectoryWithSlash()
{
    char buffer[kZipNameSize];
    std::string directory = getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
    if (directory.empty() || (directory.back() != '/' && directory.back() != '\\'))
        directory += '/';
    return directory;
}

// Takes over the source and returns null on failure, leaving the reason in the thread's most
// recent result. The archive stays in a unique_ptr until the handle exists, so an exception from
// that allocation does not leak it.
ZipHandle* OpenFromSource(std::unique_ptr<ZipSource> source, const char* password)
{
    std::unique_ptr<ZipDirectory> directory;
    const ZipResult result = ZipDirectory::Open(std::move(source), &directory);
    if (result != ZR_OK) {
        ZipSetMostRecentResult(result);
        return nullptr;
    }
    std::unique_ptr<ZipArchive> archive(new ZipArchive());
    archive->directory = std::move(directory);
    // Kept apart from the text so that an empty password differs from no password.
    archive->hasPassword = password != nullptr;
    if (password != nullptr)
        archive->password = password;
    archive->baseDirectory = WorkingDirectoryWithSlash();
    ZipHandle* handle = new ZipHandle();
    handle->kind = kZipHandleKind;
    handle->archive = archive.release();
    ZipSetMostRecentResult(ZR_OK);
    return handle;
}

// Folds only a to z, independent of the locale; other bytes, such as those of UTF-8 letters, must
// match exactly.
bool SameLetter(char a, char b, bool ignoreCase)
{
    if (!ignoreCase)
        return a == b;
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    return upper(a) == upper(b);
}

// Comparing the lengths first keeps both indexes in range and stops a mere prefix from matching.
bool NamesMatch(const std::string& entryName, const char* wanted, std::size_t wantedLength, bool ignoreCase)
{
    if (entryName.size() != wantedLength)
        return false;
    for (std::size_t i = 0; i < wantedLength; ++i) {
        if (!SameLetter(entryName[i], wanted[i], ignoreCase))
            return false;
    }
    return true;
}

// The entry information of index n, from the cache when it holds n.
ZipResult EntryInfoOf(ZipArchive& archive, std::int32_t n, ZipEntryInfo* info)
{
    if (n == archive.cachedIndex) {
        *info = archive.cachedInfo;
        return ZR_OK;
    }
    const ZipResult result = ZipReadEntryInfo(*archive.directory, n, info);
    if (result == ZR_OK) {
        // Stored only after a successful read, so a failure leaves the previously cached entry and
        // its index valid as a pair.
        archive.cachedInfo = *info;
        archive.cachedIndex = n;
    }
    return result;
}

} // namespace

// Reader and index are cleared together, because ZipOpenEntry relies on both to decide whether an
// entry can be continued. The directory must exist.
void ZipCloseEntry(ZipArchive& archive)
{
    archive.directory->openEntry.reset();
    archive.openIndex = -1;
}

// Makes entry n the open one. Asking for the entry that is already open keeps its reader and
// position, which is how repeated memory extractions continue where the last one stopped. Any
// other index, even an invalid one, first closes the current entry.
ZipResult ZipOpenEntry(ZipArchive& archive, std::int32_t n)
{
    ZipDirectory& directory = *archive.directory;
    if (n == archive.openIndex && directory.openEntry)
        return ZR_OK;
    ZipCloseEntry(archive);
    if (n < 0 || static_cast<std::uint32_t>(n) >= directory.EntryCount())
        return ZR_ARGS;
    // The directory has to stand on entry n before the reader is opened, since Open receives the
    // directory but no index.
    if (!directory.MoveTo(static_cast<std::uint32_t>(n)))
        return ZR_CORRUPT;
    directory.openEntry = ZipEntryReader::Open(directory, archive.hasPassword ? &archive.password : nullptr);
    if (!directory.openEntry)
        return ZR_FLATE;
    // Set last, so after any failure above openIndex is still the -1 left by ZipCloseEntry.
    archive.openIndex = n;
    return ZR_OK;
}

ZipHandle* ZipOpenFile(const char* path, const char* password)
{
    ZipResult why = ZR_OK;
    std::unique_ptr<ZipSource> source = ZipSource::FromPath(path, &why);
    if (!source) {
        ZipSetMostRecentResult(why);
        return nullptr;
    }
    return OpenFromSource(std::move(source), password);
}

ZipHandle* ZipOpenFile(std::FILE* stream, const char* password)
{
    ZipResult why = ZR_OK;
    std::unique_ptr<ZipSource> source = ZipSource::FromStream(stream, &why);
    if (!source) {
        ZipSetMostRecentResult(why);
        return nullptr;
    }
    return OpenFromSource(std::move(source), password);
}

// The block is not copied, so the caller must keep it alive and unchanged until ZipClose. A null
// buffer is treated as a block of length zero.
ZipHandle* ZipOpenMemory(const void* buffer, std::uint32_t length, const char* password)
{
    return OpenFromSource(ZipSource::FromMemory(buffer, length), password);
}

ZipResult ZipGetEntry(ZipHandle* handle, std::int32_t index, ZipEntryInfo* info)
{
    // Cleared before any check, so a caller that ignores a failed result sees an empty name and
    // zero size instead of leftovers.
    if (info != nullptr) {
        info->index = 0;
        info->uncompressedSize = 0;
        info->name[0] = '\0';
    }
    ZipResult result = ZipCheckOpenHandle(handle);
    if (result != ZR_OK)
        return ZipDone(result);
    if (info == nullptr)
        return ZipDone(ZR_ARGS);
    ZipArchive& archive = *handle->archive;
    // Held as a signed 64-bit value so that a negative index compares as negative and is not
    // converted to a large unsigned number.
    const std::int64_t count = archive.directory->EntryCount();
    if (index < -1 || index >= count)
        return ZipDone(ZR_ARGS);
    // Asking for information ends a partial extraction; the next ZipExtractEntry starts that entry
    // from its beginning.
    ZipCloseEntry(archive);
    // Index -1 asks about the archive as a whole: the entry count comes back in info->index and
    // the other fields are reset.
    if (index == -1) {
        *info = ZipEntryInfo{};
        info->index = static_cast<std::int32_t>(count);
        return ZipDone(ZR_OK);
    }
    return ZipDone(EntryInfoOf(archive, index, info));
}

// Scans the entries in directory order, so the first of several equal names wins. A failed lookup
// gives index -1 and ZR_NOTFOUND, while an unreadable entry met on the way stops the search with
// ZR_CORRUPT and leaves both outputs untouched. Like ZipGetEntry, it closes the open entry.
ZipResult ZipFindEntry(ZipHandle* handle, const char* name, bool ignoreCase, std::int32_t* index, ZipEntryInfo* info)
{
    ZipResult result = ZipCheckOpenHandle(handle);
    if (result != ZR_OK)
        return ZipDone(result);
    if (name == nullptr || index == nullptr || info == nullptr)
        return ZipDone(ZR_ARGS);
    ZipArchive& archive = *handle->archive;
    ZipDirectory& directory = *archive.directory;
    ZipCloseEntry(archive);
    const std::size_t wantedLength = std::strlen(name);
    // A wanted name over the limit skips the loop entirely and is reported as not found.
    for (std::uint32_t n = 0; wantedLength <= kMaxSearchName && n < directory.EntryCount(); ++n) {
        std::string entryName;
        if (!directory.MoveTo(n) || !directory.ReadCurrentName(&entryName, kMaxSearchName + 1))
            return ZipDone(ZR_CORRUPT);
        if (NamesMatch(entryName, name, wantedLength, ignoreCase)) {
            *index = static_cast<std::int32_t>(n);
            return ZipDone(EntryInfoOf(archive, static_cast<std::int32_t>(n), info));
        }
    }
    *index = -1;
    *info = ZipEntryInfo{};
    info->index = -1;
    return ZipDone(ZR_NOTFOUND);
}

// Delivers the entry piece by piece: ZR_MORE means call again with the same index for the
// following bytes, ZR_OK means the end was reached. Calls for another index, or to ZipGetEntry or
// ZipFindEntry, in between lose the position.
ZipResult ZipExtractEntry(ZipHandle* handle, std::int32_t index, void* buffer, std::uint32_t length)
{
    ZipResult result = ZipCheckOpenHandle(handle);
    if (result != ZR_OK)
        return ZipDone(result);
    // A null buffer is accepted with length zero, which ZipExtractEntryToString uses for empty
    // entries.
    if (buffer == nullptr && length > 0)
        return ZipDone(ZR_ARGS);
    ZipArchive& archive = *handle->archive;
    result = ZipOpenEntry(archive, index);
    if (result != ZR_OK)
        return ZipDone(result);
    const ZipReadOutcome outcome = archive.directory->openEntry->Read(buffer, length);
    if (outcome.error != ZipReadError::None) {
        // A failure is reported at once, even after some bytes were
        // delivered: the data so far cannot be trusted.
        ZipCloseEntry(archive);
        return ZipDone(outcome.error == ZipReadError::Password ? ZR_PASSWORD : ZR_FLATE);
    }
    // The entry stays open even when this piece was the last, so another call finds the reader at
    // its end and closes it below.
    if (outcome.delivered > 0)
        return ZipDone(outcome.end ? ZR_OK : ZR_MORE);
    ZipCloseEntry(archive);
    return ZipDone(outcome.end ? ZR_OK : ZR_FLATE);
}

ZipResult ZipExtractEntryToString(ZipHandle* handle, std::int32_t index, std::string* text, std::uint32_t maxSize)
{
    if (text == nullptr || index < 0)
        return ZipDone(ZR_ARGS);
    text->clear();
    ZipEntryInfo info;
    // Besides giving the size, this closes any open entry, so the loop below starts at the first
    // byte and not in the middle of an earlier extraction.
    ZipResult result = ZipGetEntry(handle, index, &info);
    if (result != ZR_OK)
        return result;
    const std::uint32_t size = info.uncompressedSize;
    // Refused before any memory is taken for the text.
    if (size > maxSize)
        return ZipDone(ZR_TOOLARGE);
    // The reader never delivers more than the declared size, and an empty
    // entry still goes through one read for its CRC and end-of-stream checks.
    do {
        const std::size_t done = text->size();
        // An entry declared as 2621440 bytes grows the text by 1048576, 1048576 and 524288. A size
        // that is declared far too large therefore fails after one step beyond the real data, not
        // after one huge allocation.
        const std::uint32_t step = std::min<std::uint32_t>(size - static_cast<std::uint32_t>(done), kStringStep);
        text->resize(done + step);
        result = ZipExtractEntry(handle, index, step > 0 ? &(*text)[done] : nullptr, step);
    } while (result == ZR_MORE);
    // The caller gets the whole entry or an empty text, not a part.
    if (result != ZR_OK)
        text->clear();
    return result;
}

// Returns its verdict without recording it; callers pass it through ZipDone. The null test must
// come first, as the later ones read the handle.
ZipResult ZipCheckOpenHandle(const ZipHandle* handle)
{
    if (handle == nullptr)
        return ZR_ARGS;
    if (handle->kind != kZipHandleKind)
        return ZR_ZMODE;
    if (handle->archive == nullptr || !handle->archive->directory)
        return ZR_ARGS;
    return ZR_OK;
}

ZipResult ZipClose(ZipHandle* handle)
{
    const ZipResult result = ZipCheckOpenHandle(handle);
    // A handle of another kind is left untouched. One of the right kind that lacks its archive or
    // directory is still freed, although other operations refuse it.
    if (result == ZR_ZMODE || handle == nullptr)
        return ZipDone(result);
    if (handle->archive != nullptr) {
        // ZipCloseEntry dereferences the directory, so it may run only when there is one.
        if (handle->archive->directory)
            ZipCloseEntry(*handle->archive);
        delete handle->archive;
    }
    delete handle;
    return ZipDone(ZR_OK);
}

// Affects later extractions to files only. The directory need not exist yet, since extraction
// creates missing parents; a relative path is resolved against the working directory at that time.
ZipResult ZipSetBaseDirectory(ZipHandle* handle, const char* path)
{
    const ZipResult result = ZipCheckOpenHandle(handle);
    if (result != ZR_OK)
        return ZipDone(result);
    if (path == nullptr || *path == '\0' || std::strlen(path) > kZipNameSize - 1)
        return ZipDone(ZR_ARGS);
    std::string directory = path;
    if (directory.back() != '/' && directory.back() != '\\')
        directory += '/';
    handle->archive->baseDirectory = directory;
    return ZipDone(ZR_OK);
}

// Checks the kind alone and leaves the most recent result unchanged, so it can be called between a
// failure and the query for its reason.
bool ZipIsHandle(const ZipHandle* handle)
{
    return handle != nullptr && handle->kind == kZipHandleKind;
}

} // namespace ovra
