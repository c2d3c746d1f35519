/*
 * Puts a modal question on screen as a QMessageBox, or passes the request to an installed handler
 * instead. Show, Confirm and Choose each test for the handler first and, when there is one, return
 * without building a box. A handler returns nothing, so the answer then comes from values kept in
 * this file.
 */
#include "CAsk.h"

#include <QPushButton>

namespace ovra {

namespace {

CAsk::Handler& InstalledAsk()
{
    static CAsk::Handler handler;
    return handler;
}

} // namespace

void CAsk::Show(QWidget* parent, const SAskRequest& request)
{
    if (InstalledAsk()) {
        InstalledAsk()(request);
        return;
    }
    QMessageBox box(request.icon, request.title, request.text, QMessageBox::Ok, parent);
    box.setTextFormat(request.format);
    box.exec();
}

namespace {
// Both values last from one question to the next until set again. They are read after the handler
// has run, so the handler may set them itself.
bool g_answer = true;
int g_choice = 0;
} // namespace

bool CAsk::Confirm(QWidget* parent, const SAskRequest& request)
{
    if (InstalledAsk()) {
        InstalledAsk()(request);
        return g_answer;
    }
    QMessageBox box(request.icon, request.title, request.text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(request.format);
    return box.exec() == QMessageBox::Yes;
}

int CAsk::Choose(QWidget* parent, const SAskRequest& request)
{
    if (InstalledAsk()) {
        InstalledAsk()(request);
        return g_choice;
    }
    QMessageBox box(request.icon, request.title, request.text, QMessageBox::NoButton, parent);
    box.setTextFormat(request.format);
    box.setInformativeText(request.informativeText);
    std::vector<QAbstractButton*> buttons;
    for (const SAskButton& button : request.buttons)
        buttons.push_back(box.addButton(button.text, button.role));
    // An index of -1 or past the last button is skipped, which leaves the choice to the box.
    if (request.escapeButton >= 0 && size_t(request.escapeButton) < buttons.size())
        box.setEscapeButton(buttons[size_t(request.escapeButton)]);
    if (request.defaultButton >= 0 && size_t(request.defaultButton) < buttons.size())
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons[size_t(request.defaultButton)]));
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return int(i);
    // None of the listed buttons was clicked: the caller gets the escape index, which may be -1.
    return request.escapeButton;
}

void CAsk::SetChoice(int index)
{
    g_choice = index;
}

void CAsk::SetAnswer(bool yes)
{
    g_answer = yes;
}

void CAsk::SetHandler(Handler handler)
{
    InstalledAsk() = std::move(handler);
}

} // namespace ovra
