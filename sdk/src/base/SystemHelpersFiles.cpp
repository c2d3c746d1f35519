// Environment, directories, string splitting and the assertion log.
#include "SystemHelpers.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace ovra {
namespace {

const char* const kAssertionLogFile = "SoftwareErrors.txt";
const char* const kAssertionBanner = "********************* Assertion error! *********************";
constexpr mode_t kDirectoryMode = 0775;

// unique_ptr does not call its deleter on null, so a failed opendir never reaches closedir.
struct DirectoryCloser
{
    void operator()(DIR* directory) const { ::closedir(directory); }
};

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

std::string GetEnvString(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    // An unset variable and one set to nothing both give an empty string; std::string must not be
    // built from a null pointer.
    return value ? value : std::string();
}

bool MakeDirectory(const std::string& path)
{
    // Creates one level only: a missing parent or an already existing path gives false. The
    // process umask can clear bits of the mode.
    return ::mkdir(path.c_str(), kDirectoryMode) == 0;
}

bool IsDirectory(const std::string& path)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    // S_ISDIR, not a test of the single 0x4000 bit: sockets and block devices
    // carry that bit as well.
    return S_ISDIR(status.st_mode);
}

std::vector<std::string> ListDirectory(const std::string& directory, const std::string& pattern)
{
    std::vector<std::string> paths;
    const std::unique_ptr<DIR, DirectoryCloser> handle(::opendir(directory.c_str()));
    if (!handle)
        return paths;
    while (const struct dirent* entry = ::readdir(handle.get())) {
        // Only the bare entry name is matched, so the pattern carries no directory part. Results
        // keep readdir's order, which is not sorted.
        if (::fnmatch(pattern.c_str(), entry->d_name, 0) == 0)
            paths.push_back(directory + "/" + entry->d_name);
    }
    return paths;
}

std::vector<std::string> SplitString(std::string& text, const std::string& delimiter)
{
    std::vector<std::string> parts;
    // An empty delimiter occurs everywhere and would never shorten the text.
    if (!delimiter.empty()) {
        for (std::size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter)) {
            // With "_" as delimiter, "a__b" yields "a", then an empty part, and leaves "b" for the
            // push after the loop. That push means even an empty text gives one part.
            parts.push_back(text.substr(0, at));
            text.erase(0, at + delimiter.size());
        }
    }
    parts.push_back(text);
    return parts;
}

void LogAssertion(const char* message, int line)
{
    // The relative name puts the log in the current working directory; append mode keeps earlier
    // entries.
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(kAssertionLogFile, "a"));
    if (!file)
        return;
    std::fprintf(file.get(), "%s\n", kAssertionBanner);
    if (message)
        std::fprintf(file.get(), "Message: %s: %d\n", message, line);
    else
        std::fprintf(file.get(), "Message: \n");
    std::fflush(file.get());
}

} // namespace ovra
