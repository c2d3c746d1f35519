/*
 * Generates images in which every pixel is a pure function of geometry, block id, position and
 * tone, so a receiver's data can be compared byte for byte. ExpectedImage is the plain route: it
 * asks PatternValue for each channel and packs the results with Encode. CImagePattern gives the
 * same bytes with less work; Prepare has to succeed for a geometry before Render can draw its
 * blocks. AppendChunks extends a finished image with tagged metadata. A change to the pixel values
 * or the packing has to keep both routes equal.
 */
#include "GvspImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "GvspConstants.h"

namespace ovra::test {

namespace {

// Being divisible by 8 as well, a tile is also three 64-bit words, which Render XORs at a time.
constexpr size_t kTile = 24; // a whole number of pixel groups for every format

// Each step can be undone (the multipliers are odd), so different inputs give different results,
// and only 0 maps to 0.
uint64_t Mix(uint64_t v)
{
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    v *= 0xC4CEB9FE1A85EC53ull;
    v ^= v >> 33;
    return v;
}

// y fills the upper half and x the lower, so no two positions share a hash.
uint64_t SpatialHash(uint32_t x, uint32_t y)
{
    return Mix((uint64_t(y) << 32 | x) ^ 0x5DEECE66Dull);
}
// Adding 1 keeps the key of block 0 from being zero.
uint64_t BlockKey(uint16_t blockId)
{
    return Mix(0x9E3779B97F4A7C15ull * (uint64_t(blockId) + 1));
}

// Each channel reads its own 16-bit lane: channel 1 at 8 bits is bits 16 to 23. Picking bits this
// way distributes over XOR, so Channel(a ^ b) equals Channel(a) ^ Channel(b); Render depends on
// that. The mask has a separate case for 32 bits because a 32-bit shift by 32 is undefined.
uint32_t Channel(uint64_t value, uint32_t channel, uint32_t bits)
{
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    return static_cast<uint32_t>(value >> (16 * channel)) & mask;
}

// Encodes 'count' pixels whose channel values come from value(i, channel).
template <typename TValue>
void Encode(const SPixelFormatInfo& f, uint64_t count, uint8_t* out, TValue value)
{
    // Two 12-bit pixels share three bytes, with the low nibbles in the middle one: 0xABC and 0x123
    // become AB 3C 12.
    if (f.packed) {
        uint64_t i = 0;
        for (; i + 1 < count; i += 2, out += 3) {
            const uint32_t p0 = value(i, 0), p1 = value(i + 1, 0);
            out[0] = static_cast<uint8_t>(p0 >> 4);
            out[1] = static_cast<uint8_t>((p0 & 0xF) | ((p1 & 0xF) << 4));
            out[2] = static_cast<uint8_t>(p1 >> 4);
        }
        // An odd last pixel takes two bytes with the upper nibble of the second left zero. This
        // matches the rounding in ImageSize: 3 pixels are 36 bits, so 5 bytes.
        if (i < count) {
            const uint32_t p0 = value(i, 0);
            out[0] = static_cast<uint8_t>(p0 >> 4);
            out[1] = static_cast<uint8_t>(p0 & 0xF);
        }
        return;
    }
    // Samples go out low byte first: a Mono12 value of 0xABC becomes BC 0A.
    const uint32_t bytesPerSample = f.bitsPerPixel / f.channels / 8;
    for (uint64_t i = 0; i < count; ++i) {
        for (uint32_t c = 0; c < f.channels; ++c) {
            const uint32_t v = value(i, c);
            for (uint32_t b = 0; b < bytesPerSample; ++b)
                *out++ = static_cast<uint8_t>(v >> (8 * b));
        }
    }
}

} // namespace

// The columns after the name are bits per pixel, significant bits, channels and packed. Mono12
// takes 16 bits per pixel but carries 12. A format that is not listed here has no size and cannot
// be rendered.
const std::vector<SPixelFormatInfo>& StreamablePixelFormats()
{
    static const std::vector<SPixelFormatInfo> formats = {
        {gvsp::kMono8, "Mono8", 8, 8, 1, false},
        {gvsp::kMono10, "Mono10", 16, 10, 1, false},
        {gvsp::kMono12, "Mono12", 16, 12, 1, false},
        {gvsp::kMono12Packed, "Mono12Packed", 12, 12, 1, true},
        {gvsp::kMono16, "Mono16", 16, 16, 1, false},
        {gvsp::kBayerRG8, "BayerRG8", 8, 8, 1, false},
        {gvsp::kBayerRG12, "BayerRG12", 16, 12, 1, false},
        {gvsp::kBayerGR12Packed, "BayerGR12Packed", 12, 12, 1, true},
        {gvsp::kRGB8, "RGB8", 24, 8, 3, false},
    };
    return formats;
}

std::optional<SPixelFormatInfo> FindPixelFormat(uint32_t code)
{
    for (const auto& f : StreamablePixelFormats()) {
        if (f.code == code)
            return f;
    }
    return std::nullopt;
}

std::optional<uint32_t> ImageSize(const SImageGeometry& g)
{
    const auto f = FindPixelFormat(g.pixelFormat);
    if (!f)
        return std::nullopt;
    // The rounding covers the whole image, as packed rows follow each other without padding. A 3 x
    // 2 image at 12 bits is 72 bits, so 9 bytes, although LinePitch gives 5 for one row.
    const uint64_t bytes = (uint64_t(g.width) * g.height * f->bitsPerPixel + 7) / 8;
    if (bytes > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<uint32_t>(bytes);
}

uint32_t LinePitch(const SImageGeometry& g)
{
    const auto f = FindPixelFormat(g.pixelFormat);
    return f ? static_cast<uint32_t>((uint64_t(g.width) * f->bitsPerPixel + 7) / 8) : 0;
}

// Applies brightness first, then the lookup table, and stays within 'bits' bits. The value passed
// in must already be below 2^bits, or the table index could run past the end.
uint32_t TonedValue(uint32_t value, uint32_t bits, const SImageTone& tone)
{
    const uint64_t steps = bits >= 32 ? 1ull << 32 : 1ull << bits;
    uint64_t v = value;
    if (tone.brightness != 1.0) {
        // Rounds to nearest and treats negative brightness as 0. The limit is checked while the
        // result is still a double, since converting one that is out of range is undefined. At 8
        // bits, 200 * 1.5 = 300 becomes 255.
        const double scaled = std::floor(double(value) * std::max(tone.brightness, 0.0) + 0.5);
        v = scaled >= double(steps - 1) ? steps - 1 : static_cast<uint64_t>(scaled);
    }
    if (!tone.lut.empty()) {
        // The pixel range is scaled to the table and back. At 8 bits with 1024 entries, 128 reads
        // entry 128 * 1024 / 256 = 512; an output of 512 with a maximum of 1023 returns 512 * 256
        // / 1024 = 128.
        const uint64_t out = std::min(tone.lut[v * tone.lut.size() / steps], tone.lutValueMax);
        v = out * steps / (uint64_t(tone.lutValueMax) + 1);
    }
    return static_cast<uint32_t>(v);
}

std::optional<ETestPattern> TestPatternOf(uint32_t value)
{
    // ColourBars is taken as the highest pattern number, so a pattern added after it would be
    // refused until this bound moves.
    if (value > static_cast<uint32_t>(ETestPattern::ColourBars))
        return std::nullopt;
    return static_cast<ETestPattern>(value);
}

std::optional<ETestPattern> TestPatternNamed(const std::string& name)
{
    static const std::pair<const char*, ETestPattern> kNames[] = {
        {"Off", ETestPattern::Off},
        {"GreyHorizontalRamp", ETestPattern::GreyHorizontalRamp},
        {"GreyVerticalRamp", ETestPattern::GreyVerticalRamp},
        {"GreyDiagonalRamp", ETestPattern::GreyDiagonalRamp},
        {"MovingRamp", ETestPattern::MovingRamp},
        {"ColourBars", ETestPattern::ColourBars},
    };
    for (const auto& [text, pattern] : kNames) {
        if (name == text)
            return pattern;
    }
    return std::nullopt;
}

SBarColour ColourBarAt(uint32_t x, uint32_t width)
{
    static constexpr SBarColour kBars[8] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                            {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    // Bars an even number of pixels wide, so every bar holds whole Bayer
    // quads; what is left over on the right stays black.
    const uint32_t bar = std::max<uint32_t>(2, (width / 8) & ~1u);
    // A width of 100 gives bars of 12 pixels. Eight of them cover 96, and the last 4 columns fall
    // past index 7.
    return x / bar < 8 ? kBars[x / bar] : kBars[7];
}

// A quarter of the height, held between 1 and 16 rows: 20 gives 5, 480 gives 16.
uint32_t CounterStripHeight(uint32_t height)
{
    return std::max<uint32_t>(1, std::min<uint32_t>(16, height / 4));
}

namespace {

// The colour a Bayer site of the sensor sees, at sensor coordinates (the
// mosaic is fixed to the sensor, not to the region read out).
uint32_t BayerSite(uint32_t pixelFormat, uint32_t x, uint32_t y, const SBarColour& c)
{
    // Green sits where row and column parity agree in the GR layout and where they differ in RG.
    // The other two sites are told apart by the row.
    const bool evenRow = y % 2 == 0, evenColumn = x % 2 == 0;
    if (pixelFormat == gvsp::kBayerGR12Packed) // G R / B G
        return evenRow == evenColumn ? c.green : (evenRow ? c.red : c.blue);
    return evenRow == evenColumn ? (evenRow ? c.red : c.blue) : c.green; // R G / G B
}

bool IsBayer(uint32_t pixelFormat)
{
    return pixelFormat == gvsp::kBayerRG8 || pixelFormat == gvsp::kBayerRG12 || pixelFormat == gvsp::kBayerGR12Packed;
}

// Untoned value of a test pattern, full scale = 'steps' - 1.
uint32_t RawPatternValue(const SImageGeometry& g, uint16_t blockId, uint32_t x, uint32_t y, uint32_t channel,
                         uint32_t bits)
{
    const uint64_t steps = 1ull << bits;
    const uint64_t full = steps - 1;
    // Zero sizes become 1 so that the ramps never divide by zero.
    const uint64_t w = std::max<uint32_t>(g.width, 1), h = std::max<uint32_t>(g.height, 1);
    switch (g.testPattern) {
    // The ramps start at 0 and stay below full scale: a width of 4 at 8 bits gives 0, 64, 128,
    // 192.
    case ETestPattern::GreyHorizontalRamp: return static_cast<uint32_t>(x * steps / w);
    case ETestPattern::GreyVerticalRamp: return static_cast<uint32_t>(y * steps / h);
    case ETestPattern::GreyDiagonalRamp: return static_cast<uint32_t>((uint64_t(x) + y) * steps / (w + h));
    case ETestPattern::MovingRamp:
        if (y < CounterStripHeight(g.height)) {
            // The strip shows the block id as 16 cells, highest bit on the left. Block 5 (binary
            // 101) lights cells 13 and 15.
            const uint32_t cell = static_cast<uint32_t>(x * 16 / w);
            return (blockId >> (15 - cell)) & 1 ? static_cast<uint32_t>(full) : 0;
        }
        // Each block moves the ramp 8 columns to the left, wrapping at the image width.
        return static_cast<uint32_t>((x + 8ull * blockId) % w * steps / w);
    case ETestPattern::ColourBars: {
        const SBarColour c = ColourBarAt(x, g.width);
        // The bar is chosen by image column but the Bayer site by sensor position, so an odd
        // region offset changes the mosaic phase and not the bars.
        if (IsBayer(g.pixelFormat))
            return static_cast<uint32_t>(full * BayerSite(g.pixelFormat, g.offsetX + x, g.offsetY + y, c));
        const auto f = FindPixelFormat(g.pixelFormat);
        if (f && f->channels == 3)
            return static_cast<uint32_t>(full * (channel == 0 ? c.red : channel == 1 ? c.green : c.blue));
        // The weights add up to 1000 and the 500 rounds the result. A red bar at 8 bits is (299 *
        // 255 + 500) / 1000 = 76.
        return static_cast<uint32_t>(((299 * c.red + 587 * c.green + 114 * c.blue) * full + 500) / 1000);
    }
    case ETestPattern::Off: break;
    }
    return 0;
}

} // namespace

uint32_t PatternValue(const SImageGeometry& g, uint16_t blockId, uint32_t x, uint32_t y, uint32_t channel,
                      uint32_t bits, const SImageTone& tone)
{
    // The noise image follows sensor coordinates, so a shifted region shows the same values at the
    // same sensor positions. Ramps and bars start at the edge of the region instead.
    if (g.testPattern == ETestPattern::Off)
        return PixelValue(blockId, g.offsetX + x, g.offsetY + y, channel, bits, tone);
    const uint32_t value = RawPatternValue(g, blockId, x, y, channel, bits);
    return tone.IsNeutral() ? value : TonedValue(value, bits, tone);
}

uint32_t PixelValue(uint16_t blockId, uint32_t x, uint32_t y, uint32_t channel, uint32_t bits, const SImageTone& tone)
{
    // Position and block are hashed apart and joined by XOR, which lets CImagePattern compute the
    // position part once for all blocks.
    const uint32_t value = Channel(SpatialHash(x, y) ^ BlockKey(blockId), channel, bits);
    return tone.IsNeutral() ? value : TonedValue(value, bits, tone);
}

std::vector<uint8_t> ExpectedImage(const SImageGeometry& g, uint16_t blockId, const SImageTone& tone)
{
    const auto f = FindPixelFormat(g.pixelFormat);
    const auto size = ImageSize(g);
    // Gives an empty image for an unknown format or a size beyond 32 bits. Zero width is refused
    // because the loop below divides by it.
    if (!f || !size || g.width == 0)
        return {};
    std::vector<uint8_t> image(*size, 0);
    Encode(*f, uint64_t(g.width) * g.height, image.data(), [&](uint64_t i, uint32_t c) {
        const uint32_t x = static_cast<uint32_t>(i % g.width);
        const uint32_t y = static_cast<uint32_t>(i / g.width);
        return PatternValue(g, blockId, x, y, c, f->significantBits, tone);
    });
    return image;
}

// Has to match what AppendChunks adds: 8 for the image tag, 24 + 8 for the image info and 16 + 8
// for the timestamp, 64 bytes with both.
uint32_t ChunkOverhead(const SChunkContent& chunks)
{
    return gvsp::kChunkTagSize + (chunks.imageInfo ? gvsp::kImageInfoChunkSize + gvsp::kChunkTagSize : 0) +
           (chunks.timestamp ? gvsp::kTimestampChunkSize + gvsp::kChunkTagSize : 0);
}

void AppendChunks(std::vector<uint8_t>& payload, const SImageGeometry& g, const SChunkContent& chunks)
{
    // On entry the payload must hold the image and nothing else, since its size becomes the length
    // in the image tag.
    const uint32_t imageBytes = static_cast<uint32_t>(payload.size());
    // Writes into bytes that already exist, so each caller resizes the payload first.
    auto put32 = [&payload, &chunks](size_t at, uint32_t value) {
        for (size_t i = 0; i < 4; ++i)
            payload[at + i] = static_cast<uint8_t>(value >> (chunks.littleEndian ? 8 * i : 24 - 8 * i));
    };
    // The two halves swap places along with the bytes inside them, so a little-endian value is
    // reversed over all 8 bytes.
    auto put64 = [&put32, &chunks](size_t at, uint64_t value) {
        put32(at + (chunks.littleEndian ? 4 : 0), static_cast<uint32_t>(value >> 32));
        put32(at + (chunks.littleEndian ? 0 : 4), static_cast<uint32_t>(value));
    };
    auto tag = [&payload, &put32](uint32_t id, uint32_t length) {
        const size_t at = payload.size();
        payload.resize(at + gvsp::kChunkTagSize);
        put32(at, id);
        put32(at + 4, length);
    };
    tag(chunks.imageChunkId, imageBytes);
    if (chunks.imageInfo) {
        const size_t at = payload.size();
        payload.resize(at + gvsp::kImageInfoChunkSize);
        put32(at + 0, g.width);
        put32(at + 4, g.height);
        put32(at + 8, g.offsetX);
        put32(at + 12, g.offsetY);
        put32(at + 16, g.pixelFormat);
        put32(at + 20, LinePitch(g));
        tag(chunks.imageInfoChunkId, gvsp::kImageInfoChunkSize);
    }
    if (chunks.timestamp) {
        const size_t at = payload.size();
        payload.resize(at + gvsp::kTimestampChunkSize);
        put64(at, chunks.timestampTicks);
        // The exposure is sent as the raw bits of the double, which lets put64 apply the chosen
        // byte order.
        uint64_t bits = 0;
        static_assert(sizeof(bits) == sizeof(chunks.exposureUs));
        std::memcpy(&bits, &chunks.exposureUs, sizeof(bits));
        put64(at + 8, bits);
        tag(chunks.timestampChunkId, gvsp::kTimestampChunkSize);
    }
}

bool CImagePattern::Prepare(const SImageGeometry& g)
{
    // The comparison is bytewise. A difference in padding alone would cost a rebuild, not a wrong
    // image.
    if (m_ready && std::memcmp(&g, &m_geometry, sizeof(g)) == 0)
        return true;
    // Old state is dropped before the checks, so a refused geometry leaves the object unprepared
    // and no still image of the former one survives.
    m_ready = false;
    m_still.clear();
    const auto f = FindPixelFormat(g.pixelFormat);
    if (!f || !ImageSize(g) || g.width == 0 || g.height == 0)
        return false;
    m_geometry = g;
    m_format = *f;
    // Block id 0 never goes on the wire, and its key is not zero: the base
    // is the image of a key of zero, built by hand here.
    m_base.assign(*ImageSize(g), 0);
    if (g.testPattern != ETestPattern::Off) { // rendered pixel by pixel; the base only gives the size
        m_ready = true;
        return true;
    }
    Encode(*f, uint64_t(g.width) * g.height, m_base.data(), [&](uint64_t i, uint32_t c) {
        const uint32_t x = g.offsetX + static_cast<uint32_t>(i % g.width);
        const uint32_t y = g.offsetY + static_cast<uint32_t>(i / g.width);
        return Channel(SpatialHash(x, y), c, f->significantBits);
    });
    m_ready = true;
    return true;
}

// Encoding is bitwise, so image(block) = base XOR encode(constant key image);
// the key image repeats every pixel group, so one tile covers it. A packed
// image with an odd pixel count ends in a half group, and a tone is no XOR:
// those are encoded directly.
void CImagePattern::Render(uint16_t blockId, uint8_t* out, const SImageTone& tone) const
{
    // Without a successful Prepare the output stays untouched. Otherwise 'out' needs room for
    // ImageSize bytes of the prepared geometry.
    if (!m_ready)
        return;
    if (m_geometry.testPattern != ETestPattern::Off)
        return RenderTestPattern(blockId, out, tone);
    const uint64_t pixels = uint64_t(m_geometry.width) * m_geometry.height;
    // In a half group the spare nibble must stay zero, but the tile would XOR bits of the key into
    // it.
    if ((m_format.packed && pixels % 2 != 0) || !tone.IsNeutral()) {
        const auto image = ExpectedImage(m_geometry, blockId, tone);
        std::memcpy(out, image.data(), image.size());
        return;
    }
    const uint64_t key = BlockKey(blockId);
    uint8_t tile[kTile];
    // The tile holds 24 pixels at 8 bits, 12 at 16, 16 at 12 packed and 8 for RGB8.
    Encode(m_format, kTile * 8 / m_format.bitsPerPixel, tile,
           [&](uint64_t, uint32_t c) { return Channel(key, c, m_format.significantBits); });
    // Copying through memcpy avoids any alignment demand on the buffers, and XOR gives the same
    // bytes on either host byte order.
    uint64_t words[kTile / 8];
    std::memcpy(words, tile, kTile);
    const size_t size = m_base.size();
    const uint8_t* base = m_base.data();
    size_t i = 0;
    for (; i + kTile <= size; i += kTile) {
        for (size_t w = 0; w < kTile / 8; ++w) {
            uint64_t v;
            std::memcpy(&v, base + i + 8 * w, 8);
            v ^= words[w];
            std::memcpy(out + i + 8 * w, &v, 8);
        }
    }
    // i is a multiple of the tile size here, so the tail starts at the beginning of the tile
    // again.
    for (; i < size; ++i)
        out[i] = base[i] ^ tile[i % kTile];
}

// A test pattern drawn pixel by pixel took 30 ms for a 1280 x 1024 image, so
// the camera streamed 30 frames a second whatever rate it reported. Only the
// moving ramp changes from block to block, and its rows repeat: the strip's
// rows are one row, the ramp's rows another. The still patterns are drawn
// once per tone and copied.
void CImagePattern::RenderTestPattern(uint16_t blockId, uint8_t* out, const SImageTone& tone) const
{
    const SImageGeometry& g = m_geometry;
    const bool rowsWhole = !m_format.packed || g.width % 2 == 0; // a packed row may end in half a byte
    if (g.testPattern != ETestPattern::MovingRamp) {
        // Render is const but updates this cache, so calls on one object must not overlap. The
        // block id is not part of the test, as these patterns do not use it.
        if (m_still.empty() || m_stillTone.brightness != tone.brightness || m_stillTone.lut != tone.lut ||
            m_stillTone.lutValueMax != tone.lutValueMax) {
            m_still = ExpectedImage(g, blockId, tone);
            m_stillTone = tone;
        }
        std::memcpy(out, m_still.data(), m_still.size());
        return;
    }
    if (!rowsWhole) {
        const auto image = ExpectedImage(g, blockId, tone);
        std::memcpy(out, image.data(), image.size());
        return;
    }
    // Exact because rows end on a byte boundary here: 1280 pixels at 12 bits are 1920 bytes.
    const size_t rowBytes = uint64_t(g.width) * m_format.bitsPerPixel / 8;
    const uint32_t strip = std::min(CounterStripHeight(g.height), g.height);
    const auto drawRow = [&](uint32_t y, uint8_t* row) {
        Encode(m_format, g.width, row, [&](uint64_t x, uint32_t c) {
            return PatternValue(g, blockId, static_cast<uint32_t>(x), y, c, m_format.significantBits, tone);
        });
    };
    drawRow(0, out);
    for (uint32_t y = 1; y < strip; ++y)
        std::memcpy(out + y * rowBytes, out, rowBytes);
    // An image one row high is all strip; drawing a ramp row would write past the end of the
    // buffer.
    if (strip == g.height)
        return;
    uint8_t* ramp = out + strip * rowBytes;
    // Below the strip the moving ramp depends on x and the block only, so its first row serves for
    // all the rest.
    drawRow(strip, ramp);
    for (uint32_t y = strip + 1; y < g.height; ++y)
        std::memcpy(out + y * rowBytes, ramp, rowBytes);
}

} // namespace ovra::test
