// The main window's entry to the firmware update of the selected camera.
#include "COpticoreClientBase.h"

#include "CCameraWorker.h"
#include "CFirmwareUpdateDlg.h"

namespace ovra {

void COpticoreClientBase::OnFwUpdateDevice()
{
    CFirmwareUpdateDlg dialog(this);
    OnFwUpdateDeviceClient(dialog);
}

void COpticoreClientBase::OnFwUpdateDeviceClient(CFirmwareUpdateDlg& dialog)
{
    const IDevice camera = GetSelectedDevice(); // also resets the rates
    if (!camera.GetHandle() || !camera.IsConnected())
        return;
    dialog.ConnectModel(cameraApi, camera);
    // Nothing waits for the stop: the dialog's own calls to the camera run
    // after it on the camera's worker.
    PostToCamera(
        camera, this,
        [camera] {
            bool acquiring = false;
            if (camera.GetBooleanNodeValue("AcquisitionStatus", acquiring) && acquiring) {
                camera.CommandNodeExecute("AcquisitionStop");
                camera.SetIntegerNodeValue("TLParamsLocked", 0);
            }
        },
        [] {});
    dialog.exec();
    dialog.DisconnectModel();
}

} // namespace ovra
