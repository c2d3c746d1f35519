// The device list: search, row states, title, selection, connect and
// disconnect, and the library's connect, disconnect and drop events.
#include "COpticoreClientBase.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <map>

#include "CAcquisitionState.h"
#include "CAsk.h"
#include "CCameraWorker.h"
#include "CImageSavingDlg.h"
#include "CopyToQImage.h"
#include "CStringIPAddress.h"

namespace ovra {

namespace {

using DeviceItem = TTreeWidgetItem<IDevice>;

const DeviceItem* AsDevice(const QTreeWidgetItem* item)
{
    return dynamic_cast<const DeviceItem*>(item);
}

QString InterfaceText(ovra_DEVICE_TYPE type)
{
    switch (type) {
    case ovra_DEVICE_TYPE_U3V:
    case ovra_DEVICE_TYPE_U3V_UNUSABLE: return "USB";
    case ovra_DEVICE_TYPE_GEV:
    case ovra_DEVICE_TYPE_GEV_UNUSABLE: return "ETH";
    default: return "?";
    }
}

// What the icons need to ask a connected camera, read on its worker.
SIconFacts ReadIconFacts(const IDevice& device, bool running)
{
    SIconFacts facts;
    // A camera that does not report its link speed is not called slow.
    int64_t speed = 0;
    if (device.GetDeviceType() == ovra_DEVICE_TYPE_GEV && device.GetIntegerNodeValue("GevLinkSpeed", speed))
        facts.slow = speed < 1000;
    if (running)
        device.GetIntegerNodeValue("PayloadSize", facts.payload);
    return facts;
}

} // namespace

void COpticoreClientBase::OnFindAnyDevices()
{
    searchType = OVRA_DEVICE_TYPE_ANY;
    OnFindAllDevices();
}

void COpticoreClientBase::OnFindU3vDevices()
{
    searchType = ovra_DEVICE_TYPE_U3V;
    OnFindAllDevices();
}

void COpticoreClientBase::OnFindGevDevices()
{
    searchType = ovra_DEVICE_TYPE_GEV;
    OnFindAllDevices();
}

void COpticoreClientBase::OnFindAllDevices()
{
    if (!searchIdle || !findDevicesAction->isEnabled())
        return;
    cameraApi.ClearSocketMap();
    disconnect(deviceTree, &QTreeWidget::itemSelectionChanged, this, &COpticoreClientBase::UpdateDeviceActions);
    connectAction->setEnabled(false);
    disconnectAction->setEnabled(false);
    setIpAction->setEnabled(false);
    searchIdle = false;
    findButton->setIcon(QIcon(":/images/Updating.svg"));
    // The type goes by value: the GUI may change searchType meanwhile.
    searchThread = std::thread(&COpticoreClientBase::RunDeviceSearch, this, searchType);
}

void COpticoreClientBase::RunDeviceSearch(ovra_DEVICE_TYPE type)
{
    cameraApi.FindAllDevices(1.0, 0x11, type);
    emit FindFinishedSig();
}

void COpticoreClientBase::FindFinishedSlot()
{
    UpdateDevicesList();
    findButton->setIcon(QIcon(":/images/FindDevices.svg"));
    connect(deviceTree, &QTreeWidget::itemSelectionChanged, this, &COpticoreClientBase::UpdateDeviceActions,
            Qt::UniqueConnection);
    if (searchThread.joinable())
        searchThread.join();
    searchIdle = true;
}

// The camera selected before stays selected when it is still listed: its
// displays and the central image go on (UpdateDeviceActions shows it as
// current again).
void COpticoreClientBase::UpdateDevicesList()
{
    const IDevice previous = selectedDevice;
    deviceTree->setSortingEnabled(false);
    deviceTree->clear();
    QList<QTreeWidgetItem*> rows;
    QTreeWidgetItem* kept = nullptr;
    for (const IDevice& device : cameraApi.GetAllDevices()) {
        if (!device.IsOnNetwork())
            continue;
        const QStringList texts = {InterfaceText(device.GetDeviceType()), QString::fromStdString(device.GetModelName()),
                                   QString::fromStdString(device.GetSerialNumber()).toUpper()};
        rows.append(new DeviceItem(texts, device));
        if (previous.GetHandle() && device == previous)
            kept = rows.back();
    }
    deviceTree->insertTopLevelItems(0, rows);
    deviceTree->setSortingEnabled(true);
    FitDeviceListToItsCameras();
    if (kept) {
        deviceTree->setCurrentItem(kept);
    } else {
        Highlight(nullptr);
        currentBitmap = TInterfaceBase<IImageBitmapInterface, void*>();
        imageBox->SetImage(nullptr);
        imageBox->update();
    }
    RemoveImageDialog();
    UpdateDeviceActions();
}

// The list as wide as its columns (a scroll bar beside the rows reserved),
// so that no column runs past its edge and a sideways scroll bar takes no
// row's room; and as high as its cameras, which the docks' share gives it.
void COpticoreClientBase::FitDeviceListToItsCameras()
{
    const QHeaderView* header = deviceTree->header();
    const QAbstractItemView* view = deviceTree; // the column hint is public there
    int columns = 0;
    for (int column = 0; column < header->count(); ++column)
        columns += qMax(header->sectionSizeHint(column), view->sizeHintForColumn(column));
    const int wanted = columns + 2 * deviceTree->frameWidth() + deviceTree->verticalScrollBar()->sizeHint().width();
    deviceTree->setMinimumWidth(qMax(kDeviceListMinimumWidth, wanted));
    ShareDockRoomSoon();
}

void COpticoreClientBase::OnUpdateDeviceIcons()
{
    // The rows are walked afresh when an answer is in, as the list may have
    // changed meanwhile.
    for (int i = 0; i < deviceTree->topLevelItemCount(); ++i) {
        const DeviceItem* row = AsDevice(deviceTree->topLevelItem(i));
        if (!row || !row->Payload().IsConnected())
            continue;
        const IDevice device = row->Payload();
        const bool running = propertiesDlg && CPropertiesDlgBase::IsRunning(device);
        auto facts = std::make_shared<SIconFacts>();
        PostToCamera(
            device, this, [facts, device, running] { *facts = ReadIconFacts(device, running); },
            [this, device, facts] {
                iconFacts[device] = *facts;
                ShowDeviceIcons();
            });
    }
    ShowDeviceIcons();
}

void COpticoreClientBase::ShowDeviceIcons()
{
    deviceTree->setSortingEnabled(false);
    for (int i = 0; i < deviceTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = deviceTree->topLevelItem(i);
        const DeviceItem* row = AsDevice(item);
        if (!row)
            continue;
        const IDevice& device = row->Payload();
        const auto known = iconFacts.find(device);
        const bool connected = device.IsConnected();
        if (!connected && known != iconFacts.end())
            iconFacts.erase(known);
        const bool running = propertiesDlg && CPropertiesDlgBase::IsRunning(device);
        const SIconFacts facts = connected && known != iconFacts.end() ? known->second : SIconFacts();
        const bool slow = device.GetDeviceType() == ovra_DEVICE_TYPE_GEV && (!connected || facts.slow);
        const ovra_DEVICE_TYPE type = device.GetDeviceType();
        QString icon, tip;
        if (running && slow) {
            icon = ":/images/Warning.svg";
            tip = tr("Acquisition Started but device is not using GigE connection, frames can be lost, please check "
                     "your hardware settings");
        } else if (running) {
            icon = ":/images/Play.svg";
            tip = tr("Acquisition Started");
        } else if (!device.IsSameSubnet()) {
            icon = ":/images/Warning.svg";
            tip = tr("Not connectable");
        } else if (!connected) {
            icon = ":/images/Delete.svg";
            tip = tr("Disconnected");
        } else if (slow) {
            icon = ":/images/Warning.svg";
            tip = tr("Connected but device is not using GigE connection, please check your hardware settings");
        } else {
            icon = ":/images/Accept.svg";
            tip = tr("Connected");
        }
        if (type == ovra_DEVICE_TYPE_U3V_UNUSABLE || type == ovra_DEVICE_TYPE_GEV_UNUSABLE) {
            icon = ":/images/Warning.svg";
            tip = tr("Unsupported device");
        }
        const auto lost = connected ? lostCameras.end() : lostCameras.find(device.GetSerialNumber());
        if (lost != lostCameras.end()) {
            icon = ":/images/Warning.svg";
            tip = tr("Lost: %1").arg(lost->second.isEmpty() ? tr("connection lost") : lost->second);
        }
        for (int column = 0; column < item->columnCount(); ++column)
            item->setForeground(column, lost != lostCameras.end() ? QBrush(Qt::red) : QBrush());
        item->setIcon(0, QIcon(icon));
        item->setToolTip(0, tip);
        if (running) {
            if (ConnectedDevice* record = FindRecord(device.GetSerialNumber())) {
                record->previewBox->ShouldResizePreview(true);
                if (record->imageProcessingDlg)
                    record->imageProcessingDlg->SetPayloadSize(static_cast<unsigned int>(facts.payload));
            }
        }
    }
    deviceTree->setSortingEnabled(true);
    deviceTree->expandAll();
}

void COpticoreClientBase::ChangeWindowTitle()
{
    QString text = QString::fromStdString(selectedDevice.GetModelName());
    switch (selectedDevice.GetDeviceType()) {
    case ovra_DEVICE_TYPE_U3V: text += " - S/N: " + QString::fromStdString(selectedDevice.GetSerialNumber()); break;
    case ovra_DEVICE_TYPE_GEV:
        text += " - MAC: " + CStringIPAddress::MACAddressToString(selectedDevice.GetMacAddress());
        text += " - IP: " + CStringIPAddress::IPAddressToString(selectedDevice.GetIpAddress());
        if (!kernelDriverChecked) {
            kernelDriverInUse = cameraApi.IsUsingKernelDriver();
            kernelDriverChecked = true;
        }
        if (!kernelDriverInUse)
            text += " - ALDREX GigEVision filter driver is not available";
        break;
    default: break;
    }
    setWindowTitle(windowTitleText + " - " + tr(text.toUtf8().constData()));
}

IDevice COpticoreClientBase::GetSelectedDevice()
{
    snapCount = 0;
    displayCount = 0;
    if (currentImageProcessingDlg) {
        currentImageProcessingDlg->SetSnapSpeed(0);
        currentImageProcessingDlg->SetDisplaySpeed(0);
    }
    statusBarTimer.restart();
    rateTimer.restart();
    const QList<QTreeWidgetItem*> selected = deviceTree->selectedItems();
    if (selected.size() == 1) {
        if (const DeviceItem* row = AsDevice(selected.front()))
            return row->Payload();
    }
    return IDevice();
}

void COpticoreClientBase::RollbackDevice(QTreeWidgetItem* after, QTreeWidgetItem* before)
{
    previousItem = before;
    currentItem = after;
}

void COpticoreClientBase::UpdateDeviceActions()
{
    NewDeviceSelected();
}

// Whether the device list, the selection and the sessions may change now:
// not while another change holds them (a connect or disconnect under way
// holds them until its result is in). Camera calls outstanding do not hold
// them: each carries its own copies of the camera and nodes, a session's end
// runs its queued calls before the camera is disconnected, and an answer is
// dropped by the panel that asked when it shows another camera by then.
bool COpticoreClientBase::DeviceHandlingFree() const
{
    return deviceHandlingFree && !deviceJobRunning;
}

void COpticoreClientBase::Guarded(std::function<void()> body)
{
    if (!DeviceHandlingFree()) {
        waitingForDeviceHandling.push_back([this, body = std::move(body)]() mutable { Guarded(std::move(body)); });
        return;
    }
    deviceHandlingFree = false;
    body();
    deviceHandlingFree = true;
    RunWaitingForDeviceHandling();
}

// From the event loop, not from the stack of whoever freed the guard;
// what takes the guard for a job of its own leaves the rest waiting for that.
void COpticoreClientBase::RunWaitingForDeviceHandling()
{
    if (waitingScheduled || waitingForDeviceHandling.empty())
        return;
    waitingScheduled = true;
    QTimer::singleShot(0, this, [this] {
        waitingScheduled = false;
        RunWaitingNow();
    });
}

void COpticoreClientBase::RunWaitingNow()
{
    while (DeviceHandlingFree() && !waitingForDeviceHandling.empty()) {
        std::function<void()> next = std::move(waitingForDeviceHandling.front());
        waitingForDeviceHandling.pop_front();
        next();
    }
}

// The result is a call posted to the window: it comes after the library's
// events that the job raised (they are posted before it, from the job's
// thread or the library's), so a refused connect finds its reasons in the
// log; it is dropped with the window, which joins the worker before it goes.
void COpticoreClientBase::RunDeviceJob(std::function<void()> call, std::function<void()> done)
{
    deviceJobRunning = true;
    auto finish = [this, done = std::move(done)] {
        deviceJobRunning = false;
        done();
        if (deviceJobRunning)
            return; // done started the next step
        // Straight from the event loop: what waited runs before the next
        // event, so the job's end is seen with the selection it left.
        RunWaitingNow();
        emit DeviceHandlingDone();
    };
    deviceWorker->Post([this, call = std::move(call), finish = std::move(finish)]() mutable {
        call();
        QMetaObject::invokeMethod(this, std::move(finish), Qt::QueuedConnection);
    });
}

bool COpticoreClientBase::NewDeviceSelected()
{
    if (!ShouldStopRecording())
        return true;
    if (!DeviceHandlingFree()) {
        // The selection is read again once the guard is free.
        if (!selectionChangeWaiting) {
            selectionChangeWaiting = true;
            waitingForDeviceHandling.push_back([this] {
                selectionChangeWaiting = false;
                UpdateDeviceActions();
            });
        }
        return true;
    }
    deviceHandlingFree = false;
    connectAction->setEnabled(false);
    disconnectAction->setEnabled(false);
    firmwareUpdateAction->setEnabled(false);
    setIpAction->setEnabled(false);
    if (propertiesDlg)
        propertiesDlg->DisconnectModel();
    settingsDlg->DisconnectModel();
    if (selectedDevice.GetHandle())
        genICamItemDlg->DeleteItemList();
    selectedDevice = GetSelectedDevice();
    selectedSerial = selectedDevice.GetHandle() ? QString::fromStdString(selectedDevice.GetSerialNumber()) : QString();
    if (!selectedDevice.GetHandle()) {
        ResetToDefaultState();
        setWindowTitle(windowTitleText);
        UpdateAcquisitionActions();
        deviceHandlingFree = true;
        RunWaitingForDeviceHandling();
        OnUpdateDeviceIcons();
        return false;
    }
    // The title names the camera the window works with: a connected one, or
    // a lost one whose displays are still up.
    setWindowTitle(windowTitleText);
    if (selectedDevice.IsConnected()) {
        ChangeWindowTitle();
        disconnectAction->setEnabled(true);
        firmwareUpdateAction->setEnabled(true);
        if (ConnectedDevice* record = FindRecord(selectedDevice.GetSerialNumber()))
            ShowAsCurrent(record);
    } else if (ConnectedDevice* record = FindRecord(selectedDevice.GetSerialNumber()); record && record->lost) {
        // The frozen last image stays in view; the action closes it.
        ChangeWindowTitle();
        ShowAsCurrent(record);
        disconnectAction->setEnabled(true);
        if (selectedDevice.IsSameSubnet())
            connectAction->setEnabled(true);
    } else {
        ResetToDefaultState();
        if (selectedDevice.GetDeviceType() == ovra_DEVICE_TYPE_GEV)
            setIpAction->setEnabled(true);
        if (selectedDevice.IsSameSubnet())
            connectAction->setEnabled(true);
    }
    if (propertiesDlg)
        propertiesDlg->ConnectModel(selectedDevice);
    settingsDlg->ConnectModel(selectedDevice);
    imageSavingDlg->ConnectModel(selectedDevice);
    OnUpdateDeviceIcons();
    UpdateAcquisitionActions();
    deviceHandlingFree = true;
    RunWaitingForDeviceHandling();
    return true;
}

void COpticoreClientBase::ShowAsCurrent(ConnectedDevice* record)
{
    MakeCurrent(record);
    if (record->imageProcessingDlg) {
        CopyToQImage(displayImage, *record->imageProcessingDlg->GetFilteredImage());
        imageBox->SetImage(&displayImage);
        imageBox->update();
    }
}

void COpticoreClientBase::OnConnectDevice()
{}

// The reasons the library logged for the camera since the log held `from`
// messages, with a word on what a refusal means to the user.
QStringList COpticoreClientBase::ErrorsLoggedSince(size_t from, const QString& serial) const
{
    QStringList reasons;
    for (int row = logTree->topLevelItemCount() - 1; row >= 0; --row) {
        const auto* item = dynamic_cast<const TTreeWidgetItem<size_t>*>(logTree->topLevelItem(row));
        if (!item || item->Payload() < from || item->text(1) != serial.toUpper() || item->text(2) != "ERROR")
            continue;
        QString text = item->text(4);
        if (text.contains("GEV_STATUS_ACCESS_DENIED"))
            text += tr(" (another application holds control of the camera)");
        reasons << text;
    }
    // The library logs each retry of a refused command: say it once.
    reasons.removeDuplicates();
    return reasons;
}

void COpticoreClientBase::Tell(const SAskRequest& request)
{
    if (!unattended) {
        CAsk::Show(this, request);
        return;
    }
    LogViewerError(QString(), request.text);
    std::fprintf(stderr, "OpticoreClient: %s\n", qPrintable(request.text));
}

bool COpticoreClientBase::OnConnectDeviceClient(std::function<void(ConnectedDevice&)> connected)
{
    IDevice device = GetSelectedDevice();
    if (!device.GetHandle() || device.IsConnected() || !DeviceHandlingFree() || !searchIdle)
        return false;
    // Held until the result is in: selection changes wait for it, and the
    // actions that would start a second camera call are off.
    connectAction->setEnabled(false);
    setIpAction->setEnabled(false);
    findDevicesAction->setEnabled(false);
    findButton->setEnabled(false);
    const size_t logged = logMessages.size();
    device.SetImageBufferFrameCount(cameraApi.GetFrameBufferCount());
    connecting = device;
    auto error = std::make_shared<uint16_t>(0);
    RunDeviceJob(
        [device, error, api = cameraApi] {
            device.Connect();
            if (!device.IsConnected())
                *error = api.GetLastError(true);
        },
        [this, device, error, logged, connected = std::move(connected)] {
            connecting = IDevice();
            FinishConnect(device, *error, logged, connected);
        });
    return true;
}

void COpticoreClientBase::FinishConnect(const IDevice& device, uint16_t error, size_t logged,
                                        const std::function<void(ConnectedDevice&)>& connected)
{
    if (device.IsConnected()) {
        findDevicesAction->setEnabled(true);
        findButton->setEnabled(true);
        lostCameras.erase(device.GetSerialNumber());
        CloseDisplaysOf(device.GetSerialNumber());
        ShowLostCameras();
        RemoveImageDialog();
        BuildDisplays();
        if (ConnectedDevice* record = FindRecord(device.GetSerialNumber()); record && connected)
            connected(*record);
        emit ConnectFinished(device, true);
        return;
    }
    QString text;
    switch (error) {
    case OVRA_ERROR_GEV_DRIVER_VERSION:
        text = tr("This device uses incompatible GigE driver! (Mismatched version)");
        break;
    case OVRA_ERROR_U3V_DRIVER_VERSION:
        text = tr("This device uses incompatible USB driver! (Mismatched version)");
        break;
    case OVRA_ERROR_U3V_DRIVER_MISMATCH:
        text = tr("This device uses incompatible USB driver! (Mismatched driver)");
        break;
    case OVRA_ERROR_U3V_DRIVER_NOT_LOADED: text = tr("This device lacks USB3 Vision drivers!"); break;
    default: text = tr("Cannot connect to device!"); break;
    }
    const QStringList reasons = ErrorsLoggedSince(logged, QString::fromStdString(device.GetSerialNumber()));
    if (!reasons.isEmpty())
        text += "\n\n" + reasons.join('\n');
    Tell({QMessageBox::Information, tr("DAVODO Zirira OpticoreClient"), text, Qt::PlainText});
    // The list is read again, after the camera was looked for at its address.
    const auto relist = [this, device] {
        findDevicesAction->setEnabled(true);
        findButton->setEnabled(true);
        UpdateDevicesList();
        emit ConnectFinished(device, false);
    };
    if (device.GetDeviceType() == ovra_DEVICE_TYPE_GEV)
        RunDeviceJob([device, api = cameraApi] { api.FindGevDevice(device.GetIpAddress(), 1.0); }, relist);
    else
        relist();
}

void COpticoreClientBase::OnDisconnectDevice()
{
    const IDevice device = GetSelectedDevice();
    Guarded([this, device]() {
        // A lost camera's displays are closed by the same action.
        const ConnectedDevice* record = FindRecord(device.GetSerialNumber());
        const bool lostDisplays = record && record->lost;
        if (!device.IsConnected() && !lostDisplays)
            return;
        CloseDisplaysOf(device.GetSerialNumber());
        disconnectAction->setEnabled(false);
        const bool connected = device.IsConnected();
        // The session's queued calls run before the camera is disconnected.
        RunDeviceJob(
            [device, worker = CCameraWorker::End(device), connected]() mutable {
                worker.reset();
                if (connected)
                    device.Disconnect();
            },
            [this, device] {
                CAcquisitionState::Instance().Set(device, false);
                UpdateDeviceActions();
            });
    });
}

void COpticoreClientBase::OnConnect(ovra::IDevice device)
{
    (void)device;
    UpdateDeviceActions();
}

void COpticoreClientBase::OnDisconnect(ovra::IDevice device)
{
    // A camera whose displays are still up was not disconnected by the
    // user: it was lost. Say so at once; the reason follows in the log.
    if (device.GetHandle()) {
        if (ConnectedDevice* record = FindRecord(device.GetSerialNumber()); record && !record->lost) {
            FreezeLostDisplays(record);
            MarkLost(device.GetSerialNumber(), QString());
        }
    }
    EndCameraSession(device);
    RemoveImageDialog();
    if (!connectedDevices.empty())
        MakeCurrent(connectedDevices.back());
    else
        ResetToDefaultState();
    UpdateDeviceActions();
}

// Matched by the serial number the event carried: the device handle may be
// gone from the library's list already.
void COpticoreClientBase::DroppedU3VDevice(ovra::IDevice device, const std::string& serialNumber)
{
    EndCameraSession(device);
    Guarded([this, serialNumber]() { CloseDisplaysOf(serialNumber); });
}

// The camera's worker goes with its session; its release waits for the
// calls still queued, so it is made on the device worker, and nothing waits
// for it.
void COpticoreClientBase::EndCameraSession(const IDevice& device)
{
    // A camera that is gone acquires no more, whoever started it.
    if (device.GetHandle())
        CAcquisitionState::Instance().Set(device, false);
    std::shared_ptr<CCameraWorker> worker = device.GetHandle() ? CCameraWorker::End(device) : nullptr;
    if (worker)
        deviceWorker->Post([worker = std::move(worker)]() mutable { worker.reset(); });
}

void COpticoreClientBase::MarkLost(const std::string& serial, const QString& reason)
{
    QString& kept = lostCameras[serial];
    if (kept.isEmpty())
        kept = reason;
    ShowLostCameras();
    OnUpdateDeviceIcons();
    StopRecordingOf(serial);
}

void COpticoreClientBase::ShowLostCameras()
{
    QStringList texts;
    for (const auto& [serial, reason] : lostCameras)
        texts << tr("Camera %1 lost: %2")
                     .arg(QString::fromStdString(serial).toUpper(), reason.isEmpty() ? tr("connection lost") : reason);
    lostCameraLabel->SetStatus(texts.join(QStringLiteral("; ")));
    lostCameraLabel->setToolTip(texts.join('\n'));
    lostCameraLabel->setVisible(!texts.isEmpty());
    ShowLostMarks();
}

COpticoreClientBase::ConnectedDevice* COpticoreClientBase::FindRecord(const std::string& serialNumber) const
{
    for (ConnectedDevice* record : connectedDevices) {
        if (record->serialNumber == serialNumber)
            return record;
    }
    return nullptr;
}

void COpticoreClientBase::GetPixelType(UINT32 pixelType)
{
    if (currentImageProcessingDlg)
        currentImageProcessingDlg->ChangePixelType(pixelType);
}

void COpticoreClientBase::GetLUTValue(UINT32 value)
{
    if (currentImageProcessingDlg)
        currentImageProcessingDlg->ChangeLUTValue(value);
}

void COpticoreClientBase::GetChunkMode(bool mode)
{
    if (currentImageProcessingDlg)
        currentImageProcessingDlg->ChangeChunkMode(mode);
}

void COpticoreClientBase::UserSetLoad()
{
    if (!currentImageProcessingDlg || !selectedDevice.GetHandle())
        return;
    struct SLoaded
    {
        bool havePixelFormat = false, haveChunkMode = false, chunk = false;
        int64_t pixelFormat = 0;
    };
    auto loaded = std::make_shared<SLoaded>();
    PostToCamera(
        selectedDevice, this,
        [loaded, device = selectedDevice] {
            const auto formatNode = device.GetNode("PixelFormat");
            loaded->havePixelFormat = formatNode.GetHandle() && formatNode.IsImplemented();
            if (loaded->havePixelFormat)
                device.GetIntegerNodeValue("PixelFormat", loaded->pixelFormat);
            const auto chunkNode = device.GetNode("ChunkModeActive");
            loaded->haveChunkMode = chunkNode.GetHandle() && chunkNode.IsAvailable();
            if (loaded->haveChunkMode)
                device.GetBooleanNodeValue("ChunkModeActive", loaded->chunk);
        },
        [this, loaded] {
            // The panel may have gone while the camera answered.
            if (!currentImageProcessingDlg)
                return;
            if (loaded->havePixelFormat)
                currentImageProcessingDlg->ChangePixelType(static_cast<unsigned int>(loaded->pixelFormat));
            if (loaded->haveChunkMode)
                currentImageProcessingDlg->ChangeChunkMode(loaded->chunk);
        });
}

} // namespace ovra
