// Conversion of a library bitmap into the QImage the image boxes show.
#pragma once

#include <QImage>

#include "OpticoreInterfaces.h"

namespace ovra {

// GenICam pixel-format codes the viewer names.
namespace pixel {
constexpr uint32_t Mono8 = 0x01080001, Mono8Signed = 0x01080002, Mono10 = 0x01100003, Mono10Packed = 0x010C0004,
                   Mono12 = 0x01100005, Mono12Packed = 0x010C0006, Mono16 = 0x01100007;
constexpr uint32_t BayerGR8 = 0x01080008, BayerRG8 = 0x01080009, BayerGB8 = 0x0108000A, BayerBG8 = 0x0108000B;
constexpr uint32_t BayerGR10 = 0x0110000C, BayerRG10 = 0x0110000D, BayerGB10 = 0x0110000E, BayerBG10 = 0x0110000F;
constexpr uint32_t BayerGR12 = 0x01100010, BayerRG12 = 0x01100011, BayerGB12 = 0x01100012, BayerBG12 = 0x01100013;
constexpr uint32_t BayerGR10Packed = 0x010C0026, BayerRG10Packed = 0x010C0027, BayerGB10Packed = 0x010C0028,
                   BayerBG10Packed = 0x010C0029;
constexpr uint32_t BayerGR12Packed = 0x010C002A, BayerRG12Packed = 0x010C002B, BayerGB12Packed = 0x010C002C,
                   BayerBG12Packed = 0x010C002D;
constexpr uint32_t BayerGR16 = 0x0110002E, BayerRG16 = 0x0110002F, BayerGB16 = 0x01100030, BayerBG16 = 0x01100031;
constexpr uint32_t RGB8Packed = 0x02180014, BGR8Packed = 0x02180015, RGBA8Packed = 0x02200016, BGRA8Packed = 0x02200017;
constexpr uint32_t RGB10Packed = 0x02300018, BGR10Packed = 0x02300019, RGB12Packed = 0x0230001A, BGR12Packed = 0x0230001B;
constexpr uint32_t RGB16Packed = 0x02300033, RGB10V1Packed = 0x0220001C, RGB10V2Packed = 0x0220001D;
constexpr uint32_t RGB10Planar = 0x02300022, RGB12Planar = 0x02300023;
constexpr uint32_t RGB8Planar = 0x02180021;
} // namespace pixel

// The formats the display shows through "changebitdepth" to 16 bits first.
bool NeedsBitDepthChange(uint32_t pixelType);

// Fills image from the bitmap by the format's row rule; formats without a
// rule give a null image. The image is reused when its size and format
// already fit. Every row read is bounded by the bitmap's data size.
void CopyToQImage(QImage& image, const IImageBitmapInterface& bitmap);

} // namespace ovra
