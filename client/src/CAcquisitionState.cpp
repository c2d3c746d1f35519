/*
 * Keeps one process-wide set of devices marked as acquiring and emits Changed when a device enters
 * or leaves it.
 */
#include "CAcquisitionState.h"

namespace ovra {

CAcquisitionState& CAcquisitionState::Instance()
{
    static CAcquisitionState state; // outlives every window that listens
    return state;
}

// A marked device reads as not running while disconnected, though its entry stays.
bool CAcquisitionState::IsRunning(const IDevice& device) const
{
    return device.GetHandle() && device.IsConnected() && m_running.count(device) > 0;
}

void CAcquisitionState::Set(const IDevice& device, bool running)
{
    if (!device.GetHandle())
        return;
    const bool changed = running ? m_running.insert(device).second : m_running.erase(device) > 0;
    if (changed)
        emit Changed(device, running);
}

} // namespace ovra
