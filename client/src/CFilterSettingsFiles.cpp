/*
 * Saves and loads the parameters of three filter groups as XML files and puts the filters back to
 * their reset values. Save and Load ask the dialog seam for a path, then hand it to the filter
 * that the group selects. After a load, hooks set by the owner show the new values or reset the
 * group.
 */
#include "CFilterSettingsFiles.h"

#include <QFileInfo>
#include <QObject>

namespace ovra {

const char* const kGimpRanges[7] = {"All", "Red", "Yellow", "Green", "Cyan", "Blue", "Magenta"};

namespace {

struct GroupTitles
{
    const char* save;
    const char* load;
};

// In the order of the Group enum, which indexes it; the texts are translated where they are used.
const GroupTitles kTitles[3] = {
    {QT_TR_NOOP("Save Gamma values to XML file"), QT_TR_NOOP("Load Gamma values from XML file")},
    {QT_TR_NOOP("Save Matrix values to XML file"), QT_TR_NOOP("Load Matrix values from XML file")},
    {QT_TR_NOOP("Save GIMP values to XML file"), QT_TR_NOOP("Load GIMP values from XML file")},
};

// A hook that was not set is skipped, since calling an empty std::function throws.
void Call(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

} // namespace

CFilterSettingsFiles::CFilterSettingsFiles(CGammaFilter& gamma, CMatrixFilter& matrix, CGimpFilter& gimp,
                                           IFileDialogs& dialogs)
    : m_gamma(gamma), m_matrix(matrix), m_gimp(gimp), m_dialogs(dialogs)
{}

QString CFilterSettingsFiles::CorruptFileText()
{
    return QObject::tr("Error: The selected XML file seems to be corrupt, please verify the correctness and "
                       "completeness of its structure and data.");
}

void CFilterSettingsFiles::Save(Group group)
{
    const QString path = m_dialogs.GetSaveFileName(QObject::tr(kTitles[group].save), m_xmlFolder);
    if (path.isEmpty())
        return;
    SaveXML(group, path);
}

bool CFilterSettingsFiles::Load(Group group)
{
    const QString path = m_dialogs.GetOpenFileName(QObject::tr(kTitles[group].load), m_xmlFolder);
    if (path.isEmpty())
        return false;
    // Set before the file is read, so the next dialog opens here even if this file is refused.
    m_xmlFolder = QFileInfo(path).absolutePath();
    if (LoadXML(group, path)) {
        Call(m_hooks[group].showLoad);
        return true;
    }
    // Resets before the message, so that values from a refused file do not stay in force while it
    // is open, and again once it returns.
    Call(m_hooks[group].reset);
    m_dialogs.ShowError(CorruptFileText());
    Call(m_hooks[group].reset);
    return false;
}

bool CFilterSettingsFiles::LoadXML(Group group, const QString& path) const
{
    switch (group) {
    case Gamma: return m_gamma.LoadXML(path);
    case Matrix: return m_matrix.LoadXML(path);
    case Gimp: return m_gimp.LoadXML(path);
    }
    return false;
}

void CFilterSettingsFiles::SaveXML(Group group, const QString& path) const
{
    switch (group) {
    case Gamma: m_gamma.SaveXML(path); break;
    case Matrix: m_matrix.SaveXML(path); break;
    case Gimp: m_gimp.SaveXML(path); break;
    }
}

void ResetGammaFilter(CGammaFilter& gamma, CWhiteBalanceFilter& whiteBalance)
{
    whiteBalance.SetGainRGB(1, 1, 1);
    whiteBalance.SetAutoWhiteBalanceEnabled(false);
    gamma.SetInverseGamma(false);
    // The grey parameters set the three colour channels as well.
    gamma.SetParametersGray(1, 1, 0);
}

void ResetMatrixFilter(CMatrixFilter& matrix)
{
    // The identity matrix: red, green and blue pass through unmixed.
    matrix.SetMatrixParameters(1, 0, 0, 0, 1, 0, 0, 0, 1);
}

void ResetGimpFilter(CGimpFilter& gimp)
{
    // Zeroes the "All" range as well as the six colours, one call for each name.
    for (const char* range : kGimpRanges)
        gimp.SetGimpParams(0, 0, 0, 0, range);
}

} // namespace ovra
