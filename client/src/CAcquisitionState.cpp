#include "CAcquisitionState.h"

namespace ovra {

CAcquisitionState& CAcquisitionState::Instance()
{
    static CAcquisitionState state; // outlives every window that listens
    return state;
}

bool CAcquisitionState::IsRunning(const IDevice& device)
{
    // Reset without Changed: a view asks this while it draws itself, and the
    // path that lost the camera has said so already.
    if (!device.GetHandle() || !device.IsConnected()) {
        m_running[device] = false;
        return false;
    }
    return m_running[device];
}

void CAcquisitionState::Set(const IDevice& device, bool running)
{
    if (!device.GetHandle()) {
        m_running[device] = false;
        return;
    }
    bool& recorded = m_running[device];
    if (recorded == running)
        return;
    recorded = running;
    emit Changed(device, running);
}

} // namespace ovra
