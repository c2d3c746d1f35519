// The status bar's text at the widths a window gives it: one row when it
// fits, two broken between fields when one is too narrow (every field still
// whole), cut short only when two are too narrow, and the rows kept while the
// values change length, so that the window does not jump.
#include <gtest/gtest.h>

#include <QTextDocument>

#include "CStatusLabel.h"
#include "QtTestApp.h"
#include "panels/ImageProcessingRules.h"

namespace ovra {
namespace {

QString StatusText(bool cursorOnImage, bool recording)
{
    SStatusValues values;
    values.hasImage = true;
    values.width = 1280;
    values.height = 1024;
    values.snapSpeed = 29.97;
    values.displaySpeed = 29.97;
    values.cursorX = 1279;
    values.cursorY = 1023;
    values.cursorOnImage = cursorOnImage;
    values.pixelValue = 0xFFFFFFFF;
    values.dataRateText = DataRateText(29.97, 1280 * 1024);
    values.recording = recording;
    return ComposeStatusText(values);
}

// The text as the label shows it, without the mark's colour.
QString Plain(QString text)
{
    return text.replace(RecordingStatusMark(), StatusFieldSeparator() + "RECORDING");
}

// What the label shows, row by row, as plain text.
QStringList ShownRows(const CStatusLabel& label)
{
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText().replace(QChar::Nbsp, ' ').replace(QChar::LineSeparator, '\n').split('\n');
}

TEST(StatusLabel, TakesTwoRowsBeforeItCutsAFieldAndKeepsThemWhileTheValuesChange)
{
    test::TestApp();
    CStatusLabel label;
    label.show(); // a hidden label hears of its new width only when shown
    const QString longest = StatusText(true, true);
    label.SetStatus(longest);
    const int oneRow = label.fontMetrics().horizontalAdvance(Plain(longest));
    const struct
    {
        const char* name;
        int width;
        QString text;
        int rows;
        bool whole;
    } cases[] = {
        {"wide", oneRow + 200, longest, 1, true},
        {"two rows", oneRow * 2 / 3, longest, 2, true},
        {"shorter text, same width", oneRow * 2 / 3, StatusText(false, false), 2, true},
        {"too narrow for two rows", oneRow / 3, longest, 2, false},
        {"wide again", oneRow + 200, StatusText(false, false), 1, true},
    };
    for (const auto& c : cases) {
        label.resize(c.width, label.height());
        label.SetStatus(c.text);
        const QStringList rows = ShownRows(label);
        EXPECT_EQ(rows.size(), c.rows) << c.name << ": " << rows.join(" / ").toStdString();
        EXPECT_EQ(label.toolTip().isEmpty(), c.whole) << c.name << ": " << rows.join(" / ").toStdString();
        if (c.whole) {
            EXPECT_EQ(rows.join(StatusFieldSeparator()).toStdString(), Plain(c.text).toStdString()) << c.name;
        }
    }
}

} // namespace
} // namespace ovra
