// QAbstractSpinBox64: the base of a spin box whose values are signed 64-bit
// integers. It follows the design of Qt's QAbstractSpinBox (properties,
// signal, slots and virtual operations) but keeps every value as a qint64
// QVariant, so that the full range of a GenICam integer feature can be edited.
#pragma once

#include <QValidator>
#include <QWidget>

#include <memory>

class QLineEdit;
class QStyleOptionSpinBox;
class QAbstractSpinBox64Private;

// Holds only the public face; the range, value, text and press state live in the private object
// that d_ptr owns. A subclass extends both halves in step, as QSpinBox64 does with
// QSpinBox64Private.
class QAbstractSpinBox64 : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool wrapping READ wrapping WRITE setWrapping)
    Q_PROPERTY(bool frame READ hasFrame WRITE setFrame)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(ButtonSymbols buttonSymbols READ buttonSymbols WRITE setButtonSymbols)
    Q_PROPERTY(QString specialValueText READ specialValueText WRITE setSpecialValueText)
    Q_PROPERTY(QString text READ text)
    Q_PROPERTY(bool accelerated READ isAccelerated WRITE setAccelerated)
    Q_PROPERTY(CorrectionMode correctionMode READ correctionMode WRITE setCorrectionMode)
    Q_PROPERTY(bool acceptableInput READ hasAcceptableInput)
    Q_PROPERTY(bool keyboardTracking READ keyboardTracking WRITE setKeyboardTracking)

public:
    // The numbers match Qt's own QAbstractSpinBox::ButtonSymbols, because initStyleOption() casts
    // one enum to the other by value. Renumbering would make the style draw the wrong arrows.
    enum ButtonSymbols { UpDownArrows = 0, PlusMinus = 1, NoButtons = 2 };
    Q_ENUM(ButtonSymbols)
    enum CorrectionMode { CorrectToPreviousValue = 0, CorrectToNearestValue = 1 };
    Q_ENUM(CorrectionMode)
    enum StepAllowedFlag { StepNone = 0x00, StepUpAllowed = 0x01, StepDownAllowed = 0x02 };
    // These bits follow Qt's StepEnabled flags for the same reason: initStyleOption() passes them
    // on through int.
    Q_DECLARE_FLAGS(StepsAllowed, StepAllowedFlag)

    explicit QAbstractSpinBox64(QWidget* parent = nullptr);
    // Must be defined where QAbstractSpinBox64Private is complete, since unique_ptr needs the full
    // type to delete it.
    ~QAbstractSpinBox64() override;

    ButtonSymbols buttonSymbols() const;
    void setButtonSymbols(ButtonSymbols symbols);
    void setCorrectionMode(CorrectionMode mode);
    CorrectionMode correctionMode() const;
    bool hasAcceptableInput() const;
    QString text() const;
    QString specialValueText() const;
    void setSpecialValueText(const QString& text);
    bool wrapping() const;
    void setWrapping(bool wrapping);
    void setReadOnly(bool readOnly);
    bool isReadOnly() const;
    void setKeyboardTracking(bool tracking);
    bool keyboardTracking() const;
    void setAlignment(Qt::Alignment flag);
    Qt::Alignment alignment() const;
    void setFrame(bool frame);
    bool hasFrame() const;
    void setAccelerated(bool on);
    bool isAccelerated() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void interpretText();
    bool event(QEvent* event) override;

    // Input and cursor position are in-out: an override may rewrite both, as QSpinBox64 does when
    // it puts prefix and suffix back around the number.
    virtual QValidator::State validate(QString& input, int& pos) const;
    virtual void fixup(QString& input) const;
    virtual void stepBy(int steps);

    QLineEdit* lineEdit() const;

public slots:
    void stepUp();
    void stepDown();
    void selectAll();
    virtual void clear();

signals:
    // Emitted on Enter or Return and at the end of focusOutEvent(), whether or not the value
    // changed.
    void editingFinished();

protected:
    // Lets a subclass supply its own private class. The subclass may then downcast d_func() to
    // that class, so the object passed here must really be of it.
    QAbstractSpinBox64(std::unique_ptr<QAbstractSpinBox64Private> d, QWidget* parent);

    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

    void initStyleOption(QStyleOptionSpinBox* option) const;
    // Takes ownership of the editor and deletes the previous one, so pointers from an earlier
    // lineEdit() call go stale. Null is ignored.
    void setLineEdit(QLineEdit* edit);
    // The key, wheel, timer, mouse and menu handlers ask this before they step, so an override can
    // block a direction for all of them.
    virtual StepsAllowed stepEnabled() const;

    // Returns a non-const pointer even from const methods, which lets sizeHint() and others fill
    // caches.
    QAbstractSpinBox64Private* d_func() const { return d_ptr.get(); }

private:
    friend class QAbstractSpinBox64Private;
    // Connected to the line edit's signals by setLineEdit(), and only if the private object
    // already has a value type.
    void editorTextChanged(const QString& text);
    void editorCursorPositionChanged(int oldPos, int newPos);

    std::unique_ptr<QAbstractSpinBox64Private> d_ptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(QAbstractSpinBox64::StepsAllowed)
