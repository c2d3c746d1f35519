// Reading and writing users' files: only regular files of bounded size, never
// a blocking open, every refusal with its reason.
#include "UserFile.h"

#include "HostileFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace ovra;
using ovra_test::CHostileFiles;

namespace {

std::string Content(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// One refusal: the file, the expected result and a piece of text that the reported problem must
// contain. The first member only labels a failing check.
struct SRefusedCase
{
    const char* what;
    std::string path;
    EUserFileResult result;
    const char* reason;
};

} // namespace

TEST(UserFile, ReadsARegularFileWithinItsBound)
{
    CHostileFiles files;
    const std::string path = files.Regular("values.xml", "<values/>");
    std::string text;
    std::string problem;
    // The bound is inclusive: "<values/>" is exactly 9 bytes long and is still read.
    EXPECT_EQ(ReadUserFile(path, 9, text, problem), EUserFileResult::Ok);
    EXPECT_EQ(text, "<values/>");
    EXPECT_TRUE(problem.empty());
}

TEST(UserFile, ReadRefusesEverythingButABoundedRegularFile)
{
    CHostileFiles files;
    // The sizes try both ends of the limit of 1024: 1025 bytes is one too many, and 1 shifted left
    // by 40 is the 1099511627776 in the expected text. The shift is done in off_t because an int
    // could not hold the result.
    const SRefusedCase cases[] = {
        {"FIFO", files.Fifo("pipe.xml"), EUserFileResult::NotRegular, "is a FIFO"},
        {"directory", files.Directory("folder.xml"), EUserFileResult::NotRegular, "is a directory"},
        {"device", CHostileFiles::Device(), EUserFileResult::NotRegular, "is a character device"},
        {"oversized", files.Oversized("huge.xml", off_t{1} << 40), EUserFileResult::TooLarge,
         "of 1099511627776 bytes is larger than the limit of 1024 bytes"},
        {"one byte over", files.Regular("over.xml", std::string(1025, 'x')), EUserFileResult::TooLarge,
         "larger than the limit"},
        {"missing", files.Path("missing.xml"), EUserFileResult::CannotOpen, "cannot be opened"},
    };
    for (const SRefusedCase& c : cases) {
        // Starts filled, so the check below shows that a refusal empties the caller's text instead
        // of leaving old content in it.
        std::string text = "stale";
        std::string problem;
        // A FIFO without a writer would block a plain open() forever.
        EXPECT_EQ(ReadUserFile(c.path, 1024, text, problem), c.result) << c.what;
        EXPECT_TRUE(text.empty()) << c.what;
        EXPECT_NE(problem.find(c.path), std::string::npos) << c.what << ": " << problem;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << c.what << ": " << problem;
    }
}

TEST(UserFile, WriteReplacesARegularFileAndCreatesANewOne)
{
    CHostileFiles files;
    // The old content has 25 bytes and the new one 9, so a write that did not shorten the file
    // would leave a tail for the comparison to find.
    const std::string existing = files.Regular("old.xml", "a much longer old content");
    const std::string fresh = files.Path("new.xml");
    std::string problem;
    for (const std::string& path : {existing, fresh}) {
        EXPECT_EQ(WriteUserFile(path, "<values/>", problem), EUserFileResult::Ok) << problem;
        EXPECT_EQ(Content(path), "<values/>");
    }
}

TEST(UserFile, WriteRefusesWhatIsNoRegularFile)
{
    CHostileFiles files;
    // The FIFO has no reader here, and opening one for writing without waiting fails in that
    // state. The refusal therefore has a more general text than the "is a FIFO" of the read test,
    // but the same result. A missing file would be created, a missing folder is not.
    const SRefusedCase cases[] = {
        {"FIFO", files.Fifo("pipe.xml"), EUserFileResult::NotRegular, "not a regular file"},
        {"directory", files.Directory("folder.xml"), EUserFileResult::NotRegular, "is a directory"},
        {"device", CHostileFiles::Device(), EUserFileResult::NotRegular, "is a character device"},
        {"missing folder", files.Path("none/values.xml"), EUserFileResult::CannotOpen, "cannot be opened"},
    };
    for (const SRefusedCase& c : cases) {
        std::string problem;
        EXPECT_EQ(WriteUserFile(c.path, "<values/>", problem), c.result) << c.what;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << c.what << ": " << problem;
    }
}

TEST(UserFile, AReaderOnTheFifoStillGetsNoWrite)
{
    CHostileFiles files;
    const std::string path = files.Fifo("pipe.xml");
    // With a reader present the open succeeds; the descriptor's own check
    // must still refuse it.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::string problem;
    EXPECT_EQ(WriteUserFile(path, "<values/>", problem), EUserFileResult::NotRegular);
    EXPECT_NE(problem.find("is a FIFO"), std::string::npos) << problem;
    char byte = 0;
    // The reader does not block, so this returns at once: 0 when no writer has the FIFO open, -1
    // when one has it open but sent nothing. A result of 1 would mean that a byte got through
    // before the refusal.
    EXPECT_LE(::read(reader, &byte, 1), 0); // nothing was written into it
    ::close(reader);
}
