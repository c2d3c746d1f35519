#include "HexText.h"

namespace {

// The value of one hexadecimal digit, -1 for any other character.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QString hexTextFromValue(qint64 value)
{
    return QString::number(quint64(value), 16).toUpper();
}

bool valueFromHexText(const QString& text, qint64& value)
{
    if (text.isEmpty())
        return false;
    quint64 number = 0;
    int significant = 0;
    for (const QChar c : text) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return false;
        if (significant == 0 && digit == 0)
            continue;
        if (++significant > 16)
            return false;
        number = (number << 4) | quint64(digit);
    }
    // The bits of the unsigned number, as the node's signed value.
    value = qint64(number);
    return true;
}

QString hexTextPattern()
{
    return QStringLiteral("[0-9a-fA-F]+");
}
