/*
 * Reads a firmware file's text header and decides whether the file suits a device. Load passes the
 * file's bytes to Parse, which cuts the header off at the first '@'; Value then looks up its "KEY
 * = value" lines for the other methods. CheckFirmwareFile compares those values with the target
 * and builds a report that ends with the verdict. Load or Parse must return Ok before the lookups.
 */
#include "CFirmwareFile.h"

#include "BoundedFile.h"
#include "CVersionInfo.h"

namespace ovra {

const char* const CFirmwareFile::kHeaderKeys[9] = {
    "VENDOR_NAME",          "MODEL_NAME",           "APPLICATION",    "FIRMWARE_VERSION", "BUILD_DATE",
    "MIN_HARDWARE_VERSION", "MAX_HARDWARE_VERSION", "FORMAT_VERSION", "NUM_OF_CHUNKS",
};

const QString CFirmwareFile::kStarLine = QStringLiteral("************************************");

// Five bytes become eight, with three '@' added; a length already divisible by four, zero
// included, stays as it is.
void CFirmwareFile::PadToFour(QByteArray& bytes)
{
    while (bytes.size() % 4 != 0)
        bytes.append('@');
}

CFirmwareFile::EResult CFirmwareFile::Load(const QString& path, QString* reason)
{
    QByteArray bytes;
    QString why;
    if (!ReadBoundedFile(path, kMaxFileSize, bytes, why)) {
        if (reason)
            *reason = why;
        return EResult::OpenFailed;
    }
    return Parse(bytes);
}

CFirmwareFile::EResult CFirmwareFile::Parse(const QByteArray& bytes)
{
    m_firmware = bytes;
    PadToFour(m_firmware);
    // The header ends before the first '@'. None at all, or one as the very first byte, leaves no
    // header to read.
    const int end = m_firmware.indexOf('@');
    if (end <= 0)
        return EResult::SyntaxError;
    QByteArray header = m_firmware.left(end);
    // Padded again because the cut can fall anywhere: an '@' at index 10 leaves 10 bytes, padded
    // to 12. The size limit applies to the padded length.
    PadToFour(header);
    if (header.size() > kMaxHeaderSize)
        return EResult::HeaderTooLarge;
    // Assigned last, so a refused file does not replace m_header, though m_firmware already holds
    // its bytes.
    m_header = header;
    return EResult::Ok;
}

QString CFirmwareFile::ResultText(EResult result)
{
    switch (result) {
    case EResult::Ok: return {};
    case EResult::OpenFailed: return QStringLiteral("Could not open file!");
    case EResult::SyntaxError: return QStringLiteral("File syntax error!");
    case EResult::HeaderTooLarge: return QStringLiteral("Header data size to large!");
    }
    return {};
}

QString CFirmwareFile::Value(const QString& key) const
{
    // Keys count only at the start of a line, so a key's text inside another
    // value cannot hijack the lookup.
    const QByteArray needle = key.toLatin1() + " = ";
    // A CRLF pair yields an empty line in between, which matches no key. The first matching line
    // wins, and a missing key gives an empty string.
    int lineStart = 0;
    while (lineStart < m_header.size()) {
        int lineEnd = lineStart;
        while (lineEnd < m_header.size() && m_header[lineEnd] != '\n' && m_header[lineEnd] != '\r' &&
               m_header[lineEnd] != '@')
            ++lineEnd;
        const QByteArray line = m_header.mid(lineStart, lineEnd - lineStart);
        if (line.startsWith(needle))
            return QString::fromUtf8(line.mid(needle.size()));
        if (lineEnd < m_header.size() && m_header[lineEnd] == '@')
            break; // the padding ends the header text
        lineStart = lineEnd + 1;
    }
    return {};
}

quint64 CFirmwareFile::DeclaredChunkCount() const
{
    bool ok = false;
    const quint64 count = Value(QStringLiteral("NUM_OF_CHUNKS")).toULongLong(&ok);
    // A missing or unreadable number counts as zero chunks. The value is not capped here, so that
    // CheckFirmwareFile can see one that is too large.
    return ok ? count : 0;
}

QStringList CFirmwareFile::HeaderLines() const
{
    QStringList lines{kStarLine};
    for (const char* key : kHeaderKeys)
        lines << QStringLiteral("%1 = %2").arg(QLatin1String(key), Value(QLatin1String(key)));
    // Capped, since the number comes from the file and would otherwise set the length of the list.
    const quint64 count = qMin<quint64>(DeclaredChunkCount(), kMaxChunkCount);
    for (quint64 i = 1; i <= count; ++i) {
        for (const char* part : {"DESC", "SIZE", "OFFS"}) {
            const QString key = QStringLiteral("CHUNK_%1_%2").arg(i).arg(QLatin1String(part));
            lines << QStringLiteral("%1 = %2").arg(key, Value(key));
        }
    }
    lines << kStarLine;
    return lines;
}

namespace {

// Accepts 0 to 255 and writes out only on success. "007" drops its zeros and gives 7, "256" fails
// the range check, and "1000" is refused by its length before any arithmetic.
bool ParseVersionPart(const QString& digits, unsigned char& out)
{
    int first = 0; // leading zeros carry no value
    while (first < digits.size() && digits[first] == QLatin1Char('0'))
        ++first;
    const QString significant = digits.mid(first);
    if (significant.size() > 3) // long digit runs only overflow
        return false;
    unsigned value = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    for (QChar c : significant)
        value = value * 10 + (c.unicode() - '0');
    if (value > 255)
        return false;
    out = static_cast<unsigned char>(value);
    return true;
}

} // namespace

// Takes the version between the colon and a later underscore: "HW:1.2_A" gives 1.2, so major 1 and
// minor 2. With the underscore first, as in "A_HW:1.2", everything after the colon counts. Both
// characters must be there, and the outputs change only when both parts parse.
bool ParseHardwareVersion(const QString& deviceVersion, QString& text, unsigned char& major, unsigned char& minor)
{
    const int colon = deviceVersion.indexOf(QLatin1Char(':'));
    const int underscore = deviceVersion.indexOf(QLatin1Char('_'));
    if (colon < 0 || underscore < 0)
        return false;
    const QString version = underscore > colon ? deviceVersion.mid(colon + 1, underscore - colon - 1)
                                               : deviceVersion.mid(colon + 1);
    if (version.isEmpty() || version.count(QLatin1Char('.')) != 1)
        return false;
    const int dot = version.indexOf(QLatin1Char('.'));
    unsigned char newMajor = 0;
    unsigned char newMinor = 0;
    if (!ParseVersionPart(version.left(dot), newMajor) || !ParseVersionPart(version.mid(dot + 1), newMinor))
        return false;
    text = version;
    major = newMajor;
    minor = newMinor;
    return true;
}

SFirmwareCheck CheckFirmwareFile(const CFirmwareFile& file, const SFirmwareTarget& target)
{
    SFirmwareCheck check;
    check.lines = file.HeaderLines();
    bool enabled = true;
    // Records a failure and lets the checks go on, so one report can show several mismatches.
    auto fail = [&](const QString& line) {
        check.lines << line;
        enabled = false;
    };
    // Any other device type has no register access and no chunk size; an
    // update would only pretend to succeed.
    if (target.deviceType != SFirmwareTarget::Gev && target.deviceType != SFirmwareTarget::U3v)
        fail(QStringLiteral("ERROR! Device type not supported."));
    if (file.DeclaredChunkCount() > CFirmwareFile::kMaxChunkCount)
        fail(QStringLiteral("ERROR! NUM_OF_CHUNKS too large."));

    QString maxVersion = file.Value(QStringLiteral("MAX_HARDWARE_VERSION"));
    QString minVersion = file.Value(QStringLiteral("MIN_HARDWARE_VERSION"));
    QString hardware;
    unsigned char major = 0;
    unsigned char minor = 0;
    if (target.versionReadable && ParseHardwareVersion(target.deviceVersion, hardware, major, minor)) {
        // Listed models whose hardware reads 0.1 get the limits 0 and 1 in place of the file's
        // own.
        if (target.rangeOverrideModels.contains(target.model) && major == 0 && minor == 1) {
            maxVersion = QStringLiteral("1");
            minVersion = QStringLiteral("0");
        }
    } else {
        // Gives the comparisons below something to work on: limits 1 and 2 make "1.2". The failure
        // recorded next settles the verdict whatever they return.
        hardware = minVersion + QLatin1Char('.') + maxVersion;
        fail(QStringLiteral("ERROR! Device hardware version problem."));
    }
    if (target.vendor != file.Value(QStringLiteral("VENDOR_NAME")))
        fail(QStringLiteral("VENDOR_NAME mismatch."));
    if (target.model != file.Value(QStringLiteral("MODEL_NAME"))) {
        check.lines << QStringLiteral("MODEL_NAME mismatch.");
        // The mismatch is reported in any case, but does not block a device whose own model name
        // contains "generic" in upper or lower case.
        if (!target.model.contains(QLatin1String("generic"), Qt::CaseInsensitive))
            enabled = false;
    }
    if (CVersionInfo::CompareVersions(hardware, minVersion) < 0)
        fail(QStringLiteral("ERROR! MIN_HARDWARE_VERSION mismatch."));
    if (CVersionInfo::CompareVersions(maxVersion, hardware) < 0)
        fail(QStringLiteral("ERROR! MAX_HARDWARE_VERSION mismatch."));
    check.lines << (enabled ? QStringLiteral("Programming file is compatible with selected device... "
                                             "Programming is enabled... PASSED")
                            : QStringLiteral("Programming file is NOT compatible with selected device... "
                                             "Programming is disabled... FAILED"));
    check.passed = enabled;
    return check;
}

} // namespace ovra
