// Construction, the builders of actions, menus, toolbars and docks, the
// wiring, and the destruction order of the main window.
#include "COpticoreClientBase.h"
#include "CDeviceList.h"
#include "FloatingDisplayPlace.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenuBar>
#include <QMetaObject>
#include <QMoveEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>

#include "ColumnFit.h"
#include "CAcquisitionState.h"
#include "CAsk.h"
#include "CCameraWorker.h"
#include "GenicamRoot.h"
#include "CImageSavingDlg.h"
#include "CImageScrollView.h"
#include "CustomFolder.h"

// The images live in the static core library, whose resource initialiser
// nothing else references; register them explicitly, outside any namespace.
static void InitClientResources()
{
    Q_INIT_RESOURCE(images);
}

namespace ovra {

namespace {

QAction* MakeAction(QObject* parent, const QString& text, const char* shortcut, const char* icon, const QString& tip)
{
    auto* action = new QAction(text, parent);
    if (shortcut)
        action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    if (icon)
        action->setIcon(QIcon(QString::fromLatin1(icon)));
    if (!tip.isEmpty())
        action->setStatusTip(tip);
    return action;
}

} // namespace

COpticoreClientBase::COpticoreClientBase(QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags)
{
    InitClientResources();
    CCallbackHandler::RegisterMetaTypes();
    imageSavingDlg = new CImageSavingDlg(this);
    iniFolder = CustomFolder(QStringLiteral("ini"));
    cameraApi = GetCameraAPI();
    // Without its descriptions the library does not start and reports no
    // version: say what is missing rather than blame the version.
    if (const QString missing = GenicamRootProblem(); !missing.isEmpty())
        CAsk::Show(this, {QMessageBox::Warning, tr("DAVODO Zirira OpticoreClient"), missing, Qt::PlainText});
    else if (!isSDKVersionSupported(QString::fromStdString(cameraApi.GetAPIVersion())))
        CAsk::Show(this, {QMessageBox::Information, tr("DAVODO Zirira OpticoreClient"),
                          tr("OpticoreClient doesn't support this installed SDK version. The Client may crash or "
                             "freeze without warning!"),
                          Qt::PlainText});
    imageProcApi = GetImageProcAPI();
    for (auto& bitmap : bitmaps)
        imageProcApi.CreateBitmap(&bitmap);
    copyAlgorithm = imageProcApi.GetAlgorithmByName("CopyImageBitmap");
    copyAlgorithm.CreateParams(&copyParams);
    fileSaveAlgorithm = imageProcApi.GetAlgorithmByName("FileSave");
    fileSaveAlgorithm.CreateParams(&fileSaveParams);
    imageProcApi.CreateBitmap(&bitDepthBitmap);
    recordWriter = std::make_unique<CRecordWriter>(imageProcApi);
    bitDepthAlgorithm = imageProcApi.GetAlgorithmByName("changebitdepth");
    bitDepthAlgorithm.CreateParams(&bitDepthParams);
    versionInfo.ReadFileVersion(QCoreApplication::applicationFilePath());

    if (objectName().isEmpty())
        setObjectName("OpticoreClient");
    resize(1193, 912);
    auto* central = new QWidget(this);
    central->setObjectName("centralWidget");
    setCentralWidget(central);
    QMenuBar* bar = new QMenuBar(this);
    bar->setObjectName("menuBar");
    bar->setGeometry(QRect(0, 0, 1193, 21));
    setMenuBar(bar);
    QStatusBar* status = new QStatusBar(this);
    status->setObjectName("statusBar");
    setStatusBar(status);
    setWindowTitle("OpticoreClient");
    QMetaObject::connectSlotsByName(this);
    setDockNestingEnabled(true);

    imageBox = new CImageBox(this);
    setCentralWidget(new CImageScrollView(imageBox));
    // A floating display placed over the central image follows it while the
    // docks take their room.
    connect(imageBox, &CImageBox::ViewChanged, this, &COpticoreClientBase::KeepFloatingDisplaysPlaced);
    logFrames = qEnvironmentVariableIntValue("OVRA_CLIENT_FRAME_LOG") == 1;
    cameraApi.SetHeartbeatTime(heartbeatTime);
    deviceWorker = std::make_unique<CCameraWorker>();
    recordFolder = CImageSavingDlg::DefaultFolder();
    recordExtension = ".bmp";
}

COpticoreClientBase::~COpticoreClientBase()
{
    updateTimer.StopTimer();
    updateTimer.wait();
    recordWriter.reset(); // writes what is queued
    disconnect(&updateTimer, nullptr, &displayLoopContext, nullptr);
    disconnect(&callbackHandler, nullptr, this, nullptr);
    disconnect(this, &COpticoreClientBase::FindFinishedSig, this, &COpticoreClientBase::FindFinishedSlot);
    // The docks hide as QWidget's destructor closes the window, after this
    // object is gone: nothing of theirs may ask it for a share of the room.
    if (QWidget* log = logTree ? logTree->parentWidget() : nullptr)
        disconnect(log, nullptr, this, nullptr);
    if (imageProcessingScroll)
        disconnect(imageProcessingScroll, nullptr, this, nullptr);
    for (QDockWidget* dock : {propertiesDock, imageProcessingDock})
        if (dock)
            dock->removeEventFilter(this);
    if (searchThread.joinable())
        searchThread.join();
    // A connect or disconnect under way ends first; its result is dropped. A
    // camera connected meanwhile has no record yet: it is let go here.
    deviceWorker.reset();
    if (connecting.GetHandle() && connecting.IsConnected())
        connecting.Disconnect();
    // No camera's worker outlives the window: each runs what is queued and
    // is joined here, before the cameras are let go and the library stops.
    CCameraWorker::EndAll().clear();
    delete imageSavingDlg;
    imageSavingDlg = nullptr;
    cameraApi.UnregisterCallback(callbackHandler.GetHandler());
    copyAlgorithm.DestroyParams(copyParams);
    for (auto& bitmap : bitmaps)
        imageProcApi.DestroyBitmap(bitmap);
    fileSaveAlgorithm.DestroyParams(fileSaveParams);
    // The records go with their bitmaps and panels: nothing of a camera
    // outlives the window. They leave the list first: a shown floating
    // display hides as it goes, and the window's event filter, which looks
    // through the list, must not meet a record freed before it.
    const std::list<ConnectedDevice*> records = std::move(connectedDevices);
    connectedDevices.clear();
    for (ConnectedDevice* record : records) {
        record->device.Disconnect();
        imageProcApi.DestroyBitmap(record->bitmap);
        if (record->imageProcessingDlg != currentImageProcessingDlg)
            delete record->imageProcessingDlg;
        delete record->floatingDock;
        delete record->previewPanel;
        delete record;
    }
    imageProcApi.DestroyBitmap(bitDepthBitmap);
    bitDepthAlgorithm.DestroyParams(bitDepthParams);
    delete findAllAction;
    delete findGevAction;
    delete findU3vAction;
    delete acknowledgementsAction;
    delete findButton;
    if (currentImageProcessingDlg != defaultImageProcessingDlg)
        delete currentImageProcessingDlg;
}

bool COpticoreClientBase::isSDKVersionSupported(const QString& version)
{
    // Both texts cut at their first three "." into four parts; "X" accepts any.
    auto parts = [](const QString& text) {
        QStringList out = text.split('.');
        while (out.size() > 4)
            out[3] += "." + out.takeAt(4);
        while (out.size() < 4)
            out.append(QString());
        return out;
    };
    const QStringList pattern = parts("3.X.X.X");
    const QStringList given = parts(version);
    for (int i = 0; i < 4; ++i) {
        if (pattern[i] != "X" && pattern[i] != given[i])
            return false;
    }
    return true;
}

void COpticoreClientBase::SleepGUI(unsigned long milliseconds)
{
    QThread::msleep(milliseconds);
}

void COpticoreClientBase::CreateActions()
{
    openImageAction = MakeAction(this, tr("&Open Image"), "Ctrl+O", ":/images/Open.svg", tr("Open image from file."));
    connect(openImageAction, &QAction::triggered, this, &COpticoreClientBase::OnOpenImage);
    saveImageAction = MakeAction(this, tr("&Save Image"), "Ctrl+S", ":/images/Save.svg", tr("Save image to file."));
    connect(saveImageAction, &QAction::triggered, this, &COpticoreClientBase::OnSaveImage);
    zoomResetAction = MakeAction(this, tr("Zoom &Reset"), "Ctrl+R", ":/images/ZoomReset.svg", tr("Reset zoom to 1:1."));
    connect(zoomResetAction, &QAction::triggered, imageBox, &CImageBox::OnZoomReset);
    zoomInAction = MakeAction(this, tr("Zoom &In"), "Ctrl+I", ":/images/ZoomIn.svg", tr("Zoom in image."));
    connect(zoomInAction, &QAction::triggered, imageBox, &CImageBox::OnZoomIn);
    zoomOutAction = MakeAction(this, tr("Zoom &Out"), "Ctrl+U", ":/images/ZoomOut.svg", tr("Zoom out of image."));
    connect(zoomOutAction, &QAction::triggered, imageBox, &CImageBox::OnZoomOut);
    displayEnableAction = MakeAction(this, tr("&Display Enable"), "Ctrl+D", ":/images/Display.svg",
                                     tr("Enable/Disable display update."));
    displayEnableAction->setCheckable(true);
    displayEnableAction->setChecked(true);
    noFloatingDisplayAction = new QAction(this);
    noFloatingDisplayAction->setEnabled(false);
    noFloatingDisplayAction->setVisible(false);
    floatingDisplayAction = noFloatingDisplayAction;
    findDevicesAction = MakeAction(this, tr("Find Devices"), nullptr, ":/images/FindDevices.svg",
                                   tr("Find all devices."));
    connect(findDevicesAction, &QAction::triggered, this, &COpticoreClientBase::OnFindAnyDevices);
    setIpAction = MakeAction(this, tr("Set Ip To Device"), nullptr, ":/images/SetIpAddress.svg",
                             tr("Set Ip address to device."));
    setIpAction->setEnabled(false);
    connect(setIpAction, &QAction::triggered, this, &COpticoreClientBase::OnForceIpAddress);
    connectAction = MakeAction(this, tr("Connect Device"), nullptr, ":/images/Connect.svg", tr("Connect to device."));
    connectAction->setEnabled(false);
    connect(connectAction, &QAction::triggered, this, &COpticoreClientBase::OnConnectDevice);
    disconnectAction = MakeAction(this, tr("Disconnect Device"), nullptr, ":/images/Disconnect.svg",
                                  tr("Disconnect from device."));
    disconnectAction->setEnabled(false);
    connect(disconnectAction, &QAction::triggered, this, &COpticoreClientBase::OnDisconnectDevice);
    // The properties panel's Start and Stop, also where the other camera
    // commands are; they follow the selected camera's recorded state.
    startAcquisitionAction = MakeAction(this, tr("Start Acquisition"), nullptr, ":/images/Play.svg",
                                        tr("Start acquisition of the selected camera."));
    startAcquisitionAction->setEnabled(false);
    connect(startAcquisitionAction, &QAction::triggered, this, &COpticoreClientBase::OnStartAcquisition);
    stopAcquisitionAction = MakeAction(this, tr("Stop Acquisition"), nullptr, ":/images/Stop.svg",
                                       tr("Stop acquisition of the selected camera."));
    stopAcquisitionAction->setEnabled(false);
    connect(stopAcquisitionAction, &QAction::triggered, this, &COpticoreClientBase::OnStopAcquisition);
    firmwareUpdateAction = MakeAction(this, tr("Firmware Update"), nullptr, ":/images/Firmware.svg",
                                      tr("Firmware update."));
    firmwareUpdateAction->setEnabled(false);
    connect(firmwareUpdateAction, &QAction::triggered, this, &COpticoreClientBase::OnFwUpdateDevice);
    quitAction = MakeAction(this, tr("&Quit"), "Ctrl+Q", nullptr, tr("Quit the application."));
    connect(quitAction, &QAction::triggered, this, &QWidget::close);
    aboutAction = MakeAction(this, tr("&About"), nullptr, ":/images/Info.svg", tr("Show the application's About box."));
    connect(aboutAction, &QAction::triggered, this, &COpticoreClientBase::OnAbout);
    helpAction = MakeAction(this, tr("&Help"), nullptr, ":/images/Help.svg",
                            tr("Help file for DAVODO Zirira Opticore."));
    helpAction->setShortcut(QKeySequence(Qt::Key_F1));
    helpAction->setShortcutContext(Qt::ApplicationShortcut);
    addAction(helpAction);
    connect(helpAction, &QAction::triggered, this, &COpticoreClientBase::OnHelp);
    acknowledgementsAction = MakeAction(this, tr("&Acknowledgements"), nullptr, nullptr,
                                        tr("Show the license for icons"));
    connect(acknowledgementsAction, &QAction::triggered, this, &COpticoreClientBase::OnIconLicense);
    resetGuiAction = MakeAction(this, tr("&Reset GUI"), "Ctrl+M", ":/images/ResetGUI.svg", tr("Reset GUI."));
    connect(resetGuiAction, &QAction::triggered, this, &COpticoreClientBase::ResetGUI);
    saveGuiAsDefaultAction = MakeAction(this, tr("&Save GUI as Default"), "Ctrl+N", ":/images/DefaultGUI.svg",
                                        tr("Set GUI as default."));
    connect(saveGuiAsDefaultAction, &QAction::triggered, this, &COpticoreClientBase::SetCurrentToDefaultGUI);
    loadGuiAction = MakeAction(this, tr("&Load GUI from file"), "Ctrl+L", ":/images/LoadGUI.svg",
                               tr("Load GUI from file."));
    connect(loadGuiAction, &QAction::triggered, this, &COpticoreClientBase::LoadGUI);
    saveGuiAction = MakeAction(this, tr("&Save GUI to file"), "Ctrl+K", ":/images/SaveGUI.svg",
                               tr("Save GUI to file."));
    connect(saveGuiAction, &QAction::triggered, this, &COpticoreClientBase::SaveGUI);
    imageRecordSettingsAction = MakeAction(this, tr("&Image record settings"), nullptr, ":/images/RecordSettings.svg",
                                           tr("Change saving options."));
    connect(imageRecordSettingsAction, &QAction::triggered, this, &COpticoreClientBase::OnImageSavingDlgOpen);
    recordAction = MakeAction(this, tr("&Start recording"), nullptr, ":/images/SaveImagesIcon.svg",
                              tr("Start recording."));
    recordAction->setCheckable(true);
    recordAction->setChecked(false);
    recordAction->setEnabled(false); // until a camera is connected
    connect(recordAction, &QAction::triggered, this, &COpticoreClientBase::OnRecordButtonPress);
    findAllAction = new QAction(tr("Find all devices"), this);
    connect(findAllAction, &QAction::triggered, this, &COpticoreClientBase::OnFindAnyDevices);
    findU3vAction = new QAction(tr("Find U3V devices"), this);
    connect(findU3vAction, &QAction::triggered, this, &COpticoreClientBase::OnFindU3vDevices);
    findGevAction = new QAction(tr("Find GEV devices"), this);
    connect(findGevAction, &QAction::triggered, this, &COpticoreClientBase::OnFindGevDevices);
}

void COpticoreClientBase::CreateMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addActions(
        {openImageAction, saveImageAction, resetGuiAction, saveGuiAsDefaultAction, loadGuiAction, saveGuiAction});
    file->addSeparator();
    file->addAction(quitAction);
    viewMenu = menuBar()->addMenu(tr("&View"));
    viewMenu->addActions({zoomResetAction, zoomInAction, zoomOutAction, displayEnableAction, floatingDisplayAction});
    controlMenu = menuBar()->addMenu(tr("&Control"));
    controlMenu->addActions({findDevicesAction, setIpAction, connectAction, disconnectAction, startAcquisitionAction,
                             stopAcquisitionAction, firmwareUpdateAction});
    controlMenu->addSeparator();
    controlMenu->addAction(imageRecordSettingsAction);
    menuBar()->addSeparator();
    displaysMenu = menuBar()->addMenu(tr("&Displays"));
    displaysMenu->setEnabled(false);
    menuBar()->addSeparator();
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addActions({aboutAction, helpAction, acknowledgementsAction});
}

void COpticoreClientBase::CreateToolBars()
{
    auto addBar = [this](const QString& title) {
        QToolBar* bar = addToolBar(title);
        bar->setObjectName(title);
        return bar;
    };
    QToolBar* control = addBar(tr("Control"));
    findButton = new QToolButton;
    findButton->setIcon(QIcon(":/images/FindDevices.svg"));
    findButton->setStatusTip(tr("Find all devices."));
    findButton->setToolTip(tr("Find Devices"));
    findButton->addActions({findAllAction, findU3vAction, findGevAction});
    connect(findButton, &QToolButton::clicked, this, &COpticoreClientBase::OnFindAllDevices);
    control->addWidget(findButton);
    control->addActions({setIpAction, connectAction, disconnectAction, startAcquisitionAction, stopAcquisitionAction});
    QToolBar* image = addBar(tr("Image"));
    image->addActions({openImageAction, saveImageAction});
    viewToolBar = addBar(tr("View"));
    viewToolBar->addActions({zoomResetAction, zoomInAction, zoomOutAction, displayEnableAction});
    guiLayoutToolBar = addBar(tr("GUI layout"));
    guiLayoutToolBar->addActions({resetGuiAction, saveGuiAsDefaultAction, loadGuiAction, saveGuiAction});
    QToolBar* recordingBar = addBar(tr("Recording"));
    recordingBar->addAction(recordAction);
}

void COpticoreClientBase::CreateDockWindows()
{
    // The side columns reach down to the status bar: the log, when shown,
    // takes its height from under the image, not from the feature tree.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    auto addDock = [this](const QString& title, Qt::DockWidgetAreas allowed, int minimumWidth, QWidget* content,
                          Qt::DockWidgetArea area, bool shown) {
        auto* dock = new QDockWidget(title, this);
        dock->setObjectName(title);
        dock->setAllowedAreas(allowed);
        if (minimumWidth > 0)
            dock->setMinimumWidth(minimumWidth);
        content->hide();
        dock->setWidget(content);
        content->show();
        addDockWidget(area, dock);
        dock->setVisible(shown);
        controlMenu->addAction(dock->toggleViewAction());
        return dock;
    };

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setMinimumSize(214, 230);
    auto* holder = new QWidget;
    previewLayout = new QBoxLayout(QBoxLayout::TopToBottom, holder);
    previewLayout->setSizeConstraint(QLayout::SetMinimumSize);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    // The panels, which grow only so far, start at the dock's top left
    // corner; without an alignment the spare room would be spread around
    // them, a band above the first preview.
    previewLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(holder);
    QPalette palette = scroll->palette();
    const QBrush window(palette.color(QPalette::Inactive, QPalette::Window));
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::Highlight, window);
    scroll->setPalette(palette);
    previewDock = addDock(tr("Preview"), Qt::AllDockWidgetAreas, 0, scroll, Qt::RightDockWidgetArea, false);

    deviceTree = new CDeviceList;
    deviceTree->setSelectionMode(QAbstractItemView::SingleSelection);
    deviceTree->setColumnCount(3);
    deviceTree->setHeaderLabels({tr("Interface"), tr("Model"), tr("Serial Number")});
    FitColumnsToText(deviceTree);
    deviceTree->setMinimumWidth(kDeviceListMinimumWidth);
    // The list scrolls: on a short screen it gives up height down to its
    // title and a row, before the feature tree does.
    deviceTree->setMinimumHeight(kDeviceListMinimumHeight);
    deviceTree->setContextMenuPolicy(Qt::ActionsContextMenu);
    deviceTree->addActions({connectAction, disconnectAction, setIpAction, findDevicesAction});
    connect(deviceTree, &QTreeWidget::itemSelectionChanged, this, &COpticoreClientBase::UpdateDeviceActions);
    connect(deviceTree, &QTreeWidget::currentItemChanged, this, &COpticoreClientBase::RollbackDevice);
    const Qt::DockWidgetAreas sides = Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea;
    devicesDock = addDock(tr("Devices"), sides, 310, deviceTree, Qt::LeftDockWidgetArea, true);

    genICamItemDlg = new CGenICamItemDlg;
    addDock(tr("Device Property Info"), sides, 310, genICamItemDlg, Qt::RightDockWidgetArea, false);
    settingsDlg = new CSettingsDlg;
    addDock(tr("API Settings"), sides, 310, settingsDlg, Qt::RightDockWidgetArea, false);
    settingsDlg->SetGeniCamItemDlg(genICamItemDlg);
    histogramDlg = new CHistogram;
    addDock(tr("Histogram"), sides, 310, histogramDlg, Qt::RightDockWidgetArea, false);

    logTree = new QTreeWidget;
    logTree->setSelectionMode(QAbstractItemView::SingleSelection);
    logTree->setColumnCount(5);
    logTree->setHeaderLabels({tr("Timestamp"), tr("Device"), tr("Type"), tr("Priority"), tr("Message text")});
    SetUpLogColumns();
    QDockWidget* log = addDock(tr("Log"), Qt::BottomDockWidgetArea, 0, logTree, Qt::BottomDockWidgetArea, false);
    connect(log, &QDockWidget::visibilityChanged, this, [this] { ShareDockRoomSoon(); });
}

void COpticoreClientBase::CreateStatusBar()
{
    // The red messages (a lost camera, a recording that cannot write) take
    // rows of their own under the status text, each the bar's whole width:
    // beside it they would halve its room and both would be cut.
    auto* rows = new QWidget;
    auto* stack = new QVBoxLayout(rows);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    if (statusLabel)
        stack->addWidget(statusLabel);
    lostCameraLabel = new CStatusLabel;
    lostCameraLabel->setStyleSheet(QStringLiteral("color: red"));
    lostCameraLabel->hide();
    stack->addWidget(lostCameraLabel);
    recordFailureLabel = new CStatusLabel;
    recordFailureLabel->setStyleSheet(QStringLiteral("color: red"));
    recordFailureLabel->hide();
    stack->addWidget(recordFailureLabel);
    statusBar()->addWidget(rows, 1);
    recordLossLabel = new QLabel;
    recordLossLabel->setStyleSheet(QStringLiteral("color: red"));
    recordLossLabel->hide();
    statusBar()->addPermanentWidget(recordLossLabel);
}

void COpticoreClientBase::Init()
{
    windowTitleText = baseTitle;
    setWindowTitle(windowTitleText);
    connect(this, &COpticoreClientBase::FindFinishedSig, this, &COpticoreClientBase::FindFinishedSlot);
    if (propertiesDlg) {
        connect(propertiesDlg, &CPropertiesDlgBase::Start, this, &COpticoreClientBase::OnUpdateDeviceIcons);
        connect(propertiesDlg, &CPropertiesDlgBase::Stop, this, &COpticoreClientBase::OnUpdateDeviceIcons);
        connect(propertiesDlg, &CPropertiesDlgBase::GetPixelType, this, &COpticoreClientBase::GetPixelType);
        connect(propertiesDlg, &CPropertiesDlgBase::GetLUTValue, this, &COpticoreClientBase::GetLUTValue);
        connect(propertiesDlg, &CPropertiesDlgBase::UserSetLoad, this, &COpticoreClientBase::UserSetLoad);
        connect(propertiesDlg, &CPropertiesDlgBase::GetChunkMode, this, &COpticoreClientBase::GetChunkMode);
        // The status bar repeats why a typed feature value was not written.
        connect(propertiesDlg, &CPropertiesDlgBase::ValueRefused, this,
                [this](const QString& text) { statusBar()->showMessage(text, 20000); });
    }
    connect(&CAcquisitionState::Instance(), &CAcquisitionState::Changed, this,
            &COpticoreClientBase::OnAcquisitionChanged);
    connect(imageSavingDlg, &CImageSavingDlg::OnRecordingPathChange, this, &COpticoreClientBase::OnRecordPathChange);
    connect(imageSavingDlg, &CImageSavingDlg::OnRecordingFormatChange, this,
            &COpticoreClientBase::OnRecordFormatChange);
    connect(previewDock, &QDockWidget::dockLocationChanged, this, &COpticoreClientBase::ChangeAreaPreview);
    connect(previewDock, &QDockWidget::topLevelChanged, this, &COpticoreClientBase::PreviewFloatingChanged);
    settingsDlg->InitApiParams(cameraApi);
    settingsDlg->SetSearchThread(&searchThread);
    histogramSkipCount = histogramDlg->GetSkipImagesCount();
    QTimer::singleShot(50, this, &COpticoreClientBase::InitGUI);
    connect(&callbackHandler, &CCallbackHandler::Connect, this, &COpticoreClientBase::OnConnect, Qt::AutoConnection);
    connect(&callbackHandler, &CCallbackHandler::Disconnect, this, &COpticoreClientBase::OnDisconnect,
            Qt::AutoConnection);
    connect(&callbackHandler, &CCallbackHandler::U3VDeviceDropped, this, &COpticoreClientBase::OnU3VDeviceDropped,
            Qt::AutoConnection);
    connect(&callbackHandler, &CCallbackHandler::Log, this, &COpticoreClientBase::OnLog, Qt::AutoConnection);
    cameraApi.RegisterCallback(callbackHandler.GetHandler());
    // Delivered to a plain object of the GUI thread, not to the window: the
    // window's event filters (the menu bar's among them) would see every
    // one of these two hundred calls a second.
    connect(
        &updateTimer, &CUpdateTimer::timeout, &displayLoopContext, [this] { ImageUpdate(); }, Qt::QueuedConnection);
    updateTimer.StartTimer(5);
    FitIntoScreen();
    ShareDockRoomSoon();
}

// The default size is for a desktop screen; on a smaller one, or at a
// larger scale, the window opens inside the screen's free area instead,
// frame included. Until the window manager has framed the window its frame
// is a guess (the same room on each side); once the real frame is known
// (a title above, a thin border below) the window is fitted again by it.
void COpticoreClientBase::FitIntoScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                     frame.bottom() - client.bottom());
    if (margins.isNull()) {
        const int side = kFrameAllowance / 2;
        margins = QMargins(side, side, side, side);
    }
    setGeometry(FittedWindow(screen->availableGeometry(), size(), minimumSizeHint(), margins));
}

void COpticoreClientBase::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // The first time the window manager's frame is seen.
    if (!fittedToFrame && isVisible() && frameGeometry() != geometry()) {
        fittedToFrame = true;
        FitIntoScreen();
    }
}

void COpticoreClientBase::OnDockRaise()
{
    if (propertiesDock)
        propertiesDock->raise();
}

} // namespace ovra
