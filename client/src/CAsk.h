// Every modal box of the viewer goes through Ask, so that tests answer it
// instead of a person (SetHandler) and never block on a box.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace ovra {

// A button of a question with buttons of its own (CAsk::Choose).
struct SAskButton
{
    QString text;
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
};

struct SAskRequest
{
    SAskRequest() = default;
    SAskRequest(QMessageBox::Icon icon, QString title, QString text, Qt::TextFormat format = Qt::AutoText)
        : icon(icon), title(std::move(title)), text(std::move(text)), format(format)
    {}

    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    // Only for Choose: the line under the text, the buttons in order, and
    // the index the Escape key answers.
    QString informativeText;
    std::vector<SAskButton> buttons;
    int escapeButton = -1;
    // The index the Enter key answers (-1: the box chooses).
    int defaultButton = -1;
};

class CAsk
{
public:
    using Handler = std::function<void(const SAskRequest&)>;

    // Shows the box modally (parent may be null) and returns when it closes.
    static void Show(QWidget* parent, const SAskRequest& request);
    // A question with Yes and No (the request's icon); true for Yes. With a
    // handler installed the handler sees it and SetAnswer gives the answer.
    static bool Confirm(QWidget* parent, const SAskRequest& request);
    // A question with the request's own buttons; the index of the button
    // chosen. With a handler installed SetChoice gives the answer.
    static int Choose(QWidget* parent, const SAskRequest& request);
    // Replaces the box for tests; an empty handler restores it.
    static void SetHandler(Handler handler);
    static void SetAnswer(bool yes);
    static void SetChoice(int index);
};

} // namespace ovra
