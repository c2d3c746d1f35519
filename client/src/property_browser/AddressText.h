// Address texts of integer features, as the feature tree shows them and
// takes them back from its line editor: an IPv4 address as a dotted quad
// ("192.168.1.10", the low 32 bits of the value) and a MAC address as six
// colon-separated pairs of upper-case hexadecimal digits
// ("00:1B:2C:3D:4E:5F", the low 48 bits).
//
// Typed text: four decimal numbers of 0 to 255 with one to three digits;
// six pairs of hexadecimal digits of either case, separated by ':' or '-'.
#pragma once

#include <QString>

QString ipv4TextFromValue(qint64 value);
// False, with `value` untouched, for any other text.
bool valueFromIpv4Text(const QString& text, qint64& value);
QString ipv4TextPattern();

QString macTextFromValue(qint64 value);
bool valueFromMacText(const QString& text, qint64& value);
QString macTextPattern();
