#include "CFileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace ovra {

namespace {

CFileChooser::Handler& InstalledChooser()
{
    static CFileChooser::Handler handler;
    return handler;
}

// The folder of the last file or folder chosen in this run.
QString& LastFolder()
{
    static QString folder;
    return folder;
}

// A request without a folder of its own (or the working folder, which is
// "/" when the viewer is started from a desktop menu) opens in the last
// folder chosen, or in the user's home.
QString StartFolder(const QString& asked)
{
    if (!asked.isEmpty() && asked != QLatin1String("."))
        return asked;
    return LastFolder().isEmpty() ? QDir::homePath() : LastFolder();
}

QString Remembered(const QString& chosen, bool isFolder)
{
    if (!chosen.isEmpty())
        LastFolder() = isFolder ? chosen : QFileInfo(chosen).absolutePath();
    return chosen;
}

QString Ask(QWidget* parent, const SFileRequest& request)
{
    if (InstalledChooser())
        return InstalledChooser()(request);
    switch (request.kind) {
    case SFileRequest::Open:
        return QFileDialog::getOpenFileName(parent, request.caption, request.folder, request.filter,
                                            request.selectedFilter);
    case SFileRequest::Save:
        return QFileDialog::getSaveFileName(parent, request.caption, request.folder, request.filter,
                                            request.selectedFilter);
    case SFileRequest::Directory:
        return QFileDialog::getExistingDirectory(parent, request.caption, request.folder, QFileDialog::ShowDirsOnly);
    }
    return {};
}

} // namespace

QString CFileChooser::Choose(QWidget* parent, const SFileRequest& request)
{
    SFileRequest started = request;
    started.folder = StartFolder(request.folder);
    return Remembered(Ask(parent, started), request.kind == SFileRequest::Directory);
}

void CFileChooser::SetHandler(Handler handler)
{
    InstalledChooser() = std::move(handler);
}

} // namespace ovra
