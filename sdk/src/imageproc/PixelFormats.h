// GigE Vision pixel-format codes the image-processing code meets, and the
// small questions every algorithm asks of a code: bits per pixel (in
// IImageBitmap.h), monochrome or not, sample depth, Bayer order.
//
// Layout of a code: bit 24 marks single-channel formats (mono and Bayer),
// bit 25 colour formats, bits 16 to 23 give the bits per pixel and the low
// 16 bits the format's number.
#ifndef OVRA_IMAGEPROC_PIXELFORMATS_H
#define OVRA_IMAGEPROC_PIXELFORMATS_H

#include <cstdint>

namespace ovra {
namespace PixelFormat {

// Monochrome.
constexpr uint32_t Mono8 = 0x01080001;
constexpr uint32_t Mono8Signed = 0x01080002;
constexpr uint32_t Mono10 = 0x01100003;
constexpr uint32_t Mono10Packed = 0x010C0004;
constexpr uint32_t Mono12 = 0x01100005;
constexpr uint32_t Mono12Packed = 0x010C0006;
constexpr uint32_t Mono16 = 0x01100007;
constexpr uint32_t Mono14 = 0x01100025;

// Bayer, one sample per pixel.
constexpr uint32_t BayerGR8 = 0x01080008;
constexpr uint32_t BayerRG8 = 0x01080009;
constexpr uint32_t BayerGB8 = 0x0108000A;
constexpr uint32_t BayerBG8 = 0x0108000B;
constexpr uint32_t BayerGR10 = 0x0110000C;
constexpr uint32_t BayerRG10 = 0x0110000D;
constexpr uint32_t BayerGB10 = 0x0110000E;
constexpr uint32_t BayerBG10 = 0x0110000F;
constexpr uint32_t BayerGR12 = 0x01100010;
constexpr uint32_t BayerRG12 = 0x01100011;
constexpr uint32_t BayerGB12 = 0x01100012;
constexpr uint32_t BayerBG12 = 0x01100013;
constexpr uint32_t BayerGR10Packed = 0x010C0026;
constexpr uint32_t BayerRG10Packed = 0x010C0027;
constexpr uint32_t BayerGB10Packed = 0x010C0028;
constexpr uint32_t BayerBG10Packed = 0x010C0029;
constexpr uint32_t BayerGR12Packed = 0x010C002A;
constexpr uint32_t BayerRG12Packed = 0x010C002B;
constexpr uint32_t BayerGB12Packed = 0x010C002C;
constexpr uint32_t BayerBG12Packed = 0x010C002D;
constexpr uint32_t BayerGR16 = 0x0110002E;
constexpr uint32_t BayerRG16 = 0x0110002F;
constexpr uint32_t BayerGB16 = 0x01100030;
constexpr uint32_t BayerBG16 = 0x01100031;

// Colour, packed.
constexpr uint32_t RGB8Packed = 0x02180014;
constexpr uint32_t BGR8Packed = 0x02180015;
constexpr uint32_t RGBA8Packed = 0x02200016;
constexpr uint32_t BGRA8Packed = 0x02200017;
constexpr uint32_t RGB10Packed = 0x02300018;
constexpr uint32_t BGR10Packed = 0x02300019;
constexpr uint32_t RGB12Packed = 0x0230001A;
constexpr uint32_t BGR12Packed = 0x0230001B;
constexpr uint32_t RGB10V1Packed = 0x0220001C;
constexpr uint32_t RGB10V2Packed = 0x0220001D;
constexpr uint32_t RGB12V1Packed = 0x02240034;
constexpr uint32_t RGB16Packed = 0x02300033;

// YUV.
constexpr uint32_t YUV411Packed = 0x020C001E;
constexpr uint32_t YUV422Packed = 0x0210001F;
constexpr uint32_t YUV444Packed = 0x02180020;
constexpr uint32_t YUV422_YUYV_Packed = 0x02100032;

// Colour, planar.
constexpr uint32_t RGB8Planar = 0x02180021;
constexpr uint32_t RGB10Planar = 0x02300022;
constexpr uint32_t RGB12Planar = 0x02300023;
constexpr uint32_t RGB16Planar = 0x02300024;

} // namespace PixelFormat

// Monochrome: the low 16 bits of the code lie in 1 to 7 (Mono8 ... Mono16).
constexpr bool IsMonochrome(uint32_t pixelType)
{
    const uint32_t number = pixelType & 0xFFFF;
    return number >= 1 && number <= 7;
}

// Sample depth class of a format: 8, 10, 12 or 16 bits. Everything not listed
// as 8, 10 or 12 bits (16-bit formats, YUV, unknown codes) counts as 16.
uint32_t SampleDepthBits(uint32_t pixelType);

// Colour of the first sample of the first line names the order:
// GR = G R / B G, RG = R G / G B, GB = G B / R G, BG = B G / G R.
enum class BayerOrder { GR = 0, RG = 1, GB = 2, BG = 3 };
enum class BayerColour { Red, Green, Blue };

// The order and sample width (8 or 16) of the unpacked 8- and 16-bit Bayer
// codes; false for every other code (10/12-bit and packed Bayer included).
bool BayerOrderOf(uint32_t pixelType, BayerOrder& order, uint32_t& bits);
// The order and sample depth (8, 10, 12 or 16) of every unpacked Bayer code;
// samples deeper than 8 bits sit in 16-bit words. False for other codes.
bool UnpackedBayerOf(uint32_t pixelType, BayerOrder& order, uint32_t& depth);
// Formats of one or three samples per pixel, each in its own 16-bit word:
// Mono10/12/14/16 (one sample) and RGB16/RGB10/RGB12/BGR10/BGR12Packed
// (three, `bgr` when the first word is blue). False for other codes.
bool WordSamplesOf(uint32_t pixelType, uint32_t& samplesPerPixel, bool& bgr);
// The 8- or 16-bit Bayer code of an order; 0 for other widths.
uint32_t BayerCode(BayerOrder order, uint32_t bits);
// The order of the image that starts at (offsetX, offsetY) of an image of
// the given order: only the parities of the offsets count.
BayerOrder BayerOrderAtOffset(BayerOrder order, int64_t offsetX, int64_t offsetY);
// The colour of the sample at column x, line y.
BayerColour BayerColourAt(BayerOrder order, uint32_t x, uint32_t y);

} // namespace ovra

#endif
