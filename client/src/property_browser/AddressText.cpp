/*
 * Converts integers to IPv4 and MAC text and back with shifts and masks, the first group of the
 * text in the highest bits. Both readers match the whole text against their pattern first, so the
 * number parsing after it needs no error flag, and they assign the result last, which leaves the
 * caller's value alone on failure.
 */
#include "AddressText.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

bool matchesWhole(const QString& pattern, const QString& text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

} // namespace

QString ipv4TextFromValue(qint64 value)
{
    const quint32 address = quint32(quint64(value) & 0xFFFFFFFFu);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

bool valueFromIpv4Text(const QString& text, qint64& value)
{
    if (!matchesWhole(ipv4TextPattern(), text))
        return false;
    quint32 address = 0;
    for (const QString& part : text.split('.')) {
        const uint byte = part.toUInt();
        if (byte > 255)
            return false;
        address = (address << 8) | byte;
    }
    value = qint64(address);
    return true;
}

QString ipv4TextPattern()
{
    return QStringLiteral("[0-9]{1,3}(\\.[0-9]{1,3}){3}");
}

QString macTextFromValue(qint64 value)
{
    const quint64 mac = quint64(value);
    QStringList pairs;
    // Bits 48 and up lie outside these shifts and do not show in the text.
    for (int shift = 40; shift >= 0; shift -= 8)
        pairs << QStringLiteral("%1").arg((mac >> shift) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return pairs.join(':');
}

bool valueFromMacText(const QString& text, qint64& value)
{
    if (!matchesWhole(macTextPattern(), text))
        return false;
    quint64 mac = 0;
    for (const QString& pair : text.split(QRegularExpression("[:-]")))
        mac = (mac << 8) | pair.toULongLong(nullptr, 16);
    value = qint64(mac);
    return true;
}

QString macTextPattern()
{
    return QStringLiteral("[0-9a-fA-F]{2}([:-][0-9a-fA-F]{2}){5}");
}
