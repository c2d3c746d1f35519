// ZipReader: a small read-only reader of ZIP archives, used to unpack camera
// descriptions that arrive zipped, from camera memory or from a file. It
// understands stored and deflated entries (zlib raw inflate), checks every
// entry's CRC-32 and that its data ends exactly at its declared size (a
// stored entry's two sizes agree, a deflate stream ends with the last byte),
// and decrypts entries protected with the traditional PKWARE cipher.
//
// The archive bytes come from a camera or a file and are treated as hostile:
// every offset and size is checked against the source before it is used, all
// offset arithmetic is 64-bit, reads never leave a memory block, and nothing
// the archive says sizes an allocation beyond a 16-bit field.
//
// The interface is C-style: a handle from ZipOpenFile/ZipOpenMemory, result
// codes instead of exceptions, ZipClose to release everything. One handle is
// used by one thread at a time; the most recent result is per thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

namespace ovra {

// ---------------------------------------------------------------------------
// Result codes. 0x0000FF00: archive and file errors, 0x00FF0000: caller
// errors, 0xFF000000: internal errors.
using ZipResult = std::uint32_t;

constexpr ZipResult ZR_OK = 0x0;
constexpr ZipResult ZR_NODUPH = 0x100;
constexpr ZipResult ZR_NOFILE = 0x200;
constexpr ZipResult ZR_NOALLOC = 0x300;
constexpr ZipResult ZR_WRITE = 0x400;
constexpr ZipResult ZR_NOTFOUND = 0x500;
constexpr ZipResult ZR_MORE = 0x600;
constexpr ZipResult ZR_CORRUPT = 0x700;
constexpr ZipResult ZR_READ = 0x800;
constexpr ZipResult ZR_TOOLARGE = 0x900;
constexpr ZipResult ZR_PASSWORD = 0x1000;
constexpr ZipResult ZR_ARGS = 0x10000;
constexpr ZipResult ZR_NOTMMAP = 0x20000;
constexpr ZipResult ZR_MEMSIZE = 0x30000;
constexpr ZipResult ZR_FAILED = 0x40000;
constexpr ZipResult ZR_ENDED = 0x50000;
constexpr ZipResult ZR_MISSIZE = 0x60000;
constexpr ZipResult ZR_PARTIALUNZ = 0x70000;
constexpr ZipResult ZR_ZMODE = 0x80000;
constexpr ZipResult ZR_NOTINITED = 0x1000000;
constexpr ZipResult ZR_SEEK = 0x2000000;
constexpr ZipResult ZR_NOCHANGE = 0x4000000;
constexpr ZipResult ZR_FLATE = 0x5000000;

// Passed to ZipResultText in place of a code: the calling thread's most
// recent result.
constexpr ZipResult ZR_RECENT = 0x1;

constexpr std::int32_t kZipHandleKind = 1;
constexpr std::size_t kZipNameSize = 1024;

struct ZipEntryInfo
{
    std::int32_t index = 0;       // entry index; the entry count for index -1
    char name[kZipNameSize] = {}; // cleaned name, NUL-terminated
    std::uint32_t attributes = 0; // Unix-style mode bits (0x4000 directory)
    std::uint32_t accessTime = 0; // seconds since the epoch
    std::uint32_t creationTime = 0;
    std::uint32_t modificationTime = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
};

struct ZipArchive;

struct ZipHandle
{
    std::int32_t kind = kZipHandleKind;
    ZipArchive* archive = nullptr;
};

// ---------------------------------------------------------------------------
// Operations. A null password means none. Every operation on a handle stores
// its result as the calling thread's most recent result; the opens store 0 or
// the reason they returned null.

ZipHandle* ZipOpenFile(const char* path, const char* password);
// The archive starts at the stream's current position; the stream must be a
// regular file and stays open (and owned by the caller) after ZipClose.
ZipHandle* ZipOpenFile(std::FILE* stream, const char* password);
// The block is read in place: it must outlive the handle.
ZipHandle* ZipOpenMemory(const void* buffer, std::uint32_t length, const char* password);

// Index -1 reports the entry count in info->index.
ZipResult ZipGetEntry(ZipHandle* handle, std::int32_t index, ZipEntryInfo* info);
ZipResult ZipFindEntry(ZipHandle* handle, const char* name, bool ignoreCase, std::int32_t* index, ZipEntryInfo* info);

// Memory form: delivers at most length bytes. ZR_MORE means the buffer was
// filled before the entry's end; the entry stays open and the next call with
// the same index continues.
ZipResult ZipExtractEntry(ZipHandle* handle, std::int32_t index, void* buffer, std::uint32_t length);
// Path form: the path is taken relative to the base directory and may not
// leave it (no absolute or drive form, no ".." component).
ZipResult ZipExtractEntry(ZipHandle* handle, std::int32_t index, const char* path);
// Stream form: the stream stays open.
ZipResult ZipExtractEntry(ZipHandle* handle, std::int32_t index, std::FILE* stream);

// Whole-entry form: the entry's data into *text, or ZR_TOOLARGE (nothing
// read) when the archive declares more than maxSize bytes for it. Memory
// grows with the data actually unpacked, never ahead of it by more than a
// step, so a declared size that lies costs nothing. *text is empty on
// failure.
ZipResult ZipExtractEntryToString(ZipHandle* handle, std::int32_t index, std::string* text, std::uint32_t maxSize);

ZipResult ZipClose(ZipHandle* handle);
ZipResult ZipSetBaseDirectory(ZipHandle* handle, const char* path);
bool ZipIsHandle(const ZipHandle* handle);

// Copies the code's text (ZR_RECENT: the most recent result's) into buffer,
// at most length - 1 characters and a NUL; returns the text's full length.
std::uint32_t ZipResultText(ZipResult code, char* buffer, std::uint32_t length);
ZipResult ZipMostRecentResult();

// ---------------------------------------------------------------------------
// Zipped camera descriptions.

// True when the bytes start as a ZIP archive does (a local header).
bool ZipStartsWithLocalHeader(const void* data, std::size_t size);
// The entry that holds the description: the first whose name ends in ".xml"
// (any case) and is no resource fork ("__MACOSX/...", "._..."), else the only
// entry. Every central header is read on the way, so a damaged directory is
// ZR_CORRUPT even behind the entry found; ZR_NOTFOUND when no entry fits.
ZipResult ZipFindDescription(ZipHandle* handle, std::int32_t* index);
// Unpacks the description from a zipped block of memory into *text, at most
// maxSize bytes. *entryName, when given, receives the chosen entry's name for
// messages. Results: ZR_OK, ZR_NOFILE (no readable archive), ZR_CORRUPT,
// ZR_NOTFOUND, ZR_TOOLARGE (also for a block beyond 4 GiB), ZR_PASSWORD
// (encrypted), ZR_FLATE (data, size or CRC-32 wrong).
ZipResult ZipExtractDescription(const void* data, std::size_t size, std::uint32_t maxSize, std::string* text,
                                std::string* entryName = nullptr);

// ---------------------------------------------------------------------------
// Internals shared by the reader's sources; not for callers.

void ZipSetMostRecentResult(ZipResult result);
// Records result as the most recent one and returns it.
ZipResult ZipDone(ZipResult result);
// ZR_OK for a handle of an open archive, ZR_ZMODE for a pointer that is no
// handle of ours, ZR_ARGS for null or a closed archive.
ZipResult ZipCheckOpenHandle(const ZipHandle* handle);

// Fields of the format that the reader's parts share: the compression
// methods, the general-purpose flags and the little-endian reads.
constexpr std::uint16_t kZipMethodStored = 0;
constexpr std::uint16_t kZipMethodDeflated = 8;
constexpr std::uint16_t kZipFlagEncrypted = 0x0001;
constexpr std::uint16_t kZipFlagDataDescriptor = 0x0008;

// Little-endian fields of the archive's headers.
inline std::uint16_t ZipLe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t ZipLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The archive bytes: a file stream or a memory block. Positions are relative
// to the origin (the stream's position at open, later the archive's start).
class ZipSource
{
public:
    static std::unique_ptr<ZipSource> FromMemory(const void* buffer, std::uint32_t length);
    // Null with the reason in *why when the path cannot be opened.
    static std::unique_ptr<ZipSource> FromPath(const char* path, ZipResult* why);
    static std::unique_ptr<ZipSource> FromStream(std::FILE* stream, ZipResult* why);
    ~ZipSource();
    ZipSource(const ZipSource&) = delete;
    ZipSource& operator=(const ZipSource&) = delete;

    bool CanSeek() const { return m_canSeek; }
    // Bytes from the origin to the end.
    std::uint64_t Length() const;
    // Reads up to size bytes at position; returns how many were read (0 at
    // or past the end, or when the position cannot be reached).
    std::size_t ReadUpTo(std::uint64_t position, void* buffer, std::size_t size);
    bool ReadExact(std::uint64_t position, void* buffer, std::size_t size);
    std::uint64_t Origin() const { return m_origin; }
    void SetOrigin(std::uint64_t origin) { m_origin = origin; }

private:
    ZipSource() = default;

    bool m_isMemory = false;
    bool m_canSeek = false;
    std::uint64_t m_origin = 0;
    std::FILE* m_stream = nullptr;
    bool m_ownsStream = false;
    const std::uint8_t* m_memory = nullptr;
    std::uint32_t m_memoryLength = 0;
};

// Fields of the central directory header at the cursor.
struct ZipCentralHeader
{
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
    std::uint16_t commentLength = 0;
    std::uint16_t diskStart = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;
    // The DOS date and time broken down; month counts 0-11.
    int seconds = 0, minutes = 0, hours = 0, day = 0, month = 0, year = 0;
};

// What the local header adds, once it agrees with the central header.
struct ZipLocalHeader
{
    std::uint16_t flags = 0;
    std::uint64_t extraPosition = 0; // in the source, bytes before included
    std::uint16_t extraLength = 0;
    std::uint64_t dataPosition = 0;
};

enum class ZipReadError { None, Io, Inflate, Password, Crc };

struct ZipReadOutcome
{
    std::uint32_t delivered = 0;
    bool end = false;
    ZipReadError error = ZipReadError::None;
};

class ZipDirectory;

// One entry open for reading: decrypts, inflates or copies, and keeps the
// running CRC-32 that is checked when the last byte has been delivered.
class ZipEntryReader
{
public:
    static constexpr std::size_t kInputSize = 16384;

    // Null when the local header disagrees or the entry cannot be read.
    static std::unique_ptr<ZipEntryReader> Open(ZipDirectory& directory, const std::string* password);
    ~ZipEntryReader();
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;

    ZipReadOutcome Read(void* buffer, std::uint32_t length);

private:
    explicit ZipEntryReader(ZipSource& source) : m_source(source) {}
    void StartDecryption(const std::string* password, std::uint8_t checkByte);
    void UpdateKeys(std::uint8_t plain);
    std::uint8_t DecryptByte(std::uint8_t cipher);
    bool FillInput();
    // False when the encryption header is still incomplete or its check byte
    // is wrong (error set).
    bool ConsumeEncryptionHeader(ZipReadOutcome& outcome);
    std::uint32_t Produce(std::uint8_t* out, std::uint32_t wanted, ZipReadOutcome& outcome);
    std::uint32_t ProduceStored(std::uint8_t* out, std::uint32_t wanted, ZipReadOutcome& outcome);
    std::uint32_t ProduceDeflated(std::uint8_t* out, std::uint32_t wanted, ZipReadOutcome& outcome);
    // True when the deflate stream ends right after the bytes delivered.
    bool StreamEndsHere();

    ZipSource& m_source;
    std::vector<std::uint8_t> m_input;
    z_stream m_zstream{};
    bool m_inflateReady = false;
    bool m_streamEnded = false;
    std::uint16_t m_method = 0;
    std::uint64_t m_nextPosition = 0;
    std::uint32_t m_compressedLeft = 0;
    std::uint32_t m_uncompressedLeft = 0;
    std::uint32_t m_crc = 0;
    std::uint32_t m_expectedCrc = 0;
    bool m_encrypted = false;
    std::uint32_t m_keys[3] = {};
    std::uint8_t m_headerLeft = 0;
    std::uint8_t m_checkByte = 0;
    std::uint8_t m_lastHeaderByte = 0;
};

// The central directory of an open archive and its cursor.
class ZipDirectory
{
public:
    // ZR_OK with *out set, or ZR_NOFILE when the source holds no usable
    // archive.
    static ZipResult Open(std::unique_ptr<ZipSource> source, std::unique_ptr<ZipDirectory>* out);
    // The open entry reads from the source: it goes first.
    ~ZipDirectory() { openEntry.reset(); }
    ZipDirectory(const ZipDirectory&) = delete;
    ZipDirectory& operator=(const ZipDirectory&) = delete;

    std::uint32_t EntryCount() const { return m_entryCount; }
    // Moves the cursor to entry n and reads its header; false when a header
    // on the way (or n's own) is unreadable.
    bool MoveTo(std::uint32_t n);
    bool CurrentOk() const { return m_currentOk; }
    const ZipCentralHeader& Current() const { return m_current; }
    // The cursor's raw name, cut to maxLength bytes.
    bool ReadCurrentName(std::string* name, std::size_t maxLength);
    bool CheckLocalHeader(ZipLocalHeader* local);
    std::uint64_t BytesBefore() const { return m_bytesBefore; }
    ZipSource& Source() { return *m_source; }

    std::unique_ptr<ZipEntryReader> openEntry;

private:
    ZipDirectory() = default;
    static bool FindEndRecord(ZipSource& source, std::uint64_t* position);
    bool ReadCurrentHeader();

    std::unique_ptr<ZipSource> m_source;
    std::uint32_t m_entryCount = 0;
    std::uint16_t m_commentLength = 0;
    std::uint64_t m_bytesBefore = 0;
    std::uint64_t m_endRecordPosition = 0;
    std::uint32_t m_centralSize = 0;
    std::uint32_t m_centralOffset = 0;
    std::uint32_t m_cursorEntry = 0;
    std::uint64_t m_cursorPosition = 0;
    bool m_currentOk = false;
    ZipCentralHeader m_current;
};

struct ZipArchive
{
    std::unique_ptr<ZipDirectory> directory;
    std::int32_t openIndex = -1;
    ZipEntryInfo cachedInfo;
    std::int32_t cachedIndex = -1;
    bool hasPassword = false;
    std::string password;
    std::vector<std::uint8_t> transfer; // for extraction to a file or stream
    std::string baseDirectory;
};

// Entry details shared by the handle operations.
std::string ZipCleanName(std::string name);
// True when the path stays inside the base directory: relative, no drive
// form, no ".." component, not empty.
bool ZipIsContainedPath(const std::string& path);
std::uint32_t ZipAttributes(const ZipCentralHeader& header);
std::uint32_t ZipDosToUnixTime(const ZipCentralHeader& header);
// Fills info for the cursor's entry (index n). ZR_OK, ZR_CORRUPT or ZR_READ.
ZipResult ZipReadEntryInfo(ZipDirectory& directory, std::int32_t n, ZipEntryInfo* info);
void ZipCloseEntry(ZipArchive& archive);
// Opens entry n for extraction unless it is open already.
ZipResult ZipOpenEntry(ZipArchive& archive, std::int32_t n);

} // namespace ovra
