// Reading a file the user chose in a dialog. The path may name anything: a
// FIFO or a device such as /dev/zero that never ends, a directory, or a file
// far too large to hold. Only regular files of bounded size are read.
#pragma once

#include <QByteArray>
#include <QString>

namespace ovra {

// The whole file into bytes when it is a regular file of at most maxSize
// bytes; otherwise false, bytes empty and reason saying why (for the log).
bool ReadBoundedFile(const QString& path, qint64 maxSize, QByteArray& bytes, QString& reason);

} // namespace ovra
