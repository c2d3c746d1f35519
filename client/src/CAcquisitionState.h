// Whether a camera acquires, as the viewer knows it: one record per camera
// that every path which starts or stops an acquisition writes (the
// properties panel, the Control menu and toolbar, the unattended run, the
// firmware update, a camera that is lost), and every view that shows it
// follows through Changed instead of keeping a copy of its own.
#pragma once

#include <QObject>

#include <map>

#include "OpticoreInterfaces.h"

namespace ovra {

class CAcquisitionState : public QObject
{
    Q_OBJECT
public:
    // GUI thread only; lives as long as the program.
    static CAcquisitionState& Instance();

    // False for a missing or disconnected camera, whose record is reset.
    bool IsRunning(const IDevice& device);
    // Records the camera's state; Changed follows when it differs.
    void Set(const IDevice& device, bool running);

signals:
    void Changed(ovra::IDevice device, bool running);

private:
    CAcquisitionState() = default;

    // Keyed by handle value: a later device at a freed address inherits the
    // record, which the properties panel probes again at its connect.
    std::map<IDevice, bool> m_running;
};

} // namespace ovra
