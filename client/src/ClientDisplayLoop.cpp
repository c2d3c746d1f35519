// The display loop: one call per pacing period empties the cameras' queues
// within a 20 ms budget, shows the newest frame of each camera and keeps the
// rates and the status bar.
#include "COpticoreClientBase.h"

#include "CopyToQImage.h"

#include <QTimer>

#include <cstdio>

namespace ovra {

namespace {

// Checked only at the start of a round over the cameras. A round that has begun is finished, so a
// call can last longer than this.
constexpr qint64 kPassBudgetMs = 20;

} // namespace

// Each round takes at most one image from each camera, so a long queue on one does not hold up the
// others. The rounds end when one finds no image, or with the first round begun after the budget
// is spent.
void COpticoreClientBase::ImageUpdate()
{
    imageShown = false;
    const bool display = displayEnableAction->isChecked();
    passTimer.start();
    // The statistics are updated at most once a call, from the first image of the selected camera,
    // however many are queued.
    bool statisticsDue = true;
    bool anyImage = false;
    bool lastPass = false;
    do {
        // A round begun at 21 ms is the last, one begun at 20 ms is not. In the last round each
        // camera's image is shown even if newer ones wait behind it, so a camera that always has a
        // backlog still gets a fresh picture.
        lastPass = passTimer.elapsed() > kPassBudgetMs;
        anyImage = false;
        for (ConnectedDevice* record : connectedDevices) {
            TInterfaceBase<IImageInfoInterface, void*> image;
            // A lost camera's displays keep their last image.
            if (record->lost || !record->device.GetImageInfo(&image))
                continue;
            const bool selected = record->device == selectedDevice;
            const bool restart = record->imageProcessingDlg && record->imageProcessingDlg->ShouldFiltersRestart();
            bool filtered = false; // this frame, for the recording
            if (display) {
                if (selected && statisticsDue && record->imageProcessingDlg) {
                    record->imageProcessingDlg->UpdateStats(image);
                    statisticsDue = false;
                }
                // The image in hand is counted until PopImage, so a count of 1 means nothing newer
                // waits. With three queued, the first two are popped undrawn and the third is
                // shown, unless the budget runs out first.
                if (record->device.GetPendingImagesCount() == 1 || lastPass) {
                    imageProcApi.ExecuteAlgorithm(copyAlgorithm, image, record->bitmap,
                                                  TInterfaceBase<IParamsInterface, void*>(),
                                                  TInterfaceBase<IResultsInterface, void*>());
                    DisplayNewImage(selected, record);
                    filtered = true;
                } else if (restart) {
                    // The filters changed but this image is being skipped: the older frame still
                    // in the record's bitmap is filtered again. `filtered` stays false, because
                    // the filtered result does not belong to the image in hand.
                    DisplayNewImage(selected, record);
                }
            }
            // The recording also gets the images that the display skips. It has to come before
            // PopImage, which gives the image back to the queue's owner.
            if (selected && recording)
                SaveImageToPC(display, filtered, record, image);
            if (selected) {
                ++snapCount;
                ++framesReceived;
            }
            record->device.PopImage(image);
            anyImage = true;
        }
    } while (anyImage && !lastPass);

    // No new frame of the selected camera was shown, as when it is stopped: changed filters are
    // applied to the last frame kept. An empty bitmap, with no handle or no data, is left alone.
    if (!imageShown && currentBitmap.GetHandle() && currentBitmap.GetRawDataSize() != 0 && display &&
        currentImageProcessingDlg && currentImageProcessingDlg->ShouldFiltersRestart()) {
        currentImageProcessingDlg->DoFilterImage(CnvToStdPixelFormat(currentBitmap));
        UpdateDisplay();
    }
    if (rateTimer.isValid() && rateTimer.elapsed() >= 1000)
        UpdateFPSStats();
    if (!statusBarTimer.isValid() || statusBarTimer.elapsed() >= 100) {
        statusBarTimer.restart();
        UpdateStatusBar();
    }
    updateTimer.Continue();
}

void COpticoreClientBase::UpdateFPSStats()
{
    // restart() returns the elapsed time and begins the next interval in one step, so no time is
    // lost between them. 30 frames in 1200 ms give 25 per second.
    const double seconds = rateTimer.restart() / 1000.0;
    if (currentImageProcessingDlg && seconds > 0) {
        // Per second of the interval that really passed, not of the nominal one.
        currentImageProcessingDlg->SetSnapSpeed(snapCount / seconds);
        currentImageProcessingDlg->SetDisplaySpeed(displayCount / seconds);
        currentImageProcessingDlg->UpdateRecordingText(recording);
    }
    if (logFrames)
        LogFrames(seconds);
    // Cleared even without a panel, so one interval's frames never count in the next, and only
    // after LogFrames has printed them.
    snapCount = 0;
    displayCount = 0;
}

void COpticoreClientBase::LogFrames(double seconds) const
{
    std::printf("OpticoreClient: frames received %llu, drawn %llu; last %.2f s: %d received, %d shown\n",
                static_cast<unsigned long long>(framesReceived),
                static_cast<unsigned long long>(imageBox->FramesDrawn()), seconds, snapCount, displayCount);
    std::fflush(stdout);
}

// One displayImage serves all cameras in turn, so it holds the frame of whichever was shown last.
void COpticoreClientBase::FillDisplayImage(const IImageBitmapInterface& bitmap)
{
    CopyToSharedQImage(displayImage, spareDisplayImage, bitmap);
}

// Filters the frame in the record's bitmap and shows it. Only the selected camera goes on to the
// histogram and sets imageShown, which keeps ImageUpdate from filtering the same frame again.
void COpticoreClientBase::DisplayNewImage(bool selected, ConnectedDevice* record)
{
    if (!selected) {
        DoFiltering(record);
        ShowImage(false, record);
        return;
    }
    currentBitmap = record->bitmap;
    DoFiltering(record);
    ShowImage(true, record);
    // Counts down once for each frame shown. After a skip count of 3 the next two frames leave 2
    // and 1, and the third reaches 0 and is drawn.
    if (histogramSkipCount > 0)
        --histogramSkipCount;
    // bitmaps[1] is overwritten only once the drawing thread has finished. If it is still busy the
    // count stays at 0 and the next frame tries again.
    if (histogramDlg->isVisible() && histogramSkipCount == 0 && histogramDlg->IsDrawThreadFinished() &&
        record->imageProcessingDlg) {
        imageProcApi.ExecuteAlgorithm(copyAlgorithm, *record->imageProcessingDlg->GetFilteredImage(), bitmaps[1],
                                      TInterfaceBase<IParamsInterface, void*>(),
                                      TInterfaceBase<IResultsInterface, void*>());
        histogramDlg->DrawHistogram(bitmaps[1]);
        histogramSkipCount = histogramDlg->GetSkipImagesCount();
    }
    imageShown = true;
}

// Without a record the main view is filtered from bitmaps[0]. Both flags then stay false, so the
// code below never touches the null record.
void COpticoreClientBase::ShowImage(bool selected, ConnectedDevice* record)
{
    bool previewShown = false, floatingShown = false;
    if (record) {
        previewShown = record->previewBox->isVisible();
        floatingShown = record->floatingBox->isVisible();
    } else if (currentImageProcessingDlg) {
        currentImageProcessingDlg->DoFilterImage(bitmaps[0]);
    }
    if (selected) {
        if (!currentImageProcessingDlg)
            return;
        FillDisplayImage(*currentImageProcessingDlg->GetFilteredImage());
        imageBox->SetImage(&displayImage);
        imageBox->update();
        ++displayCount;
    } else {
        if (!previewShown && !floatingShown)
            return;
        if (!record->imageProcessingDlg)
            return;
        FillDisplayImage(*record->imageProcessingDlg->GetFilteredImage());
    }
    if (previewShown) {
        record->previewBox->SetImage(&displayImage);
        record->previewBox->update();
    }
    if (floatingShown) {
        record->floatingBox->SetImage(&displayImage);
        record->floatingBox->update();
    }
}

// Returns the bitmap itself or the shared bitDepthBitmap. The next conversion, for whichever
// camera, overwrites that one, so the result has to be used before then.
TInterfaceBase<IImageBitmapInterface, void*>
COpticoreClientBase::CnvToStdPixelFormat(const TInterfaceBase<IImageBitmapInterface, void*>& bitmap)
{
    uint32_t type = 0;
    bitmap.GetPixelType(type);
    if (!NeedsBitDepthChange(type))
        return bitmap;
    bitDepthParams.SetIntegerNodeValue("BitDepth", 16);
    imageProcApi.ExecuteAlgorithm(bitDepthAlgorithm, bitmap, bitDepthBitmap, bitDepthParams,
                                  TInterfaceBase<IResultsInterface, void*>());
    return bitDepthBitmap;
}

void COpticoreClientBase::DoFiltering(ConnectedDevice* record)
{
    if (!record->imageProcessingDlg)
        return;
    record->imageProcessingDlg->DoFilterImage(CnvToStdPixelFormat(record->bitmap));
    if (propertiesDlg && CPropertiesDlgBase::IsRunning(record->device) &&
        record->imageProcessingDlg->IsAutoExposureEnabled() && record->autoExposureWait == 0) {
        if (record->imageProcessingDlg->DoAutoExposure()) {
            // The decrement below already runs for this frame and leaves 2. The next two frames
            // bring it to 0 without an attempt, and the third tries again, so that a new exposure
            // can take effect first.
            record->autoExposureWait = 3;
            // The refresh reads the camera: it runs after this pass, never in it.
            QTimer::singleShot(0, propertiesDlg, [panel = propertiesDlg] { panel->OnRefreshProp(); });
        }
    }
    if (record->autoExposureWait > 0)
        --record->autoExposureWait;
}

// Shows the filtered image again in the main view only. It does not raise displayCount, so a
// repeated filter run does not count as a displayed frame.
void COpticoreClientBase::UpdateDisplay()
{
    if (!currentImageProcessingDlg)
        return;
    FillDisplayImage(*currentImageProcessingDlg->GetFilteredImage());
    imageBox->SetImage(&displayImage);
    imageBox->update();
}

void COpticoreClientBase::UpdateStatusBar()
{
    ShowRecordLoss();
    if (!currentImageProcessingDlg)
        return;
    // Beside the image (the background of a fitted or panned view, or the
    // cursor gone) there is no position and no pixel to read.
    if (imageBox->CursorOnImage()) {
        currentImageProcessingDlg->SetCursorPos(imageBox->CursorImagePosition());
        // The value is read from the widget as drawn, by rendering the one pixel under the cursor.
        // It is therefore the displayed colour after filtering, not the camera's raw value.
        const QPoint at = imageBox->CursorWidgetPosition();
        const QImage pixel = imageBox->grab(QRect(at.x(), at.y(), 1, 1)).toImage();
        currentImageProcessingDlg->SetPixelValue(pixel.isNull() ? 0u : unsigned(pixel.pixel(0, 0)));
    } else {
        currentImageProcessingDlg->SetCursorOffImage();
    }
    currentImageProcessingDlg->UpdateData(displayEnableAction->isChecked());
    if (statusLabel)
        statusLabel->SetStatus(currentImageProcessingDlg->GetStatusText());
}

} // namespace ovra
