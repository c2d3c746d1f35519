// Users' parameter files given paths that are no regular file: the load and
// the save fail at once, with a log event that names the reason.
#include "CSimpleGammaParams.h"
#include "HostileFiles.h"
#include "LibraryLog.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace ovra;
using ovra_test::CHostileFiles;

namespace {

// Collects the library's log events for the lifetime of the object.
class CLogCapture
{
public:
    CLogCapture()
    {
        m_previous = SetLibraryLogSink([this](std::int32_t, const std::string&, const std::string& text) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_texts.push_back(text);
        });
    }
    ~CLogCapture() { SetLibraryLogSink(m_previous); }
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    // True when exactly one event arrived since the last call and it holds
    // every fragment.
    // The events since the last check are exactly these, in this order, each
    // holding both of its texts.
    ::testing::AssertionResult EventsWith(const std::vector<std::pair<std::string, std::string>>& expected)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> texts;
        texts.swap(m_texts);
        if (texts.size() != expected.size())
            return ::testing::AssertionFailure() << texts.size() << " events";
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (texts[i].find(expected[i].first) == std::string::npos ||
                texts[i].find(expected[i].second) == std::string::npos)
                return ::testing::AssertionFailure() << "event " << i << ": " << texts[i];
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult OneEventWith(const std::string& first, const std::string& second)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> texts;
        texts.swap(m_texts);
        if (texts.size() != 1)
            return ::testing::AssertionFailure() << texts.size() << " events";
        if (texts[0].find(first) == std::string::npos || texts[0].find(second) == std::string::npos)
            return ::testing::AssertionFailure() << "event: " << texts[0];
        return ::testing::AssertionSuccess();
    }

private:
    LibraryLogSink m_previous;
    std::mutex m_lock;
    std::vector<std::string> m_texts;
};

struct SPathCase
{
    const char* what;
    std::string path;
    const char* reason;
};

} // namespace

TEST(ImageProcUserFiles, LoadRefusesFifoDirectoryDeviceAndOversizedFile)
{
    CHostileFiles files;
    CLogCapture log;
    const SPathCase cases[] = {
        {"FIFO", files.Fifo("gamma.xml"), "is a FIFO"},
        {"directory", files.Directory("folder.xml"), "is a directory"},
        {"device", CHostileFiles::Device(), "is a character device"},
        {"oversized", files.Oversized("huge.xml", off_t{1} << 40), "is larger than the limit"},
    };
    for (const SPathCase& c : cases) {
        CSimpleGammaParams set;
        // Before, the FIFO blocked here for ever and the directory made the
        // parser ask for 2^63 bytes.
        EXPECT_FALSE(set.LoadXMLFile(c.path)) << c.what;
        EXPECT_TRUE(log.OneEventWith(c.path, c.reason)) << c.what;
        // Through the register the load stays silent towards the caller, as
        // a file that does not parse does.
        EXPECT_TRUE(set.SetStringNodeValue("LoadXML", c.path)) << c.what;
        EXPECT_TRUE(log.OneEventWith(c.path, c.reason)) << c.what;
        bool loaded = true;
        ASSERT_TRUE(set.GetBooleanNodeValue("IsXMLLoaded", loaded));
        EXPECT_FALSE(loaded) << c.what;
    }
}

TEST(ImageProcUserFiles, SaveToWhatIsNoRegularFileAnswersFalse)
{
    CHostileFiles files;
    CLogCapture log;
    const SPathCase cases[] = {
        {"directory", files.Directory("folder.xml"), "is a directory"},
        {"FIFO", files.Fifo("gamma.xml"), "not a regular file"},
        {"missing folder", files.Path("none/gamma.xml"), "cannot be opened"},
    };
    for (const SPathCase& c : cases) {
        CSimpleGammaParams set;
        EXPECT_FALSE(set.SaveXMLFile(c.path)) << c.what;
        EXPECT_TRUE(log.OneEventWith(c.path, c.reason)) << c.what;
        // The refused write raises the file's event and, at the node
        // barrier, one that names the operation and the node.
        EXPECT_FALSE(set.SetStringNodeValue("SaveXML", c.path)) << c.what;
        EXPECT_TRUE(log.EventsWith({{c.path, c.reason}, {"SetStringNodeValue", "SaveXML"}})) << c.what;
    }
}

TEST(ImageProcUserFiles, SavedFileLoadsBackThroughTheCheckedPath)
{
    CHostileFiles files;
    const std::string path = files.Path("gamma.xml");
    CSimpleGammaParams saved;
    ASSERT_TRUE(saved.SetFloatNodeValue("RedGamma", 2.2));
    ASSERT_TRUE(saved.SetStringNodeValue("SaveXML", path));
    CSimpleGammaParams loaded;
    ASSERT_TRUE(loaded.SetStringNodeValue("LoadXML", path));
    EXPECT_DOUBLE_EQ(loaded.GetGamma(CSimpleGammaParams::kRed), 2.2);
}
