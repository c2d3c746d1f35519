// Folders the viewer's tests read from or write to: the screenshots they
// keep, the viewer's sources they scan and the folder its program is built in.
#pragma once

#include "TestPaths.h"

#include <QString>

namespace ovra::test {

// Screenshots and other artefacts CI keeps.
inline QString ClientArtefactsFolder()
{
    return QString::fromStdString(BinaryPath("artefacts/client"));
}

inline QString ClientSourceFolder()
{
    return QString::fromStdString(SourcePath("client/src"));
}

inline QString ClientProgramFolder()
{
    return QString::fromStdString(BinaryPath("client"));
}

} // namespace ovra::test
