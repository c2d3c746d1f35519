#include "BoundedFile.h"

#include <QFile>
#include <QFileInfo>

namespace ovra {

bool ReadBoundedFile(const QString& path, qint64 maxSize, QByteArray& bytes, QString& reason)
{
    bytes.clear();
    const QFileInfo info(path);
    if (!info.isFile()) {
        reason = QStringLiteral("not a regular file");
        return false;
    }
    const QString tooLarge = QStringLiteral("larger than %1 bytes").arg(maxSize);
    if (info.size() > maxSize) {
        reason = tooLarge;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return false;
    }
    // One byte past the bound, so a file that grew since the size check is
    // still refused.
    bytes = file.read(maxSize + 1);
    if (bytes.size() > maxSize) {
        bytes.clear();
        reason = tooLarge;
        return false;
    }
    return true;
}

} // namespace ovra
