// The selected camera's Start and Stop in the Control menu and toolbar, and
// what the window shows of every camera's acquisition as it changes.
#include "COpticoreClientBase.h"

#include "CAcquisitionState.h"
#include "CPropertiesDlg.h"

namespace ovra {

void COpticoreClientBase::OnStartAcquisition()
{
    if (propertiesDlg && selectedDevice.IsConnected())
        propertiesDlg->OnStart();
}

void COpticoreClientBase::OnStopAcquisition()
{
    if (propertiesDlg && selectedDevice.IsConnected())
        propertiesDlg->OnStop();
}

void COpticoreClientBase::OnAcquisitionChanged(ovra::IDevice device, bool running)
{
    (void)device;
    (void)running;
    UpdateAcquisitionActions();
    // The icons, and the payload size the data rate needs while it streams.
    OnUpdateDeviceIcons();
}

void COpticoreClientBase::UpdateAcquisitionActions()
{
    const bool connected = propertiesDlg && selectedDevice.GetHandle() && selectedDevice.IsConnected();
    const bool running = connected && CAcquisitionState::Instance().IsRunning(selectedDevice);
    startAcquisitionAction->setEnabled(connected && !running);
    stopAcquisitionAction->setEnabled(running);
    UpdateRecordAction();
}

// Recording needs the selected camera connected: without one the action is
// off (a recording under way can always be stopped).
void COpticoreClientBase::UpdateRecordAction()
{
    const ConnectedDevice* record = selectedSerial.isEmpty() ? nullptr : FindRecord(selectedSerial.toStdString());
    const bool connected = selectedDevice.GetHandle() && selectedDevice.IsConnected() && record && !record->lost;
    recordAction->setEnabled(connected || recording);
}

// The recorded camera is lost: its recording ends, and its mark with it
// (no frame comes to refresh the status text).
void COpticoreClientBase::StopRecordingOf(const std::string& serial)
{
    if (recording && !selectedSerial.isEmpty() && selectedSerial.toStdString() == serial) {
        recordAction->setChecked(false);
        OnRecordButtonPress();
        if (currentImageProcessingDlg)
            currentImageProcessingDlg->UpdateRecordingText(false);
        UpdateStatusBar();
    }
    UpdateRecordAction();
}

} // namespace ovra
