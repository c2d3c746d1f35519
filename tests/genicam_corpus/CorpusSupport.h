// Finding and loading the real camera descriptions of the shared corpus and
// the aravis fake camera's description, for the corpus tests.
#ifndef OVRA_TESTS_CORPUSSUPPORT_H
#define OVRA_TESTS_CORPUSSUPPORT_H

#include "GenApi/GenApi.h"
#include "GenicamCorpus.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace ovra {
namespace test {

// Placeholder parameter when the corpus folder is absent, so the suite skips with a message.
constexpr const char* kCorpusAbsent = "corpus-absent";
constexpr const char* kAravisLibrary = "/usr/lib/x86_64-linux-gnu/libaravis-0.8.so.0";
constexpr const char* kAravisResource = "/org/aravis/arv-fake-camera.xml";

// The corpus files as test parameters; a single placeholder when there are
// none, so the suite skips with a message instead of vanishing.
inline std::vector<std::string> CorpusParams()
{
    std::vector<std::string> names = CorpusFiles();
    if (names.empty())
        names.push_back(kCorpusAbsent);
    return names;
}

// A name usable as a test-parameter name.
inline std::string ParamName(const std::string& file)
{
    std::string out;
    for (char c : file)
        out += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return out;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// True when the stored file starts like XML (after an optional UTF-8 BOM and blanks).
inline bool StartsLikeXml(const std::string& bytes)
{
    size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at])))
        ++at;
    return at < bytes.size() && bytes[at] == '<';
}

// Loads a corpus file the way the library meets it: zipped files as zipped
// content, XML files from the file. A file saved with a tool's banner line in
// front of the XML is loaded from its XML part (the camera itself serves only that).
inline void LoadCorpusFile(GenApi::CNodeMapRef& ref, const std::string& path)
{
    const bool zipped = path.size() > 4 && path.compare(path.size() - 4, 4, ".zip") == 0;
    if (zipped) {
        GenApi::CNodeMapFactory factory(GenApi::ContentType_ZippedXml, path);
        ref._Initialize(factory.CreateNodeMap("Device", true));
        return;
    }
    const std::string bytes = ReadFile(path);
    if (StartsLikeXml(bytes)) {
        GenApi::CNodeMapFactory factory(GenApi::ContentType_Xml, path);
        ref._Initialize(factory.CreateNodeMap("Device", true));
        return;
    }
    const size_t xml = bytes.find("<?xml");
    const std::string text = xml == std::string::npos ? bytes : bytes.substr(xml);
    GenApi::CNodeMapFactory factory(GenApi::ContentType_Xml, text.data(), text.size());
    ref._Initialize(factory.CreateNodeMap("Device", true));
}

// A temporary file removed when the object goes.
class CTempFile
{
public:
    CTempFile()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovra-aravis-XXXXXX.xml";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = mkstemps(name.data(), 4);
        if (fd >= 0) {
            close(fd);
            m_path = name.data();
        }
    }
    ~CTempFile()
    {
        if (!m_path.empty())
            std::remove(m_path.c_str());
    }
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Extracts the aravis fake camera's description from the installed library
// into the file; false (with the reason) when aravis or gresource is missing.
inline bool ExtractAravisFakeCamera(const std::string& path, std::string& reason)
{
    if (access(kAravisLibrary, R_OK) != 0) {
        reason = std::string(kAravisLibrary) + " not installed (package libaravis-0.8-0)";
        return false;
    }
    if (path.empty()) {
        reason = "no temporary file";
        return false;
    }
    const std::string command = std::string("gresource extract ") + kAravisLibrary + " " + kAravisResource + " > '" +
                                path + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        reason = "gresource extract failed (package libglib2.0-bin)";
        return false;
    }
    if (ReadFile(path).find("RegisterDescription") == std::string::npos) {
        reason = "extracted resource is no GenICam description";
        return false;
    }
    return true;
}

} // namespace test
} // namespace ovra

#endif
