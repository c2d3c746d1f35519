/*
 * Runs the image processing panel around one filter chain. Widget signals are connected to slots,
 * frames go into the chain through DoFilterImage, and UpdateData measures the filtered image and
 * composes the status text. What the panel needs from its camera is read in a separate call, and
 * the answer then decides which tabs are offered. A new pixel type passes from ChangePixelType to
 * ApplyPixelType, which reduces it to its standard format before LUT tables, bit depth, tabs and
 * filters are adjusted to it. The flag m_filtersChanged collects changes until
 * ShouldFiltersRestart or UpdateData clears it.
 */
#include "CImageProcessingDlg.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMetaType>
#include <QStandardItemModel>
#include <QTextEdit>

#include <cstdlib>

#include "CAsk.h"
#include "CCameraWorker.h"
#include "CFileChooser.h"
#include "CPopulateLUT.h"
#include "CPropertyBrowser.h"
#include "CustomFolder.h"
#include "ImageProcessingRules.h"

namespace ovra {

// The order of the steps matters: setupUi creates the widgets the rest works on, start values are
// set before ConnectWidgets, and SetInitialFilterStates comes after it because it relies on
// connected slots.
CImageProcessingDlgBase::CImageProcessingDlgBase(QWidget* parent, Qt::WindowFlags flags,
                                                 TInterfaceBase<IImageProcAPIInterface, void*>* api, IDevice device)
    : QWidget(parent, flags), m_xmlFolder(CustomFolder(QStringLiteral("xml"))),
      m_settingsFiles(m_chain.m_gammaFilter, m_chain.m_matrixFilter, m_chain.m_gimpFilter, *this)
{
    (void)api;
    (void)device;
    // A queued signal can carry an argument only if its type is known by name.
    // QAbstractItemModel::headerDataChanged, for one, has a Qt::Orientation.
    qRegisterMetaType<Qt::Orientation>("Qt::Orientation");
    m_settingsFiles.SetXmlFolder(m_xmlFolder);
    // Each kind of settings gets two calls back into the panel, one that resets its values and one
    // that fetches its parameters. The lambdas hold this, so they are valid only as long as the
    // panel lives.
    m_settingsFiles.SetHooks(CFilterSettingsFiles::Gamma, {[this] { ResetGamma(); }, [this] { GetGammaParams(); }});
    m_settingsFiles.SetHooks(CFilterSettingsFiles::Matrix, {[this] { ResetMatrix(); }, [this] { GetMatrixParams(); }});
    m_settingsFiles.SetHooks(CFilterSettingsFiles::Gimp, {[this] { ResetGimp(); }, [this] { GetGimpParams(); }});
    setupUi(this);

    // Auto exposure starts at the library set's defaults; no slot runs yet.
    m_aeMinExpDoubleSpinBox->setValue(CAutoExposure::kDefaultMinExposure);
    m_aeMaxExpDoubleSpinBox->setValue(CAutoExposure::kDefaultMaxExposure);
    m_aeExpTresholdDoubleSpinBox->setValue(CAutoExposure::kDefaultThreshold);
    m_aeGainOffsetDoubleSpinBox->setValue(CAutoExposure::kDefaultGainOffset);
    for (QWidget* gainWidget :
         {static_cast<QWidget*>(m_aeGainOffsetDoubleSpinBox), static_cast<QWidget*>(m_aeGainOffsetLabel),
          static_cast<QWidget*>(m_aeDefaultGainDisplayDoubleSpinBox), static_cast<QWidget*>(m_aeDefaultGainLabel),
          static_cast<QWidget*>(m_aeGainDisplayLabel), static_cast<QWidget*>(m_aeGainLabel)})
        gainWidget->hide();
    m_aeTargetPercentValueDoubleSpinBox->setValue(CAutoExposure::kDefaultTargetPercent);
    m_aeTargetGrayscaleDisplayLabel->setText(QStringLiteral("128"));
    // Half of the 8-bit maximum 255. The label above shows it rounded to 128, while the member
    // keeps the fraction.
    m_aeTarget = 127.5;

    m_gimpMasterBtn->setChecked(true);
    // The slider counts in tenths, so position 2 is factor 0.2. The label is set by hand because
    // the slider is not connected yet.
    m_otherSharpenFactorSlider->setValue(2);
    m_otherSharpenFactorDisplayLabel->setText(QStringLiteral("0.2"));

    CreateWrkAndThreads();
    CreateTabMessages();
    ConnectWidgets();
    // The chain reports gains here. setValue emits valueChanged, which is connected to OnGainSpin,
    // so m_gammaGuard is up meanwhile to mark the change as not made by the user. The gains are
    // stored first at full precision, since a spin box rounds to its decimals.
    m_chain.SetGainsHandler([this](double red, double green, double blue) {
        m_gammaGuard = true;
        m_gain[0] = red;
        m_gain[1] = green;
        m_gain[2] = blue;
        m_colorRedGainDoubleSpinBox->setValue(red);
        m_colorGreenGainDoubleSpinBox->setValue(green);
        m_colorBlueGainDoubleSpinBox->setValue(blue);
        m_gammaGuard = false;
    });
    ShowWhiteBalanceGains();
    SetInitialFilterStates();
    // The pages that came with the form are taken out until a pixel type is known; ArrangeTabs
    // then puts in the ones that fit. UpdateData(false) gives the status text a first value
    // without measuring an image.
    RemoveTabs();
    UpdateData(false);
}

// The worker cleanup comes first, while the widgets still exist. The two texts are children of
// their tabs, but a QObject takes itself off its parent when deleted, so the tabs do not delete
// them again.
CImageProcessingDlgBase::~CImageProcessingDlgBase()
{
    CleanWrkAndThreads();
    delete m_lutLoadingText;
    delete m_lutCamLoadingText;
    if (m_chunkTreeBuilt)
        delete m_chunkBrowser;
}

// Makes one hidden text for each LUT tab. Without a frame or a background of its own the text lets
// the tab show through and looks like a plain label.
void CImageProcessingDlgBase::CreateTabMessages()
{
    auto create = [](QWidget* tab) {
        auto* text = new QTextEdit(QStringLiteral("Loading..."), tab);
        text->setReadOnly(true);
        text->setFrameStyle(QFrame::NoFrame);
        text->viewport()->setAutoFillBackground(false);
        text->hide();
        return text;
    };
    m_lutLoadingText = create(m_lutTab);
    m_lutCamLoadingText = create(m_lutCamTab);
}

// The mono and colour widgets of one setting share a slot, so a slot has to cope with either page.
// valueChanged and stateChanged also fire when code changes a widget, whereas clicked does not
// fire on setChecked: checking a GIMP radio button from code does not run OnGimpSelectColor.
void CImageProcessingDlgBase::ConnectWidgets()
{
    using Self = CImageProcessingDlgBase;
    // valueChanged is overloaded in Qt 5, with a number or a text as argument, so the wanted
    // version has to be picked explicitly. The same goes for currentIndexChanged below.
    const auto doubleChanged = qOverload<double>(&QDoubleSpinBox::valueChanged);
    for (QDoubleSpinBox* box : {m_monoGrayGammaDoubleSpinBox, m_colorRedGammaDoubleSpinBox,
                                m_colorGreenGammaDoubleSpinBox, m_colorBlueGammaDoubleSpinBox})
        connect(box, doubleChanged, this, &Self::OnGammaSpin);
    for (QDoubleSpinBox* box : {m_monoGrayGainDoubleSpinBox, m_colorRedGainDoubleSpinBox, m_colorGreenGainDoubleSpinBox,
                                m_colorBlueGainDoubleSpinBox})
        connect(box, doubleChanged, this, &Self::OnGainSpin);
    for (QDoubleSpinBox* box : {m_monoGrayOffsetDoubleSpinBox, m_colorRedOffsetDoubleSpinBox,
                                m_colorGreenOffsetDoubleSpinBox, m_colorBlueOffsetDoubleSpinBox})
        connect(box, doubleChanged, this, &Self::OnOffsetSpin);
    for (QCheckBox* box : {m_monoInverseGammaCheckBox, m_colorInverseGammaCheckBox})
        connect(box, &QCheckBox::stateChanged, this, &Self::OnInverseGamma);
    for (QPushButton* button : {m_monoGammaResetBtn, m_colorGammaResetBtn})
        connect(button, &QPushButton::clicked, this, &Self::OnResetGamma);
    for (QPushButton* button : {m_monoGammaLoadBtn, m_colorGammaLoadBtn})
        connect(button, &QPushButton::clicked, this, &Self::OnLoadGamma);
    for (QPushButton* button : {m_monoGammaSaveBtn, m_colorGammaSaveBtn})
        connect(button, &QPushButton::clicked, this, &Self::OnSaveGamma);

    // The text of the chosen item, as the combos' text signal gives it.
    auto textOf = [this](QComboBox* combo, void (Self::*slot)(const QString&)) {
        // The index signal fires only when the index really changes, which includes the change to
        // -1 when a combo is emptied. The text is looked up at that moment, so the slot sees the
        // new item.
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this, combo, slot](int) { (this->*slot)(combo->currentText()); });
    };
    connect(m_colorDemosaicCheckBox, &QCheckBox::stateChanged, this, &Self::OnDemosaic);
    connect(m_colorColorizedCheckBox, &QCheckBox::stateChanged, this, &Self::OnColorized);
    textOf(m_colorDemosaicAlgComboBox, &Self::OnDemosaicFilterChange);
    textOf(m_colorBorderTypeComboBox, &Self::OnBorderTypeChange);
    connect(m_colorRGBToGrayCheckBox, &QCheckBox::stateChanged, this, &Self::OnRGBToGray);
    connect(m_colorWhiteBalanceCalcBtn, &QPushButton::clicked, this, &Self::OnCalcWhiteBalance);
    connect(m_colorAutoWhiteBalanceCheckBox, &QCheckBox::stateChanged, this, &Self::OnAutoWhiteBalance);

    connect(m_aeEnableCheckBox, &QCheckBox::stateChanged, this, &Self::OnAutoExposure);
    connect(m_aeTargetSlider, &QSlider::valueChanged, this, &Self::OnAutoExposureTargetSlide);
    connect(m_aeTargetPercentValueDoubleSpinBox, doubleChanged, this, &Self::OnAutoExposureTargetSpin);
    for (QDoubleSpinBox* box :
         {m_aeMinExpDoubleSpinBox, m_aeMaxExpDoubleSpinBox, m_aeExpTresholdDoubleSpinBox, m_aeGainOffsetDoubleSpinBox})
        connect(box, doubleChanged, this, &Self::OnAutoExposureValuesChange);
    connect(m_aeResetBtn, &QPushButton::clicked, this, &Self::OnResetAutoExposure);
    connect(m_aeLoadBtn, &QPushButton::clicked, this, &Self::OnLoadAutoExposure);
    connect(m_aeSaveBtn, &QPushButton::clicked, this, &Self::OnSaveAutoExposure);

    connect(m_matrixEnableCheckBox, &QCheckBox::stateChanged, this, &Self::OnMatrix);
    for (QDoubleSpinBox* box : {m_matrixDoubleSpinbox00, m_matrixDoubleSpinbox01, m_matrixDoubleSpinbox02,
                                m_matrixDoubleSpinbox10, m_matrixDoubleSpinbox11, m_matrixDoubleSpinbox12,
                                m_matrixDoubleSpinbox20, m_matrixDoubleSpinbox21, m_matrixDoubleSpinbox22})
        connect(box, doubleChanged, this, &Self::OnMatrixSpin);
    connect(m_matrixResetBtn, &QPushButton::clicked, this, &Self::OnResetMatrix);
    connect(m_matrixLoadBtn, &QPushButton::clicked, this, &Self::OnLoadMatrix);
    connect(m_matrixSaveBtn, &QPushButton::clicked, this, &Self::OnSaveMatrix);

    connect(m_gimpEnableCheckBox, &QCheckBox::stateChanged, this, &Self::OnGimp);
    for (QSlider* slider : {m_gimpOverlapSlider, m_gimpHueSlider, m_gimpLightnessSlider, m_gimpSaturationSlider})
        connect(slider, &QSlider::valueChanged, this, &Self::OnGimpSlide);
    for (QSpinBox* box : {m_gimpOverlapSpinBox, m_gimpHueSpinBox, m_gimpLightnessSpinBox, m_gimpSaturationSpinBox})
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, &Self::OnGimpSpin);
    for (QRadioButton* button : {m_gimpRedRadioBtn, m_gimpYellowRadioBtn, m_gimpMagentaRadioBtn, m_gimpGreenRadioBtn,
                                 m_gimpBlueRadioBtn, m_gimpCyanRadioBtn, m_gimpMasterBtn})
        connect(button, &QRadioButton::clicked, this, &Self::OnGimpSelectColor);
    connect(m_gimpResetBtn, &QPushButton::clicked, this, &Self::OnResetGimp);
    connect(m_gimpLoadBtn, &QPushButton::clicked, this, &Self::OnLoadGimp);
    connect(m_gimpSaveBtn, &QPushButton::clicked, this, &Self::OnSaveGimp);

    connect(m_lutLoadBtn, &QPushButton::clicked, this, &Self::OnLoadLut);
    connect(m_lutSaveBtn, &QPushButton::clicked, this, &Self::OnSaveLut);
    connect(m_lutResetBtn, &QPushButton::clicked, this, &Self::OnResetLut);
    connect(m_lutInverseBtn, &QPushButton::clicked, this, &Self::OnInverseLut);
    connect(m_lutCamLoadBtn, &QPushButton::clicked, this, &Self::OnLoadLutCam);
    connect(m_lutCamSaveBtn, &QPushButton::clicked, this, &Self::OnSaveLutCam);
    connect(m_lutCamResetBtn, &QPushButton::clicked, this, &Self::OnResetLutCam);
    connect(m_lutCamInverseBtn, &QPushButton::clicked, this, &Self::OnInverseLutCam);

    connect(m_otherEnableSharpenCheckBox, &QCheckBox::stateChanged, this, &Self::OnSharpen);
    connect(m_otherSharpenFactorSlider, &QSlider::valueChanged, this, &Self::OnSharpenFactorSlide);
    connect(m_otherSharpenResetBtn, &QPushButton::clicked, this, &Self::OnSharpenReset);
    connect(m_otherEnableFlipRotateCheckBox, &QCheckBox::stateChanged, this, &Self::OnFlipRotate);
    textOf(m_otherFlipComboBox, &Self::OnFlipChange);
    textOf(m_otherRotateComboBox, &Self::OnRotateChange);
    connect(m_otherFlipRotateResetBtn, &QPushButton::clicked, this, &Self::OnFlipRotateReset);
}

// Demosaic on with the combo's first algorithm; every other optional group
// off, its widgets disabled by its own slot.
void CImageProcessingDlgBase::SetInitialFilterStates()
{
    m_chain.m_whiteBalanceFilter.SetEnabled(false);
    m_chain.m_demosaicFilter.SetEnabled(false);
    m_chain.m_gammaFilter.SetEnabled(true);
    m_chain.m_gimpFilter.SetEnabled(false);
    m_colorDemosaicCheckBox->setChecked(true);
    for (QCheckBox* box : {m_aeEnableCheckBox, m_matrixEnableCheckBox, m_otherEnableSharpenCheckBox,
                           m_otherEnableFlipRotateCheckBox, m_gimpEnableCheckBox}) {
        // stateChanged is emitted only on a real change, so setChecked(false) on a box that is
        // already off would run no slot. Switching it on first makes the last step a change
        // whatever state the form gave the box, and the slot for "off" is sure to run.
        box->setChecked(true);
        box->setChecked(false);
    }
}

// The data rate text is built here with the payload size of this moment; UpdateData just copies it
// into the status values.
void CImageProcessingDlgBase::SetSnapSpeed(double rate)
{
    m_snapSpeed = rate;
    m_dataRateText = DataRateText(rate, m_payloadSize);
}

// Reading the flag clears it: after one change the first call returns true and the next false.
// UpdateData clears it as well, so a change made before that call is no longer reported after it.
bool CImageProcessingDlgBase::ShouldFiltersRestart() const
{
    const bool changed = m_filtersChanged;
    m_filtersChanged = false;
    return changed;
}

// Composes the status text in every case, but measures averages only when asked to and when there
// is an image. Without measuring, the average labels keep their last texts.
void CImageProcessingDlgBase::UpdateData(bool measure)
{
    m_filtersChanged = false;
    const Bitmap* image = GetFilteredImage();
    SStatusValues values;
    // A bitmap can have a handle and still hold no pixels, so hasImage also asks for a raw data
    // size other than zero. Without a handle the size is not queried at all.
    if (image->GetHandle()) {
        image->GetSize(values.width, values.height);
        values.hasImage = image->GetRawDataSize() != 0;
    }
    if (values.hasImage && measure) {
        CWhiteBalanceFilter& whiteBalance = m_chain.m_whiteBalanceFilter;
        // The filter is run for the averages it keeps, which are read right after; its result
        // image is not used here. The input is the filtered image, so the averages describe what
        // the chain produced and not the raw frame.
        whiteBalance.DoFilter(*image);
        if (IsMonoPixelType(m_pixelType)) {
            double gray = 0;
            whiteBalance.GetAverageGray(gray);
            uint32_t shown = 0;
            // The measured image can have wider samples than the camera delivers, as when Mono10
            // is shown as Mono16. Its own format is therefore passed along, so that the average
            // can be brought to the camera's depth.
            image->GetPixelType(shown);
            m_avgGray->setText(QString::asprintf("%.0f", AtCameraDepth(gray, shown, m_cameraDepth)));
        } else {
            double red = 0, green = 0, blue = 0;
            whiteBalance.GetAverageRGB(red, green, blue);
            m_colorAverageRedLabel->setText(QString::asprintf("%.0f", red));
            m_colorAverageGreenLabel->setText(QString::asprintf("%.0f", green));
            m_colorAverageBlueLabel->setText(QString::asprintf("%.0f", blue));
        }
    }
    values.snapSpeed = m_snapSpeed;
    values.displaySpeed = m_displaySpeed;
    values.cursorX = m_cursorPos.x();
    values.cursorY = m_cursorPos.y();
    values.cursorOnImage = m_cursorOnImage;
    values.pixelValue = m_pixelValue;
    values.dataRateText = m_dataRateText;
    values.recording = m_recording;
    m_statusText = ComposeStatusText(values);
}

void CImageProcessingDlgBase::DoFilterImage(const Bitmap& bitmap)
{
    m_chain.DoFilterImage(bitmap);
}

void CImageProcessingDlgBase::RemoveTabs()
{
    // removeTab takes a page out without deleting it, which is why the same page widgets can be
    // inserted again later. The remaining pages move up, so index 0 is right until none is left.
    while (m_tabWidget->count() > 0)
        m_tabWidget->removeTab(0);
}

void CImageProcessingDlgBase::ToggleTabSensitivity(bool on)
{
    // A pixel type change switches this on twice, once at the end of ArrangeTabsClient and once at
    // the end of ApplyPixelType. The unique connection keeps OnTabChanging from running twice for
    // one tab change.
    if (on)
        connect(m_tabWidget, &QTabWidget::currentChanged, this, &CImageProcessingDlgBase::OnTabChanging,
                Qt::UniqueConnection);
    else
        disconnect(m_tabWidget, &QTabWidget::currentChanged, this, &CImageProcessingDlgBase::OnTabChanging);
}

void CImageProcessingDlgBase::ArrangeTabs()
{
    RemoveTabs();
    ArrangeTabsClient();
}

// Each tab goes in front of the ones before it, so the last one inserted
// comes first: Color or Mono, AE, Matrix, GIMP, LUT, LUT-CAM, Other, Chunk.
void CImageProcessingDlgBase::ArrangeTabsClient()
{
    // The chunk mode as last read (on connect and when it changes).
    if (m_chunkModeActive) {
        // The page stays greyed out until UpdateStats has built the tree from a frame and enables
        // it.
        if (!m_chunkTreeBuilt)
            m_chunkTab->setEnabled(false);
        m_tabWidget->insertTab(0, m_chunkTab, QStringLiteral("Chunk"));
    }
    m_tabWidget->insertTab(0, m_otherTab, QStringLiteral("Other"));
    if (m_lutCamOffered)
        m_tabWidget->insertTab(0, m_lutCamTab, QStringLiteral("LUT-CAM"));
    m_tabWidget->insertTab(0, m_lutTab, QStringLiteral("LUT"));
    // Matrix and GIMP work on colours, so a mono format gets neither. With AE offered but no
    // LUT-CAM and no chunk mode, a mono camera ends up with Mono, AE, LUT, Other, and a colour
    // camera with Color, AE, Matrix, GIMP, LUT, Other.
    const bool colour = !IsMonoPixelType(m_pixelType);
    if (colour) {
        m_tabWidget->insertTab(0, m_gimpTab, QStringLiteral("GIMP"));
        m_tabWidget->insertTab(0, m_matrixTab, QStringLiteral("Matrix"));
    }
    if (m_aeOffered)
        m_tabWidget->insertTab(0, m_aeTab, QStringLiteral("AE"));
    QWidget* first = colour ? m_colorTab : m_monoTab;
    m_tabWidget->insertTab(0, first, colour ? QStringLiteral("Color") : QStringLiteral("Mono"));
    m_tabWidget->setCurrentWidget(first);
    m_filtersChanged = true;
    ToggleTabSensitivity(true);
}

// Applies the type at once when it equals the current one or no camera LUT is offered. Otherwise
// the camera is asked for its LUT size first and the type is applied when the answer arrives, so a
// caller cannot count on m_pixelType being new on return.
void CImageProcessingDlgBase::ChangePixelType(uint32_t pixelType)
{
    if (pixelType == m_pixelType || !m_lutCamOffered) {
        ApplyPixelType(pixelType);
        return;
    }
    // The camera's LUT may have another size in the new format.
    auto size = std::make_shared<uint32_t>(0);
    // The first function works on a copy of the device and does not touch the panel; only the
    // second one uses this. The shared pointer carries the size between them and outlives this
    // method's stack frame.
    OnCamera([size, camera = m_device] { *size = LutCamSizeOf(camera); },
             [this, size, pixelType] {
                 m_lutCamSize = *size;
                 ApplyPixelType(pixelType);
             });
}

void CImageProcessingDlgBase::ApplyPixelType(uint32_t pixelType)
{
    // Rebuilding the tabs changes the current page. With the slot disconnected until the end, that
    // is not handled as a tab choice of the user.
    ToggleTabSensitivity(false);
    // The camera's own depth, before the display's standard format widens
    // it (Mono10 and Mono16 share one standard): the average is read on the
    // camera's scale.
    m_cameraDepth = pixelType == 0 ? 0 : ovra_PixelFormat_SampleDepth(pixelType);
    ShowAverageDepth();
    // m_pixelType holds the standard format left by the last call. A camera format that was
    // widened, such as Mono10, therefore differs from it and takes this path again even when it is
    // set twice in a row.
    if (pixelType != m_pixelType) {
        m_pixelType = pixelType;
        ChngToStdPixelFormat();
        // A table is read again only if it was loaded before and its size no longer fits; one that
        // was not loaded yet is left alone. The sizes are compared after m_pixelType has changed,
        // so that they belong to the new format.
        if (GetLutSize() != m_lutWorker->GetLutSize() && m_lutLoaded)
            LoadLutFromAPI();
        if (m_lutCamOffered && GetLutCamSize() != m_lutCamWorker->GetLutSize() && m_lutCamLoaded)
            LoadLutFromCAM();
        ApplyBitDepth();
        ArrangeTabs();
        ArrangeFilters();
    }
    ToggleTabSensitivity(true);
}

// The Mono page names the scale its average is on when it is not 8 bits.
void CImageProcessingDlgBase::ShowAverageDepth()
{
    // The context is named because tr() in this class would search under a different one. A depth
    // of 10 gives "Average (10-bit)"; 8 or less, including 0 for no format, gives the plain word.
    const QString average = QCoreApplication::translate("CImageProcessingDlg", "Average");
    m_monoAverageLabel->setText(m_cameraDepth > 8 ? QStringLiteral("%1 (%2-bit)").arg(average).arg(m_cameraDepth)
                                                  : average);
}

void CImageProcessingDlgBase::ChngToStdPixelFormat()
{
    m_pixelType = StandardPixelFormat(m_pixelType);
}

void CImageProcessingDlgBase::ApplyBitDepth()
{
    // The auto exposure target is a grey level, so it depends on the depth. It is worked out again
    // only when the depth really changes, for example on a switch from an 8-bit to a 16-bit
    // format.
    const uint32_t bits = PanelBitDepth(m_pixelType);
    if (bits == m_bitDepth)
        return;
    m_bitDepth = bits;
    ShowAutoExposureTarget();
}

void CImageProcessingDlgBase::ShowAutoExposureTarget()
{
    // The slider holds a percentage, and the target is that share on the grey scale of the current
    // depth. Label, member and m_autoExposure are set together so that they agree.
    m_aeTarget = CAutoExposure::TargetOfPercent(m_aeTargetSlider->value(), static_cast<int>(m_bitDepth));
    m_aeTargetGrayscaleDisplayLabel->setText(CAutoExposure::TargetText(m_aeTarget));
    m_autoExposure.SetTarget(m_aeTarget);
}

// Brings the filters in line with m_pixelType, which must already be the standard format. For
// colour the check boxes decide; for mono the colour filters go off and the boxes keep their state
// for a later return to colour.
void CImageProcessingDlgBase::ArrangeFilters()
{
    CFilterChain& chain = m_chain;
    if (!IsMonoPixelType(m_pixelType)) {
        // A mono format switched these off and left their boxes as they
        // were: back in colour the filters follow the boxes again.
        chain.m_whiteBalanceFilter.SetEnabled(true);
        chain.m_matrixFilter.SetEnabled(m_matrixEnableCheckBox->isChecked());
        chain.m_demosaicFilter.EnableColorToMono(m_colorRGBToGrayCheckBox->isChecked());
        if (PixelBitsByte(m_pixelType) == 8) {
            m_gimpTab->setEnabled(true);
            chain.m_gimpFilter.SetEnabled(m_gimpEnableCheckBox->isChecked());
        } else {
            // Here the box itself is cleared, unlike in the mono case below. After a format with
            // more than 8 bits, GIMP therefore stays off until the user ticks it again, even when
            // the format returns to 8 bits.
            m_gimpEnableCheckBox->setChecked(false);
            m_gimpTab->setEnabled(false);
            chain.m_gimpFilter.SetEnabled(false);
        }
        ColorChangeFilter();
        return;
    }
    chain.m_whiteBalanceFilter.SetEnabled(false);
    chain.m_demosaicFilter.SetEnabled(false);
    chain.m_matrixFilter.SetEnabled(false);
    chain.m_demosaicFilter.EnableColorToMono(false);
    m_gimpTab->setEnabled(false);
    chain.m_gimpFilter.SetEnabled(false);
}

// Sets the demosaic filter from the two check boxes. Demosaic wins if both are ticked, colorized
// comes next, and with neither the filter is off. The border items can be chosen only with a
// demosaic algorithm.
void CImageProcessingDlgBase::ColorChangeFilter()
{
    CDemosaicFilter& demosaic = m_chain.m_demosaicFilter;
    if (m_colorDemosaicCheckBox->isChecked()) {
        static const struct
        {
            const char* text;
            CDemosaicFilter::DemosaicType type;
        } kAlgorithms[] = {{"Bilinear", CDemosaicFilter::Bilinear},
                           {"Pixel Group", CDemosaicFilter::PixelGroup},
                           {"HQ Linear", CDemosaicFilter::HQLinear}};
        const QString text = m_colorDemosaicAlgComboBox->currentText();
        for (const auto& algorithm : kAlgorithms) {
            // The item texts of the combo must equal the table's texts exactly. A text that
            // matches none leaves the filter and the border items as they were.
            if (text == QLatin1String(algorithm.text)) {
                demosaic.SetEnabled(true);
                demosaic.SetDemosaicType(algorithm.type);
                SetBorderItemsEnabled(true);
            }
        }
    } else if (m_colorColorizedCheckBox->isChecked()) {
        demosaic.SetEnabled(true);
        demosaic.SetDemosaicType(CDemosaicFilter::Colorized);
        SetBorderItemsEnabled(false);
    } else {
        demosaic.SetEnabled(false);
        SetBorderItemsEnabled(false);
    }
    m_filtersChanged = true;
}

// The border items of the combo, through the item flags its model keeps in
// role Qt::UserRole - 1.
void CImageProcessingDlgBase::SetBorderItemsEnabled(bool enabled)
{
    QAbstractItemModel* model = m_colorBorderTypeComboBox->model();
    // Flags of 0 make an item neither selectable nor enabled. The combo's current item does not
    // change, so the border chosen before is still there when the items are enabled again.
    const int flags = enabled ? int(Qt::ItemIsSelectable | Qt::ItemIsEnabled) : 0;
    for (int row = 0; row < 4 && row < model->rowCount(); ++row)
        model->setData(model->index(row, 0), flags, Qt::UserRole - 1);
}

// For calls whose result travels in what both functions capture. The first function should touch
// only its captures, such as a copy of the device; widgets belong in the second one.
void CImageProcessingDlgBase::OnCamera(std::function<void()> call, std::function<void()> done)
{
    AskCameraFrom(*this, m_device, std::move(call), std::move(done));
}

// What the panel shows of its camera, read on the camera's worker.
struct SPanelFacts
{
    bool aldrex = false;
    double exposure = 0;
    // True only if the node exists and is implemented. The gain values below stay 0 otherwise and
    // are not shown.
    bool defaultGain = false;
    double gainMaximum = 0, gainMinimum = 0, gain = 0, defaultGainValue = 0;
    bool lutCam = false;
    uint32_t lutCamSize = 0;
    // chunk says that the camera has the feature, chunkActive that it is switched on. The first
    // creates the browser, the second shows the tab.
    bool chunk = false;
    bool chunkActive = false;
    bool pixelFormat = false;
    int64_t pixelFormatValue = 0;
};

namespace {

// The camera's "ChunkModeActive", false without the feature.
bool ReadChunkModeActive(const IDevice& camera)
{
    bool active = false;
    if (camera.GetHandle() && camera.IsAvailable("ChunkModeActive"))
        camera.GetBooleanNodeValue("ChunkModeActive", active);
    return active;
}

// Collects everything in one go, so that ShowCommonValues can fill the panel without asking the
// camera again. Facts that do not apply keep the zero or false they start with.
SPanelFacts ReadPanelFacts(const IDevice& camera)
{
    SPanelFacts facts;
    facts.aldrex = camera.GetManufacturerName() == "Aldrex";
    if (facts.aldrex) {
        camera.GetFloatNodeValue("ExposureTime", facts.exposure);
        const auto defaultGainNode = camera.GetNode("DefaultGain");
        // The handle is tested first, so a node that does not exist is not asked whether it is
        // implemented.
        facts.defaultGain = defaultGainNode.GetHandle() && defaultGainNode.IsImplemented();
        if (facts.defaultGain) {
            camera.GetFloatNodeMax("Gain", facts.gainMaximum);
            camera.GetFloatNodeMin("Gain", facts.gainMinimum);
            camera.GetFloatNodeValue("Gain", facts.gain);
            camera.GetFloatNodeValue("DefaultGain", facts.defaultGainValue);
        }
    }
    facts.lutCam = camera.IsAvailable("LUTEnable");
    facts.lutCamSize = CImageProcessingDlgBase::LutCamSizeOf(camera);
    facts.chunk = camera.IsAvailable("ChunkModeActive");
    facts.chunkActive = ReadChunkModeActive(camera);
    const auto pixelFormat = camera.GetNode("PixelFormat");
    facts.pixelFormat = pixelFormat.GetHandle() && pixelFormat.IsImplemented();
    if (facts.pixelFormat)
        pixelFormat.GetIntegerNodeValue(facts.pixelFormatValue);
    return facts;
}

} // namespace

void CImageProcessingDlgBase::ChangeChunkMode(bool mode)
{
    (void)mode; // the state is read from the camera again
    auto active = std::make_shared<bool>(false);
    OnCamera([active, camera = m_device] { *active = ReadChunkModeActive(camera); },
             [this, active] {
                 // The tabs are rebuilt only once the answer is there, because ArrangeTabsClient
                 // decides on the Chunk tab by this member.
                 m_chunkModeActive = *active;
                 ArrangeTabs();
             });
}

void CImageProcessingDlgBase::SetCommonValues()
{
    // Without a camera nothing is asked and the panel stays as it is.
    if (!m_device.GetHandle())
        return;
    AskCameraFor(
        *this, m_device, [camera = m_device] { return ReadPanelFacts(camera); },
        [this](const SPanelFacts& facts) { ShowCommonValues(facts); });
}

// Stores what the camera offers before it hands over the pixel type. That order is needed because
// the tabs built for the new type depend on m_aeOffered, m_lutCamOffered and m_chunkModeActive.
void CImageProcessingDlgBase::ShowCommonValues(const SPanelFacts& facts)
{
    if (!facts.aldrex) {
        m_aeOffered = false;
    } else {
        m_aeExpTimeDisplay->setText(QString::asprintf("%.0f", facts.exposure));
        if (facts.defaultGain) {
            double gain = facts.gain, defaultGain = facts.defaultGainValue;
            double minimum = facts.gainMinimum, maximum = facts.gainMaximum;
            SetAutoExposureGainParameters(gain, defaultGain, minimum, maximum);
        }
    }
    if (facts.lutCam)
        m_lutCamOffered = true;
    m_lutCamSize = facts.lutCamSize;
    m_chunkModeActive = facts.chunkActive;
    if (facts.chunk) {
        // The browser starts empty, since the chunk nodes come with an image and not with the
        // camera; UpdateStats fills it. Adding it to the layout makes it a child of the tab.
        m_chunkBrowser = new CPropertyBrowser();
        if (!m_chunkTab->layout())
            new QVBoxLayout(m_chunkTab);
        m_chunkTab->layout()->addWidget(m_chunkBrowser);
    }
    // Kept last, as it can lead to ArrangeTabs. With a camera LUT offered it asks the camera once
    // more, so the tabs may appear only after this method has returned.
    if (facts.pixelFormat)
        ChangePixelType(static_cast<uint32_t>(facts.pixelFormatValue));
}

// Builds the chunk tree once, from the first image that has a chunk root node, and afterwards only
// refreshes it. Later images are not looked at here: the refresh goes through the properties
// already in the browser.
void CImageProcessingDlgBase::UpdateStats(TInterfaceBase<IImageInfoInterface, void*>& image)
{
    if (!m_chunkModeActive || !m_chunkBrowser)
        return;
    if (!m_chunkTreeBuilt) {
        const auto root = image.GetChunkRootNode();
        if (!root.GetHandle())
            return; // the next frame tries again
        m_chunkTreeBuilt = true;
        m_chunkBrowser->CreatePropGroup(nullptr, root, ovra_VISIBILITY_EXPERT);
        m_chunkTab->setEnabled(true);
    }
    RefreshChunkTree();
}

void CImageProcessingDlgBase::RefreshChunkTree()
{
    m_chunkBrowser->UpdatePropTree(m_chunkBrowser->properties());
}

QString CImageProcessingDlgBase::GetSaveFileName(const QString& title, const QString& folder)
{
    // The folder made first: a dialog given a folder that does not exist
    // offers its last name ("xml") as the file's name.
    QDir().mkpath(folder);
    QString name = CFileChooser::Choose(this, {SFileRequest::Save, title, folder, tr("XML files (*.xml)")});
    // Adds the ending only if the name has none: "gamma" becomes "gamma.xml", while "gamma.txt"
    // stays as typed. An empty name is returned empty, so the caller can tell that no file was
    // chosen.
    if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QLatin1String(".xml");
    return name;
}

QString CImageProcessingDlgBase::GetOpenFileName(const QString& title, const QString& folder)
{
    return CFileChooser::Choose(this, {SFileRequest::Open, title, folder, tr("XML files (*.xml)")});
}

void CImageProcessingDlgBase::ShowError(const QString& text)
{
    SAskRequest request;
    request.icon = QMessageBox::Critical;
    request.text = text;
    CAsk::Show(nullptr, request);
}

// The base is built with neither parent nor handles, so its whole setup runs without using this
// camera. The handles are put in afterwards, and the camera is first read when SetCommonValues is
// called.
CImageProcessingDlg::CImageProcessingDlg(QWidget* parent, Qt::WindowFlags flags,
                                         TInterfaceBase<IImageProcAPIInterface, void*>* api, IDevice device)
    : CImageProcessingDlgBase(nullptr, Qt::WindowFlags(), nullptr, IDevice())
{
    // The panel gets its parent when the main window docks it.
    (void)parent;
    (void)flags;
    m_device.SetHandle(device.GetHandle());
    if (api && api->GetHandle())
        m_imageProcAPI.SetHandle(api->GetHandle());
    if (!device.GetHandle())
        ShowNoCameraHint();
}

// The panel without a camera has no pages: instead of an empty frame it
// says how to get some.
void CImageProcessingDlgBase::ShowNoCameraHint()
{
    m_tabWidget->hide();
    auto* hint = new QLabel(tr("No camera selected.\n\nConnect a camera in the Devices list and select it: "
                               "its image processing settings appear here."),
                            this);
    hint->setObjectName(QStringLiteral("m_noCameraHint"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    hint->setMargin(6);
    // The hint goes into row 1 of the form's grid. The stretch gives that row the spare height,
    // and the top alignment keeps the text at its upper edge.
    gridLayout_25->addWidget(hint, 1, 0);
    gridLayout_25->setRowStretch(1, 1);
}

} // namespace ovra
