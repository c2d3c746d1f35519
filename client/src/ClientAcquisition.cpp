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
}

} // namespace ovra
