#include "CStatusLabel.h"

#include <QTextDocumentFragment>

#include <climits>

#include "panels/ImageProcessingRules.h"

namespace ovra {

CStatusLabel::CStatusLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setAlignment(Qt::AlignCenter);
    // The status bar decides the width; the text never asks for more.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void CStatusLabel::SetStatus(const QString& text)
{
    if (text == m_full)
        return;
    m_full = text;
    Relayout();
}

QSize CStatusLabel::sizeHint() const
{
    return QSize(0, QLabel::sizeHint().height());
}

QSize CStatusLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

void CStatusLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Relayout();
}

// The rows the plain text takes in `room`: one when it fits, else two that
// break between fields where the longer row is shortest (the mark, as wide
// as `tail`, ends the second). Each row is cut short only when even that
// does not fit. Once two rows were needed at the label's width it keeps
// them, so that the window does not jump as the values change length.
QStringList CStatusLabel::Rows(const QString& plain, int tail, int room)
{
    const QFontMetrics metrics(font());
    const auto advance = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    if (width() != m_rowsWidth) {
        m_rowsWidth = width();
        m_twoRows = false;
    }
    const QString separator = StatusFieldSeparator();
    const QStringList fields = plain.split(separator);
    m_twoRows = m_twoRows || advance(plain) + tail > room;
    if (!m_twoRows || fields.size() < 2)
        return {metrics.elidedText(plain, Qt::ElideRight, qMax(0, room - tail))};
    int best = 1;
    int bestWidth = INT_MAX;
    for (int split = 1; split < fields.size(); ++split) {
        const int longer = qMax(advance(fields.mid(0, split).join(separator)),
                                advance(fields.mid(split).join(separator)) + tail);
        if (longer < bestWidth) {
            bestWidth = longer;
            best = split;
        }
    }
    return {metrics.elidedText(fields.mid(0, best).join(separator), Qt::ElideRight, room),
            metrics.elidedText(fields.mid(best).join(separator), Qt::ElideRight, qMax(0, room - tail))};
}

void CStatusLabel::Relayout()
{
    const QString mark = RecordingStatusMark();
    const bool recording = m_full.endsWith(mark);
    const QString plain = recording ? m_full.left(m_full.size() - mark.size()) : m_full;
    const QString markPlain = recording ? QTextDocumentFragment::fromHtml(mark).toPlainText() : QString();
    const QFontMetrics metrics(font());
    // Rich text lays out a little wider than the font's advances: keep a
    // few characters spare so that the mark is never the part cut off.
    const int spare = recording ? metrics.averageCharWidth() * 3 : metrics.averageCharWidth();
    const int room = qMax(0, contentsRect().width() - margin() * 2 - spare);
    const QStringList rows = Rows(plain, metrics.horizontalAdvance(markPlain), room);
    setToolTip(rows.join(StatusFieldSeparator()) == plain ? QString() : plain + markPlain);
    // The mark's separator is plain text like the rest; only its tail is markup.
    const int markup = recording ? mark.indexOf('<') : 0;
    const auto asHtml = [](const QString& plainText) {
        return plainText.toHtmlEscaped().replace(' ', QStringLiteral("&nbsp;"));
    };
    QStringList html;
    for (const QString& row : rows)
        html << asHtml(row);
    setText(html.join(QStringLiteral("<br>")) + (recording ? asHtml(mark.left(markup)) + mark.mid(markup) : QString()));
}

} // namespace ovra
