/*
 * Provides the Help menu's page path, its way of opening links and the rich texts for the about
 * box and the credits. Links go through OpenUrlOnDesktop, which prefers a replacement function
 * kept for the whole process over Qt's desktop service. The texts are translated on each call, so
 * they follow the translators installed at that moment.
 */
#include "HelpContent.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <cstdlib>

namespace ovra {

QString UserGuideIndex(const QString& programDir)
{
    // Only builds the path, without testing that the page exists: /opt/v/bin gives
    // /opt/v/share/doc/opticore/help/index.html.
    return QDir::cleanPath(programDir + "/../share/doc/opticore/help/index.html");
}

QString HelpIndexPath()
{
    // An empty but set variable still means the documentation root the user
    // chose (the file system root), as before.
    if (const char* root = std::getenv("OPTICORE_DOC_PATH"))
        return QString::fromLocal8Bit(root) + "/API/htmlAPI/index.html";
    // Qt knows this folder only once the application object exists, so this branch must not run
    // earlier.
    return UserGuideIndex(QCoreApplication::applicationDirPath());
}

namespace {

std::function<bool(const QUrl&)>& DesktopUrlOpener()
{
    // Built on the first call, so an opener can be set at any time, even while other static
    // objects are being constructed.
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

} // namespace

bool OpenUrlOnDesktop(const QUrl& url)
{
    // An empty std::function tests false here; calling it would throw.
    if (DesktopUrlOpener())
        return DesktopUrlOpener()(url);
    return QDesktopServices::openUrl(url);
}

void SetDesktopUrlOpener(std::function<bool(const QUrl&)> opener)
{
    // Passing an empty function brings Qt's own opener back.
    DesktopUrlOpener() = std::move(opener);
}

QString ProductInfoText()
{
    // The joined literals form a single translation key, so changing one character drops the
    // existing translation until that is updated too.
    return QCoreApplication::translate(
        "ovra::CAboutDlg", "<b>Opticore</b><br>"
                           "Camera SDK and viewer for GigE Vision and USB3 Vision cameras.<br>"
                           "Copyright &copy; 2026 the Opticore developers. All rights reserved.<br>"
                           "Third-party components keep their own licences: see Help &gt; Acknowledgements.");
}

QString AcknowledgementsText()
{
    return QCoreApplication::translate(
        "ovra::COpticoreClientBase",
        "<p>The icons and the logo were drawn for Opticore (SVG, rendered by Qt SVG).</p>"
        "<p>This software is based on pugixml library (<a href=\"https://pugixml.org\">https://pugixml.org</a>). "
        "pugixml is Copyright (C) 2006-2022 Arseny Kapoulkine.</p>"
        "<p>Opticore also uses:</p><ul>"
        "<li>Qt 5 (<a href=\"https://www.qt.io\">https://www.qt.io</a>), The Qt Company Ltd., under the GNU LGPL "
        "version 3.</li>"
        "<li>QCustomPlot (<a href=\"https://www.qcustomplot.com\">https://www.qcustomplot.com</a>), "
        "Copyright (C) Emanuel Eichhammer, under the GNU GPL version 3.</li>"
        "<li>OpenCV (<a href=\"https://opencv.org\">https://opencv.org</a>), under the Apache License 2.0.</li>"
        "<li>zlib (<a href=\"https://zlib.net\">https://zlib.net</a>), Copyright (C) Jean-loup Gailly and Mark Adler, "
        "under the zlib licence.</li>"
        "<li>libjpeg-turbo (<a href=\"https://libjpeg-turbo.org\">https://libjpeg-turbo.org</a>): "
        "this software is based in part on the work of the Independent JPEG Group.</li>"
        "<li>Asio (<a href=\"https://think-async.com/Asio\">https://think-async.com/Asio</a>), "
        "Copyright (C) Christopher M. Kohlhoff, under the Boost Software License 1.0.</li>"
        "</ul>");
}

} // namespace ovra
