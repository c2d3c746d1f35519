/*
 * Measures the histogram of the latest image offered on a worker thread and sends the plot points
 * out by signal. SetNewImage stores the image under the mutex and wakes run, which copies it out,
 * runs the algorithm, reads the counts into m_values and samples them. An image offered during a
 * measurement replaces one still waiting, so no queue builds up.
 */
#include "CDrawHistogram.h"

#include <algorithm>

namespace ovra {

namespace {
constexpr int kMaxBins = 65536;
const char* const kColourSelectors[3] = {"Red", "Green", "Blue"};
} // namespace

int HistogramBitDepth(uint32_t pixelType)
{
    return static_cast<int>(ovra_PixelFormat_SampleDepth(pixelType));
}

// Keeps a plot at 256 points: 12 bits give 4096 bins, and taking one in 16 makes 256.
int CDrawHistogram::SamplingStep(int bitDepth)
{
    switch (bitDepth) {
    case 16: return 256;
    case 10: return 4;
    case 12: return 16;
    default: return 1;
    }
}

CDrawHistogram::CDrawHistogram() : m_imageProcApi(GetImageProcAPI())
{
    qRegisterMetaType<HistogramPoints>("ovra::HistogramPoints");
    m_algorithm = m_imageProcApi.GetAlgorithmByName("Histogram");
    m_algorithm.CreateResults(&m_results);
    // Sized once for 16 bits, the largest depth SamplingStep lists, so run never resizes them.
    for (auto& values : m_values)
        values.assign(kMaxBins, 0);
}

CDrawHistogram::~CDrawHistogram()
{
    // The join comes first because run may still be writing to m_results.
    TerminateThread();
    m_algorithm.DestroyResults(m_results);
}

void CDrawHistogram::SetNewImage(const TInterfaceBase<IImageBitmapInterface, void*>& bitmap, bool mono, int bitDepth)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bitmap = bitmap;
        m_mono = mono;
        m_bitDepth = bitDepth;
        m_newImage = true;
        // Clears an earlier TerminateThread, so a thread started below does not return at once.
        m_stop = false;
        m_wake.notify_all();
    }
    if (!isRunning())
        start();
}

void CDrawHistogram::TerminateThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_wake.notify_all();
    }
    wait();
}

void CDrawHistogram::run()
{
    for (;;) {
        TInterfaceBase<IImageBitmapInterface, void*> bitmap;
        bool mono = false;
        int bitDepth = 8;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_newImage || m_stop; });
            // A stop wins over a waiting image.
            if (m_stop)
                return;
            m_newImage = false;
            bitmap = m_bitmap;
            mono = m_mono;
            bitDepth = m_bitDepth;
        }
        // Runs without the lock, so SetNewImage need not wait for a measurement to end.
        m_imageProcApi.ExecuteAlgorithm(m_algorithm, bitmap, TInterfaceBase<IImageBitmapInterface, void*>(),
                                        TInterfaceBase<IParamsInterface, void*>(), m_results);
        ReadHistogramValues(mono, 1 << bitDepth);
        emit HistogramReady(Sample(mono, bitDepth));
    }
}

// Failed reads leave the earlier counts, which are then plotted.
void CDrawHistogram::ReadHistogramValues(bool mono, int binCount)
{
    const int channels = mono ? 1 : 3;
    for (int channel = 0; channel < channels; ++channel) {
        m_results.SetStringNodeValue("HistogramSelector", mono ? "Grayscale" : kColourSelectors[channel]);
        for (int i = 0; i < binCount; ++i) {
            // The index selects the bin that the next call reads, so the two must stay in this
            // order.
            m_results.SetIntegerNodeValue("ItemIndex", i);
            m_results.GetIntegerNodeValue("ItemValue", m_values[channel][i]);
        }
    }
}

HistogramPoints CDrawHistogram::Sample(bool mono, int bitDepth) const
{
    HistogramPoints points;
    points.binCount = 1 << bitDepth;
    points.mono = mono;
    const int channels = mono ? 1 : 3;
    const int step = SamplingStep(bitDepth);
    for (int bin = 0; bin < points.binCount; bin += step) {
        points.keys.push_back(bin);
        for (int channel = 0; channel < channels; ++channel) {
            const int64_t count = m_values[channel][bin];
            points.values[channel].push_back(static_cast<double>(count));
            // Covers the sampled bins alone, so it is the peak of the plotted points.
            points.maxima[channel] = std::max(points.maxima[channel], count);
        }
    }
    return points;
}

} // namespace ovra
