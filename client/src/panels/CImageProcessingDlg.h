// The image-processing panel of one camera in the viewer's "Image Processing
// Properties" dock: the filter chain every displayed frame of the camera
// passes through, the tabs that edit it (chosen by the camera's maker, pixel
// format and features), auto exposure, the two LUT editors with their worker
// threads, the Chunk tab and the main window's status text.
//
// Everything here runs in the GUI thread; only the two LUT workers run in
// threads of their own and reach the panel through queued signals.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QString>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CAutoExposure.h"
#include "CFilterSettingsFiles.h"
#include "FilterChain.h"
#include "OpticoreInterfaces.h"
#include "Ui_CImageProcessingDlg.h"

class QModelIndex;
class QStandardItemModel;
class QTextEdit;
class QThread;
struct _PacketStatistics;

namespace ovra {

class CPopulateLUT;
class CPropertyBrowser;
struct SPanelFacts;

class CImageProcessingDlgBase : public QWidget, private Ui::CImageProcessingDlg, private IFileDialogs
{
    Q_OBJECT
public:
    CImageProcessingDlgBase(QWidget* parent, Qt::WindowFlags flags, TInterfaceBase<IImageProcAPIInterface, void*>* api,
                            IDevice device);
    ~CImageProcessingDlgBase() override;

    // Operations of the main window.
    void SetSnapSpeed(double rate);
    void SetDisplaySpeed(double rate) { m_displaySpeed = rate; }
    void SetCursorPos(const QPoint& position)
    {
        m_cursorPos = position;
        m_cursorOnImage = true;
    }
    // The cursor is on no pixel of the image: position and value show "-".
    void SetCursorOffImage() { m_cursorOnImage = false; }
    void SetPixelValue(uint32_t value) { m_pixelValue = value; }
    void SetPayloadSize(uint32_t size) { m_payloadSize = size; }
    uint32_t PayloadSize() const { return m_payloadSize; }
    void UpdateRecordingText(bool recording) { m_recording = recording; }
    QString GetStatusText() const { return m_statusText; }
    bool ShouldFiltersRestart() const;
    const Bitmap* GetFilteredImage() const { return m_chain.GetFilteredImage(); }
    void UpdateStats(TInterfaceBase<IImageInfoInterface, void*>& image);
    void UpdateStatistics(_PacketStatistics* statistics) { (void)statistics; }
    void ChangePixelType(uint32_t pixelType);
    void ChangeChunkMode(bool mode);
    void SetCommonValues();
    void ChangeLUTValue(uint32_t value);
    bool IsAutoExposureEnabled() const;
    bool DoAutoExposure();
    void RemoveTabs();
    void ToggleTabSensitivity(bool on);

    uint32_t PixelType() const { return m_pixelType; }
    uint32_t BitDepth() const { return m_bitDepth; }
    double AutoExposureTarget() const { return m_aeTarget; }
    double SnapSpeed() const { return m_snapSpeed; }
    double DisplaySpeed() const { return m_displaySpeed; }
    uint32_t GetLutSize() const;
    uint32_t GetLutCamSize() const { return m_lutCamSize; }
    // Rows of the camera's LUT ("LUTIndex" maximum + 1), 0 without one. A
    // camera call: on the camera's worker.
    static uint32_t LutCamSizeOf(const IDevice& camera);
    CFilterChain& FilterChain() { return m_chain; }
    const CAutoExposure& AutoExposure() const { return m_autoExposure; }
    const QString& XmlFolder() const { return m_xmlFolder; }

    static constexpr int kRefreshKey = Qt::Key_F5;

public slots:
    virtual void UpdateData(bool measure);
    virtual void DoFilterImage(const ovra::Bitmap& bitmap);
    virtual void ConnectModel(ovra::IDevice device) { (void)device; }
    virtual void DisconnectModel() {}
    virtual void ArrangeTabs();

protected slots:
    // Mono, Color, Matrix, GIMP and Other tabs.
    void OnGammaSpin(double value);
    void OnGainSpin(double value);
    void OnOffsetSpin(double value);
    void OnInverseGamma(int state);
    void OnResetGamma();
    void OnLoadGamma();
    void OnSaveGamma();
    void OnAutoWhiteBalance(int state);
    void OnCalcWhiteBalance();
    void OnDemosaic(int state);
    void OnColorized(int state);
    void OnDemosaicFilterChange(const QString& text);
    void OnBorderTypeChange(const QString& text);
    void OnRGBToGray(int state);
    void OnMatrix(int state);
    void OnMatrixSpin(double value);
    void OnResetMatrix();
    void OnLoadMatrix();
    void OnSaveMatrix();
    void OnGimp(int state);
    void OnGimpSelectColor();
    void OnGimpSlide(int value);
    void OnGimpSpin(int value);
    void OnResetGimp();
    void OnLoadGimp();
    void OnSaveGimp();
    void OnSharpen(int state);
    void OnSharpenFactorSlide(int value);
    void OnSharpenReset();
    void OnFlipRotate(int state);
    void OnFlipChange(const QString& text);
    void OnRotateChange(const QString& text);
    void OnFlipRotateReset();

    // AE tab.
    void OnAutoExposure(int state);
    void OnAutoExposureTargetSlide(int value);
    void OnAutoExposureTargetSpin(double value);
    void OnAutoExposureValuesChange(double value);
    void OnResetAutoExposure();
    void OnLoadAutoExposure();
    void OnSaveAutoExposure();

    // LUT and LUT-CAM tabs.
    void OnTabChanging(int index);
    void OnLoadLut();
    void OnSaveLut();
    void OnResetLut();
    void OnInverseLut();
    void OnLoadLutCam();
    void OnSaveLutCam();
    void OnResetLutCam();
    void OnInverseLutCam();
    void AssignLutModel();
    void AssignLutCamModel();
    void OnDataLutChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void OnDataLutCamChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void OnLutCheckBoxClicked(int state);

protected:
    // The panel without a camera has no pages: it says how to get some.
    void ShowNoCameraHint();
    // The camera and the API, taken by the concrete panel.
    IDevice m_device;
    TInterfaceBase<IImageProcAPIInterface, void*> m_imageProcAPI;

private:
    // IFileDialogs, through the viewer's file chooser and message boxes.
    QString GetSaveFileName(const QString& title, const QString& folder) override;
    QString GetOpenFileName(const QString& title, const QString& folder) override;
    void ShowError(const QString& text) override;

    void CreateTabMessages();
    void ConnectWidgets();
    void SetInitialFilterStates();
    void ArrangeTabsClient();
    void ArrangeFilters();
    void ColorChangeFilter();
    void ColorChangeBorder();
    void SetBorderItemsEnabled(bool enabled);
    void ChngToStdPixelFormat();
    void ShowAverageDepth();
    void ApplyBitDepth();
    void ShowAutoExposureTarget();
    void RefreshChunkTree();

    void ResetGamma();
    void GetGammaParams();
    void SendGamma(double (&values)[4], QDoubleSpinBox* const (&boxes)[4],
                   void (CGammaFilter::*setRGB)(double, double, double));
    void ShowWhiteBalanceGains();
    void ResetMatrix();
    void GetMatrixParams();
    void ResetGimp();
    void GetGimpParams();
    void ShowGimpValues();
    void SendGimpValues();
    void TakeGimpValues(int overlap, int hue, int lightness, int saturation);
    std::array<QDoubleSpinBox*, 9> MatrixBoxes() const;
    void LoadSettingsFile(int group);
    void SetGroupEnabled(std::initializer_list<QWidget*> widgets, bool enabled);
    void SetAutoExposureGainParameters(double& gain, double& defaultGain, double& minimum, double& maximum);
    void GetAutoExposureParams();
    void SendAutoExposureLimits();

    void CreateWrkAndThreads();
    void CleanWrkAndThreads();
    void LoadLutFromAPI();
    void LoadLutFromCAM();
    void HideLutTabForLoad(bool camera);
    void LoadLutRamp(bool camera, const char* mode);
    void LoadLutFile(bool camera);
    void TakeLoadedModel(bool camera);
    void StartLutLoad(QThread* thread);
    void ToggleLutTab(bool on);
    void ToggleLutCamTab(bool on);
    void ApplyLut();
    void ApplyLutCam();
    void PostRefreshKey();
    // Runs a call on the camera's worker while the panel takes no input;
    // `done` runs on the GUI thread after it unless the panel ended.
    void OnCamera(std::function<void()> call, std::function<void()> done);
    void ApplyPixelType(uint32_t pixelType);
    void ShowCommonValues(const SPanelFacts& facts);
    void ReportFileError(const CPopulateLUT& worker);
    void SaveLutTable(QStandardItemModel* model, bool camera);
    QString ChooseLutFile(bool save);

    double m_defaultGain = 0;
    double m_snapSpeed = 0;
    double m_displaySpeed = 0;
    double m_aeTarget = 127.5;
    uint32_t m_payloadSize = 0;
    uint32_t m_bitDepth = 8;
    // The sample depth of the camera's own format (12 for Mono12), 0 before one.
    uint32_t m_cameraDepth = 0;
    uint32_t m_pixelType = 0;
    QString m_dataRateText = QStringLiteral("0 MBps");
    QString m_xmlFolder;
    double m_gamma[4] = {1, 1, 1, 1};
    double m_gain[4] = {1, 1, 1, 1};
    double m_offset[4] = {0, 0, 0, 0};
    double m_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    QPoint m_cursorPos;
    bool m_cursorOnImage = true;
    uint32_t m_pixelValue = 0;
    mutable bool m_filtersChanged = false;
    bool m_gimpGuard = false;
    std::string m_gimpRange = "All";
    double m_hue = 0, m_saturation = 0, m_lightness = 0, m_overlap = 0;
    std::vector<double> m_gimpValues;
    bool m_aeGainControl = false;
    bool m_matrixGuard = false;
    bool m_gammaGuard = false;
    bool m_aeLoadGuard = false;
    bool m_aeSpinGuard = false;
    bool m_aeOffered = true;
    bool m_aeWriteAnswered = false; // an auto-exposure step wrote; not yet reported
    CFilterChain m_chain;
    CAutoExposure m_autoExposure;
    CFilterSettingsFiles m_settingsFiles;
    QString m_statusText;
    bool m_chunkTreeBuilt = false;
    bool m_chunkModeActive = false;
    CPropertyBrowser* m_chunkBrowser = nullptr;
    bool m_lutCamOffered = false;
    uint32_t m_lutCamSize = 0; // rows of the camera's LUT, as last read
    bool m_lutLoaded = false;
    bool m_lutCamLoaded = false;
    bool m_recording = false;
    QThread* m_lutThread = nullptr;
    QThread* m_lutCamThread = nullptr;
    CPopulateLUT* m_lutWorker = nullptr;
    CPopulateLUT* m_lutCamWorker = nullptr;
    QStandardItemModel* m_lutModel = nullptr;
    QStandardItemModel* m_lutCamModel = nullptr;
    // The last LUT-CAM load came from the camera and its read failed: that
    // table must not go back into the camera.
    bool m_lutCamFromCamera = false;
    QTextEdit* m_lutLoadingText = nullptr;
    QTextEdit* m_lutCamLoadingText = nullptr;
};

class CImageProcessingDlg : public CImageProcessingDlgBase
{
    Q_OBJECT
public:
    CImageProcessingDlg(QWidget* parent, Qt::WindowFlags flags, TInterfaceBase<IImageProcAPIInterface, void*>* api,
                        IDevice device);
};

} // namespace ovra
