// The histogram dock: three QCustomPlot plots (red, green, blue; one gray
// plot for monochrome images) fed by its drawing thread, which it owns,
// stops and joins. All plot data and ranges are set here, in the GUI thread.
#pragma once

#include <QWidget>

#include <memory>

#include "CDrawHistogram.h"
#include "OpticoreInterfaces.h"

class QCheckBox;
class QCPTextElement;
class QCustomPlot;
class QPushButton;
class QSpinBox;

namespace ovra {

class CHistogram : public QWidget
{
    Q_OBJECT
public:
    explicit CHistogram(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CHistogram() override;

    int GetSkipImagesCount() const { return m_skipImagesCount; }
    bool IsDrawThreadFinished() const { return m_isThreadFinished; }
    // Offers an image; ignored while drawing is off or a histogram is in flight.
    void DrawHistogram(const IImageBitmapInterface& bitmap);

    QCustomPlot* Plot(int channel) const { return m_plots[channel]; }
    QString PlotTitle(int channel) const;
    bool IsDrawingOn() const { return m_isDrawingOn; }
    QCheckBox* EnableCheckBox() const { return m_turnHistogramOn; }
    // Off (the default): each colour channel's plot reaches its own maximum,
    // so a spike in one channel leaves the others' shapes visible. On: one
    // y range, the largest maximum, to compare the channels' counts.
    QCheckBox* CommonScaleCheckBox() const { return m_commonScale; }
    QSpinBox* SkipSpinBox() const { return m_retrieveTimeBox; }

public slots:
    void SetDrawHistogram(int state);
    void RetrieveFrequencyChanged(int value);
    void DrawHistogramThreadFinished(const ovra::HistogramPoints& points);

private:
    void SetupForm();
    void SetPlotProperties();
    void ShowMono(bool mono);
    void SetYRanges();

    QPushButton* m_getCurrentHistogram = nullptr;
    QSpinBox* m_retrieveTimeBox = nullptr;
    QCheckBox* m_turnHistogramOn = nullptr;
    QCheckBox* m_commonScale = nullptr;
    QCustomPlot* m_plots[3] = {nullptr, nullptr, nullptr};
    QCPTextElement* m_titles[3] = {nullptr, nullptr, nullptr};
    std::unique_ptr<CDrawHistogram> m_drawHistogram;
    bool m_isDrawingOn = false;
    bool m_isThreadFinished = true;
    int m_skipImagesCount = 5;
    bool m_isMono = false;
    int64_t m_maxima[3] = {0, 0, 0}; // of the histogram shown
};

} // namespace ovra
