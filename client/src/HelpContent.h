// What the Help menu shows besides the about box's versions: where the help
// page is and whom the viewer credits.
#pragma once

#include <QString>

#include <functional>

class QUrl;

namespace ovra {

// The user guide that ships with the viewer, in share/doc/opticore/help
// beside the folder of the program (bin/ when installed, client/ in a build).
QString UserGuideIndex(const QString& programDir);

// The page Help opens: with OPTICORE_DOC_PATH set, the programming interface's
// documentation under it; without, the user guide beside this program.
QString HelpIndexPath();

// Hands a URL to the desktop (QDesktopServices::openUrl unless replaced, as
// tests do); false when no program took it.
bool OpenUrlOnDesktop(const QUrl& url);
void SetDesktopUrlOpener(std::function<bool(const QUrl&)> opener);

// The about box's description of the product (rich text).
QString ProductInfoText();

// The credits for the libraries and artwork the viewer ships with (rich text).
QString AcknowledgementsText();

} // namespace ovra
