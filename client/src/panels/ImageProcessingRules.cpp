/*
 * Turns pixel format codes, sample values and status numbers into what the image-processing panel
 * and the status line show, without keeping any state between calls. StandardPixelFormat,
 * PanelBitDepth and LutSizeOf rest on one depth lookup, so the format, the LUT length and the
 * histogram agree. ComposeStatusText expects the data rate as finished text, which DataRateText
 * can supply, and joins the fields in a fixed order.
 */
#include "ImageProcessingRules.h"

#include <QCoreApplication>

#include "CDrawHistogram.h"
#include "CopyToQImage.h"
#include "ImageFilters.h"

namespace ovra {

uint32_t StandardPixelFormat(uint32_t pixelType)
{
    using namespace pixel;
    // Mono is settled before the switch by depth alone: 8 stays Mono8, while 10, 12 and 16 all
    // give Mono16.
    if (IsMonoPixelType(pixelType))
        return PanelBitDepth(pixelType) == 8 ? Mono8 : Mono16;
    switch (pixelType) {
    case BayerGR10:
    case BayerGR12:
    case BayerGR10Packed:
    case BayerGR12Packed: return BayerGR16;
    case BayerRG10:
    case BayerRG12:
    case BayerRG10Packed:
    case BayerRG12Packed: return BayerRG16;
    case BayerGB10:
    case BayerGB12:
    case BayerGB10Packed:
    case BayerGB12Packed: return BayerGB16;
    case BayerBG10:
    case BayerBG12:
    case BayerBG10Packed:
    case BayerBG12Packed: return BayerBG16;
    default: return pixelType;
    }
}

uint32_t PanelBitDepth(uint32_t pixelType)
{
    // The histogram draws by the same depth.
    return static_cast<uint32_t>(HistogramBitDepth(pixelType));
}

uint32_t LutSizeOf(uint32_t pixelType)
{
    // The zero test comes first because an unknown code counts as 16 bits, which would claim 65536
    // entries; a 12-bit format gives 4096.
    return pixelType == 0 ? 0 : 1u << PanelBitDepth(pixelType);
}

double AtCameraDepth(double value, uint32_t shown, uint32_t cameraDepth)
{
    const uint32_t shownDepth = shown == 0 ? 0 : ovra_PixelFormat_SampleDepth(shown);
    // This also keeps the unsigned subtraction below from wrapping. With a 16-bit image from a
    // 12-bit camera, 65520 is divided by 16 and gives 4095.
    if (cameraDepth == 0 || shownDepth <= cameraDepth)
        return value;
    // The widening shifts each sample up by the depths' difference.
    return value / double(1u << (shownDepth - cameraDepth));
}

QString DataRateText(double framesPerSecond, uint32_t payloadSize)
{
    const double bytes = framesPerSecond * payloadSize;
    // Decimal units: 100000 bytes show as 0.10 MBps, 50000 as 50.00 KBps.
    if (bytes >= 100000)
        return QString::asprintf("%.2f MBps", bytes / 1000000);
    return QString::asprintf("%.2f KBps", bytes / 1000);
}

QString ComposeStatusText(const SStatusValues& values)
{
    const char* const context = "ovra::CImageProcessingDlgBase";
    QString text = QCoreApplication::translate(context, "Image Size: ");
    if (values.hasImage)
        text += QStringLiteral("%1 x ").arg(values.width) + QStringLiteral("%1").arg(values.height);
    else
        text += QCoreApplication::translate(context, "No Image");
    // Both rates with the same two decimals, so the field does not change
    // its form (and its width) with the value.
    text += QStringLiteral("   |   Framerate (Acquisition / Display):   %1 FPS, %2 FPS")
                .arg(values.snapSpeed, 0, 'f', 2)
                .arg(values.displaySpeed, 0, 'f', 2);
    if (values.cursorOnImage) {
        text += QStringLiteral("   |   Position Cursor (X, Y): (%1, %2)").arg(values.cursorX).arg(values.cursorY);
        // 0xFF102030 reads as (16, 32, 48); the alpha byte is left out.
        text += QStringLiteral("   |   Pixel Value RGB (Cursor): (%1, %2, %3)")
                    .arg((values.pixelValue >> 16) & 0xFFu)
                    .arg((values.pixelValue >> 8) & 0xFFu)
                    .arg(values.pixelValue & 0xFFu);
    } else {
        text += QStringLiteral("   |   Position Cursor (X, Y): (-, -)   |   Pixel Value RGB (Cursor): (-, -, -)");
    }
    text += QStringLiteral("   |   Data Transfer Rate: %1").arg(values.dataRateText);
    if (values.recording)
        text += RecordingStatusMark();
    return text;
}

QString RecordingStatusMark()
{
    return StatusFieldSeparator() + QStringLiteral("<font color=red>RECORDING</font>");
}

QString StatusFieldSeparator()
{
    return QStringLiteral("   |   ");
}

} // namespace ovra
