// The image-processing panel's form on the offscreen platform: every widget,
// layout and spacer of the nine pages with its kind, page, layout cell, text,
// range and starting state; the page order and tab texts; colours, fonts,
// sizes and the swatches; the colour-range radio group; the keyboard order.
// A grab of each page is kept in the build tree's artefacts/client folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

#include "ClientTestPaths.h"
#include "QtTestApp.h"
#include "panels/Ui_CImageProcessingDlg.h"

namespace ovra {
namespace {

// A place in a layout. Grids: row, column and span. Box layouts: the box
// number (from 1) in `row`, kBox in `column`. Form layouts: the row and
// the role (kLabelRole, kFieldRole).
struct SFormCell
{
    // The defaults make `{}` mean row 0, column 0 with a span of one by one, and let a table row
    // give just the first two numbers: `{2, 0}` is row 2, column 0, span 1x1.
    int row = 0;
    int column = 0;
    int rowSpan = 1;
    int columnSpan = 1;
};
// A negative column cannot clash with a grid column or a form role, which start at 0, so a box
// place never equals a grid or form place by accident.
constexpr int kBox = -1;
// The roles are kept as plain ints so that they fit the `column` field. LabelRole is 0, so `{0,
// kLabelRole}` holds the same numbers as `{0, 0}`; the class of the parent layout decides how they
// are read.
constexpr int kLabelRole = QFormLayout::LabelRole;
constexpr int kFieldRole = QFormLayout::FieldRole;

// EXPECT_EQ needs this to compare two places. The spans count too, so a widget in the right cell
// but stretched over too few columns still fails.
bool operator==(const SFormCell& a, const SFormCell& b)
{
    return a.row == b.row && a.column == b.column && a.rowSpan == b.rowSpan && a.columnSpan == b.columnSpan;
}

// GoogleTest calls this when a comparison fails, so the message reads "1,0 span 1x3" for `{1, 0,
// 1, 3}` and not a dump of the struct's bytes. It has to stand in the namespace of the struct to
// be found.
std::ostream& operator<<(std::ostream& out, const SFormCell& cell)
{
    return out << cell.row << "," << cell.column << " span " << cell.rowSpan << "x" << cell.columnSpan;
}

// Turns a position in a layout's item list into the notation of the tables. `index` must be valid
// for that layout; the tests check the result of indexOf() with ASSERT_GE before they call this.
SFormCell CellOf(QLayout* layout, int index)
{
    // The form and box branches leave the spans at 1, which is also what the table rows for such
    // layouts hold by default.
    SFormCell cell;
    // The casts give null for another layout class. Neither grid nor form layout derives from the
    // other, so at most one of the two branches can match.
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        grid->getItemPosition(index, &cell.row, &cell.column, &cell.rowSpan, &cell.columnSpan);
    } else if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        // The role has no value until getItemPosition() writes it, which is one more reason for
        // the valid index asked for above.
        QFormLayout::ItemRole role;
        form->getItemPosition(index, &cell.row, &role);
        cell.column = role;
    } else {
        // Box layouts have no cells, so the place is the item's number counted from 1. Spacers and
        // nested layouts count as items too: in horizontalLayout_8 the spacer is box 3, which puts
        // m_otherRotateLabel at box 4.
        cell.row = index + 1;
        cell.column = kBox;
    }
    return cell;
}

using FFormWidget = QWidget* (*)(const Ui_CImageProcessingDlg&);
using FFormLayout = QLayout* (*)(const Ui_CImageProcessingDlg&);
using FFormSpacer = QSpacerItem* (*)(const Ui_CImageProcessingDlg&);

// The member and its name, so that the object name is checked against the
// member name.
#define FORM_WIDGET(name) #name, [](const Ui_CImageProcessingDlg& ui) -> QWidget* { return ui.name; }
// Like FORM_WIDGET, this expands to two initialisers, the name as a string and a lambda without
// captures that converts to a function pointer. The return type is spelled out because a lambda
// returning QGridLayout* would not convert to a pointer to a function returning QLayout*.
#define FORM_LAYOUT(name) #name, [](const Ui_CImageProcessingDlg& ui) -> QLayout* { return ui.name; }
// No name is given here because a QSpacerItem is not a QObject and so has no object name to look
// up. The deduced return type must be exactly QSpacerItem* to fit FFormSpacer.
#define FORM_SPACER(name) [](const Ui_CImageProcessingDlg& ui) { return ui.name; }

// Every layout: its kind and where it sits (the page for a page layout).
struct SFormLayoutRow
{
    // The object name, used both for the lookup with Child() and as the trace shown with a
    // failure.
    const char* name;
    // Reads the same layout through the form's member, so the test can compare the two ways of
    // reaching it.
    FFormLayout member;
    // Compared with the class name in the meta-object, so a subclass of the named layout would not
    // pass.
    const char* kind;
    const char* parent; // a page's object name, or the enclosing layout
    // Not compared for a layout that sits directly on a page; those rows leave it as `{}`.
    SFormCell cell;
};

// The rows may stand in any order, since each is looked up by name, but a layout added to the form
// needs a row of its own: the test walks this table, not the form. The outermost gridLayout_25 is
// checked with the tab widget instead. As an example of a place, `{1, 0, 1, 3}` puts
// horizontalLayout_3 in row 1 of gridLayout_2, across the three columns that the Reset, Load and
// Save buttons fill in row 4.
const SFormLayoutRow kFormLayouts[] = {
    {FORM_LAYOUT(gridLayout_20), "QGridLayout", "m_monoTab", {}},
    {FORM_LAYOUT(gridLayout_12), "QGridLayout", "gridLayout_20", {0, 0}},
    {FORM_LAYOUT(gridLayout_15), "QGridLayout", "m_colorTab", {}},
    {FORM_LAYOUT(gridLayout_4), "QGridLayout", "gridLayout_15", {0, 0}},
    {FORM_LAYOUT(gridLayout), "QGridLayout", "gridLayout_4", {0, 0}},
    {FORM_LAYOUT(gridLayout_13), "QGridLayout", "gridLayout_4", {1, 0}},
    {FORM_LAYOUT(gridLayout_11), "QGridLayout", "gridLayout_4", {2, 0}},
    {FORM_LAYOUT(formLayout_2), "QFormLayout", "m_aeTab", {}},
    {FORM_LAYOUT(gridLayout_14), "QGridLayout", "formLayout_2", {0, kLabelRole}},
    {FORM_LAYOUT(horizontalLayout_2), "QHBoxLayout", "gridLayout_14", {2, 0}},
    {FORM_LAYOUT(gridLayout_3), "QGridLayout", "gridLayout_14", {3, 0}},
    {FORM_LAYOUT(horizontalLayout_10), "QHBoxLayout", "gridLayout_14", {4, 0}},
    {FORM_LAYOUT(gridLayout_5), "QGridLayout", "m_matrixTab", {}},
    {FORM_LAYOUT(gridLayout_2), "QGridLayout", "gridLayout_5", {0, 0}},
    {FORM_LAYOUT(horizontalLayout_3), "QHBoxLayout", "gridLayout_2", {1, 0, 1, 3}},
    {FORM_LAYOUT(horizontalLayout_4), "QHBoxLayout", "gridLayout_2", {2, 0, 1, 3}},
    {FORM_LAYOUT(horizontalLayout_5), "QHBoxLayout", "gridLayout_2", {3, 0, 1, 3}},
    {FORM_LAYOUT(formLayout_3), "QFormLayout", "m_gimpTab", {}},
    {FORM_LAYOUT(gridLayout_21), "QGridLayout", "formLayout_3", {0, kLabelRole}},
    {FORM_LAYOUT(gridLayout_18), "QGridLayout", "gridLayout_21", {0, 0, 1, 3}},
    {FORM_LAYOUT(gridLayout_38), "QGridLayout", "gridLayout_21", {1, 0}},
    {FORM_LAYOUT(verticalLayout_2), "QVBoxLayout", "gridLayout_21", {1, 1}},
    {FORM_LAYOUT(gridLayout_17), "QGridLayout", "verticalLayout_2", {2, kBox}},
    {FORM_LAYOUT(gridLayout_8), "QGridLayout", "gridLayout_21", {1, 2}},
    {FORM_LAYOUT(gridLayout_9), "QGridLayout", "gridLayout_21", {3, 0, 1, 3}},
    {FORM_LAYOUT(gridLayout_7), "QGridLayout", "gridLayout_21", {4, 0, 1, 3}},
    {FORM_LAYOUT(formLayout), "QFormLayout", "m_otherTab", {}},
    {FORM_LAYOUT(verticalLayout), "QVBoxLayout", "formLayout", {0, kLabelRole}},
    {FORM_LAYOUT(gridLayout_6), "QGridLayout", "verticalLayout", {1, kBox}},
    {FORM_LAYOUT(horizontalLayout), "QHBoxLayout", "gridLayout_6", {1, 0}},
    {FORM_LAYOUT(horizontalLayout_7), "QHBoxLayout", "gridLayout_6", {2, 0}},
    {FORM_LAYOUT(gridLayout_16), "QGridLayout", "verticalLayout", {2, kBox}},
    {FORM_LAYOUT(horizontalLayout_8), "QHBoxLayout", "gridLayout_16", {1, 0}},
    {FORM_LAYOUT(horizontalLayout_9), "QHBoxLayout", "gridLayout_16", {2, 0}},
    {FORM_LAYOUT(gridLayout_22), "QGridLayout", "m_chunkTab", {}},
    {FORM_LAYOUT(horizontalLayout_11), "QHBoxLayout", "gridLayout_22", {0, 0}},
    {FORM_LAYOUT(gridLayout_27), "QGridLayout", "m_lutTab", {}},
    {FORM_LAYOUT(gridLayout_26), "QGridLayout", "m_lutCamTab", {}},
};

// Every control. `text` is the label or button text (nullptr: the widget
// has none); every control starts enabled, shown and unchecked unless
// `enabled` says otherwise.
struct SFormWidgetRow
{
    const char* name;
    FFormWidget member;
    const char* kind;
    // The layout that holds the widget directly. A widget inside a nested layout is not found
    // through the outer one, so naming the outer layout here makes the test fail.
    const char* layout;
    SFormCell cell;
    // nullptr and "" differ: nullptr skips the text check, while "" demands that the text be
    // empty. The rich-text labels such as label_21 use nullptr here and have their letters checked
    // in the colours and fonts test.
    const char* text = nullptr;
    // The rows are filled by position, so a row that sets this must also give the text before it,
    // even if that is just "".
    bool enabled = true;
};

// Gives the bare `false` at the end of a row a readable name. The six colour swatches of the GIMP
// page use it.
constexpr bool kDisabled = false;

// A control added to the form needs a row here, because the test walks the table and not the form.
// Texts are compared exactly, down to the trailing space of "Auto ". The octal escapes are the
// UTF-8 bytes of the micro and degree signs. The kind follows the real class, not the name:
// m_aeDefaultGainDisplayDoubleSpinBox is a QLabel.
const SFormWidgetRow kFormWidgets[] = {
    // Mono
    {FORM_WIDGET(m_monoAverageLabel), "QLabel", "gridLayout_12", {0, 1, 1, 2}, "Average"},
    {FORM_WIDGET(m_monoGammaLabel), "QLabel", "gridLayout_12", {0, 3}, "Gamma"},
    {FORM_WIDGET(m_monoGainLabel), "QLabel", "gridLayout_12", {0, 4}, "Gain"},
    {FORM_WIDGET(m_monoOffsetLabel), "QLabel", "gridLayout_12", {0, 5}, "Offset"},
    {FORM_WIDGET(m_monoGrayscaleGammaLabel), "QLabel", "gridLayout_12", {1, 0}, "Grayscale"},
    {FORM_WIDGET(m_avgGray), "QLabel", "gridLayout_12", {1, 1, 1, 2}, "0"},
    {FORM_WIDGET(m_monoGrayGammaDoubleSpinBox), "QDoubleSpinBox", "gridLayout_12", {1, 3}},
    {FORM_WIDGET(m_monoGrayGainDoubleSpinBox), "QDoubleSpinBox", "gridLayout_12", {1, 4}},
    {FORM_WIDGET(m_monoGrayOffsetDoubleSpinBox), "QDoubleSpinBox", "gridLayout_12", {1, 5}},
    {FORM_WIDGET(m_monoInverseGammaCheckBox), "QCheckBox", "gridLayout_12", {2, 0, 1, 3}, "Inverse Gamma"},
    {FORM_WIDGET(m_monoGammaResetBtn), "QPushButton", "gridLayout_12", {3, 0, 1, 2}, "Reset"},
    {FORM_WIDGET(m_monoGammaLoadBtn), "QPushButton", "gridLayout_12", {3, 2, 1, 2}, "Load Values"},
    {FORM_WIDGET(m_monoGammaSaveBtn), "QPushButton", "gridLayout_12", {3, 4, 1, 2}, "Save Values"},
    // Color
    {FORM_WIDGET(m_colorDemosaicCheckBox), "QCheckBox", "gridLayout", {0, 0}, "Demosaic"},
    {FORM_WIDGET(m_colorColorizedCheckBox), "QCheckBox", "gridLayout", {0, 2, 1, 2}, "Colorized"},
    {FORM_WIDGET(m_colorDemosaicAlgComboBox), "QComboBox", "gridLayout", {1, 0, 1, 2}},
    {FORM_WIDGET(m_colorBorderTypeComboBox), "QComboBox", "gridLayout", {1, 2, 1, 2}},
    {FORM_WIDGET(m_colorRGBToGrayCheckBox), "QCheckBox", "gridLayout", {1, 4}, "Gray"},
    {FORM_WIDGET(m_colorWhiteBalanceLabel), "QLabel", "gridLayout", {2, 0}, "White Balance"},
    {FORM_WIDGET(m_colorWhiteBalanceCalcBtn), "QPushButton", "gridLayout", {3, 0}, "Calc"},
    {FORM_WIDGET(m_colorAutoWhiteBalanceCheckBox), "QCheckBox", "gridLayout", {3, 4}, "Auto "},
    {FORM_WIDGET(m_colorGammaResetBtn), "QPushButton", "gridLayout", {3, 2}, "Reset"},
    {FORM_WIDGET(m_colorGammaLabel), "QLabel", "gridLayout_13", {0, 2}, "Gamma"},
    {FORM_WIDGET(m_colorGainLabel), "QLabel", "gridLayout_13", {0, 3}, "Gain"},
    {FORM_WIDGET(m_colorOffsetLabel), "QLabel", "gridLayout_13", {0, 4}, "Offset"},
    {FORM_WIDGET(m_colorRedGammaLabel), "QLabel", "gridLayout_13", {1, 0}, "Red"},
    {FORM_WIDGET(m_colorAverageRedLabel), "QLabel", "gridLayout_13", {1, 1}, "0"},
    {FORM_WIDGET(m_colorRedGammaDoubleSpinBox), "QDoubleSpinBox", "gridLayout_13", {1, 2}},
    {FORM_WIDGET(m_colorRedGainDoubleSpinBox), "QDoubleSpinBox", "gridLayout_13", {1, 3}},
    {FORM_WIDGET(m_colorRedOffsetDoubleSpinBox), "QDoubleSpinBox", "gridLayout_13", {1, 4}},
    {FORM_WIDGET(m_colorGreenGammaLabel), "QLabel", "gridLayout_13", {2, 0}, "Green"},
    {FORM_WIDGET(m_colorAverageGreenLabel), "QLabel", "gridLayout_13", {2, 1}, "0"},
    {FORM_WIDGET(m_colorGreenGammaDoubleSpinBox), "QDoubleSpinBox", "gridLayout_13", {2, 2}},
    {FORM_WIDGET(m_colorGreenGainDoubleSpinBox), "QDoubleSpinBox", "gridLayout_13", {2, 3}},
    {FORM_WIDGET(m_colorGreenOffsetDoubleSpinBox), "QDoubleSpinBox", "gridLayout_13", {2, 4}},
    {FORM_WIDGET(m_colorBlueGammaLabel), "QLabel", "gridLayout_13", {3, 0}, "Blue"},
    {FORM_WIDGET(m_colorAverageBlueLabel), "QLabel", "gridLayout_13", {3, 1}, "0"},
    {FORM_WIDGET(m_colorBlueGammaDoubleSpinBox), "QDoubleSpinBox", "gridLayout_13", {3, 2}},
    {FORM_WIDGET(m_colorBlueGainDoubleSpinBox), "QDoubleSpinBox", "gridLayout_13", {3, 3}},
    {FORM_WIDGET(m_colorBlueOffsetDoubleSpinBox), "QDoubleSpinBox", "gridLayout_13", {3, 4}},
    {FORM_WIDGET(m_colorAverageLabel), "QLabel", "gridLayout_13", {0, 1}, "Average"},
    {FORM_WIDGET(m_colorInverseGammaCheckBox), "QCheckBox", "gridLayout_11", {0, 0}, "Inverse Gamma"},
    {FORM_WIDGET(m_colorGammaLoadBtn), "QPushButton", "gridLayout_11", {1, 0}, "Load Values"},
    {FORM_WIDGET(m_colorGammaSaveBtn), "QPushButton", "gridLayout_11", {1, 1}, "Save Values"},
    // AE
    {FORM_WIDGET(m_aeEnableCheckBox), "QCheckBox", "gridLayout_14", {0, 0}, "Enable Auto Exposure (AE)"},
    {FORM_WIDGET(m_aeTargetSlider), "QSlider", "gridLayout_14", {1, 0}},
    {FORM_WIDGET(m_aeTargetPercentLabel), "QLabel", "horizontalLayout_2", {1, kBox}, "Target Brightness [%]"},
    {FORM_WIDGET(m_aeTargetPercentValueDoubleSpinBox), "QDoubleSpinBox", "horizontalLayout_2", {2, kBox}},
    {FORM_WIDGET(m_aeTargetGrayscaleLabel), "QLabel", "horizontalLayout_2", {3, kBox}, "Grayscale"},
    {FORM_WIDGET(m_aeTargetGrayscaleDisplayLabel), "QLabel", "horizontalLayout_2", {4, kBox}, "0"},
    {FORM_WIDGET(m_aeMinExpTimeLabel), "QLabel", "gridLayout_3", {0, 0}, "Min Exposure Time [\302\265s]"},
    {FORM_WIDGET(m_aeMinExpDoubleSpinBox), "QDoubleSpinBox", "gridLayout_3", {0, 2}},
    {FORM_WIDGET(m_aeMaxExpTimeLabel), "QLabel", "gridLayout_3", {1, 0}, "Max Exposure Time [\302\265s]"},
    {FORM_WIDGET(m_aeMaxExpDoubleSpinBox), "QDoubleSpinBox", "gridLayout_3", {1, 2}},
    {FORM_WIDGET(m_aeExpTimeThresholdLabel), "QLabel", "gridLayout_3", {2, 0}, "Exposure Time Threshold [%]"},
    {FORM_WIDGET(m_aeExpTresholdDoubleSpinBox), "QDoubleSpinBox", "gridLayout_3", {2, 2}},
    {FORM_WIDGET(m_aeExpTimeLabel), "QLabel", "gridLayout_3", {3, 0}, "Exposure Time [\302\265s]"},
    {FORM_WIDGET(m_aeExpTimeDisplay), "QLabel", "gridLayout_3", {3, 2}, "0"},
    {FORM_WIDGET(m_aeGainOffsetLabel), "QLabel", "gridLayout_3", {4, 0}, "Gain offset [dB]"},
    {FORM_WIDGET(m_aeGainOffsetDoubleSpinBox), "QDoubleSpinBox", "gridLayout_3", {4, 2}},
    {FORM_WIDGET(m_aeDefaultGainLabel), "QLabel", "gridLayout_3", {5, 0}, "Default Gain [dB]"},
    {FORM_WIDGET(m_aeDefaultGainDisplayDoubleSpinBox), "QLabel", "gridLayout_3", {5, 2}, "0"},
    {FORM_WIDGET(m_aeGainLabel), "QLabel", "gridLayout_3", {6, 0}, "Gain [dB]"},
    {FORM_WIDGET(m_aeGainDisplayLabel), "QLabel", "gridLayout_3", {6, 2}, "0"},
    {FORM_WIDGET(m_aeResetBtn), "QPushButton", "horizontalLayout_10", {1, kBox}, "Reset"},
    {FORM_WIDGET(m_aeLoadBtn), "QPushButton", "horizontalLayout_10", {2, kBox}, "Load Values"},
    {FORM_WIDGET(m_aeSaveBtn), "QPushButton", "horizontalLayout_10", {3, kBox}, "Save Values"},
    // Matrix
    {FORM_WIDGET(m_matrixEnableCheckBox), "QCheckBox", "gridLayout_2", {0, 0, 1, 2}, "Enable Matrix Multiplication"},
    {FORM_WIDGET(m_matrixDoubleSpinbox00), "QDoubleSpinBox", "horizontalLayout_3", {1, kBox}},
    {FORM_WIDGET(m_matrixDoubleSpinbox01), "QDoubleSpinBox", "horizontalLayout_3", {2, kBox}},
    {FORM_WIDGET(m_matrixDoubleSpinbox02), "QDoubleSpinBox", "horizontalLayout_3", {3, kBox}},
    {FORM_WIDGET(label_35), "QLabel", "horizontalLayout_3", {4, kBox}, ""},
    {FORM_WIDGET(label_21), "QLabel", "horizontalLayout_3", {5, kBox}},
    {FORM_WIDGET(label_36), "QLabel", "horizontalLayout_3", {6, kBox}, ""},
    {FORM_WIDGET(label_29), "QLabel", "horizontalLayout_3", {7, kBox}},
    {FORM_WIDGET(m_matrixDoubleSpinbox10), "QDoubleSpinBox", "horizontalLayout_4", {1, kBox}},
    {FORM_WIDGET(m_matrixDoubleSpinbox11), "QDoubleSpinBox", "horizontalLayout_4", {2, kBox}},
    {FORM_WIDGET(m_matrixDoubleSpinbox12), "QDoubleSpinBox", "horizontalLayout_4", {3, kBox}},
    {FORM_WIDGET(label_34), "QLabel", "horizontalLayout_4", {4, kBox}, "x"},
    {FORM_WIDGET(label_22), "QLabel", "horizontalLayout_4", {5, kBox}},
    {FORM_WIDGET(label_30), "QLabel", "horizontalLayout_4", {6, kBox}, "="},
    {FORM_WIDGET(label_27), "QLabel", "horizontalLayout_4", {7, kBox}},
    {FORM_WIDGET(m_matrixDoubleSpinbox20), "QDoubleSpinBox", "horizontalLayout_5", {1, kBox}},
    {FORM_WIDGET(m_matrixDoubleSpinbox21), "QDoubleSpinBox", "horizontalLayout_5", {2, kBox}},
    {FORM_WIDGET(m_matrixDoubleSpinbox22), "QDoubleSpinBox", "horizontalLayout_5", {3, kBox}},
    {FORM_WIDGET(label_33), "QLabel", "horizontalLayout_5", {4, kBox}, ""},
    {FORM_WIDGET(label_23), "QLabel", "horizontalLayout_5", {5, kBox}},
    {FORM_WIDGET(label_37), "QLabel", "horizontalLayout_5", {6, kBox}, ""},
    {FORM_WIDGET(label_24), "QLabel", "horizontalLayout_5", {7, kBox}},
    {FORM_WIDGET(m_matrixResetBtn), "QPushButton", "gridLayout_2", {4, 0}, "Reset"},
    {FORM_WIDGET(m_matrixLoadBtn), "QPushButton", "gridLayout_2", {4, 1}, "Load Values"},
    {FORM_WIDGET(m_matrixSaveBtn), "QPushButton", "gridLayout_2", {4, 2}, "Save Values"},
    // GIMP
    {FORM_WIDGET(m_gimpEnableCheckBox),
     "QCheckBox",
     "gridLayout_18",
     {0, 0, 1, 3},
     "Enable Hue-Lightness-Saturation (GIMP algorithm)"},
    {FORM_WIDGET(m_gimpOverlapLabel), "QLabel", "gridLayout_18", {1, 0}, "Overlap"},
    {FORM_WIDGET(m_gimpOverlapSlider), "QSlider", "gridLayout_18", {1, 1}},
    {FORM_WIDGET(m_gimpOverlapSpinBox), "QSpinBox", "gridLayout_18", {1, 2}},
    {FORM_WIDGET(m_gimpRedLabel), "QLineEdit", "gridLayout_38", {0, 0}, "", kDisabled},
    {FORM_WIDGET(m_gimpRedRadioBtn), "QRadioButton", "gridLayout_38", {0, 1}, "R"},
    {FORM_WIDGET(m_gimpYellowLabel), "QLineEdit", "gridLayout_38", {1, 0}, "", kDisabled},
    {FORM_WIDGET(m_gimpYellowRadioBtn), "QRadioButton", "gridLayout_38", {1, 1}, "Y"},
    {FORM_WIDGET(m_gimpGreenLabel), "QLineEdit", "gridLayout_38", {2, 0}, "", kDisabled},
    {FORM_WIDGET(m_gimpGreenRadioBtn), "QRadioButton", "gridLayout_38", {2, 1}, "G"},
    {FORM_WIDGET(label_25), "QLabel", "verticalLayout_2", {1, kBox}, ""},
    {FORM_WIDGET(label_26), "QLabel", "gridLayout_17", {0, 0}, ""},
    {FORM_WIDGET(m_gimpMasterBtn), "QRadioButton", "gridLayout_17", {0, 1}, ""},
    {FORM_WIDGET(label_28), "QLabel", "gridLayout_17", {0, 2}, ""},
    {FORM_WIDGET(label_17), "QLabel", "verticalLayout_2", {3, kBox}, "Master"},
    {FORM_WIDGET(m_gimpMagentaRadioBtn), "QRadioButton", "gridLayout_8", {1, 0}, "M"},
    {FORM_WIDGET(m_gimpBlueRadioBtn), "QRadioButton", "gridLayout_8", {3, 0}, "B"},
    {FORM_WIDGET(m_gimpCyanRadioBtn), "QRadioButton", "gridLayout_8", {4, 0}, "C"},
    {FORM_WIDGET(m_gimpMagentaLabel), "QLineEdit", "gridLayout_8", {1, 1}, "", kDisabled},
    {FORM_WIDGET(m_gimpCyanLabel), "QLineEdit", "gridLayout_8", {4, 1}, "", kDisabled},
    {FORM_WIDGET(m_gimpBlueLabel), "QLineEdit", "gridLayout_8", {3, 1}, "", kDisabled},
    {FORM_WIDGET(m_gimpAdjustedSelectedLabel), "QLabel", "gridLayout_21", {2, 0, 1, 3}, "Adjust Selected Color"},
    {FORM_WIDGET(m_gimpHueLabel), "QLabel", "gridLayout_9", {0, 0}, "Hue"},
    {FORM_WIDGET(m_gimpHueSlider), "QSlider", "gridLayout_9", {0, 1}},
    {FORM_WIDGET(m_gimpHueSpinBox), "QSpinBox", "gridLayout_9", {0, 2}},
    {FORM_WIDGET(m_gimpLightnessLabel), "QLabel", "gridLayout_9", {1, 0}, "Lightness"},
    {FORM_WIDGET(m_gimpLightnessSlider), "QSlider", "gridLayout_9", {1, 1}},
    {FORM_WIDGET(m_gimpLightnessSpinBox), "QSpinBox", "gridLayout_9", {1, 2}},
    {FORM_WIDGET(m_gimpSaturationLabel), "QLabel", "gridLayout_9", {2, 0}, "Saturation"},
    {FORM_WIDGET(m_gimpSaturationSlider), "QSlider", "gridLayout_9", {2, 1}},
    {FORM_WIDGET(m_gimpSaturationSpinBox), "QSpinBox", "gridLayout_9", {2, 2}},
    {FORM_WIDGET(m_gimpResetBtn), "QPushButton", "gridLayout_7", {0, 0}, "Reset"},
    {FORM_WIDGET(m_gimpLoadBtn), "QPushButton", "gridLayout_7", {0, 1}, "Load Values"},
    {FORM_WIDGET(m_gimpSaveBtn), "QPushButton", "gridLayout_7", {0, 2}, "Save Values"},
    // Other
    {FORM_WIDGET(m_otherEnableSharpenCheckBox), "QCheckBox", "gridLayout_6", {0, 0}, "Enable Image Sharpen"},
    {FORM_WIDGET(m_otherSharpenFactorLabel), "QLabel", "horizontalLayout", {1, kBox}, "Sharpen Factor"},
    {FORM_WIDGET(m_otherSharpenFactorSlider), "QSlider", "horizontalLayout", {2, kBox}},
    {FORM_WIDGET(m_otherSharpenFactorDisplayLabel), "QLabel", "horizontalLayout", {3, kBox}, "0"},
    {FORM_WIDGET(m_otherSharpenResetBtn), "QPushButton", "horizontalLayout_7", {1, kBox}, "Reset"},
    {FORM_WIDGET(m_otherEnableFlipRotateCheckBox), "QCheckBox", "gridLayout_16", {0, 0}, "Enable Image Flip/Rotate"},
    {FORM_WIDGET(m_otherFlipLabel), "QLabel", "horizontalLayout_8", {1, kBox}, "Flip"},
    {FORM_WIDGET(m_otherFlipComboBox), "QComboBox", "horizontalLayout_8", {2, kBox}},
    {FORM_WIDGET(m_otherRotateLabel), "QLabel", "horizontalLayout_8", {4, kBox}, "Rotate [\302\260]"},
    {FORM_WIDGET(m_otherRotateComboBox), "QComboBox", "horizontalLayout_8", {5, kBox}},
    {FORM_WIDGET(m_otherFlipRotateResetBtn), "QPushButton", "horizontalLayout_9", {1, kBox}, "Reset"},
    // LUT
    {FORM_WIDGET(m_lutLoadBtn), "QPushButton", "gridLayout_27", {2, 2}, "Load Values"},
    {FORM_WIDGET(m_lutResetBtn), "QPushButton", "gridLayout_27", {2, 0}, "Reset"},
    {FORM_WIDGET(m_lutTable), "QTableView", "gridLayout_27", {1, 0, 1, 4}},
    {FORM_WIDGET(m_lutEnableCheckBox), "QCheckBox", "gridLayout_27", {0, 0, 1, 2}, "Enable LUT"},
    {FORM_WIDGET(m_lutInverseBtn), "QPushButton", "gridLayout_27", {2, 1}, "Inverse"},
    {FORM_WIDGET(m_lutSaveBtn), "QPushButton", "gridLayout_27", {2, 3}, "Save Values"},
    // LUT-CAM
    {FORM_WIDGET(m_lutCamSaveBtn), "QPushButton", "gridLayout_26", {1, 3}, "Save Values"},
    {FORM_WIDGET(m_lutCamResetBtn), "QPushButton", "gridLayout_26", {1, 0}, "Reset"},
    {FORM_WIDGET(m_lutCamInverseBtn), "QPushButton", "gridLayout_26", {1, 1}, "Inverse"},
    {FORM_WIDGET(m_lutCamLoadBtn), "QPushButton", "gridLayout_26", {1, 2}, "Load Values"},
    {FORM_WIDGET(m_lutCamTable), "QTableView", "gridLayout_26", {0, 0, 1, 4}},
};

// Ranges and starting values of the spin boxes and sliders; `decimals` -1
// for the whole-number controls.
struct SFormRangeRow
{
    const char* name;
    // Doubles serve the whole-number controls as well; the test casts them back to int, which
    // loses nothing because those rows hold whole numbers.
    double minimum, maximum, step;
    // For a double spin box this is the number of digits after the point, and 0 is a real value
    // there, as in the exposure time rows. That is why -1, not 0, marks the other controls.
    int decimals;
    // The value straight after setupUi(), before any code has written settings into the form.
    double value;
};

// The nine matrix boxes start as the identity matrix, with 1 at 00, 11 and 22 and 0 elsewhere. The
// exposure threshold starts at 1 because its range does not reach down to 0. The brightness slider
// starts at 50 while the percent box beside it starts at 0, so the form itself does not keep the
// two in step.
const SFormRangeRow kFormRanges[] = {
    {"m_monoGrayGammaDoubleSpinBox", 0, 4, 0.01, 2, 1},
    {"m_monoGrayGainDoubleSpinBox", 0, 4, 0.01, 2, 1},
    {"m_monoGrayOffsetDoubleSpinBox", 0, 4, 0.01, 2, 0},
    {"m_colorRedGammaDoubleSpinBox", 0, 4, 0.01, 2, 1},
    {"m_colorRedGainDoubleSpinBox", 0, 4, 0.01, 2, 1},
    {"m_colorRedOffsetDoubleSpinBox", 0, 4, 0.01, 2, 0},
    {"m_colorGreenGammaDoubleSpinBox", 0, 4, 0.01, 2, 1},
    {"m_colorGreenGainDoubleSpinBox", 0, 4, 0.01, 2, 1},
    {"m_colorGreenOffsetDoubleSpinBox", 0, 4, 0.01, 2, 0},
    {"m_colorBlueGammaDoubleSpinBox", 0, 4, 0.01, 2, 1},
    {"m_colorBlueGainDoubleSpinBox", 0, 4, 0.01, 2, 1},
    {"m_colorBlueOffsetDoubleSpinBox", 0, 4, 0.01, 2, 0},
    {"m_aeTargetSlider", 0, 100, 1, -1, 50},
    {"m_aeTargetPercentValueDoubleSpinBox", 0, 100, 1, 0, 0},
    {"m_aeMinExpDoubleSpinBox", 0, 10000000, 1, 0, 0},
    {"m_aeMaxExpDoubleSpinBox", 0, 10000000, 1, 0, 0},
    {"m_aeExpTresholdDoubleSpinBox", 1, 100, 1, 0, 1},
    {"m_aeGainOffsetDoubleSpinBox", 0, 100000, 1, 0, 0},
    {"m_matrixDoubleSpinbox00", -32767, 32767, 0.01, 2, 1},
    {"m_matrixDoubleSpinbox01", -32767, 32767, 0.01, 2, 0},
    {"m_matrixDoubleSpinbox02", -32767, 32767, 0.01, 2, 0},
    {"m_matrixDoubleSpinbox10", -32767, 32767, 0.01, 2, 0},
    {"m_matrixDoubleSpinbox11", -32767, 32767, 0.01, 2, 1},
    {"m_matrixDoubleSpinbox12", -32767, 32767, 0.01, 2, 0},
    {"m_matrixDoubleSpinbox20", -32767, 32767, 0.01, 2, 0},
    {"m_matrixDoubleSpinbox21", -32767, 32767, 0.01, 2, 0},
    {"m_matrixDoubleSpinbox22", -32767, 32767, 0.01, 2, 1},
    {"m_gimpOverlapSlider", 0, 100, 1, -1, 0},
    {"m_gimpOverlapSpinBox", 0, 100, 1, -1, 0},
    {"m_gimpHueSlider", -180, 180, 1, -1, 0},
    {"m_gimpHueSpinBox", -180, 180, 1, -1, 0},
    {"m_gimpLightnessSlider", -100, 100, 1, -1, 0},
    {"m_gimpLightnessSpinBox", -100, 100, 1, -1, 0},
    {"m_gimpSaturationSlider", -100, 100, 1, -1, 0},
    {"m_gimpSaturationSpinBox", -100, 100, 1, -1, 0},
    {"m_otherSharpenFactorSlider", 0, 10, 1, -1, 2},
};

// The combo boxes' items in order; each starts on its first item.
const std::pair<const char*, QStringList> kFormItems[] = {
    {"m_colorDemosaicAlgComboBox", {"HQ Linear", "Bilinear", "Pixel Group"}},
    {"m_colorBorderTypeComboBox", {"Bilinear border", "Black border", "Crop border", "Colorized border"}},
    {"m_otherFlipComboBox", {"NoFlip", "Vertical", "Horizontal"}},
    {"m_otherRotateComboBox", {"0", "90", "180", "270"}},
};

// Sizes the tables fix; 0 where no limit is set.
struct SFormSizeRow
{
    const char* name;
    // Equal minimum and maximum widths pin a width, as 65 and 65 do for the matrix boxes. An open
    // maximum is written kNoMax and not 0, because a maximum of 0 would squeeze the widget to
    // nothing.
    int minimumWidth, maximumWidth, maximumHeight;
};

// Qt's own default for the maximum size of a widget, so comparing with it shows that no limit was
// set.
constexpr int kNoMax = QWIDGETSIZE_MAX;

// Labels and buttons whose text decides their width (the LUT buttons, the
// GIMP, flip and rotate labels) are not listed: a fixed width cut their text.
const SFormSizeRow kFormSizes[] = {
    {"m_avgGray", 50, kNoMax, kNoMax},
    {"m_colorAverageRedLabel", 50, kNoMax, kNoMax},
    {"m_colorAverageGreenLabel", 50, kNoMax, kNoMax},
    {"m_colorAverageBlueLabel", 50, kNoMax, kNoMax},
    {"m_aeTargetPercentValueDoubleSpinBox", 50, 50, kNoMax},
    {"m_aeTargetGrayscaleDisplayLabel", 50, 50, kNoMax},
    {"m_aeMaxExpDoubleSpinBox", 50, kNoMax, kNoMax},
    {"m_aeExpTresholdDoubleSpinBox", 70, kNoMax, kNoMax},
    {"m_matrixDoubleSpinbox00", 65, 65, kNoMax},
    {"m_matrixDoubleSpinbox11", 65, 65, kNoMax},
    {"m_matrixDoubleSpinbox22", 65, 65, kNoMax},
    {"label_35", 7, kNoMax, kNoMax},
    {"label_34", 7, kNoMax, kNoMax},
    {"label_21", 13, kNoMax, kNoMax},
    {"label_30", 9, kNoMax, kNoMax},
    {"label_37", 9, kNoMax, kNoMax},
    {"label_24", 13, kNoMax, kNoMax},
    {"m_gimpRedLabel", 0, 50, 20},
    {"m_gimpCyanLabel", 0, 50, 20},
    {"m_otherSharpenFactorSlider", 150, kNoMax, kNoMax},
};

struct SFormSpacerRow
{
    // The only way to reach the spacer, as there is no object name to search for.
    FFormSpacer member;
    const char* layout;
    SFormCell cell;
    // The spacer's preferred size, compared with sizeHint().
    int width, height;
    // Expanding takes up spare width. The spacers listed with Minimum are the 20 by 40 ones placed
    // below the controls, which are not meant to grab width.
    QSizePolicy::Policy horizontal;
};

// A spacer fills a place in its layout like any other item, so moving one also shifts the box
// numbers of the items after it. In a grid or form it has a cell of its own: monoRightSpacer
// stands to the right of gridLayout_12, monoBottomSpacer below it.
const SFormSpacerRow kFormSpacers[] = {
    {FORM_SPACER(monoRightSpacer), "gridLayout_20", {0, 1}, 40, 20, QSizePolicy::Expanding},
    {FORM_SPACER(monoBottomSpacer), "gridLayout_20", {1, 0}, 20, 40, QSizePolicy::Minimum},
    {FORM_SPACER(colorRightSpacer), "gridLayout_15", {0, 1}, 40, 20, QSizePolicy::Expanding},
    {FORM_SPACER(colorBottomSpacer), "gridLayout_15", {1, 0}, 20, 40, QSizePolicy::Minimum},
    {FORM_SPACER(aeValuesSpacer), "gridLayout_3", {0, 1}, 40, 20, QSizePolicy::Expanding},
    {FORM_SPACER(matrixRightSpacer), "gridLayout_5", {0, 1}, 40, 20, QSizePolicy::Expanding},
    {FORM_SPACER(matrixBottomSpacer), "gridLayout_5", {1, 0}, 20, 40, QSizePolicy::Minimum},
    {FORM_SPACER(sharpenResetSpacer), "horizontalLayout_7", {2, kBox}, 40, 20, QSizePolicy::Expanding},
    {FORM_SPACER(flipRotateSpacer), "horizontalLayout_8", {3, kBox}, 40, 20, QSizePolicy::Expanding},
    {FORM_SPACER(flipRotateResetSpacer), "horizontalLayout_9", {2, kBox}, 40, 20, QSizePolicy::Expanding},
    {FORM_SPACER(otherRightSpacer), "formLayout", {0, kFieldRole}, 40, 20, QSizePolicy::Expanding},
    {FORM_SPACER(otherBottomSpacer), "formLayout", {1, kLabelRole}, 20, 40, QSizePolicy::Minimum},
    {FORM_SPACER(lutRightSpacer), "gridLayout_27", {1, 4}, 16, 20, QSizePolicy::Expanding},
    {FORM_SPACER(lutCamRightSpacer), "gridLayout_26", {0, 4}, 16, 20, QSizePolicy::Expanding},
};

// The position in this array is the tab index, so the order matters: "Mono" is 0, "Chunk" is 6 and
// "LUT" is 7. The first text is the page's object name, the second the text on its tab.
const std::pair<const char*, const char*> kFormPages[] = {
    {"m_monoTab", "Mono"},     {"m_colorTab", "Color"}, {"m_aeTab", "AE"},
    {"m_matrixTab", "Matrix"}, {"m_gimpTab", "GIMP"},   {"m_otherTab", "Other"},
    {"m_chunkTab", "Chunk"},   {"m_lutTab", "LUT"},     {"m_lutCamTab", "LUT-CAM"},
};

// GoogleTest builds a new fixture object for each test, so a click, a resize or a retranslation in
// one test cannot reach the next. `form` is the parent of what setupUi() creates, and `ui` gives
// access to it by member, while Child() gives access by object name; the tests compare the two.
class ImageProcessingForm : public ::testing::Test
{
protected:
    // The application object has to exist before a QWidget is constructed. `form` is a member and
    // is built before SetUp() runs, so SetUp() would be too late; this hook runs before the first
    // fixture object is made.
    static void SetUpTestSuite() { test::TestApp(); }
    // Fills the still nameless, hidden widget. The tests start from this state and call show()
    // themselves where they need it.
    void SetUp() override { ui.setupUi(&form); }

    // Searches the whole tree below the form, not just direct children. Both name and type must
    // match, so asking for a QComboBox by a label's name gives null, as does a name that does not
    // exist; callers assert on that before they use the result.
    template <class T = QWidget>
    T* Child(const char* name) const
    {
        return form.findChild<T*>(QString::fromLatin1(name));
    }
    // The page a layout belongs to.
    QWidget* PageOf(QLayout* layout) const { return layout->parentWidget(); }

    // A plain QWidget without a name, so the first test can see that setupUi() gives it one.
    QWidget form;
    Ui::CImageProcessingDlg ui;
};

// Checks the frame around the pages: the form's name, title and size, the tab widget's place, the
// nine pages in order, and the page that is open at the start. The second half sets up another
// form to check how an existing name is treated.
TEST_F(ImageProcessingForm, PagesInOrderWithTabTextsAndLutCurrent)
{
    EXPECT_EQ(form.objectName(), "CImageProcessingDlg");
    EXPECT_EQ(form.windowTitle(), "Form");
    // Read before any show() or resize(), so this is the size that setupUi() itself sets.
    EXPECT_EQ(form.size(), QSize(325, 337));
    int row, column, rowSpan, columnSpan;
    // getItemPosition() wants addresses for all four numbers, though just the row and column are
    // compared below.
    ui.gridLayout_25->getItemPosition(ui.gridLayout_25->indexOf(ui.m_tabWidget), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(ui.gridLayout_25->parentWidget(), &form);
    EXPECT_EQ(std::make_pair(row, column), std::make_pair(0, 0));
    EXPECT_EQ(ui.m_tabWidget->objectName(), "m_tabWidget");
    // Tab texts are not shortened with dots when space runs out.
    EXPECT_EQ(ui.m_tabWidget->elideMode(), Qt::ElideNone);

    // An ASSERT and not an EXPECT, because widget(index) returns null past the last page and the
    // loop would then dereference it.
    ASSERT_EQ(ui.m_tabWidget->count(), 9);
    for (int index = 0; index < 9; ++index) {
        EXPECT_EQ(ui.m_tabWidget->widget(index)->objectName(), kFormPages[index].first) << index;
        EXPECT_EQ(ui.m_tabWidget->tabText(index), kFormPages[index].second) << index;
    }
    // Counted from 0, so 7 is the eighth page, LUT. A test that needs another page in view has to
    // switch to it first.
    EXPECT_EQ(ui.m_tabWidget->currentIndex(), 7);
    EXPECT_EQ(ui.m_tabWidget->currentWidget(), ui.m_lutTab);
    // Counts widgets only. The page does hold gridLayout_22 and horizontalLayout_11, but layouts
    // are not widgets and do not show up here.
    EXPECT_EQ(ui.m_chunkTab->findChildren<QWidget*>().size(), 0) << "the chunk page waits for the panel's browser";

    // A form that already has a name keeps it.
    QWidget named;
    // The name must be set before setupUi() runs, since that call is what could overwrite it.
    named.setObjectName("panel");
    Ui::CImageProcessingDlg other;
    // A separate Ui object is used so that the fixture's `ui` goes on pointing at the children of
    // `form`.
    other.setupUi(&named);
    EXPECT_EQ(named.objectName(), "panel");
}

// For each table row the layout is found by name, compared with the form's member, and then
// located either on its page or in its enclosing layout.
TEST_F(ImageProcessingForm, EveryLayoutSitsInItsPlace)
{
    for (const auto& row : kFormLayouts) {
        // Adds the row's name to the message of a failure inside this pass of the loop; the line
        // number alone would not tell which row failed.
        SCOPED_TRACE(row.name);
        QLayout* layout = Child<QLayout>(row.name);
        // Stops the whole test at the first missing layout, since the next lines dereference it.
        ASSERT_NE(layout, nullptr);
        // The name search returns the first match, so this also catches two layouts that share an
        // object name, at least for the one that is not found first.
        EXPECT_EQ(layout, row.member(ui)) << "member and object name differ";
        EXPECT_STREQ(layout->metaObject()->className(), row.kind);
        // `parent` may name a page or a layout, and the type of the search tells them apart:
        // layouts are not QWidgets, so a layout's name gives null here and the code goes on to the
        // layout branch.
        if (QWidget* page = Child<QWidget>(row.parent)) {
            EXPECT_EQ(page->layout(), layout);
            continue;
        }
        QLayout* parent = Child<QLayout>(row.parent);
        ASSERT_NE(parent, nullptr);
        // Gives -1 when the layout is not a direct item of the parent. For gridLayout_17 in
        // verticalLayout_2 the index is 1, behind label_25 at 0, and CellOf() turns that into `{2,
        // kBox}`.
        const int index = parent->indexOf(layout);
        ASSERT_GE(index, 0) << "not in " << row.parent;
        EXPECT_EQ(CellOf(parent, index), row.cell);
    }
}

// Takes each control through the same steps: found by name, same as the member, right class, right
// cell, right page, then its text and starting state. Ranges, items, colours and fonts have tests
// of their own.
TEST_F(ImageProcessingForm, EveryControlHasItsKindCellTextAndStartingState)
{
    const QList<QWidget*> pages = {ui.m_monoTab,  ui.m_colorTab, ui.m_aeTab,  ui.m_matrixTab, ui.m_gimpTab,
                                   ui.m_otherTab, ui.m_chunkTab, ui.m_lutTab, ui.m_lutCamTab};
    for (const auto& row : kFormWidgets) {
        SCOPED_TRACE(row.name);
        QWidget* widget = Child(row.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget, row.member(ui)) << "member and object name differ";
        // The exact class name is wanted, so a QLabel replaced by a class derived from it with its
        // own meta-object would fail.
        EXPECT_STREQ(widget->metaObject()->className(), row.kind);
        QLayout* layout = Child<QLayout>(row.layout);
        ASSERT_NE(layout, nullptr);
        // Looks at the layout's direct items, which is why the table names the innermost layout.
        const int index = layout->indexOf(widget);
        ASSERT_GE(index, 0) << "not in " << row.layout;
        EXPECT_EQ(CellOf(layout, index), row.cell);
        // A layout's parentWidget() climbs through the enclosing layouts up to the widget they are
        // installed on, here the page. The controls are therefore direct children of the page
        // however deeply their layout is nested.
        EXPECT_EQ(widget->parentWidget(), PageOf(layout)) << "created with its page as parent";
        // Also rules out that the comparison above passed because both sides were null or both
        // were some widget that is not a page.
        EXPECT_TRUE(pages.contains(widget->parentWidget()));

        // Tests the pointer and not the length, so a row with "" still goes through the
        // comparison.
        if (row.text) {
            // Stays empty when none of the casts below fits, so a row that gives a text for some
            // other kind of widget fails unless that text is "". QAbstractButton covers push
            // buttons, check boxes and radio buttons alike.
            QString text;
            if (auto* label = qobject_cast<QLabel*>(widget))
                text = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                text = button->text();
            else if (auto* edit = qobject_cast<QLineEdit*>(widget))
                text = edit->text();
            // fromUtf8() is needed for the micro and degree signs: the two bytes \302\265 become
            // one character.
            EXPECT_EQ(text, QString::fromUtf8(row.text));
        }
        // Push buttons pass through here as well; one that is not checkable simply reports
        // unchecked.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_FALSE(button->isChecked());
        }
        // isEnabled() also depends on the parents, so disabling a whole page would make its rows
        // fail here.
        EXPECT_EQ(widget->isEnabled(), row.enabled);
        // The form is never shown in this test, so isVisible() would be false for everything.
        // isVisibleTo() asks instead whether the widget would appear once its page does, which is
        // false only if it was hidden explicitly.
        EXPECT_TRUE(widget->isVisibleTo(widget->parentWidget()));
        EXPECT_TRUE(widget->toolTip().isEmpty());
    }
}

// Picks the comparison by the widget's real class and not by the row, so one table can serve
// double spin boxes, spin boxes and sliders.
TEST_F(ImageProcessingForm, RangesStepsAndStartingValues)
{
    for (const auto& row : kFormRanges) {
        SCOPED_TRACE(row.name);
        QWidget* widget = Child(row.name);
        ASSERT_NE(widget, nullptr);
        // QDoubleSpinBox and QSpinBox are siblings under QAbstractSpinBox, so a widget cannot
        // match both casts and the order of the branches is free.
        if (auto* box = qobject_cast<QDoubleSpinBox*>(widget)) {
            EXPECT_EQ(box->minimum(), row.minimum);
            EXPECT_EQ(box->maximum(), row.maximum);
            // An exact comparison of doubles works because 0.01 is stored and returned without
            // arithmetic, so both sides come from the same decimal value.
            EXPECT_EQ(box->singleStep(), row.step);
            EXPECT_EQ(box->decimals(), row.decimals);
            EXPECT_EQ(box->value(), row.value);
        } else if (auto* box = qobject_cast<QSpinBox*>(widget)) {
            // Comparing the bounds as a pair puts both in a single failure message.
            EXPECT_EQ(std::make_pair(box->minimum(), box->maximum()),
                      std::make_pair(int(row.minimum), int(row.maximum)));
            EXPECT_EQ(box->value(), int(row.value));
            // This checks the table and not the widget: a row that states decimals for a
            // whole-number box is a mistake in the row.
            EXPECT_EQ(row.decimals, -1);
        } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
            // A QSlider built without an orientation is vertical, so the form has to set this for
            // each slider.
            EXPECT_EQ(slider->orientation(), Qt::Horizontal);
            EXPECT_EQ(std::make_pair(slider->minimum(), slider->maximum()),
                      std::make_pair(int(row.minimum), int(row.maximum)));
            EXPECT_EQ(slider->singleStep(), int(row.step));
            EXPECT_EQ(slider->value(), int(row.value));
        } else {
            // Reached when a row names a widget without a range, such as a label. The failure is
            // recorded and the loop goes on to the next row.
            ADD_FAILURE() << "no range control";
        }
    }
    // What the panel shows before it writes anything.
    EXPECT_EQ(ui.m_monoGrayGammaDoubleSpinBox->text(), "1.00");
    // With two decimals the value 0 is displayed as "0.00". The decimal point comes from the
    // widget's locale, so a locale with a decimal comma would give another text.
    EXPECT_EQ(ui.m_colorBlueOffsetDoubleSpinBox->text(), "0.00");
    EXPECT_EQ(ui.m_otherSharpenFactorDisplayLabel->text(), "0") << "the slider stands at 2, the label waits";
}

// The first pass checks the lists as setupUi() left them, the second checks them after a
// retranslation. If that appended without clearing, m_otherFlipComboBox would hold six items in
// the second pass and not three.
TEST_F(ImageProcessingForm, ComboBoxesHoldTheirItemsInOrderAndRefillOnRetranslate)
{
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [name, items] : kFormItems) {
            SCOPED_TRACE(name);
            auto* box = Child<QComboBox>(name);
            ASSERT_NE(box, nullptr);
            // Collecting the texts first lets one comparison cover number, wording and order.
            QStringList texts;
            for (int index = 0; index < box->count(); ++index)
                texts << box->itemText(index);
            EXPECT_EQ(texts, items);
            // Clearing a combo box drops its current index to -1, and the first item added to an
            // empty one becomes current again. A retranslation therefore also resets the user's
            // choice to the first item.
            EXPECT_EQ(box->currentIndex(), 0);
        }
        ui.retranslateUi(&form); // clears before it fills: no doubled items
    }
    // By now retranslateUi() has run twice, since the second pass ends with a call as well.
    EXPECT_EQ(ui.m_otherFlipComboBox->currentText(), "NoFlip");
    EXPECT_EQ(ui.m_otherRotateComboBox->currentText(), "0");
}

// Compares the limits stored in the widgets and not their actual size, so the form need not be
// shown or laid out.
TEST_F(ImageProcessingForm, FixedSizesAndLimits)
{
    for (const auto& row : kFormSizes) {
        SCOPED_TRACE(row.name);
        QWidget* widget = Child(row.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->minimumWidth(), row.minimumWidth);
        EXPECT_EQ(widget->maximumWidth(), row.maximumWidth);
        // The row's third number applies to the height. Of the listed widgets, just the two
        // swatches limit it, to 20.
        EXPECT_EQ(widget->maximumHeight(), row.maximumHeight);
    }
    // With a Fixed policy the slider and the number beside it keep their preferred width when the
    // page grows, so the spare room goes elsewhere in the layout.
    EXPECT_EQ(ui.m_otherSharpenFactorSlider->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(ui.m_otherSharpenFactorDisplayLabel->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(ui.m_gimpMasterBtn->sizePolicy().horizontalStretch(), 5);
    // Checked explicitly because the default of this policy depends on the widget style.
    EXPECT_EQ(ui.formLayout_3->fieldGrowthPolicy(), QFormLayout::AllNonFixedFieldsGrow);
}

// Finds each spacer through its member and then its place in the layout, the reverse of the other
// layout tests, which begin with a name.
TEST_F(ImageProcessingForm, SpacersKeepTheControlsTogether)
{
    for (const auto& row : kFormSpacers) {
        // The layout's name stands in for the missing spacer name. Layouts with two spacers give
        // the same trace, so the cell in the message tells them apart.
        SCOPED_TRACE(row.layout);
        QSpacerItem* spacer = row.member(ui);
        ASSERT_NE(spacer, nullptr);
        QLayout* layout = Child<QLayout>(row.layout);
        ASSERT_NE(layout, nullptr);
        // Uses the overload for layout items, which compares the item itself; a spacer wraps no
        // widget that could be looked up.
        const int index = layout->indexOf(spacer);
        ASSERT_GE(index, 0);
        EXPECT_EQ(CellOf(layout, index), row.cell);
        EXPECT_EQ(spacer->sizeHint(), QSize(row.width, row.height));
        EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), row.horizontal);
    }
}

// Covers what the eye sees in the value fields: palettes of the spin boxes and average labels,
// frames of the display labels, bold texts, and the fonts and letters of the matrix labels. One
// box per colour channel stands for its row.
TEST_F(ImageProcessingForm, ChannelColoursFontsAndFrames)
{
    // Spin boxes: one button colour each, with QPalette's derived colours.
    struct SChannelPalette
    {
        QDoubleSpinBox* box;
        // The other shades follow from the button colour. For red 170: light is 255, one and a
        // half times as much; midlight 212 lies halfway between them; dark 85 is half; mid 113 is
        // two thirds. alternateBase is halfway to white, giving 212, 127, 127. Blue is already at
        // 255 and cannot get brighter, so its light shade gains red and green instead: 127, 127,
        // 255.
        QColor button, light, midlight, dark, mid, alternateBase;
    };
    const SChannelPalette channels[] = {
        {ui.m_colorRedGainDoubleSpinBox,
         {170, 0, 0},
         {255, 0, 0},
         {212, 0, 0},
         {85, 0, 0},
         {113, 0, 0},
         {212, 127, 127}},
        {ui.m_colorGreenOffsetDoubleSpinBox,
         {0, 170, 0},
         {0, 255, 0},
         {0, 212, 0},
         {0, 85, 0},
         {0, 113, 0},
         {127, 212, 127}},
        {ui.m_colorBlueGammaDoubleSpinBox,
         {0, 0, 255},
         {127, 127, 255},
         {63, 63, 255},
         {0, 0, 127},
         {0, 0, 170},
         {127, 127, 255}},
    };
    for (const auto& channel : channels) {
        SCOPED_TRACE(channel.box->objectName().toStdString());
        // Colours are read from the Active and Disabled groups explicitly, so the result does not
        // depend on whether the form has the focus.
        const QPalette& palette = channel.box->palette();
        EXPECT_EQ(palette.color(QPalette::Active, QPalette::Button), channel.button);
        EXPECT_EQ(palette.color(QPalette::Active, QPalette::Window), channel.button);
        EXPECT_EQ(palette.color(QPalette::Active, QPalette::Light), channel.light);
        EXPECT_EQ(palette.color(QPalette::Active, QPalette::Midlight), channel.midlight);
        EXPECT_EQ(palette.color(QPalette::Active, QPalette::Dark), channel.dark);
        EXPECT_EQ(palette.color(QPalette::Active, QPalette::Mid), channel.mid);
        EXPECT_EQ(palette.color(QPalette::Active, QPalette::AlternateBase), channel.alternateBase);
        EXPECT_EQ(palette.color(QPalette::Active, QPalette::Base), QColor(Qt::white));
        EXPECT_EQ(palette.color(QPalette::Active, QPalette::Text), QColor(Qt::black));
        // A disabled box swaps its colours: the text takes the dark shade and the field takes the
        // button colour in place of white.
        EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), channel.dark);
        EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Base), channel.button);
    }
    const QPalette& mono = ui.m_monoGrayOffsetDoubleSpinBox->palette();
    EXPECT_EQ(mono.color(QPalette::Active, QPalette::Button), QColor(236, 233, 216));
    EXPECT_EQ(mono.color(QPalette::Active, QPalette::Window), QColor(236, 233, 216));
    EXPECT_EQ(mono.color(QPalette::Active, QPalette::Base), QColor(Qt::white));
    // Half of the button colour in each channel: 236, 233, 216 gives 118, 116, 108, the same rule
    // as for the dark shade above.
    EXPECT_EQ(mono.color(QPalette::Disabled, QPalette::Text), QColor(118, 116, 108));
    EXPECT_EQ(mono.color(QPalette::Disabled, QPalette::Base), QColor(236, 233, 216));

    // Average labels: the channel's colour, grey when disabled.
    const std::pair<QLabel*, QColor> averages[] = {{ui.m_avgGray, Qt::black},
                                                   {ui.m_colorAverageRedLabel, {170, 0, 0}},
                                                   {ui.m_colorAverageGreenLabel, {0, 170, 0}},
                                                   {ui.m_colorAverageBlueLabel, {0, 0, 180}}};
    // The label colours need not match the spin boxes: the blue label uses 180 where the blue spin
    // boxes use 255. The disabled grey is the same for the four labels.
    for (const auto& [label, colour] : averages) {
        // WindowText is the role in which a QLabel draws its text.
        EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText), colour);
        EXPECT_EQ(label->palette().color(QPalette::Disabled, QPalette::WindowText), QColor(106, 104, 100));
    }
    EXPECT_EQ(ui.m_colorAverageGreenLabel->palette().color(QPalette::Active, QPalette::Button), QColor(0, 170, 0));

    // The sunken panel frame sets the labels that show a changing value apart from plain captions.
    for (QLabel* display :
         {ui.m_avgGray, ui.m_colorAverageRedLabel, ui.m_colorAverageGreenLabel, ui.m_colorAverageBlueLabel,
          ui.m_aeTargetGrayscaleDisplayLabel, ui.m_aeExpTimeDisplay, ui.m_aeDefaultGainDisplayDoubleSpinBox,
          ui.m_aeGainDisplayLabel, ui.m_otherSharpenFactorDisplayLabel}) {
        EXPECT_EQ(display->frameShape(), QFrame::Panel) << display->objectName().toStdString();
        EXPECT_EQ(display->frameShadow(), QFrame::Sunken) << display->objectName().toStdString();
    }
    // The element type is written out because the list mixes check boxes, labels and a radio
    // button, from which no common type could be deduced. The lists of labels alone do not need
    // it.
    for (QWidget* bold : std::initializer_list<QWidget*>{
             ui.m_colorDemosaicCheckBox, ui.m_colorColorizedCheckBox, ui.m_colorWhiteBalanceLabel, ui.label_25,
             ui.label_26, ui.label_28, ui.label_17, ui.m_gimpMasterBtn, ui.m_gimpAdjustedSelectedLabel})
        EXPECT_TRUE(bold->font().bold()) << bold->objectName().toStdString();
    // These four labels surround the master radio button or name it: label_25 above, label_26 and
    // label_28 to its sides, label_17 below.
    for (QLabel* master : {ui.label_25, ui.label_26, ui.label_28, ui.label_17}) {
        EXPECT_EQ(master->alignment(), Qt::AlignCenter);
        EXPECT_EQ(master->contextMenuPolicy(), Qt::NoContextMenu);
    }
    // The twelve labels of the three matrix rows: the input and output names and the signs between
    // them.
    for (QLabel* narrow : {ui.label_35, ui.label_21, ui.label_36, ui.label_29, ui.label_34, ui.label_22, ui.label_30,
                           ui.label_27, ui.label_33, ui.label_23, ui.label_37, ui.label_24}) {
        EXPECT_EQ(narrow->alignment(), Qt::AlignCenter);
        // family() returns the name that was asked for and not the font the platform found, so
        // this holds on machines without that font.
        EXPECT_EQ(narrow->font().family(), "MS Shell Dlg 2");
    }
    // The rich-text channel names read as plain letters.
    const std::pair<QLabel*, const char*> channelNames[] = {{ui.label_21, "Ri"}, {ui.label_29, "Ro"},
                                                            {ui.label_22, "Gi"}, {ui.label_27, "Go"},
                                                            {ui.label_23, "Bi"}, {ui.label_24, "Bo"}};
    for (const auto& [label, letters] : channelNames) {
        // text() returns the markup of these labels, which could change without any visible
        // difference. Passing it through a QTextDocument leaves just the letters a user reads.
        QTextDocument document;
        document.setHtml(label->text());
        EXPECT_EQ(document.toPlainText(), letters);
    }
}

// Checks first how the seven radio buttons are set up, then that picking one clears another, and
// last that clicks and keys on the colour swatches change neither text nor selection.
TEST_F(ImageProcessingForm, ColourRangesFormOneGroupAndSwatchesTakeNoInput)
{
    const QList<QRadioButton*> radios = {ui.m_gimpRedRadioBtn, ui.m_gimpYellowRadioBtn,  ui.m_gimpGreenRadioBtn,
                                         ui.m_gimpMasterBtn,   ui.m_gimpMagentaRadioBtn, ui.m_gimpBlueRadioBtn,
                                         ui.m_gimpCyanRadioBtn};
    for (QRadioButton* radio : radios) {
        // Auto-exclusive buttons form a group by their common parent widget. The seven buttons are
        // spread over three layouts, so they exclude each other only because the page is the
        // parent of them all.
        EXPECT_EQ(radio->parentWidget(), ui.m_gimpTab);
        EXPECT_TRUE(radio->autoExclusive());
        // No button is chosen at the start; the form leaves the first choice to the code that uses
        // it.
        EXPECT_FALSE(radio->isChecked());
    }
    // Right to left puts the round indicator after the text. For M, B and C that is the side of
    // their swatch, which sits in the next column; for R, Y and G the swatch comes first and the
    // normal direction already fits.
    for (QRadioButton* radio :
         {ui.m_gimpMagentaRadioBtn, ui.m_gimpBlueRadioBtn, ui.m_gimpCyanRadioBtn, ui.m_gimpMasterBtn})
        EXPECT_EQ(radio->layoutDirection(), Qt::RightToLeft) << radio->objectName().toStdString();
    for (QRadioButton* radio : radios) {
        // The master button is left out because it has no letter of its own; its text is empty and
        // label_17 names it.
        if (radio != ui.m_gimpMasterBtn) {
            EXPECT_TRUE(radio->font().underline()) << radio->objectName().toStdString();
        }
    }

    // Cyan is clicked first so that the master click has something to clear. The two sit in
    // different layouts, gridLayout_8 and gridLayout_17, so this shows that the group reaches
    // across layouts.
    ui.m_gimpCyanRadioBtn->click();
    ui.m_gimpMasterBtn->click();
    for (QRadioButton* radio : radios)
        EXPECT_EQ(radio->isChecked(), radio == ui.m_gimpMasterBtn) << radio->objectName().toStdString();

    // The style sheets are compared as text, so even a change of spacing counts. The green swatch
    // is 0, 128, 0 and not the full 255 of the other colours.
    const std::pair<QLineEdit*, const char*> swatches[] = {
        {ui.m_gimpRedLabel, "background-color: rgb(255, 0, 0);"},
        {ui.m_gimpYellowLabel, "background-color: rgb(255, 255, 0);"},
        {ui.m_gimpGreenLabel, "background-color: rgb(0, 128, 0);"},
        {ui.m_gimpMagentaLabel, "background-color: rgb(255, 0, 255);"},
        {ui.m_gimpBlueLabel, "background-color: rgb(0, 0, 255);"},
        {ui.m_gimpCyanLabel, "background-color: rgb(0, 255, 255);"},
    };
    // The form opens on the LUT page. Without showing it and switching to the GIMP page the
    // swatches would be hidden, and a hidden widget has no focus anyway, so the focus check below
    // would prove nothing.
    form.show();
    ui.m_tabWidget->setCurrentWidget(ui.m_gimpTab);
    for (const auto& [swatch, style] : swatches) {
        SCOPED_TRACE(style);
        EXPECT_EQ(swatch->styleSheet(), style);
        EXPECT_TRUE(swatch->isReadOnly());
        EXPECT_EQ(swatch->focusPolicy(), Qt::NoFocus);
        // The swatches are disabled, read-only and without a focus policy; the click and the key
        // press test the combined effect of these settings.
        QTest::mouseClick(swatch, Qt::LeftButton);
        QTest::keyClicks(swatch, "x");
        EXPECT_TRUE(swatch->text().isEmpty());
        EXPECT_FALSE(swatch->hasFocus());
    }
    // The master button was selected before the swatches were clicked, so it must still be the
    // chosen one.
    EXPECT_TRUE(ui.m_gimpMasterBtn->isChecked()) << "a swatch selects nothing";
}

// The next widget that Tab reaches from `widget`.
QWidget* NextTabStop(QWidget* widget)
{
    // The focus chain is a ring through the window's widgets, so the walk ends when it is back at
    // its start. Visibility and enabled state are not looked at, which lets the test run without
    // showing the form.
    for (QWidget* next = widget->nextInFocusChain(); next != widget; next = next->nextInFocusChain()) {
        // A spin box contains a line edit that is also in the chain. The first condition skips the
        // inner parts of the starting widget, the second skips those that pass their focus on to
        // another widget, such as the line edit of the next spin box.
        if (widget->isAncestorOf(next) || next->focusProxy())
            continue;
        // The policy is a set of flags. StrongFocus and WheelFocus include TabFocus and count as
        // stops, while a label with NoFocus or a widget with ClickFocus is passed over.
        if (next->focusPolicy() & Qt::TabFocus)
            return next;
    }
    // Reached when no other widget accepts Tab; the comparison in the test then fails with a null
    // pointer instead of looping for ever.
    return nullptr;
}

TEST_F(ImageProcessingForm, TabWalksTheInputsRowByRow)
{
    // A sample of single steps and not the whole walk. Most lie where a row ends: from column 2 of
    // the first matrix row, for example, Tab must go to column 0 of the second and not down the
    // column.
    const std::pair<QWidget*, QWidget*> steps[] = {
        {ui.m_monoGrayGammaDoubleSpinBox, ui.m_monoGrayGainDoubleSpinBox},
        {ui.m_monoGrayOffsetDoubleSpinBox, ui.m_monoInverseGammaCheckBox},
        {ui.m_colorRedOffsetDoubleSpinBox, ui.m_colorGreenGammaDoubleSpinBox},
        {ui.m_aeTargetSlider, ui.m_aeMinExpDoubleSpinBox}, // past the percent box
        {ui.m_matrixDoubleSpinbox02, ui.m_matrixDoubleSpinbox10},
        {ui.m_gimpHueSpinBox, ui.m_gimpLightnessSlider},
        {ui.m_otherEnableSharpenCheckBox, ui.m_otherSharpenFactorSlider},
    };
    for (const auto& [from, to] : steps)
        EXPECT_EQ(NextTabStop(from), to) << from->objectName().toStdString();
}

// Writes one picture per page for a person to look at. The images are not compared with anything;
// the test fails only if a file cannot be saved.
TEST_F(ImageProcessingForm, ScreenshotOfEveryPage)
{
    const QString artefacts = test::ClientArtefactsFolder();
    // Saving a picture does not create missing folders, so this must come first. mkpath() creates
    // the parent folders as well and accepts a folder that already exists.
    QDir().mkpath(artefacts);
    // expandedTo() takes the larger value for width and height separately: a size hint of 500 by
    // 450 would give 580 by 450.
    form.resize(form.sizeHint().expandedTo(QSize(580, 420))); // every tab text in view
    form.show();
    for (int index = 0; index < ui.m_tabWidget->count(); ++index) {
        ui.m_tabWidget->setCurrentIndex(index);
        // The index comes before the tab text, so the files sort in tab order: page 7 becomes
        // imageproc-form-7-lut.png and page 8 imageproc-form-8-lut-cam.png.
        const QString file = QString("%1/imageproc-form-%2-%3.png")
                                 .arg(artefacts)
                                 .arg(index)
                                 .arg(ui.m_tabWidget->tabText(index).toLower());
        // grab() draws the form with the page that is current at this moment, so setCurrentIndex()
        // has to come before it. save() picks the format from the .png ending and returns false if
        // it cannot write.
        EXPECT_TRUE(form.grab().save(file)) << file.toStdString();
    }
}

} // namespace
} // namespace ovra
