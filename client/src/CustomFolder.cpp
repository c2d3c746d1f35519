#include "CustomFolder.h"

#include <QStandardPaths>

namespace ovra {

QString CustomFolder(const QString& name)
{
    QString root = QString::fromLocal8Bit(qgetenv("OPTICORE_CUSTOM_PATH"));
    if (root.isEmpty())
        root = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // No writable configuration folder at all (no HOME): the working folder
    // rather than the root.
    if (root.isEmpty())
        root = QStringLiteral(".");
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    return root + '/' + name;
}

} // namespace ovra
