// Stand-ins for the panels that plug into the main window's docks: the
// image-processing panel (CImageProcessingDlg). Each has the interface the
// main window calls and nothing more; the real panels replace these files
// class by class.
//
// The image-processing panel runs every displayed image through its filter
// chain (FilterChain.h); its form and tabs are still to come.
#pragma once

#include <QLabel>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <thread>

#include "CAutoExposure.h"
#include "CHistogram.h"
#include "FilterChain.h"
#include "OpticoreInterfaces.h"

// The feature-browser panels the main window docks.
#include "CGenICamItemDlg.h"
#include "CPropertiesDlg.h"
#include "CSettingsDlg.h"

using UINT32 = uint32_t;

namespace ovra {

class CImageProcessingDlgBase : public QWidget
{
    Q_OBJECT
public:
    CImageProcessingDlgBase(QWidget* parent, Qt::WindowFlags flags,
                            ovra::TInterfaceBase<ovra::IImageProcAPIInterface, void*>* api, ovra::IDevice device);
    ~CImageProcessingDlgBase() override;

    void SetCommonValues() {}
    void ChangePixelType(unsigned int type) { m_pixelType = type; m_chain.SetPixelType(type); }
    void ChangeLUTValue(unsigned int value) { (void)value; }
    void ChangeChunkMode(bool mode) { m_chunkMode = mode; }
    void SetPayloadSize(unsigned int size) { m_payloadSize = size; }
    virtual void DoFilterImage(const ovra::TInterfaceBase<ovra::IImageBitmapInterface, void*>& bitmap);
    const ovra::TInterfaceBase<ovra::IImageBitmapInterface, void*>* GetFilteredImage() const
    {
        return m_chain.GetFilteredImage();
    }
    CFilterChain& FilterChain() { return m_chain; }
    bool ShouldFiltersRestart();
    // Set by a changed filter setting.
    void RequestFiltersRestart() { m_restart = true; }
    void UpdateStats(ovra::TInterfaceBase<ovra::IImageInfoInterface, void*>& image) { (void)image; }
    void SetSnapSpeed(double rate) { m_snapSpeed = rate; }
    void SetDisplaySpeed(double rate) { m_displaySpeed = rate; }
    void UpdateRecordingText(bool recording) { m_recording = recording; }
    void SetCursorPos(const QPoint& position) { m_cursor = position; }
    void SetPixelValue(unsigned int value) { m_pixelValue = value; }
    virtual void UpdateData(bool display);
    QString GetStatusText() const { return m_statusText; }
    // The AE tab's enable box, until the panel's form has one.
    void SetAutoExposureEnabled(bool enabled) { m_autoExposureEnabled = enabled; }
    bool IsAutoExposureEnabled() const { return m_autoExposureEnabled; }
    // One step on the averages the chain measured on the last frame.
    bool DoAutoExposure();
    CAutoExposure& AutoExposure() { return m_autoExposure; }

    double SnapSpeed() const { return m_snapSpeed; }
    double DisplaySpeed() const { return m_displaySpeed; }

private:
    TInterfaceBase<IImageProcAPIInterface, void*> m_api;
    IDevice m_device;
    CFilterChain m_chain;
    CAutoExposure m_autoExposure;
    bool m_autoExposureEnabled = false;
    QLabel* m_label = nullptr;
    unsigned int m_pixelType = 0;
    unsigned int m_payloadSize = 0;
    unsigned int m_pixelValue = 0;
    bool m_chunkMode = false;
    bool m_restart = false;
    bool m_recording = false;
    double m_snapSpeed = 0;
    double m_displaySpeed = 0;
    QPoint m_cursor;
    QString m_statusText;
};

class CImageProcessingDlg : public CImageProcessingDlgBase
{
    Q_OBJECT
public:
    using CImageProcessingDlgBase::CImageProcessingDlgBase;
};

} // namespace ovra
