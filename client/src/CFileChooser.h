// Every file dialog of the viewer goes through CFileChooser, so that tests
// answer it instead of a person (SetHandler) and never block on a dialog.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace ovra {

struct SFileRequest
{
    enum EKind { Open, Save, Directory };
    EKind kind = Open;
    QString caption;
    QString folder;
    QString filter;
    // Open and Save: receives the filter the user chose (Qt's ";;" list),
    // when not null.
    QString* selectedFilter = nullptr;
};

class CFileChooser
{
public:
    // The chosen path; empty when the user cancels.
    using Handler = std::function<QString(const SFileRequest&)>;

    // A request without a folder opens in the last folder chosen, or home.
    static QString Choose(QWidget* parent, const SFileRequest& request);
    // Replaces the dialog for tests; an empty handler restores it.
    static void SetHandler(Handler handler);
};

} // namespace ovra
