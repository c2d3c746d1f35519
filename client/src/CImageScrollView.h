// The central image with what tells the user how it is shown: scroll bars
// beside the image box where the zoomed image is larger than the box (they
// move the view as dragging it does), and the zoom level below it. The box
// itself and its painting are unchanged; the bars and the label are its
// neighbours, so a new frame repaints none of them.
#pragma once

#include <QWidget>

class QLabel;
class QScrollBar;

namespace ovra {

class CImageBox;

class CImageScrollView : public QWidget
{
    Q_OBJECT
public:
    // Takes the box into its layout.
    explicit CImageScrollView(CImageBox* box, QWidget* parent = nullptr);

    QScrollBar* HorizontalBar() const { return m_horizontal; }
    QScrollBar* VerticalBar() const { return m_vertical; }
    QLabel* ZoomLabel() const { return m_zoom; }

    // "Zoom: 100 %"; one decimal below 10 %.
    static QString ZoomText(double zoom);

private:
    // The bars and the label from the box's view.
    void Follow();
    // The box's view from a bar the user moved.
    void Scroll();

    CImageBox* m_box;
    QScrollBar* m_horizontal;
    QScrollBar* m_vertical;
    QLabel* m_zoom;
    bool m_following = false;
};

} // namespace ovra
