// Builds ZIP archives in memory for the reader's tests, with zlib's raw
// deflate, the traditional PKWARE cipher and optional data descriptors, and
// records where each record landed so that a test can corrupt it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

struct Entry
{
    std::string name;
    std::string data;
    bool deflate = true;
    bool dataDescriptor = false;          // flag bit 3: sizes and CRC after the data
    std::string password;                 // non-empty: traditional encryption
    std::uint16_t versionMadeBy = 0x031E; // Unix host
    std::uint32_t externalAttributes = 0100644u << 16;
    std::uint16_t dosTime = 0x6C2A; // 13:33:20
    std::uint16_t dosDate = 0x58A5; // 2024-05-05
    std::vector<std::uint8_t> localExtra;
};

struct Archive
{
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> local;   // offset of each local header
    std::vector<std::size_t> central; // offset of each central header
    std::size_t end = 0;              // offset of the end record

    void Put16(std::size_t at, std::uint16_t value);
    void Put32(std::size_t at, std::uint32_t value);
    std::uint32_t Get32(std::size_t at) const;
};

// An entry with the defaults above.
Entry MakeEntry(const std::string& name, const std::string& data, bool deflate = true);

// prefix: bytes written before the archive (its offsets do not count them).
Archive Build(const std::vector<Entry>& entries, const std::string& comment = "", const std::string& prefix = "");

std::vector<std::uint8_t> RawDeflate(const std::string& data);

// A "UT" extra record with the given flags and times.
std::vector<std::uint8_t> ExtendedTimestamp(std::uint8_t flags, const std::vector<std::uint32_t>& times);

// Offsets of the fields within the records.
namespace field {
constexpr std::size_t kLocalFlags = 6, kLocalMethod = 8, kLocalCrc = 14, kLocalCompressed = 18, kLocalUncompressed = 22,
                      kLocalNameLength = 26, kLocalExtraLength = 28;
constexpr std::size_t kCentralFlags = 8, kCentralMethod = 10, kCentralCrc = 16, kCentralCompressed = 20,
                      kCentralUncompressed = 24, kCentralLocalOffset = 42;
constexpr std::size_t kEndThisDisk = 4, kEndEntriesHere = 8, kEndCentralSize = 12, kEndCentralOffset = 16;
constexpr std::size_t kLocalHeaderSize = 30;
} // namespace field

} // namespace ziptest
