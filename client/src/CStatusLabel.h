// The status bar's text: never wider than the room the status bar gives it
// (the window keeps its size whatever the status says). A text too long for
// one row takes two, broken between its fields; only what does not fit in
// two is elided, with the whole text as tooltip. The recording mark that may end the text
// is drawn as the rich text it is (red), the rest as plain text.
#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

namespace ovra {

class CStatusLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CStatusLabel(QWidget* parent = nullptr);

    void SetStatus(const QString& text);
    // The text as set, before eliding.
    const QString& FullText() const { return m_full; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Relayout();
    QStringList Rows(const QString& plain, int tail, int room);

    QString m_full;
    int m_rowsWidth = -1;
    bool m_twoRows = false;
};

} // namespace ovra
