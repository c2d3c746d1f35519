/*
 * Turns what a camera or a file says about its GenICam description into checked values and, at the
 * end, into the description text. The parsers take a URL or path apart and report failure through
 * false or 0 instead of throwing. ReadDescriptionFile joins the larger steps: it checks the size,
 * fetches the bytes through ReadInChunks and the caller's reader, and passes a zipped file to
 * UnzipSingleEntry. Both unzip functions open their own handle and share UnzipOpenArchive. The one
 * piece of state kept between calls is the atomic download budget, from which
 * DescriptionDownloadDeadline makes a fixed point in time.
 */
#include "DescriptionUrl.h"

#include "zip/ZipReader.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>

namespace ovra {

namespace {

// SchemaMajorVersion and SchemaMinorVersion both have 18 characters; the equals sign and the
// opening quote make 20, so the digit sits at index 20 from the name's start.
constexpr std::size_t kSchemaDigitOffset = 20;
constexpr DownloadBudget kDefaultDownloadBudget = std::chrono::seconds(60);

// Holds the bare millisecond count, 60000 at the start, so that it can be read and replaced from
// different threads without a lock.
std::atomic<DownloadBudget::rep> g_downloadBudget{kDefaultDownloadBudget.count()};

// ZipClose for every way out of the unpacking.
struct ZipCloser
{
    void operator()(ZipHandle* handle) const { ZipClose(handle); }
};
using ZipHandlePtr = std::unique_ptr<ZipHandle, ZipCloser>;

// Does not close the handle; the caller's ZipHandlePtr does. The text is cleared first, so the
// early returns leave it empty.
EUnzipResult UnzipOpenArchive(ZipHandle* handle, std::string& text)
{
    text.clear();
    if (handle == nullptr)
        return EUnzipResult::NotAnArchive;
    ZipEntryInfo info;
    // Index -1 asks for the archive as a whole, and info.index then holds the number of entries,
    // which the next check compares with 1.
    if (ZipGetEntry(handle, -1, &info) != ZR_OK)
        return EUnzipResult::NotAnArchive;
    if (info.index != 1)
        return EUnzipResult::NotOneEntry;
    // The reader checks the declared size against the cap before it reads,
    // and grows the text only with what it really unpacks; anything else but
    // ZR_OK (a CRC or inflate failure, an entry longer than it claims) is a
    // broken archive.
    const ZipResult result = ZipExtractEntryToString(handle, 0, &text, kMaxDescriptionSize);
    if (result == ZR_OK)
        return EUnzipResult::Ok;
    return result == ZR_TOOLARGE ? EUnzipResult::TooLarge : EUnzipResult::Corrupt;
}

// A hexadecimal number (blanks and leading zeros aside) of at most 8 digits.
bool FitsIn32Bits(const std::string& hexadecimal)
{
    std::size_t digits = 0;
    for (char c : hexadecimal) {
        // A zero is skipped while no other digit has been counted: 0000F0000 counts as 5 digits
        // and passes, 100000000 counts as 9 and fails.
        if (c == ' ' || c == '\t' || (c == '0' && digits == 0))
            continue;
        ++digits;
    }
    return digits <= 8;
}

char SchemaDigit(const std::string& text, const char* attribute)
{
    const std::size_t at = text.find(attribute);
    // The subtraction cannot wrap because find returned a position inside the text. A text that
    // ends at or before the digit's place gives the zero character, not a read past the end.
    if (at == std::string::npos || text.size() - at <= kSchemaDigitOffset)
        return '\0';
    return text[at + kSchemaDigitOffset];
}

} // namespace

std::string ToLowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::uint32_t ParseNumber(const std::string& text)
{
    std::istringstream in(text);
    // The classic locale keeps a global locale with digit grouping from changing which characters
    // belong to the number.
    in.imbue(std::locale::classic());
    const bool hexadecimal = text.compare(0, 2, "0x") == 0;
    if (hexadecimal)
        in >> std::hex;
    // Stream extraction would turn "-1" into the largest value.
    in >> std::ws;
    // An empty or blank text passes this check, since peek then gives end of file, and fails at
    // the extraction below, which also yields 0.
    if (in.peek() == '-' || in.peek() == '+')
        return 0;
    std::uint32_t value = 0;
    if (!(in >> value))
        return 0;
    return value;
}

// The first six characters are skipped without being compared, so the caller must have recognised
// the scheme already. For local:cam.zip;F0000;1A2B the name is cam.zip, the address 0xF0000 and
// the length 0x1A2B, or 6699 bytes. The outputs are written after both separators and the address
// width have been checked; a zero length still returns false with them filled.
bool ParseLocalUrl(const std::string& url, std::string& name, std::uint32_t& address, std::uint32_t& length)
{
    static constexpr std::size_t kSchemeLength = 6; // "local:"
    if (url.size() < kSchemeLength)
        return false;
    const std::string rest = url.substr(kSchemeLength);
    const std::size_t nameEnd = rest.find(';');
    if (nameEnd == std::string::npos)
        return false;
    const std::size_t addressEnd = rest.find(';', nameEnd + 1);
    if (addressEnd == std::string::npos)
        return false;
    const std::string addressText = rest.substr(nameEnd + 1, addressEnd - nameEnd - 1);
    // A number beyond 32 bits parses as 0: an address of 40 bits must fail
    // the URL, not read the file from address 0.
    if (!FitsIn32Bits(addressText))
        return false;
    name = rest.substr(0, nameEnd);
    address = ParseNumber("0x" + addressText);
    // The length needs no width check of its own: one beyond 32 bits parses as 0 and is refused by
    // the return below. Parsing stops at the first character that is not a hexadecimal digit, so
    // text after the length does no harm.
    length = ParseNumber("0x" + rest.substr(addressEnd + 1));
    return length != 0;
}

bool GetExtension(const std::string& path, std::string& extension)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    extension = path.substr(dot + 1);
    return true;
}

bool IsContainedDescriptionPath(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.front() == '\\')
        return false;
    if (path.find("$(") != std::string::npos)
        return false;
    std::size_t start = 0;
    // The bound includes path.size() so that the component after the last separator is compared
    // too. With a/.. the second round starts at 2, finds no separator, takes the end as 4 and
    // refuses the path; a name such as a..b is compared whole and passes.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

std::uint16_t SchemaVersionOfText(const std::string& text)
{
    std::string digits;
    for (const char* attribute : {"SchemaMajorVersion", "SchemaMinorVersion"}) {
        const char digit = SchemaDigit(text, attribute);
        if (digit != '\0')
            digits.push_back(digit);
    }
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return 10;
    // Major 1 and minor 1 give the text 11 and so the number 11; the two digits are joined as
    // text, not added.
    return static_cast<std::uint16_t>(ParseNumber(digits));
}

std::string ReadFileHead(const std::string& path)
{
    static constexpr std::size_t kHeadSize = 64 * 1024;
    std::string head(kHeadSize, '\0');
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    file.read(&head[0], static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer makes read set the fail state, yet gcount still tells how
    // many bytes arrived, so the head is cut to those.
    head.resize(static_cast<std::size_t>(file.gcount()));
    return head;
}

bool ReadInChunks(std::uint64_t total, std::uint32_t chunkSize, const ChunkReader& read)
{
    // A zero chunk size would never advance the offset, and the loop below would not end.
    if (total > 0 && chunkSize == 0)
        return false;
    for (std::uint64_t offset = 0; offset < total;) {
        // The minimum is taken in 64 bits, and its result never exceeds chunkSize, so the cast
        // loses nothing. A total of 1200 with chunks of 536 gives pieces of 536, 536 and 128
        // bytes.
        const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunkSize, total - offset));
        if (!read(offset, size))
            return false;
        offset += size;
    }
    return true;
}

DownloadBudget GetDescriptionDownloadBudget()
{
    return DownloadBudget(g_downloadBudget.load());
}

void SetDescriptionDownloadBudget(DownloadBudget budget)
{
    g_downloadBudget.store(budget.count());
}

DownloadDeadline DescriptionDownloadDeadline()
{
    // The budget is read once here; a later change of it does not move a deadline already handed
    // out. The steady clock keeps a change of the system time from shortening or stretching the
    // download.
    return std::chrono::steady_clock::now() + GetDescriptionDownloadBudget();
}

bool ReadDescriptionFile(std::uint64_t address, std::uint32_t size, bool zipped, std::uint32_t chunkSize,
                         const MemoryReader& read, std::string& text, std::string& problem, DownloadDeadline deadline)
{
    problem.clear();
    if (size > kMaxDescriptionSize) {
        problem = "the file of " + std::to_string(size) + " bytes is too large (the limit is " +
                  std::to_string(kMaxDescriptionSize) + " bytes)";
        return false;
    }
    // The first test keeps address + offset from wrapping past 2^64. The second is needed because
    // a piece's size is narrowed to the reader's 16-bit length.
    if (address > std::numeric_limits<std::uint64_t>::max() - size || chunkSize > 0xFFFF)
        return false;
    std::string file(size, ' ');
    auto* data = reinterpret_cast<std::uint8_t*>(file.empty() ? nullptr : &file[0]);
    std::uint64_t done = 0;
    bool late = false;
    const bool complete = ReadInChunks(size, chunkSize, [&](std::uint64_t offset, std::uint32_t piece) {
        // The deadline is checked before a piece is requested, so a read already running is not
        // cut short, and a last piece that ends after the deadline still counts. Keeping late
        // apart from the reader's false lets the code below tell a timeout from a failed read.
        late = std::chrono::steady_clock::now() >= deadline;
        if (late || !read(address + offset, static_cast<std::uint16_t>(piece), data + offset))
            return false;
        done = offset + piece;
        return true;
    });
    if (late) {
        problem = "the download ran past its time budget after " + std::to_string(done) + " of " +
                  std::to_string(size) + " bytes";
        return false;
    }
    if (!complete)
        return false;
    if (!zipped) {
        text = std::move(file);
        return true;
    }
    const EUnzipResult unzipped = UnzipSingleEntry(file.data(), size, text);
    // UnzipSingleEntry has already emptied the text in this case, whereas the failures above leave
    // the caller's text as it was.
    if (unzipped != EUnzipResult::Ok) {
        problem = UnzipResultText(unzipped);
        return false;
    }
    return true;
}

EUnzipResult UnzipSingleEntry(const void* data, std::uint32_t size, std::string& text)
{
    // The handle reads from the caller's bytes, so they must stay in place until this function
    // returns.
    ZipHandlePtr handle(ZipOpenMemory(data, size, nullptr));
    return UnzipOpenArchive(handle.get(), text);
}

EUnzipResult UnzipSingleEntryFile(const std::string& path, std::string& text)
{
    ZipHandlePtr handle(ZipOpenFile(path.c_str(), nullptr));
    return UnzipOpenArchive(handle.get(), text);
}

const char* UnzipResultText(EUnzipResult result)
{
    switch (result) {
    case EUnzipResult::Ok: return "unpacked";
    case EUnzipResult::NotAnArchive: return "not a readable ZIP archive";
    case EUnzipResult::NotOneEntry: return "the archive does not hold exactly one file";
    case EUnzipResult::TooLarge: return "the archived file is too large";
    case EUnzipResult::Corrupt: return "the archived file is corrupt (inflate or CRC-32 failure)";
    }
    // Reached by a value outside the enumerators, so the caller gets a printable string and not a
    // null pointer.
    return "unknown";
}

} // namespace ovra
