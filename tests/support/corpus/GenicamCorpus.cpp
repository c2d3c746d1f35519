/*
 * Lists the camera descriptions in one folder and picks from them. The directory is read again on
 * each call, so an answer follows the folder as it is at that moment. A folder that cannot be
 * opened gives the same empty list as one without descriptions, and the presence check rests on
 * that.
 */
#include "GenicamCorpus.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

namespace ovra::test {

namespace {

// The name must be longer than the suffix: "a.xml" matches, a file called just ".xml" does not.
bool EndsWith(const std::string& name, const char* suffix)
{
    const std::string tail(suffix);
    return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// The first bytes of the file open an XML document (after at most a BOM and a few blanks).
bool StartsAsXml(const std::string& path)
{
    // Zero-filled and read one byte short, so the text stays terminated; a file that cannot be
    // read leaves it empty and fails the test below.
    char head[64] = {};
    std::ifstream(path, std::ios::binary).read(head, sizeof head - 1);
    const std::string start(head);
    const size_t open = start.find('<');
    // Only the position counts: a 3-byte BOM and five blanks put '<' at 8, the last place
    // accepted.
    return open != std::string::npos && open <= 8;
}

} // namespace

std::string CorpusDir()
{
    return SharedDir() + "/genicam-corpus";
}

std::string CorpusPath(const std::string& name)
{
    return CorpusDir() + "/" + name;
}

std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(CorpusDir().c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (EndsWith(name, ".xml") || EndsWith(name, ".zip"))
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool HasCorpus()
{
    return !CorpusFiles().empty();
}

std::string CorpusAbsentText()
{
    return "skipped: no GenICam corpus in " + CorpusDir() +
           " (a checkout without the shared folder beside it; OVRA_SHARED_DIR names another)";
}

std::string LargestCorpusDescription()
{
    std::string best;
    off_t bestSize = -1;
    for (const std::string& name : CorpusFiles()) {
        const std::string path = CorpusPath(name);
        struct stat st
        {
        };
        // The file is opened last, and only when it would beat the best so far. On equal sizes the
        // first name in sorted order stays.
        if (!EndsWith(name, ".xml") || stat(path.c_str(), &st) != 0 || st.st_size <= bestSize || !StartsAsXml(path))
            continue;
        best = path;
        bestSize = st.st_size;
    }
    return best;
}

} // namespace ovra::test
