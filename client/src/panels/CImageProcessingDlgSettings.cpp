// The panel's filter settings: the slots of the Mono, Color, Matrix, GIMP,
// Other and AE tabs, and their parameter files.
#include "CImageProcessingDlg.h"

#include <QFileInfo>

#include <array>

#include "CAsk.h"

namespace ovra {

namespace {

// Slot of the grey value in m_gamma, m_gain and m_offset; slots 0 to 2 hold red, green and blue.
constexpr int kGrey = 3;

} // namespace

// A null pointer in the list would crash here, so the widgets named by a caller must already
// exist.
void CImageProcessingDlgBase::SetGroupEnabled(std::initializer_list<QWidget*> widgets, bool enabled)
{
    for (QWidget* widget : widgets)
        widget->setEnabled(enabled);
}

// The four spin boxes of one kind (grey, red, green, blue) into the panel's
// values and the gamma filter: mono sends grey gamma, gain and offset
// together, colour the three values of this kind.
void CImageProcessingDlgBase::SendGamma(double (&values)[4], QDoubleSpinBox* const (&boxes)[4],
                                        void (CGammaFilter::*setRGB)(double, double, double))
{
    // ResetGamma, GetGammaParams and ShowWhiteBalanceGains fill the spin boxes one by one with the
    // guard set. Without this return, each setValue would send a mix of new and old values to the
    // filter.
    if (m_gammaGuard)
        return;
    // values is m_gamma, m_gain or m_offset itself, so this loop also updates the member that the
    // mono branch reads next. With a grey gain of 2.0, m_gain[3] becomes 2.0 and SetParametersGray
    // gets it along with the stored grey gamma and offset.
    for (int i = 0; i < 4; ++i)
        values[i] = boxes[i]->value();
    CGammaFilter& gamma = m_chain.m_gammaFilter;
    if (IsMonoPixelType(m_pixelType))
        gamma.SetParametersGray(m_gamma[kGrey], m_gain[kGrey], m_offset[kGrey]);
    else
        (gamma.*setRGB)(values[0], values[1], values[2]);
    m_filtersChanged = true;
}

void CImageProcessingDlgBase::OnGammaSpin(double)
{
    // The order red, green, blue, grey has to match the slots of the value arrays: SendGamma
    // copies box i to slot i and passes slots 0 to 2 on as R, G and B.
    QDoubleSpinBox* const boxes[4] = {m_colorRedGammaDoubleSpinBox, m_colorGreenGammaDoubleSpinBox,
                                      m_colorBlueGammaDoubleSpinBox, m_monoGrayGammaDoubleSpinBox};
    SendGamma(m_gamma, boxes, &CGammaFilter::SetGammaParametersRGB);
}

void CImageProcessingDlgBase::OnGainSpin(double)
{
    QDoubleSpinBox* const boxes[4] = {m_colorRedGainDoubleSpinBox, m_colorGreenGainDoubleSpinBox,
                                      m_colorBlueGainDoubleSpinBox, m_monoGrayGainDoubleSpinBox};
    SendGamma(m_gain, boxes, &CGammaFilter::SetGainParametersRGB);
}

void CImageProcessingDlgBase::OnOffsetSpin(double)
{
    QDoubleSpinBox* const boxes[4] = {m_colorRedOffsetDoubleSpinBox, m_colorGreenOffsetDoubleSpinBox,
                                      m_colorBlueOffsetDoubleSpinBox, m_monoGrayOffsetDoubleSpinBox};
    SendGamma(m_offset, boxes, &CGammaFilter::SetOffsetParametersRGB);
}

void CImageProcessingDlgBase::OnInverseGamma(int state)
{
    if (m_gammaGuard)
        return;
    m_chain.m_gammaFilter.SetInverseGamma(state != Qt::Unchecked);
    m_filtersChanged = true;
}

void CImageProcessingDlgBase::OnResetGamma()
{
    ResetGamma();
}

// Puts gamma and gain at 1 and offset at 0 in the members, the widgets and the filters. The guard
// keeps the widget changes from sending anything, so the gamma filter gets the finished set in one
// call at the end.
void CImageProcessingDlgBase::ResetGamma()
{
    m_gammaGuard = true;
    // The white balance gains go back to 1 too, because ShowWhiteBalanceGains would otherwise copy
    // the old ones into the gain boxes and the gamma filter again.
    m_chain.m_whiteBalanceFilter.SetGainRGB(1, 1, 1);
    m_filtersChanged = true;
    for (int i = 0; i < 4; ++i) {
        m_gamma[i] = 1;
        m_gain[i] = 1;
        m_offset[i] = 0;
    }
    for (QDoubleSpinBox* box :
         {m_monoGrayGammaDoubleSpinBox, m_colorRedGammaDoubleSpinBox, m_colorGreenGammaDoubleSpinBox,
          m_colorBlueGammaDoubleSpinBox, m_monoGrayGainDoubleSpinBox, m_colorRedGainDoubleSpinBox,
          m_colorGreenGainDoubleSpinBox, m_colorBlueGainDoubleSpinBox})
        box->setValue(1);
    for (QDoubleSpinBox* box : {m_monoGrayOffsetDoubleSpinBox, m_colorRedOffsetDoubleSpinBox,
                                m_colorGreenOffsetDoubleSpinBox, m_colorBlueOffsetDoubleSpinBox})
        box->setValue(0);
    // OnAutoWhiteBalance does not test m_gammaGuard, so unticking this box still makes the three
    // colour gain boxes editable and turns the automatic mode off in the filter.
    m_colorAutoWhiteBalanceCheckBox->setChecked(false);
    m_monoInverseGammaCheckBox->setChecked(false);
    m_colorInverseGammaCheckBox->setChecked(false);
    m_gammaGuard = false;
    // OnInverseGamma returns early while the guard is set, so unticking the two boxes above did
    // not reach the filter; it has to be told here.
    m_chain.m_gammaFilter.SetInverseGamma(false);
    // The grey parameters set the three colour channels as well.
    m_chain.m_gammaFilter.SetParametersGray(1, 1, 0);
    m_filtersChanged = true;
}

// The reverse of SendGamma: the filter's parameters go into the members and from there into the
// widgets. The guard stops the widgets from sending them back half filled.
void CImageProcessingDlgBase::GetGammaParams()
{
    m_gammaGuard = true;
    bool inverse = false;
    const CGammaFilter& gamma = m_chain.m_gammaFilter;
    if (!IsMonoPixelType(m_pixelType)) {
        gamma.GetGammaParametersRGB(m_gamma[0], m_gamma[1], m_gamma[2], m_gain[0], m_gain[1], m_gain[2], m_offset[0],
                                    m_offset[1], m_offset[2], inverse);
        // First index is the kind (gamma, gain, offset), second the channel (red, green, blue), so
        // boxes[1][2] is the blue gain.
        QDoubleSpinBox* const boxes[3][3] = {
            {m_colorRedGammaDoubleSpinBox, m_colorGreenGammaDoubleSpinBox, m_colorBlueGammaDoubleSpinBox},
            {m_colorRedGainDoubleSpinBox, m_colorGreenGainDoubleSpinBox, m_colorBlueGainDoubleSpinBox},
            {m_colorRedOffsetDoubleSpinBox, m_colorGreenOffsetDoubleSpinBox, m_colorBlueOffsetDoubleSpinBox}};
        for (int channel = 0; channel < 3; ++channel) {
            boxes[0][channel]->setValue(m_gamma[channel]);
            boxes[1][channel]->setValue(m_gain[channel]);
            boxes[2][channel]->setValue(m_offset[channel]);
        }
        m_colorInverseGammaCheckBox->setChecked(inverse);
    } else {
        // For a mono format only slot 3 of the arrays is filled, but the grey value is shown in
        // the colour boxes as well. The colour slots may stay behind, since SendGamma reads the
        // boxes again before it uses them.
        gamma.GetGammaParametersGray(m_gamma[kGrey], m_gain[kGrey], m_offset[kGrey], inverse);
        const struct
        {
            double value;
            std::initializer_list<QDoubleSpinBox*> boxes;
        } kinds[] = {{m_gamma[kGrey],
                      {m_monoGrayGammaDoubleSpinBox, m_colorRedGammaDoubleSpinBox, m_colorGreenGammaDoubleSpinBox,
                       m_colorBlueGammaDoubleSpinBox}},
                     {m_gain[kGrey],
                      {m_monoGrayGainDoubleSpinBox, m_colorRedGainDoubleSpinBox, m_colorGreenGainDoubleSpinBox,
                       m_colorBlueGainDoubleSpinBox}},
                     {m_offset[kGrey],
                      {m_monoGrayOffsetDoubleSpinBox, m_colorRedOffsetDoubleSpinBox, m_colorGreenOffsetDoubleSpinBox,
                       m_colorBlueOffsetDoubleSpinBox}}};
        for (const auto& kind : kinds)
            for (QDoubleSpinBox* box : kind.boxes)
                box->setValue(kind.value);
        m_monoInverseGammaCheckBox->setChecked(inverse);
    }
    m_gammaGuard = false;
    m_filtersChanged = true;
}

// A load moves the panel's dialog folder to the chosen file's.
void CImageProcessingDlgBase::LoadSettingsFile(int group)
{
    m_settingsFiles.Load(static_cast<CFilterSettingsFiles::Group>(group));
    // Read back after Load, not before it, to get the folder the load may have changed. The auto
    // exposure load and save dialogs also start from m_xmlFolder.
    m_xmlFolder = m_settingsFiles.XmlFolder();
}

void CImageProcessingDlgBase::OnLoadGamma()
{
    LoadSettingsFile(CFilterSettingsFiles::Gamma);
}

void CImageProcessingDlgBase::OnSaveGamma()
{
    m_settingsFiles.Save(CFilterSettingsFiles::Gamma);
}

// While the automatic mode is on, the filter works out the colour gains, so their boxes are locked
// against input; turning it off unlocks them with the values they show.
void CImageProcessingDlgBase::OnAutoWhiteBalance(int state)
{
    const bool on = state != Qt::Unchecked;
    for (QDoubleSpinBox* box :
         {m_colorRedGainDoubleSpinBox, m_colorGreenGainDoubleSpinBox, m_colorBlueGainDoubleSpinBox}) {
        box->setReadOnly(on);
        box->setEnabled(!on);
    }
    m_chain.m_whiteBalanceFilter.SetAutoWhiteBalanceEnabled(on);
    m_filtersChanged = true;
}

// Takes the three gains from the white balance filter into the members, the colour gain boxes and
// the gamma filter. Slot 3, the grey gain, is left alone.
void CImageProcessingDlgBase::ShowWhiteBalanceGains()
{
    // Without the guard, setting the red box would run SendGamma, which would reread the green and
    // blue boxes and overwrite the new m_gain[1] and m_gain[2] with their old contents.
    m_gammaGuard = true;
    m_chain.m_whiteBalanceFilter.GetGainRGB(m_gain[0], m_gain[1], m_gain[2]);
    m_colorRedGainDoubleSpinBox->setValue(m_gain[0]);
    m_colorGreenGainDoubleSpinBox->setValue(m_gain[1]);
    m_colorBlueGainDoubleSpinBox->setValue(m_gain[2]);
    m_chain.m_gammaFilter.SetGainParametersRGB(m_gain[0], m_gain[1], m_gain[2]);
    m_gammaGuard = false;
}

// One white balance on the unfiltered input of the last pass.
void CImageProcessingDlgBase::OnCalcWhiteBalance()
{
    CWhiteBalanceFilter& whiteBalance = m_chain.m_whiteBalanceFilter;
    // Before an input image exists there is nothing to measure, and with the automatic mode on a
    // single calculation is not needed; in both cases the gains stay as they are.
    if (!m_chain.LastInput().GetHandle() || whiteBalance.IsAutoWhiteBalanceEnabled())
        return;
    // The automatic mode is on just for this one DoFilter call. It goes off again before the gains
    // are shown, so that they stay fixed afterwards and the user can edit them.
    whiteBalance.SetAutoWhiteBalanceEnabled(true);
    whiteBalance.DoFilter(m_chain.LastInput());
    whiteBalance.SetAutoWhiteBalanceEnabled(false);
    ShowWhiteBalanceGains();
    m_filtersChanged = true;
}

// Demosaicing and colorizing exclude each other: ticking one unticks the other, which runs the
// other slot inside this one.
void CImageProcessingDlgBase::OnDemosaic(int state)
{
    const bool on = state != Qt::Unchecked;
    if (on)
        m_colorColorizedCheckBox->setChecked(false);
    // Has to come after the untick above. The nested OnColorized call disables the RGB to grey
    // box, and this line enables it again for demosaicing.
    SetGroupEnabled({m_colorDemosaicAlgComboBox, m_colorBorderTypeComboBox, m_colorRGBToGrayCheckBox}, on);
    // With neither mode active the conversion to grey is unticked, so it does not stay on behind a
    // disabled box.
    if (!m_colorDemosaicCheckBox->isChecked() && !m_colorColorizedCheckBox->isChecked())
        m_colorRGBToGrayCheckBox->setChecked(false);
    ColorChangeFilter();
}

void CImageProcessingDlgBase::OnColorized(int state)
{
    const bool on = state != Qt::Unchecked;
    if (on)
        m_colorDemosaicCheckBox->setChecked(false);
    // The algorithm and border boxes belong to demosaicing, so colorizing disables them. When
    // OnDemosaic unticks colorizing, this line enables them and the block below is skipped,
    // because the demosaic box is already ticked by then.
    SetGroupEnabled({m_colorDemosaicAlgComboBox, m_colorBorderTypeComboBox}, !on);
    m_colorRGBToGrayCheckBox->setEnabled(on);
    // Colorizing was turned off by hand and demosaicing is off as well: the two combo boxes were
    // enabled just above and have to be disabled again.
    if (!m_colorDemosaicCheckBox->isChecked() && !m_colorColorizedCheckBox->isChecked()) {
        m_colorDemosaicAlgComboBox->setEnabled(false);
        m_colorRGBToGrayCheckBox->setChecked(false);
        SetGroupEnabled({m_colorBorderTypeComboBox, m_colorRGBToGrayCheckBox}, false);
    }
    ColorChangeFilter();
}

void CImageProcessingDlgBase::OnDemosaicFilterChange(const QString&)
{
    ColorChangeFilter();
}

void CImageProcessingDlgBase::OnBorderTypeChange(const QString&)
{
    ColorChangeBorder();
}

// Finds the border type by the text on show. The position in kBorders is the number sent to the
// filter, so "Crop border" sends 2. The entries of the combo box must match these strings exactly;
// any other text leaves the border type unchanged.
void CImageProcessingDlgBase::ColorChangeBorder()
{
    static const char* const kBorders[] = {"Bilinear border", "Black border", "Crop border", "Colorized border"};
    const QString text = m_colorBorderTypeComboBox->currentText();
    for (uint32_t border = 0; border < 4; ++border)
        if (text == QLatin1String(kBorders[border]))
            m_chain.m_demosaicFilter.SetBorderType(border);
    m_filtersChanged = true;
}

void CImageProcessingDlgBase::OnRGBToGray(int state)
{
    m_chain.m_demosaicFilter.EnableColorToMono(state != Qt::Unchecked);
    m_filtersChanged = true;
}

// Row by row, so the box for row r and column c is entry 3 * r + c: box 12 is entry 5. m_matrix
// and SetMatrixParameters use the same order.
std::array<QDoubleSpinBox*, 9> CImageProcessingDlgBase::MatrixBoxes() const
{
    return {m_matrixDoubleSpinbox00, m_matrixDoubleSpinbox01, m_matrixDoubleSpinbox02,
            m_matrixDoubleSpinbox10, m_matrixDoubleSpinbox11, m_matrixDoubleSpinbox12,
            m_matrixDoubleSpinbox20, m_matrixDoubleSpinbox21, m_matrixDoubleSpinbox22};
}

void CImageProcessingDlgBase::OnMatrix(int state)
{
    const bool on = state != Qt::Unchecked;
    // The search takes in nested children too, so a widget added to the tab needs no entry here.
    // The enable box is left out, or the user could not turn the matrix on again.
    for (QWidget* widget : m_matrixTab->findChildren<QWidget*>())
        if (widget != m_matrixEnableCheckBox)
            widget->setEnabled(on);
    m_chain.m_matrixFilter.SetEnabled(on);
    m_filtersChanged = true;
}

void CImageProcessingDlgBase::OnMatrixSpin(double)
{
    if (m_matrixGuard)
        return;
    const auto boxes = MatrixBoxes();
    // Whichever box changed, all nine are read and sent together, as the filter takes the matrix
    // as a whole.
    for (int i = 0; i < 9; ++i)
        m_matrix[i] = boxes[i]->value();
    m_chain.m_matrixFilter.SetMatrixParameters(m_matrix[0], m_matrix[1], m_matrix[2], m_matrix[3], m_matrix[4],
                                               m_matrix[5], m_matrix[6], m_matrix[7], m_matrix[8]);
    m_filtersChanged = true;
}

void CImageProcessingDlgBase::OnResetMatrix()
{
    ResetMatrix();
}

void CImageProcessingDlgBase::ResetMatrix()
{
    // The ones stand at entries 0, 4 and 8, the diagonal, so each output channel equals its input
    // channel.
    static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(std::begin(kIdentity), std::end(kIdentity), m_matrix);
    // Setting nine boxes would otherwise send up to nine matrices that are part old and part
    // identity, and each would overwrite the m_matrix entries not yet copied to their boxes.
    m_matrixGuard = true;
    const auto boxes = MatrixBoxes();
    for (int i = 0; i < 9; ++i)
        boxes[i]->setValue(m_matrix[i]);
    m_matrixGuard = false;
    ResetMatrixFilter(m_chain.m_matrixFilter);
    m_filtersChanged = true;
}

// Matrix from the filter into m_matrix and the nine boxes; under the guard OnMatrixSpin ignores
// the changes, so nothing goes back to the filter.
void CImageProcessingDlgBase::GetMatrixParams()
{
    m_matrixGuard = true;
    double* m = m_matrix;
    m_chain.m_matrixFilter.GetMatrixParameters(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    const auto boxes = MatrixBoxes();
    for (int i = 0; i < 9; ++i)
        boxes[i]->setValue(m_matrix[i]);
    m_matrixGuard = false;
    m_filtersChanged = true;
}

void CImageProcessingDlgBase::OnLoadMatrix()
{
    LoadSettingsFile(CFilterSettingsFiles::Matrix);
}

void CImageProcessingDlgBase::OnSaveMatrix()
{
    m_settingsFiles.Save(CFilterSettingsFiles::Matrix);
}

void CImageProcessingDlgBase::OnGimp(int state)
{
    const bool on = state != Qt::Unchecked;
    SetGroupEnabled({m_gimpOverlapLabel,
                     m_gimpOverlapSlider,
                     m_gimpOverlapSpinBox,
                     m_gimpRedLabel,
                     m_gimpYellowLabel,
                     m_gimpGreenLabel,
                     m_gimpCyanLabel,
                     m_gimpBlueLabel,
                     m_gimpMagentaLabel,
                     m_gimpRedRadioBtn,
                     m_gimpYellowRadioBtn,
                     m_gimpGreenRadioBtn,
                     m_gimpCyanRadioBtn,
                     m_gimpBlueRadioBtn,
                     m_gimpMagentaRadioBtn,
                     m_gimpMasterBtn,
                     m_gimpAdjustedSelectedLabel,
                     m_gimpHueLabel,
                     m_gimpHueSlider,
                     m_gimpHueSpinBox,
                     m_gimpLightnessLabel,
                     m_gimpLightnessSlider,
                     m_gimpLightnessSpinBox,
                     m_gimpSaturationLabel,
                     m_gimpSaturationSlider,
                     m_gimpSaturationSpinBox,
                     m_gimpResetBtn,
                     m_gimpLoadBtn,
                     m_gimpSaveBtn},
                    on);
    m_chain.m_gimpFilter.SetEnabled(on);
    m_filtersChanged = true;
}

void CImageProcessingDlgBase::OnGimpSelectColor()
{
    const struct
    {
        QRadioButton* button;
        const char* range;
    } kButtons[] = {{m_gimpRedRadioBtn, "Red"},   {m_gimpYellowRadioBtn, "Yellow"}, {m_gimpGreenRadioBtn, "Green"},
                    {m_gimpCyanRadioBtn, "Cyan"}, {m_gimpBlueRadioBtn, "Blue"},     {m_gimpMagentaRadioBtn, "Magenta"}};
    // The master button wins over the six colour buttons. If no button at all is checked,
    // m_gimpRange keeps its last value.
    if (m_gimpMasterBtn->isChecked()) {
        m_gimpRange = "All";
    } else {
        for (const auto& entry : kButtons) {
            if (entry.button->isChecked()) {
                m_gimpRange = entry.range;
                break;
            }
        }
    }
    // Changing the range only reads: its stored values are fetched and shown under the guard.
    // Nothing is written to the newly chosen range until the user moves a slider or spin box.
    m_chain.m_gimpFilter.GetGimpParams(m_gimpValues, QString::fromStdString(m_gimpRange));
    ShowGimpValues();
    m_filtersChanged = true;
}

// m_gimpValues (hue, saturation, lightness, overlap) into the spin boxes and
// sliders, without sending them back.
void CImageProcessingDlgBase::ShowGimpValues()
{
    // With fewer than four values the widgets keep what they show, and the reads below stay inside
    // the container.
    if (m_gimpValues.size() < 4)
        return;
    m_gimpGuard = true;
    // The widgets hold whole numbers, so fractions are cut toward zero: 12.7 shows as 12 and -12.7
    // as -12.
    const int hue = static_cast<int>(m_gimpValues[0]);
    const int saturation = static_cast<int>(m_gimpValues[1]);
    const int lightness = static_cast<int>(m_gimpValues[2]);
    const int overlap = static_cast<int>(m_gimpValues[3]);
    m_gimpHueSpinBox->setValue(hue);
    m_gimpLightnessSpinBox->setValue(lightness);
    m_gimpSaturationSpinBox->setValue(saturation);
    m_gimpOverlapSpinBox->setValue(overlap);
    m_gimpHueSlider->setValue(hue);
    m_gimpLightnessSlider->setValue(lightness);
    m_gimpSaturationSlider->setValue(saturation);
    m_gimpOverlapSlider->setValue(overlap);
    m_gimpGuard = false;
}

// Sends the four members to the range in m_gimpRange. The filter takes hue, saturation, lightness,
// overlap, which is not the order of TakeGimpValues' parameters.
void CImageProcessingDlgBase::SendGimpValues()
{
    m_chain.m_gimpFilter.SetGimpParams(m_hue, m_saturation, m_lightness, m_overlap,
                                       QString::fromStdString(m_gimpRange));
    // Releases the guard that TakeGimpValues set before it moved the widgets.
    m_gimpGuard = false;
    m_filtersChanged = true;
}

// The slot's own argument is ignored: one slot serves all four sliders, so it reads each of them
// and hands over the complete set.
void CImageProcessingDlgBase::OnGimpSlide(int)
{
    if (!m_gimpGuard)
        TakeGimpValues(m_gimpOverlapSlider->value(), m_gimpHueSlider->value(), m_gimpLightnessSlider->value(),
                       m_gimpSaturationSlider->value());
}

void CImageProcessingDlgBase::OnGimpSpin(int)
{
    if (!m_gimpGuard)
        TakeGimpValues(m_gimpOverlapSpinBox->value(), m_gimpHueSpinBox->value(), m_gimpLightnessSpinBox->value(),
                       m_gimpSaturationSpinBox->value());
}

// Values edited on one set of GIMP widgets: the other set follows without
// sending, then the four go to the selected range once.
void CImageProcessingDlgBase::TakeGimpValues(int overlap, int hue, int lightness, int saturation)
{
    // Example: the hue slider moves to 30. The hue spin box is set to 30, its change comes back to
    // OnGimpSpin and stops at the guard, and the filter gets one call with hue 30 and the other
    // three values.
    m_gimpGuard = true;
    m_gimpOverlapSpinBox->setValue(overlap);
    m_gimpHueSpinBox->setValue(hue);
    m_gimpLightnessSpinBox->setValue(lightness);
    m_gimpSaturationSpinBox->setValue(saturation);
    m_gimpOverlapSlider->setValue(overlap);
    m_gimpHueSlider->setValue(hue);
    m_gimpLightnessSlider->setValue(lightness);
    m_gimpSaturationSlider->setValue(saturation);
    m_overlap = overlap;
    m_hue = hue;
    m_lightness = lightness;
    m_saturation = saturation;
    SendGimpValues();
}

void CImageProcessingDlgBase::OnResetGimp()
{
    ResetGimp();
}

// Zeroes the widgets and members under the guard and selects the "All" range, so the next edit
// applies to the whole image and not to the colour chosen before.
void CImageProcessingDlgBase::ResetGimp()
{
    m_gimpGuard = true;
    for (QSlider* slider : {m_gimpHueSlider, m_gimpLightnessSlider, m_gimpSaturationSlider, m_gimpOverlapSlider})
        slider->setValue(0);
    for (QSpinBox* box : {m_gimpHueSpinBox, m_gimpLightnessSpinBox, m_gimpSaturationSpinBox, m_gimpOverlapSpinBox})
        box->setValue(0);
    m_gimpMasterBtn->setChecked(true);
    m_gimpRange = "All";
    m_hue = m_saturation = m_lightness = m_overlap = 0;
    ResetGimpFilter(m_chain.m_gimpFilter);
    m_gimpGuard = false;
    m_filtersChanged = true;
}

// After a load the widgets show the range they edit, so that the next change
// goes to the range on show.
void CImageProcessingDlgBase::GetGimpParams()
{
    m_chain.m_gimpFilter.GetGimpParams(m_gimpValues, QString::fromStdString(m_gimpRange));
    ShowGimpValues();
    // The same size test as in ShowGimpValues, so the members change only when the widgets did.
    if (m_gimpValues.size() >= 4) {
        m_hue = m_gimpValues[0];
        m_saturation = m_gimpValues[1];
        m_lightness = m_gimpValues[2];
        m_overlap = m_gimpValues[3];
    }
    m_filtersChanged = true;
}

void CImageProcessingDlgBase::OnLoadGimp()
{
    LoadSettingsFile(CFilterSettingsFiles::Gimp);
}

void CImageProcessingDlgBase::OnSaveGimp()
{
    m_settingsFiles.Save(CFilterSettingsFiles::Gimp);
}

void CImageProcessingDlgBase::OnSharpen(int state)
{
    const bool on = state != Qt::Unchecked;
    SetGroupEnabled({m_otherSharpenFactorLabel, m_otherSharpenFactorSlider, m_otherSharpenFactorDisplayLabel,
                     m_otherSharpenResetBtn},
                    on);
    m_chain.m_sharpenFilter.SetEnabled(on);
    m_filtersChanged = true;
}

void CImageProcessingDlgBase::OnSharpenFactorSlide(int value)
{
    // The slider counts tenths: position 2 gives 0.2, position 15 gives 1.5.
    const double factor = value / 10.0;
    m_otherSharpenFactorDisplayLabel->setText(QString::number(factor, 'f', 1));
    m_chain.m_sharpenFilter.SetSharpenFactor(factor);
    m_filtersChanged = true;
}

void CImageProcessingDlgBase::OnSharpenReset()
{
    // A slider already at 2 emits no change, so the label and the filter are set directly below
    // and do not depend on OnSharpenFactorSlide.
    m_otherSharpenFactorSlider->setValue(2);
    m_otherSharpenFactorDisplayLabel->setText(QStringLiteral("0.2"));
    m_chain.m_sharpenFilter.SetSharpenFactor(0.2);
}

void CImageProcessingDlgBase::OnFlipRotate(int state)
{
    const bool on = state != Qt::Unchecked;
    SetGroupEnabled(
        {m_otherFlipLabel, m_otherFlipComboBox, m_otherRotateLabel, m_otherRotateComboBox, m_otherFlipRotateResetBtn},
        on);
    m_chain.m_flipRotateFilter.SetEnabled(on);
    m_filtersChanged = true;
}

void CImageProcessingDlgBase::OnFlipChange(const QString& text)
{
    m_chain.m_flipRotateFilter.SetFlip(text);
}

void CImageProcessingDlgBase::OnRotateChange(const QString& text)
{
    // Text that is not a whole number converts to 0.
    m_chain.m_flipRotateFilter.SetRotate(text.toLongLong());
}

void CImageProcessingDlgBase::OnFlipRotateReset()
{
    m_otherFlipComboBox->setCurrentIndex(0);
    m_otherRotateComboBox->setCurrentIndex(0);
}

// --- Auto exposure ---

bool CImageProcessingDlgBase::IsAutoExposureEnabled() const
{
    return m_aeEnableCheckBox->isChecked();
}

// The display loop never waits for the camera here: a step runs on the
// camera's worker, and the call after a step that wrote reports the write
// (then the loop lets a few frames pass before the next step).
bool CImageProcessingDlgBase::DoAutoExposure()
{
    // Reports a write exactly once and starts no step in the same call. For example, call 1 starts
    // a step and returns false, its callback sets the flag, call 2 returns true, and call 3 starts
    // the next step.
    if (m_aeWriteAnswered) {
        m_aeWriteAnswered = false;
        return true;
    }
    // The callback changes labels, so it must run on the GUI thread, and it uses this, so the
    // panel must still exist when it runs.
    m_autoExposure.StartStep(m_device, this, m_chain.m_whiteBalanceFilter, m_pixelType,
                             [this](const CAutoExposure::StepResult& step) {
                                 // A step that wrote nothing leaves the labels and the flag alone,
                                 // so the loop has no frames to let pass.
                                 if (!step.written)
                                     return;
                                 m_aeExpTimeDisplay->setText(QString::asprintf("%.0f", step.exposure));
                                 if (step.gainWritten)
                                     m_aeGainDisplayLabel->setText(QString::asprintf("%.2f", step.gain));
                                 m_aeWriteAnswered = true;
                             });
    return false;
}

void CImageProcessingDlgBase::SetAutoExposureGainParameters(double& gain, double& defaultGain, double& minimum,
                                                            double& maximum)
{
    for (QWidget* widget :
         {static_cast<QWidget*>(m_aeGainOffsetDoubleSpinBox), static_cast<QWidget*>(m_aeGainOffsetLabel),
          static_cast<QWidget*>(m_aeDefaultGainDisplayDoubleSpinBox), static_cast<QWidget*>(m_aeDefaultGainLabel),
          static_cast<QWidget*>(m_aeGainDisplayLabel), static_cast<QWidget*>(m_aeGainLabel)})
        widget->show();
    m_aeGainDisplayLabel->setText(QString::asprintf("%.2f", gain));
    m_aeDefaultGainDisplayDoubleSpinBox->setText(QString::asprintf("%.2f", defaultGain));
    // The offset above the default gain stays inside the camera's range; the
    // algorithm gets the clamped offset too.
    m_aeLoadGuard = true;
    const double offset = m_autoExposure.SetGainParameters(defaultGain, maximum, m_aeGainOffsetDoubleSpinBox->value());
    m_aeGainOffsetDoubleSpinBox->setValue(offset);
    // The offset counts from the default gain, so its upper end is what remains up to the maximum:
    // with a maximum of 24 and a default of 4 it is 20. Changing the range can change the value,
    // so this stays under the guard.
    m_aeGainOffsetDoubleSpinBox->setRange(minimum, maximum - defaultGain);
    m_aeLoadGuard = false;
    m_defaultGain = defaultGain;
    // From here on SendAutoExposureLimits and GetAutoExposureParams include the gain offset;
    // before this they leave it out.
    m_aeGainControl = true;
}

// Only the tab's widgets are switched. Nothing is sent to m_autoExposure, since
// IsAutoExposureEnabled reads the check box itself.
void CImageProcessingDlgBase::OnAutoExposure(int state)
{
    const bool on = state == Qt::Checked;
    for (QWidget* widget : m_aeTab->findChildren<QWidget*>())
        if (widget != m_aeEnableCheckBox)
            widget->setEnabled(on);
}

// Slider and spin box show the same percentage. The guard is set when the move came from the spin
// box, whose value must then not be replaced by the slider's whole number.
void CImageProcessingDlgBase::OnAutoExposureTargetSlide(int value)
{
    if (!m_aeSpinGuard)
        m_aeTargetPercentValueDoubleSpinBox->setValue(value);
    ShowAutoExposureTarget();
    m_aeSpinGuard = false;
}

void CImageProcessingDlgBase::OnAutoExposureTargetSpin(double value)
{
    // Example: 42.7 typed into the spin box moves the slider to 42. OnAutoExposureTargetSlide sees
    // the guard and leaves 42.7 standing.
    m_aeSpinGuard = true;
    m_aeTargetSlider->setValue(static_cast<int>(value));
    // The slider slot clears the guard too, but it does not run when the slider already stands at
    // this value, so it is cleared here as well.
    m_aeSpinGuard = false;
}

void CImageProcessingDlgBase::OnAutoExposureValuesChange(double)
{
    if (m_aeLoadGuard)
        return;
    SendAutoExposureLimits();
}

// The three exposure limits go out together, whichever of them changed; the gain offset goes along
// only once the camera's gain range has been set.
void CImageProcessingDlgBase::SendAutoExposureLimits()
{
    if (m_aeGainControl)
        m_autoExposure.SetMaxGainOffset(m_aeGainOffsetDoubleSpinBox->value());
    m_autoExposure.SetLimits(m_aeMinExpDoubleSpinBox->value(), m_aeMaxExpDoubleSpinBox->value(),
                             m_aeExpTresholdDoubleSpinBox->value());
}

void CImageProcessingDlgBase::OnResetAutoExposure()
{
    // Under the guard the four boxes change silently and the limits are sent once afterwards, so
    // the algorithm never gets a new minimum paired with an old maximum.
    m_aeLoadGuard = true;
    m_aeMinExpDoubleSpinBox->setValue(CAutoExposure::kDefaultMinExposure);
    m_aeMaxExpDoubleSpinBox->setValue(CAutoExposure::kDefaultMaxExposure);
    m_aeExpTresholdDoubleSpinBox->setValue(CAutoExposure::kDefaultThreshold);
    m_aeGainOffsetDoubleSpinBox->setValue(CAutoExposure::kDefaultGainOffset);
    m_aeLoadGuard = false;
    SendAutoExposureLimits();
    m_aeTargetSlider->setValue(CAutoExposure::kDefaultTargetPercent);
    // Called directly because a slider already at the default percentage emits no change.
    ShowAutoExposureTarget();
}

// The AE widgets from the parameter set, after a load.
void CImageProcessingDlgBase::GetAutoExposureParams()
{
    const ParamSet& params = m_autoExposure.Params();
    double target = 0, minimum = 0, maximum = 0, threshold = 0, offset = 0;
    params.GetFloatNodeValue("TargetPixelAverage", target);
    params.GetFloatNodeValue("MinExposure", minimum);
    params.GetFloatNodeValue("MaxExposure", maximum);
    params.GetFloatNodeValue("ExposureThreshold", threshold);
    params.GetFloatNodeValue("MaxGainOffset", offset);
    m_aeLoadGuard = true;
    m_aeMinExpDoubleSpinBox->setValue(minimum);
    m_aeMaxExpDoubleSpinBox->setValue(maximum);
    m_aeExpTresholdDoubleSpinBox->setValue(threshold);
    // Without gain control the loaded offset is not shown, and the box keeps its value.
    if (m_aeGainControl)
        m_aeGainOffsetDoubleSpinBox->setValue(offset);
    m_aeLoadGuard = false;
    // The slider holds whole percents: the loaded grey level snaps to one.
    m_aeTargetSlider->setValue(CAutoExposure::PercentOfTarget(target, static_cast<int>(m_bitDepth)));
    ShowAutoExposureTarget();
}

void CImageProcessingDlgBase::OnLoadAutoExposure()
{
    const QString path = GetOpenFileName(tr("Load AutoExposure values from XML file"), m_xmlFolder);
    if (path.isEmpty())
        return;
    // The folder moves before the file is read, so it stays at the chosen place even if the load
    // fails. The other tabs' file dialogs get it through m_settingsFiles.
    m_xmlFolder = QFileInfo(path).absolutePath();
    m_settingsFiles.SetXmlFolder(m_xmlFolder);
    if (m_autoExposure.LoadXML(path)) {
        GetAutoExposureParams();
        return;
    }
    // Defaults are in place before the message appears, so the panel does not show values from
    // before the failed load while the message is open.
    OnResetAutoExposure();
    ShowError(CFilterSettingsFiles::CorruptFileText());
    OnResetAutoExposure();
}

void CImageProcessingDlgBase::OnSaveAutoExposure()
{
    // A cancelled dialog writes nothing.
    const QString path = GetSaveFileName(tr("Save AutoExposure values to XML file"), m_xmlFolder);
    // Unlike a load, saving leaves m_xmlFolder where it was.
    if (!path.isEmpty())
        m_autoExposure.SaveXML(path);
}

} // namespace ovra
