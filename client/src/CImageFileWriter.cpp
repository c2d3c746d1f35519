#include "CImageFileWriter.h"

#include "CopyToQImage.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace ovra {

CImageFileWriter::CImageFileWriter(const TInterfaceBase<IImageProcAPIInterface, void*>& api,
                                   const TInterfaceBase<IAlgorithmInterface, void*>& fileSave,
                                   const TInterfaceBase<IParamsInterface, void*>& params)
    : m_api(api), m_fileSave(fileSave), m_params(params)
{}

QString CImageFileWriter::SanitizedFileNameComponent(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (QChar c : text) {
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control;
        clean.append(control || c == QLatin1Char('/') || c == QLatin1Char('\\') ? QLatin1Char('_') : c);
    }
    // ".." and a leading dot (hidden files, "." and "..") lose their dots.
    while (clean.contains(QLatin1String("..")))
        clean.replace(QLatin1String(".."), QLatin1String("__"));
    if (clean.startsWith(QLatin1Char('.')))
        clean[0] = QLatin1Char('_');
    return clean.isEmpty() ? QStringLiteral("_") : clean;
}

QString CImageFileWriter::RecordExtension(int format)
{
    switch (format) {
    case 1: return QStringLiteral(".jpeg");
    case 2: return QStringLiteral(".tiff");
    case 3: return QStringLiteral(".png");
    default: return QStringLiteral(".bmp");
    }
}

QString CImageFileWriter::RecordFileName(const QString& folder, const QString& serial, int counter,
                                         const QString& extension)
{
    return folder + QLatin1Char('/') + SanitizedFileNameComponent(serial) + QLatin1Char('_') +
           QString::number(counter) + extension;
}

bool CImageFileWriter::IsEightBit(uint32_t pixelType)
{
    using namespace pixel;
    static const uint32_t formats[] = {Mono8,      Mono8Signed, BayerGR8,   BayerRG8,    BayerGB8,   BayerBG8,
                                       RGB8Packed, BGR8Packed,  RGB8Planar, RGBA8Packed, BGRA8Packed};
    return std::find(std::begin(formats), std::end(formats), pixelType) != std::end(formats);
}

bool CImageFileWriter::KeepsDeepImages(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("tif") || suffix == QLatin1String("tiff") || suffix == QLatin1String("png");
}

bool CImageFileWriter::Write(const IImageBitmapInterface& bitmap, const QString& path) const
{
    const QFileInfo target(path);
    const QString suffix = target.suffix();
    const QString temporary = target.absolutePath() + QStringLiteral("/.") + target.completeBaseName() +
                              QStringLiteral(".partial") + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    // Local 8-bit (UTF-8) names, so folders outside ASCII work.
    const QByteArray temporaryName = QFile::encodeName(temporary);
    if (!m_params.SetStringNodeValue("FilePath", temporaryName.toStdString()))
        return false;
    const bool written = m_api.ExecuteAlgorithm(m_fileSave, bitmap, TInterfaceBase<IImageBitmapInterface, void*>(),
                                                m_params, TInterfaceBase<IResultsInterface, void*>());
    if (written && std::rename(temporaryName.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    QFile::remove(temporary);
    return false;
}

} // namespace ovra
