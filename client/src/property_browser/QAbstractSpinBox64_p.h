// Private part of QAbstractSpinBox64: the value model (range, stepping,
// binding and wrapping) and the text model (prefix, suffix, special-value
// text, interpretation of typed text, the validation cache and cursor
// protection). Only the spin-box classes include this header.
#pragma once

#include "QAbstractSpinBox64.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStyle>
#include <QValidator>
#include <QVariant>

class QSpinBox64Validator;

// In QSpinBox64Private::emitSignals(), EmitNever returns before emitPending is cleared, so a
// pending announcement stays pending.
enum EmitPolicy { EmitWhenChanged = 0, EmitAlways = 1, EmitNever = 2 };

// Everything is public because the spin box classes work directly on these fields; a change made
// there has to keep related fields in step itself.
class QAbstractSpinBox64Private
{
public:
    // A source bit and a direction bit are combined: the Up key gives 0x01 | 0x10 = 0x11. The
    // source tells which release event ends the press, the direction which way timerEvent() steps.
    enum PressState : unsigned {
        PressedNone = 0x00,
        PressedByKeyboard = 0x01,
        PressedByMouse = 0x02,
        PressedUp = 0x10,
        PressedDown = 0x20,
    };

    QAbstractSpinBox64Private();
    virtual ~QAbstractSpinBox64Private();

    void init();
    QAbstractSpinBox64* q_func() const { return q_ptr; }

    virtual QVariant getZeroVariant() const;
    virtual void setRange(const QVariant& min, const QVariant& max);
    virtual QVariant bound(const QVariant& val, const QVariant& old = QVariant(), int steps = 0) const;
    virtual void updateEdit();
    virtual void emitSignals(EmitPolicy policy, const QVariant& old);
    virtual void interpret(EmitPolicy policy);
    virtual QString textFromValue(const QVariant& value) const;
    virtual QVariant valueFromText(const QString& text) const;
    virtual void editorCursorPositionChanged(int oldPos, int newPos);
    virtual QStyle::SubControl newHoverControl(const QPoint& pos);
    virtual void clearCache() const;
    virtual void updateEditFieldGeometry();

    void editorTextChanged(const QString& text);
    void setValue(const QVariant& val, EmitPolicy policy, bool doUpdate = true);
    bool specialValue() const;
    QString stripped(const QString& text, int* pos = nullptr) const;
    void reset();
    void resetAndInterpret();
    void updateState(bool up);
    bool updateHoverControl(const QPoint& pos);
    QSize contentsToSize(int w, int h) const;
    // After three accelerated ticks at an interval of 100 this gives 100 - 15 = 85 ms.
    int repeatPeriod() const { return repeatInterval - accelerationMs; }

    static int variantCompare(const QVariant& a, const QVariant& b);
    static QVariant variantBound(const QVariant& min, const QVariant& value, const QVariant& max);
    static QVariant variantPlus(const QVariant& a, const QVariant& b);
    static QVariant variantMinus(const QVariant& a, const QVariant& b);
    static QVariant variantMult(const QVariant& a, double factor);
    static double variantDiv(const QVariant& a, const QVariant& b);

    QAbstractSpinBox64* q_ptr = nullptr;

    // The event handlers forward to it directly, so it must be set before events arrive.
    QLineEdit* editor = nullptr;
    QString prefix;
    QString suffix;
    QString specialValueText;
    QVariant value;
    QVariant minimum;
    QVariant maximum;
    QVariant singleStep;
    QVariant::Type valueType = QVariant::Invalid;
    // -1 means that no timer runs; mouseMoveEvent() relies on this to tell whether repeating has
    // begun.
    int repeatTimerId = -1;
    int repeatInterval = 100;
    int thresholdTimerId = -1;
    int thresholdInterval = -1;
    unsigned pressState = PressedNone;
    // textCache, valueCache and stateCache form one record: the full text with prefix and suffix,
    // the number read from it and the verdict. They are written together, and mutable because
    // validation is const.
    mutable QString textCache;
    mutable QVariant valueCache;
    mutable QValidator::State stateCache = QValidator::Invalid;
    mutable QSize sizeHintCache;
    mutable QSize minimumSizeHintCache;
    // Set while typed text still waits to be taken; focus loss, hiding, closing and deactivation
    // check it before they interpret. The flags in this group have no initializer here, unlike
    // their neighbours, so a new one needs its start value set elsewhere.
    uint emitPending : 1;
    uint readOnly : 1;
    uint wrapping : 1;
    uint ignoreCursorChange : 1;
    uint frame : 1;
    uint accelerated : 1;
    uint keyboardTracking : 1;
    uint editCleared : 1;
    uint skipShowUpdate : 1;
    QAbstractSpinBox64::CorrectionMode correctionMode = QAbstractSpinBox64::CorrectToPreviousValue;
    // Milliseconds taken off repeatInterval so far; timerEvent() lets it grow while an arrow is
    // held.
    int accelerationMs = 0;
    // Decides which arrow a mouse press acts on, so it must be refreshed before it is read.
    QStyle::SubControl hoveredControl = QStyle::SC_None;
    QRect hoveredRect;
    QAbstractSpinBox64::ButtonSymbols buttonSymbols = QAbstractSpinBox64::UpDownArrows;
    QSpinBox64Validator* spinValidator = nullptr;
};

// The validator the line edit asks about every edit: it restores a missing
// prefix or suffix and hands the text to the spin box's validate().
class QSpinBox64Validator : public QValidator
{
public:
    QSpinBox64Validator(QAbstractSpinBox64* spinBox, QAbstractSpinBox64Private* dp);
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

private:
    QAbstractSpinBox64* m_spinBox;
    QAbstractSpinBox64Private* m_dptr;
};
