/*
 * Turns images offered by a caller into up to three channel plots, one histogram at a time.
 * DrawHistogram sets the plots up for gray or colour and passes the image to the drawing object;
 * the result comes back through a queued signal to DrawHistogramThreadFinished, which fills the
 * graphs and scales them. m_isThreadFinished links the two ends: it is cleared at the hand-over
 * and set again once the plots are updated, and images offered in between are dropped. The skip
 * count is only stored here for callers to read.
 */
#include "CHistogram.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>

namespace ovra {

namespace {
const Qt::GlobalColor kChannelColours[3] = {Qt::red, Qt::green, Qt::blue};
const char* const kChannelTitles[3] = {QT_TR_NOOP("Red Channel"), QT_TR_NOOP("Green Channel"),
                                       QT_TR_NOOP("Blue Channel")};
} // namespace

CHistogram::CHistogram(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    // Must come first: the lines below use the widgets it creates.
    SetupForm();
    m_getCurrentHistogram->hide();
    m_drawHistogram = std::make_unique<CDrawHistogram>();
    m_retrieveTimeBox->setToolTip(tr("Set how many images will be skipped after retrieving new histogram [range from "
                                     "0 to 1000 images]"));
    SetPlotProperties();
    connect(m_turnHistogramOn, &QCheckBox::stateChanged, this, &CHistogram::SetDrawHistogram);
    connect(m_retrieveTimeBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &CHistogram::RetrieveFrequencyChanged);
    connect(m_commonScale, &QCheckBox::toggled, this, &CHistogram::SetYRanges);
    // Queued, so the slot runs from this widget's own event loop, where touching the plots is
    // allowed.
    connect(m_drawHistogram.get(), &CDrawHistogram::HistogramReady, this, &CHistogram::DrawHistogramThreadFinished,
            Qt::QueuedConnection);
    // Checked only after the connection above, so that the signal reaches SetDrawHistogram and
    // turns m_isDrawingOn from its initial false to true.
    m_turnHistogramOn->setChecked(true);
}

// The thread is stopped and joined before the plots go; its queued
// hand-over never blocks it, so the join cannot wait on this thread.
CHistogram::~CHistogram()
{
    // Disconnected before the stop, so a histogram finished meanwhile is no longer sent to a
    // widget being destroyed.
    m_drawHistogram->disconnect(this);
    m_drawHistogram->TerminateThread();
}

void CHistogram::SetupForm()
{
    setObjectName(QStringLiteral("CHistogram"));
    resize(831, 793);
    setWindowTitle(QStringLiteral("Form"));
    auto* outer = new QHBoxLayout(this);
    auto* column = new QVBoxLayout;
    outer->addLayout(column);
    auto* controls = new QHBoxLayout;
    column->addLayout(controls);
    m_getCurrentHistogram = new QPushButton(tr("Retrieve Histogram"), this);
    m_getCurrentHistogram->setObjectName(QStringLiteral("m_getCurrentHistogram"));
    controls->addWidget(m_getCurrentHistogram);
    controls->addWidget(new QLabel(tr("Skip Images"), this));
    m_retrieveTimeBox = new QSpinBox(this);
    m_retrieveTimeBox->setObjectName(QStringLiteral("m_retrieveTimeBox"));
    m_retrieveTimeBox->setRange(0, 1000);
    // Set before the constructor connects valueChanged, so it does not reach
    // RetrieveFrequencyChanged; it has to equal the initial value of m_skipImagesCount.
    m_retrieveTimeBox->setValue(5);
    controls->addWidget(m_retrieveTimeBox);
    controls->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_commonScale = new QCheckBox(tr("Common scale"), this);
    m_commonScale->setObjectName(QStringLiteral("m_commonScale"));
    m_commonScale->setToolTip(tr("One vertical scale for all colour channels (off: each channel to its own maximum)"));
    // One range for all, the largest count of any channel, compares the
    // channels' counts; off, a spike in one channel no longer flattens the
    // others.
    m_commonScale->setChecked(true);
    controls->addWidget(m_commonScale);
    m_turnHistogramOn = new QCheckBox(tr("Enable/Disable"), this);
    m_turnHistogramOn->setObjectName(QStringLiteral("m_turnHistogramOn"));
    controls->addWidget(m_turnHistogramOn);
    const char* const names[3] = {"m_redPlot", "m_greenPlot", "m_bluePlot"};
    for (int i = 0; i < 3; ++i) {
        m_plots[i] = new QCustomPlot(this);
        m_plots[i]->setObjectName(QString::fromLatin1(names[i]));
        column->addWidget(m_plots[i]);
    }
}

void CHistogram::SetPlotProperties()
{
    QFont titleFont(QStringLiteral("Bavaria"), 8, 75);
    QFont labelFont(QStringLiteral("Bavaria"), 8, 50);
    for (int i = 0; i < 3; ++i) {
        QCustomPlot* plot = m_plots[i];
        plot->addGraph();
        // Moves the axis rectangle down to row 1 and leaves cell (0, 0) empty for the title.
        plot->plotLayout()->insertRow(0);
        m_titles[i] = new QCPTextElement(plot, tr(kChannelTitles[i]), titleFont);
        plot->plotLayout()->addElement(0, 0, m_titles[i]);
        plot->graph(0)->setPen(QPen(kChannelColours[i]));
        plot->graph(0)->setBrush(QBrush(kChannelColours[i]));
        plot->xAxis->ticker()->setTickCount(5);
        plot->yAxis->ticker()->setTickCount(5);
        plot->xAxis->setLabel(tr("Intensity level"));
        plot->yAxis->setLabel(tr("Number of values"));
        plot->xAxis->setLabelFont(labelFont);
        plot->yAxis->setLabelFont(labelFont);
    }
}

QString CHistogram::PlotTitle(int channel) const
{
    // The channel must be 0 to 2. For a gray image channel 0 gives the gray title.
    return m_titles[channel]->text();
}

void CHistogram::DrawHistogram(const IImageBitmapInterface& bitmap)
{
    if (!m_isDrawingOn || !m_isThreadFinished)
        return;
    m_isThreadFinished = false;
    uint32_t pixelType = 0;
    bitmap.GetPixelType(pixelType);
    // The low 16 bits decide: 1 to 7 count as mono. The subtraction is unsigned, so 0 wraps to a
    // huge value and fails the test like 8, which gives 7.
    const bool mono = (pixelType & 0xFFFFu) - 1u <= 6u;
    ShowMono(mono);
    m_drawHistogram->SetNewImage(TInterfaceBase<IImageBitmapInterface, void*>(bitmap.GetHandle()), mono,
                                 HistogramBitDepth(pixelType));
}

// Sets both cases in full, since a colour image after a gray one must get the red title, pen and
// brush back.
void CHistogram::ShowMono(bool mono)
{
    m_isMono = mono;
    const Qt::GlobalColor colour = mono ? Qt::gray : Qt::red;
    m_titles[0]->setText(mono ? tr("Gray Channel") : tr(kChannelTitles[0]));
    m_plots[0]->graph(0)->setPen(QPen(colour));
    m_plots[0]->graph(0)->setBrush(QBrush(colour));
    m_plots[1]->setVisible(!mono);
    m_plots[2]->setVisible(!mono);
}

void CHistogram::SetDrawHistogram(int state)
{
    // A partially checked state counts as off.
    m_isDrawingOn = state == Qt::Checked;
}

void CHistogram::RetrieveFrequencyChanged(int value)
{
    m_skipImagesCount = value;
}

// A gray histogram lives in the red plot.
void CHistogram::DrawHistogramThreadFinished(const HistogramPoints& points)
{
    const int channels = points.mono ? 1 : 3;
    // Unused channels are zeroed, or an earlier colour image would still set the common scale:
    // after maxima of 100, 900 and 400, a gray image with 50 must scale to 50.
    for (int i = 0; i < 3; ++i)
        m_maxima[i] = i < channels ? points.maxima[i] : 0;
    for (int i = 0; i < channels; ++i) {
        // The last argument says the keys are already in ascending order, so the plot does not
        // sort them.
        m_plots[i]->graph(0)->setData(points.keys, points.values[i], true);
        m_plots[i]->xAxis->setRange(0, points.binCount);
    }
    SetYRanges();
    // Set last: from here DrawHistogram accepts the next image.
    m_isThreadFinished = true;
}

// Each channel to its own maximum, or all to the largest (the plots of a
// gray image are hidden but for the red one).
void CHistogram::SetYRanges()
{
    const int64_t largest = std::max({m_maxima[0], m_maxima[1], m_maxima[2]});
    const int channels = m_isMono ? 1 : 3;
    for (int i = 0; i < channels; ++i) {
        // With maxima of 100, 900 and 400, the common scale gives every plot 900; otherwise each
        // gets its own figure.
        const int64_t top = m_commonScale->isChecked() ? largest : m_maxima[i];
        // An empty channel keeps a visible range.
        m_plots[i]->yAxis->setRange(0, static_cast<double>(std::max<int64_t>(top, 1)));
        m_plots[i]->replot();
    }
}

} // namespace ovra
