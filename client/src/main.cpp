// OpticoreClient: brings up the two library singletons, the application and
// the main window, and tears them down in the opposite order.
#include <QApplication>
#include <QFont>
#include <QStyle>

#include "CDemoRun.h"
#include "COpticoreClient.h"
#include "GenicamRoot.h"
#include "OpticoreInterfaces.h"

int main(int argc, char** argv)
{
    ovra::PrepareGenicamRoot();
    ovra::InitCameraAPI();
    ovra::InitImageProcAPI();
    int result = 0;
    {
        QApplication::setFont(QFont("Arial", 10, QFont::Normal, false));
        QApplication application(argc, argv);
        // Style plugins load with the application object; "plastique" comes
        // from qt5-style-plugins, Fusion stands in where it is missing.
        if (!QApplication::setStyle("plastique"))
            QApplication::setStyle("Fusion");
        application.setStyleSheet("QStatusBar::item { border: 0px solid black }");
        auto* window = new ovra::COpticoreClient(nullptr, Qt::WindowFlags());
        window->show();
        if (auto* demo = ovra::CDemoRun::FromArguments(QApplication::arguments(), window))
            demo->Start();
        result = application.exec();
        delete window;
        ovra::ExitImageProcAPI();
        ovra::ExitCameraAPI();
    }
    return result;
}
