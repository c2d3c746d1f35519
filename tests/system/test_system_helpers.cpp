// The system helpers that need neither a network nor driver nodes.
#include "SystemCalls.h"
#include "SystemHelpers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// A fresh directory under the temporary folder, removed with its contents.
class CTempDirectory
{
public:
    CTempDirectory()
    {
        // mkdtemp writes the chosen name over the X's, so it needs a buffer of our own to change.
        // On failure it returns null and the path stays empty, which the tests assert against
        // before they use the folder.
        std::string pattern = ::testing::TempDir() + "ovra-system-XXXXXX";
        m_path = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~CTempDirectory()
    {
        // An empty path means that no folder was made, and nothing is removed then. The quotes
        // keep a temporary path with spaces in it one argument of the shell command.
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // The stream is a temporary that closes at the end of the statement, so the one-byte file is
    // complete when the call returns.
    void Touch(const std::string& name) const { std::ofstream(File(name)).put('x'); }

private:
    std::string m_path;
};

// Runs the test's body with the working directory moved into a folder.
class CWorkingDirectory
{
public:
    // With a null buffer getcwd allocates the text itself, which is why the destructor gives it
    // back with free. The old folder is taken here, before the body changes it.
    explicit CWorkingDirectory(const std::string& path) : m_previous(::getcwd(nullptr, 0))
    {
        EXPECT_EQ(::chdir(path.c_str()), 0);
    }
    ~CWorkingDirectory()
    {
        // Null when the old folder could not be read; there is then nowhere to go back to and
        // nothing to free.
        if (m_previous) {
            EXPECT_EQ(::chdir(m_previous), 0);
            std::free(m_previous);
        }
    }

private:
    char* m_previous;
};

// A file that cannot be opened reads as an empty string, so the caller cannot tell it from an
// empty file.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

TEST(ByteOrder, ByteSwap32ReversesBytes)
{
    EXPECT_EQ(ovra::ByteSwap32(0x11223344u), 0x44332211u);
    // The top bit is set and one byte is zero: C0 A8 00 01 must become 01 00 A8 C0, with the zero
    // byte kept in its place.
    EXPECT_EQ(ovra::ByteSwap32(0xC0A80001u), 0x0100A8C0u);
    EXPECT_EQ(ovra::ByteSwap32(ovra::ByteSwap32(0xDEADBEEFu)), 0xDEADBEEFu);
    EXPECT_EQ(ovra::ByteSwap32(0u), 0u);
}

TEST(AddressText, Ipv4TextAndHostOrder)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    ASSERT_EQ(inet_pton(AF_INET, "192.168.10.254", &address.sin_addr), 1);
    EXPECT_EQ(ovra::Ipv4ToString(&address), "192.168.10.254");
    EXPECT_EQ(ovra::Ipv4ToHostOrder(&address), 0xC0A80AFEu);
    EXPECT_EQ(ovra::Ipv4ToString(nullptr), "");
    EXPECT_EQ(ovra::Ipv4ToHostOrder(nullptr), 0u);
}

TEST(AddressText, MacTextIsLowerCaseHexAfterTheFamily)
{
    sockaddr hardware = {};
    // The family lies in front of the address bytes. A value other than zero would show in the
    // text if the conversion started at the structure instead of at sa_data.
    hardware.sa_family = 1;
    // Bytes that need care: 00 must print as two digits, and C3, D4 and FF are negative where
    // sa_data's char is signed, so they must not widen to more than two digits.
    const unsigned char bytes[] = {0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xFF};
    std::copy(std::begin(bytes), std::end(bytes), reinterpret_cast<unsigned char*>(hardware.sa_data));
    EXPECT_EQ(ovra::MacToString(&hardware), "00:1a:2b:c3:d4:ff");
    EXPECT_EQ(ovra::MacToString(nullptr), "");
}

TEST(VersionMatches, Table)
{
    struct Case
    {
        const char* version;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"3.1.0.2", "3.X.X.X", true},
        {"3.0.0.0", "3.X.X.X", true},
        {"3.2.0.1", "3.X.X.X", true},
        {"2.9.9.9", "3.X.X.X", false},
        {"0.0.0.0", "3.X.X.X", false},
        {"30.1.0.2", "3.X.X.X", false},
        {"3.1.0.2.7", "3.X.X.X", true}, // the fourth part runs to the end
        {"3.1.0.2", "3.1.X.2", true},
        {"3.1.0.3", "3.1.X.2", false},
        // Fewer than three dots: the missing parts are empty, never read
        // beyond the text.
        {"3", "3.X.X.X", true},
        {"3.1", "3.X.X.X", true},
        {"", "3.X.X.X", false},
        {"3.1", "3.1.0.0", false},
        {"3.1", "3.1", true},
        {"3.1.0.2", "3.1", false},
        {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ovra::VersionMatches(c.version, c.pattern), c.matches) << c.version << " ~ " << c.pattern;
}

TEST(SplitString, Table)
{
    struct Case
    {
        std::string text;
        std::string delimiter;
        Strings parts;
    };
    // Each delimiter found adds one part, so the result has at least one: "a::b::::c" holds three
    // delimiters and gives four parts, one of them empty. The loop below relies on this when it
    // calls back() on the expected parts.
    const Case cases[] = {
        {"a_b_", "_", {"a", "b", ""}},
        {"abc", "_", {"abc"}},
        {"", "_", {""}},
        {"_", "_", {"", ""}},
        {"/dev/u3v_A_B_C", "_", {"/dev/u3v", "A", "B", "C"}},
        {"a::b::::c", "::", {"a", "b", "", "c"}},
        {"a_b", "", {"a_b"}}, // an empty delimiter splits nothing and ends
    };
    for (const Case& c : cases) {
        // The call cuts down the text it is given, so it gets a copy: "a_b_" ends as the empty
        // string, while "abc" stays whole.
        std::string text = c.text;
        EXPECT_EQ(ovra::SplitString(text, c.delimiter), c.parts) << "'" << c.text << "'";
        EXPECT_EQ(text, c.parts.back()) << "the text is left holding the last part";
    }
}

TEST(NodeNames, PartsOfNamedNodes)
{
    struct Case
    {
        const char* path;
        int index;
        const char* part;
    };
    // A name counts only when it splits at the underscores into exactly four parts. With three
    // parts or five even index 0 is "unknown", although the text before the first underscore is
    // there. An index outside 0 to 3 gives the same answer.
    const Case cases[] = {
        {"/dev/u3v_A_B_C", 0, "/dev/u3v"},  {"/dev/u3v_A_B_C", 1, "A"},       {"/dev/u3v_A_B_C", 2, "B"},
        {"/dev/u3v_A_B_C", 3, "C"},         {"/dev/u3v_A_B_C", 4, "unknown"}, {"/dev/u3v_A_B_C", -1, "unknown"},
        {"/dev/u3v_1_2", 0, "unknown"},     {"/dev/u3v_1_2", 1, "unknown"},   {"/dev/u3v_1_2", 2, "unknown"},
        {"/dev/u3v_1_2_3_4", 1, "unknown"}, {"/dev/u3v0", 0, "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ovra::GetNodeNamePart(c.path, c.index), c.part) << c.path << " [" << c.index << "]";
    // The two helpers read parts 1 and 2 of the name, so the pid stands before the vid.
    EXPECT_EQ(ovra::GetNodePidPart("/dev/u3v_A_B_C"), "A");
    EXPECT_EQ(ovra::GetNodeVidPart("/dev/u3v_A_B_C"), "B");
}

TEST(Files, ListDirectoryMatchesShellPatterns)
{
    CTempDirectory directory;
    ASSERT_FALSE(directory.Path().empty());
    for (const char* name : {"u3v0", "u3v12", "u3v_A_B_C", "u3vx", "netcamdrv", ".u3v9"})
        directory.Touch(name);

    struct Case
    {
        const char* pattern;
        Strings names;
    };
    // These are shell patterns that must cover the whole name: "[0-9]*" is one digit and then
    // anything, not a run of digits. So "u3vx" and "u3v_A_B_C" fail the first pattern for want of
    // a digit, and ".u3v9" fails at its dot.
    const Case cases[] = {
        {"u3v[0-9]*", {"u3v0", "u3v12"}},
        {"u3v_*", {"u3v_A_B_C"}},
        {"netcamdrv", {"netcamdrv"}},
        {"nothing*", {}},
        {"*", {".", "..", ".u3v9", "netcamdrv", "u3v0", "u3v12", "u3vx", "u3v_A_B_C"}}, // no flags: dots match
    };
    for (const Case& c : cases) {
        Strings listed = ovra::ListDirectory(directory.Path(), c.pattern);
        std::sort(listed.begin(), listed.end()); // the system's order is not ours to fix
        Strings expected;
        for (const std::string& name : c.names)
            expected.push_back(directory.File(name));
        // The table's order is not the sorted one: '_' sorts before 'x', so "u3v_A_B_C" comes
        // ahead of "u3vx". Both sides are sorted the same way, with the folder already in front of
        // each name.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected) << c.pattern;
    }
    // A folder that does not exist gives an empty list, just as a pattern without a match does.
    EXPECT_TRUE(ovra::ListDirectory(directory.File("missing"), "*").empty());
}

TEST(Files, MakeDirectoryAndIsDirectory)
{
    CTempDirectory directory;
    ASSERT_FALSE(directory.Path().empty());
    const std::string made = directory.File("made");
    EXPECT_FALSE(ovra::IsDirectory(made));
    EXPECT_TRUE(ovra::MakeDirectory(made));
    EXPECT_TRUE(ovra::IsDirectory(made));
    EXPECT_FALSE(ovra::MakeDirectory(made)) << "an existing directory is a failure";
    // Only the last folder of a path is made; missing parents are not filled in.
    EXPECT_FALSE(ovra::MakeDirectory(directory.File("no/such/parent")));

    struct stat status = {};
    ASSERT_EQ(stat(made.c_str(), &status), 0);
    // The mask can only be read by setting it, so it is put to 0 and restored at once. It belongs
    // to the whole process.
    const mode_t mask = umask(0);
    umask(mask);
    // The system takes the mask's bits away from the requested mode: with a mask of 022, 0775
    // becomes 0755.
    EXPECT_EQ(status.st_mode & 0777, 0775u & ~mask);

    directory.Touch("file");
    EXPECT_FALSE(ovra::IsDirectory(directory.File("file")));
    EXPECT_FALSE(ovra::IsDirectory(directory.File("missing")));
}

// A socket's mode carries the 0x4000 bit as well; it is still no directory.
TEST(Files, SocketIsNoDirectory)
{
    CTempDirectory directory;
    ASSERT_FALSE(directory.Path().empty());
    const std::string path = directory.File("s");
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Strictly less, so that a zero byte from the cleared structure still ends the copied path.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    // The bind is what creates the socket's file. Its type bits are 0xC000 against a directory's
    // 0x4000, so only a comparison of the whole type field tells the two apart.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_FALSE(ovra::IsDirectory(path));
    close(fd);
}

TEST(Files, GetEnvString)
{
    ASSERT_EQ(setenv("OVRA_SYSTEM_HELPERS_TEST", "value with spaces", 1), 0);
    EXPECT_EQ(ovra::GetEnvString("OVRA_SYSTEM_HELPERS_TEST"), "value with spaces");
    ASSERT_EQ(unsetenv("OVRA_SYSTEM_HELPERS_TEST"), 0);
    EXPECT_EQ(ovra::GetEnvString("OVRA_SYSTEM_HELPERS_TEST"), "");
}

TEST(AssertionLog, AppendsEntriesInTheWorkingDirectory)
{
    CTempDirectory directory;
    ASSERT_FALSE(directory.Path().empty());
    {
        // LogAssertion takes no path and writes into the current folder, so the calls are made
        // from inside the temporary one.
        CWorkingDirectory inside(directory.Path());
        ovra::LogAssertion("queue lost", 42);
        // A null message drops the number as well: the line ends after "Message: " and 7 appears
        // nowhere. The empty message below keeps its number and gives "Message: : -1".
        ovra::LogAssertion(nullptr, 7);
        ovra::LogAssertion("", -1);
    }
    const std::string banner = "********************* Assertion error! *********************\n";
    EXPECT_EQ(ReadFile(directory.File("SoftwareErrors.txt")),
              banner + "Message: queue lost: 42\n" + banner + "Message: \n" + banner + "Message: : -1\n");
}

TEST(AssertionLog, WritesNothingWhenTheFileCannotBeOpened)
{
    CTempDirectory directory;
    ASSERT_FALSE(directory.Path().empty());
    // A folder of that name makes the open fail for any user, where removed write permission would
    // not stop root.
    ASSERT_TRUE(ovra::MakeDirectory(directory.File("SoftwareErrors.txt"))); // in the way
    // Declared after the temporary folder and so destroyed first: the process has left the folder
    // before it is deleted.
    CWorkingDirectory inside(directory.Path());
    ovra::LogAssertion("ignored", 1);
    EXPECT_TRUE(ovra::IsDirectory("SoftwareErrors.txt"));
}

// An in-process stand-in for a driver: records every ioctl and answers with a
// chosen value.
struct CFakeIoctl
{
    int answer = 0;
    int calls = 0;
    int fd = -1;
    unsigned long request = 0;
    // Starts as a pointer that is not null, so that a recorded null proves that a call passed it.
    void* argument = reinterpret_cast<void*>(1);

    static int Ioctl(void* context, int fd, unsigned long request, void* argument)
    {
        auto* self = static_cast<CFakeIoctl*>(context);
        ++self->calls;
        self->fd = fd;
        self->request = request;
        self->argument = argument;
        if (self->answer < 0)
            errno = EINVAL;
        return self->answer;
    }

    // The context points back at this object, so the driver must outlive every use of its table.
    ovra::sys::SystemCallTable Table() { return {this, nullptr, nullptr, &CFakeIoctl::Ioctl}; }
};

TEST(IoctlCalls, SucceedExactlyWhenTheCallReturnsZero)
{
    struct Case
    {
        int answer;
        bool success;
    };
    // Positive answers count as failures too, although ioctl itself reports an error only with -1.
    const Case cases[] = {{0, true}, {1, false}, {7, false}, {-1, false}};
    for (const Case& c : cases) {
        CFakeIoctl driver;
        driver.answer = c.answer;
        const ovra::sys::SystemCallTable table = driver.Table();
        ovra::sys::CScopedSystemCalls scoped(table);
        int record[3] = {};
        SCOPED_TRACE("answer " + std::to_string(c.answer));
        EXPECT_EQ(ovra::IoctlReadWrite(5, 0x1234, record, sizeof(record)), c.success);
        EXPECT_EQ(ovra::IoctlWrite(5, 0x1234, record, sizeof(record)), c.success);
        EXPECT_EQ(ovra::IoctlRead(5, 0x1234, record, sizeof(record)), c.success);
        EXPECT_EQ(ovra::IoctlNone(5, 0x1234), c.success);
        EXPECT_EQ(ovra::IoctlReadWriteEither(5, 0x1234, record, sizeof(record), nullptr, 0), c.success);
        EXPECT_EQ(ovra::IoctlEither(5, 0x1234, record, sizeof(record), nullptr, 0), c.success);
        // Six wrappers, one call each, whatever the answer: a failed call is not repeated.
        EXPECT_EQ(driver.calls, 6);
    }
}

TEST(IoctlCalls, PassHandleRequestAndRecord)
{
    CFakeIoctl driver;
    const ovra::sys::SystemCallTable table = driver.Table();
    ovra::sys::CScopedSystemCalls scoped(table);
    int first = 0;
    int second = 0;

    // The request has bit 31 set. Passed through a signed int it would reach a 64-bit unsigned
    // long with its upper half filled.
    ASSERT_TRUE(ovra::IoctlReadWrite(9, 0xC00C7301ul, &first, sizeof(first)));
    EXPECT_EQ(driver.fd, 9);
    EXPECT_EQ(driver.request, 0xC00C7301ul);
    EXPECT_EQ(driver.argument, &first);

    ASSERT_TRUE(ovra::IoctlNone(9, 0x7306));
    EXPECT_EQ(driver.argument, nullptr);

    struct Either
    {
        void* first;
        void* second;
        void* passed;
    };
    // The first record wins whenever it is given; the second is passed only when the first is
    // null.
    const Either cases[] = {
        {&first, &second, &first},
        {nullptr, &second, &second},
        {&first, nullptr, &first},
        {nullptr, nullptr, nullptr},
    };
    for (const Either& c : cases) {
        ASSERT_TRUE(ovra::IoctlReadWriteEither(9, 1, c.first, 4, c.second, 4));
        EXPECT_EQ(driver.argument, c.passed);
        // Puts the marker back, so the next check cannot pass on the pointer that the call before
        // it recorded.
        driver.argument = reinterpret_cast<void*>(1);
        ASSERT_TRUE(ovra::IoctlEither(9, 1, c.first, 4, c.second, 4));
        EXPECT_EQ(driver.argument, c.passed);
    }
}

TEST(IoctlCalls, ScopedTableIsRestored)
{
    CFakeIoctl driver;
    {
        const ovra::sys::SystemCallTable table = driver.Table();
        ovra::sys::CScopedSystemCalls scoped(table);
        EXPECT_TRUE(ovra::IoctlNone(3, 1));
    }
    EXPECT_EQ(driver.calls, 1);
    // The real call on a descriptor that is not open fails.
    EXPECT_FALSE(ovra::IoctlNone(-1, 1));
    // Still one: the call after the scope went past the fake driver.
    EXPECT_EQ(driver.calls, 1);
}

TEST(DriverHandles, InvalidHandle)
{
    EXPECT_EQ(ovra::InvalidDriverHandle(), -1);
    EXPECT_FALSE(ovra::IsValidDriverHandle(ovra::InvalidDriverHandle()));
    // Descriptor 0 is a valid handle; only a negative test value is refused here.
    EXPECT_TRUE(ovra::IsValidDriverHandle(0));
    EXPECT_TRUE(ovra::IsValidDriverHandle(17));
    ovra::CloseDriverHandle(ovra::InvalidDriverHandle()); // nothing to close, no call

    int closed = 0;
    struct Counter
    {
        // The context is the counter itself. The comma expression adds one and then returns 0,
        // close's answer for success.
        static int Close(void* context, int) { return ++*static_cast<int*>(context), 0; }
    };
    const ovra::sys::SystemCallTable table{&closed, nullptr, &Counter::Close, nullptr};
    ovra::sys::CScopedSystemCalls scoped(table);
    // The invalid handle must be caught before the close call, so the counter stays at 0 until 12
    // is closed.
    ovra::CloseDriverHandle(-1);
    EXPECT_EQ(closed, 0);
    ovra::CloseDriverHandle(12);
    EXPECT_EQ(closed, 1);
}

} // namespace
