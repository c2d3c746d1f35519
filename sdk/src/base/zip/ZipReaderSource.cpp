// The ZIP reader's byte source: a file stream or a memory block.
#include "ZipReader.h"

#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovra {

namespace {

constexpr std::uint64_t kMaxFileOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

// Pipes, sockets and devices are refused, as the reader jumps between positions. The current
// offset is handed back because it becomes the origin of the archive.
bool IsSeekableRegularFile(std::FILE* stream, std::uint64_t* position)
{
    struct stat status
    {
    };
    if (fstat(fileno(stream), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const off_t at = ftello(stream);
    if (at < 0)
        return false;
    *position = static_cast<std::uint64_t>(at);
    return true;
}

} // namespace

std::unique_ptr<ZipSource> ZipSource::FromMemory(const void* buffer, std::uint32_t length)
{
    std::unique_ptr<ZipSource> source(new ZipSource());
    source->m_isMemory = true;
    source->m_canSeek = true;
    source->m_memory = static_cast<const std::uint8_t*>(buffer);
    // With a null buffer the length becomes zero, so Length reports nothing and ReadUpTo does not
    // reach the pointer.
    source->m_memoryLength = buffer != nullptr ? length : 0;
    return source;
}

std::unique_ptr<ZipSource> ZipSource::FromPath(const char* path, ZipResult* why)
{
    *why = ZR_NOFILE;
    if (path == nullptr || *path == '\0')
        return nullptr;
    // Non-blocking, so that a FIFO or device under the name cannot hang the
    // open; such files are refused as unseekable right after.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds; on failure it must be closed here.
    if (stream == nullptr) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<ZipSource> source(new ZipSource());
    source->m_stream = stream;
    source->m_ownsStream = true;
    // A file that is not regular still yields a source, but with m_canSeek false Length and the
    // reads give zero.
    source->m_canSeek = IsSeekableRegularFile(stream, &source->m_origin);
    *why = ZR_OK;
    return source;
}

// Unlike FromPath this does not claim the stream, so the caller closes it, and only after the
// source is gone. Reading moves the stream's position.
std::unique_ptr<ZipSource> ZipSource::FromStream(std::FILE* stream, ZipResult* why)
{
    std::uint64_t position = 0;
    if (stream == nullptr || !IsSeekableRegularFile(stream, &position)) {
        *why = ZR_SEEK;
        return nullptr;
    }
    std::unique_ptr<ZipSource> source(new ZipSource());
    source->m_stream = stream;
    source->m_canSeek = true;
    // Positions count from here: with the stream at offset 512, position 0 is byte 512 of the
    // file.
    source->m_origin = position;
    *why = ZR_OK;
    return source;
}

ZipSource::~ZipSource()
{
    if (m_ownsStream && m_stream != nullptr)
        std::fclose(m_stream);
}

// Counts from the origin to the end, and gives 0 on failure. Leaving the stream at its end does no
// harm, because ReadUpTo seeks before each read.
std::uint64_t ZipSource::Length() const
{
    if (m_isMemory)
        return m_memoryLength > m_origin ? m_memoryLength - m_origin : 0;
    if (!m_canSeek || fseeko(m_stream, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ftello(m_stream);
    if (end < 0 || static_cast<std::uint64_t>(end) <= m_origin)
        return 0;
    return static_cast<std::uint64_t>(end) - m_origin;
}

// May deliver fewer bytes than asked, and zero stands for both the end and a failure. Callers
// needing all the bytes use ReadExact.
std::size_t ZipSource::ReadUpTo(std::uint64_t position, void* buffer, std::size_t size)
{
    if (size == 0 || !m_canSeek)
        return 0;
    if (m_isMemory) {
        // Never past the block, whatever the position: a read at or past the
        // end delivers nothing.
        const std::uint64_t start = m_origin + position;
        // The position is tested on its own as well, because adding the origin to a huge position
        // can wrap round to a small start.
        if (position >= m_memoryLength || start >= m_memoryLength)
            return 0;
        const std::uint64_t available = m_memoryLength - start;
        // In a block of 100 bytes with origin 0, asking for 20 at position 90 delivers 10.
        const std::size_t count = available < size ? static_cast<std::size_t>(available) : size;
        std::memcpy(buffer, m_memory + start, count);
        return count;
    }
    // Written as a subtraction because the sum could itself overflow before being compared.
    if (position > kMaxFileOffset - m_origin)
        return 0;
    if (fseeko(m_stream, static_cast<off_t>(m_origin + position), SEEK_SET) != 0)
        return 0;
    return std::fread(buffer, 1, size, m_stream);
}

bool ZipSource::ReadExact(std::uint64_t position, void* buffer, std::size_t size)
{
    return ReadUpTo(position, buffer, size) == size;
}

} // namespace ovra
