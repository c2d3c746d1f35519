#pragma once
// A simulated camera connected as an application connects it, and a GenICam root of the
// test's own: a temporary folder whose xml/NetcamApi and xml/GenApi/generic
// point at the library's descriptions, with room for "file:" descriptions, a
// custom description folder, a folder outside xml/GenApi and a cache folder.
// The environment variables are set before the camera API starts and put
// back afterwards.

#include "ApiTestFixture.h"
#include "ZipTestBuilder.h"
#include "TestPaths.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ovra::test {

inline const char* const kRootVariable = "OPTICORE_GENICAM_ROOT_V3_0";
inline const char* const kCacheVariable = "OPTICORE_GENICAM_CACHE_V3_0";

inline const std::string kCustomFailedLine =
    "OpticoreAPI: Unable to load custom GenICam XML file. Loading default XML.";
inline const std::string kMandatoryLine = "OpticoreAPI: Unable to locate GenICam xml file. Loading mandatory registers";
inline const std::string kFallbackUrl = "file:Generic/GigEVisionMandatory.xml";

// A small, valid description; the model name keeps the texts apart.
inline std::string MiniDescription(int minor, const std::string& model)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<RegisterDescription ModelName=\"" +
           model +
           "\" VendorName=\"Opticore\" StandardNameSpace=\"GEV\" "
           "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"" +
           std::to_string(minor) +
           "\" SchemaSubMinorVersion=\"0\" "
           "MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
           "ProductGuid=\"00000000-0000-0000-0000-000000000001\" VersionGuid=\"00000000-0000-0000-0000-000000000002\" "
           "xmlns=\"http://www.genicam.org/GenApi/Version_1_" +
           std::to_string(minor) +
           "\">\n"
           "<Category Name=\"Root\"><pFeature>Width</pFeature></Category>\n"
           "<Integer Name=\"Width\"><Value>640</Value></Integer>\n"
           "<Port Name=\"Device\"/>\n"
           "</RegisterDescription>\n";
}

// A ZIP entry with the builder's defaults.
inline ziptest::Entry ZipEntry(const std::string& name, const std::string& data)
{
    ziptest::Entry entry;
    entry.name = name;
    entry.data = data;
    return entry;
}

inline std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Memory regions of the simulated camera are whole words.
inline std::vector<uint8_t> PaddedTo4(std::vector<uint8_t> bytes)
{
    bytes.resize((bytes.size() + 3) / 4 * 4, 0);
    return bytes;
}

inline std::string HexText(uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%llX", static_cast<unsigned long long>(value));
    return text;
}

struct SLogLine
{
    std::string text;
    int32_t priority;
    int32_t type;
    bool operator==(const SLogLine& other) const
    {
        return text == other.text && priority == other.priority && type == other.type;
    }
};

inline std::ostream& operator<<(std::ostream& out, const SLogLine& line)
{
    return out << "{\"" << line.text << "\", " << line.priority << ", " << line.type << "}";
}

class CDeviceXmlTest : public CApiTest
{
protected:
    void SetUp() override
    {
        static int counter = 0;
        // Lower-case only: camera URLs are lower-cased before they name files.
        root = "/tmp/ovra-devicexml-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        namespace fs = std::filesystem;
        fs::remove_all(root);
        const std::string sdk = ::ovra::test::GenicamRoot();
        fs::create_directories(root + "/xml/GenApi/vendor");
        fs::create_directories(root + "/custom");
        fs::create_directories(root + "/outside");
        fs::create_directory_symlink(sdk + "/xml/NetcamApi", root + "/xml/NetcamApi");
        fs::create_directory_symlink(sdk + "/xml/Device", root + "/xml/Device");
        fs::create_directory_symlink(sdk + "/xml/GenApi/generic", root + "/xml/GenApi/generic");

        SaveVariable(kRootVariable);
        SaveVariable(kCacheVariable);
        ::setenv(kRootVariable, root.c_str(), 1);
        ::setenv(kCacheVariable, (root + "/cache").c_str(), 1);

        CApiTest::SetUp();
        if (HasFatalFailure())
            return;
        device = ConnectCamera();
        ASSERT_NE(device, nullptr) << connectFailure;
        connectMemoryReads = MemoryReads();
        camera->Transcript().Clear();
        events.Clear();
    }

    void TearDown() override
    {
        CApiTest::TearDown();
        for (const auto& [name, value] : saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    void SaveVariable(const char* name)
    {
        const char* value = ::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Puts bytes into camera memory and returns the "local:" URL naming them.
    std::string PlaceInMemory(const std::string& name, uint32_t address, const std::vector<uint8_t>& bytes)
    {
        EXPECT_TRUE(camera->AddMemory(address, PaddedTo4(bytes), EAccess::ReadOnly));
        return "local:" + name + ";" + HexText(address) + ";" + HexText(bytes.size());
    }

    void SetDescriptionMode(uint32_t mode, const std::string& customPath)
    {
        WriteApiPort(api, &mode, 0xD100, sizeof(mode));
        WriteApiPort(api, customPath.c_str(), 0xD101, static_cast<int64_t>(customPath.size() + 1));
    }

    // The log lines about locating the description (every one of them names
    // GenICam), without the API's GVCP reports.
    std::vector<SLogLine> DescriptionLogs() const
    {
        std::vector<SLogLine> lines;
        for (const auto& message : events.Logs()) {
            if (message.text.find("GenICam") != std::string::npos || message.text.find("GENICAM") != std::string::npos)
                lines.push_back({message.text, message.priority, message.type});
        }
        return lines;
    }

    // (address, length) of every READMEM the camera received, in order.
    std::vector<std::pair<uint32_t, uint16_t>> MemoryReads() const
    {
        std::vector<std::pair<uint32_t, uint16_t>> reads;
        for (const auto& bytes : Received(0x0084))
            reads.emplace_back(BeU32(bytes, 8), BeU16(bytes, 14));
        return reads;
    }

    std::string root;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    IDevice* device = nullptr;
    // The READMEMs of the connect, whose description load went first.
    std::vector<std::pair<uint32_t, uint16_t>> connectMemoryReads;
};

} // namespace ovra::test
