/*
 * Builds the dialog in code: a form layout on the dialog holds one grid with the heading, three
 * version rows, logo, product text and close button. The constructor keeps the three value labels
 * in members, and the inline setters in the header write the version strings into them later.
 */
#include "CAboutDlg.h"

#include "HelpContent.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>

namespace ovra {

namespace {

// Returns the value label so the caller can fill it later; until then it shows the placeholder
// text.
QLabel* AddVersionRow(QGridLayout* grid, int row, const QString& label, const char* name)
{
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(new QLabel(label));
    auto* value = new QLabel("TextLabel");
    value->setObjectName(name);
    // Plain text keeps a version string containing markup characters from being rendered as rich
    // text.
    value->setTextFormat(Qt::PlainText);
    line->addWidget(value);
    line->addStretch(1);
    grid->addLayout(line, row, 0);
    return value;
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("CAboutDlgClass");
    resize(255, 238);
    setWindowTitle(tr("About Opticore"));
    setWindowIcon(QIcon(":/images/Info.svg"));
    auto* form = new QFormLayout(this);
    form->setSpacing(6);
    form->setContentsMargins(11, 11, 11, 11);
    // Holds the dialog at its size hint, so it follows the length of the version strings and the
    // user can't resize it.
    form->setSizeConstraint(QLayout::SetFixedSize);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    auto* heading = new QLabel(tr("Opticore image acquisition library."));
    QFont bold = heading->font();
    bold.setWeight(QFont::Bold);
    heading->setFont(bold);
    grid->addWidget(heading, 0, 0);
    m_clientVersionLab = AddVersionRow(grid, 1, tr("OpticoreClient:"), "m_clientVersionLab");
    m_apiVersionLab = AddVersionRow(grid, 2, tr("Opticore API:"), "m_apiVersionLab");
    m_gevVersionLab = AddVersionRow(grid, 3, tr("Aldrex GigEVision driver:"), "m_gevVersionLab");
    auto* logo = new QLabel;
    logo->setObjectName("m_labelLogo");
    logo->setPixmap(QPixmap(":/images/OpticoreLogo.svg"));
    logo->setToolTip(tr("Opticore"));
    logo->setOpenExternalLinks(true);
    grid->addWidget(logo, 4, 0);
    auto* info = new QLabel;
    info->setObjectName("m_labelInfo");
    info->setTextFormat(Qt::RichText);
    info->setOpenExternalLinks(true);
    info->setText(ProductInfoText());
    grid->addWidget(info, 5, 0);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch(1);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close);
    close->setObjectName("m_closeButton");
    // Close has the reject role, so the box emits rejected, not accepted.
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    buttons->addWidget(close);
    grid->addLayout(buttons, 6, 0);
    // Joining the grid to the dialog's layout makes the dialog the parent of the labels and
    // buttons created without one.
    form->addRow(grid);
}

} // namespace ovra
