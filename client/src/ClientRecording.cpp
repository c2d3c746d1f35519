// Recording: every frame of the selected camera, while the record action is
// checked, becomes one file named after the camera and a running number.
// Saving one image, with the question when its depth would be lost, and
// opening an image file into the central display.
#include "COpticoreClientBase.h"

#include "CCameraWorker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStatusTipEvent>

#include <algorithm>
#include <cstring>
#include <memory>

#include "BoundedFile.h"
#include "CAsk.h"
#include "CFileChooser.h"
#include "CImageFileWriter.h"
#include "CImageSavingDlg.h"
#include "CopyToQImage.h"

namespace ovra {

namespace {

const char* const kImageFilter = "Image files (*.bmp *.jpg *.tif *.tiff *.png)";
// Saving also offers one filter per format, whose extension a name without
// one receives.
const char* const kSaveFormatFilters = ";;BMP (*.bmp);;JPEG (*.jpg);;TIFF (*.tif);;PNG (*.png)";
// The extensions the library's image writer knows (it goes by the exact text).
const char* const kWrittenSuffixes[] = {"bmp", "jpg", "jpeg", "tif", "tiff", "png"};

bool IsWrittenSuffix(const QString& suffix)
{
    for (const char* known : kWrittenSuffixes)
        if (suffix == QLatin1String(known))
            return true;
    return false;
}

// A name without an extension gets the first one of the chosen filter.
QString WithFilterSuffix(const QString& name, const QString& filter)
{
    if (name.isEmpty() || !QFileInfo(name).suffix().isEmpty())
        return name;
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(filter);
    return match.hasMatch() ? name + '.' + match.captured(1) : name;
}

// Why a write to this name failed, or cannot succeed (empty: no reason known
// beforehand).
QString SaveFailureReason(const QString& name, bool tried)
{
    const QFileInfo file(name);
    if (!IsWrittenSuffix(file.suffix())) {
        QStringList known;
        for (const char* suffix : kWrittenSuffixes)
            known << QLatin1Char('.') + QLatin1String(suffix);
        return QCoreApplication::translate("ovra::COpticoreClientBase",
                                           "The extension \"%1\" is not an image format that can be written; use one "
                                           "of %2 (lower case).")
            .arg(file.suffix().isEmpty() ? QString() : QLatin1Char('.') + file.suffix(),
                 known.join(QStringLiteral(", ")));
    }
    if (!tried)
        return QString();
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        return QCoreApplication::translate("ovra::COpticoreClientBase", "The folder %1 does not exist.")
            .arg(folder.filePath());
    if (!folder.isWritable())
        return QCoreApplication::translate("ovra::COpticoreClientBase", "The folder %1 cannot be written.")
            .arg(folder.filePath());
    return QCoreApplication::translate("ovra::COpticoreClientBase",
                                       "The image writer could not encode or write the file (see the Log).");
}
// How long the recording's start message stays in the status bar.
constexpr int kRecordingStartShownMs = 15000;
// Far above any camera frame, far below what exhausts memory.
constexpr qint64 kMaxOpenedImageFile = 512 * 1024 * 1024;

// A bitmap of the library that goes with the scope.
class CScopedBitmap
{
public:
    explicit CScopedBitmap(const TInterfaceBase<IImageProcAPIInterface, void*>& api) : m_api(api)
    {
        m_api.CreateBitmap(&m_bitmap);
    }
    ~CScopedBitmap() { m_api.DestroyBitmap(m_bitmap); }
    CScopedBitmap(const CScopedBitmap&) = delete;
    CScopedBitmap& operator=(const CScopedBitmap&) = delete;
    const TInterfaceBase<IImageBitmapInterface, void*>& Get() const { return m_bitmap; }

private:
    TInterfaceBase<IImageProcAPIInterface, void*> m_api;
    TInterfaceBase<IImageBitmapInterface, void*> m_bitmap;
};

// The image's rows into the bitmap as the given pixel format; the colour
// table of an indexed image is not used (indices are grey values).
void FillBitmap(const TInterfaceBase<IImageBitmapInterface, void*>& bitmap, const QImage& image, uint32_t pixelType,
                int bytesPerPixel)
{
    const int padding = image.bytesPerLine() - bytesPerPixel * image.width();
    if (!bitmap.Resize(pixelType, uint32_t(image.width()), uint32_t(image.height()), uint32_t(padding), 0)) {
        bitmap.Reset();
        return;
    }
    const size_t rowBytes = std::min<size_t>(size_t(image.bytesPerLine()), bitmap.GetLineSize());
    for (int y = 0; y < image.height(); ++y)
        if (uint8_t* row = bitmap.GetRawData(uint32_t(y)))
            std::memcpy(row, image.constScanLine(y), rowBytes);
}

// 10- and 12-bit Bayer samples in 16-bit words, which "changebitdepth"
// copies unchanged, as 8-bit Bayer of the same order (the highest 8 bits of
// each sample). False for other formats.
bool BayerWordsToEightBit(const TInterfaceBase<IImageBitmapInterface, void*>& input,
                          const TInterfaceBase<IImageBitmapInterface, void*>& output)
{
    using namespace pixel;
    uint32_t type = 0, width = 0, height = 0;
    input.GetPixelType(type);
    input.GetSize(width, height);
    int shift = 0;
    uint32_t order = 0;
    if (type >= BayerGR10 && type <= BayerBG10) {
        shift = 2;
        order = type - BayerGR10;
    } else if (type >= BayerGR12 && type <= BayerBG12) {
        shift = 4;
        order = type - BayerGR12;
    } else {
        return false;
    }
    if (size_t(input.GetLineSize()) < size_t(width) * 2 || !output.Resize(BayerGR8 + order, width, height, 0, 0))
        return false;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = input.GetRawData(y);
        uint8_t* out = output.GetRawData(y);
        if (!in || !out)
            return false;
        for (uint32_t x = 0; x < width; ++x)
            out[x] = uint8_t((uint32_t(in[2 * x]) | uint32_t(in[2 * x + 1]) << 8) >> shift);
    }
    return true;
}

} // namespace

void COpticoreClientBase::OnRecordPathChange(QString path)
{
    recordFolder = path;
    RestartRecordNumbering();
}

void COpticoreClientBase::RestartRecordNumbering()
{
    recordCounter = 0;
    recordNumberingFor.clear(); // looked up again before the next file
}

void COpticoreClientBase::OnRecordFormatChange(int format)
{
    recordFormat = format;
    recordExtension = CImageFileWriter::RecordExtension(format).toStdString();
    RestartRecordNumbering();
}

// BMP and JPEG files hold 8 bits a sample: a deeper image would make every
// write fail. Judged by the filtered image the recording would write, or
// before the first one by the camera's format when the display loop makes
// it deeper (10 and 12 bits become 16).
QString COpticoreClientBase::RecordFormatRefusal() const
{
    const QString extension = QString::fromStdString(recordExtension);
    if (!currentImageProcessingDlg || CImageFileWriter::KeepsDeepImages(extension))
        return QString();
    uint32_t pixelType = 0;
    const Bitmap* filtered = currentImageProcessingDlg->GetFilteredImage();
    if (filtered && filtered->GetHandle() && filtered->GetRawDataSize() > 0)
        filtered->GetPixelType(pixelType);
    else if (NeedsBitDepthChange(currentImageProcessingDlg->PixelType()))
        pixelType = currentImageProcessingDlg->PixelType();
    if (pixelType == 0 || CImageFileWriter::IsEightBit(pixelType))
        return QString();
    // The depth the camera sends, not the 16 bits its samples are shown in.
    uint32_t cameraType = 0;
    if (const ConnectedDevice* record = FindRecord(selectedSerial.toStdString()); record && record->bitmap.GetHandle())
        record->bitmap.GetPixelType(cameraType);
    return tr("%1 files hold 8 bits a sample, and the camera's images are %2 bits deep: record as TIFF or PNG "
              "(Image Saving), or set the camera to an 8-bit pixel format.")
        .arg(extension.mid(1).toUpper())
        .arg(ovra_PixelFormat_SampleDepth(cameraType != 0 ? cameraType : pixelType));
}

// Where the files go and how fast they fill the disk: a recording of full
// frames uses hundreds of megabytes a minute. The rate is the last image's
// size at the measured frame rate (BMP and TIFF files are about that size;
// PNG and JPEG less).
void COpticoreClientBase::TellRecordingStart()
{
    QString text = tr("Recording into %1").arg(QDir::toNativeSeparators(recordFolder));
    const Bitmap* last = currentImageProcessingDlg ? currentImageProcessingDlg->GetFilteredImage() : nullptr;
    const double fps = currentImageProcessingDlg ? currentImageProcessingDlg->SnapSpeed() : 0;
    if (last && last->GetHandle() && last->GetRawDataSize() > 0 && fps > 0) {
        const double megabytes = double(last->GetRawDataSize()) / 1e6;
        text += tr(": about %1 MB a second (%2 MB a frame, %3 frames a second).")
                    .arg(megabytes * fps, 0, 'f', 1)
                    .arg(megabytes, 0, 'f', 2)
                    .arg(fps, 0, 'f', 2);
    } else {
        text += '.';
    }
    statusBar()->showMessage(text, kRecordingStartShownMs);
    recordingStartMessage = text;
    recordingStartShown.start();
}

bool COpticoreClientBase::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(event)->tip().isEmpty() &&
        !recordingStartMessage.isEmpty() && recordingStartShown.isValid()) {
        const qint64 left = kRecordingStartShownMs - recordingStartShown.elapsed();
        if (left > 0) {
            statusBar()->showMessage(recordingStartMessage, int(left));
            return true;
        }
        recordingStartMessage.clear();
    }
    return QMainWindow::event(event);
}

void COpticoreClientBase::OnRecordButtonPress()
{
    // Stopping and starting again continues the numbering.
    const bool starting = recordAction->isChecked();
    if (starting && !recording) {
        if (const QString refusal = RecordFormatRefusal(); !refusal.isEmpty()) {
            recordAction->setChecked(false);
            Tell({QMessageBox::Warning, tr("Recording"), tr("The recording was not started. ") + refusal,
                  Qt::PlainText});
            return;
        }
    }
    if (!starting && recording) {
        recordingStartMessage.clear();
        const size_t lost = recordWriter->NotWritten();
        if (lost > 0)
            LogViewerError(QString(),
                           tr("Recording stopped; %n frame(s) of the camera were not written.", nullptr, int(lost)));
    }
    if (starting) {
        recordWriter->ResetCounts();
        TellRecordingStart();
        // A single save afterwards starts where the recorded images go.
        lastImageFolder = recordFolder;
    }
    recording = starting;
    if (starting) {
        recordWriteFailing = false;
        recordFailureLabel->SetStatus(QString());
    }
    ShowRecordLoss();
}

// Every frame the camera delivered while recording is handed to the writer
// once: the one the display loop filtered as it is, any other filtered now.
// A frame the writer has no room for is counted, never replaced by a copy of
// an earlier one.
void COpticoreClientBase::SaveImageToPC(bool display, bool filtered, ConnectedDevice* record,
                                        const TInterfaceBase<IImageInfoInterface, void*>& image)
{
    if (!record->imageProcessingDlg)
        return;
    if (!filtered) {
        imageProcApi.ExecuteAlgorithm(copyAlgorithm, image, record->bitmap, TInterfaceBase<IParamsInterface, void*>(),
                                      TInterfaceBase<IResultsInterface, void*>());
        currentBitmap = record->bitmap;
        // With the display on the frame goes the display's way (deep
        // formats to 16 bits), so one recording holds one kind of file.
        record->imageProcessingDlg->DoFilterImage(display ? CnvToStdPixelFormat(record->bitmap) : record->bitmap);
    }
    const QString serial = QString::fromStdString(record->serialNumber);
    const QString extension = QString::fromStdString(recordExtension);
    ContinueRecordNumbering(serial, extension);
    const QString name = CImageFileWriter::RecordFileName(recordFolder, serial, recordCounter, extension);
    if (recordWriter->Enqueue(*record->imageProcessingDlg->GetFilteredImage(), name, serial))
        ++recordCounter;
    const std::vector<QString> failures = recordWriter->TakeFailures();
    // One row per recording that fails, not one per lost frame.
    if (!failures.empty() && !recordWriteFailing) {
        QString reason = RecordFormatRefusal();
        if (reason.isEmpty())
            reason = SaveFailureReason(failures.front(), true);
        const QString text = tr("Recording could not write the image file %1; frames are being lost.")
                                 .arg(failures.front());
        LogViewerError(serial, text);
        // Where the user looks, not only in the log (hidden by default).
        recordFailureLabel->SetStatus(text + ' ' + reason);
        recordWriteFailing = true;
    }
}

// The running number restarts at 0 with the viewer and with a new folder or
// format, but an earlier recording's files stay: the numbering goes on after
// the highest of this camera's files of this format in the folder (looked up
// once for each camera, folder and format, not for every frame), and after
// any number the writer had to move a frame to because its name was taken.
void COpticoreClientBase::ContinueRecordNumbering(const QString& serial, const QString& extension)
{
    const QString numbered = CImageFileWriter::RecordFileName(recordFolder, serial, 0, extension);
    if (numbered != recordNumberingFor) {
        recordNumberingFor = numbered;
        recordCounter = std::max(recordCounter,
                                 CImageFileWriter::FirstFreeRecordNumber(recordFolder, serial, extension));
    }
    recordCounter = std::max(recordCounter, recordWriter->TakeNumberAfterMove());
}

// Of the selected camera only: the recording follows the selection, and a
// count of another camera's frames would read as this one's.
void COpticoreClientBase::ShowRecordLoss()
{
    // By the serial number kept at the selection: a search under way may
    // have freed the selected device's handle, and this runs every pass.
    const size_t lost = selectedSerial.isEmpty() ? 0 : recordWriter->NotWritten(selectedSerial);
    if (!recordLossLabel)
        return;
    // After the recording has ended the count is that recording's, until
    // the next one starts from 0.
    if (recording) {
        recordLossLabel->setText(tr("Frames not written: %1").arg(lost));
        recordLossLabel->setToolTip(tr("Frames of this recording that could not be written."));
    } else {
        recordLossLabel->setText(tr("Frames not written: %1 (last recording)").arg(lost));
        recordLossLabel->setToolTip(
            tr("Frames of the last recording that could not be written; cleared when the next recording starts."));
    }
    recordLossLabel->setVisible(lost > 0);
    recordFailureLabel->setVisible(lost > 0 && !recordFailureLabel->FullText().isEmpty());
}

void COpticoreClientBase::OnImageSavingDlgOpen()
{
    imageSavingDlg->show();
}

// The recorded camera is asked whether it acquires; the change waits for the
// answer (and, when it acquires, for the user's) and is made again then.
bool COpticoreClientBase::ShouldStopRecording()
{
    if (!recording || recordingChangeAllowed) {
        recordingChangeAllowed = false;
        return true;
    }
    const IDevice camera = imageSavingDlg->GetConnectedModel();
    if (!camera.GetHandle() || !camera.IsConnected())
        return true;
    if (recordingQuestionOut)
        return false;
    recordingQuestionOut = true;
    auto acquiring = std::make_shared<bool>(false); // unreadable: not acquiring
    AskCamera(
        *this, camera,
        [camera, acquiring] {
            if (!camera.GetBooleanNodeValue("AcquisitionStatus", *acquiring))
                *acquiring = false;
        },
        [this, acquiring] {
            recordingQuestionOut = false;
            if (*acquiring && !ConfirmStopRecording())
                return;
            recordingChangeAllowed = true;
            UpdateDeviceActions();
        });
    return false;
}

bool COpticoreClientBase::ConfirmStopRecording()
{
    const bool stop = CAsk::Confirm(nullptr, {QMessageBox::Information, tr("Stop image saving"),
                                              tr("Do you really want to change a device and stop image recording?"),
                                              Qt::PlainText});
    if (!stop) {
        // Put the recorded camera back without a second selection change.
        disconnect(deviceTree, &QTreeWidget::itemSelectionChanged, this, &COpticoreClientBase::UpdateDeviceActions);
        disconnect(deviceTree, &QTreeWidget::currentItemChanged, this, &COpticoreClientBase::RollbackDevice);
        if (previousItem)
            deviceTree->setCurrentItem(previousItem);
        connect(deviceTree, &QTreeWidget::itemSelectionChanged, this, &COpticoreClientBase::UpdateDeviceActions,
                Qt::UniqueConnection);
        connect(deviceTree, &QTreeWidget::currentItemChanged, this, &COpticoreClientBase::RollbackDevice,
                Qt::UniqueConnection);
        return false;
    }
    RestartRecordNumbering();
    recordAction->setChecked(false);
    recording = false;
    return true;
}

void COpticoreClientBase::OnSaveImage()
{
    const TInterfaceBase<IImageBitmapInterface, void*> none;
    SaveImage(currentImageProcessingDlg ? *currentImageProcessingDlg->GetFilteredImage() : none,
              currentImageProcessingDlg, true);
}

void COpticoreClientBase::FloatDisplaySaveImage()
{
    // The frame as the camera sent it, before filtering.
    SaveImage(clickedFloatingDevice ? clickedFloatingDevice->bitmap : TInterfaceBase<IImageBitmapInterface, void*>(),
              nullptr, true);
}

bool COpticoreClientBase::SaveImage(const TInterfaceBase<IImageBitmapInterface, void*>& bitmap,
                                    CImageProcessingDlgBase* dock, bool ask)
{
    (void)dock;
    if (!bitmap.GetHandle() || bitmap.GetRawDataSize() == 0) {
        CAsk::Show(nullptr, {QMessageBox::NoIcon, tr("Saving image..."), tr("Error: Nothing to save."), Qt::PlainText});
        return false;
    }
    // The guard is only ever held further down this thread's stack (a
    // nested event loop of the device handling): waiting would never end.
    if (!deviceHandlingFree) {
        LogViewerError(QString(), tr("The image was not saved: the camera selection is changing."));
        return false;
    }
    deviceHandlingFree = false;
    imageProcApi.ExecuteAlgorithm(copyAlgorithm, bitmap, bitmaps[2], TInterfaceBase<IParamsInterface, void*>(),
                                  TInterfaceBase<IResultsInterface, void*>());
    deviceHandlingFree = true;
    if (ask) {
        QString filter;
        SFileRequest request{SFileRequest::Save, tr("Save image"), lastImageFolder,
                             tr(kImageFilter) + QLatin1String(kSaveFormatFilters)};
        request.selectedFilter = &filter;
        const QString name = CFileChooser::Choose(this, request);
        if (!name.isEmpty())
            lastImageFolder = QFileInfo(name).absolutePath();
        SaveImage(WithFilterSuffix(name, filter.isEmpty() ? tr(kImageFilter) : filter));
    }
    return true;
}

void COpticoreClientBase::SaveImage(const QString& fileName)
{
    if (fileName.isEmpty())
        return;
    const auto refuse = [&](const QString& reason) {
        Tell({QMessageBox::Warning, baseTitle + tr(" warning..."),
              tr("Could not save image to file name: \n") + fileName + "\n\n" + reason, Qt::PlainText});
    };
    // A name the writer cannot take is refused before anything is asked.
    if (const QString reason = SaveFailureReason(fileName, false); !reason.isEmpty()) {
        refuse(reason);
        return;
    }
    const TInterfaceBase<IImageBitmapInterface, void*>& snapshot = bitmaps[2];
    uint32_t pixelType = 0;
    snapshot.GetPixelType(pixelType);
    std::unique_ptr<CScopedBitmap> eightBit;
    if (!CImageFileWriter::IsEightBit(pixelType) && !CImageFileWriter::KeepsDeepImages(fileName)) {
        // Saved as it is, the image would fail in every such format: only
        // the lowered depth is offered, and chosen by Enter.
        SAskRequest question{QMessageBox::NoIcon, QString(),
                             tr("%1 files hold 8 bits a sample, and this image is %2 bits deep. Save it with its bit "
                                "depth lowered to 8, or cancel and save it as TIFF or PNG to keep every bit.")
                                 .arg(QFileInfo(fileName).suffix().toUpper())
                                 .arg(ovra_PixelFormat_SampleDepth(pixelType)),
                             Qt::PlainText};
        question.informativeText = tr("Do you want to continue?");
        question.buttons = {{tr("Save as 8bit"), QMessageBox::YesRole}, {tr("Cancel"), QMessageBox::NoRole}};
        question.defaultButton = 0;
        question.escapeButton = 1;
        switch (CAsk::Choose(nullptr, question)) {
        case 0:
            eightBit = std::make_unique<CScopedBitmap>(imageProcApi);
            if (!BayerWordsToEightBit(snapshot, eightBit->Get())) {
                bitDepthParams.SetIntegerNodeValue("BitDepth", 8);
                imageProcApi.ExecuteAlgorithm(bitDepthAlgorithm, snapshot, eightBit->Get(), bitDepthParams,
                                              TInterfaceBase<IResultsInterface, void*>());
            }
            break;
        default: return;
        }
    }
    const CImageFileWriter writer(imageProcApi, fileSaveAlgorithm, fileSaveParams);
    if (!writer.Write(eightBit ? eightBit->Get() : snapshot, fileName))
        refuse(SaveFailureReason(fileName, true));
}

void COpticoreClientBase::OnOpenImage()
{
    const QString name = CFileChooser::Choose(
        this, {SFileRequest::Open, tr("Load image"), lastImageFolder, tr(kImageFilter)});
    if (name.isEmpty())
        return;
    lastImageFolder = QFileInfo(name).absolutePath();
    QByteArray bytes;
    QString reason;
    QImage image;
    if (!ReadBoundedFile(name, kMaxOpenedImageFile, bytes, reason)) {
        LogViewerError(QString(), tr("Could not open the image file %1: %2.").arg(name, reason));
    } else {
        image = QImage::fromData(bytes);
        if (image.isNull())
            reason = tr("its content is not an image in a format the viewer reads (BMP, JPEG, TIFF, PNG), or the file "
                        "is damaged");
    }
    const TInterfaceBase<IImageBitmapInterface, void*>& opened = bitmaps[0];
    switch (image.format()) {
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8: // how Qt 5 reads grey PNG and JPEG files
        FillBitmap(opened, image, pixel::Mono8, 1);
        break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: FillBitmap(opened, image, pixel::BGRA8Packed, 4); break;
    default:
        opened.Reset();
        if (!image.isNull())
            reason = tr("its pixel layout (%1 bits per pixel) is not one the viewer shows; it shows 8-bit grey and "
                        "24- or 32-bit colour images")
                         .arg(image.depth());
        break;
    }
    if (!reason.isEmpty())
        Tell({QMessageBox::Warning, baseTitle + tr(" warning..."),
              tr("Could not open the image file %1: %2.").arg(name, reason), Qt::PlainText});
    currentBitmap = opened;
    ShowImage(true, nullptr);
}

} // namespace ovra
