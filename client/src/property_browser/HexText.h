// Hexadecimal text of a 64-bit integer feature, as the feature tree shows it
// and takes it back from its line editor.
//
// A value is shown as an unsigned 64-bit number: upper-case digits without
// prefix or leading zeros, so -1 reads as sixteen F and the qint64 minimum as
// 8000000000000000. Typed text is digits 0-9, a-f and A-F only; leading zeros
// are free, and more than 16 significant digits do not fit in 64 bits.
#pragma once

#include <QString>

// The text shown for `value`.
QString hexTextFromValue(qint64 value);

// The value of `text` read as an unsigned 64-bit number and passed on as the
// signed 64-bit integer of the same bits. False, with `value` untouched, for
// an empty text, any character that is not a hexadecimal digit (no sign, no
// prefix, no blank) and a number that needs more than 64 bits.
bool valueFromHexText(const QString& text, qint64& value);

// The pattern the whole typed text must match.
QString hexTextPattern();
