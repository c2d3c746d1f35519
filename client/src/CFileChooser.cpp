#include "CFileChooser.h"

#include <QFileDialog>

namespace ovra {

namespace {

CFileChooser::Handler& InstalledChooser()
{
    static CFileChooser::Handler handler;
    return handler;
}

} // namespace

QString CFileChooser::Choose(QWidget* parent, const SFileRequest& request)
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
        return QFileDialog::getExistingDirectory(parent, request.caption, request.folder,
                                                 QFileDialog::ShowDirsOnly);
    }
    return {};
}

void CFileChooser::SetHandler(Handler handler)
{
    InstalledChooser() = std::move(handler);
}

} // namespace ovra
