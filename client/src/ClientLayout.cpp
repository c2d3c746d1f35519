// GUI layout files: the stock layout captured at every start, the user's
// default (custom) layout, and layouts saved and loaded by name. Ini files
// through QSettings, written atomically.
#include "COpticoreClientBase.h"

#include "CFileChooser.h"
#include "CustomFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryFile>

#include <utility>

namespace ovra {

namespace {

QString InitFile()
{
    return CustomFolder(QStringLiteral("ini")) + QStringLiteral("/InitGUI.ini");
}
QString CustomFile()
{
    return CustomFolder(QStringLiteral("ini")) + QStringLiteral("/CustomGUI.ini");
}

const char kIniFilter[] = "Ini files (*.ini)";

// QSettings rewrites a file in place; the edit goes to a temporary copy in
// the same folder instead and replaces the file in one rename, so a crash
// or a full disk never leaves a half-written layout.
template <class Edit>
bool EditIniAtomically(const QString& name, Edit edit)
{
    const QFileInfo info(name);
    QDir().mkpath(info.absolutePath());
    QTemporaryFile scratch(info.absolutePath() + QStringLiteral("/.layout-XXXXXX.ini"));
    if (!scratch.open())
        return false;
    {
        QFile old(name);
        if (old.open(QIODevice::ReadOnly))
            scratch.write(old.readAll());
        scratch.flush();
    }
    {
        QSettings settings(scratch.fileName(), QSettings::IniFormat);
        edit(settings);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return false;
    }
    // QSettings replaced the scratch file by name; read it the same way.
    QFile edited(scratch.fileName());
    if (!edited.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = edited.readAll();
    QSaveFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

std::vector<std::pair<const char*, QWidget*>> COpticoreClientBase::LayoutWidgets() const
{
    return {{"devices", deviceTree},
            {"properties", propertiesDlg},
            {"genicam", genICamItemDlg},
            {"settings", settingsDlg},
            {"histogram", histogramDlg},
            {"log", logTree},
            {"image", currentImageProcessingDlg}};
}

bool COpticoreClientBase::SaveGUIFile(bool writeInit, const QString& name)
{
    if (name.isEmpty())
        return false;
    iniFolder = QFileInfo(name).absolutePath();
    return EditIniAtomically(name, [&](QSettings& settings) {
        if (writeInit)
            settings.setValue(QStringLiteral("init/type"), QStringLiteral("stock"));
        settings.beginGroup(QStringLiteral("main"));
        settings.setValue(QStringLiteral("geometry"), saveGeometry());
        settings.setValue(QStringLiteral("state"), saveState(0));
        settings.endGroup();
        for (const auto& [group, widget] : LayoutWidgets()) {
            if (!widget)
                continue;
            settings.beginGroup(QLatin1String(group));
            settings.setValue(QStringLiteral("geometry"), widget->saveGeometry());
            settings.setValue(QStringLiteral("pos"), widget->pos());
            settings.setValue(QStringLiteral("size"), widget->size());
            settings.endGroup();
        }
    });
}

bool COpticoreClientBase::LoadGUIFile(const QString& name)
{
    if (name.isEmpty())
        return false;
    iniFolder = QFileInfo(name).absolutePath();
    if (!QFileInfo(name).isFile())
        return false;
    QSettings settings(name, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        return false;
    settings.beginGroup(QStringLiteral("main"));
    const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    const QByteArray state = settings.value(QStringLiteral("state")).toByteArray();
    settings.endGroup();
    // Qt checks the state data; a file whose state it refuses is broken.
    restoreGeometry(geometry);
    if (!restoreState(state, 0))
        return false;
    for (const auto& [group, widget] : LayoutWidgets()) {
        if (!widget)
            continue;
        settings.beginGroup(QLatin1String(group));
        widget->restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
        widget->resize(settings.value(QStringLiteral("size")).toSize());
        widget->move(settings.value(QStringLiteral("pos")).toPoint());
        settings.endGroup();
    }
    return true;
}

// Started once after the window is built: captures the stock layout and
// switches to the user's default when one is declared. A custom layout that
// does not restore leaves the stock layout in place.
void COpticoreClientBase::InitGUI()
{
    const QString type = QSettings(InitFile(), QSettings::IniFormat).value(QStringLiteral("init/type")).toString();
    if (type != QLatin1String("custom")) {
        SaveGUIFile(true, InitFile());
        return;
    }
    SaveGUIFile(false, InitFile());
    if (!LoadGUIFile(CustomFile())) {
        LogViewerError(tr("Viewer"),
                       tr("The layout file %1 could not be restored; the stock layout is used.").arg(CustomFile()));
        LoadGUIFile(InitFile());
    }
}

void COpticoreClientBase::ResetGUI()
{
    EditIniAtomically(InitFile(),
                      [](QSettings& s) { s.setValue(QStringLiteral("init/type"), QStringLiteral("stock")); });
    LoadGUIFile(InitFile());
}

void COpticoreClientBase::SetCurrentToDefaultGUI()
{
    EditIniAtomically(InitFile(),
                      [](QSettings& s) { s.setValue(QStringLiteral("init/type"), QStringLiteral("custom")); });
    SaveGUIFile(false, CustomFile());
}

void COpticoreClientBase::LoadGUI()
{
    const QString name = CFileChooser::Choose(this,
                                              {SFileRequest::Open, tr("Load GUI layout"), iniFolder, tr(kIniFilter)});
    if (name.isEmpty())
        return;
    if (!LoadGUIFile(name)) {
        LogViewerError(tr("Viewer"),
                       tr("The layout file %1 could not be restored; the stock layout is used.").arg(name));
        LoadGUIFile(InitFile());
    }
}

void COpticoreClientBase::SaveGUI()
{
    QString name = CFileChooser::Choose(this, {SFileRequest::Save, tr("Save GUI layout"), iniFolder, tr(kIniFilter)});
    if (name.isEmpty())
        return;
    if (!name.endsWith(QLatin1String(".ini")))
        name += QStringLiteral(".ini");
    SaveGUIFile(false, name);
}

} // namespace ovra
