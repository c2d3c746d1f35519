/*
 * Settles which folder the camera library takes its descriptions from and words the message for a
 * search that failed. PrepareGenicamRoot keeps the outcome in one process-wide record and exports
 * a folder it found; GenicamRootProblem reads that record later, so it stays silent until the
 * choice was made. FindGenicamRoot and GenicamRootProblemText work from their arguments and leave
 * the record alone.
 */
#include "GenicamRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace ovra {

namespace {

constexpr const char* kRootVariable = "OPTICORE_GENICAM_ROOT_V3_0";

SGenicamRoot& Chosen()
{
    static SGenicamRoot chosen;
    return chosen;
}

QString TrClient(const char* text)
{
    return QCoreApplication::translate("ovra::COpticoreClientBase", text);
}

} // namespace

bool HoldsDescriptions(const QString& root)
{
    // Without the empty test, an empty root would make these paths start at the file system's
    // root.
    return !root.isEmpty() && QFileInfo(root + "/xml/NetcamApi").isDir() && QFileInfo(root + "/xml/GenApi").isDir();
}

SGenicamRoot FindGenicamRoot(const char* variable, const QString& programDir, const QString& sourceSdk)
{
    SGenicamRoot found;
    // A set variable is final: when its folder fails the test, root stays empty and no candidate
    // is tried.
    if (variable && *variable) {
        found.fromVariable = true;
        const QString root = QString::fromLocal8Bit(variable);
        found.looked << root;
        if (HoldsDescriptions(root))
            found.root = root;
        return found;
    }
    // For a program in /opt/v/bin these become /opt/v, /opt/v/share/opticore and /opt/v/sdk once
    // cleaned.
    QStringList candidates = {programDir + "/..", programDir + "/../share/opticore", programDir + "/../sdk"};
    if (!sourceSdk.isEmpty())
        candidates << sourceSdk;
    // The loop goes on after a hit, so looked lists each candidate while root keeps the first
    // match.
    for (const QString& candidate : candidates) {
        const QString folder = QDir::cleanPath(candidate);
        found.looked << folder;
        if (found.root.isEmpty() && HoldsDescriptions(folder))
            found.root = folder;
    }
    return found;
}

void PrepareGenicamRoot()
{
#ifdef OVRA_SOURCE_SDK_DIR
    const QString sourceSdk = QStringLiteral(OVRA_SOURCE_SDK_DIR);
#else
    const QString sourceSdk;
#endif
    // The application object does not exist yet: the program's path comes
    // from the system.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    Chosen() = FindGenicamRoot(std::getenv(kRootVariable), QFileInfo(program).absolutePath(), sourceSdk);
    // The overwrite flag matters for a variable that is set but empty: it counts as unset above,
    // and without the flag setenv would leave it empty.
    if (!Chosen().fromVariable && !Chosen().root.isEmpty())
        setenv(kRootVariable, QFile::encodeName(Chosen().root).constData(), 1);
}

QString GenicamRootProblem()
{
    // Only a choice that was made can be wrong (tests start the library themselves).
    if (Chosen().looked.isEmpty() || !Chosen().root.isEmpty())
        return QString();
    return GenicamRootProblemText(Chosen());
}

QString GenicamRootProblemText(const SGenicamRoot& found)
{
    if (!found.root.isEmpty())
        return QString();
    QString text = TrClient(
        "The camera library did not start: its descriptions (the folders xml/NetcamApi and xml/GenApi) "
        "were not found.");
    if (found.fromVariable)
        text += "\n\n" +
                TrClient("OPTICORE_GENICAM_ROOT_V3_0 names %1, which does not hold them.").arg(found.looked.value(0));
    else
        text += "\n\n" + TrClient("OPTICORE_GENICAM_ROOT_V3_0 is not set. Looked in:\n%1").arg(found.looked.join('\n'));
    text += "\n\n" +
            TrClient("Set OPTICORE_GENICAM_ROOT_V3_0 to the folder that holds xml/ (the sdk/ folder of the sources, "
                     "or the installation's folder) and start the viewer again.");
    return text;
}

} // namespace ovra
