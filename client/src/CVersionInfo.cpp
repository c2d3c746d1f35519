/*
 * Holds two fixed version texts and compares dotted versions as numbers, part by part from the
 * left.
 */
#include "CVersionInfo.h"

#include <QStringList>

#include <algorithm>

namespace ovra {

CVersionInfo::CVersionInfo() : m_fileVersion("0.0.0.0"), m_productVersion("0.0.0.0")
{}

bool CVersionInfo::ReadFileVersion(const QString& path)
{
    (void)path;
    return true;
}

namespace {

// toLongLong gives 0 for an empty, non-numeric or overflowing part.
long long PartValue(const QStringList& parts, int i)
{
    return i < parts.size() ? parts[i].toLongLong() : 0;
}

} // namespace

int CVersionInfo::CompareVersions(const QString& first, const QString& second)
{
    const QStringList a = first.split('.');
    const QStringList b = second.split('.');
    // The longer text sets the count, so "1.2" equals "1.2.0" while "1.2.1" is greater. "1.10"
    // beats "1.9", as 10 > 9.
    const int count = std::max(a.size(), b.size());
    for (int i = 0; i < count; ++i) {
        const long long x = PartValue(a, i);
        const long long y = PartValue(b, i);
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

} // namespace ovra
