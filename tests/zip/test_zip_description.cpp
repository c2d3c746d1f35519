// Tests of the reader's zipped-description helpers: which entry is taken, the
// size cap, and every way a hostile archive is refused before its text is
// handed on; plus the whole-entry extraction they build on.
#include "zip/ZipReader.h"

#include "ZipTestHandle.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#include <zlib.h>

using namespace ovra;
using ziptest::Archive;
using ziptest::Entry;
using ziptest::Handle;
using ziptest::MakeEntry;
using ziptest::OpenMemory;
namespace field = ziptest::field;

namespace {

const std::string kXml = "<?xml version=\"1.0\"?>\n<RegisterDescription/>\n";
constexpr std::uint32_t kCap = 1u << 20;

// Checksums only the first length bytes, which must lie within data. A length short of the whole
// gives a CRC that is genuine for a prefix but wrong for the text.
std::uint32_t Crc(const std::string& data, std::size_t length)
{
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(length)));
}

// Writes a field of the first entry in both its local and central header.
void SetFirstEntry32(Archive& a, std::size_t localField, std::size_t centralField, std::uint32_t value)
{
    // Needs an archive with at least one entry. Both copies get the same value, so a refusal
    // cannot come from the two headers disagreeing.
    a.Put32(a.local[0] + localField, value);
    a.Put32(a.central[0] + centralField, value);
}

// Sizes and CRC that claim the text ends two bytes early, while all of it
// is still in the entry: only the data's own length shows the lie.
void ClaimShorterText(Archive& a)
{
    // 43 of the 45 bytes. The CRC below is right for those 43, so a reader that stopped at the
    // declared size would find nothing wrong. The compressed size stays as it was.
    const std::uint32_t shorter = static_cast<std::uint32_t>(kXml.size() - 2);
    SetFirstEntry32(a, field::kLocalUncompressed, field::kCentralUncompressed, shorter);
    SetFirstEntry32(a, field::kLocalCrc, field::kCentralCrc, Crc(kXml, shorter));
}

// One row of the table. The name and text are checked on refusals too: rows refused for size,
// password or bad data still expect the entry's name, while those refused for a broken header
// expect none.
struct DescriptionCase
{
    const char* what;
    std::function<Archive()> build;
    std::uint32_t maxSize;
    ZipResult expected;
    std::string entry; // the entry taken, when one is
    std::string text;  // the text unpacked, on success
};

std::vector<DescriptionCase> DescriptionCases()
{
    const std::string other = "not the description";
    // Makes a builder for an archive of camera.xml alone, damaged once it is complete. The inner
    // lambda captures by value because it runs after this one has returned and its damage argument
    // may be gone.
    const auto oneEntry = [](bool deflate, const std::function<void(Archive&)>& damage) {
        return [deflate, damage] {
            Archive a = ziptest::Build({MakeEntry("camera.xml", kXml, deflate)});
            damage(a);
            return a;
        };
    };
    Entry encrypted = MakeEntry("camera.xml", kXml);
    encrypted.password = "secret";
    Entry described = MakeEntry("camera.xml", kXml);
    described.dataDescriptor = true;
    return {
        // Which entry holds the description.
        {"first .xml among several",
         [=] {
             // The later other.xml holds different text, so taking the last match instead of the
             // first would show in both name and text.
             return ziptest::Build(
                 {MakeEntry("readme.txt", other), MakeEntry("camera.xml", kXml), MakeEntry("other.xml", other)});
         },
         kCap, ZR_OK, "camera.xml", kXml},
        {"extension in capitals",
         [=] {
             return ziptest::Build({MakeEntry("notes.txt", other), MakeEntry("CAMERA.XML", kXml)});
         },
         kCap, ZR_OK, "CAMERA.XML", kXml},
        {"resource forks passed over",
         [=] {
             // All three decoys end in .xml and come first; only the __MACOSX/ folder or the ._
             // prefix, also below a directory, sets them apart.
             return ziptest::Build({MakeEntry("__MACOSX/camera.xml", other), MakeEntry("._camera.xml", other),
                                    MakeEntry("dir/._camera.xml", other), MakeEntry("dir/camera.xml", kXml)});
         },
         kCap, ZR_OK, "dir/camera.xml", kXml},
        {"the only entry, whatever its name",
         [] { return ziptest::Build({MakeEntry("description.bin", kXml, false)}); }, kCap, ZR_OK, "description.bin",
         kXml},
        {"several entries, none .xml",
         [=] {
             // b.bin holds the right text, but with two entries neither the extension nor the
             // sole-entry rule picks it, and the content is not searched.
             return ziptest::Build({MakeEntry("a.txt", other), MakeEntry("b.bin", kXml)});
         },
         kCap, ZR_NOTFOUND, "", ""},
        {"only resource forks and another file",
         [=] {
             return ziptest::Build({MakeEntry("._camera.xml", kXml), MakeEntry("b.txt", other)});
         },
         kCap, ZR_NOTFOUND, "", ""},
        {"no entry", [] { return ziptest::Build({}); }, kCap, ZR_NOTFOUND, "", ""},
        {"empty description", [] { return ziptest::Build({MakeEntry("camera.xml", "", false)}); }, kCap, ZR_OK,
         "camera.xml", ""},
        {"data descriptor", [=] { return ziptest::Build({described}); }, kCap, ZR_OK, "camera.xml", kXml},
        {"comment as long as its 16-bit length allows",
         [] { return ziptest::Build({MakeEntry("camera.xml", kXml)}, std::string(65535, 'c')); }, kCap, ZR_OK,
         "camera.xml", kXml},
        // The size cap, checked before anything is unpacked.
        {"declared size exactly at the cap", oneEntry(true, [](Archive&) {}), static_cast<std::uint32_t>(kXml.size()),
         ZR_OK, "camera.xml", kXml},
        {"declared size above the cap", oneEntry(true, [](Archive&) {}), static_cast<std::uint32_t>(kXml.size() - 1),
         ZR_TOOLARGE, "camera.xml", ""},
        {"64-bit size markers in place of sizes",
         oneEntry(true,
                  [](Archive& a) {
                      // 0xFFFFFFFF in these fields tells a ZIP64 reader to look for the size in an
                      // extra field. Build writes none here, and read as a plain size it is
                      // 4294967295, far above this row's cap of 268435456.
                      SetFirstEntry32(a, field::kLocalCompressed, field::kCentralCompressed, 0xFFFFFFFF);
                      SetFirstEntry32(a, field::kLocalUncompressed, field::kCentralUncompressed, 0xFFFFFFFF);
                  }),
         256u << 20, ZR_TOOLARGE, "camera.xml", ""},
        // Damaged or hostile archives.
        {"central header broken behind the description",
         [=] {
             Archive a = ziptest::Build({MakeEntry("camera.xml", kXml), MakeEntry("b.txt", other)});
             // Breaks the signature of the second central header. camera.xml stands before it and
             // is intact, yet the row expects a refusal without a name, so a match must not end
             // the check of the directory.
             a.bytes[a.central[1]] ^= 0xFF;
             return a;
         },
         kCap, ZR_CORRUPT, "", ""},
        {"local header of the description broken", oneEntry(true, [](Archive& a) { a.bytes[a.local[0] + 1] ^= 0xFF; }),
         kCap, ZR_CORRUPT, "", ""},
        {"encrypted description", [=] { return ziptest::Build({encrypted}); }, kCap, ZR_PASSWORD, "camera.xml", ""},
        {"deflate stream goes on past the declared size, CRC of the shorter text", oneEntry(true, ClaimShorterText),
         kCap, ZR_FLATE, "camera.xml", ""},
        {"stored sizes disagree, CRC of the shorter text", oneEntry(false, ClaimShorterText), kCap, ZR_FLATE,
         "camera.xml", ""},
        {"CRC differs from the text",
         oneEntry(true, [](Archive& a) { SetFirstEntry32(a, field::kLocalCrc, field::kCentralCrc, Crc(kXml, 3)); }),
         kCap, ZR_FLATE, "camera.xml", ""},
        {"truncated archive", oneEntry(true, [](Archive& a) { a.bytes.resize(a.bytes.size() - 30); }), kCap, ZR_NOFILE,
         "", ""},
        {"not an archive",
         [] {
             Archive a;
             // 200 bytes exceed the 22 of an end record, so the missing signature and not the
             // length has to lead to the refusal.
             a.bytes.assign(200, 'x');
             return a;
         },
         kCap, ZR_NOFILE, "", ""},
    };
}

TEST(ZipDescription, TakesTheDescriptionEntryOrRefusesTheArchive)
{
    for (const DescriptionCase& row : DescriptionCases()) {
        SCOPED_TRACE(row.what);
        const Archive archive = row.build();
        // Both start with text so that a row expecting empty strings proves they were cleared.
        std::string text = "stale";
        std::string entry = "stale";
        EXPECT_EQ(ZipExtractDescription(archive.bytes.data(), archive.bytes.size(), row.maxSize, &text, &entry),
                  row.expected);
        EXPECT_EQ(ZipMostRecentResult(), row.expected);
        EXPECT_EQ(entry, row.entry);
        EXPECT_EQ(text, row.text);
    }
}

TEST(ZipDescription, RecognisesTheStartOfAnArchive)
{
    const Archive archive = ziptest::Build({MakeEntry("camera.xml", kXml)});
    EXPECT_TRUE(ZipStartsWithLocalHeader(archive.bytes.data(), archive.bytes.size()));
    EXPECT_TRUE(ZipStartsWithLocalHeader("PK\x03\x04", 4));
    EXPECT_FALSE(ZipStartsWithLocalHeader("PK\x03", 3));
    // PK 05 06 opens an end record, which is how an archive with no entries begins; it does not
    // count as a start here.
    EXPECT_FALSE(ZipStartsWithLocalHeader("PK\x05\x06", 4));
    EXPECT_FALSE(ZipStartsWithLocalHeader(kXml.data(), kXml.size()));
    EXPECT_FALSE(ZipStartsWithLocalHeader(nullptr, 4));
}

TEST(ZipDescription, RefusesABlockBeyondFourGibibytesBeforeReadingIt)
{
    // Only where a size can say so: in a 32-bit process the sum below
    // would wrap to 0.
    if (sizeof(std::size_t) <= sizeof(std::uint32_t))
        GTEST_SKIP() << "a 32-bit process holds no block beyond 4 GiB";
    // Only the first bytes exist: a reader that took the size would run off
    // the block (and the sanitizer build would say so).
    const Archive archive = ziptest::Build({MakeEntry("camera.xml", kXml)});
    std::string text;
    // 4294967296, whose low 32 bits are 0: cut to 32 bits it would look like an empty block rather
    // than one too large.
    const std::size_t huge = std::size_t{std::numeric_limits<std::uint32_t>::max()} + 1;
    EXPECT_EQ(ZipExtractDescription(archive.bytes.data(), huge, kCap, &text), ZR_TOOLARGE);
    EXPECT_EQ(ZipExtractDescription(archive.bytes.data(), archive.bytes.size(), kCap, nullptr), ZR_ARGS);
}

// ---------------------------------------------------------------------------

TEST(ZipEntryToString, LargeEntryComesBackWholeOverSeveralSteps)
{
    // Each line carries its own start offset, so a chunk lost, repeated or out of place changes
    // the text. The loop ends at 2621440 bytes or just past, well below the 8 MiB cap.
    std::string large;
    while (large.size() < (5u << 19))
        large += "<Integer Name=\"Feature" + std::to_string(large.size()) + "\"/>\n";
    for (bool deflate : {true, false}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        const Archive archive = ziptest::Build({MakeEntry("big.xml", large, deflate)});
        Handle handle = OpenMemory(archive);
        ASSERT_NE(handle, nullptr);
        std::string text;
        EXPECT_EQ(ZipExtractEntryToString(handle.get(), 0, &text, 8u << 20), ZR_OK);
        // Compared as a bool, so a mismatch does not print two texts of over 2 MiB.
        EXPECT_TRUE(text == large);
    }
}

TEST(ZipEntryToString, MemoryFollowsTheDataNotTheDeclaredSize)
{
    // A few kilobytes that claim 200 MiB: the text must not be sized by the
    // claim before the data runs out.
    Archive archive = ziptest::Build({MakeEntry("camera.xml", std::string(4000, 'a'))});
    // Declares 209715200 bytes, below the cap of 268435456 passed further down, so the size check
    // lets it through and the end of the data must stop it after 4000 bytes.
    SetFirstEntry32(archive, field::kLocalUncompressed, field::kCentralUncompressed, 200u << 20);
    Handle handle = OpenMemory(archive);
    ASSERT_NE(handle, nullptr);
    std::string text;
    EXPECT_EQ(ZipExtractEntryToString(handle.get(), 0, &text, 256u << 20), ZR_FLATE);
    EXPECT_TRUE(text.empty());
    // An emptied string can keep the memory it grew to, so the capacity can show an oversized
    // reservation even though the text is empty.
    EXPECT_LT(text.capacity(), 4u << 20);
}

TEST(ZipEntryToString, ArgumentChecks)
{
    const Archive archive = ziptest::Build({MakeEntry("camera.xml", kXml)});
    Handle handle = OpenMemory(archive);
    ASSERT_NE(handle, nullptr);
    std::string text;
    // Neither 0 nor -1, so the later checks show that the calls wrote to it.
    std::int32_t index = 7;
    EXPECT_EQ(ZipExtractEntryToString(handle.get(), -1, &text, kCap), ZR_ARGS);
    EXPECT_EQ(ZipExtractEntryToString(handle.get(), 1, &text, kCap), ZR_ARGS);
    EXPECT_EQ(ZipExtractEntryToString(handle.get(), 0, nullptr, kCap), ZR_ARGS);
    EXPECT_EQ(ZipExtractEntryToString(nullptr, 0, &text, kCap), ZR_ARGS);
    EXPECT_EQ(ZipFindDescription(handle.get(), nullptr), ZR_ARGS);
    EXPECT_EQ(ZipFindDescription(nullptr, &index), ZR_ARGS);
    // Set to -1 by the refused call with the null handle; the call before it had no index to
    // write.
    EXPECT_EQ(index, -1);
    // The handle still works after the refusals.
    EXPECT_EQ(ZipFindDescription(handle.get(), &index), ZR_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(ZipExtractEntryToString(handle.get(), 0, &text, kCap), ZR_OK);
    EXPECT_EQ(text, kXml);
}

} // namespace
