// The firmware programming file: splitting, header lookup and the check
// against a camera, over a table of well-formed, malformed and hostile files.
#include <gtest/gtest.h>

#include "CFirmwareFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>

namespace ovra {
namespace {

const char kGoodHeader[] = "VENDOR_NAME = Opticore\n"
                           "MODEL_NAME = OC-100\n"
                           "APPLICATION = main\n"
                           "FIRMWARE_VERSION = 2.1.0\n"
                           "BUILD_DATE = 2026-01-01\n"
                           "MIN_HARDWARE_VERSION = 1.0\n"
                           "MAX_HARDWARE_VERSION = 1.9\n"
                           "FORMAT_VERSION = 1\n"
                           "NUM_OF_CHUNKS = 1\n"
                           "CHUNK_1_DESC = fpga\n"
                           "CHUNK_1_SIZE = 16\n"
                           "CHUNK_1_OFFS = 0\n";

QByteArray FileWith(const QByteArray& header)
{
    // The '@' ends the header and the 16 bytes after it are the image data. Neither the header nor
    // the payload contains another '@'.
    return header + QByteArray("@") + QByteArray(16, '\x5A');
}

SFirmwareTarget GoodCamera()
{
    SFirmwareTarget target;
    target.deviceType = SFirmwareTarget::Gev;
    target.vendor = QStringLiteral("Opticore");
    target.model = QStringLiteral("OC-100");
    target.versionReadable = true;
    // The hardware version is the part between the colon and the underscore, here 1.2. The cases
    // below break this form piece by piece.
    target.deviceVersion = QStringLiteral("rev:1.2_build7");
    return target;
}

QByteArray Replace(const char* from, const char* to)
{
    // Replaces each occurrence, and returns the good header unchanged if the text is not found, so
    // the search text must match kGoodHeader to the letter.
    return QByteArray(kGoodHeader).replace(from, to);
}

TEST(FirmwareFile, SplitsImageAndHeaderAtTheFirstAt)
{
    const struct
    {
        QByteArray bytes;
        CFirmwareFile::EResult result;
        // Expected size after padding to a multiple of four: 10 bytes become 12 and 4097 become
        // 4100, while 8 stay 8. The data is kept even if the header is rejected.
        int image;
        // The header is padded in the same way, so 9 characters before the '@' give 12. It is 0
        // after an error. The limit lies at 4096: one character more is too large.
        int header;
    } cases[] = {
        {QByteArray("ABCDEFGH@X"), CFirmwareFile::EResult::Ok, 12, 8},
        {QByteArray("ABCDEFGHI@"), CFirmwareFile::EResult::Ok, 12, 12},
        {QByteArray("@BCDEFGHIJ"), CFirmwareFile::EResult::SyntaxError, 12, 0},
        {QByteArray("ABCDEFGH"), CFirmwareFile::EResult::SyntaxError, 8, 0},
        {QByteArray("ABCDEFGHIJ"), CFirmwareFile::EResult::Ok, 12, 12}, // the padding ends the header
        {QByteArray(), CFirmwareFile::EResult::SyntaxError, 0, 0},
        {QByteArray(4096, 'h') + "@", CFirmwareFile::EResult::Ok, 4100, 4096},
        {QByteArray(4097, 'h') + "@", CFirmwareFile::EResult::HeaderTooLarge, 4100, 0},
    };
    for (const auto& c : cases) {
        CFirmwareFile file;
        EXPECT_EQ(file.Parse(c.bytes), c.result) << c.bytes.left(16).constData();
        EXPECT_EQ(file.Firmware().size(), c.image) << c.bytes.left(16).constData();
        EXPECT_EQ(file.Header().size(), c.header) << c.bytes.left(16).constData();
    }
    EXPECT_EQ(CFirmwareFile::ResultText(CFirmwareFile::EResult::HeaderTooLarge), "Header data size to large!");
}

TEST(FirmwareFile, LookupStaysInsideTheHeader)
{
    CFirmwareFile file;
    // Three kinds of line end in one header: a lone carriage return, a CR LF pair, and none. The
    // text is 34 + 21 + 18 = 73 bytes long and is padded to 76, so three padding bytes follow the
    // final 7.
    ASSERT_EQ(file.Parse(FileWith("APPLICATION = x MODEL_NAME = evil\r"
                                  "MODEL_NAME = OC-100\r\n"
                                  "FORMAT_VERSION = 7")),
              CFirmwareFile::EResult::Ok);
    EXPECT_EQ(file.Value("MODEL_NAME"), "OC-100"); // a key inside a value is not a key
    EXPECT_EQ(file.Value("FORMAT_VERSION"), "7");  // the last line stops at the padding
    EXPECT_EQ(file.Value("VENDOR_NAME"), "");      // a missing key is empty
    EXPECT_EQ(file.Value("APPLICATION"), "x MODEL_NAME = evil");
}

TEST(FirmwareFile, ChunkLinesAreBounded)
{
    const struct
    {
        const char* count;
        // Each chunk contributes three lines: description, size and offset. 4000000000 still fits
        // an unsigned 32-bit number and counts as a real count, so the listing stops at the
        // maximum and the check fails. Text that is no such number counts as 0 and passes.
        int chunkLines;
        bool passes;
    } cases[] = {
        {"1", 3, true},
        {"0", 0, true},
        {"x", 0, true},
        {"-1", 0, true},
        {"4000000000", 3 * int(CFirmwareFile::kMaxChunkCount), false},
        {"99999999999999999999999", 0, true}, // not an unsigned number: 0
    };
    for (const auto& c : cases) {
        CFirmwareFile file;
        ASSERT_EQ(file.Parse(FileWith(Replace("NUM_OF_CHUNKS = 1", QByteArray("NUM_OF_CHUNKS = ") + c.count))),
                  CFirmwareFile::EResult::Ok);
        const SFirmwareCheck check = CheckFirmwareFile(file, GoodCamera());
        // The filter text ends in an underscore, so the "NUM_OF_CHUNKS" line does not match and
        // only the lines of the chunks are counted.
        EXPECT_EQ(check.lines.filter(QStringLiteral("CHUNK_")).size(), c.chunkLines) << c.count;
        EXPECT_EQ(check.passed, c.passes) << c.count;
    }
}

TEST(FirmwareFile, CheckAgainstTheCamera)
{
    const char* const kFailed =
        "Programming file is NOT compatible with selected device... Programming is disabled... FAILED";
    const char* const kPassed =
        "Programming file is compatible with selected device... Programming is enabled... PASSED";
    struct Case
    {
        const char* name;
        QByteArray header;
        // Applied to a fresh GoodCamera, so each case differs from a passing one only in what its
        // row names.
        std::function<void(SFirmwareTarget&)> camera;
        const char* line; // a line the check must show
        bool passes;
    };
    const auto same = [](SFirmwareTarget&) {};
    // 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, making 1.1, a version inside the
    // range; it must be refused instead. Parts are compared as numbers, so 1.10 is above 1.9. The
    // generic model shows the mismatch line and passes all the same.
    const Case cases[] = {
        {"good", kGoodHeader, same, kPassed, true},
        {"missing vendor", Replace("VENDOR_NAME = Opticore\n", ""), same, "VENDOR_NAME mismatch.", false},
        {"vendor differs", kGoodHeader, [](SFirmwareTarget& t) { t.vendor = "Other"; }, "VENDOR_NAME mismatch.", false},
        {"no colon", kGoodHeader, [](SFirmwareTarget& t) { t.deviceVersion = "a1.2_b"; },
         "ERROR! Device hardware version problem.", false},
        {"no underscore", kGoodHeader, [](SFirmwareTarget& t) { t.deviceVersion = "a:1.2"; },
         "ERROR! Device hardware version problem.", false},
        {"two dots", kGoodHeader, [](SFirmwareTarget& t) { t.deviceVersion = "a:1.2.3_b"; },
         "ERROR! Device hardware version problem.", false},
        {"parts above 255", kGoodHeader, [](SFirmwareTarget& t) { t.deviceVersion = "a:256.257_b"; },
         "ERROR! Device hardware version problem.", false},
        {"overlong digits", kGoodHeader, [](SFirmwareTarget& t) { t.deviceVersion = "a:4294967297.1_b"; },
         "ERROR! Device hardware version problem.", false},
        {"unreadable version", kGoodHeader, [](SFirmwareTarget& t) { t.versionReadable = false; },
         "ERROR! Device hardware version problem.", false},
        {"generic model", kGoodHeader, [](SFirmwareTarget& t) { t.model = "Generic-GEV"; }, "MODEL_NAME mismatch.",
         true},
        {"other model", kGoodHeader, [](SFirmwareTarget& t) { t.model = "OC-200"; }, "MODEL_NAME mismatch.", false},
        {"1.10 above 1.9", kGoodHeader, [](SFirmwareTarget& t) { t.deviceVersion = "a:1.10_b"; },
         "ERROR! MAX_HARDWARE_VERSION mismatch.", false},
        {"below minimum", kGoodHeader, [](SFirmwareTarget& t) { t.deviceVersion = "a:0.9_b"; },
         "ERROR! MIN_HARDWARE_VERSION mismatch.", false},
        {"no minimum is no lower bound", Replace("MIN_HARDWARE_VERSION = 1.0\n", ""),
         [](SFirmwareTarget& t) { t.deviceVersion = "a:0.1_b"; }, kPassed, true},
        {"override list", kGoodHeader,
         [](SFirmwareTarget& t) {
             // 0.1 is below the minimum of 1.0 and would fail by itself. Listing the camera's
             // model as an override lifts the range check.
             t.deviceVersion = "a:0.1_b";
             t.rangeOverrideModels << t.model;
         },
         kPassed, true},
        {"unknown device type", kGoodHeader, [](SFirmwareTarget& t) { t.deviceType = 3; },
         "ERROR! Device type not supported.", false},
    };
    for (const Case& c : cases) {
        CFirmwareFile file;
        // Each header must at least split correctly, so that a failing case is down to the
        // compatibility check and not to the parser.
        ASSERT_EQ(file.Parse(FileWith(c.header)), CFirmwareFile::EResult::Ok) << c.name;
        SFirmwareTarget target = GoodCamera();
        c.camera(target);
        const SFirmwareCheck check = CheckFirmwareFile(file, target);
        EXPECT_TRUE(check.lines.contains(QString::fromLatin1(c.line))) << c.name << ": " << c.line;
        EXPECT_EQ(check.passed, c.passes) << c.name;
        // The verdict is the last line and has to agree with the passed flag, whatever lines come
        // before it.
        EXPECT_EQ(check.lines.last(), check.passed ? kPassed : kFailed) << c.name;
    }
}

TEST(FirmwareFile, HeaderBlockListsKeysInOrder)
{
    CFirmwareFile file;
    ASSERT_EQ(file.Parse(FileWith(kGoodHeader)), CFirmwareFile::EResult::Ok);
    const QStringList lines = file.HeaderLines();
    // Two rows of stars, nine general keys and three lines for the single chunk make 14. The keys
    // therefore sit at 1 to 9 and the chunk at 10 to 12.
    ASSERT_EQ(lines.size(), 2 + 9 + 3);
    EXPECT_EQ(lines.first(), QString(36, QLatin1Char('*')));
    EXPECT_EQ(lines[1], "VENDOR_NAME = Opticore");
    EXPECT_EQ(lines[9], "NUM_OF_CHUNKS = 1");
    EXPECT_EQ(lines[10], "CHUNK_1_DESC = fpga");
    EXPECT_EQ(lines[12], "CHUNK_1_OFFS = 0");
    EXPECT_EQ(lines.last(), lines.first());
}

TEST(FirmwareFile, LoadsOnlyBoundedRegularFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath("good.fw_update");
    {
        // The inner block closes the file, so its bytes are written out before Load opens it.
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(FileWith(kGoodHeader));
    }
    // Sparse: as large as a hostile file, without the disk space.
    const QString huge = dir.filePath("huge.fw_update");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("VENDOR_NAME = x\n@");
        // 0xD8000000 + 0x28000004 is 0x100000004, which leaves just 4 in 32 bits. A size check
        // done on such a sum would let the file through.
        ASSERT_TRUE(f.resize(0x28000004)); // would wrap 0xD8000000 past 4 GiB
    }
    const QString capPlusOne = dir.filePath("cap.fw_update");
    {
        QFile f(capPlusOne);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that has to be refused.
        ASSERT_TRUE(f.resize(CFirmwareFile::kMaxFileSize + 1));
    }
    const QString fifo = dir.filePath("fifo.fw_update");
    // Opening a pipe for reading normally waits for a writer, and there is none here, so Load must
    // turn it down without getting stuck.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const struct
    {
        QString path;
        CFirmwareFile::EResult result;
    } cases[] = {
        {good, CFirmwareFile::EResult::Ok},
        {huge, CFirmwareFile::EResult::OpenFailed},
        {capPlusOne, CFirmwareFile::EResult::OpenFailed},
        {fifo, CFirmwareFile::EResult::OpenFailed}, // would block or never end
        {QStringLiteral("/dev/zero"), CFirmwareFile::EResult::OpenFailed},
        {dir.path(), CFirmwareFile::EResult::OpenFailed},
        {dir.filePath("missing.fw_update"), CFirmwareFile::EResult::OpenFailed},
    };
    for (const auto& c : cases) {
        CFirmwareFile file;
        QString reason;
        // Load runs before the message is put together, so reason is already filled in when a
        // failure prints it.
        EXPECT_EQ(file.Load(c.path, &reason), c.result) << c.path.toStdString() << ": " << reason.toStdString();
    }
    EXPECT_EQ(CFirmwareFile::ResultText(CFirmwareFile::EResult::OpenFailed), "Could not open file!");
}

} // namespace
} // namespace ovra
