// The pure rules behind locating a camera's description: the "local:" URL
// grammar and its numbers, the containment check for camera-supplied paths,
// the schema version of a text, chunked reads and single-entry ZIP
// unpacking (archives built here with zlib, then broken on purpose).
#include "description/DescriptionUrl.h"

#include "ZipTestBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <limits>
#include <utility>
#include <vector>

#include <unistd.h>

namespace ovra {
namespace {

using ziptest::Archive;
using ziptest::Entry;
namespace field = ziptest::field;

struct LocalUrlCase
{
    const char* url;
    bool ok;
    // A refused URL can still have filled its outputs: a length of 0 fails, yet name and address
    // were already written. A non-empty name here asks for all three outputs to be compared. An
    // empty one leaves them unchecked.
    const char* name;
    std::uint32_t address;
    std::uint32_t length;
};

// The URL goes through ToLowerAscii before ParseLocalUrl, so "Local:Camera.ZIP" arrives as
// "local:camera.zip" and the name comes out in lower case. Both numbers are hexadecimal without a
// prefix: 4A2 is 1186 bytes, not decimal.
TEST(DescriptionUrl, LocalUrlGrammarAfterLowerCasing)
{
    const LocalUrlCase cases[] = {
        {"local:camera.zip;10000;4A2", true, "camera.zip", 0x10000, 0x4A2},
        {"Local:Camera.ZIP;10000;4A2", true, "camera.zip", 0x10000, 0x4A2},
        {"local:OvraSimCam.xml;00100000;E6AC", true, "ovrasimcam.xml", 0x100000, 0xE6AC},
        // A written prefix follows the added one: both numbers read as 0.
        {"local:camera.xml;0x10000;0x4A2", false, "camera.xml", 0, 0},
        {"local:camera.xml;10000;0", false, "camera.xml", 0x10000, 0},
        {"local:camera.xml;10000;zz", false, "camera.xml", 0x10000, 0},
        // Trailing text after the length number is ignored, as stream
        // extraction stops at the first non-digit.
        {"local:camera.xml;10000;4A2 trailing", true, "camera.xml", 0x10000, 0x4A2},
        {"local:camera.xml;10000;FFFFFFFF", true, "camera.xml", 0x10000, 0xFFFFFFFFu},
        {"local:camera.xml;10000", false, "", 0, 0},
        // An address beyond 32 bits would parse as 0 and read the bootstrap
        // registers as the file; leading zeros do not count.
        {"local:camera.xml;FF00000000;200", false, "", 0, 0},
        {"local:camera.xml;000000FFFFFF00;200", true, "camera.xml", 0xFFFFFF00u, 0x200},
        {"local:camera.xml", false, "", 0, 0},
        {"local", false, "", 0, 0},
        {"", false, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::string name;
        // Both numbers start at a value that no row expects, so a parser that returns the right
        // verdict without writing its outputs fails the comparisons below.
        std::uint32_t address = 0xDEADBEEF;
        std::uint32_t length = 0xDEADBEEF;
        EXPECT_EQ(ParseLocalUrl(ToLowerAscii(c.url), name, address, length), c.ok);
        if (c.name[0] != '\0') {
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(address, c.address);
            EXPECT_EQ(length, c.length);
        }
    }
}

// ParseNumber has no error channel here: a refused text gives 0, the same as a written zero. A
// caller for whom 0 is a valid value cannot tell the two apart from the result.
TEST(DescriptionUrl, ParseNumberDecimalHexAndRefusals)
{
    // The largest accepted value is 0xFFFFFFFF. 4294967296 is one more, the same number as
    // 0x100000000, and both spellings give 0 instead of wrapping. A leading blank is skipped, but
    // a sign is refused, even a plus and even behind the hexadecimal prefix.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"10000", 10000},
        {"0x10000", 0x10000},
        {"0x4a2", 0x4A2},
        {"0x4A2", 0x4A2},
        {"0xFFFFFFFF", 0xFFFFFFFFu},
        {" 42", 42},
        {"0x0x10000", 0},   // a doubled prefix: the number ends at the second x
        {"0x100000000", 0}, // does not fit in 32 bits
        {"4294967296", 0},
        {"-1", 0}, // stream extraction would wrap it to the largest value
        {"+7", 0},
        {"0x-1", 0},
        {"abc", 0},
        {"0x", 0},
        {"", 0},
        {"0X10", 0}, // only the lower-case prefix selects hexadecimal
    };
    // The quotes in the message keep the empty text and the one with a leading blank readable when
    // a row fails.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseNumber(text), expected) << '"' << text << '"';
}

// The check works on the text of the path alone; none of these files is created. Slash and
// backslash both separate components, a leading separator makes the path absolute, and "$(" is
// refused because a variable could expand to a place outside the folder.
TEST(DescriptionUrl, CameraPathsStayInsideTheGenICamFolder)
{
    // "vendor/../../x.xml" goes down one folder and up two, so it ends above the start.
    // "vendor/.." climbs no higher than the folder itself and is still expected to be refused.
    const std::pair<const char*, bool> cases[] = {
        {"vendor/camera.xml", true},
        {"generic/gigevisionmandatory.xml", true},
        {"camera..v2.xml", true}, // ".." inside a name is no component
        {"./camera.xml", true},
        {"../camera.xml", false},
        {"../../../../etc/x.xml", false},
        {"vendor/../../x.xml", false},
        {"vendor/..", false},
        {"vendor\\..\\..\\x.xml", false},
        {"/etc/x.xml", false},
        {"\\etc\\x.xml", false},
        {"$(HOME)/x.xml", false},
        {"vendor/$(ovra_root)/x.xml", false},
        {"", false},
    };
    for (const auto& [path, contained] : cases)
        EXPECT_EQ(IsContainedDescriptionPath(path), contained) << path;
}

TEST(DescriptionUrl, ExtensionIsWhatFollowsTheLastDot)
{
    std::string extension;
    EXPECT_TRUE(GetExtension("vendor/camera.v2.zip", extension));
    EXPECT_EQ(extension, "zip");
    // A trailing dot counts as having an extension, an empty one, so a true result alone does not
    // promise usable text. The variable still holds "zip" from the call before, which shows that
    // it is overwritten.
    EXPECT_TRUE(GetExtension("camera.", extension));
    EXPECT_EQ(extension, "");
    EXPECT_FALSE(GetExtension("camera", extension));
}

// The version is major times ten plus minor, so major 2 and minor 1 give 21, in either attribute
// order. Without a usable major digit the whole result falls back to 10: major "x" with minor 1
// gives 10, not 11.
TEST(DescriptionUrl, SchemaVersionOfText)
{
    const std::pair<const char*, std::uint16_t> cases[] = {
        {"<RegisterDescription SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\">", 11},
        {"<RegisterDescription SchemaMajorVersion=\"1\" SchemaMinorVersion=\"0\">", 10},
        {"<RegisterDescription SchemaMinorVersion=\"1\" SchemaMajorVersion=\"2\">", 21},
        {"<RegisterDescription ModelName=\"x\">", 10},
        {"<RegisterDescription SchemaMajorVersion=\"x\" SchemaMinorVersion=\"1\">", 10},
        {"<RegisterDescription SchemaMajorVersion = \"1\">", 10},
        {"SchemaMajorVersion=\"", 10}, // the digit would lie past the end
        {"", 10},
    };
    for (const auto& [text, version] : cases)
        EXPECT_EQ(SchemaVersionOfText(text), version) << text;
}

TEST(DescriptionUrl, ManifestFileFormatIsBitsTenToFifteen)
{
    EXPECT_EQ(ManifestFileFormat(1u << 10), kManifestFormatZip);
    // All six bits of the field are set: 0xFC00 shifted right by ten is 0x3F, the largest format
    // number the field can hold.
    EXPECT_EQ(ManifestFileFormat(0x0000FC00u), 0x3Fu);
    // Byte 29 of the record holds bits 8 to 15: bits 8 and 9 are no format.
    EXPECT_EQ(ManifestFileFormat(0x00000300u), 0u);
    // Every bit outside the field is set here, above it as well as below. A plain shift without a
    // mask would return the upper half too.
    EXPECT_EQ(ManifestFileFormat(0xFFFF03FFu), 0u);
}

struct ChunkCase
{
    // The pieces are pairs of offset and size in the order in which they must be requested.
    // Offsets count from the start of the file, so the callback has to add the base address
    // itself.
    std::uint64_t total;
    std::uint32_t chunk;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> pieces;
};

TEST(DescriptionUrl, ReadInChunksCoversTheWholeSize)
{
    // 0x4A2 is 1186, which splits into 536, 536 and 114. A total of 1072 is an exact multiple and
    // must not produce an empty third piece. A total of 0 succeeds without calling the callback.
    const ChunkCase cases[] = {
        {0x4A2, kGevMemoryChunk, {{0, 536}, {536, 536}, {1072, 114}}},
        {1072, kGevMemoryChunk, {{0, 536}, {536, 536}}},
        {4, kGevMemoryChunk, {{0, 4}}},
        {0, kGevMemoryChunk, {}},
        // A manifest file of 64 KiB and more is read whole, not modulo 65,536.
        {65536, kU3VMemoryChunk, {{0, 65532}, {65532, 4}}},
        {200000, kU3VMemoryChunk, {{0, 65532}, {65532, 65532}, {131064, 65532}, {196596, 3404}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        std::vector<std::pair<std::uint64_t, std::uint32_t>> seen;
        EXPECT_TRUE(ReadInChunks(c.total, c.chunk, [&](std::uint64_t offset, std::uint32_t size) {
            seen.emplace_back(offset, size);
            return true;
        }));
        EXPECT_EQ(seen, c.pieces);
    }
}

TEST(DescriptionUrl, ReadInChunksStopsAtTheFirstFailedPiece)
{
    int calls = 0;
    // The callback accepts the first piece and refuses the second. 2000 bytes would take four
    // pieces of 536, so a count of 2 proves that nothing is requested after a failure.
    EXPECT_FALSE(ReadInChunks(2000, 536, [&](std::uint64_t, std::uint32_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
    // A chunk size of 0 would never move the offset forward, so the function has to return false
    // instead of looping, even though this callback accepts everything.
    EXPECT_FALSE(ReadInChunks(10, 0, [&](std::uint64_t, std::uint32_t) { return true; }));
}

// ---------------------------------------------------------------------------
// Single-entry ZIP unpacking.

const std::string kText = "<RegisterDescription SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\">"
                          "a description long enough to be worth deflating, deflating, deflating"
                          "</RegisterDescription>";

Entry ZipEntry(const std::string& name, const std::string& data)
{
    Entry entry;
    entry.name = name;
    entry.data = data;
    return entry;
}

EUnzipResult Unzip(const Archive& archive, std::string& text)
{
    // An empty archive may hand over a null pointer with size 0, since data() of an empty vector
    // need not point anywhere. The cast to 32 bits loses nothing for the small archives made here.
    return UnzipSingleEntry(archive.bytes.data(), static_cast<std::uint32_t>(archive.bytes.size()), text);
}

TEST(DescriptionUrl, UnzipsTheOnlyEntryStoredOrDeflated)
{
    for (bool deflate : {true, false}) {
        Entry entry = ZipEntry("camera.xml", kText);
        entry.deflate = deflate;
        // The old content shows that a successful call replaces the text instead of appending to
        // it.
        std::string text = "stale";
        EXPECT_EQ(Unzip(ziptest::Build({entry}), text), EUnzipResult::Ok);
        EXPECT_EQ(text, kText);
    }
}

struct BrokenZipCase
{
    const char* what;
    // The archive is built when its row runs, so each case starts from a fresh one and damages its
    // own copy.
    std::function<Archive()> build;
    EUnzipResult expected;
};

TEST(DescriptionUrl, BrokenArchivesFailWithTheirReason)
{
    const BrokenZipCase cases[] = {
        {"two entries",
         [] {
             // Both entries are sound on their own, so their number alone decides the result.
             return ziptest::Build({ZipEntry("a.xml", kText), ZipEntry("b.xml", kText)});
         },
         EUnzipResult::NotOneEntry},
        {"no entry", [] { return ziptest::Build({}); }, EUnzipResult::NotOneEntry},
        {"not an archive",
         [] {
             Archive a;
             a.bytes.assign(200, 'x');
             return a;
         },
         EUnzipResult::NotAnArchive},
        {"empty", [] { return Archive{}; }, EUnzipResult::NotAnArchive},
        {"wrong CRC",
         [] {
             Archive a = ziptest::Build({ZipEntry("camera.xml", kText)});
             // A ZIP archive stores the CRC twice, in the local header and in the central
             // directory. Flipping the same bit in both keeps the copies in agreement, so the
             // failure can only come from comparing them with the unpacked data.
             a.Put32(a.local[0] + field::kLocalCrc, a.Get32(a.local[0] + field::kLocalCrc) ^ 1);
             a.Put32(a.central[0] + field::kCentralCrc, a.Get32(a.central[0] + field::kCentralCrc) ^ 1);
             return a;
         },
         EUnzipResult::Corrupt},
        {"deflate stream destroyed",
         [] {
             Archive a = ziptest::Build({ZipEntry("camera.xml", kText)});
             // The compressed data starts behind the fixed part of the local header and the file
             // name. With the 30 bytes that the ZIP format gives the header and the 10 letters of
             // "camera.xml", that is 40 bytes after the header's start.
             const std::size_t data = a.local[0] + field::kLocalHeaderSize + std::string("camera.xml").size();
             // A deflate stream that starts with 0xFF announces block type 3, which the format
             // reserves, so inflating fails on the first block.
             for (std::size_t i = data; i < data + 8; ++i)
                 a.bytes[i] = 0xFF;
             return a;
         },
         EUnzipResult::Corrupt},
        {"entry larger than it claims",
         [] {
             Archive a = ziptest::Build({ZipEntry("camera.xml", kText)});
             // The headers promise ten bytes fewer than the data yields. A text sized by that
             // promise would be too small, so the surplus has to end in Corrupt and not in a text
             // that is cut short.
             const std::uint32_t shorter = static_cast<std::uint32_t>(kText.size() - 10);
             a.Put32(a.local[0] + field::kLocalUncompressed, shorter);
             a.Put32(a.central[0] + field::kCentralUncompressed, shorter);
             return a;
         },
         EUnzipResult::Corrupt},
        // The size the archive claims is checked before it sizes the text.
        {"claims more than the cap",
         [] {
             Archive a = ziptest::Build({ZipEntry("camera.xml", kText)});
             a.Put32(a.local[0] + field::kLocalUncompressed, kMaxDescriptionSize + 1);
             a.Put32(a.central[0] + field::kCentralUncompressed, kMaxDescriptionSize + 1);
             return a;
         },
         EUnzipResult::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "stale";
        EXPECT_EQ(Unzip(c.build(), text), c.expected);
        // A failure empties the text, so a caller that overlooks the result cannot go on with the
        // content of an earlier load.
        EXPECT_TRUE(text.empty());
    }
}

TEST(DescriptionUrl, UnzipsAFileAndRefusesAMissingOne)
{
    // The process id keeps test processes that run at the same time from sharing one file.
    const std::string path = "/tmp/ovra-description-url-" + std::to_string(::getpid()) + ".zip";
    const Archive archive = ziptest::Build({ZipEntry("camera.xml", kText)});
    {
        // The stream lives in its own block because its destructor flushes and closes the file.
        // Without that, the unpacker could find an incomplete archive.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(archive.bytes.data()),
                  static_cast<std::streamsize>(archive.bytes.size()));
    }
    std::string text;
    EXPECT_EQ(UnzipSingleEntryFile(path, text), EUnzipResult::Ok);
    EXPECT_EQ(text, kText);
    std::remove(path.c_str());
    // A file that cannot be opened has no result of its own here; it is reported like bytes that
    // are no archive. The text still held the description from the first call, so it must have
    // been emptied.
    EXPECT_EQ(UnzipSingleEntryFile(path, text), EUnzipResult::NotAnArchive);
    EXPECT_TRUE(text.empty());
}

// ---------------------------------------------------------------------------
// Reading a description file from device memory, over a byte map standing in
// for the camera.

class CFakeMemory
{
public:
    CFakeMemory(std::uint64_t base, std::vector<std::uint8_t> bytes) : m_base(base), m_bytes(std::move(bytes)) {}

    // The returned function keeps a pointer to this object and writes into its list of reads, so
    // the object must outlive the reader and stay where it is.
    MemoryReader Reader()
    {
        return [this](std::uint64_t address, std::uint16_t length, std::uint8_t* data) {
            reads.emplace_back(address, length);
            // The read is recorded before this check, so refused reads count too, and the list has
            // at least one element, which is why a failAtRead of 0 never matches. Testing address
            // < m_base first keeps the subtraction after it from wrapping around.
            if (reads.size() == failAtRead || address < m_base || address - m_base + length > m_bytes.size())
                return false;
            std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(address - m_base), length, data);
            return true;
        };
    }

    std::vector<std::pair<std::uint64_t, std::uint16_t>> reads;
    std::size_t failAtRead = 0; // 1-based; 0 never

private:
    std::uint64_t m_base;
    std::vector<std::uint8_t> m_bytes;
};

std::vector<std::uint8_t> ToBytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// A text of the given size that does not compress to nothing.
std::string LargeText(std::size_t size)
{
    std::string text = kText;
    // A fixed seed gives the same letters in every run, so a failure can be repeated. The letter
    // comes from the upper bits of x, because the low bits of such a generator repeat after few
    // steps.
    for (std::uint32_t x = 12345; text.size() < size;) {
        x = x * 1103515245u + 12345u;
        text.push_back(static_cast<char>('a' + (x >> 16) % 26));
    }
    text.resize(size);
    return text;
}

TEST(DescriptionFile, ManifestFilesOf64KiBAndMoreAreReadWhole)
{
    const std::uint64_t base = 0x100000000ull; // USB3 Vision addresses are 64-bit
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped ? "zipped" : "plain");
        const std::string description = LargeText(200000);
        Entry entry = ZipEntry("camera.xml", description);
        entry.deflate = false; // stored: the archive itself is over 64 KiB
        const std::vector<std::uint8_t> file = zipped ? ziptest::Build({entry}).bytes : ToBytes(description);
        // More than three times 65536 makes a size cut to 16 bits show clearly: of 200000 bytes
        // only 3392 would be left.
        ASSERT_GT(file.size(), 65536u * 3);
        CFakeMemory memory(base, file);
        std::string text, problem;

        ASSERT_TRUE(ReadDescriptionFile(base, static_cast<std::uint32_t>(file.size()), zipped, kU3VMemoryChunk,
                                        memory.Reader(), text, problem));
        EXPECT_EQ(text, description);
        EXPECT_EQ(problem, "");
        // Each read must begin where the one before ended, and the last must end with the file.
        // Together this rules out gaps, overlaps and surplus bytes. The plain file takes reads of
        // 65532, 65532, 65532 and 3404 bytes.
        std::uint64_t next = base;
        for (const auto& [address, length] : memory.reads) {
            EXPECT_EQ(address, next);
            EXPECT_LE(length, kU3VMemoryChunk);
            next += length;
        }
        EXPECT_EQ(next, base + file.size());
    }
}

TEST(DescriptionFile, GigEVisionFileInPiecesOf536)
{
    const std::string description = LargeText(0x4A2);
    CFakeMemory memory(0x10000, ToBytes(description));
    std::string text, problem;
    ASSERT_TRUE(ReadDescriptionFile(0x10000, 0x4A2, false, kGevMemoryChunk, memory.Reader(), text, problem));
    EXPECT_EQ(text, description);
    // 536 is 0x218, so the pieces start at 0x10000, 0x10218 and 0x10430. The last asks for exactly
    // 114 bytes: the reader receives the true length, without rounding.
    EXPECT_EQ(memory.reads,
              (std::vector<std::pair<std::uint64_t, std::uint16_t>>{{0x10000, 536}, {0x10218, 536}, {0x10430, 114}}));
}

TEST(DescriptionFile, FailuresAndTheirProblems)
{
    Archive corrupt = ziptest::Build({ZipEntry("camera.xml", kText)});
    corrupt.Put32(corrupt.local[0] + field::kLocalCrc, corrupt.Get32(corrupt.local[0] + field::kLocalCrc) ^ 1);
    corrupt.Put32(corrupt.central[0] + field::kCentralCrc, corrupt.Get32(corrupt.central[0] + field::kCentralCrc) ^ 1);
    const struct
    {
        const char* what;
        std::vector<std::uint8_t> file;
        std::uint32_t size; // 0: the file's
        bool zipped;
        std::size_t failAtRead;
        // A failed read returns false with an empty problem, while a refused size or archive gives
        // its reason here. That is how a caller can tell the two kinds of failure apart.
        std::string problem;
        // The number of reads shows when the failure is noticed. The cap is checked before the
        // first read, and an archive is judged after its bytes have arrived. A request for 4000
        // bytes fails at its first piece, which already runs past the short text.
        std::size_t reads;
    } cases[] = {
        {"two-entry zip", ziptest::Build({ZipEntry("a.xml", kText), ZipEntry("b.xml", kText)}).bytes, 0, true, 0,
         "the archive does not hold exactly one file", 1},
        {"corrupt zip", corrupt.bytes, 0, true, 0, "the archived file is corrupt (inflate or CRC-32 failure)", 1},
        {"plain text read as zip", ToBytes(kText), 0, true, 0, "not a readable ZIP archive", 1},
        {"over the cap",
         {},
         kMaxDescriptionSize + 1,
         false,
         0,
         "the file of 16777217 bytes is too large (the limit is 16777216 bytes)",
         0},
        {"second piece unreadable", ToBytes(LargeText(2000)), 0, false, 2, "", 2},
        {"beyond the memory", ToBytes(kText), 4000, false, 0, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CFakeMemory memory(0x10000, c.file);
        memory.failAtRead = c.failAtRead;
        std::string text = "untouched", problem;
        const std::uint32_t size = c.size != 0 ? c.size : static_cast<std::uint32_t>(c.file.size());
        EXPECT_FALSE(ReadDescriptionFile(0x10000, size, c.zipped, kGevMemoryChunk, memory.Reader(), text, problem));
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(memory.reads.size(), c.reads);
    }
    // A camera that answers each read just in time must not hold the
    // download for longer than its budget: a deadline that has passed stops
    // it before the next read, and says how far it came.
    {
        CFakeMemory memory(0x10000, ToBytes(LargeText(2000)));
        std::string text = "untouched", problem;
        EXPECT_FALSE(ReadDescriptionFile(0x10000, 2000, false, kGevMemoryChunk, memory.Reader(), text, problem,
                                         std::chrono::steady_clock::now() - std::chrono::seconds(1)));
        EXPECT_EQ(problem, "the download ran past its time budget after 0 of 2000 bytes");
        EXPECT_TRUE(memory.reads.empty());
    }
    // A file that would run past the end of the 64-bit address space.
    CFakeMemory memory(0, {});
    std::string text, problem;
    EXPECT_FALSE(
        ReadDescriptionFile(~std::uint64_t{0} - 10, 100, false, kU3VMemoryChunk, memory.Reader(), text, problem));
    // Starting at 2^64 - 11, only 11 of the 100 bytes fit below the top of the address space. This
    // memory is empty and would refuse a read as well, so only the missing read shows that the
    // range was checked beforehand.
    EXPECT_TRUE(memory.reads.empty());
}

} // namespace
} // namespace ovra
