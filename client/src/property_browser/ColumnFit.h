#pragma once
// Columns as wide as their header and their widest row in view, for the
// viewer's lists and feature trees: a narrow dock scrolls sideways instead
// of eliding a name, a value or a time stamp in the middle of a word.

#include <QHeaderView>
#include <QTreeView>

inline void FitColumnsToText(QTreeView* view)
{
    view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A stretched last column takes what is left, however little that is.
    view->header()->setStretchLastSection(false);
}

// The least height of a list or feature tree in a dock: a few rows, the rest
// scrolls, so that the window's minimum height stays inside a laptop screen
// also at twice the scale.
constexpr int kListMinimumHeight = 60;
