// Whether a camera acquires, as the viewer knows it: one record per camera
// that every path which starts or stops an acquisition writes (the
// properties panel, the Control menu and toolbar, the unattended run, the
// firmware update, a camera that is lost), and every view that shows it
// follows through Changed instead of keeping a copy of its own.
#pragma once

#include <QObject>

#include <cstddef>
#include <set>

#include "OpticoreInterfaces.h"

namespace ovra {

class CAcquisitionState : public QObject
{
    Q_OBJECT
public:
    // GUI thread only; lives as long as the program.
    static CAcquisitionState& Instance();

    // False for a missing or disconnected camera.
    bool IsRunning(const IDevice& device) const;
    // Records the camera's state; Changed follows when it differs. A camera
    // that stops, or whose session ends (the paths that end one set it
    // stopped), leaves no record behind.
    void Set(const IDevice& device, bool running);
    // How many cameras are recorded as acquiring (for tests).
    size_t Records() const { return m_running.size(); }

signals:
    void Changed(ovra::IDevice device, bool running);

private:
    CAcquisitionState() = default;

    // The cameras that acquire, by handle. Only acquiring ones are kept, so
    // a later device at a freed handle starts stopped, and the set holds no
    // more than the cameras connected.
    std::set<IDevice> m_running;
};

} // namespace ovra
