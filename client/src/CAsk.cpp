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

void CAsk::SetHandler(Handler handler)
{
    Installed() = std::move(handler);
}

} // namespace ovra
