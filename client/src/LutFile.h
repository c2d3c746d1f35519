// Writing a LUT table to the LUT file format the LUT worker reads: a
// "values" root, one "color" element per column with its "channel", and one
// empty "LUT" (or "LUT-CAM") element per row with "index" and "value".
#pragma once

#include <QString>

class QStandardItemModel;

namespace ovra {

enum class ELutFileKind { Library, Camera };

// False, with nothing claimed, when the file cannot be opened or written.
bool SaveLutFile(const QStandardItemModel& model, const QString& path, ELutFileKind kind, bool mono);

} // namespace ovra
