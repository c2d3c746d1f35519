#pragma once
// The font sets a Debian desktop commonly has, for window tests that must
// hold whichever of them fontconfig finds: each one is a fontconfig
// configuration of its own that sees only that set's folders (and the
// system's rules, which map "Arial" onto whichever metric twin is there).
// FONTCONFIG_FILE must name it before the application's first font.
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <cstdlib>

#include "TestPaths.h"

namespace ovra::test {

struct SFontSet
{
    const char* name;
    const char* package;    // installed by scripts/install-deps.sh
    const char* folders[3]; // beside DejaVu, which every fontconfig has; as the package installs them
    const char* sansFace;   // what "Arial" becomes
};

inline constexpr SFontSet kFontSets[] = {
    {"dejavu", "fonts-dejavu-core", {}, "DejaVu Sans"},
    {"liberation", "fonts-liberation2", {"/usr/share/fonts/truetype/liberation2"}, "Liberation Sans"},
    {"urw",
     "fonts-urw-base35",
     {"/usr/share/fonts/opentype/urw-base35", "/usr/share/fonts/type1/urw-base35", "/usr/share/fonts/X11/Type1"},
     "Nimbus Sans"},
};

// Points fontconfig at the set; an empty answer when it did, else why not.
inline QString UseFontSet(const SFontSet& set)
{
    QStringList folders = {QStringLiteral("/usr/share/fonts/truetype/dejavu")};
    for (const char* folder : set.folders)
        if (folder)
            folders << QString::fromLatin1(folder);
    for (const QString& folder : folders)
        if (!QFileInfo(folder).isDir())
            return QStringLiteral("%1 is missing (package %2)").arg(folder, QString::fromLatin1(set.package));
    const QString base = QString::fromStdString(BinaryPath("fontconfig")) + '/' + set.name;
    QString config = QStringLiteral(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        "<fontconfig>\n");
    for (const QString& folder : folders)
        config += QStringLiteral("  <dir>%1</dir>\n").arg(folder);
    config += QStringLiteral("  <cachedir>%1-cache</cachedir>\n"
                             "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n</fontconfig>\n")
                  .arg(base);
    // Tests of the same set may write it at once: each file is whole.
    QSaveFile file(base + ".conf");
    if (!QFileInfo(base).dir().mkpath(".") || !file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0 ||
        !file.commit())
        return QStringLiteral("cannot write %1.conf").arg(base);
    setenv("FONTCONFIG_FILE", qPrintable(base + ".conf"), 1);
    return QString();
}

} // namespace ovra::test
