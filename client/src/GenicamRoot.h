// Where the camera library finds its own descriptions (xml/NetcamApi,
// xml/GenApi, xml/Device, xml/ImageProcApi): the folder that
// OPTICORE_GENICAM_ROOT_V3_0 names. A user who starts the viewer from its
// build folder or its installation has no reason to know the variable, so
// when it is unset the viewer looks beside itself before the library starts:
// the installation's prefix (bin/../xml), a folder sdk/ beside the program's
// folder, and the sources' sdk/ folder of the build.
#pragma once

#include <QString>
#include <QStringList>

namespace ovra {

struct SGenicamRoot
{
    QString root; // the folder chosen; empty when none holds the descriptions
    bool fromVariable = false;
    QStringList looked; // the folders tried, in order
};

// Whether `root` holds the library's descriptions.
bool HoldsDescriptions(const QString& root);

// The root for a program in `programDir`: the variable's value when it is
// set (`variable`, empty or null when unset), otherwise the first of the
// folders beside the program that holds the descriptions; `sourceSdk` is the
// build's own sdk/ folder (empty: none).
SGenicamRoot FindGenicamRoot(const char* variable, const QString& programDir, const QString& sourceSdk);

// Chooses the root for this process and sets the variable to it when it was
// unset. Called before the library starts.
void PrepareGenicamRoot();

// What the window tells the user when the library's descriptions were not
// found: what is missing and where the viewer looked. Empty when found.
QString GenicamRootProblem();
QString GenicamRootProblemText(const SGenicamRoot& found);

} // namespace ovra
