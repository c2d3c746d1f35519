#pragma once
// Writes a ZIP archive with exactly one entry, the form in which cameras
// keep a zipped GenICam description in their memory.

#include <cstdint>
#include <string>
#include <vector>

namespace ovra::test {

enum class EZipMethod : uint16_t { Stored = 0, Deflated = 8 };

// Empty result when deflate fails (it does not for in-memory input).
std::vector<uint8_t> MakeSingleEntryZip(const std::string& entryName, const std::vector<uint8_t>& content,
                                        EZipMethod method);

} // namespace ovra::test
