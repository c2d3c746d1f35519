/*
 * Implements the base panel that owns a filter chain, an auto-exposure step and one text label
 * showing their state. Images go through DoFilterImage into the chain, whose filtered size
 * UpdateData later reads for the label. The restart flag is shared: ShouldFiltersRestart hands it
 * out once, and UpdateData clears it as well.
 */
#include "Panels.h"

#include <QVBoxLayout>


namespace ovra {

namespace {

QLabel* AddNote(QWidget* widget, const QString& text)
{
    // Constructing the layout with the widget installs it there, and the widget owns layout and
    // label.
    auto* layout = new QVBoxLayout(widget);
    auto* label = new QLabel(text, widget);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch(1);
    return label;
}

} // namespace

CImageProcessingDlgBase::CImageProcessingDlgBase(QWidget* parent, Qt::WindowFlags flags,
                                                 TInterfaceBase<IImageProcAPIInterface, void*>* api, IDevice device)
    : QWidget(parent, flags), m_device(device)
{
    m_api = api ? *api : GetImageProcAPI();
    m_label = AddNote(this, QString());
    // Comes after the label exists, so the first text is shown at once.
    UpdateData(true);
}

CImageProcessingDlgBase::~CImageProcessingDlgBase() = default;

void CImageProcessingDlgBase::DoFilterImage(const TInterfaceBase<IImageBitmapInterface, void*>& bitmap)
{
    m_chain.DoFilterImage(bitmap);
}

bool CImageProcessingDlgBase::DoAutoExposure()
{
    return m_autoExposure.Step(m_device, m_chain.m_whiteBalanceFilter, m_pixelType).written;
}

bool CImageProcessingDlgBase::ShouldFiltersRestart()
{
    const bool restart = m_restart;
    // Read and clear: a second call returns false until the flag is set again.
    m_restart = false;
    return restart;
}

void CImageProcessingDlgBase::UpdateData(bool display)
{
    m_restart = false;
    uint32_t width = 0, height = 0;
    m_chain.GetFilteredImage()->GetSize(width, height);
    m_statusText = QString::asprintf("Size: %ux%u  Position: %d, %d  Value: 0x%08X  Acquisition: %.1f fps  Display: %.1f fps%s%s",
                                     width, height, m_cursor.x(), m_cursor.y(), m_pixelValue, m_snapSpeed,
                                     m_displaySpeed, display ? "" : "  (display off)",
                                     m_recording ? "  Recording" : "");
    if (m_label)
        m_label->setText(m_statusText);
}

} // namespace ovra
