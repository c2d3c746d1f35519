// Where a viewer started without OPTICORE_GENICAM_ROOT_V3_0 finds the
// library's descriptions, and what it says when it finds none.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "GenicamRoot.h"

namespace ovra {
namespace {

// A folder that holds the descriptions the library loads at start.
void MakeDescriptions(const QString& root)
{
    ASSERT_TRUE(QDir().mkpath(root + "/xml/NetcamApi"));
    ASSERT_TRUE(QDir().mkpath(root + "/xml/GenApi"));
}

TEST(GenicamRoot, TheVariableWinsAndWithoutItTheFoldersBesideTheProgramAreTried)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString installed = base.path() + "/opt";   // opt/bin/OpticoreClient, opt/xml
    const QString sources = base.path() + "/src/sdk"; // the build's own sdk/ folder
    const QString buildClient = base.path() + "/build/client";
    ASSERT_TRUE(QDir().mkpath(installed + "/bin"));
    ASSERT_TRUE(QDir().mkpath(buildClient));
    MakeDescriptions(installed);
    MakeDescriptions(sources);

    const struct
    {
        const char* name;
        QByteArray variable;
        QString programDir, sourceSdk, root;
    } cases[] = {
        {"variable", sources.toLocal8Bit(), installed + "/bin", QString(), sources},
        {"installed", QByteArray(), installed + "/bin", sources, installed},
        {"build tree", QByteArray(), buildClient, sources, sources},
        {"nothing", QByteArray(), buildClient, QString(), QString()},
        {"variable naming an empty folder", (base.path() + "/empty").toLocal8Bit(), installed + "/bin", sources,
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SGenicamRoot found = FindGenicamRoot(c.variable.isEmpty() ? nullptr : c.variable.constData(),
                                                   c.programDir, c.sourceSdk);
        EXPECT_EQ(found.root, c.root);
        EXPECT_EQ(found.fromVariable, !c.variable.isEmpty());
        const QString problem = GenicamRootProblemText(found);
        EXPECT_EQ(problem.isEmpty(), !c.root.isEmpty()) << problem.toStdString();
        if (c.root.isEmpty()) {
            // What is missing, and every place that was tried.
            EXPECT_TRUE(problem.contains("xml/NetcamApi and xml/GenApi")) << problem.toStdString();
            EXPECT_FALSE(problem.contains("doesn't support this installed SDK version"));
            for (const QString& folder : found.looked)
                EXPECT_TRUE(problem.contains(folder)) << folder.toStdString();
            EXPECT_FALSE(found.looked.isEmpty());
        }
    }
}

} // namespace
} // namespace ovra
