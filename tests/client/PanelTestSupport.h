#pragma once
// Shared by the image-processing panel's tests: widget look-up by object
// name, the tab titles in order, answered file dialogs and message boxes,
// the LUT tables' cells, and screenshots kept under the build tree.

#include <gtest/gtest.h>

#include <QDir>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ClientTestPaths.h"
#include "CAsk.h"
#include "CFileChooser.h"
#include "QtTestApp.h"
#include "panels/CImageProcessingDlg.h"

namespace ovra::test {

template <typename T>
T* Child(QWidget& panel, const char* name)
{
    T* child = panel.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

inline QStringList TabTitles(QWidget& panel)
{
    QStringList titles;
    QTabWidget* tabs = Child<QTabWidget>(panel, "m_tabWidget");
    for (int i = 0; tabs && i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

inline QWidget* TabPage(QWidget& panel, const QString& title)
{
    QTabWidget* tabs = Child<QTabWidget>(panel, "m_tabWidget");
    for (int i = 0; tabs && i < tabs->count(); ++i)
        if (tabs->tabText(i) == title)
            return tabs->widget(i);
    return nullptr;
}

// Makes the tab current, as a click on it would.
inline void ShowTab(QWidget& panel, const QString& title)
{
    QTabWidget* tabs = Child<QTabWidget>(panel, "m_tabWidget");
    for (int i = 0; tabs && i < tabs->count(); ++i)
        if (tabs->tabText(i) == title)
            tabs->setCurrentIndex(i);
}

// The table's column as numbers, once its worker has handed the model over.
inline std::vector<uint32_t> Column(QTableView& table, int column)
{
    std::vector<uint32_t> values;
    auto* model = qobject_cast<QStandardItemModel*>(table.model());
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QStandardItem* item = model->item(row, column);
        values.push_back(item ? item->text().toUInt() : 0xFFFFFFFFu);
    }
    return values;
}

inline std::vector<uint32_t> Ramp(uint32_t size, bool descending = false)
{
    std::vector<uint32_t> values(size);
    for (uint32_t i = 0; i < size; ++i)
        values[i] = descending ? size - 1 - i : i;
    return values;
}

// Answers every file dialog with the next queued path (empty: cancelled)
// and records every message box, for the fixture's lifetime.
class CAnsweredDialogs
{
public:
    CAnsweredDialogs()
    {
        CFileChooser::SetHandler([this](const SFileRequest& request) {
            captions.push_back(request.caption);
            if (paths.empty())
                return QString();
            const QString path = paths.front();
            paths.erase(paths.begin());
            return path;
        });
        CAsk::SetHandler([this](const SAskRequest& request) { messages.push_back(request.text); });
    }
    ~CAnsweredDialogs()
    {
        CFileChooser::SetHandler(nullptr);
        CAsk::SetHandler(nullptr);
    }
    CAnsweredDialogs(const CAnsweredDialogs&) = delete;
    CAnsweredDialogs& operator=(const CAnsweredDialogs&) = delete;

    std::vector<QString> paths;
    std::vector<QString> captions;
    std::vector<QString> messages;
};

// A grab of the panel with the tab current (a LUT tab once its table is
// loaded), kept for the reviewer.
inline void SaveTabScreenshot(QWidget& panel, const QString& prefix, const QString& title)
{
    using namespace std::chrono_literals;
    const QString folder = ClientArtefactsFolder() + QStringLiteral("/panel");
    QDir().mkpath(folder);
    ShowTab(panel, title);
    QWidget* page = TabPage(panel, title);
    EXPECT_TRUE(ProcessUntil(
        [page] {
            for (QTextEdit* loading : page->findChildren<QTextEdit*>())
                if (!loading->isHidden())
                    return false;
            return true;
        },
        20s))
        << "still loading: " << title.toStdString();
    panel.resize(640, 520);
    const QString name = folder + QLatin1Char('/') + prefix + QLatin1Char('-') + title + QStringLiteral(".png");
    EXPECT_TRUE(panel.grab().save(name)) << name.toStdString();
}

} // namespace ovra::test
