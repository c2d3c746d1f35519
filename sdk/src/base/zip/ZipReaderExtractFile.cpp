// The ZIP reader's extraction to a file under the base directory and to an
// open stream.
#include "ZipReader.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovra {

namespace {

// Tested against the entry's attributes in ExtractToFile: an entry with this bit becomes a
// directory, and none of its data is pumped.
constexpr std::uint32_t kDirectoryBit = 0x4000;
constexpr std::size_t kTransferSize = 16384;

// Creates every directory of path up to (not including) position end.
bool MakeDirectories(const std::string& path, std::size_t end)
{
    // The search starts at 1 so that the leading slash of an absolute path does not give an empty
    // prefix. For "/a/b/c.txt" the loop creates "/a" and then "/a/b"; no slash follows the file
    // name, so it is left for the open.
    for (std::size_t at = path.find('/', 1); at != std::string::npos && at <= end; at = path.find('/', at + 1)) {
        const std::string prefix = path.substr(0, at);
        // Entries commonly share parent directories, so one that already exists counts as success.
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// An owned output file descriptor; removes the file unless kept.
class COutputFile
{
public:
    explicit COutputFile(const std::string& path) : m_path(path)
    {
        // Never through a symbolic link planted where the file goes.
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    // A file that was opened but not kept is removed after the close, so a failed extraction
    // leaves no partial output. If the open failed, m_fd is -1 and whatever stands at the path is
    // left alone.
    ~COutputFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_fd >= 0 && !m_keep)
            ::unlink(m_path.c_str());
    }
    // A copy would close the same descriptor twice and could remove a file the other object meant
    // to keep.
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    bool Write(const std::uint8_t* data, std::size_t size)
    {
        // A write may accept fewer bytes than asked, so the loop advances by what was taken and
        // offers the rest. A call interrupted before writing anything is simply repeated.
        while (size > 0) {
            const ssize_t written = ::write(m_fd, data, size);
            if (written < 0 && errno == EINTR)
                continue;
            // Zero counts as failure too, since retrying without progress could loop forever.
            if (written <= 0)
                return false;
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }
    // Must follow the last Write, because writing sets the modification time again. The outcome of
    // futimens is ignored: a file without its times is still a complete extraction.
    void SetTimes(std::uint32_t access, std::uint32_t modification)
    {
        struct timespec times[2] = {};
        times[0].tv_sec = access;
        times[1].tv_sec = modification;
        ::futimens(m_fd, times);
    }
    void Keep() { m_keep = true; }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_keep = false;
};

// Pumps the open entry through the transfer buffer into sink, which answers
// false on a short write.
template <typename TSink>
ZipResult PumpEntry(ZipArchive& archive, TSink&& sink)
{
    // Needs an entry already opened by ZipOpenEntry, since openEntry is dereferenced without a
    // test.
    archive.transfer.resize(kTransferSize);
    ZipEntryReader& reader = *archive.directory->openEntry;
    for (;;) {
        const ZipReadOutcome outcome = reader.Read(archive.transfer.data(), kTransferSize);
        if (outcome.error == ZipReadError::Password)
            return ZR_PASSWORD;
        if (outcome.error != ZipReadError::None)
            return ZR_FLATE;
        // Errors were handled above, so bytes delivered together with an error do not reach the
        // sink. The data goes out before the end is tested because one outcome can carry both the
        // last bytes and the end mark.
        if (outcome.delivered > 0 && !sink(archive.transfer.data(), outcome.delivered))
            return ZR_WRITE;
        if (outcome.end)
            return ZR_OK;
        // Neither data nor end means the reader is stuck; without this exit the loop would not
        // finish.
        if (outcome.delivered == 0)
            return ZR_FLATE;
    }
}

ZipResult ExtractToFile(ZipArchive& archive, std::int32_t index, const std::string& relative)
{
    ZipEntryInfo info;
    ZipResult result = ZipReadEntryInfo(*archive.directory, index, &info);
    if (result != ZR_OK)
        return result;
    // The base directory is kept with a trailing separator, so plain appending is enough: "/data/"
    // and "sub\a.txt" give "/data/sub/a.txt".
    std::string path = archive.baseDirectory;
    for (char c : relative)
        path += c == '\\' ? '/' : c;
    // The added slash makes MakeDirectories create the last component as well, which it would
    // otherwise treat as a file name.
    if (info.attributes & kDirectoryBit)
        return MakeDirectories(path + "/", path.size() + 1) ? ZR_OK : ZR_NOFILE;
    if (!MakeDirectories(path, path.size()))
        return ZR_NOFILE;
    COutputFile file(path);
    if (!file.IsOpen())
        return ZR_NOFILE;
    result = PumpEntry(archive, [&file](const std::uint8_t* data, std::size_t size) { return file.Write(data, size); });
    // Only a fully pumped entry is kept; on other results the destructor of file deletes the
    // output.
    if (result == ZR_OK) {
        file.SetTimes(info.accessTime, info.modificationTime);
        file.Keep();
    }
    return result;
}

} // namespace

ZipResult ZipExtractEntry(ZipHandle* handle, std::int32_t index, const char* path)
{
    ZipResult result = ZipCheckOpenHandle(handle);
    if (result != ZR_OK)
        return ZipDone(result);
    if (path == nullptr)
        return ZipDone(ZR_ARGS);
    // Entry names are often passed straight in: a name that would climb out
    // of the base directory or name an absolute place is refused.
    if (!ZipIsContainedPath(path))
        return ZipDone(ZR_NOFILE);
    ZipArchive& archive = *handle->archive;
    result = ZipOpenEntry(archive, index);
    if (result != ZR_OK)
        return ZipDone(result);
    result = ExtractToFile(archive, index, path);
    // Closed on success and failure alike, so the next extraction of this index opens a fresh
    // reader.
    ZipCloseEntry(archive);
    return ZipDone(result);
}

// The stream is neither flushed nor closed here; both stay with the caller. On an error, bytes
// already pumped remain written.
ZipResult ZipExtractEntry(ZipHandle* handle, std::int32_t index, std::FILE* stream)
{
    ZipResult result = ZipCheckOpenHandle(handle);
    if (result != ZR_OK)
        return ZipDone(result);
    if (stream == nullptr)
        return ZipDone(ZR_ARGS);
    ZipArchive& archive = *handle->archive;
    result = ZipOpenEntry(archive, index);
    if (result != ZR_OK)
        return ZipDone(result);
    result = PumpEntry(archive, [stream](const std::uint8_t* data, std::size_t size) {
        return std::fwrite(data, 1, size, stream) == size;
    });
    ZipCloseEntry(archive);
    return ZipDone(result);
}

} // namespace ovra
