// The form of the image-processing panel, written in code: one tab widget
// whose nine pages hold the controls of the client filter chain (Mono,
// Color, AE, Matrix, GIMP, Other, Chunk, LUT, LUT-CAM). The form holds no
// behaviour; the panel built on it connects the controls, fills the display
// labels and the LUT tables, and removes and re-inserts pages at run time.
//
// Members are declared in the order setupUi creates them: page by page, the
// page and its layout first, then its controls, each nested layout right
// before the first object placed in it. Spacers carry no object name.
#pragma once

// Keeps one pointer for each widget, layout and spacer of a tabbed Qt form, so that code using the
// form can reach its controls by member name. The pointers start as null and gain objects when
// setupUi runs, with the building split into private steps that pass their results on through
// these shared members. retranslateUi then works on the same members and can run again whenever
// the language changes. Because the members are plain pointers, the forward declarations are
// enough here, and a source file includes the Qt header of a control only when it uses it.
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpacerItem;
class QSpinBox;
class QTabWidget;
class QTableView;
class QVBoxLayout;
class QWidget;

namespace ovra {

// The class declares no destructor and holds raw pointers, so destroying it deletes no widget;
// lifetime follows Qt's rule that a parent widget deletes its children. Once the form is gone the
// pointers dangle rather than return to null. Copying an object of this class copies addresses
// only, and both copies then refer to the same controls.
class Ui_CImageProcessingDlg
{
public:
    // The number in a layout name gives neither position nor depth: the form starts with
    // gridLayout_25 and the Mono page with gridLayout_20.
    QGridLayout* gridLayout_25 = nullptr;
    // Removing a page from a QTabWidget does not delete it, so its pointer stays usable for
    // putting it back. The indexes after it do shift: with nine pages in the declared order LUT is
    // at 7, and once Mono is removed it is at 6. Find a page by its pointer with indexOf, not by a
    // fixed number.
    QTabWidget* m_tabWidget = nullptr;

    // Page Mono.
    QWidget* m_monoTab = nullptr;
    QGridLayout* gridLayout_20 = nullptr;
    QGridLayout* gridLayout_12 = nullptr;
    QLabel* m_monoAverageLabel = nullptr;
    QLabel* m_monoGammaLabel = nullptr;
    QLabel* m_monoGainLabel = nullptr;
    QLabel* m_monoOffsetLabel = nullptr;
    QLabel* m_monoGrayscaleGammaLabel = nullptr;
    QLabel* m_avgGray = nullptr;
    // A QDoubleSpinBox clamps to its range and rounds to its decimals without reporting it. With
    // Qt's defaults of 0 to 99.99 and two decimals, setting -0.25 stores 0, so range and decimals
    // must be set before a value outside them.
    QDoubleSpinBox* m_monoGrayGammaDoubleSpinBox = nullptr;
    QDoubleSpinBox* m_monoGrayGainDoubleSpinBox = nullptr;
    QDoubleSpinBox* m_monoGrayOffsetDoubleSpinBox = nullptr;
    QCheckBox* m_monoInverseGammaCheckBox = nullptr;
    QPushButton* m_monoGammaResetBtn = nullptr;
    QPushButton* m_monoGammaLoadBtn = nullptr;
    QPushButton* m_monoGammaSaveBtn = nullptr;
    // QSpacerItem is a layout item and not a QObject, which is why it has no object name and
    // cannot be found with findChild; the layout that holds it deletes it.
    QSpacerItem* monoRightSpacer = nullptr;
    QSpacerItem* monoBottomSpacer = nullptr;

    // Page Color.
    QWidget* m_colorTab = nullptr;
    QGridLayout* gridLayout_15 = nullptr;
    QGridLayout* gridLayout_4 = nullptr;
    QGridLayout* gridLayout = nullptr;
    QCheckBox* m_colorDemosaicCheckBox = nullptr;
    QCheckBox* m_colorColorizedCheckBox = nullptr;
    // Item texts change with the language, so identify a choice by index or item data, not by its
    // text. Refilling can also move the current index and emit its change signal.
    QComboBox* m_colorDemosaicAlgComboBox = nullptr;
    QComboBox* m_colorBorderTypeComboBox = nullptr;
    QCheckBox* m_colorRGBToGrayCheckBox = nullptr;
    QLabel* m_colorWhiteBalanceLabel = nullptr;
    QPushButton* m_colorWhiteBalanceCalcBtn = nullptr;
    QCheckBox* m_colorAutoWhiteBalanceCheckBox = nullptr;
    QPushButton* m_colorGammaResetBtn = nullptr;
    QGridLayout* gridLayout_13 = nullptr;
    QLabel* m_colorGammaLabel = nullptr;
    QLabel* m_colorGainLabel = nullptr;
    QLabel* m_colorOffsetLabel = nullptr;
    // Red, green and blue repeat the same five members in the same order: gamma label, average
    // label, then the gamma, gain and offset boxes. A change to one channel normally has to be
    // made in all three.
    QLabel* m_colorRedGammaLabel = nullptr;
    QLabel* m_colorAverageRedLabel = nullptr;
    QDoubleSpinBox* m_colorRedGammaDoubleSpinBox = nullptr;
    QDoubleSpinBox* m_colorRedGainDoubleSpinBox = nullptr;
    QDoubleSpinBox* m_colorRedOffsetDoubleSpinBox = nullptr;
    QLabel* m_colorGreenGammaLabel = nullptr;
    QLabel* m_colorAverageGreenLabel = nullptr;
    QDoubleSpinBox* m_colorGreenGammaDoubleSpinBox = nullptr;
    QDoubleSpinBox* m_colorGreenGainDoubleSpinBox = nullptr;
    QDoubleSpinBox* m_colorGreenOffsetDoubleSpinBox = nullptr;
    QLabel* m_colorBlueGammaLabel = nullptr;
    QLabel* m_colorAverageBlueLabel = nullptr;
    QDoubleSpinBox* m_colorBlueGammaDoubleSpinBox = nullptr;
    QDoubleSpinBox* m_colorBlueGainDoubleSpinBox = nullptr;
    QDoubleSpinBox* m_colorBlueOffsetDoubleSpinBox = nullptr;
    QLabel* m_colorAverageLabel = nullptr;
    QGridLayout* gridLayout_11 = nullptr;
    QCheckBox* m_colorInverseGammaCheckBox = nullptr;
    QPushButton* m_colorGammaLoadBtn = nullptr;
    QPushButton* m_colorGammaSaveBtn = nullptr;
    QSpacerItem* colorRightSpacer = nullptr;
    QSpacerItem* colorBottomSpacer = nullptr;

    // Page AE.
    QWidget* m_aeTab = nullptr;
    QFormLayout* formLayout_2 = nullptr;
    QGridLayout* gridLayout_14 = nullptr;
    QCheckBox* m_aeEnableCheckBox = nullptr;
    // A QSlider holds whole numbers while the percent box below holds fractions, so code that
    // copies one to the other must scale or round: 12.5 converted plainly to int becomes 12.
    QSlider* m_aeTargetSlider = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QLabel* m_aeTargetPercentLabel = nullptr;
    QDoubleSpinBox* m_aeTargetPercentValueDoubleSpinBox = nullptr;
    QLabel* m_aeTargetGrayscaleLabel = nullptr;
    QLabel* m_aeTargetGrayscaleDisplayLabel = nullptr;
    QGridLayout* gridLayout_3 = nullptr;
    QLabel* m_aeMinExpTimeLabel = nullptr;
    QSpacerItem* aeValuesSpacer = nullptr;
    QDoubleSpinBox* m_aeMinExpDoubleSpinBox = nullptr;
    QLabel* m_aeMaxExpTimeLabel = nullptr;
    QDoubleSpinBox* m_aeMaxExpDoubleSpinBox = nullptr;
    QLabel* m_aeExpTimeThresholdLabel = nullptr;
    QDoubleSpinBox* m_aeExpTresholdDoubleSpinBox = nullptr;
    QLabel* m_aeExpTimeLabel = nullptr;
    QLabel* m_aeExpTimeDisplay = nullptr;
    QLabel* m_aeGainOffsetLabel = nullptr;
    QDoubleSpinBox* m_aeGainOffsetDoubleSpinBox = nullptr;
    QLabel* m_aeDefaultGainLabel = nullptr;
    QLabel* m_aeDefaultGainDisplayDoubleSpinBox = nullptr; // a display label despite its name
    QLabel* m_aeGainLabel = nullptr;
    QLabel* m_aeGainDisplayLabel = nullptr;
    QHBoxLayout* horizontalLayout_10 = nullptr;
    QPushButton* m_aeResetBtn = nullptr;
    QPushButton* m_aeLoadBtn = nullptr;
    QPushButton* m_aeSaveBtn = nullptr;

    // Page Matrix.
    QWidget* m_matrixTab = nullptr;
    QGridLayout* gridLayout_5 = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QCheckBox* m_matrixEnableCheckBox = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    // The first digit is the row and the second the column, both from zero: 00 to 02 follow
    // horizontalLayout_3, 10 to 12 horizontalLayout_4 and 20 to 22 horizontalLayout_5. Box 12 is
    // thus the last one of the middle row.
    QDoubleSpinBox* m_matrixDoubleSpinbox00 = nullptr;
    QDoubleSpinBox* m_matrixDoubleSpinbox01 = nullptr;
    QDoubleSpinBox* m_matrixDoubleSpinbox02 = nullptr;
    QLabel* label_35 = nullptr;
    QLabel* label_21 = nullptr;
    QLabel* label_36 = nullptr;
    QLabel* label_29 = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    QDoubleSpinBox* m_matrixDoubleSpinbox10 = nullptr;
    QDoubleSpinBox* m_matrixDoubleSpinbox11 = nullptr;
    QDoubleSpinBox* m_matrixDoubleSpinbox12 = nullptr;
    QLabel* label_34 = nullptr;
    QLabel* label_22 = nullptr;
    QLabel* label_30 = nullptr;
    QLabel* label_27 = nullptr;
    QHBoxLayout* horizontalLayout_5 = nullptr;
    QDoubleSpinBox* m_matrixDoubleSpinbox20 = nullptr;
    QDoubleSpinBox* m_matrixDoubleSpinbox21 = nullptr;
    QDoubleSpinBox* m_matrixDoubleSpinbox22 = nullptr;
    QLabel* label_33 = nullptr;
    QLabel* label_23 = nullptr;
    QLabel* label_37 = nullptr;
    QLabel* label_24 = nullptr;
    QPushButton* m_matrixResetBtn = nullptr;
    QPushButton* m_matrixLoadBtn = nullptr;
    QPushButton* m_matrixSaveBtn = nullptr;
    QSpacerItem* matrixRightSpacer = nullptr;
    QSpacerItem* matrixBottomSpacer = nullptr;

    // Page GIMP.
    QWidget* m_gimpTab = nullptr;
    QFormLayout* formLayout_3 = nullptr;
    QGridLayout* gridLayout_21 = nullptr;
    QGridLayout* gridLayout_18 = nullptr;
    QCheckBox* m_gimpEnableCheckBox = nullptr;
    QLabel* m_gimpOverlapLabel = nullptr;
    // Slider and spin box both hold integers and emit valueChanged only on a real change, so
    // connecting them both ways settles by itself, provided their ranges are equal.
    QSlider* m_gimpOverlapSlider = nullptr;
    QSpinBox* m_gimpOverlapSpinBox = nullptr;
    QGridLayout* gridLayout_38 = nullptr;
    // A QLineEdit despite its name, as are the other five colour fields; it accepts typing unless
    // it is set read-only.
    QLineEdit* m_gimpRedLabel = nullptr;
    // Qt makes radio buttons exclusive among those with the same parent widget, and layouts are
    // not parents. The seven buttons of this page therefore act as one group across their nested
    // layouts if the page is their parent, and a switch emits toggled twice, once for the old
    // button and once for the new.
    QRadioButton* m_gimpRedRadioBtn = nullptr;
    QLineEdit* m_gimpYellowLabel = nullptr;
    QRadioButton* m_gimpYellowRadioBtn = nullptr;
    QLineEdit* m_gimpGreenLabel = nullptr;
    QRadioButton* m_gimpGreenRadioBtn = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QLabel* label_25 = nullptr;
    QGridLayout* gridLayout_17 = nullptr;
    QLabel* label_26 = nullptr;
    QRadioButton* m_gimpMasterBtn = nullptr;
    QLabel* label_28 = nullptr;
    QLabel* label_17 = nullptr;
    QGridLayout* gridLayout_8 = nullptr;
    QRadioButton* m_gimpMagentaRadioBtn = nullptr;
    QRadioButton* m_gimpBlueRadioBtn = nullptr;
    QRadioButton* m_gimpCyanRadioBtn = nullptr;
    QLineEdit* m_gimpMagentaLabel = nullptr;
    QLineEdit* m_gimpCyanLabel = nullptr;
    QLineEdit* m_gimpBlueLabel = nullptr;
    QLabel* m_gimpAdjustedSelectedLabel = nullptr;
    QGridLayout* gridLayout_9 = nullptr;
    QLabel* m_gimpHueLabel = nullptr;
    // Hue, lightness and saturation have one slider and one spin box each against seven radio
    // buttons, so they can show the values of one selection at a time.
    QSlider* m_gimpHueSlider = nullptr;
    QSpinBox* m_gimpHueSpinBox = nullptr;
    QLabel* m_gimpLightnessLabel = nullptr;
    QSlider* m_gimpLightnessSlider = nullptr;
    QSpinBox* m_gimpLightnessSpinBox = nullptr;
    QLabel* m_gimpSaturationLabel = nullptr;
    QSlider* m_gimpSaturationSlider = nullptr;
    QSpinBox* m_gimpSaturationSpinBox = nullptr;
    QGridLayout* gridLayout_7 = nullptr;
    QPushButton* m_gimpResetBtn = nullptr;
    QPushButton* m_gimpLoadBtn = nullptr;
    QPushButton* m_gimpSaveBtn = nullptr;

    // Page Other.
    QWidget* m_otherTab = nullptr;
    QFormLayout* formLayout = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QGridLayout* gridLayout_6 = nullptr;
    QCheckBox* m_otherEnableSharpenCheckBox = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* m_otherSharpenFactorLabel = nullptr;
    QSlider* m_otherSharpenFactorSlider = nullptr;
    // The label does not follow the slider by itself. Setting the slider to the value it already
    // has emits nothing, so the first text must be set explicitly.
    QLabel* m_otherSharpenFactorDisplayLabel = nullptr;
    QHBoxLayout* horizontalLayout_7 = nullptr;
    QPushButton* m_otherSharpenResetBtn = nullptr;
    QSpacerItem* sharpenResetSpacer = nullptr;
    QGridLayout* gridLayout_16 = nullptr;
    QCheckBox* m_otherEnableFlipRotateCheckBox = nullptr;
    QHBoxLayout* horizontalLayout_8 = nullptr;
    QLabel* m_otherFlipLabel = nullptr;
    QComboBox* m_otherFlipComboBox = nullptr;
    QSpacerItem* flipRotateSpacer = nullptr;
    QLabel* m_otherRotateLabel = nullptr;
    QComboBox* m_otherRotateComboBox = nullptr;
    QHBoxLayout* horizontalLayout_9 = nullptr;
    QPushButton* m_otherFlipRotateResetBtn = nullptr;
    QSpacerItem* flipRotateResetSpacer = nullptr;
    QSpacerItem* otherRightSpacer = nullptr;
    QSpacerItem* otherBottomSpacer = nullptr;

    // Page Chunk: the panel adds its chunk-data browser here.
    QWidget* m_chunkTab = nullptr;
    QGridLayout* gridLayout_22 = nullptr;
    QHBoxLayout* horizontalLayout_11 = nullptr;

    // Page LUT.
    QWidget* m_lutTab = nullptr;
    QGridLayout* gridLayout_27 = nullptr;
    QPushButton* m_lutLoadBtn = nullptr;
    QPushButton* m_lutResetBtn = nullptr;
    // A QTableView stores no data: it stays empty until a model is set, and it does not take
    // ownership of that model.
    QTableView* m_lutTable = nullptr;
    QCheckBox* m_lutEnableCheckBox = nullptr;
    QPushButton* m_lutInverseBtn = nullptr;
    QPushButton* m_lutSaveBtn = nullptr;
    QSpacerItem* lutRightSpacer = nullptr;

    // Page LUT-CAM.
    QWidget* m_lutCamTab = nullptr;
    QGridLayout* gridLayout_26 = nullptr;
    QPushButton* m_lutCamSaveBtn = nullptr;
    QPushButton* m_lutCamResetBtn = nullptr;
    QPushButton* m_lutCamInverseBtn = nullptr;
    QPushButton* m_lutCamLoadBtn = nullptr;
    // This page has its own table but no enable check box, unlike the LUT page, so code shared by
    // both must allow for that.
    QTableView* m_lutCamTable = nullptr;
    QSpacerItem* lutCamRightSpacer = nullptr;

    // Builds every page on `form` and sets the texts; LUT is the current page.
    void setupUi(QWidget* form);
    // Sets every text of the form in the current language (context
    // "CImageProcessingDlg") and refills the four combo boxes.
    void retranslateUi(QWidget* form);

private:
    // The page steps take no argument, so whatever they need from the form, such as m_tabWidget,
    // must be in the members before they run.
    void SetupMonoPage();
    void SetupColorPage();
    void SetupAePage();
    void SetupMatrixPage();
    void SetupGimpPage();
    void SetupOtherPage();
    void SetupChunkPage();
    void SetupLutPage();
    void SetupLutCamPage();
    // Belongs after the page steps, because until they have run the controls are still null.
    void SetupTabOrder();
    // The text helpers also need finished controls. A new control with a text must be covered in
    // the retranslation too, or its text will not follow a language change.
    void RetranslateMonoAndColor();
    void RetranslateAeAndMatrix();
    void RetranslateGimpAndOther();
};

namespace Ui {
// Adds nothing to its base; it lets users write Ui::CImageProcessingDlg, as is usual for Qt forms,
// and forward-declare that name in a header. This Ui namespace lies inside ovra, so a declaration
// in a global Ui would name a different class.
class CImageProcessingDlg : public Ui_CImageProcessingDlg
{
};
} // namespace Ui

} // namespace ovra
