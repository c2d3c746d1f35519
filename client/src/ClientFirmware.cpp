// The main window's entry to the firmware update of the selected camera.
#include "COpticoreClientBase.h"

#include "CAcquisitionState.h"
#include "CAsk.h"
#include "CCameraWorker.h"
#include "CFirmwareUpdateDlg.h"

namespace ovra {

void COpticoreClientBase::OnFwUpdateDevice()
{
    CFirmwareUpdateDlg dialog(this);
    OnFwUpdateDeviceClient(dialog);
}

// The update stops a streaming camera: the user says so first, and the
// stop is recorded so that every view shows the camera stopped.
bool COpticoreClientBase::ConfirmFirmwareStop(const IDevice& camera)
{
    if (!CAcquisitionState::Instance().IsRunning(camera))
        return true;
    return CAsk::Confirm(this, {QMessageBox::Question, tr("Firmware Update"),
                                tr("The camera is acquiring. The firmware update stops the acquisition "
                                   "first.\n\nStop the acquisition and go on?"),
                                Qt::PlainText});
}

void COpticoreClientBase::OnFwUpdateDeviceClient(CFirmwareUpdateDlg& dialog)
{
    const IDevice camera = GetSelectedDevice(); // also resets the rates
    if (!camera.GetHandle() || !camera.IsConnected() || !ConfirmFirmwareStop(camera))
        return;
    const bool recorded = CAcquisitionState::Instance().IsRunning(camera);
    CAcquisitionState::Instance().Set(camera, false);
    dialog.ConnectModel(cameraApi, camera);
    // Nothing waits for the stop: the dialog's own calls to the camera run
    // after it on the camera's worker. A camera started outside the viewer
    // is asked whether it acquires.
    PostToCamera(
        camera, this,
        [camera, recorded] {
            bool acquiring = false;
            if (recorded || (camera.GetBooleanNodeValue("AcquisitionStatus", acquiring) && acquiring)) {
                camera.CommandNodeExecute("AcquisitionStop");
                camera.SetIntegerNodeValue("TLParamsLocked", 0);
            }
        },
        [] {});
    dialog.exec();
    dialog.DisconnectModel();
}

} // namespace ovra
