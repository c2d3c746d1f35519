// Recording: every frame of the selected camera, while the record action is
// checked, becomes one file named after the camera and a running number.
#include "COpticoreClientBase.h"

#include "CImageFileWriter.h"

namespace ovra {

void COpticoreClientBase::OnRecordPathChange(QString path)
{
    recordFolder = path;
    recordCounter = 0;
}

void COpticoreClientBase::OnRecordFormatChange(int format)
{
    recordFormat = format;
    recordExtension = CImageFileWriter::RecordExtension(format).toStdString();
    recordCounter = 0;
}

void COpticoreClientBase::OnRecordButtonPress()
{
    // Stopping and starting again continues the numbering.
    recording = recordAction->isChecked();
    recordWriteFailing = false;
}

void COpticoreClientBase::SaveImageToPC(bool display, ConnectedDevice* record,
                                        const TInterfaceBase<IImageInfoInterface, void*>& image)
{
    if (!record->imageProcessingDlg)
        return;
    if (!display) {
        // The display loop copied and filtered nothing for this frame.
        imageProcApi.ExecuteAlgorithm(copyAlgorithm, image, record->bitmap, TInterfaceBase<IParamsInterface, void*>(),
                                      TInterfaceBase<IResultsInterface, void*>());
        currentBitmap = record->bitmap;
        record->imageProcessingDlg->DoFilterImage(record->bitmap);
    }
    const QString serial = QString::fromStdString(record->serialNumber);
    const QString name = CImageFileWriter::RecordFileName(recordFolder, serial, recordCounter,
                                                          QString::fromStdString(recordExtension));
    const CImageFileWriter writer(imageProcApi, fileSaveAlgorithm, fileSaveParams);
    const bool written = writer.Write(*record->imageProcessingDlg->GetFilteredImage(), name);
    // One row per run of failures, not one per lost frame.
    if (!written && !recordWriteFailing)
        LogViewerError(serial, tr("Recording could not write the image file %1; frames are being lost.").arg(name));
    recordWriteFailing = !written;
    ++recordCounter;
}

} // namespace ovra
