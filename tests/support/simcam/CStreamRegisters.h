#pragma once
// Where the features that drive streaming live, as the served description
// maps them: acquisition commands, image geometry, chunk switches and chunk
// ids, and which registers TLParamsLocked locks. A feature the description
// does not have stays unset, and the stream falls back to its configuration.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovra::test {

struct SStreamRegisters
{
    std::optional<uint32_t> acquisitionStart;
    std::optional<uint32_t> acquisitionStop;
    std::optional<uint32_t> acquisitionMode;
    std::optional<uint32_t> acquisitionFrameCount;
    std::optional<uint32_t> acquisitionFrameRate; // IEEE float32
    // Read-only IEEE float32: the rate the camera really keeps (it writes it).
    std::optional<uint32_t> resultingFrameRate;
    std::optional<uint32_t> sensorWidth;
    std::optional<uint32_t> sensorHeight;
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    std::optional<uint32_t> offsetX;
    std::optional<uint32_t> offsetY;
    std::optional<uint32_t> pixelFormat;
    std::optional<uint32_t> exposureTicks;
    std::optional<uint32_t> exposureTickNs;
    std::optional<uint32_t> gain;          // IEEE float32 dB; the "All" entry of a selected gain
    std::optional<uint32_t> sensorReadout; // little-endian bit fields: binning, reverse, pattern
    std::optional<uint32_t> tlParamsLocked;
    std::optional<uint32_t> chunkModeActive;
    std::optional<uint32_t> chunkEnableImageInfo;
    std::optional<uint32_t> chunkEnableTimestamp;
    // The look-up tables: LUTValueAll's address for every LUTSelector entry,
    // each 'lutEntries' words (LUTIndex's maximum + 1) of values up to
    // 'lutValueMax' (LUTValue's maximum). The image passes through the
    // Luminance table while LUTEnable is set.
    std::optional<uint32_t> lutEnable;
    std::optional<uint32_t> lutLuminance;
    std::vector<uint32_t> lutTables;
    uint32_t lutEntries = 0;
    uint32_t lutValueMax = 0;
    // The image chunk's id is not a feature; the description documents it.
    uint32_t imageChunkId = 0x4F560000u;
    uint32_t imageInfoChunkId = 0x4F560001u;
    uint32_t timestampChunkId = 0x4F560002u;
    // TestPattern's bit field: its register and where the field sits in the
    // word as the camera stores it (the wire's bytes, big-endian).
    std::optional<uint32_t> testPattern;
    uint32_t testPatternShift = 0;
    uint32_t testPatternMask = 0;
    bool testPatternLittleEndian = false;
    std::vector<uint32_t> lockedRegisters;     // written only while unlocked
    std::vector<uint32_t> offeredPixelFormats; // PixelFormat entries

    bool IsLocked(uint32_t address) const;
    // The test pattern field of a stored register word, and a word with
    // the field set; a register may hold other fields besides.
    uint32_t TestPatternOf(uint32_t stored) const;
    uint32_t WithTestPattern(uint32_t stored, uint32_t pattern) const;
    // Bits of the stored word that belong to the test pattern field.
    uint32_t TestPatternBits() const;
};

// Reads the description; an unreadable one gives an empty map.
SStreamRegisters ResolveStreamRegisters(const std::string& xml);

} // namespace ovra::test
