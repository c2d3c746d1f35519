// Each connected camera's displays: the preview panel, the floating display
// with its toggle, the current camera, removal, the event filter, and the
// preview and floating-display slots.
#include "COpticoreClientBase.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

#include "CCameraWorker.h"
#include "CElidedLabel.h"
#include "CStringIPAddress.h"
#include "CopyToQImage.h"
#include "FloatingDisplayPlace.h"

namespace ovra {

namespace {

// One third of the primary screen's available height.
double FloatingLimit()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Zero means no limit: FloatingDisplaySize then keeps the image's own size.
    if (!screen)
        return 0;
    const QRect area = screen->availableGeometry();
    // QRect::bottom() is top + height - 1, hence the + 1. An area from 0 to 899 is 900 high and
    // gives 300.
    return (area.bottom() - area.top() + 1) / 3.0;
}

} // namespace

namespace {

// The camera's "Width" and "Height". On the camera's worker.
bool ReadCameraImageSize(const IDevice& device, int64_t& width, int64_t& height)
{
    // A size of zero or less counts as unread, so no window is ever resized to it. On false the
    // outputs may be half written and must not be used.
    return device.GetIntegerNodeValue("Width", width) && device.GetIntegerNodeValue("Height", height) && width > 0 &&
           height > 0;
}

} // namespace

// The camera's image size, read on its worker while the record's floating
// window takes no input; `use` gets it when it could be read, unless the
// camera is lost (its displays stay as they are) or the record was closed
// by then.
void COpticoreClientBase::ReadImageSize(ConnectedDevice* record,
                                        std::function<void(ConnectedDevice*, int64_t, int64_t)> use)
{
    if (record->lost)
        return;
    // Carries the answer from the worker to the second function below. `read` starts false, so a
    // failed read is told apart from a size.
    struct SSize
    {
        bool read = false;
        int64_t width = 0, height = 0;
    };
    // The function for the worker captures its own device object and not the record, because the
    // record may be deleted while the camera is being read.
    AskCameraFor(
        *record->floatingDock, record->device,
        [device = record->device] {
            SSize size;
            size.read = ReadCameraImageSize(device, size.width, size.height);
            return size;
        },
        [this, record, use = std::move(use)](const SSize& size) {
            // RemoveImgDialog may have deleted the record meanwhile, so the pointer is first
            // looked up in the list and dereferenced only if it is found. `lost` is tested again
            // because the connection can also drop during the read.
            const bool open = std::find(connectedDevices.begin(), connectedDevices.end(), record) !=
                              connectedDevices.end();
            if (size.read && open && !record->lost)
                use(record, size.width, size.height);
        });
}

// The record's floating display at the camera's image size, fitted below
// the height limit.
void COpticoreClientBase::FitFloatingDisplay(ConnectedDevice* record)
{
    // Returns before the size is known; the window changes later, or not at all if the read fails.
    ReadImageSize(record, [this](ConnectedDevice* sized, int64_t width, int64_t height) {
        double factor = 0;
        const QSize size = FloatingDisplaySize(width, height, &factor);
        // The resize below would make the event filter fit the box again and undo the factor just
        // set. The filter uses the flag up with the first resize event, and clearing it afterwards
        // covers a resize that sends none, as when the size is unchanged.
        suppressResize = true;
        if (factor > 0)
            sized->floatingBox->FitImageBox(factor);
        sized->floatingDock->resize(size);
        suppressResize = false;
        KeepFloatingDisplayPlaced(sized);
    });
}

// An image size fitted below the height limit (the factor 0 when it fits).
QSize COpticoreClientBase::FloatingDisplaySize(int64_t width, int64_t height, double* factor)
{
    *factor = 0;
    const double limit = FloatingLimit();
    // Only the height is limited. With a limit of 300, a 1600 x 1200 image gets the factor 0.25
    // and becomes 400 x 300, while a 4000 x 200 image keeps its size and the factor 0.
    if (limit > 0 && height > limit) {
        *factor = limit / double(height);
        width = int64_t(double(width) * *factor);
        height = int64_t(double(height) * *factor);
    }
    return QSize(int(width), int(height));
}

// Keeps one camera's toggle at a time in the toolbar and the menu. removeAction does not delete
// the outgoing action, which stays with its owner. floatingDisplayAction must be null or a living
// action, so whoever deletes it has to clear it.
void COpticoreClientBase::SwapFloatingAction(QAction* action)
{
    if (floatingDisplayAction) {
        viewToolBar->removeAction(floatingDisplayAction);
        viewMenu->removeAction(floatingDisplayAction);
    }
    floatingDisplayAction = action;
    viewToolBar->addAction(action);
    viewMenu->addAction(action);
}

// The panel that goes out stays a hidden child of the dock: its camera's
// record owns it.
void COpticoreClientBase::ShowImageProcessingPanel(CImageProcessingDlgBase* panel)
{
    // Set before the early return, so the current panel is right even when there is no scroll area
    // or the panel is already in it.
    currentImageProcessingDlg = panel;
    if (!imageProcessingScroll || imageProcessingScroll->widget() == panel)
        return;
    imageProcessingScroll->Show(panel, imageProcessingDock);
    ShareDockRoomSoon();
}

// Moves the highlight to the given panel, or removes it for null. The former panel is written to
// first, so highlightedPreviewPanel must be cleared whenever that panel is deleted.
void COpticoreClientBase::Highlight(QWidget* panel)
{
    if (highlightedPreviewPanel)
        highlightedPreviewPanel->setBackgroundRole(QPalette::NoRole);
    highlightedPreviewPanel = panel;
    if (panel) {
        panel->setBackgroundRole(QPalette::Highlight);
        // A child widget does not paint its own background by default, so without this the
        // highlight role would not be seen.
        panel->setAutoFillBackground(true);
    }
}

// Builds the displays of selectedDevice and makes them current. The record's imageProcessingDlg is
// not created here, and the functions using a record test it before use.
void COpticoreClientBase::BuildDisplays()
{
    const IDevice device = selectedDevice;
    const QString model = QString::fromStdString(device.GetModelName());
    const bool gev = device.GetDeviceType() == ovra_DEVICE_TYPE_GEV;
    const QString mac = CStringIPAddress::MACAddressToString(device.GetMacAddress());
    const QString ip = CStringIPAddress::IPAddressToString(device.GetIpAddress());
    QString title = model, caption = model;
    // The tip is rich text, so the names that come from the camera are escaped: a "<" in a
    // user-defined name is shown and not read as markup.
    QString tip = model.toHtmlEscaped();
    if (gev) {
        title += " - " + mac + " - " + ip;
        caption += " - " + mac;
        tip += "<br>" + mac + "<br>" + ip + "<br>" +
               QString::fromStdString(device.GetUserDefinedName()).toHtmlEscaped();
    } else if (device.GetDeviceType() == ovra_DEVICE_TYPE_U3V) {
        title += " - " + QString::fromStdString(device.GetSerialNumber());
    }

    auto* record = new ConnectedDevice;
    record->serialNumber = device.GetSerialNumber();
    record->device = device;

    record->floatingDock = new QDockWidget(title, this);
    record->floatingDock->installEventFilter(this);
    record->floatingDock->setObjectName("FloatingDisplay");
    record->floatingDock->setFloating(true);
    // Stays set when this function returns. The next resize event of a listed floating window
    // clears it, as do the functions that resize such a window.
    suppressResize = true;
    record->floatingBox = new CImageBox(record->floatingDock);
    record->floatingBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(record->floatingBox, &QWidget::customContextMenuRequested, this, &COpticoreClientBase::ShowContextMenu);
    record->floatingBox->SetFloating();
    record->floatingDock->setWidget(record->floatingBox);
    record->floatingDock->setAllowedAreas(Qt::NoDockWidgetArea);
    record->floatingDock->hide();
    // Changing the window flags hides a widget, so this is done while the window is hidden anyway.
    // Qt::Window makes it a window of its own.
    record->floatingDock->setWindowFlags(record->floatingDock->windowFlags() | Qt::Window);
    displaysMenu->addAction(record->floatingDock->toggleViewAction());
    displaysMenu->setEnabled(true);
    currentFloatingDock = record->floatingDock;
    connect(record->floatingBox, &CImageBox::doubleClickedWindow, this,
            &COpticoreClientBase::DoubleClickedFloatingWindow);
    connect(record->floatingBox, &CImageBox::clickedWindow, this, &COpticoreClientBase::ClickedFloatingWindow);

    record->previewBox = new CImageBox(nullptr);
    record->previewBox->installEventFilter(this);
    record->previewBox->Init(tip);
    connect(record->previewBox, &CImageBox::clickedPreview, this, &COpticoreClientBase::ClickedPreview);

    record->previewLayout = new QVBoxLayout;
    record->caption = new CElidedLabel(caption);
    record->caption->setMargin(0);
    // At most as wide as the panel, elided in a narrower dock rather than
    // holding the panel wider than the dock; as high as its font needs. Its
    // text is the window's text colour also on the highlighted panel.
    record->caption->setMaximumWidth(400);
    record->caption->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    record->caption->setForegroundRole(QPalette::WindowText);
    record->previewLayout->addWidget(record->caption);
    record->previewLayout->addWidget(record->previewBox);
    record->previewLayout->setContentsMargins(5, 5, 5, 5);
    record->previewPanel = new QWidget;
    // setLayout makes the caption and the preview box, created without a parent, children of the
    // panel. RemoveImgDialog has to delete them in an order that respects this.
    record->previewPanel->setLayout(record->previewLayout);
    record->previewPanel->installEventFilter(this);
    record->previewPanel->setMaximumSize(410, 420);
    Highlight(record->previewPanel);
    previewLayout->addWidget(record->previewPanel);

    record->floatingAction = new QAction(QIcon(":/images/FloatingDisplay.svg"), tr("&Floating Display Enable"), this);
    // Each camera's action has the same shortcut. It stays unambiguous because SwapFloatingAction
    // leaves just one of them in the menu and toolbar.
    record->floatingAction->setShortcut(QKeySequence(tr("Ctrl+F")));
    record->floatingAction->setStatusTip(tr("Show/Hide floating display for selected camera."));
    record->floatingAction->setCheckable(true);
    record->floatingAction->setChecked(false);
    record->floatingAction->setEnabled(true);
    connect(record->floatingAction, &QAction::toggled, this, &COpticoreClientBase::OnFloatDispEnableToggle);
    SwapFloatingAction(record->floatingAction);

    // Paired with DestroyBitmap in RemoveImgDialog. The bitmap holds no frame until ImageUpdate
    // copies one in, so its users check the data size first.
    imageProcApi.CreateBitmap(&record->bitmap);
    record->ipAddress = device.GetIpAddress();
    currentBitmap = record->bitmap;
    // Listed only now that its widgets and bitmap exist: ImageUpdate and the event filter walk
    // this list, and events sent during the building found no record to act on.
    connectedDevices.push_back(record);
    // The floating display takes the image's size when the camera has told it.
    FitFloatingDisplay(record);
}

// Points the main window's panel, toggle, floating window, highlight and bitmap at one camera.
// These have to change together, since OnFloatDispEnableToggle, for one, acts on
// currentFloatingDock and not on the action that was toggled. The image in the main view is not
// redrawn here.
void COpticoreClientBase::MakeCurrent(ConnectedDevice* record)
{
    if (record->imageProcessingDlg)
        ShowImageProcessingPanel(record->imageProcessingDlg);
    SwapFloatingAction(record->floatingAction);
    currentFloatingDock = record->floatingDock;
    Highlight(record->previewPanel);
    currentBitmap = record->bitmap;
    // Taken from the preview, so selecting a lost camera shows its mark in the main view too, and
    // selecting a working one removes it.
    imageBox->SetLostText(record->previewBox->LostText());
}

void COpticoreClientBase::CloseDisplaysOf(const std::string& serialNumber)
{
    for (auto it = connectedDevices.begin(); it != connectedDevices.end(); ++it) {
        if ((*it)->serialNumber == serialNumber) {
            // This erases the iterator's element, so the loop must not go on to ++it.
            RemoveImgDialog(it);
            return;
        }
    }
}

// Both displays get the last filtered image, also the one that was hidden
// (it is drawn only while shown), so either shows the same frame when opened.
void COpticoreClientBase::FreezeLostDisplays(ConnectedDevice* record)
{
    // From here on ImageUpdate skips the camera and RemoveImageDialog keeps its record.
    record->lost = true;
    if (record->imageProcessingDlg && record->bitmap.GetHandle() && record->bitmap.GetRawDataSize() != 0) {
        // Not displayImage, because the frames of the other cameras keep being written into that
        // one.
        QImage last;
        CopyToQImage(last, *record->imageProcessingDlg->GetFilteredImage());
        record->previewBox->SetImage(&last);
        record->floatingBox->SetImage(&last);
    }
}

// Writes the reason on the displays of each lost camera. It only sets texts, so it can be called
// again whenever a reason changes. A camera with no entry, or an empty one, gets "connection
// lost".
void COpticoreClientBase::ShowLostMarks()
{
    for (ConnectedDevice* record : connectedDevices) {
        if (!record->lost)
            continue;
        const auto kept = lostCameras.find(record->serialNumber);
        const bool known = kept != lostCameras.end() && !kept->second.isEmpty();
        const QString reason = known ? kept->second : tr("connection lost");
        const QString text = tr("Camera lost: %1").arg(reason);
        record->previewBox->SetLostText(text);
        record->floatingBox->SetLostText(text);
        // The highlighted panel tells which camera is the current one, and only that camera's mark
        // belongs on the main view.
        if (highlightedPreviewPanel == record->previewPanel)
            imageBox->SetLostText(text);
    }
}

// The state with no camera selected. The null currentFloatingDock makes the floating toggle do
// nothing, and the empty currentBitmap keeps ImageUpdate from filtering an old frame again.
void COpticoreClientBase::ResetToDefaultState()
{
    ShowImageProcessingPanel(defaultImageProcessingDlg);
    SwapFloatingAction(noFloatingDisplayAction);
    currentFloatingDock = nullptr;
    Highlight(nullptr);
    currentBitmap = TInterfaceBase<IImageBitmapInterface, void*>();
    imageBox->SetImage(nullptr);
    imageBox->SetLostText(QString());
    imageBox->update();
}

// Deletes a record with all its widgets and its bitmap. The iterator is invalid afterwards.
// Whichever record goes, the main view is emptied and the default panel shown.
void COpticoreClientBase::RemoveImgDialog(std::list<ConnectedDevice*>::iterator it)
{
    ConnectedDevice* record = *it;
    connectedDevices.erase(it);
    // The record is already off the list, and with the filters gone the hide and resize events
    // sent during the deletions do not reach eventFilter.
    for (QObject* watched : {static_cast<QObject*>(record->floatingDock), static_cast<QObject*>(record->previewBox),
                             static_cast<QObject*>(record->previewPanel)})
        watched->removeEventFilter(this);
    viewMenu->removeAction(record->floatingAction);
    viewToolBar->removeAction(record->floatingAction);
    displaysMenu->removeAction(record->floatingDock->toggleViewAction());
    if (displaysMenu->actions().isEmpty())
        displaysMenu->setEnabled(false);
    removeDockWidget(record->floatingDock);
    // Children go before their parents: the caption, layout and preview box before the panel, the
    // floating box before its dock. A parent deletes its children, so in the other order these
    // pointers would be deleted twice.
    delete record->caption;
    delete record->previewLayout;
    delete record->floatingBox;
    delete record->previewBox;
    delete record->previewPanel;
    highlightedPreviewPanel = nullptr;
    delete record->floatingAction;
    floatingDisplayAction = nullptr;
    // Before the deletion below, so that neither currentImageProcessingDlg nor the scroll area is
    // left with the deleted panel.
    ShowImageProcessingPanel(defaultImageProcessingDlg);
    delete record->imageProcessingDlg;
    // The floating window goes too: one top-level window per connect would
    // otherwise stay behind.
    delete record->floatingDock;
    // The context menu and zoom slots use this pointer without looking it up in the list, so it
    // must not outlive the record.
    if (clickedFloatingDevice == record)
        clickedFloatingDevice = nullptr;
    imageProcApi.DestroyBitmap(record->bitmap);
    // It may refer to the bitmap just destroyed. Emptied, it fails the handle check in
    // ImageUpdate.
    currentBitmap = TInterfaceBase<IImageBitmapInterface, void*>();
    imageBox->SetImage(nullptr);
    imageBox->SetLostText(QString());
    imageBox->update();
    delete record;
}

// Removes every record whose camera is no longer connected, including those
// whose camera left the library's list altogether; a lost camera's displays
// stay until the user closes them or the camera is connected again.
void COpticoreClientBase::RemoveImageDialog()
{
    const auto devices = cameraApi.GetAllDevices();
    for (auto it = connectedDevices.begin(); it != connectedDevices.end();) {
        bool connected = false;
        for (const IDevice& device : devices) {
            // Matched by serial number, and the camera must also be connected: being in the
            // library's list is not enough to keep the displays.
            if (device.GetSerialNumber() == (*it)->serialNumber && device.IsConnected()) {
                connected = true;
                break;
            }
        }
        if (connected || (*it)->lost) {
            ++it;
        } else {
            // Taken before the removal: erasing from a std::list invalidates only the iterator of
            // the erased element, so `next` stays usable.
            auto next = std::next(it);
            RemoveImgDialog(it);
            it = next;
        }
    }
}

// Reacts to events of the docks, previews and floating windows but swallows none: each one is
// passed on to QMainWindow at the end. A break leaves only the loop over the records, so the Show
// and Hide steps below still run.
bool COpticoreClientBase::eventFilter(QObject* watched, QEvent* event)
{
    // Tabbed, the panel may be the one in front.
    if ((watched == propertiesDock || watched == imageProcessingDock) && event->type() == QEvent::Resize)
        DockColumnResized();
    for (ConnectedDevice* record : connectedDevices) {
        // A press on another camera's panel does not switch the camera here, it selects the
        // camera's row in the device tree. The cast gives null for rows that carry no device, and
        // those are passed over.
        if (event->type() == QEvent::MouseButtonPress && watched == record->previewPanel &&
            record->device != selectedDevice) {
            for (int i = 0; i < deviceTree->topLevelItemCount(); ++i) {
                auto* row = dynamic_cast<TTreeWidgetItem<IDevice>*>(deviceTree->topLevelItem(i));
                if (row && row->Payload() == record->device)
                    deviceTree->setCurrentItem(row);
            }
            break;
        }
        if (event->type() == QEvent::Resize) {
            if (watched == record->floatingDock) {
                // The flag covers a single event: the resize made by the program is let through,
                // and the next one, such as the user dragging the border, fits the image again.
                if (suppressResize)
                    suppressResize = false;
                else
                    record->floatingBox->ResizeImageBox();
                break;
            }
            if (watched == record->previewBox) {
                record->previewBox->ResizeImageBox();
                break;
            }
        }
    }
    // Only the first showing places the window. `placed` is set then, so a window that is hidden
    // and opened again stays where the user left it.
    if (event->type() == QEvent::Show) {
        for (ConnectedDevice* record : connectedDevices)
            if (watched == record->floatingDock && !record->placed)
                PlaceFloatingDisplay(record);
    }
    // Keeps the toggle in step when the window is shown or closed by other means than the toggle.
    // The guard stops setChecked from coming back through OnFloatDispEnableToggle as another show
    // or hide.
    if (!showHideGuard && (event->type() == QEvent::Hide || event->type() == QEvent::Show)) {
        showHideGuard = true;
        for (ConnectedDevice* record : connectedDevices) {
            if (watched == record->floatingDock)
                record->floatingAction->setChecked(event->type() == QEvent::Show);
        }
        showHideGuard = false;
    }
    return QMainWindow::eventFilter(watched, event);
}

void COpticoreClientBase::ShowContextMenu(QPoint pos)
{
    // The entries act on the window clicked last, so until ClickedFloatingWindow has recorded one
    // there is no menu.
    if (!clickedFloatingDevice)
        return;
    QMenu menu;
    menu.addAction(QIcon(":/images/ZoomDefault.svg"), tr("Reset to default"), this,
                   &COpticoreClientBase::FloatDisplayZoomDefault);
    menu.addAction(QIcon(":/images/ZoomReset.svg"), tr("Reset to 1:1"), this,
                   &COpticoreClientBase::FloatDisplayZoomReset);
    menu.addAction(QIcon(":/images/ZoomFitToImage.svg"), tr("Fit image to window"), this,
                   &COpticoreClientBase::FloatDisplayFitImage);
    menu.addAction(QIcon(":/images/Save.svg"), tr("Save image to file"), this,
                   &COpticoreClientBase::FloatDisplaySaveImage);
    // exec returns only when the menu is closed, so the local menu lives as long as it is needed.
    menu.exec(clickedFloatingDevice->floatingDock->mapToGlobal(pos));
}

// Previews stand in a row in a top or bottom dock and in a column in a side dock.
void COpticoreClientBase::ChangeAreaPreview(Qt::DockWidgetArea area)
{
    const QBoxLayout::Direction direction = (area == Qt::TopDockWidgetArea || area == Qt::BottomDockWidgetArea)
                                                ? QBoxLayout::LeftToRight
                                                : QBoxLayout::TopToBottom;
    if (previewLayout->direction() != direction)
        previewLayout->setDirection(direction);
}

void COpticoreClientBase::PreviewFloatingChanged(bool state)
{
    // A floating panel shows its previews in a row. Nothing is done when it docks again: the
    // direction then depends on the area, which ChangeAreaPreview handles.
    if (state && previewLayout->direction() != QBoxLayout::LeftToRight)
        previewLayout->setDirection(QBoxLayout::LeftToRight);
}

// A click on the image box itself, while the event filter handles a press on the panel around it.
// Both switch the camera by selecting its row in the device tree.
void COpticoreClientBase::ClickedPreview(QWidget* widget)
{
    for (ConnectedDevice* record : connectedDevices) {
        if (record->previewBox != widget)
            continue;
        if (record->device == selectedDevice)
            return;
        for (int i = 0; i < deviceTree->topLevelItemCount(); ++i) {
            auto* row = dynamic_cast<TTreeWidgetItem<IDevice>*>(deviceTree->topLevelItem(i));
            if (row && row->Payload() == record->device)
                deviceTree->setCurrentItem(row);
        }
        return;
    }
}

// Remembers the record for the context menu and the zoom slots, which get no widget of their own.
// An unknown widget leaves the former choice in place.
void COpticoreClientBase::ClickedFloatingWindow(QWidget* widget)
{
    for (ConnectedDevice* record : connectedDevices) {
        if (record->floatingBox == widget)
            clickedFloatingDevice = record;
    }
}

void COpticoreClientBase::DoubleClickedFloatingWindow(QWidget* widget)
{
    for (ConnectedDevice* record : connectedDevices) {
        if (record->floatingDock == widget && record->floatingDock->isWindow()) {
            // Acts on clickedFloatingDevice and not on the record found here, so it relies on
            // ClickedFloatingWindow having run first.
            FloatDisplayZoomDefault();
            return;
        }
    }
}

void COpticoreClientBase::PlaceFloatingDisplay(ConnectedDevice* record)
{
    record->placed = true;
    // The main window has no handle until its native window is created; until then the primary
    // screen is used.
    QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QWidget* dock = record->floatingDock;
    // Before the window manager has framed it the frame is the widget.
    const QSize size = dock->frameGeometry().size().expandedTo(dock->size());
    // The rectangle is turned into global coordinates, because the screen area and the window
    // frame it is compared with are global too.
    const QWidget* view = centralWidget() ? centralWidget() : imageBox;
    const QRect image(view->mapToGlobal(QPoint(0, 0)), view->size());
    // The place can be smaller than asked for. If the frame is 660 x 520 and the place 600 x 500,
    // a dock of 640 x 480 is reduced by the same 60 and 20 to 580 x 460.
    const QRect place = FloatingDisplayPlace(screen->availableGeometry(), frameGeometry(), image, size);
    // Kept so that KeepFloatingDisplayPlaced can tell whether the window still stands where it was
    // put or has been moved.
    record->placedAt = place.topLeft();
    dock->move(record->placedAt);
    // Made smaller to stay off the image: the frame keeps its margins. The
    // resize fits the image to the new size (the event filter).
    if (place.size() != size)
        dock->resize(dock->size() - (size - place.size()));
    // The image opens whole, not at 1:1 from its top-left corner; before its
    // first frame the box fits that frame.
    if (record->floatingBox->HasImage())
        record->floatingBox->ResizeImageBox();
    else
        record->floatingBox->FitNextImage();
}

// Placed before its size was known, or before the window's docks took their
// room: placed again, unless the user has moved it since.
void COpticoreClientBase::KeepFloatingDisplayPlaced(ConnectedDevice* record)
{
    // A window not yet placed is left to its first Show event, and a hidden one is not touched.
    if (record->placed && record->floatingDock->isVisible() && record->floatingDock->pos() == record->placedAt)
        PlaceFloatingDisplay(record);
}

void COpticoreClientBase::KeepFloatingDisplaysPlaced()
{
    for (ConnectedDevice* record : connectedDevices)
        KeepFloatingDisplayPlaced(record);
}

void COpticoreClientBase::OnFloatDispEnableToggle(bool toggle)
{
    if (showHideGuard)
        return;
    // setVisible sends its Show or Hide event to the event filter at once, and the guard keeps the
    // filter from setting the action again. Placing is not under the guard, so a window opened by
    // the toggle is still placed on its first showing.
    showHideGuard = true;
    if (currentFloatingDock)
        currentFloatingDock->setVisible(toggle);
    showHideGuard = false;
}

void COpticoreClientBase::FloatDisplayZoomDefault()
{
    if (clickedFloatingDevice)
        FitFloatingDisplay(clickedFloatingDevice);
}

void COpticoreClientBase::FloatDisplayZoomReset()
{
    if (!clickedFloatingDevice)
        return;
    // Unlike the default zoom this applies no height limit: the window gets the full image size in
    // pixels, even if it is larger than the screen.
    ReadImageSize(clickedFloatingDevice, [this](ConnectedDevice* record, int64_t width, int64_t height) {
        suppressResize = true;
        record->floatingDock->resize(int(width), int(height));
        // Called directly, because a window that already has this size gets no resize event and
        // its box would not be fitted.
        record->floatingBox->ResizeImageBox();
        suppressResize = false;
    });
}

void COpticoreClientBase::FloatDisplayFitImage()
{
    if (!clickedFloatingDevice)
        return;
    // The box is fitted to the window first and the window then takes its size from the box. In
    // the other order the window would take the size from before the fit.
    clickedFloatingDevice->floatingBox->ResizeImageBox();
    ResizeFloatingDisplay();
}

void COpticoreClientBase::ResizeFloatingDisplay()
{
    if (!clickedFloatingDevice)
        return;
    int x = 0, y = 0;
    clickedFloatingDevice->floatingBox->GetXAndY(x, y);
    // The box already has the size wanted, so the event filter must not fit it again during this
    // resize.
    suppressResize = true;
    clickedFloatingDevice->floatingDock->resize(x, y);
    suppressResize = false;
}

} // namespace ovra
