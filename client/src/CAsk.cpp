#include "CAsk.h"

namespace ovra {

namespace {

CAsk::Handler& Installed()
{
    static CAsk::Handler handler;
    return handler;
}

} // namespace

void CAsk::Show(QWidget* parent, const SAskRequest& request)
{
    if (Installed()) {
        Installed()(request);
        return;
    }
    QMessageBox box(request.icon, request.title, request.text, QMessageBox::Ok, parent);
    box.setTextFormat(request.format);
    box.exec();
}

namespace {
bool g_answer = true;
} // namespace

bool CAsk::Confirm(QWidget* parent, const SAskRequest& request)
{
    if (Installed()) {
        Installed()(request);
        return g_answer;
    }
    QMessageBox box(QMessageBox::Question, request.title, request.text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(request.format);
    return box.exec() == QMessageBox::Yes;
}

void CAsk::SetAnswer(bool yes)
{
    g_answer = yes;
}

void CAsk::SetHandler(Handler handler)
{
    Installed() = std::move(handler);
}

} // namespace ovra
