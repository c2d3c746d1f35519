#include "CElidedLabel.h"

namespace ovra {

CElidedLabel::CElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), m_full(text)
{
    setTextFormat(Qt::PlainText);
    setText(m_full);
}

// The hints follow the whole text, not the elided one shown, so that
// eliding does not change what the label asks of its layout.
QSize CElidedLabel::sizeHint() const
{
    const int chrome = 2 * margin() + 2 * frameWidth();
    return QSize(fontMetrics().horizontalAdvance(m_full) + chrome, QLabel::sizeHint().height());
}

QSize CElidedLabel::minimumSizeHint() const
{
    const int chrome = 2 * margin() + 2 * frameWidth();
    return QSize(qMin(sizeHint().width(), fontMetrics().horizontalAdvance(QChar(0x2026)) + chrome),
                 QLabel::minimumSizeHint().height());
}

void CElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Elide();
}

void CElidedLabel::Elide()
{
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, contentsRect().width() - 2 * margin());
    setToolTip(shown == m_full ? QString() : m_full);
    if (shown != text())
        setText(shown);
}

} // namespace ovra
