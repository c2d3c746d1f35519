// A one-line plain text that gives up width: where its room is narrower
// than the text, the end is elided and the whole text is the tooltip.
// A camera's caption in the preview is such a text: a model name and an
// address, longer than a narrow dock.
#pragma once

#include <QLabel>
#include <QString>

namespace ovra {

class CElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The text as set, before eliding.
    const QString& FullText() const { return m_full; }
    // As wide as the whole text; at least an ellipsis.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString m_full;
};

} // namespace ovra
