#include "UserFile.h"

#include <cerrno>
#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovra {

namespace {

constexpr mode_t kNewFileMode = 0666; // narrowed by the process umask

// Owns one descriptor.
class CFileDescriptor
{
public:
    CFileDescriptor() = default;
    ~CFileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;

    int Get() const { return m_fd; }

    void Reset(int fd)
    {
        Close();
        m_fd = fd;
    }

    // Closes now and reports whether the close succeeded (a write's last
    // error may only show here).
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd = -1;
};

const char* FileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "no regular file";
}

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

EUserFileResult Refuse(EUserFileResult result, const std::string& path, const std::string& reason, std::string& problem)
{
    problem = "file " + Quoted(path) + " " + reason;
    return result;
}

EUserFileResult OpenFailed(const std::string& path, int error, std::string& problem)
{
    // A directory opened for writing, or a FIFO without a reader opened
    // without blocking, fails in open() itself: name the kind where the
    // error tells it.
    if (error == EISDIR)
        return Refuse(EUserFileResult::NotRegular, path, "is a directory, not a regular file", problem);
    if (error == ENXIO)
        return Refuse(EUserFileResult::NotRegular, path, "is a FIFO or device without a peer, not a regular file",
                      problem);
    return Refuse(EUserFileResult::CannotOpen, path, std::string("cannot be opened: ") + std::strerror(error), problem);
}

// Opens without blocking (a FIFO's open would wait for its peer) and checks
// the opened descriptor: only a regular file passes.
EUserFileResult OpenRegular(const std::string& path, int flags, CFileDescriptor& file, struct stat& status,
                            std::string& problem)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return OpenFailed(path, errno, problem);
    file.Reset(fd);
    if (::fstat(fd, &status) != 0)
        return Refuse(EUserFileResult::IoFailed, path, std::string("cannot be examined: ") + std::strerror(errno),
                      problem);
    if (!S_ISREG(status.st_mode))
        return Refuse(EUserFileResult::NotRegular, path,
                      std::string("is ") + FileKind(status.st_mode) + ", not a regular file", problem);
    return EUserFileResult::Ok;
}

} // namespace

EUserFileResult ReadUserFile(const std::string& path, std::uint64_t maxSize, std::string& text, std::string& problem)
{
    text.clear();
    problem.clear();
    CFileDescriptor file;
    struct stat status = {};
    const EUserFileResult opened = OpenRegular(path, O_RDONLY, file, status, problem);
    if (opened != EUserFileResult::Ok)
        return opened;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const std::string limit = "the limit of " + std::to_string(maxSize) + " bytes";
    if (size > maxSize)
        return Refuse(EUserFileResult::TooLarge, path, "of " + std::to_string(size) + " bytes is larger than " + limit,
                      problem);

    // The file may grow while it is read: read one byte past the bound at
    // most, and refuse when it is there.
    std::string content(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t got = ::read(file.Get(), &content[filled], content.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Refuse(EUserFileResult::IoFailed, path, std::string("cannot be read: ") + std::strerror(errno),
                          problem);
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
        if (filled == content.size() && filled <= maxSize)
            content.resize(std::min<std::uint64_t>(content.size() * 2, maxSize + 1));
    }
    if (filled > maxSize)
        return Refuse(EUserFileResult::TooLarge, path, "grew past " + limit + " while it was read", problem);
    content.resize(filled);
    text = std::move(content);
    return EUserFileResult::Ok;
}

EUserFileResult WriteUserFile(const std::string& path, const std::string& text, std::string& problem)
{
    problem.clear();
    CFileDescriptor file;
    struct stat status = {};
    // No O_TRUNC: the file is emptied only once it is known to be a regular
    // file.
    const EUserFileResult opened = OpenRegular(path, O_WRONLY | O_CREAT, file, status, problem);
    if (opened != EUserFileResult::Ok)
        return opened;
    if (::ftruncate(file.Get(), 0) != 0)
        return Refuse(EUserFileResult::IoFailed, path, std::string("cannot be emptied: ") + std::strerror(errno),
                      problem);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = ::write(file.Get(), text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return Refuse(EUserFileResult::IoFailed, path,
                          std::string("cannot be written: ") + std::strerror(put < 0 ? errno : EIO), problem);
        written += static_cast<std::size_t>(put);
    }
    if (!file.Close())
        return Refuse(EUserFileResult::IoFailed, path, std::string("cannot be written: ") + std::strerror(errno),
                      problem);
    return EUserFileResult::Ok;
}

} // namespace ovra
