// The concrete main window: adds the "Device Properties" and "Image
// Processing Properties" docks and one image-processing panel per camera.
#pragma once

#include "COpticoreClientBase.h"

namespace ovra {

class COpticoreClient : public COpticoreClientBase
{
    Q_OBJECT
public:
    explicit COpticoreClient(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

public slots:
    void OnConnectDevice() override;

protected:
    void CreateDockWindows() override;
};

} // namespace ovra
