// The main window's entry to the IP configuration of the selected camera.
#include "COpticoreClientBase.h"

#include "CSetDeviceIpDlg.h"

namespace ovra {

void COpticoreClientBase::OnForceIpAddress()
{
    CSetDeviceIpDlg dialog(this);
    const IDevice camera = GetSelectedDevice(); // also resets the rates
    // Not while a connect of the camera may be under way.
    if (!camera.GetHandle() || camera.IsConnected() || !DeviceHandlingFree())
        return;
    dialog.ConnectModel(camera);
    dialog.exec();
}

} // namespace ovra
