// The histogram dock's drawing thread. It runs the library's "Histogram"
// algorithm on the image offered, samples at most 256 bins per channel and
// hands the points and ranges to the GUI thread with a queued, non-blocking
// signal: it never touches a plot, so a repaint cannot race it, and its
// owner can stop and join it at any time without terminating it.
#pragma once

#include <QMetaType>
#include <QThread>
#include <QVector>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "OpticoreInterfaces.h"

namespace ovra {

// One measured histogram, ready to plot. Gray images fill the red channel.
struct HistogramPoints
{
    QVector<double> keys;
    QVector<double> values[3];
    int64_t maxima[3] = {0, 0, 0};
    int binCount = 0;
    bool mono = false;
};

class CDrawHistogram : public QThread
{
    Q_OBJECT
public:
    CDrawHistogram();
    ~CDrawHistogram() override;

    // The bitmap stays the caller's and untouched until HistogramReady.
    void SetNewImage(const TInterfaceBase<IImageBitmapInterface, void*>& bitmap, bool mono, int bitDepth);
    // Asks the loop to end and joins it.
    void TerminateThread();

    // Bins between two plotted points for a bit depth.
    static int SamplingStep(int bitDepth);

signals:
    void HistogramReady(const ovra::HistogramPoints& points);

protected:
    void run() override;

private:
    void ReadHistogramValues(bool mono, int binCount);
    HistogramPoints Sample(bool mono, int bitDepth) const;

    TInterfaceBase<IImageProcAPIInterface, void*> m_imageProcApi;
    TInterfaceBase<IAlgorithmInterface, void*> m_algorithm;
    TInterfaceBase<IResultsInterface, void*> m_results;
    std::vector<int64_t> m_values[3];

    std::mutex m_mutex; // guards everything below
    std::condition_variable m_wake;
    TInterfaceBase<IImageBitmapInterface, void*> m_bitmap;
    bool m_newImage = false;
    bool m_mono = false;
    int m_bitDepth = 8;
    bool m_stop = false;
};

// Bit depth of a pixel format for the histogram: 8, 10, 12 or 16.
int HistogramBitDepth(uint32_t pixelType);

} // namespace ovra

Q_DECLARE_METATYPE(ovra::HistogramPoints)
