// The folders the viewer keeps its own files in ("ini" for the layouts,
// "xml" for filter settings and descriptions): under OPTICORE_CUSTOM_PATH
// when it names a folder, otherwise under the user's configuration folder.
// A path is never built from an empty variable, so the viewer never writes
// into the filesystem root.
#pragma once

#include <QString>

namespace ovra {

// The folder `name` below the custom root (see above), without a trailing
// separator.
QString CustomFolder(const QString& name);

} // namespace ovra
