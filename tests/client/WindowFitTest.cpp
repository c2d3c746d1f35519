// The main window on screens of common sizes and scales: its minimum size
// fits a laptop screen, and it opens inside the screen's available area,
// status bar included. Each case is a process of its own (the scale is read
// when the application starts), on a private Xvfb screen of its size; the
// window as it opens goes to artefacts/client.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>

#include <memory>

#include "ClientTestPaths.h"
#include "ClientWindowFixture.h"

namespace ovra {
namespace {

using namespace std::chrono_literals;

class WindowFit : public test::CClientWindowFixture
{
protected:
    // The window on a screen of `screen` (Xvfb's WxHxD) at `scale`.
    void Open(const char* screen, const char* scale)
    {
        setenv("QT_SCALE_FACTOR", scale, 1);
        xvfb = std::make_unique<test::CXvfbServer>(screen);
        ASSERT_FALSE(xvfb->Display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", xvfb->Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        test::TestApp();
        // The look the program sets up in main.
        QApplication::setFont(QFont("Arial", 10, QFont::Normal, false));
        if (!QApplication::setStyle("plastique"))
            QApplication::setStyle("Fusion");
        StartWindow();
        ASSERT_TRUE(
            test::ProcessUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10s));
    }
    void TearDown() override
    {
        CClientWindowFixture::TearDown();
        unsetenv("QT_SCALE_FACTOR");
    }

    // The whole frame, the status bar with it, lies inside the available area.
    void ExpectInsideTheScreen(const char* name)
    {
        const QRect available = window->screen()->availableGeometry();
        EXPECT_TRUE(available.contains(window->frameGeometry()))
            << name << ": window " << window->frameGeometry().width() << "x" << window->frameGeometry().height() << "+"
            << window->frameGeometry().x() << "+" << window->frameGeometry().y() << ", available " << available.width()
            << "x" << available.height();
        const QStatusBar* status = window->statusBar();
        const QRect statusOnScreen(status->mapToGlobal(QPoint(0, 0)), status->size());
        EXPECT_TRUE(available.contains(statusOnScreen)) << name << ": status bar off the screen";
        const QString artefacts = test::ClientArtefactsFolder();
        QDir().mkpath(artefacts);
        window->grab().save(artefacts + "/window-fit-" + name + ".png");
    }

    std::unique_ptr<test::CXvfbServer> xvfb;
};

TEST_F(WindowFit, TheDefaultSizeFitsAndTheMinimumFitsALaptopScreen)
{
    ASSERT_NO_FATAL_FAILURE(Open("1680x1050x24", "1"));
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
    EXPECT_LT(minimum.height(), 600) << minimum.width() << "x" << minimum.height();
    EXPECT_LT(minimum.width(), 600) << minimum.width() << "x" << minimum.height();
    ExpectInsideTheScreen("default");
}

TEST_F(WindowFit, OpensInsideA1366x768Screen)
{
    ASSERT_NO_FATAL_FAILURE(Open("1366x768x24", "1"));
    ExpectInsideTheScreen("1366x768");
}

TEST_F(WindowFit, OpensInsideTheScreenAtScaleTwo)
{
    ASSERT_NO_FATAL_FAILURE(Open("1680x1050x24", "2"));
    ExpectInsideTheScreen("scale-2");
}

} // namespace
} // namespace ovra
