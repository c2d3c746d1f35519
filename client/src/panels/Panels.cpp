#include "Panels.h"

namespace ovra {

CImageSavingDlg::CImageSavingDlg(QWidget* parent) : QWidget(parent, Qt::Dialog)
{
    setWindowTitle(tr("Image record settings"));
}

} // namespace ovra
