#pragma once
// The images the simulated camera streams. Every pixel is a pure function of
// (block id, sensor x, sensor y, channel), so a receiver can check every byte
// it reassembled without any state shared with the camera. The values are
// hashes, not ramps: a packet placed at the wrong offset never matches by
// accident.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovra::test {

struct SPixelFormatInfo
{
    uint32_t code = 0;
    const char* name = "";
    uint32_t bitsPerPixel = 0;    // bits on the wire per pixel
    uint32_t significantBits = 0; // bits per channel value
    uint32_t channels = 1;
    bool packed = false; // two 12-bit pixels in three bytes
};

// The formats the camera can encode (Mono8/10/12/12Packed/16, BayerRG8/12,
// BayerGR12Packed, RGB8).
const std::vector<SPixelFormatInfo>& StreamablePixelFormats();
std::optional<SPixelFormatInfo> FindPixelFormat(uint32_t code);

// What the camera shows instead of its sensor, as the TestPattern feature
// selects it. Off is the sensor's image: the block hash below, which looks
// like noise to a person.
enum class ETestPattern : uint32_t {
    Off = 0,
    GreyHorizontalRamp = 1,
    GreyVerticalRamp = 2,
    GreyDiagonalRamp = 3,
    // A grey ramp that moves 8 pixels left every block, under a strip of 16
    // cells along the top that spell the block id in binary (most
    // significant bit left; white for a one).
    MovingRamp = 4,
    // Eight vertical bars: white, yellow, cyan, green, magenta, red, blue,
    // black. Bayer formats carry the mosaic of those colours, so a demosaic
    // gives the bars back; mono formats carry their luma.
    ColourBars = 5,
};
std::optional<ETestPattern> TestPatternOf(uint32_t value);
// The enumeration entry names the camera's description gives the patterns.
std::optional<ETestPattern> TestPatternNamed(const std::string& name);

struct SImageGeometry
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;
    uint32_t pixelFormat = 0;
    ETestPattern testPattern = ETestPattern::Off;
};

// The colour of a colour bar at image column x of an image 'width' wide:
// full-scale red, green, blue as 0 or 1.
struct SBarColour
{
    uint32_t red = 0, green = 0, blue = 0;
};
SBarColour ColourBarAt(uint32_t x, uint32_t width);
// Height of the block-id strip of the moving ramp.
uint32_t CounterStripHeight(uint32_t height);

// ceil(width * height * bits per pixel / 8); nullopt for an unknown format
// or a size beyond 32 bits.
std::optional<uint32_t> ImageSize(const SImageGeometry& geometry);
// Bytes of one line as the image chunk's line pitch reports it.
uint32_t LinePitch(const SImageGeometry& geometry);

// What the sensor and the camera's processing make of the scene: the
// brightness that exposure and gain give it (1: the reference exposure at no
// gain), then the look-up table (empty: off). The neutral tone leaves the
// pattern as it is.
struct SImageTone
{
    double brightness = 1.0;
    std::vector<uint32_t> lut; // entry i maps the i-th of lut.size() steps of the input range
    uint32_t lutValueMax = 0;  // the range of the table's values

    bool IsNeutral() const { return brightness == 1.0 && lut.empty(); }
};

// A channel value of 'bits' bits through the tone: scaled by the brightness
// (rounded, clipped at full scale), then mapped by the table, whose values
// are scaled from its range to the value's.
uint32_t TonedValue(uint32_t value, uint32_t bits, const SImageTone& tone);

// Channel value of a pixel (sensor coordinates), limited to 'bits', through
// the tone.
uint32_t PixelValue(uint16_t blockId, uint32_t x, uint32_t y, uint32_t channel, uint32_t bits,
                    const SImageTone& tone = {});

// Channel value of the image pixel (x, y) (image coordinates, the offset not
// added) of a block under the geometry's test pattern, through the tone.
uint32_t PatternValue(const SImageGeometry& geometry, uint16_t blockId, uint32_t x, uint32_t y, uint32_t channel,
                      uint32_t bits, const SImageTone& tone = {});

// The image bytes of a block, encoded pixel by pixel: 8-bit samples as
// bytes, 16-bit containers little-endian, Mono12Packed and BayerGR12Packed as
// GigE Vision packs them (p0 >> 4, (p0 & 0xF) | (p1 & 0xF) << 4, p1 >> 4),
// RGB8 as R, G, B.
std::vector<uint8_t> ExpectedImage(const SImageGeometry& geometry, uint16_t blockId, const SImageTone& tone = {});

// What the chunk blocks of a chunk-mode payload carry.
struct SChunkContent
{
    bool imageInfo = false;
    bool timestamp = false;
    uint32_t imageChunkId = 0x4F560000u;
    uint32_t imageInfoChunkId = 0x4F560001u;
    uint32_t timestampChunkId = 0x4F560002u;
    uint64_t timestampTicks = 0;
    double exposureUs = 0.0;
    // GigE Vision writes tags and values big-endian, USB3 Vision little-endian.
    bool littleEndian = false;
};

// Appends the chunk blocks after an image already in 'payload': the image
// chunk's tag, then each enabled chunk with its tag.
void AppendChunks(std::vector<uint8_t>& payload, const SImageGeometry& geometry, const SChunkContent& chunks);
// Size of the chunk blocks AppendChunks adds (image tag included).
uint32_t ChunkOverhead(const SChunkContent& chunks);

// Fast generator for the sender: the block-independent part of the image is
// computed once per geometry, each block is one XOR pass over it (the sensor
// image at a neutral tone; the sensor at any other tone is rendered pixel by
// pixel); a still test pattern is drawn once per tone, the moving ramp a row
// per band. Renders the same bytes as ExpectedImage.
class CImagePattern
{
public:
    bool Prepare(const SImageGeometry& geometry);
    const SImageGeometry& Geometry() const { return m_geometry; }
    uint32_t Size() const { return static_cast<uint32_t>(m_base.size()); }
    void Render(uint16_t blockId, uint8_t* out, const SImageTone& tone = {}) const;

private:
    void RenderTestPattern(uint16_t blockId, uint8_t* out, const SImageTone& tone) const;

    SImageGeometry m_geometry;
    SPixelFormatInfo m_format;
    bool m_ready = false;
    std::vector<uint8_t> m_base;
    // A still test pattern as last drawn, and the tone it was drawn at.
    mutable std::vector<uint8_t> m_still;
    mutable SImageTone m_stillTone;
};

} // namespace ovra::test
