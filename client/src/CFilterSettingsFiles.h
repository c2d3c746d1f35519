// The gamma, matrix and GIMP parameter files of the image-processing panel.
// The library reads and writes the files (through the filters' "LoadXML" and
// "SaveXML" nodes); this class chooses the paths through a dialog seam,
// remembers the folder, and resets a group around the corrupt-file message
// when the library refuses a file.
#pragma once

#include <QString>

#include <functional>

#include "ImageFilters.h"

namespace ovra {

// The file dialogs and the message box, replaceable in tests.
class IFileDialogs
{
public:
    virtual QString GetSaveFileName(const QString& title, const QString& folder) = 0;
    virtual QString GetOpenFileName(const QString& title, const QString& folder) = 0;
    virtual void ShowError(const QString& text) = 0;

protected:
    ~IFileDialogs() = default;
};

class CFilterSettingsFiles
{
public:
    enum Group { Gamma, Matrix, Gimp };

    struct Hooks
    {
        std::function<void()> reset;    // the group's reset helper
        std::function<void()> showLoad; // shows the values after a good load
    };

    CFilterSettingsFiles(CGammaFilter& gamma, CMatrixFilter& matrix, CGimpFilter& gimp, IFileDialogs& dialogs);

    void SetHooks(Group group, Hooks hooks) { m_hooks[group] = std::move(hooks); }
    // A cancelled dialog (empty path) writes nothing: the library would
    // otherwise be asked to write a file named "".
    void Save(Group group);
    // True after a good load; false when cancelled or refused.
    bool Load(Group group);
    const QString& XmlFolder() const { return m_xmlFolder; }
    // The folder the dialogs open in; a good load moves it to the file's.
    void SetXmlFolder(const QString& folder) { m_xmlFolder = folder; }

    static QString CorruptFileText();

private:
    bool LoadXML(Group group, const QString& path) const;
    void SaveXML(Group group, const QString& path) const;

    CGammaFilter& m_gamma;
    CMatrixFilter& m_matrix;
    CGimpFilter& m_gimp;
    IFileDialogs& m_dialogs;
    Hooks m_hooks[3];
    QString m_xmlFolder;
};

// The reset values of each group, written straight into the filters.
void ResetGammaFilter(CGammaFilter& gamma, CWhiteBalanceFilter& whiteBalance);
void ResetMatrixFilter(CMatrixFilter& matrix);
void ResetGimpFilter(CGimpFilter& gimp);
extern const char* const kGimpRanges[7];

} // namespace ovra
