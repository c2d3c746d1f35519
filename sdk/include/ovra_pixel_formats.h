/*
 * Pixel formats: the GigE Vision pixel-format codes (the GenICam PFNC values)
 * that libOpticore handles, and what every user of an image needs to know of
 * each. OVRA_PIXEL_FORMATS is the one table; the names, the helpers below,
 * the library's image processing and the viewer are all made from it, so a
 * new format is one row here (and its tests).
 *
 * Layout of a code: bit 24 marks single-channel formats (mono and Bayer),
 * bit 25 colour formats, bits 16 to 23 give the bits per pixel and the low
 * 16 bits the format's number.
 *
 * Plain C99, no symbols of the library: everything here is a macro, an
 * enumeration or a static inline function.
 */
#ifndef OVRA_PIXEL_FORMATS_H
#define OVRA_PIXEL_FORMATS_H

/* C laid out by hand (tabs, an aligned table), not by .clang-format. */
/* clang-format off */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of a code: single-channel formats (mono and Bayer), colour formats. */
#define OVRA_PIXEL_SINGLE_CHANNEL 0x01000000u
#define OVRA_PIXEL_COLOUR 0x02000000u

/* Colour of the first two samples of the first two lines:
 * GR = G R / B G, RG = R G / G B, GB = G B / R G, BG = B G / G R. */
typedef enum ovra_BAYER_ORDER {
	ovra_BAYER_GR = 0,
	ovra_BAYER_RG = 1,
	ovra_BAYER_GB = 2,
	ovra_BAYER_BG = 3,
	ovra_BAYER_NONE = 4              /* not a Bayer format */
} ovra_BAYER_ORDER;

/*
 * X(name, code, channels, bayer, depth, mono), one row per format:
 *   name      GenICam name, as in ovra_PIXEL_FORMAT_<name>
 *   code      the pixel-format code (bits per pixel in bits 16 to 23)
 *   channels  samples (colour components) per pixel: 1 mono and Bayer,
 *             3 RGB, BGR and YUV, 4 RGBA and BGRA
 *   bayer     Bayer order (ovra_BAYER_<bayer>), NONE for other formats
 *   depth     sample depth the histogram, lookup tables and the display
 *             work in: 8, 10 or 12 for formats of that many bits per
 *             sample, 16 for every other one (16- and 14-bit samples, YUV,
 *             RGB12V1Packed)
 *   mono      1 for the monochrome formats Mono8 to Mono16 of the first
 *             GigE Vision numbering (1 to 7), which the image processing
 *             and the viewer treat as grey; 0 for the others, Mono14
 *             included (numbered later, it has always counted as colour)
 */
#define OVRA_PIXEL_FORMATS(X) \
	/* monochrome */ \
	X(Mono8,              0x01080001, 1, NONE,  8, 1) \
	X(Mono8Signed,        0x01080002, 1, NONE,  8, 1) \
	X(Mono10,             0x01100003, 1, NONE, 10, 1) \
	X(Mono10Packed,       0x010C0004, 1, NONE, 10, 1) \
	X(Mono12,             0x01100005, 1, NONE, 12, 1) \
	X(Mono12Packed,       0x010C0006, 1, NONE, 12, 1) \
	X(Mono16,             0x01100007, 1, NONE, 16, 1) \
	X(Mono14,             0x01100025, 1, NONE, 16, 0) \
	/* Bayer, one sample per pixel */ \
	X(BayerGR8,           0x01080008, 1, GR,    8, 0) \
	X(BayerRG8,           0x01080009, 1, RG,    8, 0) \
	X(BayerGB8,           0x0108000A, 1, GB,    8, 0) \
	X(BayerBG8,           0x0108000B, 1, BG,    8, 0) \
	X(BayerGR10,          0x0110000C, 1, GR,   10, 0) \
	X(BayerRG10,          0x0110000D, 1, RG,   10, 0) \
	X(BayerGB10,          0x0110000E, 1, GB,   10, 0) \
	X(BayerBG10,          0x0110000F, 1, BG,   10, 0) \
	X(BayerGR12,          0x01100010, 1, GR,   12, 0) \
	X(BayerRG12,          0x01100011, 1, RG,   12, 0) \
	X(BayerGB12,          0x01100012, 1, GB,   12, 0) \
	X(BayerBG12,          0x01100013, 1, BG,   12, 0) \
	X(BayerGR10Packed,    0x010C0026, 1, GR,   10, 0) \
	X(BayerRG10Packed,    0x010C0027, 1, RG,   10, 0) \
	X(BayerGB10Packed,    0x010C0028, 1, GB,   10, 0) \
	X(BayerBG10Packed,    0x010C0029, 1, BG,   10, 0) \
	X(BayerGR12Packed,    0x010C002A, 1, GR,   12, 0) \
	X(BayerRG12Packed,    0x010C002B, 1, RG,   12, 0) \
	X(BayerGB12Packed,    0x010C002C, 1, GB,   12, 0) \
	X(BayerBG12Packed,    0x010C002D, 1, BG,   12, 0) \
	X(BayerGR16,          0x0110002E, 1, GR,   16, 0) \
	X(BayerRG16,          0x0110002F, 1, RG,   16, 0) \
	X(BayerGB16,          0x01100030, 1, GB,   16, 0) \
	X(BayerBG16,          0x01100031, 1, BG,   16, 0) \
	/* colour, packed */ \
	X(RGB8Packed,         0x02180014, 3, NONE,  8, 0) \
	X(BGR8Packed,         0x02180015, 3, NONE,  8, 0) \
	X(RGBA8Packed,        0x02200016, 4, NONE,  8, 0) \
	X(BGRA8Packed,        0x02200017, 4, NONE,  8, 0) \
	X(RGB10Packed,        0x02300018, 3, NONE, 10, 0) \
	X(BGR10Packed,        0x02300019, 3, NONE, 10, 0) \
	X(RGB12Packed,        0x0230001A, 3, NONE, 12, 0) \
	X(BGR12Packed,        0x0230001B, 3, NONE, 12, 0) \
	X(RGB10V1Packed,      0x0220001C, 3, NONE, 10, 0) \
	X(RGB10V2Packed,      0x0220001D, 3, NONE, 10, 0) \
	X(RGB12V1Packed,      0x02240034, 3, NONE, 16, 0) \
	X(RGB16Packed,        0x02300033, 3, NONE, 16, 0) \
	/* YUV */ \
	X(YUV411Packed,       0x020C001E, 3, NONE, 16, 0) \
	X(YUV422Packed,       0x0210001F, 3, NONE, 16, 0) \
	X(YUV444Packed,       0x02180020, 3, NONE, 16, 0) \
	X(YUV422_YUYV_Packed, 0x02100032, 3, NONE, 16, 0) \
	/* colour, planar */ \
	X(RGB8Planar,         0x02180021, 3, NONE,  8, 0) \
	X(RGB10Planar,        0x02300022, 3, NONE, 10, 0) \
	X(RGB12Planar,        0x02300023, 3, NONE, 12, 0) \
	X(RGB16Planar,        0x02300024, 3, NONE, 16, 0)

/* The codes by name: ovra_PIXEL_FORMAT_Mono8 ... */
typedef enum ovra_PIXEL_FORMAT {
	ovra_PIXEL_FORMAT_NONE = 0,      /* no format */
#define OVRA_PIXEL_FORMAT_NAME(name, code, ...) ovra_PIXEL_FORMAT_##name = code,
	OVRA_PIXEL_FORMATS(OVRA_PIXEL_FORMAT_NAME)
#undef OVRA_PIXEL_FORMAT_NAME
} ovra_PIXEL_FORMAT;

/* Bits per pixel: bits 16 to 23 of the code, for any code. */
static inline uint32_t ovra_PixelFormat_BitsPerPixel(uint32_t code)
{
	return (code >> 16) & 0xFFu;
}

/* Monochrome: the table's mono column; 0 for other codes. */
static inline int ovra_PixelFormat_IsMonochrome(uint32_t code)
{
	switch (code) {
#define OVRA_PIXEL_FORMAT_MONO(name, code, channels, bayer, depth, mono) case code: return mono;
	OVRA_PIXEL_FORMATS(OVRA_PIXEL_FORMAT_MONO)
#undef OVRA_PIXEL_FORMAT_MONO
	default: return 0;
	}
}

/* Samples per pixel of a format of the table; 0 for other codes. */
static inline uint32_t ovra_PixelFormat_Channels(uint32_t code)
{
	switch (code) {
#define OVRA_PIXEL_FORMAT_CHANNELS(name, code, channels, bayer, depth, mono) case code: return channels;
	OVRA_PIXEL_FORMATS(OVRA_PIXEL_FORMAT_CHANNELS)
#undef OVRA_PIXEL_FORMAT_CHANNELS
	default: return 0;
	}
}

/* Bayer order of a format of the table; ovra_BAYER_NONE for other codes. */
static inline ovra_BAYER_ORDER ovra_PixelFormat_Bayer(uint32_t code)
{
	switch (code) {
#define OVRA_PIXEL_FORMAT_BAYER(name, code, channels, bayer, depth, mono) case code: return ovra_BAYER_##bayer;
	OVRA_PIXEL_FORMATS(OVRA_PIXEL_FORMAT_BAYER)
#undef OVRA_PIXEL_FORMAT_BAYER
	default: return ovra_BAYER_NONE;
	}
}

/* Sample depth of a format of the table (8, 10, 12 or 16); 16 for other
 * codes. */
static inline uint32_t ovra_PixelFormat_SampleDepth(uint32_t code)
{
	switch (code) {
#define OVRA_PIXEL_FORMAT_DEPTH(name, code, channels, bayer, depth, mono) case code: return depth;
	OVRA_PIXEL_FORMATS(OVRA_PIXEL_FORMAT_DEPTH)
#undef OVRA_PIXEL_FORMAT_DEPTH
	default: return 16;
	}
}

#ifdef __cplusplus
}
#endif

/* clang-format on */

#endif
