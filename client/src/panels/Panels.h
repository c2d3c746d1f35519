// The panels that plug into the main window's docks: the image-processing
// panel (CImageProcessingDlg.h) and the stand-in of the recording settings
// (CImageSavingDlg), which has the interface the main window calls and
// nothing more.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <thread>

#include "CHistogram.h"
#include "OpticoreInterfaces.h"
#include "panels/CImageProcessingDlg.h"

// The feature-browser panels the main window docks.
#include "CGenICamItemDlg.h"
#include "CPropertiesDlg.h"
#include "CSettingsDlg.h"

using UINT32 = uint32_t;

namespace ovra {

class CImageSavingDlg : public QWidget
{
    Q_OBJECT
public:
    explicit CImageSavingDlg(QWidget* parent = nullptr);
    void ConnectModel(const ovra::IDevice& device) { (void)device; }
    // May the selection change? Recording is not offered yet: always.
    bool ShouldStopRecording() { return true; }

signals:
    void OnRecordingPathChange(QString path);
    void OnRecordingFormatChange(int format);
};

} // namespace ovra
