// main() of the viewer's camera tests: the process enters private network
// and mount namespaces first (while single-threaded), then an offscreen Qt
// application is made for the tests, then GoogleTest runs.
#include "PrivateNamespaces.h"

#include <QApplication>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <memory>

namespace {

class CQtApplication : public ::testing::Environment
{
public:
    CQtApplication(int argc, char** argv) : m_argc(argc), m_argv(argv) {}
    void SetUp() override
    {
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc;
    char** m_argv;
    std::unique_ptr<QApplication> m_app;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::AddGlobalTestEnvironment(new CQtApplication(argc, argv));
    return ovra::test::RunTestsInPrivateNamespaces(argc, argv, true);
}
