// Locating and loading a camera's description against the simulated camera:
// the search order with its log lines, every URL form the camera may name
// (and the ones refused), the chunked memory reads, the refresh of a source
// that is already loaded, the schema version and the cache folder check.
#include "DeviceXmlFixture.h"
#include "devices/CDevice.h"

#include "description/DescriptionUrl.h"
#include "HostileFiles.h"
#include "SystemCalls.h"

#include "OpticoreRecords.h"

#include <cerrno>

#include <filesystem>

namespace ovra::test {
namespace {

namespace fs = std::filesystem;
using TReads = std::vector<std::pair<uint32_t, uint16_t>>;

// ---------------------------------------------------------------------------
// The search order: custom file, first URL, second URL, fallback.

enum class ESource { Custom, First, Second, Fallback, None };

// One row of the search: how the sources are set up, which of them must win, and the complete log
// in its order.
struct SSearchCase
{
    const char* what;
    uint32_t mode;
    const char* customPath; // relative to the test's root unless it starts with '/'
    // A null pointer leaves the camera's own URL in place, while an empty text writes an empty URL
    // over it, which makes this source fail without a description log line.
    const char* firstUrl;   // nullptr: as the camera serves it
    const char* secondUrl;
    // A URL register read is tried three times, so 3 makes the first register unreadable and 6
    // makes both unreadable.
    unsigned failedUrlReads; // URL register reads the camera answers with an error status
    bool removeFallback;
    ESource source;
    std::vector<SLogLine> logs;
};

// GoogleTest prints the parameter of a failed case through this operator; without one it would
// show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const SSearchCase& c)
{
    return out << c.what;
}

// This line says that the custom source failed as a whole. In the rows below it comes after the
// line that gives the reason.
const SLogLine kCustomFailed{kCustomFailedLine, 1, 2};
// The reason a missing custom file gives; "$CUSTOM" stands for its path.
const SLogLine kCustomMissing{
    "OpticoreAPI: Custom GenICam description not loaded: file \"$CUSTOM\" cannot be opened: No such file or directory.",
    1, 2};
const SLogLine kWebRefused{"OpticoreAPI: GenICam description URL refused, only local: and file: URLs are "
                           "supported: http://10.78.0.1/camera.xml",
                           1, 2};
const SLogLine kFtpRefused{
    "OpticoreAPI: GenICam description URL refused, only local: and file: URLs are supported: ftp:camera.xml", 1, 2};
const SLogLine kPrefixRefused{"OpticoreAPI: GenICam description URL refused, it is no valid local URL "
                              "(name;address;length, the address within 32 bits, the length not 0): "
                              "local:camera.xml;0x10000;0x4A2",
                              1, 2};
// "$ROOT" stands for the test's GenICam root.
const SLogLine kFallbackMissing{"OpticoreAPI: GenICam description file:Generic/GigEVisionMandatory.xml does not load: "
                                "Description file '$ROOT/xml/GenApi/generic/gigevisionmandatory.xml' does not exist.",
                                1, 2};
// These lines frame an attempt to load the fallback: the start line comes first, then one of the
// two outcomes. In the failing case the reason stands between them.
const SLogLine kMandatoryStart{kMandatoryLine + "...", 1, 1};
const SLogLine kMandatorySucceed{kMandatoryLine + " SUCCEED!", 1, 1};
const SLogLine kMandatoryFailed{kMandatoryLine + " FAILED!", 1, 1};

// Each row lets the sources before the expected one fail or be skipped. Custom paths with the
// wrong case in the extension, with fewer than eight characters ("/a.xml" has six) or in mode 0
// are passed over without a log line, unlike a path that is tried and is missing. Unreadable URL
// registers add no line to this filtered list either.
const SSearchCase kSearchCases[] = {
    {"CustomFileLoadsFirstAsWritten", 1, "custom/Custom.xml", nullptr, nullptr, 0, false, ESource::Custom, {}},
    {"CustomFileMissingFallsBackToTheCamera",
     1,
     "custom/Missing.xml",
     nullptr,
     nullptr,
     0,
     false,
     ESource::First,
     {kCustomMissing, kCustomFailed}},
    {"CustomExtensionInCapitalsIsSkippedSilently",
     1,
     "custom/Custom.XML",
     nullptr,
     nullptr,
     0,
     false,
     ESource::First,
     {}},
    {"CustomPathShorterThanEightIsSkippedSilently", 1, "/a.xml", nullptr, nullptr, 0, false, ESource::First, {}},
    {"CustomPathIgnoredInMode0", 0, "custom/Custom.xml", nullptr, nullptr, 0, false, ESource::First, {}},
    {"FirstUrlRefusedSecondLoads",
     0,
     "",
     "http://10.78.0.1/camera.xml",
     nullptr,
     0,
     false,
     ESource::Second,
     {kWebRefused}},
    {"FirstUrlRegisterUnreadableSecondLoads", 0, "", nullptr, nullptr, 3, false, ESource::Second, {}},
    {"BothUrlRegistersUnreadableFallbackLoads",
     0,
     "",
     nullptr,
     nullptr,
     6,
     false,
     ESource::Fallback,
     {kMandatoryStart, kMandatorySucceed}},
    {"BothUrlsFailFallbackLoads",
     0,
     "",
     "ftp:camera.xml",
     "local:camera.xml;0x10000;0x4A2",
     0,
     false,
     ESource::Fallback,
     {kFtpRefused, kPrefixRefused, kMandatoryStart, kMandatorySucceed}},
    {"CustomAndUrlsFailFallbackLoads",
     1,
     "custom/Missing.xml",
     "",
     "",
     0,
     false,
     ESource::Fallback,
     {kCustomMissing, kCustomFailed, kMandatoryStart, kMandatorySucceed}},
    {"EverythingFails", 0, "", "", "", 0, true, ESource::None, {kMandatoryStart, kFallbackMissing, kMandatoryFailed}},
};

class CSearchOrderTest : public CDeviceXmlTest, public ::testing::WithParamInterface<SSearchCase>
{
};

TEST_P(CSearchOrderTest, SourceAndLogLines)
{
    const SSearchCase& c = GetParam();
    // The file exists in every row, also where it must be ignored, so a search that wrongly tried
    // it in mode 0 would find it and report the wrong source.
    WriteFile(root + "/custom/Custom.xml", Bytes(MiniDescription(1, "Custom")));
    // The root is known only while the test runs, so the table keeps relative paths. A path with a
    // leading slash is taken as it is, which keeps the short one at its six characters.
    const std::string custom = c.customPath[0] == '/' ? c.customPath : root + "/" + c.customPath;
    SetDescriptionMode(c.mode, custom);
    if (c.firstUrl != nullptr) {
        ASSERT_TRUE(camera->SetUrl(0, c.firstUrl));
    }
    if (c.secondUrl != nullptr) {
        ASSERT_TRUE(camera->SetUrl(1, c.secondUrl));
    }
    if (c.failedUrlReads > 0)
        camera->InjectFault(EFault::ErrorStatus, c.failedUrlReads, 0x8006);
    // fs::remove takes away a single entry and throws for a folder that still has contents, so
    // this step relies on the fixture not setting up the generic folder as an ordinary filled
    // directory.
    if (c.removeFallback)
        fs::remove(root + "/xml/GenApi/generic");

    const bool loaded = Concrete(device)->LoadXml();

    EXPECT_EQ(loaded, c.source != ESource::None);
    // Connecting has already loaded a description. When every source fails, the device must report
    // that none is loaded instead of keeping the earlier one.
    EXPECT_EQ(Concrete(device)->IsDescriptionLoaded(), loaded);
    // The array is indexed with the value of ESource, so its order must follow the enum: custom,
    // first, second, fallback, none. A new source has to be added at the same place in both.
    const std::string expected[] = {custom, camera->Url(0), camera->Url(1), kFallbackUrl, ""};
    EXPECT_EQ(Concrete(device)->GetDescriptionSource(), expected[static_cast<int>(c.source)]);
    // The table is constant and shared, so the marks are replaced in a copy. One occurrence of
    // each mark per line is replaced, which is enough for the lines above.
    std::vector<SLogLine> logs = c.logs;
    const std::pair<std::string, std::string> marks[] = {{"$CUSTOM", custom}, {"$ROOT", root}};
    for (SLogLine& line : logs) {
        for (const auto& [mark, text] : marks) {
            const std::size_t at = line.text.find(mark);
            if (at != std::string::npos)
                line.text.replace(at, mark.size(), text);
        }
    }
    EXPECT_EQ(DescriptionLogs(), logs);
    if (c.source == ESource::Custom) {
        EXPECT_TRUE(MemoryReads().empty()) << "the custom file is taken before the camera is asked";
    }
}

// The row's name becomes part of the test name. GoogleTest accepts only letters, digits and
// underscores there and wants unique names, so the rows use joined words instead of sentences.
INSTANTIATE_TEST_SUITE_P(DeviceXml, CSearchOrderTest, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.what); });

// The fallback gives the rest of the library what it asks a description for,
// reached through the device's port.
using CFallbackTest = CDeviceXmlTest;

TEST_F(CFallbackTest, ProvidesTheFeaturesTheLibraryAsksFor)
{
    // Both URLs have to fail before the search reaches the fallback, and an empty URL does that
    // without any memory access to a description.
    ASSERT_TRUE(camera->SetUrl(0, ""));
    ASSERT_TRUE(camera->SetUrl(1, ""));
    ASSERT_TRUE(Concrete(device)->LoadXml());
    ASSERT_EQ(Concrete(device)->GetDescriptionSource(), kFallbackUrl);
    for (const char* name :
         {"Root", "GevSCPSPacketSize", "PayloadSize", "AcquisitionStart", "AcquisitionStop", "DeviceUserID"})
        EXPECT_TRUE(device->IsImplemented(name)) << name;
    // The counterpart to the loop above: a feature that the fallback does not describe must be
    // reported as absent, otherwise the checks before it would prove nothing.
    EXPECT_FALSE(device->IsImplemented("ChunkModeActive"));

    int64_t value = 0, minimum = 0, maximum = 0, increment = 0;
    EXPECT_TRUE(device->GetIntegerNodeMin("GevSCPSPacketSize", minimum));
    EXPECT_TRUE(device->GetIntegerNodeMax("GevSCPSPacketSize", maximum));
    EXPECT_TRUE(device->GetIntegerNodeIncrement("GevSCPSPacketSize", increment));
    // A caller that picks a packet size needs a real range and a step above zero; a step of 0
    // would break rounding to the increment.
    EXPECT_LT(minimum, maximum);
    EXPECT_GT(increment, 0);
    ASSERT_TRUE(device->GetIntegerNodeValue("GevSCPSPacketSize", value));
    EXPECT_EQ(value, 1500) << "the camera's packet size register, low 16 bits";
    // The variable still holds 1500 from the read before, so a 0 afterwards shows that the
    // register's value was really delivered.
    ASSERT_TRUE(device->GetIntegerNodeValue("PayloadSize", value));
    EXPECT_EQ(value, 0);
}

// ---------------------------------------------------------------------------
// Every URL form, as the first URL; the second URL is the camera's own
// zipped description, so a refused first URL shows as the second source.

using CUrlFormTest = CDeviceXmlTest;

// One form of the first URL. When firstLoads is false, the second URL must take over, and the log
// may hold at most the one line given here.
struct SUrlCase
{
    const char* what;
    std::string url;
    bool firstLoads;
    std::string log; // the one description log line expected, or empty
};

TEST_F(CUrlFormTest, EveryFormLoadsOrFailsOnlyItsOwnSource)
{
    const std::string mini = MiniDescription(1, "UrlForms");
    const std::string vendor = root + "/xml/GenApi/vendor/";
    // The files have lower-case names because the URL is put into lower case before the file is
    // looked up: "FILE:VENDOR/CAMERA.ZIP" has to find vendor/camera.zip on a file system that
    // distinguishes case.
    WriteFile(vendor + "camera.xml", Bytes(mini));
    WriteFile(vendor + "camera.zip", ziptest::Build({ZipEntry("camera.xml", mini)}).bytes);
    ziptest::Archive broken = ziptest::Build({ZipEntry("camera.xml", mini)});
    // The CRC is changed in the central directory and in the local header alike, so the two still
    // agree and the archive fails on its data. The plain offsets 16 and 14 are where the ZIP
    // format keeps the CRC in these headers.
    broken.Put32(broken.central[0] + ziptest::field::kCentralCrc, broken.Get32(broken.central[0] + 16) ^ 1);
    broken.Put32(broken.local[0] + ziptest::field::kLocalCrc, broken.Get32(broken.local[0] + 14) ^ 1);
    WriteFile(vendor + "broken.zip", broken.bytes);
    WriteFile(vendor + "two.zip", ziptest::Build({ZipEntry("a.xml", mini), ZipEntry("b.xml", mini)}).bytes);
    // Reachable by "..": without the containment check it would load.
    WriteFile(root + "/outside/escape.xml", Bytes(mini));

    const std::string brokenLocal = PlaceInMemory("broken.zip", 0x20000, broken.bytes);
    const std::string twoLocal = PlaceInMemory(
        "two.zip", 0x30000, ziptest::Build({ZipEntry("a.xml", mini), ZipEntry("b.xml", mini)}).bytes);
    const std::string plainLocal = PlaceInMemory("Mini.XML", 0x40000, Bytes(mini));
    const std::string zipLocal = PlaceInMemory("Mini.Zip", 0x50000, ziptest::Build({ZipEntry("m.xml", mini)}).bytes);
    // What follows the last semicolon is the length in hexadecimal. It is reused so that the table
    // can write the same memory area with its own mix of capitals.
    const std::string zipLocalLength = zipLocal.substr(zipLocal.rfind(';') + 1);

    // Paths start at the folder xml/GenApi below the root, so "../../outside/escape.xml" would
    // lead to the valid description written above. A refusal therefore comes from the check and
    // not from a missing file.
    const std::string refused = "OpticoreAPI: GenICam description URL refused, it leaves the GenICam folder: ";
    const std::string scheme =
        "OpticoreAPI: GenICam description URL refused, only local: and file: URLs are supported: ";
    const std::string badLocal = "OpticoreAPI: GenICam description URL refused, it is no valid local URL "
                                 "(name;address;length, the address within 32 bits, the length not 0): ";
    // Some numbers sit right at a limit. FFFFFF00 plus 200 is 0x100000100, which is 0x100 past the
    // end of 32 bits. The length 1000001 is 16777217 bytes, one more than allowed. The fallback's
    // name, when the camera gives it, is an ordinary file URL and brings no lines about the
    // mandatory file.
    const SUrlCase cases[] = {
        {"camera memory, plain", plainLocal, true, ""},
        {"camera memory, zipped, mixed case", "Local:Mini.Zip;50000;" + zipLocalLength, true, ""},
        {"file, xml, mixed case", "file:vendor/Camera.Xml", true, ""},
        {"file, zip, capitals", "FILE:VENDOR/CAMERA.ZIP", true, ""},
        {"file, the fallback by its written name", kFallbackUrl, true, ""},
        {"web scheme", "http://10.78.0.1/camera.xml", false, scheme + "http://10.78.0.1/camera.xml"},
        {"web scheme in capitals", "HTTP://10.78.0.1/camera.xml", false, scheme + "HTTP://10.78.0.1/camera.xml"},
        {"unknown scheme", "ftp:camera.xml", false, scheme + "ftp:camera.xml"},
        {"empty register", "", false, ""},
        {"doubled hexadecimal prefix", "local:camera.xml;0x10000;0x4A2", false,
         badLocal + "local:camera.xml;0x10000;0x4A2"},
        {"unknown extension in memory", "local:camera.txt;40000;100", false,
         "OpticoreAPI: GenICam description camera.txt refused: the file is neither .xml nor .zip."},
        {"memory the camera does not have", "local:camera.xml;70000;100", false, ""},
        {"file beyond the 32-bit memory", "local:camera.xml;FFFFFF00;200", false,
         "OpticoreAPI: GenICam description camera.xml refused: it ends beyond the 32-bit memory space (address "
         "0xFFFFFF00, length 0x200)."},
        {"file, no extension", "file:vendor/camera", false,
         "OpticoreAPI: GenICam description URL refused, the file name has no extension: file:vendor/camera"},
        {"file, unknown extension", "file:vendor/camera.txt", false,
         "OpticoreAPI: GenICam description URL refused, the file is neither .xml nor .zip: file:vendor/camera.txt"},
        {"file missing", "file:vendor/missing.xml", false,
         "OpticoreAPI: GenICam description file:vendor/missing.xml does not load: Description file '" + root +
             "/xml/GenApi/vendor/missing.xml' does not exist."},
        {"parent folder", "file:../../outside/escape.xml", false, refused + "file:../../outside/escape.xml"},
        {"parent folder, zip", "file:vendor/../../../outside/x.zip", false,
         refused + "file:vendor/../../../outside/x.zip"},
        {"absolute path", "file:" + root + "/outside/escape.xml", false,
         refused + "file:" + root + "/outside/escape.xml"},
        {"variable", "file:$(ovra_x)/escape.xml", false, refused + "file:$(ovra_x)/escape.xml"},
        {"length over 16 MiB", "local:huge.xml;10000;1000001", false,
         "OpticoreAPI: GenICam description huge.xml: the file of 16777217 bytes is too large (the limit is 16777216 "
         "bytes)."},
        {"corrupt zip in memory", brokenLocal, false,
         "OpticoreAPI: GenICam description broken.zip: the archived file is corrupt (inflate or CRC-32 failure)."},
        {"two-entry zip in memory", twoLocal, false,
         "OpticoreAPI: GenICam description two.zip: the archive does not hold exactly one file."},
        {"corrupt zip file", "file:vendor/broken.zip", false,
         "OpticoreAPI: GenICam description file:vendor/broken.zip: the archived file is corrupt (inflate or CRC-32 "
         "failure)."},
        {"two-entry zip file", "file:vendor/two.zip", false,
         "OpticoreAPI: GenICam description file:vendor/two.zip: the archive does not hold exactly one file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what + std::string(": ") + c.url);
        ASSERT_TRUE(camera->SetUrl(0, c.url));
        // Both records are cleared after the URL is set and before the load, so the checks below
        // see this row's messages and reads and nothing from the row before.
        events.Clear();
        camera->Transcript().Clear();

        ASSERT_TRUE(Concrete(device)->LoadXml());
        // The source is reported as the camera wrote it, capitals included, although the
        // lower-case form was used to find it.
        EXPECT_EQ(Concrete(device)->GetDescriptionSource(), c.firstLoads ? c.url : camera->Url(1));
        std::vector<SLogLine> expected;
        if (!c.log.empty())
            expected.push_back({c.log, 1, 2});
        EXPECT_EQ(DescriptionLogs(), expected);
        // Address 0x10000 belongs to the row with the oversized length. Checking it in every row
        // is harmless, since no other description is placed there.
        for (const auto& [address, length] : MemoryReads()) {
            EXPECT_NE(address, 0x10000u) << "a refused length reads nothing";
            EXPECT_LE(length, 536u);
        }
    }
}

// The chunking of a "local:" read: 0x4A2 bytes as 536, 536 and 114 bytes,
// the last read as 116 and cut.
TEST_F(CUrlFormTest, LocalFileIsReadInChunksOf536)
{
    const std::string mini = MiniDescription(1, "Chunks");
    const std::size_t bare = ziptest::Build({ZipEntry("camera.xml", mini)}).bytes.size();
    ASSERT_LT(bare, 0x4A2u);
    // The second argument makes the archive longer without touching its entry. Adding 0x4A2 minus
    // the bare size in letters brings it to exactly 1186 bytes, which gives the split into three
    // pieces.
    const ziptest::Archive archive = ziptest::Build({ZipEntry("camera.xml", mini)}, std::string(0x4A2 - bare, 'c'));
    ASSERT_EQ(archive.bytes.size(), 0x4A2u);
    // The last piece of 114 bytes is read as 116, the next multiple of four. The memory is padded
    // to 1188 bytes so that the two extra bytes exist; otherwise the camera would refuse the last
    // read.
    ASSERT_TRUE(camera->AddMemory(0x10000, PaddedTo4(archive.bytes), EAccess::ReadOnly));
    ASSERT_TRUE(camera->SetUrl(0, "local:camera.zip;10000;4A2"));

    ASSERT_TRUE(Concrete(device)->LoadXml());
    EXPECT_EQ(Concrete(device)->GetDescriptionSource(), "local:camera.zip;10000;4A2");
    // The first read fetches the URL register, and the file follows from 0x10000 in steps of
    // 0x218. The comparison is exact, so a repeated or additional read fails the test as well.
    EXPECT_EQ(MemoryReads(), (TReads{{0x0200, 512}, {0x10000, 536}, {0x10218, 536}, {0x10430, 116}}));
}

// Sources that fail on purpose: each fails only itself, at once, and a log
// event of its own says why (next to the texts the search always logs).
TEST_F(CUrlFormTest, HostileSourcesFailWithTheirReason)
{
    ovra_test::CHostileFiles files;
    const std::string malformed = PlaceInMemory("bad.xml", 0x20000, Bytes("<RegisterDescription><Integer Name=\"A\">"));
    const std::string large = PlaceInMemory("large.xml", 0x40000, Bytes(MiniDescription(1, "Large")));
    struct SCase
    {
        const char* what;
        std::string customPath; // empty: the camera's first URL is the hostile source
        std::string url;
        std::chrono::milliseconds budget;
        // A part of the expected message is enough here, because the full lines contain paths and
        // sizes that depend on the run.
        std::string reason;
    };
    // The budget is a setting outside the device, so its value is kept here and put back after
    // each load.
    const std::chrono::milliseconds kDefault = GetDescriptionDownloadBudget();
    // Opening a FIFO without a writer blocks, so its type has to be noticed first. The large file
    // has 2^32 bytes, a size that becomes 0 when cut to 32 bits and would then pass the limit. In
    // the same way FF00040000 would shrink to 0x40000, where large.xml really lies.
    const SCase cases[] = {
        {"custom path is a FIFO", files.Fifo("fifo.xml"), "", kDefault, "is a FIFO, not a regular file"},
        {"custom path is a directory", files.Directory("folder.xml"), "", kDefault,
         "is a directory, not a regular file"},
        {"custom file over the cap", files.Oversized("huge.xml", off_t{1} << 32), "", kDefault,
         "bytes is larger than the limit of 16777216 bytes"},
        {"malformed XML", "", malformed, kDefault, "does not load: Description is no well-formed XML"},
        {"40-bit address", "", "local:large.xml;FF00040000;100", kDefault, "is no valid local URL"},
        {"beyond the 32-bit memory", "", "local:large.xml;FFFFFF00;200", kDefault,
         "ends beyond the 32-bit memory space"},
        {"web scheme", "", "http://10.78.0.1/camera.xml", kDefault, "only local: and file: URLs are supported"},
        {"over the download budget", "", large, std::chrono::milliseconds(0), "ran past its time budget"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetDescriptionMode(c.customPath.empty() ? 0 : 1, c.customPath);
        // For a custom file the camera's first URL is set to the text of its second. Whichever
        // kind of source fails, the next one then has the same name, and one expectation below
        // serves both.
        ASSERT_TRUE(camera->SetUrl(0, c.customPath.empty() ? c.url : camera->Url(1)));
        SetDescriptionDownloadBudget(c.budget);
        events.Clear();

        const bool loaded = Concrete(device)->LoadXml();
        // The budget is restored before the assertion, because ASSERT_TRUE leaves the test at once
        // and a budget of 0 would then spoil the tests that follow.
        SetDescriptionDownloadBudget(kDefault);
        ASSERT_TRUE(loaded);
        // The camera's second URL names its memory too, so the budget stops
        // it as well and the fallback loads.
        const bool secondLoads = c.budget != std::chrono::milliseconds(0);
        EXPECT_EQ(Concrete(device)->GetDescriptionSource(), secondLoads ? camera->Url(1) : kFallbackUrl)
            << "the next source loads";
        const auto logs = DescriptionLogs();
        const auto said = std::find_if(logs.begin(), logs.end(), [&](const SLogLine& line) {
            return line.text.find(c.reason) != std::string::npos;
        });
        EXPECT_NE(said, logs.end()) << ::testing::PrintToString(logs);
        // For a custom file the specific reason comes in addition to the general line and must not
        // replace it.
        if (!c.customPath.empty()) {
            EXPECT_NE(std::find(logs.begin(), logs.end(), kCustomFailed), logs.end()) << "the known text stays";
        }
    }
}

// A read of the search that fails leaves its reason in the log before the
// search goes on: which read, where, and silent or the camera's status.
TEST_F(CUrlFormTest, FailedReadsOfTheSearchSayWhy)
{
    const std::string silent = "no valid answer came (the camera was silent, or its answers were not for this read)";
    struct SCase
    {
        const char* what;
        EFault fault;
        uint32_t param;
        std::string reason;
    };
    // An answer with the wrong id or address is treated like no answer, so the first three faults
    // share one text. An error status is a real answer, and its name appears in the log.
    const SCase cases[] = {
        {"silent camera", EFault::Drop, 0, silent},
        {"answers with another id", EFault::WrongAckId, 0, silent},
        {"answers for another address", EFault::WrongMemoryAddress, 0, silent},
        {"refusal", EFault::ErrorStatus, 0x8003, "the camera answered GEV_STATUS_INVALID_ADDRESS"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        events.Clear();
        // Every attempt of the first URL register's read.
        camera->InjectFault(c.fault, 3, c.param);
        // The load still succeeds: the three injected faults use up the attempts for the first
        // register, so the second register is read normally.
        ASSERT_TRUE(Concrete(device)->LoadXml());
        EXPECT_EQ(Concrete(device)->GetDescriptionSource(), camera->Url(1)) << "the search goes on";
        // These messages are taken from the complete log, because the filtered list used by the
        // other tests does not show them: there, unreadable registers leave no line.
        std::vector<std::string> texts;
        for (const auto& message : events.Logs())
            texts.push_back(message.text);
        const std::string expected =
            "OpticoreAPI: Description download: reading the first URL register (512 bytes at 0x200) failed: " +
            c.reason + ".";
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << ::testing::PrintToString(texts);
        // A failed read must not be described with a success status, which would send whoever
        // reads the log in the wrong direction.
        for (const std::string& text : texts)
            EXPECT_EQ(text.find("Status = GEV_STATUS_SUCCESS"), std::string::npos) << text;
    }
}

// ---------------------------------------------------------------------------
// A second load of the same source only refreshes the node map.

using CRefreshTest = CDeviceXmlTest;

// The URL register has to be read again on each load, since that is how the search learns whether
// the camera still names the same source. If it does, the description itself is not fetched a
// second time.
TEST_F(CRefreshTest, SameFirstUrlReadsOnlyTheUrlRegister)
{
    // The connect made the first load.
    const std::string source = Concrete(device)->GetDescriptionSource();
    EXPECT_EQ(source, camera->Url(0));
    // With at most 536 bytes per read, more than a hundred reads mean a description of over 50,000
    // bytes, so the single read below is a clear difference.
    EXPECT_GT(connectMemoryReads.size(), 100u) << "the first load reads the whole description";

    ASSERT_TRUE(Concrete(device)->LoadXml());
    EXPECT_EQ(MemoryReads(), (TReads{{0x0200, 512}}));
    EXPECT_EQ(Concrete(device)->GetDescriptionSource(), source);
    EXPECT_TRUE(Concrete(device)->IsDescriptionLoaded());

    // A different first URL loads anew.
    const std::string other = PlaceInMemory("other.xml", 0x40000, Bytes(MiniDescription(0, "Other")));
    ASSERT_TRUE(camera->SetUrl(0, other));
    // Cleared so that the count below covers the second source alone.
    camera->Transcript().Clear();
    ASSERT_TRUE(Concrete(device)->LoadXml());
    EXPECT_EQ(Concrete(device)->GetDescriptionSource(), other);
    const std::size_t size = MiniDescription(0, "Other").size();
    // One read for the URL register plus the size divided by 536, rounded up: 536 bytes take one
    // read, 537 take two.
    EXPECT_EQ(MemoryReads().size(), 1 + (size + 535) / 536);
    // The new text states minor version 0, so the result also shows that the version follows the
    // reload.
    EXPECT_EQ(Concrete(device)->GetSchemaVersion(), 10);
}

TEST_F(CRefreshTest, SameCustomFileReadsNothing)
{
    const std::string custom = root + "/custom/Refresh.xml";
    WriteFile(custom, Bytes(MiniDescription(1, "Refresh")));
    SetDescriptionMode(1, custom);
    ASSERT_TRUE(Concrete(device)->LoadXml());
    ASSERT_EQ(Concrete(device)->GetDescriptionSource(), custom);
    // Gone from the disk: a refresh does not look at the file again.
    fs::remove(custom);
    ASSERT_TRUE(Concrete(device)->LoadXml());
    EXPECT_EQ(Concrete(device)->GetDescriptionSource(), custom);
    // The custom path comes before the camera in the search, so a refresh of it does not even read
    // the URL register.
    EXPECT_TRUE(MemoryReads().empty());
    EXPECT_TRUE(DescriptionLogs().empty());
}

// ---------------------------------------------------------------------------
// The schema version comes from the description loaded last: its text, or
// its file.

using CSchemaTest = CDeviceXmlTest;

TEST_F(CSchemaTest, VersionFromTheLoadedText)
{
    // The last row has no schema attributes and must give 10, the same as an explicit 1.0.
    const struct
    {
        std::string text;
        uint16_t version;
    } cases[] = {
        {MiniDescription(1, "Schema11"), 11},
        {MiniDescription(0, "Schema10"), 10},
        {"<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"NoSchema\"><Category Name=\"Root\"/>"
         "<Port Name=\"Device\"/></RegisterDescription>",
         10},
    };
    // Each text gets its own address, 0x10000 apart, so the areas do not overlap. The address is
    // part of the URL, and this is what makes the loads differ: with an unchanged URL the device
    // would refresh the old description and keep its version.
    uint32_t address = 0x40000;
    for (const auto& c : cases) {
        ASSERT_TRUE(camera->SetUrl(0, PlaceInMemory("schema.xml", address, Bytes(c.text))));
        address += 0x10000;
        ASSERT_TRUE(Concrete(device)->LoadXml());
        // Without this check a failed first URL could go unnoticed, as the camera's second
        // description would load and supply a version of its own.
        ASSERT_EQ(Concrete(device)->GetDescriptionSource(), camera->Url(0)) << c.text;
        EXPECT_EQ(Concrete(device)->GetSchemaVersion(), c.version) << c.text;
    }

    // Loaded from a file, the version is the file's own, not that of the
    // text an earlier load left behind.
    const std::string custom = root + "/custom/Schema11.xml";
    WriteFile(custom, Bytes(MiniDescription(1, "Schema11File")));
    SetDescriptionMode(1, custom);
    ASSERT_TRUE(Concrete(device)->LoadXml());
    ASSERT_EQ(Concrete(device)->GetDescriptionSource(), custom);
    EXPECT_EQ(Concrete(device)->GetSchemaVersion(), 11);

    // The versions alternate from here on: 11 from the custom file, 10 from memory, 11 from the
    // fallback. A value left over from the load before would be wrong at each step.
    SetDescriptionMode(0, "");
    ASSERT_TRUE(camera->SetUrl(0, PlaceInMemory("schema10.xml", address, Bytes(MiniDescription(0, "Schema10b")))));
    ASSERT_TRUE(Concrete(device)->LoadXml());
    EXPECT_EQ(Concrete(device)->GetSchemaVersion(), 10);
    // The fallback file is a 1.1 description.
    ASSERT_TRUE(camera->SetUrl(0, ""));
    ASSERT_TRUE(camera->SetUrl(1, ""));
    ASSERT_TRUE(Concrete(device)->LoadXml());
    ASSERT_EQ(Concrete(device)->GetDescriptionSource(), kFallbackUrl);
    EXPECT_EQ(Concrete(device)->GetSchemaVersion(), 11);
}

// ---------------------------------------------------------------------------
// The USB3 Vision manifest, answered by a stand-in for the driver's manifest
// request. The device is not connected, so its memory reads are refused and
// every attempt fails its read: what is checked here is the request sequence
// and that the search ends cleanly with the fallback.

struct SManifestDriver
{
    bool refuse = false;
    uint64_t entryCount = 0;
    // The entry count found in each request, in order of arrival. Its length is also the number of
    // requests, which ManifestIoctl uses to recognise the first one.
    std::vector<uint64_t> countsSent;
};

// Takes the place of ioctl for the manifest request and passes other requests on to the real call,
// so the rest of the library keeps working while it is installed.
int ManifestIoctl(void* context, int fd, unsigned long request, void* argument)
{
    if (request != OVRA_U3V_MANIFEST) {
        const sys::SystemCallTable& real = sys::RealSystemCalls();
        return real.ioctl(real.context, fd, request, argument);
    }
    auto& driver = *static_cast<SManifestDriver*>(context);
    auto& record = *static_cast<_U3VManifestRecord*>(argument);
    // The count is noted before the record is changed, because the answer below overwrites the
    // same field.
    driver.countsSent.push_back(record.EntryCount);
    if (driver.refuse) {
        // A refusal is reported as the system does it: the reason in errno and -1 as the result.
        errno = ENODEV;
        return -1;
    }
    // The first request asks for the table and gets its address and number of entries. Later ones
    // ask for an entry and get a zipped file of 0x20000 bytes, with the format shifted to bit 10,
    // where ManifestFileFormat looks for it.
    if (driver.countsSent.size() == 1) {
        record.TableAddress = 0x8000;
        record.EntryCount = driver.entryCount;
        record.EntryIndex = 0;
    } else {
        record.FileTypeSchema = kManifestFormatZip << 10;
        record.RegisterAddress = 0x100000;
        record.FileSize = 0x20000;
    }
    return 0;
}

using CManifestTest = CDeviceXmlTest;

TEST_F(CManifestTest, RequestSequenceAndCleanFailure)
{
    const SLogLine unreadable{"OpticoreAPI: Unable to read the GenICam description manifest of the USB3 Vision device.",
                              1, 2};
    // The first request carries a count of 0, and the following ones carry 1, 2, 3 as the attempts
    // go on. A count with all bits set is -1 as a signed number and ends the search like an empty
    // table. Only the refused request is logged as an unreadable manifest.
    const struct
    {
        const char* what;
        bool refuse;
        uint64_t entryCount;
        std::vector<uint64_t> countsSent;
        std::vector<SLogLine> logs;
    } cases[] = {
        {"request refused", true, 0, {0}, {unreadable}},
        {"no entries", false, 0, {0}, {}},
        {"negative entry count", false, ~uint64_t{0}, {0}, {}},
        {"every attempt asks again for entry 0", false, 3, {0, 1, 2, 3}, {}},
    };
    uint8_t announcement[256] = {}; // no MAC, no IP: a USB3 Vision device
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDevice u3v(&api.Facade(), announcement, sizeof(announcement));
        ASSERT_EQ(u3v.GetDeviceType(), ovra_DEVICE_TYPE_U3V);
        SManifestDriver driver;
        driver.refuse = c.refuse;
        driver.entryCount = c.entryCount;
        sys::SystemCallTable table;
        table.context = &driver;
        table.ioctl = ManifestIoctl;
        // The replacement lasts until the end of this loop pass. It is declared after the driver
        // and the table and so is destroyed before them, which means that no call can reach a
        // driver that is already gone.
        sys::CScopedSystemCalls scoped(table);
        events.Clear();

        // This call covers the device's own description and does not go on to the fallback, so a
        // failure of the manifest stays visible as false.
        EXPECT_FALSE(u3v.LoadXmlFromDevice());
        EXPECT_EQ(driver.countsSent, c.countsSent);
        EXPECT_EQ(DescriptionLogs(), c.logs);
    }

    // A hostile entry count does not keep the caller busy: 32 attempts at most.
    CDevice u3v(&api.Facade(), announcement, sizeof(announcement));
    SManifestDriver driver;
    driver.entryCount = uint64_t{1} << 40;
    sys::SystemCallTable table;
    table.context = &driver;
    table.ioctl = ManifestIoctl;
    sys::CScopedSystemCalls scoped(table);
    events.Clear();
    EXPECT_TRUE(u3v.LoadXml());
    // One request for the table and 32 for entries, although the table claims 2^40 of them.
    // Without a limit, the loop would in practice not end.
    EXPECT_EQ(driver.countsSent.size(), 33u);
    // LoadXml, unlike the call tested above, continues with the fallback file, which needs no
    // connection, and so succeeds for this device.
    EXPECT_EQ(u3v.GetDescriptionSource(), kFallbackUrl);
    EXPECT_EQ(DescriptionLogs(), (std::vector<SLogLine>{kMandatoryStart, kMandatorySucceed}));
}

// ---------------------------------------------------------------------------
// The cache folder check that precedes every URL load.

using CCacheTest = CDeviceXmlTest;

TEST_F(CCacheTest, UnsetOrUncreatableFolderIsLogged)
{
    const SLogLine unset{"OpticoreAPI: OPTICORE_GENICAM_CACHE_V3_0 not set, you can set optionaly GENICAM_CACHE_V3_0 "
                         "environment variable.",
                         1, 0};
    // Several levels of this path are missing. The check creates the last folder, as the row with
    // newcache shows, but is expected to give up when the parent does not exist.
    const std::string uncreatable = root + "/no/such/parent/cache";
    // A variable that is not set and one that is set to an empty text are treated alike. An
    // existing folder and one that can be created both pass without a log line.
    const struct
    {
        std::optional<std::string> value;
        std::vector<SLogLine> logs;
        bool createdAfter;
    } cases[] = {
        {std::nullopt, {unset}, false},
        {std::string(), {unset}, false},
        {root + "/custom", {}, true},
        {root + "/newcache", {}, true},
        {uncreatable,
         {{"OpticoreAPI: OPTICORE_GENICAM_CACHE_V3_0 directory: " + uncreatable + " can not be created.", 2, 2}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        // The environment belongs to the whole process and keeps the value of the row before, so
        // the case without a value has to remove the variable explicitly.
        if (c.value)
            ::setenv(kCacheVariable, c.value->c_str(), 1);
        else
            ::unsetenv(kCacheVariable);
        events.Clear();
        Concrete(device)->CheckGenICamCache();
        EXPECT_EQ(DescriptionLogs(), c.logs);
        // The folder is checked on disk as well, because a silent log alone would not show that
        // newcache was really created. Without a value there is no path to look at.
        if (c.value && !c.value->empty()) {
            EXPECT_EQ(fs::is_directory(*c.value), c.createdAfter);
        }
    }
}

} // namespace
} // namespace ovra::test
