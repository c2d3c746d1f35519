#include "CStatusLabel.h"

#include <QTextDocumentFragment>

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

void CStatusLabel::Relayout()
{
    const QString mark = RecordingStatusMark();
    const bool recording = m_full.endsWith(mark);
    const QString plain = recording ? m_full.left(m_full.size() - mark.size()) : m_full;
    const QString markPlain = recording ? QTextDocumentFragment::fromHtml(mark).toPlainText() : QString();
    const QFontMetrics metrics(font());
    // Rich text lays out a little wider than the font's advances: keep a
    // few characters spare so that the mark is never the part cut off.
    const int spare = recording ? metrics.averageCharWidth() * 3 : 0;
    const int room = qMax(0, contentsRect().width() - margin() * 2 - metrics.horizontalAdvance(markPlain) - spare);
    const QString shown = metrics.elidedText(plain, Qt::ElideRight, room);
    setToolTip(shown == plain ? QString() : plain + markPlain);
    // The mark's separator is plain text like the rest; only its tail is markup.
    const int markup = recording ? mark.indexOf('<') : 0;
    const auto asHtml = [](const QString& plainText) {
        return plainText.toHtmlEscaped().replace(' ', QStringLiteral("&nbsp;"));
    };
    setText(asHtml(shown) + (recording ? asHtml(mark.left(markup)) + mark.mid(markup) : QString()));
}

} // namespace ovra
