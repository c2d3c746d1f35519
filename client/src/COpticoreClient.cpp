#include "COpticoreClient.h"

#include <QTimer>

namespace ovra {

COpticoreClient::COpticoreClient(QWidget* parent, Qt::WindowFlags flags) : COpticoreClientBase(parent, flags)
{
    CreateActions();
    CreateMenus();
    CreateToolBars();
    CreateDockWindows();
    CreateStatusBar();
    baseTitle = "DAVODO Zirira OpticoreClient";
    Init();
}

void COpticoreClient::CreateDockWindows()
{
    COpticoreClientBase::CreateDockWindows();
    const Qt::DockWidgetAreas sides = Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea;

    propertiesDock = new QDockWidget(tr("Device Properties"), this);
    propertiesDock->setObjectName(tr("Device Properties"));
    propertiesDock->setAllowedAreas(sides);
    propertiesDock->setMinimumWidth(310);
    propertiesDlg = new CPropertiesDlg(nullptr, Qt::WindowFlags());
    auto* propertiesScroll = new CDockScrollArea(CDockScrollArea::EGrowth::Grows);
    propertiesDock->setWidget(propertiesScroll);
    propertiesScroll->Show(propertiesDlg, propertiesDock);
    addDockWidget(Qt::LeftDockWidgetArea, propertiesDock);
    propertiesDock->installEventFilter(this);
    controlMenu->addAction(propertiesDock->toggleViewAction());
    propertiesDlg->SetGeniCamItemDlg(genICamItemDlg);

    imageProcessingDock = new QDockWidget(tr("Image Processing Properties"), this);
    imageProcessingDock->setObjectName(tr("Image Processing Properties"));
    imageProcessingDock->setAllowedAreas(sides);
    imageProcessingDock->setMinimumWidth(310);
    defaultImageProcessingDlg = new CImageProcessingDlg(imageProcessingDock, Qt::WindowFlags(), nullptr, IDevice());
    imageProcessingScroll = new CDockScrollArea(CDockScrollArea::EGrowth::UpToWanted);
    imageProcessingDock->setWidget(imageProcessingScroll);
    imageProcessingScroll->Show(defaultImageProcessingDlg, imageProcessingDock);
    // The panel's camera tabs may come before or after a share: the share
    // follows the panel as it ends up.
    connect(imageProcessingScroll, &CDockScrollArea::WantedHeightChanged, this, [this] { ShareDockRoomSoon(); });
    addDockWidget(Qt::LeftDockWidgetArea, imageProcessingDock);
    imageProcessingDock->installEventFilter(this);
    controlMenu->addAction(imageProcessingDock->toggleViewAction());
    // The panel and the tree may share their place in tabs (a short
    // column): one shown from the menu comes to the front, or the user would
    // see nothing happen, and stays there when a later share puts the two
    // into tabs.
    for (QDockWidget* dock : {propertiesDock, imageProcessingDock}) {
        connect(dock->toggleViewAction(), &QAction::triggered, dock, [this, dock](bool shown) {
            if (!shown)
                return;
            dockShownFromMenu = dock;
            dock->raise();
        });
    }
    currentImageProcessingDlg = defaultImageProcessingDlg;

    statusLabel = new CStatusLabel;
    statusLabel->SetStatus(defaultImageProcessingDlg->GetStatusText());
}

void COpticoreClient::OnConnectDevice()
{
    OnConnectDeviceClient([this](ConnectedDevice& record) {
        auto* panel = new CImageProcessingDlg(imageProcessingDock, Qt::WindowFlags(), &imageProcApi, record.device);
        panel->SetCommonValues();
        record.imageProcessingDlg = panel;
        ShowImageProcessingPanel(panel);
        QTimer::singleShot(0, this, &COpticoreClientBase::OnDockRaise);
    });
}

} // namespace ovra
