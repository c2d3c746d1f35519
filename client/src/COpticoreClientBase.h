// The viewer's main window: actions, menus, toolbars, docks, the device list
// with discovery and connection, each connected camera's displays, the
// display loop and the log. COpticoreClient adds the feature-browser and
// image-processing docks.
//
// Threads: everything here runs in the GUI thread except the device search
// (searchThread, which only calls FindAllDevices and emits FindFinishedSig),
// connect, disconnect, the search after a refused connect and the end of a
// camera's session (deviceWorker, a thread the window owns and joins; each
// job's result comes back as a queued call), every other camera call (on the
// camera's CCameraWorker, answered by a queued call: AskCamera), the
// recording's file writer (recordWriter) and the pacing thread updateTimer;
// library events arrive as queued signals of callbackHandler.
#pragma once

#include <QBoxLayout>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CAsk.h"
#include "CCallbackHandler.h"
#include "CDockScrollArea.h"
#include "CImageBox.h"
#include "CRecordWriter.h"
#include "CStatusLabel.h"
#include "CUpdateTimer.h"
#include "CVersionInfo.h"
#include "OpticoreInterfaces.h"
#include "TTreeWidgetItem.h"
#include "panels/Panels.h"

class QTabBar;

namespace ovra {

class CCameraWorker;
class CFirmwareUpdateDlg;
class CImageSavingDlg;

// What the device list's icons ask a connected camera: its link is slow, its
// payload size while it streams.
struct SIconFacts
{
    bool slow = false;
    int64_t payload = 0;
};

class COpticoreClientBase : public QMainWindow
{
    Q_OBJECT
public:
    // One per camera connected through this window.
    struct ConnectedDevice
    {
        std::string serialNumber;
        IDevice device;
        TInterfaceBase<IImageBitmapInterface, void*> bitmap;
        QLabel* caption = nullptr;
        QWidget* previewPanel = nullptr;
        CImageBox* previewBox = nullptr;
        CImageBox* floatingBox = nullptr;
        QAction* floatingAction = nullptr;
        QDockWidget* floatingDock = nullptr;
        QVBoxLayout* previewLayout = nullptr;
        CImageProcessingDlgBase* imageProcessingDlg = nullptr;
        uint32_t ipAddress = 0;
        int autoExposureWait = 0;
        // The camera was lost while connected: its displays stay, frozen at
        // the last image and marked, until the user closes them or the
        // camera is connected again.
        bool lost = false;
        // The floating display was placed at its first show; after that it
        // stays where the user puts it.
        bool placed = false;
        QPoint placedAt; // where it was put, to tell whether the user moved it since
    };

    explicit COpticoreClientBase(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~COpticoreClientBase() override;

    static bool isSDKVersionSupported(const QString& version);

    // Read access for tests and the panels.
    QTreeWidget* DeviceTree() const { return deviceTree; }
    QTreeWidget* LogTree() const { return logTree; }
    CImageBox* ImageBox() const { return imageBox; }
    QMenu* DisplaysMenu() const { return displaysMenu; }
    QMenu* ViewMenu() const { return viewMenu; }
    QBoxLayout* PreviewLayout() const { return previewLayout; }
    QDockWidget* PreviewDock() const { return previewDock; }
    const std::list<ConnectedDevice*>& ConnectedDevices() const { return connectedDevices; }
    const IDevice& SelectedDevice() const { return selectedDevice; }
    bool SearchIdle() const { return searchIdle; }
    // A connect or disconnect is under way: the device list, the selection
    // and the sessions wait for it (DeviceHandlingDone when it has ended).
    bool DeviceJobRunning() const { return deviceJobRunning; }
    CStatusLabel* StatusLabel() const { return statusLabel; }
    CImageProcessingDlgBase* CurrentImageProcessingDlg() const { return currentImageProcessingDlg; }
    CPropertiesDlg* PropertiesDlg() const { return propertiesDlg; }
    QAction* ConnectAction() const { return connectAction; }
    QAction* DisconnectAction() const { return disconnectAction; }
    QAction* StartAcquisitionAction() const { return startAcquisitionAction; }
    QAction* StopAcquisitionAction() const { return stopAcquisitionAction; }
    QAction* FirmwareUpdateAction() const { return firmwareUpdateAction; }
    QAction* DisplayEnableAction() const { return displayEnableAction; }
    QAction* FloatingDisplayAction() const { return floatingDisplayAction; }
    const std::deque<EventMessage>& LogMessages() const { return logMessages; }
    ovra_DEVICE_TYPE SearchType() const { return searchType; }

    // Divides the height of the left column's docks and the log's: the
    // device list, the image-processing panel and the log get what they
    // show, the feature tree the rest; a panel whose page the column cannot
    // hold whole beside the tree goes into a tab beside it. Usually posted (ShareDockRoomSoon), so
    // that it sees the panels as they are laid out; tests call it directly
    // to choose the order of events.
    void ShareDockRoom();
    // The last share was made for the column as it is, and none is posted.
    bool DockRoomSettled() const;

    // The firmware update with a dialog the caller owns (tests drive it).
    // A streaming camera is stopped only when the user agrees.
    void OnFwUpdateDeviceClient(CFirmwareUpdateDlg& dialog);

    // Saving one image: the bitmap is copied into the save snapshot, and
    // with ask the user chooses the file; false when there is nothing to save.
    bool SaveImage(const TInterfaceBase<IImageBitmapInterface, void*>& bitmap, CImageProcessingDlgBase* dock, bool ask);
    // Writes the save snapshot (asking first when its depth would be lost).
    void SaveImage(const QString& fileName);
    // Asked before the selected camera changes; false holds the change back
    // (until the recorded camera and the user have answered, or for good).
    bool ShouldStopRecording();
    // Asks the user whether to stop recording; false puts the recorded
    // camera's row back.
    bool ConfirmStopRecording();
    CImageSavingDlg* ImageSavingDlg() const { return imageSavingDlg; }
    CRecordWriter* RecordWriter() const { return recordWriter.get(); }
    QLabel* RecordLossLabel() const { return recordLossLabel; }
    CStatusLabel* LostCameraLabel() const { return lostCameraLabel; }
    CStatusLabel* RecordFailureLabel() const { return recordFailureLabel; }
    // The library's events, as they arrive (tests watch them from the library's threads).
    CCallbackHandler& CallbackHandler() { return callbackHandler; }

    // Unattended runs (the run script): failures are logged and printed
    // instead of waiting in a modal box for a user who is not there.
    void SetUnattended(bool on) { unattended = on; }

    // Documented members that nothing in the viewer calls; callers may rely on them.
    void SleepGUI(unsigned long milliseconds);
    void StartTimer() {}
    void StopTimer() {}

signals:
    void FindFinishedSig();
    void UpdateDone();
    // A connect has ended, connected or not (after the search that follows a
    // refused one).
    void ConnectFinished(ovra::IDevice device, bool connected);
    // The last connect or disconnect under way has ended.
    void DeviceHandlingDone();

public slots:
    void OnOpenImage();
    void OnSaveImage();
    void OnAbout();
    void OnHelp();
    void OnIconLicense();
    void OnFindAllDevices();
    void OnFindU3vDevices();
    void OnFindGevDevices();
    void OnFindAnyDevices();
    void OnForceIpAddress();
    void OnImageSavingDlgOpen();
    virtual void OnConnectDevice();
    void OnDisconnectDevice();
    virtual void OnFwUpdateDevice();
    virtual void UpdateDeviceActions();
    void ImageUpdate();
    // Asks the connected cameras for what the icons show and shows the icons
    // with what is known; again when each answer is in.
    void OnUpdateDeviceIcons();
    void ShowDeviceIcons();
    // Start and Stop of the Control menu and toolbar: the properties
    // panel's, for the selected camera.
    void OnStartAcquisition();
    void OnStopAcquisition();
    // A path started or stopped a camera (CAcquisitionState).
    void OnAcquisitionChanged(ovra::IDevice device, bool running);
    void GetPixelType(UINT32 pixelType);
    void GetLUTValue(UINT32 value);
    void UserSetLoad();
    void OnConnect(ovra::IDevice device);
    void OnDisconnect(ovra::IDevice device);
    void OnLog(ovra::IDevice device, ovra::EventMessage eMessage);
    void OnU3VDeviceDropped(ovra::IDevice device, ovra::EventMessage eMessage);
    void SetCurrentToDefaultGUI();
    void InitGUI();
    void ResetGUI();
    void LoadGUI();
    void SaveGUI();
    void OnDockRaise();
    void ChangeAreaPreview(Qt::DockWidgetArea area);
    void DoubleClickedFloatingWindow(QWidget* widget);
    void ResizeFloatingDisplay();
    void ClickedPreview(QWidget* widget);
    void OnFloatDispEnableToggle(bool toggle);
    void PreviewFloatingChanged(bool state);
    void ShowContextMenu(QPoint pos);
    void ClickedFloatingWindow(QWidget* widget);
    void FloatDisplayZoomDefault();
    void FloatDisplayZoomReset();
    void FloatDisplayFitImage();
    void FloatDisplaySaveImage();
    void GetChunkMode(bool mode);
    void RollbackDevice(QTreeWidgetItem* after, QTreeWidgetItem* before);
    void OnRecordPathChange(QString path);
    void OnRecordFormatChange(int format);
    void OnRecordButtonPress();
    void FindFinishedSlot();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A tip that ends (the pointer leaves a button) does not take the
    // recording's start message with it.
    bool event(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

    virtual void CreateActions();
    virtual void CreateMenus();
    virtual void CreateToolBars();
    virtual void CreateDockWindows();
    virtual void UpdateDevicesList();
    void CreateStatusBar();
    void Init();

    // Device list, discovery, connection.
    void RunDeviceSearch(ovra_DEVICE_TYPE type);
    void ChangeWindowTitle();
    IDevice GetSelectedDevice();
    bool NewDeviceSelected();

    // Log dock rows of the viewer's own (errors the user must not miss, but
    // that need no modal box).
    void AddLogRow(const EventMessage& message, const QStringList& texts);
    void SetUpLogColumns();
    void FitDeviceListToItsCameras();
    void LogViewerError(const QString& source, const QString& text);

    // Layout files: all window, dock and panel geometry in one ini file.
    bool SaveGUIFile(bool writeInit, const QString& name);
    bool LoadGUIFile(const QString& name);
    std::vector<std::pair<const char*, QWidget*>> LayoutWidgets() const;

    // Recording: one file per frame of the selected camera while recording.
    // filtered: the display loop copied and filtered this very frame already.
    void SaveImageToPC(bool display, bool filtered, ConnectedDevice* record,
                       const TInterfaceBase<IImageInfoInterface, void*>& image);
    void ShowRecordLoss();
    void MarkLost(const std::string& serial, const QString& reason);
    // Moves a floating display, at its first show, to where it covers none
    // of the window's controls.
    void PlaceFloatingDisplay(ConnectedDevice* record);
    void KeepFloatingDisplayPlaced(ConnectedDevice* record);
    // The central image moved or changed its size.
    void KeepFloatingDisplaysPlaced();
    // Start and Stop as the selected camera's state allows.
    void UpdateAcquisitionActions();
    void UpdateRecordAction();
    void StopRecordingOf(const std::string& serial);
    // True when the camera does not acquire or the user agrees to stop it.
    bool ConfirmFirmwareStop(const IDevice& camera);
    void EndCameraSession(const IDevice& device);
    void ShowLostCameras();
    // Starts connecting the selected camera and returns; false when no
    // connect started. Once it is connected and its displays are built,
    // `connected` runs with its record.
    bool OnConnectDeviceClient(std::function<void(ConnectedDevice&)> connected);
    void FinishConnect(const IDevice& device, uint16_t error, size_t logged,
                       const std::function<void(ConnectedDevice&)>& connected);
    // Runs call (camera calls that may wait on the network for whole
    // time-outs) on deviceWorker and returns; done runs on this thread
    // afterwards, unless the window has gone by then. Meanwhile the device
    // handling is held (DeviceHandlingFree is false).
    void RunDeviceJob(std::function<void()> call, std::function<void()> done);
    // A message for the user: a modal box, or in unattended runs a log row
    // and a line on stderr.
    void Tell(const SAskRequest& request);
    QStringList ErrorsLoggedSince(size_t from, const QString& serial) const;
    void DroppedU3VDevice(ovra::IDevice device, const std::string& serialNumber);
    ConnectedDevice* FindRecord(const std::string& serialNumber) const;

    // Camera displays.
    void BuildDisplays();
    void MakeCurrent(ConnectedDevice* record);
    // MakeCurrent, and the central image shows the camera's last filtered image.
    void ShowAsCurrent(ConnectedDevice* record);
    void ResetToDefaultState();
    void RemoveImgDialog(std::list<ConnectedDevice*>::iterator it);
    void RemoveImageDialog();
    // Removes the displays of the camera with that serial number, if any.
    void CloseDisplaysOf(const std::string& serialNumber);
    void FreezeLostDisplays(ConnectedDevice* record);
    // Opens the window inside the primary screen's available area.
    void FitIntoScreen();
    void ShareDockRoomSoon();
    int FeatureTreeChrome() const;
    // The heights of the left column's docks (the tree's place when the
    // panel is tabbed with it), and whether the panel's page shows whole.
    struct SColumnShare
    {
        int devices = 0;
        int panel = 0;
        int tree = 0;
        bool panelWhole = true;
    };
    SColumnShare ShareColumn(bool tabbed) const;
    int PanelDockWanted() const;
    bool ArrangePanelBesideTree();
    bool PanelTabbed() const;
    const QTabBar* TreeTabs() const;
    int TabBarHeight() const;
    bool InLeftColumn(QDockWidget* dock) const;
    void DockColumnResized();
    int LeftColumnHeight() const;
    // What the window manager's frame and title take, at most (a guess
    // until the window is framed).
    static constexpr int kFrameAllowance = 40;
    bool fittedToFrame = false;
    // The device list's least height: its title and a row.
    static constexpr int kDeviceListMinimumHeight = 56;
    static constexpr int kDeviceListMinimumWidth = 310;
    // The lost mark, with the reason when known, on every lost camera's
    // displays and on the central image when it shows one of them.
    void ShowLostMarks();
    void SwapFloatingAction(QAction* action);
    void ShowImageProcessingPanel(CImageProcessingDlgBase* panel);
    void Highlight(QWidget* panel);
    void ReadImageSize(ConnectedDevice* record, std::function<void(ConnectedDevice*, int64_t, int64_t)> use);
    void FitFloatingDisplay(ConnectedDevice* record);
    static QSize FloatingDisplaySize(int64_t width, int64_t height, double* factor);

    // Display loop.
    void DisplayNewImage(bool selected, ConnectedDevice* record);
    void ShowImage(bool selected, ConnectedDevice* record);
    void DoFiltering(ConnectedDevice* record);
    void UpdateStatusBar();
    void UpdateFPSStats();
    void UpdateDisplay();
    void FillDisplayImage(const IImageBitmapInterface& bitmap);
    void LogFrames(double seconds) const;
    TInterfaceBase<IImageBitmapInterface, void*>
    CnvToStdPixelFormat(const TInterfaceBase<IImageBitmapInterface, void*>& bitmap);

    // Runs body under the device-handling guard; while the guard is taken
    // (a connect or disconnect is under way, or a modal box re-entered a
    // guarded handler) body waits in a queue that runs once it is free.
    void Guarded(std::function<void()> body);
    bool DeviceHandlingFree() const;
    // Runs what waited for the guard, from the event loop.
    void RunWaitingForDeviceHandling();
    // The same at once (for callers called from the event loop itself).
    void RunWaitingNow();

    std::deque<EventMessage> logMessages;
    QMenu* controlMenu = nullptr;
    QAction* openImageAction = nullptr;
    QAction* saveImageAction = nullptr;
    QAction* zoomResetAction = nullptr;
    QAction* zoomInAction = nullptr;
    QAction* zoomOutAction = nullptr;
    QAction* displayEnableAction = nullptr;
    QAction* floatingDisplayAction = nullptr;
    QAction* noFloatingDisplayAction = nullptr;
    QAction* findDevicesAction = nullptr;
    QAction* setIpAction = nullptr;
    QAction* connectAction = nullptr;
    QAction* disconnectAction = nullptr;
    QAction* firmwareUpdateAction = nullptr;
    QAction* startAcquisitionAction = nullptr;
    QAction* stopAcquisitionAction = nullptr;
    QAction* quitAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* helpAction = nullptr;
    QAction* acknowledgementsAction = nullptr;
    QAction* imageRecordSettingsAction = nullptr;
    QAction* resetGuiAction = nullptr;
    QAction* saveGuiAsDefaultAction = nullptr;
    QAction* loadGuiAction = nullptr;
    QAction* saveGuiAction = nullptr;
    QAction* recordAction = nullptr;
    QToolButton* findButton = nullptr;
    QAction* findU3vAction = nullptr;
    QAction* findGevAction = nullptr;
    QAction* findAllAction = nullptr;
    CImageBox* imageBox = nullptr;
    QTreeWidget* logTree = nullptr;
    bool logRelayoutPending = false; // a layout of the log's rows is posted
    QTreeWidget* deviceTree = nullptr;
    CHistogram* histogramDlg = nullptr;
    CSettingsDlg* settingsDlg = nullptr;
    CImageSavingDlg* imageSavingDlg = nullptr;
    CGenICamItemDlg* genICamItemDlg = nullptr;
    CPropertiesDlg* propertiesDlg = nullptr;
    QDockWidget* previewDock = nullptr;
    QDockWidget* devicesDock = nullptr;
    QBoxLayout* previewLayout = nullptr;
    QDockWidget* propertiesDock = nullptr;
    QToolBar* viewToolBar = nullptr;
    QToolBar* guiLayoutToolBar = nullptr;
    ConnectedDevice* clickedFloatingDevice = nullptr;
    QDockWidget* currentFloatingDock = nullptr;
    QWidget* highlightedPreviewPanel = nullptr;
    QMenu* viewMenu = nullptr;
    QMenu* displaysMenu = nullptr;
    CStatusLabel* statusLabel = nullptr;
    QLabel* recordLossLabel = nullptr;
    // Cameras lost while connected (not disconnected by the user), by serial
    // number, with the reason the library logged; cleared by a new connect.
    std::map<std::string, QString> lostCameras;
    // What the icons last read of each connected camera, filled by answers
    // from its worker.
    std::map<IDevice, SIconFacts> iconFacts;
    CStatusLabel* lostCameraLabel = nullptr;
    // Why the recording's frames are not being written, in red while it is so.
    CStatusLabel* recordFailureLabel = nullptr;
    std::unique_ptr<CRecordWriter> recordWriter;
    CImageProcessingDlgBase* defaultImageProcessingDlg = nullptr;
    QDockWidget* imageProcessingDock = nullptr;
    // The dock's contents: the panel shown now, scrolled when the screen is short.
    CDockScrollArea* imageProcessingScroll = nullptr;
    bool dockRoomPending = false;
    int sharedColumn = 0; // the left column's height at the last share
    // The tree or the panel, whichever the user last showed from the menu:
    // the one in front when the two go into tabs (the tree by default).
    QDockWidget* dockShownFromMenu = nullptr;
    QTreeWidgetItem* previousItem = nullptr;
    QTreeWidgetItem* currentItem = nullptr;
    IDevice selectedDevice;
    QString selectedSerial; // of selectedDevice, read when it was selected
    CVersionInfo versionInfo;
    CUpdateTimer updateTimer;
    QObject displayLoopContext; // receives updateTimer's calls of the display loop
    CCallbackHandler callbackHandler;
    QElapsedTimer rateTimer;
    QElapsedTimer statusBarTimer;
    TInterfaceBase<ICameraAPIInterface, void*> cameraApi;
    TInterfaceBase<IImageProcAPIInterface, void*> imageProcApi;
    TInterfaceBase<IAlgorithmInterface, void*> copyAlgorithm;
    TInterfaceBase<IParamsInterface, void*> copyParams;
    TInterfaceBase<IAlgorithmInterface, void*> fileSaveAlgorithm;
    TInterfaceBase<IParamsInterface, void*> fileSaveParams;
    TInterfaceBase<IImageBitmapInterface, void*> currentBitmap;
    TInterfaceBase<IImageBitmapInterface, void*> bitmaps[3];
    QImage displayImage;
    // The frame before, which no view holds once they all show displayImage:
    // the next frame goes there (see FillDisplayImage).
    QImage spareDisplayImage;
    // OVRA_CLIENT_FRAME_LOG=1: once a second a line on stdout with the
    // frames received from the selected camera and drawn by the central view.
    bool logFrames = false;
    quint64 framesReceived = 0;
    QElapsedTimer passTimer;
    int histogramSkipCount = 0;
    CImageProcessingDlgBase* currentImageProcessingDlg = nullptr;
    std::list<ConnectedDevice*> connectedDevices;
    QString baseTitle;
    QString windowTitleText;
    QString recordFolder;
    QString lastImageFolder;
    QString iniFolder;
    std::string recordExtension;
    double heartbeatTime = 3.0;
    int recordFormat = 0;
    int recordCounter = 0;
    // The first file name (number 0) of the camera, folder and format whose
    // existing files recordCounter has been moved past; empty: not yet.
    QString recordNumberingFor;
    void RestartRecordNumbering();
    void ContinueRecordNumbering(const QString& serial, const QString& extension);
    int snapCount = 0;
    int displayCount = 0;
    bool recording = false;
    bool recordingQuestionOut = false;   // the recorded camera is asked whether it acquires
    bool recordingChangeAllowed = false; // its answer let the next selection change go on
    bool recordWriteFailing = false;
    // Why the recording cannot write the selected camera's frames, if the
    // format cannot hold them (empty: it can, or nothing is known yet).
    QString RecordFormatRefusal() const;
    void TellRecordingStart();
    QString recordingStartMessage;
    QElapsedTimer recordingStartShown;
    bool deviceHandlingFree = true;
    // A job of deviceWorker is under way (RunDeviceJob).
    bool deviceJobRunning = false;
    // What waits for the device-handling guard, in order; a selection change
    // waits there once, however often the selection changes meanwhile.
    std::deque<std::function<void()>> waitingForDeviceHandling;
    bool selectionChangeWaiting = false;
    bool waitingScheduled = false;
    // The camera a connect is under way for: the window disconnects it when
    // it goes before the connect's result is in.
    IDevice connecting;
    bool suppressResize = false;
    bool showHideGuard = false;
    bool kernelDriverInUse = false;
    bool kernelDriverChecked = false;
    TInterfaceBase<IImageBitmapInterface, void*> bitDepthBitmap;
    TInterfaceBase<IAlgorithmInterface, void*> bitDepthAlgorithm;
    TInterfaceBase<IParamsInterface, void*> bitDepthParams;
    ovra_DEVICE_TYPE searchType = OVRA_DEVICE_TYPE_ANY;
    std::thread searchThread;
    // Connect, disconnect, the search after a refused connect and the
    // release of a session's camera worker, one after another; joined first
    // when the window goes.
    std::unique_ptr<CCameraWorker> deviceWorker;
    bool searchIdle = true;
    bool imageShown = false;
    bool unattended = false;
};

} // namespace ovra
