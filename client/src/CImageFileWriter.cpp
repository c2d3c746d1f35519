#include "CImageFileWriter.h"

#include "CopyToQImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <limits>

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

namespace {

// The number of "<prefix><digits><extension>", or -1 for any other name.
int RecordNumberOf(const QString& name, const QString& prefix, const QString& extension)
{
    if (name.size() <= prefix.size() + extension.size() || !name.startsWith(prefix) || !name.endsWith(extension))
        return -1;
    const QString digits = name.mid(prefix.size(), name.size() - prefix.size() - extension.size());
    for (QChar c : digits)
        if (!c.isDigit() || c.unicode() > '9')
            return -1;
    bool ok = false;
    const int number = digits.toInt(&ok);
    return ok ? number : -1;
}

// Renames without replacing: refused (EEXIST) when the target exists. File
// systems that cannot rename so get a hard link and an unlink, which refuse
// the same way.
int RenameNoReplace(const char* from, const char* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (link(from, to) != 0)
        return -1;
    unlink(from);
    return 0;
}

// Makes the file a frame is written into before it takes its name: hidden,
// beside the target (so the rename stays in one file system), with the
// target's extension (the file format goes by it), and created here, so that
// it is no other writer's file nor one that was there before. An empty name
// when it cannot be made.
QByteArray MakeTemporaryFile(const QFileInfo& target)
{
    const QString suffix = target.suffix().isEmpty() ? QString() : QLatin1Char('.') + target.suffix();
    QByteArray pattern = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.completeBaseName() +
                                           QStringLiteral(".partial-XXXXXX") + suffix);
    const int fd = mkostemps(pattern.data(), QFile::encodeName(suffix).size(), O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    close(fd);
    return pattern;
}

// A recording's file name split into "<serial>_", the number and the
// extension; false for other names.
bool SplitRecordFileName(const QString& name, QString& prefix, int& number, QString& extension)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const int underscore = name.lastIndexOf(QLatin1Char('_'), dot < 0 ? -1 : dot);
    if (underscore < 0)
        return false;
    prefix = name.left(underscore + 1);
    extension = dot < 0 ? QString() : name.mid(dot);
    number = RecordNumberOf(name, prefix, extension);
    return number >= 0;
}

} // namespace

int CImageFileWriter::FirstFreeRecordNumber(const QString& folder, const QString& serial, const QString& extension)
{
    const QString prefix = SanitizedFileNameComponent(serial) + QLatin1Char('_');
    int highest = -1;
    // Every name, unfiltered: a serial number may hold wildcard characters.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        highest = std::max(highest, RecordNumberOf(name, prefix, extension));
    return highest < std::numeric_limits<int>::max() ? highest + 1 : highest;
}

int CImageFileWriter::RecordNumber(const QString& path)
{
    QString prefix, extension;
    int number = -1;
    return SplitRecordFileName(QFileInfo(path).fileName(), prefix, number, extension) ? number : -1;
}

QString CImageFileWriter::NextRecordFileName(const QString& path)
{
    const QFileInfo file(path);
    QString prefix, extension;
    int number = -1;
    if (!SplitRecordFileName(file.fileName(), prefix, number, extension) || number == std::numeric_limits<int>::max())
        return QString();
    const QString folder = file.path();
    const int next = std::max(number + 1, FirstFreeRecordNumber(folder, prefix.chopped(1), extension));
    return folder + QLatin1Char('/') + prefix + QString::number(next) + extension;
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
    return WriteThrough(bitmap, path, true) == EResult::Written;
}

CImageFileWriter::EResult CImageFileWriter::WriteNew(const IImageBitmapInterface& bitmap, const QString& path) const
{
    return WriteThrough(bitmap, path, false);
}

CImageFileWriter::EResult CImageFileWriter::WriteThrough(const IImageBitmapInterface& bitmap, const QString& path,
                                                         bool replace) const
{
    // Local 8-bit (UTF-8) names, so folders outside ASCII work.
    const QByteArray temporaryName = MakeTemporaryFile(QFileInfo(path));
    if (temporaryName.isEmpty())
        return EResult::Failed;
    if (!m_params.SetStringNodeValue("FilePath", temporaryName.toStdString())) {
        unlink(temporaryName.constData());
        return EResult::Failed;
    }
    const bool written = m_api.ExecuteAlgorithm(m_fileSave, bitmap, TInterfaceBase<IImageBitmapInterface, void*>(),
                                                m_params, TInterfaceBase<IResultsInterface, void*>());
    const QByteArray targetName = QFile::encodeName(path);
    if (written) {
        const int renamed = replace ? std::rename(temporaryName.constData(), targetName.constData())
                                    : RenameNoReplace(temporaryName.constData(), targetName.constData());
        if (renamed == 0)
            return EResult::Written;
    }
    const bool taken = written && errno == EEXIST;
    unlink(temporaryName.constData());
    return taken ? EResult::NameTaken : EResult::Failed;
}

} // namespace ovra
