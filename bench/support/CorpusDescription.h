#pragma once
// The largest plain XML description of the shared GenICam corpus
// ($OVRA_SHARED_DIR/genicam-corpus, else the folder the build names), the
// way a camera serves it: a file that starts as XML, not behind a tool's
// banner. Empty when there is none.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace ovra::bench {

inline std::string LargestCorpusDescription(const char* builtSharedDir)
{
    const char* shared = std::getenv("OVRA_SHARED_DIR");
    const std::string dir = std::string(shared && *shared ? shared : builtSharedDir) + "/genicam-corpus";
    std::string best;
    off_t bestSize = -1;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return best;
    while (const dirent* entry = readdir(d)) {
        const std::string name = entry->d_name;
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".xml") != 0)
            continue;
        const std::string path = dir + "/" + name;
        struct stat st{};
        if (stat(path.c_str(), &st) != 0 || st.st_size <= bestSize)
            continue;
        char head[64] = {};
        std::ifstream(path, std::ios::binary).read(head, sizeof head - 1);
        const std::string start(head);
        if (start.find('<') == std::string::npos || start.find('<') > 8)
            continue;
        best = path;
        bestSize = st.st_size;
    }
    closedir(d);
    return best;
}

} // namespace ovra::bench
