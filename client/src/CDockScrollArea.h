// A dock's contents that scroll up and down instead of holding the window
// taller than its screen: it asks for the height its widget wants, gives it
// up down to a few lines when the screen is short, and keeps the widget's
// whole width, so it never scrolls sideways. A panel that has nothing to
// show in more room takes no more than it wants (the rest goes to the docks
// beside it); one that does (a list) may grow.
#pragma once

#include <QScrollArea>

namespace ovra {

class CDockScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    enum class EGrowth { UpToWanted, Grows };
    explicit CDockScrollArea(EGrowth growth, QWidget* parent = nullptr);
    // A panel that shares its place with another dock (tabbed) takes the
    // place's height, as the other dock does, instead of holding the place
    // to its own wish.
    void SetGrowth(EGrowth growth);

    // Shows `widget` in place of the present one, which stays hidden, a
    // child of `keeper` (its owner decides when it goes).
    void Show(QWidget* widget, QWidget* keeper);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The height the widget wants is no longer what it was (a camera's tabs
    // came or went): room shared out for the old height is out of date.
    void WantedHeightChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int Chrome() const;

    int lastWanted = -1;
};

} // namespace ovra
