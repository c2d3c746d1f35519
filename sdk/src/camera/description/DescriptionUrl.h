// DescriptionUrl: the pure helpers behind locating a camera's GenICam
// description: the URL grammar of the description URL registers, the check
// that keeps camera-supplied file paths inside the GenICam folder, chunked
// memory reads, single-entry ZIP unpacking and the schema version of a text.
//
// Everything here works on values only (no device, no node map), so the
// rules can be tested on their own. Every input is treated as hostile: it
// comes from a camera's memory or from a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace ovra {

// Largest description (plain or zipped, and unpacked) the library reads from
// a camera, a ZIP entry or the user's custom file. A length field says up to
// 4 GiB; the largest real description is about 1.3 MB unpacked, so anything
// over 16 MiB is refused before it sizes an allocation or thousands of reads.
constexpr std::uint32_t kMaxDescriptionSize = 16u * 1024u * 1024u;

// The time one description download from a camera may take as a whole: a
// camera that answers every read just inside the retry period must not hold
// a connect for hours. 60 s by default; tests shorten it. Any thread.
using DownloadBudget = std::chrono::milliseconds;
DownloadBudget GetDescriptionDownloadBudget();
void SetDescriptionDownloadBudget(DownloadBudget budget);
// READMEM carries at most 536 bytes.
constexpr std::uint32_t kGevMemoryChunk = 536;
// A USB3 Vision memory read takes a 16-bit length; the largest multiple of 4
// below 65,536.
constexpr std::uint32_t kU3VMemoryChunk = 65532;

// ASCII A-Z to a-z; every other byte is kept.
std::string ToLowerAscii(std::string text);

// An unsigned 32-bit number: hexadecimal when the text starts with "0x" (that
// prefix is accepted once), decimal otherwise. Leading blanks are skipped. A
// text that does not start with a number, carries a sign, or does not fit in
// 32 bits gives 0.
std::uint32_t ParseNumber(const std::string& text);

// Splits "local:" name ";" address ";" length, both numbers hexadecimal
// without prefix. A written "0x" prefix follows the added one and so parses as
// 0. False when a separator is missing, the address has more than 8
// hexadecimal digits or the length is 0.
bool ParseLocalUrl(const std::string& url, std::string& name, std::uint32_t& address, std::uint32_t& length);

// What follows the last "." of the path; false when there is no ".".
bool GetExtension(const std::string& path, std::string& extension);

// A path read from a camera may only name a file below the GenICam folder:
// not empty, relative, no ".." component (with "/" or "\" as separator) and
// no "$(" that the node-map layer would expand into another folder.
bool IsContainedDescriptionPath(const std::string& path);

// Major x 10 + minor from the digits that follow SchemaMajorVersion=" and
// SchemaMinorVersion=" (20 characters after the attribute name's start); 10
// when they do not start with a digit.
std::uint16_t SchemaVersionOfText(const std::string& text);

// The first bytes of a file (at most 64 KiB, where a description's root
// element with its schema attributes is); empty when it cannot be read.
std::string ReadFileHead(const std::string& path);

// The file format of a manifest entry: bits 10 to 15 of its second word
// (1: ZIP).
constexpr std::uint32_t kManifestFormatZip = 1;
constexpr std::uint32_t ManifestFileFormat(std::uint32_t fileTypeSchema)
{
    return (fileTypeSchema >> 10) & 0x3F;
}

// Reads `total` bytes as consecutive pieces of at most `chunkSize` bytes by
// calling read(offset, size) in order; stops at the first piece that fails.
// True when every piece was read (also for total 0).
using ChunkReader = std::function<bool(std::uint64_t offset, std::uint32_t size)>;
bool ReadInChunks(std::uint64_t total, std::uint32_t chunkSize, const ChunkReader& read);

// Reads a description file of `size` bytes from device memory at `address`
// in pieces of at most `chunkSize` bytes and unpacks it when it is zipped.
// False when the size is over kMaxDescriptionSize, the file does not fit
// below 2^64, a read fails, the deadline passes before the last piece or the
// archive does not unpack; `problem` then says why for a log line (empty
// after a failed read, which is no fault of the file and is reported where
// it failed).
using MemoryReader = std::function<bool(std::uint64_t address, std::uint16_t length, std::uint8_t* data)>;
using DownloadDeadline = std::chrono::steady_clock::time_point;
bool ReadDescriptionFile(std::uint64_t address, std::uint32_t size, bool zipped, std::uint32_t chunkSize,
                         const MemoryReader& read, std::string& text, std::string& problem,
                         DownloadDeadline deadline = DownloadDeadline::max());
// Now plus the download budget.
DownloadDeadline DescriptionDownloadDeadline();

// Unpacking of a ZIP archive that must hold exactly one entry.
enum class EUnzipResult {
    Ok,
    NotAnArchive, // the bytes or the file are no readable archive
    NotOneEntry,  // none or several entries
    TooLarge,     // the entry is larger than kMaxDescriptionSize
    Corrupt,      // the entry does not inflate or its CRC-32 is wrong
};
// The text of the single entry; on any failure the text is left empty.
EUnzipResult UnzipSingleEntry(const void* data, std::uint32_t size, std::string& text);
EUnzipResult UnzipSingleEntryFile(const std::string& path, std::string& text);
const char* UnzipResultText(EUnzipResult result);

} // namespace ovra
