// Tests of the ZIP reader over archives built in the test: round trips of
// every entry form, a table of corruptions, argument checks, name cleaning,
// attributes and times, encryption, files on disk and extraction to paths.
#include "zip/ZipReader.h"

#include "ZipTestHandle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

using namespace ovra;
using ziptest::Archive;
using ziptest::Entry;
using ziptest::Handle;
using ziptest::MakeEntry;
using ziptest::OpenMemory;
namespace field = ziptest::field;

namespace {

// About 11,600 bytes of repetitive XML that deflates well: 200 features with the values 0, 7, 14
// up to 1393. The text is the same on each call, and the corruption table relies on that when it
// builds the text a second time to compute a CRC.
std::string DescriptionText()
{
    std::ostringstream text;
    text << "<?xml version=\"1.0\"?>\n<RegisterDescription SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\">\n";
    for (int i = 0; i < 200; ++i)
        text << "  <Integer Name=\"Feature" << i << "\"><Value>" << i * 7 << "</Value></Integer>\n";
    text << "</RegisterDescription>\n";
    return text.str();
}

// The fixed seed makes the bytes the same in every run, so a failure can be repeated. Random bytes
// don't shrink under deflate, so 100000 of them stay about that long as compressed input, where
// the XML would collapse to a fraction of its size.
std::string RandomText(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (char& c : text)
        c = static_cast<char>(random());
    return text;
}

// Index -1 asks for the archive as a whole, and the info's index field then holds the number of
// entries instead of a position. The check is an EXPECT because gtest's ASSERT macros can't be
// used in a function that returns a value.
std::int32_t EntryCount(ZipHandle* handle)
{
    ZipEntryInfo info;
    EXPECT_EQ(ZipGetEntry(handle, -1, &info), ZR_OK);
    return info.index;
}

// Extracts entry index into a buffer of exactly its size.
std::string Extract(ZipHandle* handle, std::int32_t index, ZipResult* result)
{
    // Asking for the info first gives the buffer size and also closes an entry left half read, so
    // the extraction starts at the first byte.
    ZipEntryInfo info;
    *result = ZipGetEntry(handle, index, &info);
    if (*result != ZR_OK)
        return {};
    // The size comes from the archive's headers. The buffer has no spare byte, so the reader has
    // to report ZR_OK, not ZR_MORE, when the data just fits. An empty entry passes a null pointer
    // with length 0. After a failure the returned text means nothing, and callers go by the
    // result.
    std::string text(info.uncompressedSize, '\0');
    *result = ZipExtractEntry(handle, index, text.empty() ? nullptr : &text[0], info.uncompressedSize);
    return text;
}

// Also takes ZR_RECENT, which stands for the calling thread's latest result, so a failed open can
// be explained without a code at hand.
std::string TextOf(ZipResult code)
{
    char buffer[128];
    ZipResultText(code, buffer, sizeof buffer);
    return buffer;
}

// ---------------------------------------------------------------------------

struct RoundTrip
{
    const char* what;
    std::vector<Entry> entries;
    std::string comment;
    // Bytes put in front of the first local header.
    std::string prefix;
};

// Each row must open and give back its entries unchanged. The rows differ in one respect at a
// time, so the name of a failing row points at the feature that broke.
std::vector<RoundTrip> RoundTrips()
{
    const std::string xml = DescriptionText();
    Entry descriptor = MakeEntry("camera.xml", xml);
    // With a data descriptor, the ZIP format lets the CRC and sizes follow the data, so the reader
    // can't demand that the local header hold the same values as the central one.
    descriptor.dataDescriptor = true;
    Entry storedDescriptor = MakeEntry("camera.xml", xml, false);
    storedDescriptor.dataDescriptor = true;
    // The two long comments sit on either side of a search limit. The end record is 22 bytes, so a
    // comment of 65513 makes a tail of exactly 65535 bytes, while a comment of 65535 puts the
    // record's signature 65557 bytes before the end. A backward search over just the last 65535
    // bytes would miss the second.
    return {
        {"one deflated entry", {MakeEntry("camera.xml", xml)}, "", ""},
        {"one stored entry", {MakeEntry("camera.xml", xml, false)}, "", ""},
        {"deflated with data descriptor", {descriptor}, "", ""},
        {"stored with data descriptor", {storedDescriptor}, "", ""},
        {"2000-byte comment", {MakeEntry("camera.xml", xml)}, std::string(2000, 'c'), ""},
        {"longest comment", {MakeEntry("camera.xml", xml)}, std::string(65535 - 22, 'c'), ""},
        {"comment as long as its 16-bit length allows", {MakeEntry("camera.xml", xml)}, std::string(65535, 'c'), ""},
        {"junk before the archive", {MakeEntry("camera.xml", xml)}, "", RandomText(777, 1)},
        {"compressed data over several input blocks", {MakeEntry("noise.bin", RandomText(100000, 2))}, "", ""},
        {"stored data over several input blocks", {MakeEntry("noise.bin", RandomText(40000, 3), false)}, "", ""},
        {"two entries", {MakeEntry("a.xml", xml), MakeEntry("b.txt", "second entry", false)}, "", ""},
        {"empty entry", {MakeEntry("empty.xml", "", false)}, "", ""},
    };
}

TEST(ZipReaderRoundTrip, EveryEntryComesBackExactly)
{
    for (const RoundTrip& trip : RoundTrips()) {
        SCOPED_TRACE(trip.what);
        const Archive archive = ziptest::Build(trip.entries, trip.comment, trip.prefix);
        Handle handle = OpenMemory(archive);
        // Fatal, because the calls below need an open handle. The text of the recent result is the
        // only clue to why an open failed, as the open itself returns just null.
        ASSERT_NE(handle, nullptr) << TextOf(ZR_RECENT);
        EXPECT_TRUE(ZipIsHandle(handle.get()));
        ASSERT_EQ(EntryCount(handle.get()), static_cast<std::int32_t>(trip.entries.size()));
        // Last entry first, so the cursor also has to go back.
        for (std::size_t i = trip.entries.size(); i-- > 0;) {
            ZipEntryInfo info;
            ASSERT_EQ(ZipGetEntry(handle.get(), static_cast<std::int32_t>(i), &info), ZR_OK);
            EXPECT_EQ(info.index, static_cast<std::int32_t>(i));
            EXPECT_STREQ(info.name, trip.entries[i].name.c_str());
            EXPECT_EQ(info.uncompressedSize, trip.entries[i].data.size());
            // Starts as an error so that the ZR_OK expected below must have been written by the
            // extraction.
            ZipResult result = ZR_ARGS;
            EXPECT_EQ(Extract(handle.get(), static_cast<std::int32_t>(i), &result), trip.entries[i].data);
            EXPECT_EQ(result, ZR_OK) << TextOf(result);
            // Success has to be recorded too, or an older error would still be reported as the
            // most recent result.
            EXPECT_EQ(ZipMostRecentResult(), ZR_OK);
        }
    }
}

// The reader keeps its place in an entry between two extractions of the same index. Here the first
// call takes bytes 0 to 999 and the second starts at byte 1000. No ZipGetEntry may come between
// them, since that would start the entry over.
TEST(ZipReaderRoundTrip, SmallBufferDeliversTheRestOnTheNextCall)
{
    const std::string xml = DescriptionText();
    for (bool deflate : {true, false}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        const Archive archive = ziptest::Build({MakeEntry("camera.xml", xml, deflate)});
        Handle handle = OpenMemory(archive);
        ASSERT_NE(handle, nullptr);
        std::string first(1000, '\0');
        ASSERT_EQ(ZipExtractEntry(handle.get(), 0, &first[0], 1000), ZR_MORE);
        EXPECT_EQ(TextOf(ZR_RECENT), "Still more data to unzip");
        // Larger than needed by 1000 bytes: the second call must stop at the end of the entry and
        // report ZR_OK although the buffer isn't full.
        std::string rest(xml.size(), '\0');
        ASSERT_EQ(ZipExtractEntry(handle.get(), 0, &rest[0], static_cast<std::uint32_t>(rest.size())), ZR_OK);
        // Drops the 1000 unused bytes at the end, so that both pieces together have the length of
        // the original.
        rest.resize(xml.size() - 1000);
        EXPECT_EQ(first + rest, xml);
    }
}

TEST(ZipReaderRoundTrip, GetEntryClosesTheOpenEntrySoExtractionStartsOver)
{
    const std::string xml = DescriptionText();
    const Archive archive = ziptest::Build({MakeEntry("camera.xml", xml)});
    Handle handle = OpenMemory(archive);
    ASSERT_NE(handle, nullptr);
    // Ten bytes leave the entry open in the middle. If the ZipGetEntry inside Extract kept that
    // position, the text below would begin at byte 10 and the comparison would fail.
    char head[10];
    ASSERT_EQ(ZipExtractEntry(handle.get(), 0, head, sizeof head), ZR_MORE);
    ZipResult result = ZR_ARGS;
    EXPECT_EQ(Extract(handle.get(), 0, &result), xml);
    EXPECT_EQ(result, ZR_OK);
}

// ---------------------------------------------------------------------------

enum class Stage { Open, Entry, Extract };

struct Corruption
{
    const char* what;
    // Whether the archive's single entry is deflated or stored. Some damage shows in just one
    // form: a stored entry must have equal sizes, and a deflated one must hold a valid stream.
    bool deflate;
    // Damages a finished archive in place, using the offsets recorded when it was built. It may
    // also shorten the bytes.
    std::function<void(Archive&)> mutate;
    // The first call that must fail. The calls before it have to succeed, so a row also proves
    // that the damage isn't reported too early.
    Stage stage;
    ZipResult expected;
    std::int32_t index = 0; // the entry the stage looks at
};

// Offset of the first entry's data: the fixed part of the local header plus the name. It leaves no
// room for extra data, so it holds just for entries without any.
std::size_t DataStart(const Archive& a, const std::string& name)
{
    return a.local[0] + field::kLocalHeaderSize + name.size();
}

// Writes one value to the first entry's local and central header. The reader compares the two when
// the entry is looked up, so changing one alone fails there with ZR_CORRUPT. Changing both alike
// gets past that comparison and lets the damage reach the extraction.
void SetBoth32(Archive& a, std::size_t localField, std::size_t centralField, std::uint32_t value)
{
    a.Put32(a.local[0] + localField, value);
    a.Put32(a.central[0] + centralField, value);
}

// Rows come in the order of their stages: open, entry lookup, extraction. Each damages one thing
// and leaves the rest consistent, so that an earlier check doesn't hide the one the row is meant
// for.
std::vector<Corruption> Corruptions()
{
    using A = Archive;
    // Must match the name the test gives its entry, since DataStart counts its length. The lambdas
    // capture it by value because they are called after this function has returned.
    const std::string name = "camera.xml";
    return {
        {"shorter than five bytes", true, [](A& a) { a.bytes.resize(4); }, Stage::Open, ZR_NOFILE},
        {"empty block", true, [](A& a) { a.bytes.clear(); }, Stage::Open, ZR_NOFILE},
        {"no end record", true, [](A& a) { a.Put32(a.end, 0); }, Stage::Open, ZR_NOFILE},
        {"end record cut short", true, [](A& a) { a.bytes.resize(a.end + 10); }, Stage::Open, ZR_NOFILE},
        {"truncated archive", true, [](A& a) { a.bytes.resize(a.bytes.size() / 2); }, Stage::Open, ZR_NOFILE},
        {"second disk", true, [](A& a) { a.Put16(a.end + field::kEndThisDisk, 1); }, Stage::Open, ZR_NOFILE},
        {"entry counts disagree", true, [](A& a) { a.Put16(a.end + field::kEndEntriesHere, 2); }, Stage::Open,
         ZR_NOFILE},
        {"central directory past the end", true, [](A& a) { a.Put32(a.end + field::kEndCentralOffset, 0xFFFFFF00); },
         Stage::Open, ZR_NOFILE},
        {"central directory offset and size wrap in 32 bits", true,
         [](A& a) {
             // In 32 bits 0xFFFFFFF0 + 0x20 wraps round to 0x10, which looks like a place inside
             // the archive. The bounds check passes by mistake unless it adds in a wider type or
             // compares without adding.
             a.Put32(a.end + field::kEndCentralOffset, 0xFFFFFFF0);
             a.Put32(a.end + field::kEndCentralSize, 0x20);
         },
         Stage::Open, ZR_NOFILE},
        {"central header signature broken", true, [](A& a) { a.bytes[a.central[0]] ^= 0xFF; }, Stage::Entry,
         ZR_CORRUPT},
        {"more entries than headers", true,
         [](A& a) {
             // Both counts, for this disk and in total, go up to 2 together. If they differed, the
             // open would already fail, as in the row on disagreeing counts. Entry 1 is then a
             // valid index with no central header behind it.
             a.Put16(a.end + field::kEndEntriesHere, 2);
             a.Put16(a.end + field::kEndEntriesHere + 2, 2);
         },
         Stage::Entry, ZR_CORRUPT, 1},
        {"local signature broken", true, [](A& a) { a.bytes[a.local[0]] ^= 0xFF; }, Stage::Entry, ZR_CORRUPT},
        {"local method differs", true, [](A& a) { a.Put16(a.local[0] + field::kLocalMethod, 0); }, Stage::Entry,
         ZR_CORRUPT},
        {"unknown method in both headers", true,
         [](A& a) {
             // The same method in both headers passes the comparison between them, so what gets
             // refused is the method itself, neither stored (0) nor deflated (8).
             a.Put16(a.local[0] + field::kLocalMethod, 12);
             a.Put16(a.central[0] + field::kCentralMethod, 12);
         },
         Stage::Entry, ZR_CORRUPT},
        {"local name length differs", true,
         [name](A& a) { a.Put16(a.local[0] + field::kLocalNameLength, static_cast<std::uint16_t>(name.size() + 1)); },
         Stage::Entry, ZR_CORRUPT},
        {"local CRC differs", true, [](A& a) { a.Put32(a.local[0] + field::kLocalCrc, 0x12345678); }, Stage::Entry,
         ZR_CORRUPT},
        {"local sizes differ", false, [](A& a) { a.Put32(a.local[0] + field::kLocalUncompressed, 1); }, Stage::Entry,
         ZR_CORRUPT},
        {"local header past the end", true,
         [](A& a) { a.Put32(a.central[0] + field::kCentralLocalOffset, 0x7FFFFFF0); }, Stage::Entry, ZR_CORRUPT},
        {"local extra data past the end", true, [](A& a) { a.Put16(a.local[0] + field::kLocalExtraLength, 0xFFFF); },
         Stage::Entry, ZR_READ},
        {"bad deflate stream", true, [name](A& a) { a.bytes[DataStart(a, name)] = 0xFF; }, Stage::Extract, ZR_FLATE},
        {"CRC differs from the data", true,
         [](A& a) { SetBoth32(a, field::kLocalCrc, field::kCentralCrc, a.Get32(a.local[0] + field::kLocalCrc) ^ 1); },
         Stage::Extract, ZR_FLATE},
        {"stored data shorter than its size", false,
         [](A& a) { SetBoth32(a, field::kLocalCompressed, field::kCentralCompressed, 10); }, Stage::Extract, ZR_FLATE},
        {"compressed size past the end", false,
         [](A& a) { SetBoth32(a, field::kLocalCompressed, field::kCentralCompressed, 0x7FFFFFFF); }, Stage::Extract,
         ZR_FLATE},
        {"deflate stream shorter than the declared size", true,
         [](A& a) {
             // The stream ends 100 bytes before the declared size is reached. The reader must
             // report an error then, not ZR_OK with a short result or ZR_MORE without end.
             SetBoth32(a, field::kLocalUncompressed, field::kCentralUncompressed,
                       a.Get32(a.local[0] + field::kLocalUncompressed) + 100);
         },
         Stage::Extract, ZR_FLATE},
        {"declared size shorter than the data", true,
         [](A& a) {
             // The buffer is full one byte before the stream ends, and the CRC in the headers
             // still covers the whole text.
             SetBoth32(a, field::kLocalUncompressed, field::kCentralUncompressed,
                       a.Get32(a.local[0] + field::kLocalUncompressed) - 1);
         },
         Stage::Extract, ZR_FLATE},
        {"deflate stream goes on past the declared size, CRC of the shorter data", true,
         [](A& a) {
             // The same text as the test's entry, built again because the lambda gets just the
             // archive.
             const std::string xml = DescriptionText();
             // One byte less than the stream holds. With the CRC recomputed over this shorter
             // part, the CRC check passes, and the only sign of damage left is that the stream
             // hasn't ended when the declared size is reached.
             const std::uint32_t shorter = static_cast<std::uint32_t>(xml.size() - 1);
             SetBoth32(a, field::kLocalUncompressed, field::kCentralUncompressed, shorter);
             // zlib's CRC starts from 0, so a single call over the shorter text gives the complete
             // checksum.
             SetBoth32(a, field::kLocalCrc, field::kCentralCrc,
                       static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(xml.data()), shorter)));
         },
         Stage::Extract, ZR_FLATE},
        {"stored data longer than its size", false,
         [](A& a) {
             // One byte more of input than of output. For stored data the two sizes have to be
             // equal, so the entry is refused even though the text and its CRC are intact.
             SetBoth32(a, field::kLocalCompressed, field::kCentralCompressed,
                       a.Get32(a.local[0] + field::kLocalCompressed) + 1);
         },
         Stage::Extract, ZR_FLATE},
        {"compressed data cut short", true,
         [](A& a) { SetBoth32(a, field::kLocalCompressed, field::kCentralCompressed, 20); }, Stage::Extract, ZR_FLATE},
    };
}

TEST(ZipReaderCorruption, EveryCorruptionFailsAtItsStageWithItsCode)
{
    const std::string xml = DescriptionText();
    for (const Corruption& corruption : Corruptions()) {
        SCOPED_TRACE(corruption.what);
        // Built afresh for each row, so that one row's damage doesn't reach the next.
        Archive archive = ziptest::Build({MakeEntry("camera.xml", xml, corruption.deflate)});
        corruption.mutate(archive);
        Handle handle = OpenMemory(archive);
        if (corruption.stage == Stage::Open) {
            // A failed open gives no handle to ask, so the code has to come from the thread's most
            // recent result.
            EXPECT_EQ(handle, nullptr);
            EXPECT_EQ(ZipMostRecentResult(), corruption.expected);
            continue;
        }
        ASSERT_NE(handle, nullptr);
        ZipEntryInfo info;
        // The index matters where the count claims more entries than there are headers; the other
        // rows look at entry 0.
        const ZipResult entry = ZipGetEntry(handle.get(), corruption.index, &info);
        if (corruption.stage == Stage::Entry) {
            EXPECT_EQ(entry, corruption.expected) << TextOf(entry);
            continue;
        }
        // Damage meant for extraction must not show here, which confirms that both headers were
        // changed alike.
        ASSERT_EQ(entry, ZR_OK);
        // Sized from the declared size, so a failure can't be put down to a small buffer. The
        // extra byte keeps the pointer non-null even for a declared size of 0.
        std::vector<char> buffer(info.uncompressedSize + 1);
        EXPECT_EQ(ZipExtractEntry(handle.get(), 0, buffer.data(), info.uncompressedSize), corruption.expected);
        // Failing again, not hanging or succeeding, on a second try.
        EXPECT_EQ(ZipExtractEntry(handle.get(), 0, buffer.data(), info.uncompressedSize), corruption.expected);
    }
}

TEST(ZipReaderCorruption, MemoryReadsStayInsideTheBlock)
{
    // The archive sits at the start of a larger allocation whose tail is a
    // valid-looking copy; a reader running past the given length would find
    // data there instead of failing.
    const std::string xml = DescriptionText();
    Archive archive = ziptest::Build({MakeEntry("camera.xml", xml, false)});
    // Both sizes grow by the same 64 bytes in both headers. The header comparison passes, and the
    // entry isn't refused merely because a stored entry's two sizes differ.
    SetBoth32(archive, field::kLocalCompressed, field::kCentralCompressed, static_cast<std::uint32_t>(xml.size() + 64));
    SetBoth32(archive, field::kLocalUncompressed, field::kCentralUncompressed,
              static_cast<std::uint32_t>(xml.size() + 64));
    std::vector<std::uint8_t> block = archive.bytes;
    block.insert(block.end(), 4096, 'x');
    Handle handle(ZipOpenMemory(block.data(), static_cast<std::uint32_t>(archive.bytes.size()), nullptr));
    ASSERT_NE(handle, nullptr);
    // Starts as success, so the error expected below must come from the reader.
    ZipResult result = ZR_OK;
    Extract(handle.get(), 0, &result);
    EXPECT_EQ(result, ZR_FLATE);
}

// ---------------------------------------------------------------------------

TEST(ZipReaderArguments, IndexHandleAndKindChecks)
{
    const Archive archive = ziptest::Build({MakeEntry("camera.xml", "text")});
    Handle handle = OpenMemory(archive);
    ASSERT_NE(handle, nullptr);
    // Shared by the calls below; none of the refusals may depend on what an earlier call left in
    // it.
    ZipEntryInfo info;
    char buffer[16];
    std::int32_t index = 0;

    // -1 is a valid index for the lookup, where it means the whole archive, so -2 is the first
    // negative one to be refused. Index 1 is one past the single entry.
    EXPECT_EQ(ZipGetEntry(handle.get(), -2, &info), ZR_ARGS);
    EXPECT_EQ(ZipGetEntry(handle.get(), 1, &info), ZR_ARGS);
    EXPECT_EQ(ZipGetEntry(handle.get(), 0, nullptr), ZR_ARGS);
    // Extraction has no meaning for the whole archive, so here -1 is refused as well.
    EXPECT_EQ(ZipExtractEntry(handle.get(), -1, buffer, sizeof buffer), ZR_ARGS);
    EXPECT_EQ(ZipExtractEntry(handle.get(), 1, buffer, sizeof buffer), ZR_ARGS);
    // A null buffer is refused because the length isn't 0. With length 0 it is accepted, which is
    // how Extract reads an empty entry.
    EXPECT_EQ(ZipExtractEntry(handle.get(), 0, nullptr, 4), ZR_ARGS);
    EXPECT_EQ(TextOf(ZR_RECENT), "Caller: faulty arguments");

    // A null handle counts as a faulty argument, ZR_ARGS, while a handle of another kind gives
    // ZR_ZMODE below.
    EXPECT_EQ(ZipGetEntry(nullptr, 0, &info), ZR_ARGS);
    EXPECT_EQ(ZipExtractEntry(nullptr, 0, buffer, sizeof buffer), ZR_ARGS);
    EXPECT_EQ(ZipClose(nullptr), ZR_ARGS);
    EXPECT_FALSE(ZipIsHandle(nullptr));

    // Lives on the stack with a kind the reader doesn't accept. ZipClose must check the kind
    // before it frees anything, or it would free memory that was never on the heap.
    ZipHandle foreign;
    foreign.kind = 2;
    EXPECT_FALSE(ZipIsHandle(&foreign));
    EXPECT_EQ(ZipGetEntry(&foreign, 0, &info), ZR_ZMODE);
    EXPECT_EQ(ZipExtractEntry(&foreign, 0, buffer, sizeof buffer), ZR_ZMODE);
    EXPECT_EQ(ZipFindEntry(&foreign, "camera.xml", false, &index, &info), ZR_ZMODE);
    EXPECT_EQ(ZipSetBaseDirectory(&foreign, "/tmp"), ZR_ZMODE);
    EXPECT_EQ(ZipClose(&foreign), ZR_ZMODE);
    EXPECT_EQ(ZipMostRecentResult(), ZR_ZMODE);

    // The handle still works after all the refusals.
    ZipResult result = ZR_ARGS;
    EXPECT_EQ(Extract(handle.get(), 0, &result), "text");
    EXPECT_EQ(result, ZR_OK);
}

TEST(ZipReaderArguments, GetEntryClearsTheInfoBeforeChecking)
{
    ZipEntryInfo info;
    info.index = 7;
    info.uncompressedSize = 99;
    // Old values in the fields show that a refused call still clears the info. A caller that
    // ignores the result then sees an empty name and size 0 instead of the entry it asked for
    // last.
    std::snprintf(info.name, sizeof info.name, "stale");
    EXPECT_EQ(ZipGetEntry(nullptr, 0, &info), ZR_ARGS);
    EXPECT_EQ(info.index, 0);
    EXPECT_EQ(info.uncompressedSize, 0u);
    EXPECT_STREQ(info.name, "");
}

TEST(ZipReaderResults, TextsAndTruncation)
{
    // The texts are compared letter by letter, so a change of wording in the reader has to be made
    // here as well. The last row is a code outside the list, which must give the fallback text.
    const struct
    {
        ZipResult code;
        const char* text;
    } table[] = {
        {ZR_OK, "Success"},
        {ZR_NODUPH, "Culdn't duplicate handle"},
        {ZR_NOFILE, "Couldn't create/open file"},
        {ZR_NOALLOC, "Failed to allocate memory"},
        {ZR_WRITE, "Error writing to file"},
        {ZR_NOTFOUND, "File not found in the zipfile"},
        {ZR_MORE, "Still more data to unzip"},
        {ZR_CORRUPT, "Zipfile is corrupt or not a zipfile"},
        {ZR_READ, "Error reading file"},
        {ZR_TOOLARGE, "Entry or archive larger than allowed"},
        {ZR_PASSWORD, "Correct password required"},
        {ZR_ARGS, "Caller: faulty arguments"},
        {ZR_NOTMMAP, "Caller: can only get memory of a memory zipfile"},
        {ZR_MEMSIZE, "Caller: not enough space allocated for memory zipfile"},
        {ZR_FAILED, "Caller: there was a previous error"},
        {ZR_ENDED, "Caller: additions to the zip have already been ended"},
        {ZR_MISSIZE, "Zip-bug: the anticipated size turned out wrong"},
        {ZR_PARTIALUNZ, "Caller: the file had already been partially unzipped"},
        {ZR_ZMODE, "Caller: mixing creation and opening of zip"},
        {ZR_NOTINITED, "Zip-bug: internal initialisation not completed"},
        {ZR_SEEK, "Zip-bug: trying to seek the unseekable"},
        {ZR_NOCHANGE, "Zip-bug: tried to change mind, but not allowed"},
        {ZR_FLATE, "Zip-bug: an internal error during flation"},
        {0x123, "unknown zip result code"},
    };
    for (const auto& row : table)
        EXPECT_EQ(TextOf(row.code), row.text) << std::hex << row.code;

    // Filled with 'x' so that a missing terminator shows. Five bytes hold four letters and the
    // terminator, giving "Succ", while the return value is the full length of "Success", 7,
    // without the terminator.
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(ZipResultText(ZR_OK, small, sizeof small), 7u);
    EXPECT_STREQ(small, "Succ");
    // Null with size 0 just asks for the length.
    EXPECT_EQ(ZipResultText(ZR_OK, nullptr, 0), 7u);
    // With size 0 not even a terminator may be written, so the buffer must still hold the text of
    // the earlier call.
    EXPECT_EQ(ZipResultText(ZR_OK, small, 0), 7u);
    EXPECT_STREQ(small, "Succ");
}

TEST(ZipReaderResults, MostRecentResultBelongsToTheCallingThread)
{
    const Archive archive = ziptest::Build({MakeEntry("camera.xml", "text")});
    Handle handle = OpenMemory(archive);
    ASSERT_NE(handle, nullptr);
    ZipEntryInfo info;
    ASSERT_EQ(ZipGetEntry(handle.get(), 0, &info), ZR_OK);
    // Starts as ZR_OK, so the ZR_ARGS expected below proves that the other thread saw its own
    // failure. The join before the check makes reading the variable free of a data race.
    ZipResult otherThread = ZR_OK;
    std::thread([&otherThread] {
        ZipEntryInfo mine;
        ZipGetEntry(nullptr, 0, &mine);
        otherThread = ZipMostRecentResult();
    }).join();
    EXPECT_EQ(otherThread, ZR_ARGS);
    // The other thread failed after this thread's success. One result shared by the whole process
    // would now read ZR_ARGS.
    EXPECT_EQ(ZipMostRecentResult(), ZR_OK);
}

// ---------------------------------------------------------------------------

TEST(ZipReaderEntries, NamesAreCleaned)
{
    // Cleaning drops a drive and leading slashes, and cancels a directory against the ".." after
    // it, with either kind of slash. In "//x/../../y.xml" the first ".." cancels x and the second
    // has nothing left to cancel, so "../y.xml" remains. A cleaned name can therefore still point
    // out of a directory, and extraction to a path needs its own check.
    const struct
    {
        const char* stored;
        const char* reported;
    } table[] = {
        {"C:/dir/../file.xml", "file.xml"},
        {"/a/b.xml", "a/b.xml"},
        {"plain.xml", "plain.xml"},
        {"dir\\..\\file.xml", "file.xml"},
        {"d:\\x\\..\\y.xml", "y.xml"},
        {"a/..\\b.xml", "b.xml"},
        {"\\\\server\\share.xml", "server\\share.xml"},
        {"//x/../../y.xml", "../y.xml"},
        {"a/../../x.xml", "../x.xml"},
    };
    std::vector<Entry> entries;
    for (const auto& row : table)
        entries.push_back(MakeEntry(row.stored, "data", false));
    const Archive archive = ziptest::Build(entries);
    Handle handle = OpenMemory(archive);
    ASSERT_NE(handle, nullptr);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ZipEntryInfo info;
        ASSERT_EQ(ZipGetEntry(handle.get(), static_cast<std::int32_t>(i), &info), ZR_OK);
        // Entries were added in table order, so the entry index is also the row.
        EXPECT_STREQ(info.name, table[i].reported) << table[i].stored;
    }
}

TEST(ZipReaderEntries, AttributesFollowTheHostSystem)
{
    const struct
    {
        // The high byte names the host system and decides how the external attributes are read:
        // 0x031E has host 3, Unix, and 0x0014 has host 0, MS-DOS.
        std::uint16_t versionMadeBy;
        // Unix keeps its file mode in the upper 16 bits; the DOS attribute bits are in the lowest
        // byte.
        std::uint32_t external;
        // A Unix mode in either case. For DOS-like hosts just the directory bit 0x10 is carried
        // over, as 0x4000, which is 040000 in octal, the directory type. Read-only and archive
        // bits give 0.
        std::uint32_t attributes;
    } table[] = {
        {0x0014, 0x10, 0x4000},                     // MS-DOS directory
        {0x0014, 0x01, 0x0000},                     // MS-DOS read-only file
        {0x0B14, 0x10, 0x4000},                     // NTFS directory
        {0x0E14, 0x20, 0x0000},                     // VFAT archive bit only
        {0x031E, 0100644u << 16, 0100644},          // Unix file
        {0x031E, 0100444u << 16, 0100444},          // Unix read-only file
        {0x031E, 040755u << 16, 040755},            // Unix directory
        {0x031E, (0100644u << 16) | 0x10, 0100644}, // DOS bits ignored for Unix
    };
    std::vector<Entry> entries;
    for (const auto& row : table) {
        // Sharing one name does no harm, as the entries are looked up by index.
        Entry entry = MakeEntry("f", "", false);
        entry.versionMadeBy = row.versionMadeBy;
        entry.externalAttributes = row.external;
        entries.push_back(entry);
    }
    const Archive archive = ziptest::Build(entries);
    Handle handle = OpenMemory(archive);
    ASSERT_NE(handle, nullptr);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ZipEntryInfo info;
        ASSERT_EQ(ZipGetEntry(handle.get(), static_cast<std::int32_t>(i), &info), ZR_OK);
        EXPECT_EQ(info.attributes, table[i].attributes) << "row " << i;
    }
}

// Seconds since the epoch of a local date and time, as a DOS date means it.
std::int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets mktime find out whether daylight saving time applies on that date. Left at 0 it would
    // mean standard time, and a summer date would be an hour off in zones that change their
    // clocks.
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

TEST(ZipReaderEntries, TimesFromDosFieldsAndTheExtendedTimestamp)
{
    Entry dosOnly = MakeEntry("dos", "", false);
    Entry allTimes = MakeEntry("ut", "", false);
    // Two bytes of id, a little-endian length of 2 and two data bytes. The reader has to step over
    // these 6 bytes to find the timestamp record behind them.
    allTimes.localExtra = {'x', 'y', 2, 0, 0, 0}; // an unrelated record first
    // Flags 7 = 1 + 2 + 4 announce modification, access and creation time, stored in that order.
    const std::vector<std::uint8_t> ut = ziptest::ExtendedTimestamp(7, {1000000, 2000000, 3000000});
    allTimes.localExtra.insert(allTimes.localExtra.end(), ut.begin(), ut.end());
    Entry shortRecord = MakeEntry("short", "", false);
    // Flags promise three times but the record holds one.
    shortRecord.localExtra = ziptest::ExtendedTimestamp(7, {1234567});
    Entry accessOnly = MakeEntry("access", "", false);
    // Flag 2 announces the access time alone, so the first value in the record isn't the
    // modification time. A reader that goes by position and ignores the flags would mix them up.
    accessOnly.localExtra = ziptest::ExtendedTimestamp(2, {7654321});

    const Archive archive = ziptest::Build({dosOnly, allTimes, shortRecord, accessOnly});
    Handle handle = OpenMemory(archive);
    ASSERT_NE(handle, nullptr);

    // Must equal the DOS date and time that MakeEntry sets, which these entries keep. DOS fields
    // hold local time, so the expected seconds depend on the machine's time zone and are computed
    // here, not written as a constant.
    const auto dos = static_cast<std::uint32_t>(LocalSeconds(2024, 5, 5, 13, 33, 20));

    // A time that the record lacks falls back to the DOS time: the third row has one value for
    // three flags, so its access and creation times are the DOS ones.
    const struct
    {
        std::uint32_t modification, access, creation;
    } expected[] = {
        {dos, dos, dos},
        {1000000, 2000000, 3000000},
        {1234567, dos, dos},
        {dos, 7654321, dos},
    };
    for (std::int32_t i = 0; i < 4; ++i) {
        ZipEntryInfo info;
        ASSERT_EQ(ZipGetEntry(handle.get(), i, &info), ZR_OK);
        EXPECT_EQ(info.modificationTime, expected[i].modification) << "entry " << i;
        EXPECT_EQ(info.accessTime, expected[i].access) << "entry " << i;
        EXPECT_EQ(info.creationTime, expected[i].creation) << "entry " << i;
    }
}

TEST(ZipReaderEntries, FindByNameExactOrIgnoringCase)
{
    const Archive archive = ziptest::Build(
        {MakeEntry("Camera.xml", "one"), MakeEntry("other.BIN", "two", false), MakeEntry(std::string(300, 'n'), "")});
    Handle handle = OpenMemory(archive);
    ASSERT_NE(handle, nullptr);
    // Starts at a value no entry has, so the -1 below shows that a failed search writes to it.
    std::int32_t index = 5;
    ZipEntryInfo info;

    EXPECT_EQ(ZipFindEntry(handle.get(), "camera.xml", false, &index, &info), ZR_NOTFOUND);
    EXPECT_EQ(index, -1);
    // Not found gives -1 here, unlike a refused ZipGetEntry, which leaves the index at 0.
    EXPECT_EQ(info.index, -1);
    EXPECT_EQ(ZipFindEntry(handle.get(), "camera.xml", true, &index, &info), ZR_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(info.uncompressedSize, 3u);
    EXPECT_EQ(ZipFindEntry(handle.get(), "OTHER.bin", true, &index, &info), ZR_OK);
    EXPECT_EQ(index, 1);
    // The name comes back as stored in the archive, not as the caller spelled it.
    EXPECT_STREQ(info.name, "other.BIN");
    // The archive does hold a 300-letter name, yet searching for it reports not found, neither a
    // match on a shortened name nor faulty arguments.
    EXPECT_EQ(ZipFindEntry(handle.get(), std::string(300, 'n').c_str(), false, &index, &info), ZR_NOTFOUND);
    EXPECT_EQ(ZipFindEntry(handle.get(), nullptr, false, &index, &info), ZR_ARGS);
}

// ---------------------------------------------------------------------------

TEST(ZipReaderEncryption, PasswordAndCheckByte)
{
    const std::string xml = DescriptionText();
    Entry plainCheck = MakeEntry("camera.xml", xml);
    plainCheck.password = "secret";
    Entry timeCheck = MakeEntry("camera.xml", xml, false);
    timeCheck.password = "secret";
    // Traditional ZIP encryption checks a password against one byte of the decrypted encryption
    // header: the top byte of the CRC or, with a data descriptor, the top byte of the DOS time.
    // The two entries cover both cases.
    timeCheck.dataDescriptor = true;

    const struct
    {
        const char* what;
        Entry entry;
        const char* password;
        ZipResult expected;
    } table[] = {
        {"no password", plainCheck, nullptr, ZR_PASSWORD},
        {"wrong password", plainCheck, "wrong", ZR_PASSWORD},
        {"right password", plainCheck, "secret", ZR_OK},
        {"data descriptor, no password", timeCheck, nullptr, ZR_PASSWORD},
        {"data descriptor, right password", timeCheck, "secret", ZR_OK},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        const Archive archive = ziptest::Build({row.entry});
        // The password is given at the open, which succeeds even when it is missing or wrong. The
        // error comes from the later calls on the entry.
        Handle handle = OpenMemory(archive, row.password);
        ASSERT_NE(handle, nullptr);
        ZipResult result = ZR_OK;
        const std::string text = Extract(handle.get(), 0, &result);
        EXPECT_EQ(result, row.expected) << TextOf(result);
        // After a refused password the returned text has no meaning, so it is compared for the
        // successful rows only.
        if (row.expected == ZR_OK) {
            EXPECT_EQ(text, xml);
        }
    }
}

TEST(ZipReaderEncryption, EntryShorterThanItsEncryptionHeaderFails)
{
    // Deflated: a stored entry's sizes would already disagree before the
    // encryption header is read.
    Entry entry = MakeEntry("camera.xml", "abc");
    entry.password = "secret";
    Archive archive = ziptest::Build({entry});
    // Traditional encryption puts a 12-byte header before the data, so 5 bytes can't hold it. A
    // reader that subtracts 12 from the size without checking would wrap round to a huge length.
    SetBoth32(archive, field::kLocalCompressed, field::kCentralCompressed, 5);
    Handle handle = OpenMemory(archive, "secret");
    ASSERT_NE(handle, nullptr);
    ZipResult result = ZR_OK;
    Extract(handle.get(), 0, &result);
    EXPECT_EQ(result, ZR_FLATE);
}

// ---------------------------------------------------------------------------

class ZipReaderFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/ovra-zip-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Set after the directory exists. If creating it fails, the member stays empty and
        // TearDown removes nothing.
        m_root = pattern;
        // The base lies one level below the root, so a file that climbs out with a single ".."
        // lands in the root, where a test can see it and TearDown removes it.
        m_base = m_root + "/base";
        ASSERT_EQ(mkdir(m_base.c_str(), 0755), 0);
    }
    void TearDown() override
    {
        // gtest runs TearDown after a failed SetUp too, hence the check for an empty root. The
        // result of the removal is ignored, so leftovers don't fail a test.
        if (!m_root.empty())
            std::system(("rm -rf '" + m_root + "'").c_str());
    }
    // Writes to the root, not to the base directory. The stream closes on return, so the file is
    // complete when the caller opens it.
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes, const std::string& prefix = "")
    {
        const std::string path = m_root + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out << prefix;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        // A missing file gives an empty string, just like an empty file; use Exists to tell them
        // apart.
        text << in.rdbuf();
        return text.str();
    }
    static bool Exists(const std::string& path)
    {
        struct stat status
        {
        };
        // lstat doesn't follow links, so a link left by an extraction counts as existing even if
        // its target is missing.
        return ::lstat(path.c_str(), &status) == 0;
    }

    std::string m_root;
    std::string m_base;
};

TEST_F(ZipReaderFiles, OpensArchiveOnDisk)
{
    const std::string xml = DescriptionText();
    const std::string path = Write("camera.zip", ziptest::Build({MakeEntry("camera.xml", xml)}, "", "MZ-stub").bytes);
    Handle handle(ZipOpenFile(path.c_str(), nullptr));
    ASSERT_NE(handle, nullptr) << TextOf(ZR_RECENT);
    EXPECT_EQ(EntryCount(handle.get()), 1);
    ZipResult result = ZR_ARGS;
    EXPECT_EQ(Extract(handle.get(), 0, &result), xml);
    EXPECT_EQ(result, ZR_OK);
}

TEST_F(ZipReaderFiles, RefusesWhatIsNotAnArchiveFile)
{
    const std::string notZip = Write("plain.xml", {'<', 'x', '/', '>', '\n', ' ', ' '});
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does
    // here, so a reader that opens it plainly would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((m_root + "/fifo").c_str(), 0600), 0);
    for (const std::string& path : {m_root + "/missing.zip", m_root, notZip, m_root + "/fifo", std::string()}) {
        SCOPED_TRACE(path);
        // Cleared so that the ZR_NOFILE below must come from this open and not from the path
        // before it.
        ZipSetMostRecentResult(ZR_OK);
        EXPECT_EQ(ZipOpenFile(path.c_str(), nullptr), nullptr);
        EXPECT_EQ(ZipMostRecentResult(), ZR_NOFILE);
    }
    // The cast picks the overload that takes a path; a bare null would fit the one for streams as
    // well.
    EXPECT_EQ(ZipOpenFile(static_cast<const char*>(nullptr), nullptr), nullptr);
    EXPECT_EQ(ZipMostRecentResult(), ZR_NOFILE);
}

TEST_F(ZipReaderFiles, OpensFromAStreamAtItsPosition)
{
    const std::string prefix(300, 'p');
    // The prefix is written in front of the finished archive, so the offsets inside count from the
    // archive's own first byte. The reader has to add the stream position of 300 to them.
    const std::string path = Write("camera.zip", ziptest::Build({MakeEntry("camera.xml", "stream text")}).bytes,
                                   prefix);
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fseek(stream, static_cast<long>(prefix.size()), SEEK_SET), 0);
    {
        // This inner scope ends the handle before the stream is used again below.
        Handle handle(ZipOpenFile(stream, nullptr));
        ASSERT_NE(handle, nullptr);
        ZipResult result = ZR_ARGS;
        EXPECT_EQ(Extract(handle.get(), 0, &result), "stream text");
        EXPECT_EQ(result, ZR_OK);
    }
    // The reader leaves a stream it did not open to its owner.
    EXPECT_EQ(std::fseek(stream, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(stream), 'p');
    std::fclose(stream);

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // The FILE takes over the read end, so fclose closes it and just the write end needs its own
    // close. The write end stays open during the call, so a reader that tried to read would wait
    // forever.
    std::FILE* pipeStream = fdopen(pipeEnds[0], "rb");
    EXPECT_EQ(ZipOpenFile(pipeStream, nullptr), nullptr);
    // A stream that can't seek gets a code of its own, ZR_SEEK, not the ZR_NOFILE of a bad path.
    EXPECT_EQ(ZipMostRecentResult(), ZR_SEEK);
    std::fclose(pipeStream);
    ::close(pipeEnds[1]);
}

TEST_F(ZipReaderFiles, ExtractsToPathsInsideTheBaseDirectory)
{
    Entry file = MakeEntry("camera.xml", DescriptionText());
    // Flags 3 = 1 + 2: modification time, then access time. The two values differ, so swapping
    // them would show.
    file.localExtra = ziptest::ExtendedTimestamp(3, {1500000000, 1600000000});
    Entry directory = MakeEntry("dir/", "", false);
    directory.externalAttributes = 040755u << 16;
    const Archive archive = ziptest::Build({file, directory});
    Handle handle = OpenMemory(archive);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ZipSetBaseDirectory(handle.get(), m_base.c_str()), ZR_OK);

    // Neither "sub" nor "deeper" exists yet, so the reader must create the parent directories. The
    // path given here decides the place, not the entry's own name.
    ASSERT_EQ(ZipExtractEntry(handle.get(), 0, "sub/deeper/camera.xml"), ZR_OK);
    const std::string written = m_base + "/sub/deeper/camera.xml";
    struct stat status
    {
    };
    ASSERT_EQ(::stat(written.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, 1500000000);
    EXPECT_EQ(status.st_atime, 1600000000); // before the read below moves it
    EXPECT_EQ(Read(written), file.data);

    // A directory entry has no data; extracting it must create the directory itself along with its
    // missing parent.
    ASSERT_EQ(ZipExtractEntry(handle.get(), 1, "made/dir"), ZR_OK);
    ASSERT_EQ(::stat((m_base + "/made/dir").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
}

// An entry's times reach to 2106 (DOS dates to 2107, the extended
// timestamp's unsigned seconds): they come out whole, on a 32-bit build too,
// where a 32-bit time_t would end in January 2038.
TEST_F(ZipReaderFiles, TimesAfter2038AreReadAndExtractedWhole)
{
    Entry late = MakeEntry("late.xml", DescriptionText());
    // The year is 119 + 1980 in the top 7 bits, the month 12 in the next 4 and the day 31 in the
    // low 5.
    late.dosDate = 0xEF9F; // 2099-12-31
    // The hour 23, the minute 59 and the seconds in steps of two: 29 * 2 = 58.
    late.dosTime = 0xBF7D; // 23:59:58
    Entry stamped = MakeEntry("stamped.xml", DescriptionText());
    // Both values lie above 2147483647, the largest signed 32-bit number, and below 4294967296.
    // Kept in a signed 32-bit type they would turn negative.
    stamped.localExtra = ziptest::ExtendedTimestamp(3, {4000000000u, 3000000000u});
    const Archive archive = ziptest::Build({late, stamped});
    Handle handle = OpenMemory(archive);
    ASSERT_NE(handle, nullptr);

    const std::int64_t dos = LocalSeconds(2099, 12, 31, 23, 59, 58);
    // mktime returns -1 for a date it can't represent, so a build with a 32-bit time_t stops here
    // with a clear message instead of comparing wrong numbers.
    ASSERT_GT(dos, std::int64_t{0x7FFFFFFF}) << "this build's time_t ends in 2038";
    ZipEntryInfo info;
    ASSERT_EQ(ZipGetEntry(handle.get(), 0, &info), ZR_OK);
    EXPECT_EQ(info.modificationTime, static_cast<std::uint32_t>(dos));

    ASSERT_EQ(ZipSetBaseDirectory(handle.get(), m_base.c_str()), ZR_OK);
    ASSERT_EQ(ZipExtractEntry(handle.get(), 1, "stamped.xml"), ZR_OK);
    struct stat status
    {
    };
    // With a 32-bit time_t, stat itself may fail on a file stamped this late, so the error text is
    // printed.
    ASSERT_EQ(::stat((m_base + "/stamped.xml").c_str(), &status), 0) << std::strerror(errno);
    EXPECT_EQ(static_cast<std::int64_t>(status.st_mtime), 4000000000);
    EXPECT_EQ(static_cast<std::int64_t>(status.st_atime), 3000000000);
}

TEST_F(ZipReaderFiles, RefusesPathsThatLeaveTheBaseDirectory)
{
    // Cleaning turns this name into "../x", which shows that a name taken straight from the info
    // can lead out of the base.
    const Archive archive = ziptest::Build({MakeEntry("a/../../x", "escaped")});
    Handle handle = OpenMemory(archive);
    ASSERT_NE(handle, nullptr);
    // The trailing slash checks that a base directory may be given with one.
    ASSERT_EQ(ZipSetBaseDirectory(handle.get(), (m_base + "/").c_str()), ZR_OK);
    ZipEntryInfo info;
    ASSERT_EQ(ZipGetEntry(handle.get(), 0, &info), ZR_OK);
    ASSERT_STREQ(info.name, "../x");

    const std::string absolute = m_root + "/abs";
    // Climbing is judged over the whole path: "ok/../../x" goes down one level, back to the base
    // and then out of it. Absolute paths, drives, a leading backslash and the empty path are
    // refused too, whichever slash is used.
    for (const std::string& path :
         {std::string(info.name), std::string("a/../../x"), std::string(".."), std::string("a\\..\\..\\x"),
          std::string("ok/../../x"), absolute, std::string("C:/x"), std::string("\\x"), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ZipExtractEntry(handle.get(), 0, path.c_str()), ZR_NOFILE);
    }
    EXPECT_FALSE(Exists(m_root + "/x"));
    EXPECT_FALSE(Exists(absolute));
    // Another program may own a file of this name, so it counts against the reader only if it
    // holds this entry's text.
    EXPECT_FALSE(Exists("/tmp/x") && Read("/tmp/x") == "escaped");
}

TEST_F(ZipReaderFiles, FailedExtractionLeavesNoFile)
{
    Archive archive = ziptest::Build({MakeEntry("camera.xml", DescriptionText())});
    // Flipping one bit in both headers leaves the stream itself intact. The mismatch can't be
    // known until the last byte has been unpacked, so whatever was written under the target name
    // by then has to be gone afterwards.
    SetBoth32(archive, field::kLocalCrc, field::kCentralCrc, archive.Get32(archive.local[0] + field::kLocalCrc) ^ 1);
    Handle handle = OpenMemory(archive);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ZipSetBaseDirectory(handle.get(), m_base.c_str()), ZR_OK);
    EXPECT_EQ(ZipExtractEntry(handle.get(), 0, "camera.xml"), ZR_FLATE);
    EXPECT_FALSE(Exists(m_base + "/camera.xml"));
}

TEST_F(ZipReaderFiles, ExtractsToAnOpenStream)
{
    const std::string xml = DescriptionText();
    const Archive archive = ziptest::Build({MakeEntry("camera.xml", xml)});
    Handle handle = OpenMemory(archive);
    ASSERT_NE(handle, nullptr);
    const std::string path = m_root + "/out.xml";
    std::FILE* stream = std::fopen(path.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ZipExtractEntry(handle.get(), 0, stream), ZR_OK);
    // The stream belongs to the caller, and the reader must leave it open and positioned after the
    // data. The "!" then follows the text directly, which the comparison below confirms.
    EXPECT_EQ(std::fputc('!', stream), '!'); // still open
    std::fclose(stream);
    EXPECT_EQ(Read(path), xml + "!");
}

} // namespace
