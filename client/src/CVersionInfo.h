// The viewer's own file and product versions, and a numeric comparison of
// dotted version texts.
#pragma once

#include <QString>

namespace ovra {

class CVersionInfo
{
public:
    CVersionInfo();

    // Program files carry no version resource on this platform: nothing is
    // read, both versions stay "0.0.0.0".
    bool ReadFileVersion(const QString& path);
    const QString& GetFileVersion() const { return m_fileVersion; }
    const QString& GetProductVersion() const { return m_productVersion; }

    // 1 when first > second, -1 when smaller, 0 when equal, part by part;
    // missing, empty or non-numeric parts count as 0, signs are allowed.
    static int CompareVersions(const QString& first, const QString& second);

private:
    QString m_fileVersion;
    QString m_productVersion;
};

} // namespace ovra
