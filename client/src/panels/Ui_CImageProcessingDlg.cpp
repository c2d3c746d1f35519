/*
 * Builds the image-processing panel's widget tree in code: nine tab pages of controls, their texts
 * and their keyboard order. setupUi drives it all: it makes the tab widget, runs one Setup method
 * per page, chains the tab order and then lets retranslateUi write the visible texts. Small
 * factory helpers create each widget with its page as parent and give it an object name. The pages
 * store their widgets in members, so the tab-order and text steps need the pages to be built
 * first.
 */
#include "panels/Ui_CImageProcessingDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

#include <initializer_list>
#include <utility>

namespace ovra {
namespace {

// The page LUT is the one the form opens on.
constexpr int kStartPage = 7;

// Looks the text up under the context CImageProcessingDlg and returns it unchanged when no
// translation is installed. The source text is the lookup key, so rewording a literal drops its
// translation. Qt reads the bytes as UTF-8.
QString TrProcessingDlg(const char* text)
{
    return QCoreApplication::translate("CImageProcessingDlg", text, nullptr);
}

// The page becomes the parent and so deletes the widget; callers keep plain pointers and must not
// delete them. The object name is what connectSlotsByName and findChild go by, so it has to stay
// equal to the name other code expects.
template <class TWidget>
TWidget* Make(QWidget* page, const char* name)
{
    auto* widget = new TWidget(page);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Makes a layout without a parent. It must be added to another layout, which then owns it; the
// widgets put into it already have the page as parent and do not depend on that step.
template <class TLayout>
TLayout* MakeLayout(const char* name)
{
    auto* layout = new TLayout();
    layout->setObjectName(QString::fromLatin1(name));
    return layout;
}

// Unlike MakeLayout, this installs the layout on the page as its top-level layout. A widget can
// hold just one of these, so use it once per page and nest the rest.
template <class TLayout>
TLayout* PageLayout(QWidget* page, const char* name)
{
    auto* layout = new TLayout(page);
    layout->setObjectName(QString::fromLatin1(name));
    return layout;
}

// A spacer that takes up spare width, so the controls beside it keep their natural size. The width
// is only the preferred one: the item can shrink to it and below is not allowed by the Minimum
// policy in height alone. The layout it is added to owns it.
QSpacerItem* HorizontalSpacer(int width = 40)
{
    return new QSpacerItem(width, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// The upright counterpart: it takes up spare height below a block of controls and keeps them at
// the top of the page.
QSpacerItem* VerticalSpacer()
{
    return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

// The page has no parent yet; addTab hands it to the tab widget, which owns it from then on. Each
// Setup method therefore has to end with that call.
QWidget* Page(const char* name)
{
    auto* page = new QWidget();
    page->setObjectName(QString::fromLatin1(name));
    return page;
}

// Sets nothing but the weight, so a widget given this font still takes family and size from its
// parent.
QFont BoldFont()
{
    QFont font;
    font.setBold(true);
    return font;
}

// As with BoldFont, one attribute is set and the rest is inherited.
QFont UnderlinedFont()
{
    QFont font;
    font.setUnderline(true);
    return font;
}

// A label showing a number the panel writes.
QLabel* DisplayLabel(QWidget* page, const char* name)
{
    auto* label = Make<QLabel>(page, name);
    // The sunken frame makes the label look like a field, although the user cannot type into it.
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    return label;
}

// Text in `text`, grey when the label is disabled.
QPalette DisplayPalette(const QColor& text)
{
    QPalette palette;
    // Active and Inactive get the same colour, so the number does not change its look when the
    // window loses the focus.
    palette.setColor(QPalette::Active, QPalette::WindowText, text);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, text);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(106, 104, 100));
    return palette;
}

// The average of one channel on the Mono and Color pages.
QLabel* AverageLabel(QWidget* page, const char* name, const QPalette& palette)
{
    auto* label = DisplayLabel(page, name);
    // Keeps the column from narrowing while the average has only one or two digits.
    label->setMinimumWidth(50);
    label->setPalette(palette);
    return label;
}

QDoubleSpinBox* DoubleSpinBox(QWidget* page, const char* name, double minimum, double maximum, double step,
                              int decimals, double value)
{
    auto* box = Make<QDoubleSpinBox>(page, name);
    // Order matters: QDoubleSpinBox rounds its limits and its value to the current decimals, and
    // clips the value to the current range. With the default upper limit of 99.99 still in force,
    // a larger start value would be cut.
    box->setDecimals(decimals);
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setValue(value);
    return box;
}

// A gamma, gain or offset box: 0 to 4 in hundredths.
QDoubleSpinBox* GammaSpinBox(QWidget* page, const char* name, double value, const QPalette& palette)
{
    // Two decimals match the step of 0.01; with fewer, a single step would be rounded away.
    auto* box = DoubleSpinBox(page, name, 0.0, 4.0, 0.01, 2, value);
    box->setPalette(palette);
    return box;
}

// The grey boxes of the Mono page.
QPalette MonoSpinPalette()
{
    const QColor face(236, 233, 216);
    QPalette palette;
    // The face colour goes into all three groups first; the loops after it differ for enabled and
    // disabled boxes.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, face);
        palette.setColor(group, QPalette::Button, face);
    }
    // Enabled boxes are black on white whether or not the window is active.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, Qt::black);
    }
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(118, 116, 108));
    // A disabled box takes the face colour as its background too, so it blends into the grey
    // instead of looking editable.
    palette.setColor(QPalette::Disabled, QPalette::Base, face);
    return palette;
}

// The palette QPalette derives from one button colour, held in whole 8-bit
// values as a stored form holds it (QPalette keeps 16 bits per channel, so
// mid of 170 would otherwise read as 113.4).
QPalette ChannelSpinPalette(const QColor& button)
{
    QPalette palette(button);
    // Visits every pair of group and role, so each colour is read from the derived palette and
    // written back as a fixed one. The box then takes none of these roles from its parent's
    // palette.
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto colorGroup = static_cast<QPalette::ColorGroup>(group);
            const auto colorRole = static_cast<QPalette::ColorRole>(role);
            const QColor colour = palette.color(colorGroup, colorRole);
            // red(), green() and blue() return 8-bit values, which drops the finer part of the
            // stored channel. Alpha is not passed on, so each colour comes out opaque.
            palette.setColor(colorGroup, colorRole, QColor(colour.red(), colour.green(), colour.blue()));
        }
    }
    return palette;
}

QSlider* Slider(QWidget* page, const char* name, int minimum, int maximum)
{
    auto* slider = Make<QSlider>(page, name);
    slider->setOrientation(Qt::Horizontal);
    // No value is set here. A new slider stands at 0, and stays there when the range includes 0,
    // as it does for the ranges used in these pages.
    slider->setRange(minimum, maximum);
    return slider;
}

QSpinBox* SpinBox(QWidget* page, const char* name, int minimum, int maximum)
{
    auto* box = Make<QSpinBox>(page, name);
    // Starts at 0 like Slider. Where a box stands beside a slider, both get the same range, so a
    // value taken from one fits the other without clipping.
    box->setRange(minimum, maximum);
    return box;
}

// A coloured field beside a colour-range radio button; it takes no input.
QLineEdit* Swatch(QWidget* page, const char* name, const char* styleSheet)
{
    auto* swatch = Make<QLineEdit>(page, name);
    // A disabled field ignores clicks and typing. Its colour comes from the style sheet rather
    // than the palette, so it is not greyed with the disabled state.
    swatch->setEnabled(false);
    swatch->setMaximumSize(50, 20);
    swatch->setFocusPolicy(Qt::NoFocus);
    swatch->setStyleSheet(QString::fromLatin1(styleSheet));
    // Read-only and without focus, the field still takes no input if its enabled state is changed
    // later along with the controls around it.
    swatch->setReadOnly(true);
    return swatch;
}

QRadioButton* ColorRadio(QWidget* page, const char* name, bool rightToLeft)
{
    auto* radio = Make<QRadioButton>(page, name);
    radio->setFont(UnderlinedFont());
    // Mirroring puts the indicator to the right of the text, next to the swatch that follows in
    // the right-hand column.
    if (rightToLeft)
        radio->setLayoutDirection(Qt::RightToLeft);
    return radio;
}

// The empty and "Master" labels around the master button.
QLabel* MasterLabel(QWidget* page, const char* name)
{
    auto* label = Make<QLabel>(page, name);
    label->setFont(BoldFont());
    // With this policy the label has no menu of its own, and a right click is left to its parent.
    label->setContextMenuPolicy(Qt::NoContextMenu);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The operators and channel names that make the Matrix page read as an
// equation.
QLabel* MatrixLabel(QWidget* page, const char* name, int width)
{
    auto* label = Make<QLabel>(page, name);
    // At least the given width, wider when the font's glyph needs it.
    label->setMinimumWidth(width);
    // Fixed makes the label exactly as wide as its hint or its minimum, whichever is larger, so
    // spare width does not pull the equation apart. The vertical policy is read back and kept.
    label->setSizePolicy(QSizePolicy::Fixed, label->sizePolicy().verticalPolicy());
    QFont font;
    // Qt substitutes another font when this family is not installed. The channel labels carry
    // their own font in rich text, so this one counts for the operators.
    font.setFamily(QStringLiteral("MS Shell Dlg 2"));
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QDoubleSpinBox* MatrixSpinBox(QWidget* page, const char* name, double value)
{
    // The range is symmetric because a coefficient may be negative and subtract one channel from
    // another.
    auto* box = DoubleSpinBox(page, name, -32767.0, 32767.0, 0.01, 2, value);
    // One width for all nine boxes keeps the matrix columns aligned, since each row is a separate
    // horizontal layout that knows nothing of the others.
    box->setFixedWidth(65);
    return box;
}

// A button as wide as its text needs.
QPushButton* Button(QWidget* page, const char* name)
{
    // No size is set, because the text arrives later from retranslateUi and may differ in length
    // by language; the layout then follows the button's hint.
    return Make<QPushButton>(page, name);
}

// The order of the list is the order on screen, left to right in a horizontal layout.
void AddWidgets(QBoxLayout* box, std::initializer_list<QWidget*> widgets)
{
    for (QWidget* widget : widgets)
        box->addWidget(widget);
}

// Links each widget to the one before it. For a list A, B, C the calls are (A, B) and then (B, C);
// Qt moves the second widget behind the first, so going backwards would give another order. The
// widgets must already be in the same window.
void ChainTabOrder(std::initializer_list<QWidget*> chain)
{
    QWidget* previous = nullptr;
    for (QWidget* widget : chain) {
        // The first entry has nothing to follow, so an empty list or a single widget leads to no
        // call.
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void FillComboBox(QComboBox* box, std::initializer_list<const char*> items)
{
    QStringList texts;
    for (const char* item : items)
        texts << TrProcessingDlg(item);
    // Clearing first lets retranslateUi run again without doubling the entries. The old selection
    // goes with them, and Qt makes the first entry current as soon as the empty box is filled.
    box->clear();
    box->insertItems(0, texts);
}

// A channel letter with a smaller i (input) or o (output) beside it.
QString ChannelText(const char* channel, const char* direction)
{
    // The label recognises the markup as rich text by itself. Both places are filled by one call
    // of arg with two texts, so a percent sign in a translated letter is not mistaken for a place
    // to fill. R and i give a large R with a smaller i.
    return QStringLiteral("<html><head/><body style=\" font-family:'Courier'; font-size:8.25pt;\"><p>"
                          "<span style=\" font-size:8pt;\">%1</span><span style=\" font-size:7pt;\">%2</span>"
                          "</p></body></html>")
        .arg(TrProcessingDlg(channel), TrProcessingDlg(direction));
}

} // namespace

// Call it once, on a form that has no layout yet, and before any other method of this class,
// because the others use the pointers stored here. The form owns the widgets, so those pointers
// are valid only as long as it lives.
void Ui_CImageProcessingDlg::setupUi(QWidget* form)
{
    // A name the caller has chosen is kept; style sheets and lookups by name may rely on it.
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("CImageProcessingDlg"));
    // Only a starting size: the layout can still demand more, for example when the tab row is
    // wider.
    form->resize(325, 337);
    gridLayout_25 = PageLayout<QGridLayout>(form, "gridLayout_25");
    m_tabWidget = Make<QTabWidget>(form, "m_tabWidget");
    // Titles are shown whole instead of being shortened with dots, so the width of the tab row
    // follows from the translated texts.
    m_tabWidget->setElideMode(Qt::ElideNone);
    // Every tab in view: the panel is at least as wide as its tab row, so a
    // camera with many pages never hides some behind the bar's arrows.
    m_tabWidget->setUsesScrollButtons(false);

    // The order of these calls is the order of the tabs and fixes their indexes: Mono is 0, Color
    // 1 and so on to LUT-CAM at 8. kStartPage counts in this order, so inserting or moving a page
    // before LUT means changing it too.
    SetupMonoPage();
    SetupColorPage();
    SetupAePage();
    SetupMatrixPage();
    SetupGimpPage();
    SetupOtherPage();
    SetupChunkPage();
    SetupLutPage();
    SetupLutCamPage();
    gridLayout_25->addWidget(m_tabWidget, 0, 0, 1, 1);
    // Needs the nine pages to be inside the tab widget, since Qt links only widgets that share a
    // window.
    SetupTabOrder();

    // Has to run before the combo boxes get their index below: it is what fills them, and an empty
    // box cannot select entry 0.
    retranslateUi(form);
    // Index 7 is the eighth page added, after Mono, Color, AE, Matrix, GIMP, Other and Chunk.
    m_tabWidget->setCurrentIndex(kStartPage);
    m_colorDemosaicAlgComboBox->setCurrentIndex(0);
    m_colorBorderTypeComboBox->setCurrentIndex(0);
    // Connects slots of the form named on_objectName_signal to the children with those names, so a
    // renamed object loses its slot. It stands last because the children must exist, and because
    // the start values set above then do not trigger these slots.
    QMetaObject::connectSlotsByName(form);
}

// Lays the page out on six columns: headings in row 0, the values below them, then the check box
// and the buttons. The members filled here are the ones that SetupTabOrder and
// RetranslateMonoAndColor use.
void Ui_CImageProcessingDlg::SetupMonoPage()
{
    // The local name and the member point to the same page; the member is needed later to find the
    // tab for its title.
    QWidget* page = m_monoTab = Page("m_monoTab");
    gridLayout_20 = PageLayout<QGridLayout>(page, "gridLayout_20");
    gridLayout_12 = MakeLayout<QGridLayout>("gridLayout_12");
    m_monoAverageLabel = Make<QLabel>(page, "m_monoAverageLabel");
    // The average takes two columns because the three buttons in row 3 divide the six columns into
    // pairs: 0 and 1, 2 and 3, 4 and 5. The number below has the same span, so it stays under its
    // heading.
    gridLayout_12->addWidget(m_monoAverageLabel, 0, 1, 1, 2);
    m_monoGammaLabel = Make<QLabel>(page, "m_monoGammaLabel");
    gridLayout_12->addWidget(m_monoGammaLabel, 0, 3);
    m_monoGainLabel = Make<QLabel>(page, "m_monoGainLabel");
    gridLayout_12->addWidget(m_monoGainLabel, 0, 4);
    m_monoOffsetLabel = Make<QLabel>(page, "m_monoOffsetLabel");
    gridLayout_12->addWidget(m_monoOffsetLabel, 0, 5);
    m_monoGrayscaleGammaLabel = Make<QLabel>(page, "m_monoGrayscaleGammaLabel");
    gridLayout_12->addWidget(m_monoGrayscaleGammaLabel, 1, 0);
    m_avgGray = AverageLabel(page, "m_avgGray", DisplayPalette(Qt::black));
    gridLayout_12->addWidget(m_avgGray, 1, 1, 1, 2);

    // One palette serves the three boxes; each keeps its own copy.
    const QPalette spinPalette = MonoSpinPalette();
    // Gamma 1, gain 1 and offset 0 are the neutral settings, so the page opens with no correction
    // entered.
    m_monoGrayGammaDoubleSpinBox = GammaSpinBox(page, "m_monoGrayGammaDoubleSpinBox", 1.0, spinPalette);
    gridLayout_12->addWidget(m_monoGrayGammaDoubleSpinBox, 1, 3);
    m_monoGrayGainDoubleSpinBox = GammaSpinBox(page, "m_monoGrayGainDoubleSpinBox", 1.0, spinPalette);
    gridLayout_12->addWidget(m_monoGrayGainDoubleSpinBox, 1, 4);
    m_monoGrayOffsetDoubleSpinBox = GammaSpinBox(page, "m_monoGrayOffsetDoubleSpinBox", 0.0, spinPalette);
    gridLayout_12->addWidget(m_monoGrayOffsetDoubleSpinBox, 1, 5);

    m_monoInverseGammaCheckBox = Make<QCheckBox>(page, "m_monoInverseGammaCheckBox");
    gridLayout_12->addWidget(m_monoInverseGammaCheckBox, 2, 0, 1, 3);
    m_monoGammaResetBtn = Button(page, "m_monoGammaResetBtn");
    gridLayout_12->addWidget(m_monoGammaResetBtn, 3, 0, 1, 2);
    m_monoGammaLoadBtn = Button(page, "m_monoGammaLoadBtn");
    gridLayout_12->addWidget(m_monoGammaLoadBtn, 3, 2, 1, 2);
    m_monoGammaSaveBtn = Button(page, "m_monoGammaSaveBtn");
    gridLayout_12->addWidget(m_monoGammaSaveBtn, 3, 4, 1, 2);

    gridLayout_20->addLayout(gridLayout_12, 0, 0);
    // The spacers to the right and below take the spare room, which holds the block of controls in
    // the upper left corner when the form grows.
    monoRightSpacer = HorizontalSpacer();
    gridLayout_20->addItem(monoRightSpacer, 0, 1);
    monoBottomSpacer = VerticalSpacer();
    gridLayout_20->addItem(monoBottomSpacer, 1, 0);
    // The title is empty for now; retranslateUi sets it by looking up the page, so the texts are
    // kept in one place.
    m_tabWidget->addTab(page, QString());
}

// Stacks three grids inside gridLayout_4: demosaicing and white balance on top, the table of
// channels in the middle, and the inverse check box with the file buttons below. Separate grids
// let each block have its own column widths.
void Ui_CImageProcessingDlg::SetupColorPage()
{
    QWidget* page = m_colorTab = Page("m_colorTab");
    gridLayout_15 = PageLayout<QGridLayout>(page, "gridLayout_15");
    gridLayout_4 = MakeLayout<QGridLayout>("gridLayout_4");

    // Demosaicing and white balance.
    gridLayout = MakeLayout<QGridLayout>("gridLayout");
    m_colorDemosaicCheckBox = Make<QCheckBox>(page, "m_colorDemosaicCheckBox");
    m_colorDemosaicCheckBox->setFont(BoldFont());
    gridLayout->addWidget(m_colorDemosaicCheckBox, 0, 0);
    m_colorColorizedCheckBox = Make<QCheckBox>(page, "m_colorColorizedCheckBox");
    m_colorColorizedCheckBox->setFont(BoldFont());
    gridLayout->addWidget(m_colorColorizedCheckBox, 0, 2, 1, 2);
    m_colorDemosaicAlgComboBox = Make<QComboBox>(page, "m_colorDemosaicAlgComboBox");
    gridLayout->addWidget(m_colorDemosaicAlgComboBox, 1, 0, 1, 2);
    m_colorBorderTypeComboBox = Make<QComboBox>(page, "m_colorBorderTypeComboBox");
    gridLayout->addWidget(m_colorBorderTypeComboBox, 1, 2, 1, 2);
    m_colorRGBToGrayCheckBox = Make<QCheckBox>(page, "m_colorRGBToGrayCheckBox");
    gridLayout->addWidget(m_colorRGBToGrayCheckBox, 1, 4);
    m_colorWhiteBalanceLabel = Make<QLabel>(page, "m_colorWhiteBalanceLabel");
    m_colorWhiteBalanceLabel->setFont(BoldFont());
    gridLayout->addWidget(m_colorWhiteBalanceLabel, 2, 0);
    m_colorWhiteBalanceCalcBtn = Button(page, "m_colorWhiteBalanceCalcBtn");
    gridLayout->addWidget(m_colorWhiteBalanceCalcBtn, 3, 0);
    m_colorAutoWhiteBalanceCheckBox = Make<QCheckBox>(page, "m_colorAutoWhiteBalanceCheckBox");
    gridLayout->addWidget(m_colorAutoWhiteBalanceCheckBox, 3, 4);
    // Created after the Auto check box although it stands to its left, in column 2 against column
    // 4. SetupTabOrder puts the two back into the order seen on screen.
    m_colorGammaResetBtn = Button(page, "m_colorGammaResetBtn");
    gridLayout->addWidget(m_colorGammaResetBtn, 3, 2);
    gridLayout_4->addLayout(gridLayout, 0, 0);

    // One row per channel: name, average, gamma, gain, offset.
    gridLayout_13 = MakeLayout<QGridLayout>("gridLayout_13");
    m_colorGammaLabel = Make<QLabel>(page, "m_colorGammaLabel");
    gridLayout_13->addWidget(m_colorGammaLabel, 0, 2);
    m_colorGainLabel = Make<QLabel>(page, "m_colorGainLabel");
    gridLayout_13->addWidget(m_colorGainLabel, 0, 3);
    m_colorOffsetLabel = Make<QLabel>(page, "m_colorOffsetLabel");
    gridLayout_13->addWidget(m_colorOffsetLabel, 0, 4);

    // Describes one table row. The fields of type pointer to pointer hold the address of a class
    // member, so that the loop below can create a widget and store it in the right member. Each
    // address is paired with its object name, and the two must be kept in step.
    struct SChannel
    {
        int row;
        // The colour from which the palette of the row's three spin boxes is derived.
        QColor button;
        // The colour of the average's digits. It is separate because blue uses a darker tone for
        // text, 180 against 255, while red and green use 170 for both.
        QColor text;
        QLabel** name;
        const char* nameName;
        QLabel** average;
        const char* averageName;
        QDoubleSpinBox** gamma;
        const char* gammaName;
        QDoubleSpinBox** gain;
        const char* gainName;
        QDoubleSpinBox** offset;
        const char* offsetName;
    };
    // Rows count from 1, since row 0 holds the column headings. A wrong address or name in an
    // entry would compile as long as the types match, so compare all five pairs when editing.
    const SChannel channels[] = {
        {1, QColor(170, 0, 0), QColor(170, 0, 0), &m_colorRedGammaLabel, "m_colorRedGammaLabel",
         &m_colorAverageRedLabel, "m_colorAverageRedLabel", &m_colorRedGammaDoubleSpinBox,
         "m_colorRedGammaDoubleSpinBox", &m_colorRedGainDoubleSpinBox, "m_colorRedGainDoubleSpinBox",
         &m_colorRedOffsetDoubleSpinBox, "m_colorRedOffsetDoubleSpinBox"},
        {2, QColor(0, 170, 0), QColor(0, 170, 0), &m_colorGreenGammaLabel, "m_colorGreenGammaLabel",
         &m_colorAverageGreenLabel, "m_colorAverageGreenLabel", &m_colorGreenGammaDoubleSpinBox,
         "m_colorGreenGammaDoubleSpinBox", &m_colorGreenGainDoubleSpinBox, "m_colorGreenGainDoubleSpinBox",
         &m_colorGreenOffsetDoubleSpinBox, "m_colorGreenOffsetDoubleSpinBox"},
        {3, QColor(0, 0, 255), QColor(0, 0, 180), &m_colorBlueGammaLabel, "m_colorBlueGammaLabel",
         &m_colorAverageBlueLabel, "m_colorAverageBlueLabel", &m_colorBlueGammaDoubleSpinBox,
         "m_colorBlueGammaDoubleSpinBox", &m_colorBlueGainDoubleSpinBox, "m_colorBlueGainDoubleSpinBox",
         &m_colorBlueOffsetDoubleSpinBox, "m_colorBlueOffsetDoubleSpinBox"},
    };
    for (const SChannel& channel : channels) {
        // Built once per channel and shared by its gamma, gain and offset boxes.
        const QPalette spinPalette = ChannelSpinPalette(channel.button);
        *channel.name = Make<QLabel>(page, channel.nameName);
        gridLayout_13->addWidget(*channel.name, channel.row, 0);
        QPalette averagePalette = DisplayPalette(channel.text);
        // Row 2 is green. Its average also carries the button colour, in the active and inactive
        // groups; the disabled group keeps the default.
        if (channel.row == 2) {
            averagePalette.setColor(QPalette::Active, QPalette::Button, channel.button);
            averagePalette.setColor(QPalette::Inactive, QPalette::Button, channel.button);
        }
        *channel.average = AverageLabel(page, channel.averageName, averagePalette);
        gridLayout_13->addWidget(*channel.average, channel.row, 1);
        *channel.gamma = GammaSpinBox(page, channel.gammaName, 1.0, spinPalette);
        gridLayout_13->addWidget(*channel.gamma, channel.row, 2);
        *channel.gain = GammaSpinBox(page, channel.gainName, 1.0, spinPalette);
        gridLayout_13->addWidget(*channel.gain, channel.row, 3);
        *channel.offset = GammaSpinBox(page, channel.offsetName, 0.0, spinPalette);
        // Column 4 ends the row. Gamma and gain start at 1 and the offset at 0, as on the Mono
        // page.
        gridLayout_13->addWidget(*channel.offset, channel.row, 4);
    }
    // The heading is created after the rows, but the cell given here decides its place, above the
    // averages in column 1.
    m_colorAverageLabel = Make<QLabel>(page, "m_colorAverageLabel");
    gridLayout_13->addWidget(m_colorAverageLabel, 0, 1);
    gridLayout_4->addLayout(gridLayout_13, 1, 0);

    // The check box has row 0 to itself, and the two file buttons share row 1.
    gridLayout_11 = MakeLayout<QGridLayout>("gridLayout_11");
    m_colorInverseGammaCheckBox = Make<QCheckBox>(page, "m_colorInverseGammaCheckBox");
    gridLayout_11->addWidget(m_colorInverseGammaCheckBox, 0, 0);
    m_colorGammaLoadBtn = Button(page, "m_colorGammaLoadBtn");
    gridLayout_11->addWidget(m_colorGammaLoadBtn, 1, 0);
    m_colorGammaSaveBtn = Button(page, "m_colorGammaSaveBtn");
    gridLayout_11->addWidget(m_colorGammaSaveBtn, 1, 1);
    gridLayout_4->addLayout(gridLayout_11, 2, 0);

    gridLayout_15->addLayout(gridLayout_4, 0, 0);
    colorRightSpacer = HorizontalSpacer();
    gridLayout_15->addItem(colorRightSpacer, 0, 1);
    colorBottomSpacer = VerticalSpacer();
    gridLayout_15->addItem(colorBottomSpacer, 1, 0);
    m_tabWidget->addTab(page, QString());
}

// Puts one grid of five rows into a form layout: the switch, the target slider, the target as
// numbers, the table of limits and values, and the buttons. Fields the user edits are spin boxes,
// while measured or derived values are display labels.
void Ui_CImageProcessingDlg::SetupAePage()
{
    QWidget* page = m_aeTab = Page("m_aeTab");
    formLayout_2 = PageLayout<QFormLayout>(page, "formLayout_2");
    gridLayout_14 = MakeLayout<QGridLayout>("gridLayout_14");
    m_aeEnableCheckBox = Make<QCheckBox>(page, "m_aeEnableCheckBox");
    gridLayout_14->addWidget(m_aeEnableCheckBox, 0, 0);
    // The slider and the percent box below both run from 0 to 100, so one step on the slider is
    // one percent.
    m_aeTargetSlider = Slider(page, "m_aeTargetSlider", 0, 100);
    m_aeTargetSlider->setValue(50);
    gridLayout_14->addWidget(m_aeTargetSlider, 1, 0);

    // The target in percent and in grey levels.
    horizontalLayout_2 = MakeLayout<QHBoxLayout>("horizontalLayout_2");
    m_aeTargetPercentLabel = Make<QLabel>(page, "m_aeTargetPercentLabel");
    // A double box without decimals: the type allows fractions, but the user sees and enters whole
    // percents.
    m_aeTargetPercentValueDoubleSpinBox = DoubleSpinBox(page, "m_aeTargetPercentValueDoubleSpinBox", 0, 100, 1, 0, 0);
    // The percent box and the grey-level label have the same fixed width, so the line does not
    // shift as the numbers change.
    m_aeTargetPercentValueDoubleSpinBox->setFixedWidth(50);
    m_aeTargetGrayscaleLabel = Make<QLabel>(page, "m_aeTargetGrayscaleLabel");
    m_aeTargetGrayscaleDisplayLabel = DisplayLabel(page, "m_aeTargetGrayscaleDisplayLabel");
    m_aeTargetGrayscaleDisplayLabel->setFixedWidth(50);
    AddWidgets(horizontalLayout_2, {m_aeTargetPercentLabel, m_aeTargetPercentValueDoubleSpinBox,
                                    m_aeTargetGrayscaleLabel, m_aeTargetGrayscaleDisplayLabel});
    gridLayout_14->addLayout(horizontalLayout_2, 2, 0);

    // Limits in column 0, values in column 2.
    gridLayout_3 = MakeLayout<QGridLayout>("gridLayout_3");
    m_aeMinExpTimeLabel = Make<QLabel>(page, "m_aeMinExpTimeLabel");
    gridLayout_3->addWidget(m_aeMinExpTimeLabel, 0, 0);
    // One spacer in row 0 is enough for the whole table: the rows share the grid's columns, so
    // widening column 1 here pushes the values of each row to the right edge.
    aeValuesSpacer = HorizontalSpacer();
    gridLayout_3->addItem(aeValuesSpacer, 0, 1);
    // The label gives microseconds, so the upper limit of 10000000 stands for 10 seconds. The
    // maximum below has the same range, and nothing here keeps the minimum under it.
    m_aeMinExpDoubleSpinBox = DoubleSpinBox(page, "m_aeMinExpDoubleSpinBox", 0, 10000000, 1, 0, 0);
    gridLayout_3->addWidget(m_aeMinExpDoubleSpinBox, 0, 2);
    m_aeMaxExpTimeLabel = Make<QLabel>(page, "m_aeMaxExpTimeLabel");
    gridLayout_3->addWidget(m_aeMaxExpTimeLabel, 1, 0);
    m_aeMaxExpDoubleSpinBox = DoubleSpinBox(page, "m_aeMaxExpDoubleSpinBox", 0, 10000000, 1, 0, 0);
    m_aeMaxExpDoubleSpinBox->setMinimumWidth(50);
    gridLayout_3->addWidget(m_aeMaxExpDoubleSpinBox, 1, 2);
    m_aeExpTimeThresholdLabel = Make<QLabel>(page, "m_aeExpTimeThresholdLabel");
    gridLayout_3->addWidget(m_aeExpTimeThresholdLabel, 2, 0);
    // The range begins at 1, so the threshold cannot be set to zero; the start value is that lower
    // limit.
    m_aeExpTresholdDoubleSpinBox = DoubleSpinBox(page, "m_aeExpTresholdDoubleSpinBox", 1, 100, 1, 0, 1);
    m_aeExpTresholdDoubleSpinBox->setMinimumWidth(70);
    gridLayout_3->addWidget(m_aeExpTresholdDoubleSpinBox, 2, 2);
    m_aeExpTimeLabel = Make<QLabel>(page, "m_aeExpTimeLabel");
    gridLayout_3->addWidget(m_aeExpTimeLabel, 3, 0);
    // A label, not a box: the exposure time is shown here but not entered.
    m_aeExpTimeDisplay = DisplayLabel(page, "m_aeExpTimeDisplay");
    gridLayout_3->addWidget(m_aeExpTimeDisplay, 3, 2);
    m_aeGainOffsetLabel = Make<QLabel>(page, "m_aeGainOffsetLabel");
    gridLayout_3->addWidget(m_aeGainOffsetLabel, 4, 0);
    m_aeGainOffsetDoubleSpinBox = DoubleSpinBox(page, "m_aeGainOffsetDoubleSpinBox", 0, 100000, 1, 0, 0);
    gridLayout_3->addWidget(m_aeGainOffsetDoubleSpinBox, 4, 2);
    m_aeDefaultGainLabel = Make<QLabel>(page, "m_aeDefaultGainLabel");
    gridLayout_3->addWidget(m_aeDefaultGainLabel, 5, 0);
    // This is a display label as well, so it takes text through setText and has no value or range.
    m_aeDefaultGainDisplayDoubleSpinBox = DisplayLabel(page, "m_aeDefaultGainDisplayDoubleSpinBox");
    gridLayout_3->addWidget(m_aeDefaultGainDisplayDoubleSpinBox, 5, 2);
    m_aeGainLabel = Make<QLabel>(page, "m_aeGainLabel");
    gridLayout_3->addWidget(m_aeGainLabel, 6, 0);
    m_aeGainDisplayLabel = DisplayLabel(page, "m_aeGainDisplayLabel");
    gridLayout_3->addWidget(m_aeGainDisplayLabel, 6, 2);
    gridLayout_14->addLayout(gridLayout_3, 3, 0);

    horizontalLayout_10 = MakeLayout<QHBoxLayout>("horizontalLayout_10");
    m_aeResetBtn = Button(page, "m_aeResetBtn");
    m_aeLoadBtn = Button(page, "m_aeLoadBtn");
    m_aeSaveBtn = Button(page, "m_aeSaveBtn");
    AddWidgets(horizontalLayout_10, {m_aeResetBtn, m_aeLoadBtn, m_aeSaveBtn});
    gridLayout_14->addLayout(horizontalLayout_10, 4, 0);

    // In the label column the grid gets no more than its preferred width, so it stays at the left
    // without a spacer of its own.
    formLayout_2->setLayout(0, QFormLayout::LabelRole, gridLayout_14);
    m_tabWidget->addTab(page, QString());
}

// Shows a 3 by 3 matrix as an equation: each row holds three coefficients and the labels that
// complete it. The rows are built from a table, and their position in it decides both the diagonal
// of ones and the grid row.
void Ui_CImageProcessingDlg::SetupMatrixPage()
{
    QWidget* page = m_matrixTab = Page("m_matrixTab");
    gridLayout_5 = PageLayout<QGridLayout>(page, "gridLayout_5");
    gridLayout_2 = MakeLayout<QGridLayout>("gridLayout_2");
    m_matrixEnableCheckBox = Make<QCheckBox>(page, "m_matrixEnableCheckBox");
    gridLayout_2->addWidget(m_matrixEnableCheckBox, 0, 0, 1, 2);

    // Each row: three coefficients, then operator, input channel, operator,
    // output channel.
    struct SRow
    {
        // As in the colour table, these are addresses of members, which the loop fills, each
        // beside the object name that belongs to it.
        QHBoxLayout** box;
        const char* boxName;
        // Ordered by column: the first takes coefficient 0 of the row, the last coefficient 2.
        QDoubleSpinBox** coefficients[3];
        const char* coefficientNames[3];
        // Ordered from left to right. The numbers in the label names follow no such order, so go
        // by the place in this list when looking for a label.
        QLabel** labels[4];
        const char* labelNames[4];
    };
    const SRow rows[] = {
        {&horizontalLayout_3,
         "horizontalLayout_3",
         {&m_matrixDoubleSpinbox00, &m_matrixDoubleSpinbox01, &m_matrixDoubleSpinbox02},
         {"m_matrixDoubleSpinbox00", "m_matrixDoubleSpinbox01", "m_matrixDoubleSpinbox02"},
         {&label_35, &label_21, &label_36, &label_29},
         {"label_35", "label_21", "label_36", "label_29"}},
        {&horizontalLayout_4,
         "horizontalLayout_4",
         {&m_matrixDoubleSpinbox10, &m_matrixDoubleSpinbox11, &m_matrixDoubleSpinbox12},
         {"m_matrixDoubleSpinbox10", "m_matrixDoubleSpinbox11", "m_matrixDoubleSpinbox12"},
         {&label_34, &label_22, &label_30, &label_27},
         {"label_34", "label_22", "label_30", "label_27"}},
        {&horizontalLayout_5,
         "horizontalLayout_5",
         {&m_matrixDoubleSpinbox20, &m_matrixDoubleSpinbox21, &m_matrixDoubleSpinbox22},
         {"m_matrixDoubleSpinbox20", "m_matrixDoubleSpinbox21", "m_matrixDoubleSpinbox22"},
         {&label_33, &label_23, &label_37, &label_24},
         {"label_33", "label_23", "label_37", "label_24"}},
    };
    // Minimum widths by position, the same in each row, so that the operators and channel letters
    // line up across three independent layouts. The narrow ones, 7 and 9, are for the operators.
    const int labelWidths[4] = {7, 13, 9, 13};
    int row = 0;
    for (const SRow& matrixRow : rows) {
        // Stores the new layout in its member and keeps a local pointer for the two loops.
        QHBoxLayout* box = *matrixRow.box = MakeLayout<QHBoxLayout>(matrixRow.boxName);
        // Row 0 starts as 1, 0, 0, row 1 as 0, 1, 0 and row 2 as 0, 0, 1, which leaves each
        // channel as it is.
        for (int column = 0; column < 3; ++column) {
            // The identity to start with.
            *matrixRow.coefficients[column] = MatrixSpinBox(page, matrixRow.coefficientNames[column],
                                                            column == row ? 1.0 : 0.0);
            box->addWidget(*matrixRow.coefficients[column]);
        }
        for (int label = 0; label < 4; ++label) {
            *matrixRow.labels[label] = MatrixLabel(page, matrixRow.labelNames[label], labelWidths[label]);
            box->addWidget(*matrixRow.labels[label]);
        }
        // Raised between the two uses of row: the coefficients above compare it with the column
        // and need 0 to 2, while the grid needs 1 to 3, because its row 0 holds the check box.
        // Moving this line up would shift the ones off the diagonal.
        ++row;
        gridLayout_2->addLayout(box, row, 0, 1, 3);
    }

    // The matrix takes up grid rows 1 to 3, so the buttons go into row 4, one in each of the three
    // columns the matrix rows span.
    m_matrixResetBtn = Button(page, "m_matrixResetBtn");
    gridLayout_2->addWidget(m_matrixResetBtn, 4, 0);
    m_matrixLoadBtn = Button(page, "m_matrixLoadBtn");
    gridLayout_2->addWidget(m_matrixLoadBtn, 4, 1);
    m_matrixSaveBtn = Button(page, "m_matrixSaveBtn");
    gridLayout_2->addWidget(m_matrixSaveBtn, 4, 2);

    gridLayout_5->addLayout(gridLayout_2, 0, 0);
    matrixRightSpacer = HorizontalSpacer();
    gridLayout_5->addItem(matrixRightSpacer, 0, 1);
    matrixBottomSpacer = VerticalSpacer();
    gridLayout_5->addItem(matrixBottomSpacer, 1, 0);
    m_tabWidget->addTab(page, QString());
}

// Arranges the page in three columns: colours on the left, the master button in the middle,
// colours on the right. The overlap controls, the heading, the three adjustments and the buttons
// span the full width above and below them.
void Ui_CImageProcessingDlg::SetupGimpPage()
{
    QWidget* page = m_gimpTab = Page("m_gimpTab");
    formLayout_3 = PageLayout<QFormLayout>(page, "formLayout_3");
    formLayout_3->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    gridLayout_21 = MakeLayout<QGridLayout>("gridLayout_21");

    gridLayout_18 = MakeLayout<QGridLayout>("gridLayout_18");
    m_gimpEnableCheckBox = Make<QCheckBox>(page, "m_gimpEnableCheckBox");
    gridLayout_18->addWidget(m_gimpEnableCheckBox, 0, 0, 1, 3);
    m_gimpOverlapLabel = Make<QLabel>(page, "m_gimpOverlapLabel");
    gridLayout_18->addWidget(m_gimpOverlapLabel, 1, 0);
    // The slider and the spin box have the same range and both start at 0.
    m_gimpOverlapSlider = Slider(page, "m_gimpOverlapSlider", 0, 100);
    gridLayout_18->addWidget(m_gimpOverlapSlider, 1, 1);
    m_gimpOverlapSpinBox = SpinBox(page, "m_gimpOverlapSpinBox", 0, 100);
    gridLayout_18->addWidget(m_gimpOverlapSpinBox, 1, 2);
    gridLayout_21->addLayout(gridLayout_18, 0, 0, 1, 3);

    // The left colour column: swatch, then radio button. All seven colour
    // buttons share the page as parent, so they are one exclusive group.
    gridLayout_38 = MakeLayout<QGridLayout>("gridLayout_38");
    m_gimpRedLabel = Swatch(page, "m_gimpRedLabel", "background-color: rgb(255, 0, 0);");
    gridLayout_38->addWidget(m_gimpRedLabel, 0, 0);
    // No radio button is checked in this method, so the group begins without a selection.
    m_gimpRedRadioBtn = ColorRadio(page, "m_gimpRedRadioBtn", false);
    gridLayout_38->addWidget(m_gimpRedRadioBtn, 0, 1);
    m_gimpYellowLabel = Swatch(page, "m_gimpYellowLabel", "background-color: rgb(255, 255, 0);");
    gridLayout_38->addWidget(m_gimpYellowLabel, 1, 0);
    m_gimpYellowRadioBtn = ColorRadio(page, "m_gimpYellowRadioBtn", false);
    gridLayout_38->addWidget(m_gimpYellowRadioBtn, 1, 1);
    m_gimpGreenLabel = Swatch(page, "m_gimpGreenLabel", "background-color: rgb(0, 128, 0);");
    gridLayout_38->addWidget(m_gimpGreenLabel, 2, 0);
    m_gimpGreenRadioBtn = ColorRadio(page, "m_gimpGreenRadioBtn", false);
    gridLayout_38->addWidget(m_gimpGreenRadioBtn, 2, 1);
    gridLayout_21->addLayout(gridLayout_38, 1, 0);

    // The master selector between the two columns.
    verticalLayout_2 = MakeLayout<QVBoxLayout>("verticalLayout_2");
    label_25 = MasterLabel(page, "label_25");
    verticalLayout_2->addWidget(label_25);
    gridLayout_17 = MakeLayout<QGridLayout>("gridLayout_17");
    label_26 = MasterLabel(page, "label_26");
    gridLayout_17->addWidget(label_26, 0, 0);
    m_gimpMasterBtn = Make<QRadioButton>(page, "m_gimpMasterBtn");
    // The policy is changed on a copy and set again, so that the button's other settings survive.
    QSizePolicy masterPolicy = m_gimpMasterBtn->sizePolicy();
    // The labels beside it have no stretch, so spare width in this grid goes to the button's
    // column.
    masterPolicy.setHorizontalStretch(5);
    m_gimpMasterBtn->setSizePolicy(masterPolicy);
    m_gimpMasterBtn->setFont(BoldFont());
    m_gimpMasterBtn->setLayoutDirection(Qt::RightToLeft);
    gridLayout_17->addWidget(m_gimpMasterBtn, 0, 1);
    label_28 = MasterLabel(page, "label_28");
    gridLayout_17->addWidget(label_28, 0, 2);
    verticalLayout_2->addLayout(gridLayout_17);
    label_17 = MasterLabel(page, "label_17");
    verticalLayout_2->addWidget(label_17);
    gridLayout_21->addLayout(verticalLayout_2, 1, 1);

    // The right colour column: radio button (indicator on the right), then
    // swatch; rows 0 and 2 stay empty.
    gridLayout_8 = MakeLayout<QGridLayout>("gridLayout_8");
    // Magenta is in row 1, blue in row 3 and cyan in row 4. The swatches below repeat these
    // numbers, and a button and its swatch must be moved together.
    m_gimpMagentaRadioBtn = ColorRadio(page, "m_gimpMagentaRadioBtn", true);
    gridLayout_8->addWidget(m_gimpMagentaRadioBtn, 1, 0);
    m_gimpBlueRadioBtn = ColorRadio(page, "m_gimpBlueRadioBtn", true);
    gridLayout_8->addWidget(m_gimpBlueRadioBtn, 3, 0);
    m_gimpCyanRadioBtn = ColorRadio(page, "m_gimpCyanRadioBtn", true);
    gridLayout_8->addWidget(m_gimpCyanRadioBtn, 4, 0);
    m_gimpMagentaLabel = Swatch(page, "m_gimpMagentaLabel", "background-color: rgb(255, 0, 255);");
    gridLayout_8->addWidget(m_gimpMagentaLabel, 1, 1);
    m_gimpCyanLabel = Swatch(page, "m_gimpCyanLabel", "background-color: rgb(0, 255, 255);");
    gridLayout_8->addWidget(m_gimpCyanLabel, 4, 1);
    m_gimpBlueLabel = Swatch(page, "m_gimpBlueLabel", "background-color: rgb(0, 0, 255);");
    gridLayout_8->addWidget(m_gimpBlueLabel, 3, 1);
    gridLayout_21->addLayout(gridLayout_8, 1, 2);

    m_gimpAdjustedSelectedLabel = Make<QLabel>(page, "m_gimpAdjustedSelectedLabel");
    m_gimpAdjustedSelectedLabel->setFont(BoldFont());
    gridLayout_21->addWidget(m_gimpAdjustedSelectedLabel, 2, 0, 1, 3);

    // Hue, lightness and saturation of the selected range.
    gridLayout_9 = MakeLayout<QGridLayout>("gridLayout_9");
    // One adjustment with its label, slider and spin box. The table ties each slider to its spin
    // box and gives both one limit, so their ranges cannot drift apart.
    struct SAdjust
    {
        QLabel** label;
        const char* labelName;
        QSlider** slider;
        const char* sliderName;
        QSpinBox** spinBox;
        const char* spinBoxName;
        // Used with both signs: 180 gives a range from -180 to 180, with 0 in the middle.
        int limit;
    };
    // Hue is an angle on the colour circle, so half a turn either way reaches each hue; lightness
    // and saturation go up to 100 either way.
    const SAdjust adjusts[] = {
        {&m_gimpHueLabel, "m_gimpHueLabel", &m_gimpHueSlider, "m_gimpHueSlider", &m_gimpHueSpinBox, "m_gimpHueSpinBox",
         180},
        {&m_gimpLightnessLabel, "m_gimpLightnessLabel", &m_gimpLightnessSlider, "m_gimpLightnessSlider",
         &m_gimpLightnessSpinBox, "m_gimpLightnessSpinBox", 100},
        {&m_gimpSaturationLabel, "m_gimpSaturationLabel", &m_gimpSaturationSlider, "m_gimpSaturationSlider",
         &m_gimpSaturationSpinBox, "m_gimpSaturationSpinBox", 100},
    };
    int row = 0;
    // Slider and SpinBox set no value, so the three adjustments start at 0, the centre of their
    // ranges. The row number follows the order of the table.
    for (const SAdjust& adjust : adjusts) {
        *adjust.label = Make<QLabel>(page, adjust.labelName);
        gridLayout_9->addWidget(*adjust.label, row, 0);
        *adjust.slider = Slider(page, adjust.sliderName, -adjust.limit, adjust.limit);
        gridLayout_9->addWidget(*adjust.slider, row, 1);
        *adjust.spinBox = SpinBox(page, adjust.spinBoxName, -adjust.limit, adjust.limit);
        gridLayout_9->addWidget(*adjust.spinBox, row, 2);
        ++row;
    }
    gridLayout_21->addLayout(gridLayout_9, 3, 0, 1, 3);

    gridLayout_7 = MakeLayout<QGridLayout>("gridLayout_7");
    m_gimpResetBtn = Button(page, "m_gimpResetBtn");
    gridLayout_7->addWidget(m_gimpResetBtn, 0, 0);
    m_gimpLoadBtn = Button(page, "m_gimpLoadBtn");
    gridLayout_7->addWidget(m_gimpLoadBtn, 0, 1);
    m_gimpSaveBtn = Button(page, "m_gimpSaveBtn");
    gridLayout_7->addWidget(m_gimpSaveBtn, 0, 2);
    gridLayout_21->addLayout(gridLayout_7, 4, 0, 1, 3);

    // Placed like the grid on the AE page: the label column keeps it at its preferred width.
    formLayout_3->setLayout(0, QFormLayout::LabelRole, gridLayout_21);
    m_tabWidget->addTab(page, QString());
}

// Two independent blocks, sharpening above and flip with rotate below, are stacked in one vertical
// layout. Both follow the same pattern of a check box, a line of controls and a reset button.
void Ui_CImageProcessingDlg::SetupOtherPage()
{
    QWidget* page = m_otherTab = Page("m_otherTab");
    formLayout = PageLayout<QFormLayout>(page, "formLayout");
    verticalLayout = MakeLayout<QVBoxLayout>("verticalLayout");

    // Sharpen.
    gridLayout_6 = MakeLayout<QGridLayout>("gridLayout_6");
    m_otherEnableSharpenCheckBox = Make<QCheckBox>(page, "m_otherEnableSharpenCheckBox");
    gridLayout_6->addWidget(m_otherEnableSharpenCheckBox, 0, 0);
    horizontalLayout = MakeLayout<QHBoxLayout>("horizontalLayout");
    m_otherSharpenFactorLabel = Make<QLabel>(page, "m_otherSharpenFactorLabel");
    m_otherSharpenFactorSlider = Slider(page, "m_otherSharpenFactorSlider", 0, 10);
    // An arrow key moves by one, so each of the eleven positions from 0 to 10 can be reached.
    m_otherSharpenFactorSlider->setSingleStep(1);
    m_otherSharpenFactorSlider->setValue(2);
    // Together with the minimum width, the fixed policy holds the slider at 150 pixels; by default
    // a horizontal slider would grow with the line.
    m_otherSharpenFactorSlider->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_otherSharpenFactorSlider->setMinimumWidth(150);
    m_otherSharpenFactorDisplayLabel = DisplayLabel(page, "m_otherSharpenFactorDisplayLabel");
    m_otherSharpenFactorDisplayLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AddWidgets(horizontalLayout,
               {m_otherSharpenFactorLabel, m_otherSharpenFactorSlider, m_otherSharpenFactorDisplayLabel});
    gridLayout_6->addLayout(horizontalLayout, 1, 0);
    horizontalLayout_7 = MakeLayout<QHBoxLayout>("horizontalLayout_7");
    m_otherSharpenResetBtn = Button(page, "m_otherSharpenResetBtn");
    horizontalLayout_7->addWidget(m_otherSharpenResetBtn);
    // Without this spacer the reset button would be stretched over the whole line.
    sharpenResetSpacer = HorizontalSpacer();
    horizontalLayout_7->addItem(sharpenResetSpacer);
    gridLayout_6->addLayout(horizontalLayout_7, 2, 0);
    verticalLayout->addLayout(gridLayout_6);

    // Flip and rotate.
    gridLayout_16 = MakeLayout<QGridLayout>("gridLayout_16");
    m_otherEnableFlipRotateCheckBox = Make<QCheckBox>(page, "m_otherEnableFlipRotateCheckBox");
    gridLayout_16->addWidget(m_otherEnableFlipRotateCheckBox, 0, 0);
    horizontalLayout_8 = MakeLayout<QHBoxLayout>("horizontalLayout_8");
    m_otherFlipLabel = Make<QLabel>(page, "m_otherFlipLabel");
    horizontalLayout_8->addWidget(m_otherFlipLabel);
    // Left empty here, like the rotate box; RetranslateGimpAndOther fills both, and their first
    // entries become current.
    m_otherFlipComboBox = Make<QComboBox>(page, "m_otherFlipComboBox");
    horizontalLayout_8->addWidget(m_otherFlipComboBox);
    // Stands between the two pairs, so flip stays at the left and rotate moves to the right end of
    // the line.
    flipRotateSpacer = HorizontalSpacer();
    horizontalLayout_8->addItem(flipRotateSpacer);
    m_otherRotateLabel = Make<QLabel>(page, "m_otherRotateLabel");
    horizontalLayout_8->addWidget(m_otherRotateLabel);
    m_otherRotateComboBox = Make<QComboBox>(page, "m_otherRotateComboBox");
    horizontalLayout_8->addWidget(m_otherRotateComboBox);
    gridLayout_16->addLayout(horizontalLayout_8, 1, 0);
    horizontalLayout_9 = MakeLayout<QHBoxLayout>("horizontalLayout_9");
    m_otherFlipRotateResetBtn = Button(page, "m_otherFlipRotateResetBtn");
    horizontalLayout_9->addWidget(m_otherFlipRotateResetBtn);
    flipRotateResetSpacer = HorizontalSpacer();
    horizontalLayout_9->addItem(flipRotateResetSpacer);
    gridLayout_16->addLayout(horizontalLayout_9, 2, 0);
    verticalLayout->addLayout(gridLayout_16);

    formLayout->setLayout(0, QFormLayout::LabelRole, verticalLayout);
    otherRightSpacer = HorizontalSpacer();
    // Two spacers fill the rest of the form layout: this one takes the width beside the blocks,
    // and the one in row 1 takes the height below them.
    formLayout->setItem(0, QFormLayout::FieldRole, otherRightSpacer);
    otherBottomSpacer = VerticalSpacer();
    formLayout->setItem(1, QFormLayout::LabelRole, otherBottomSpacer);
    m_tabWidget->addTab(page, QString());
}

// Leaves the page with an empty horizontal layout, horizontalLayout_11, and no controls. That is
// why the page has no entries in the tab order and gets only a title from retranslateUi.
void Ui_CImageProcessingDlg::SetupChunkPage()
{
    QWidget* page = m_chunkTab = Page("m_chunkTab");
    gridLayout_22 = PageLayout<QGridLayout>(page, "gridLayout_22");
    horizontalLayout_11 = MakeLayout<QHBoxLayout>("horizontalLayout_11");
    gridLayout_22->addLayout(horizontalLayout_11, 0, 0);
    m_tabWidget->addTab(page, QString());
}

void Ui_CImageProcessingDlg::SetupLutPage()
{
    QWidget* page = m_lutTab = Page("m_lutTab");
    gridLayout_27 = PageLayout<QGridLayout>(page, "gridLayout_27");
    // The controls of this page are not in SetupTabOrder, so the focus visits them as they are
    // created: Load, Reset, the table, the check box, Inverse, Save. On screen the grid cells
    // decide: check box in row 0, table in row 1, and Reset, Inverse, Load, Save in row 2.
    m_lutLoadBtn = Button(page, "m_lutLoadBtn");
    gridLayout_27->addWidget(m_lutLoadBtn, 2, 2);
    m_lutResetBtn = Button(page, "m_lutResetBtn");
    gridLayout_27->addWidget(m_lutResetBtn, 2, 0);
    // The view has no model yet and shows nothing until one is set. It spans four columns, one for
    // each button below it.
    m_lutTable = Make<QTableView>(page, "m_lutTable");
    gridLayout_27->addWidget(m_lutTable, 1, 0, 1, 4);
    m_lutEnableCheckBox = Make<QCheckBox>(page, "m_lutEnableCheckBox");
    gridLayout_27->addWidget(m_lutEnableCheckBox, 0, 0, 1, 2);
    m_lutInverseBtn = Button(page, "m_lutInverseBtn");
    gridLayout_27->addWidget(m_lutInverseBtn, 2, 1);
    m_lutSaveBtn = Button(page, "m_lutSaveBtn");
    gridLayout_27->addWidget(m_lutSaveBtn, 2, 3);
    // A preferred width of 16 instead of 40 leaves more of a narrow form to the table beside it.
    lutRightSpacer = HorizontalSpacer(16);
    gridLayout_27->addItem(lutRightSpacer, 1, 4);
    m_tabWidget->addTab(page, QString());
}

// Much like SetupLutPage, but without a check box, so the table moves up to row 0 and the buttons
// to row 1. These controls are outside the tab chain too, and take the focus in the order of
// creation: Save, Reset, Inverse, Load, table.
void Ui_CImageProcessingDlg::SetupLutCamPage()
{
    QWidget* page = m_lutCamTab = Page("m_lutCamTab");
    gridLayout_26 = PageLayout<QGridLayout>(page, "gridLayout_26");
    m_lutCamSaveBtn = Button(page, "m_lutCamSaveBtn");
    gridLayout_26->addWidget(m_lutCamSaveBtn, 1, 3);
    m_lutCamResetBtn = Button(page, "m_lutCamResetBtn");
    gridLayout_26->addWidget(m_lutCamResetBtn, 1, 0);
    m_lutCamInverseBtn = Button(page, "m_lutCamInverseBtn");
    gridLayout_26->addWidget(m_lutCamInverseBtn, 1, 1);
    m_lutCamLoadBtn = Button(page, "m_lutCamLoadBtn");
    gridLayout_26->addWidget(m_lutCamLoadBtn, 1, 2);
    m_lutCamTable = Make<QTableView>(page, "m_lutCamTable");
    gridLayout_26->addWidget(m_lutCamTable, 0, 0, 1, 4);
    lutCamRightSpacer = HorizontalSpacer(16);
    gridLayout_26->addItem(lutCamRightSpacer, 0, 4);
    m_tabWidget->addTab(page, QString());
}

// The input controls row by row, left to right, page by page; the controls
// not named here keep the order of their creation.
void Ui_CImageProcessingDlg::SetupTabOrder()
{
    // The list follows the screen rather than the order of creation: the colour reset button comes
    // before the Auto check box, although it was created after it. A new control needs an entry at
    // its visible place. Swatches and display labels are left out, since they take no keyboard
    // input.
    ChainTabOrder({m_monoGrayGammaDoubleSpinBox,
                   m_monoGrayGainDoubleSpinBox,
                   m_monoGrayOffsetDoubleSpinBox,
                   m_monoInverseGammaCheckBox,
                   m_monoGammaResetBtn,
                   m_monoGammaLoadBtn,
                   m_monoGammaSaveBtn,
                   m_colorDemosaicCheckBox,
                   m_colorColorizedCheckBox,
                   m_colorDemosaicAlgComboBox,
                   m_colorBorderTypeComboBox,
                   m_colorRGBToGrayCheckBox,
                   m_colorWhiteBalanceCalcBtn,
                   m_colorGammaResetBtn,
                   m_colorAutoWhiteBalanceCheckBox,
                   m_colorRedGammaDoubleSpinBox,
                   m_colorRedGainDoubleSpinBox,
                   m_colorRedOffsetDoubleSpinBox,
                   m_colorGreenGammaDoubleSpinBox,
                   m_colorGreenGainDoubleSpinBox,
                   m_colorGreenOffsetDoubleSpinBox,
                   m_colorBlueGammaDoubleSpinBox,
                   m_colorBlueGainDoubleSpinBox,
                   m_colorBlueOffsetDoubleSpinBox,
                   m_colorInverseGammaCheckBox,
                   m_colorGammaLoadBtn,
                   m_colorGammaSaveBtn,
                   m_aeEnableCheckBox,
                   m_aeTargetSlider,
                   m_aeMinExpDoubleSpinBox,
                   m_aeMaxExpDoubleSpinBox,
                   m_aeExpTresholdDoubleSpinBox,
                   m_aeGainOffsetDoubleSpinBox,
                   m_aeResetBtn,
                   m_aeLoadBtn,
                   m_aeSaveBtn,
                   m_matrixEnableCheckBox,
                   m_matrixDoubleSpinbox00,
                   m_matrixDoubleSpinbox01,
                   m_matrixDoubleSpinbox02,
                   m_matrixDoubleSpinbox10,
                   m_matrixDoubleSpinbox11,
                   m_matrixDoubleSpinbox12,
                   m_matrixDoubleSpinbox20,
                   m_matrixDoubleSpinbox21,
                   m_matrixDoubleSpinbox22,
                   m_matrixResetBtn,
                   m_matrixLoadBtn,
                   m_matrixSaveBtn,
                   m_gimpEnableCheckBox,
                   m_gimpOverlapSlider,
                   m_gimpOverlapSpinBox,
                   m_gimpRedRadioBtn,
                   m_gimpMasterBtn,
                   m_gimpMagentaRadioBtn,
                   m_gimpYellowRadioBtn,
                   m_gimpGreenRadioBtn,
                   m_gimpBlueRadioBtn,
                   m_gimpCyanRadioBtn,
                   m_gimpHueSlider,
                   m_gimpHueSpinBox,
                   m_gimpLightnessSlider,
                   m_gimpLightnessSpinBox,
                   m_gimpSaturationSlider,
                   m_gimpSaturationSpinBox,
                   m_gimpResetBtn,
                   m_gimpLoadBtn,
                   m_gimpSaveBtn,
                   m_otherEnableSharpenCheckBox,
                   m_otherSharpenFactorSlider,
                   m_otherSharpenResetBtn});
}

// Writes the visible texts, and can run again after a change of language, but only once setupUi
// has built the pages. A second run also puts the number displays back to 0 and refills the combo
// boxes, so their contents have to be set again afterwards.
void Ui_CImageProcessingDlg::retranslateUi(QWidget* form)
{
    form->setWindowTitle(TrProcessingDlg("Form"));
    RetranslateMonoAndColor();
    RetranslateAeAndMatrix();
    RetranslateGimpAndOther();
    // The two LUT pages have few texts and are handled here directly; the other pages with
    // controls are done by the three methods above.
    m_lutLoadBtn->setText(TrProcessingDlg("Load Values"));
    m_lutResetBtn->setText(TrProcessingDlg("Reset"));
    m_lutEnableCheckBox->setText(TrProcessingDlg("Enable LUT"));
    m_lutInverseBtn->setText(TrProcessingDlg("Inverse"));
    m_lutSaveBtn->setText(TrProcessingDlg("Save Values"));
    m_lutCamSaveBtn->setText(TrProcessingDlg("Save Values"));
    m_lutCamResetBtn->setText(TrProcessingDlg("Reset"));
    m_lutCamInverseBtn->setText(TrProcessingDlg("Inverse"));
    m_lutCamLoadBtn->setText(TrProcessingDlg("Load Values"));

    // Pairs each page with its title. Since the page itself is the key, the order of this list
    // does not have to match the order of the tabs.
    const std::pair<QWidget*, const char*> tabs[] = {
        {m_monoTab, "Mono"},   {m_colorTab, "Color"}, {m_aeTab, "AE"},   {m_matrixTab, "Matrix"},  {m_gimpTab, "GIMP"},
        {m_otherTab, "Other"}, {m_chunkTab, "Chunk"}, {m_lutTab, "LUT"}, {m_lutCamTab, "LUT-CAM"},
    };
    // indexOf finds where the page stands now, so the titles remain right when tabs are moved. For
    // a page that has been taken out it returns -1, and setTabText then changes nothing.
    for (const auto& tab : tabs)
        m_tabWidget->setTabText(m_tabWidget->indexOf(tab.first), TrProcessingDlg(tab.second));
}

void Ui_CImageProcessingDlg::RetranslateMonoAndColor()
{
#if QT_CONFIG(whatsthis)
    // Compiled only when Qt is built with this kind of help text.
    m_monoAverageLabel->setWhatsThis(QString());
    m_colorAverageLabel->setWhatsThis(QString());
#endif
    m_monoAverageLabel->setText(TrProcessingDlg("Average"));
    m_monoGammaLabel->setText(TrProcessingDlg("Gamma"));
    m_monoGainLabel->setText(TrProcessingDlg("Gain"));
    m_monoOffsetLabel->setText(TrProcessingDlg("Offset"));
    m_monoGrayscaleGammaLabel->setText(TrProcessingDlg("Grayscale"));
    // The zeros on the display labels are a starting text, shown until a value is written.
    m_avgGray->setText(TrProcessingDlg("0"));
    m_monoInverseGammaCheckBox->setText(TrProcessingDlg("Inverse Gamma"));
    m_monoGammaResetBtn->setText(TrProcessingDlg("Reset"));
    m_monoGammaLoadBtn->setText(TrProcessingDlg("Load Values"));
    m_monoGammaSaveBtn->setText(TrProcessingDlg("Save Values"));

    m_colorDemosaicCheckBox->setText(TrProcessingDlg("Demosaic"));
    m_colorColorizedCheckBox->setText(TrProcessingDlg("Colorized"));
    // The order here fixes the index of each entry. setupUi selects index 0 in this box and the
    // next, which means HQ Linear and Bilinear border.
    FillComboBox(m_colorDemosaicAlgComboBox, {"HQ Linear", "Bilinear", "Pixel Group"});
    FillComboBox(m_colorBorderTypeComboBox, {"Bilinear border", "Black border", "Crop border", "Colorized border"});
    m_colorRGBToGrayCheckBox->setText(TrProcessingDlg("Gray"));
    m_colorWhiteBalanceLabel->setText(TrProcessingDlg("White Balance"));
    m_colorWhiteBalanceCalcBtn->setText(TrProcessingDlg("Calc"));
    // The space at the end belongs to the lookup key; without it a translation stored for this
    // text would not be found.
    m_colorAutoWhiteBalanceCheckBox->setText(TrProcessingDlg("Auto "));
    m_colorGammaResetBtn->setText(TrProcessingDlg("Reset"));
    m_colorGammaLabel->setText(TrProcessingDlg("Gamma"));
    m_colorGainLabel->setText(TrProcessingDlg("Gain"));
    m_colorOffsetLabel->setText(TrProcessingDlg("Offset"));
    m_colorRedGammaLabel->setText(TrProcessingDlg("Red"));
    m_colorAverageRedLabel->setText(TrProcessingDlg("0"));
    m_colorGreenGammaLabel->setText(TrProcessingDlg("Green"));
    m_colorAverageGreenLabel->setText(TrProcessingDlg("0"));
    m_colorBlueGammaLabel->setText(TrProcessingDlg("Blue"));
    m_colorAverageBlueLabel->setText(TrProcessingDlg("0"));
    m_colorAverageLabel->setText(TrProcessingDlg("Average"));
    m_colorInverseGammaCheckBox->setText(TrProcessingDlg("Inverse Gamma"));
    m_colorGammaLoadBtn->setText(TrProcessingDlg("Load Values"));
    m_colorGammaSaveBtn->setText(TrProcessingDlg("Save Values"));
}

void Ui_CImageProcessingDlg::RetranslateAeAndMatrix()
{
    m_aeEnableCheckBox->setText(TrProcessingDlg("Enable Auto Exposure (AE)"));
    m_aeTargetPercentLabel->setText(TrProcessingDlg("Target Brightness [%]"));
    m_aeTargetGrayscaleLabel->setText(TrProcessingDlg("Grayscale"));
    m_aeTargetGrayscaleDisplayLabel->setText(TrProcessingDlg("0"));
    // The two octal escapes are the UTF-8 bytes C2 and B5 of the micro sign, which keeps the
    // source in plain ASCII. An octal escape ends after three digits, so the letter s that follows
    // stays separate.
    m_aeMinExpTimeLabel->setText(TrProcessingDlg("Min Exposure Time [\302\265s]"));
    m_aeMaxExpTimeLabel->setText(TrProcessingDlg("Max Exposure Time [\302\265s]"));
    m_aeExpTimeThresholdLabel->setText(TrProcessingDlg("Exposure Time Threshold [%]"));
    m_aeExpTimeLabel->setText(TrProcessingDlg("Exposure Time [\302\265s]"));
    m_aeExpTimeDisplay->setText(TrProcessingDlg("0"));
    m_aeGainOffsetLabel->setText(TrProcessingDlg("Gain offset [dB]"));
    m_aeDefaultGainLabel->setText(TrProcessingDlg("Default Gain [dB]"));
    m_aeDefaultGainDisplayDoubleSpinBox->setText(TrProcessingDlg("0"));
    m_aeGainLabel->setText(TrProcessingDlg("Gain [dB]"));
    m_aeGainDisplayLabel->setText(TrProcessingDlg("0"));
    m_aeResetBtn->setText(TrProcessingDlg("Reset"));
    m_aeLoadBtn->setText(TrProcessingDlg("Load Values"));
    m_aeSaveBtn->setText(TrProcessingDlg("Save Values"));

    m_matrixEnableCheckBox->setText(TrProcessingDlg("Enable Matrix Multiplication"));
    // Only the middle row shows operators, x and =, so the three rows read as one equation: matrix
    // times input gives output. The labels left empty in the outer rows keep their width, and with
    // it the alignment.
    label_35->setText(QString());
    // The first row reads Ro = c00 * Ri + c01 * Gi + c02 * Bi. With the starting coefficients 1,
    // 0, 0 this is Ro = Ri.
    label_21->setText(ChannelText("R", "i"));
    label_36->setText(QString());
    label_29->setText(ChannelText("R", "o"));
    label_34->setText(TrProcessingDlg("x"));
    label_22->setText(ChannelText("G", "i"));
    label_30->setText(TrProcessingDlg("="));
    label_27->setText(ChannelText("G", "o"));
    label_33->setText(QString());
    label_23->setText(ChannelText("B", "i"));
    label_37->setText(QString());
    label_24->setText(ChannelText("B", "o"));
    m_matrixResetBtn->setText(TrProcessingDlg("Reset"));
    m_matrixLoadBtn->setText(TrProcessingDlg("Load Values"));
    m_matrixSaveBtn->setText(TrProcessingDlg("Save Values"));
}

void Ui_CImageProcessingDlg::RetranslateGimpAndOther()
{
    m_gimpEnableCheckBox->setText(TrProcessingDlg("Enable Hue-Lightness-Saturation (GIMP algorithm)"));
    m_gimpOverlapLabel->setText(TrProcessingDlg("Overlap"));
    // R, G and B are also looked up by ChannelText for the Matrix page. The context and the source
    // text are the same, so one translation serves both places.
    m_gimpRedRadioBtn->setText(TrProcessingDlg("R"));
    m_gimpYellowRadioBtn->setText(TrProcessingDlg("Y"));
    m_gimpGreenRadioBtn->setText(TrProcessingDlg("G"));
    // Of the four labels around the master button only the lower one, label_17, has a text. It
    // names the button, whose own text is empty.
    label_25->setText(QString());
    label_26->setText(QString());
    m_gimpMasterBtn->setText(QString());
    label_28->setText(QString());
    label_17->setText(TrProcessingDlg("Master"));
    m_gimpMagentaRadioBtn->setText(TrProcessingDlg("M"));
    m_gimpBlueRadioBtn->setText(TrProcessingDlg("B"));
    m_gimpCyanRadioBtn->setText(TrProcessingDlg("C"));
    m_gimpAdjustedSelectedLabel->setText(TrProcessingDlg("Adjust Selected Color"));
    m_gimpHueLabel->setText(TrProcessingDlg("Hue"));
    m_gimpLightnessLabel->setText(TrProcessingDlg("Lightness"));
    m_gimpSaturationLabel->setText(TrProcessingDlg("Saturation"));
    m_gimpResetBtn->setText(TrProcessingDlg("Reset"));
    m_gimpLoadBtn->setText(TrProcessingDlg("Load Values"));
    m_gimpSaveBtn->setText(TrProcessingDlg("Save Values"));

    m_otherEnableSharpenCheckBox->setText(TrProcessingDlg("Enable Image Sharpen"));
    m_otherSharpenFactorLabel->setText(TrProcessingDlg("Sharpen Factor"));
    m_otherSharpenFactorDisplayLabel->setText(TrProcessingDlg("0"));
    m_otherSharpenResetBtn->setText(TrProcessingDlg("Reset"));
    m_otherEnableFlipRotateCheckBox->setText(TrProcessingDlg("Enable Image Flip/Rotate"));
    m_otherFlipLabel->setText(TrProcessingDlg("Flip"));
    FillComboBox(m_otherFlipComboBox, {"NoFlip", "Vertical", "Horizontal"});
    // Here the escapes give the UTF-8 bytes C2 and B0, the degree sign.
    m_otherRotateLabel->setText(TrProcessingDlg("Rotate [\302\260]"));
    // The entries are in steps of 90 degrees, so an index times 90 is the angle shown: index 2 is
    // 180.
    FillComboBox(m_otherRotateComboBox, {"0", "90", "180", "270"});
    m_otherFlipRotateResetBtn->setText(TrProcessingDlg("Reset"));
}

} // namespace ovra
