/*
 * Keeps what one pipeline run produces: the averages, gains and exposure proposal, the results
 * sets of three stages, and the two intermediate bitmaps. A stage first writes its own results
 * set, then the matching Fetch method copies the numbers into the fields here, so a Fetch is
 * useful only after its stage has run.
 */
#include "CColorPipelineResults.h"

#include "CImageBitmap.h"

#include "CSimpleAutoExposureResults.h"
#include "CSimpleAverageResults.h"
#include "CSimpleWhiteBalanceResults.h"

namespace ovra {

CColorPipelineResults::CColorPipelineResults()
{
    AddValues(1, {&m_redAverage, &m_greenAverage, &m_blueAverage, &m_grayAverage});
    AddValues(17, {&m_redGain, &m_greenGain, &m_blueGain});
    AddValues(33, {&m_newExposure, &m_newGain});
    LoadNodeMap("CColorPipelineResults");
    m_averageResults = std::make_unique<CSimpleAverageResults>();
    m_autoExposureResults = std::make_unique<CSimpleAutoExposureResults>();
    m_whiteBalanceResults = std::make_unique<CSimpleWhiteBalanceResults>();
    m_first = std::make_unique<CImageBitmap>();
    m_second = std::make_unique<CImageBitmap>();
}

// Gamma writes this bitmap when a later stage has to read its picture. This object keeps
// ownership.
IImageBitmap* CColorPipelineResults::GetFirstBitmap() const
{
    return m_first.get();
}
IImageBitmap* CColorPipelineResults::GetSecondBitmap() const
{
    return m_second.get();
}

CColorPipelineResults::~CColorPipelineResults() = default;

// A missing set or feature leaves the field at its previous value, because the read goes through a
// local first.
void CColorPipelineResults::Fetch(IResults* from, const char* feature, double& field)
{
    double value = 0.0;
    if (from && from->GetFloatNodeValue(feature, value))
        field = value;
}

void CColorPipelineResults::FetchColourAverages()
{
    Fetch(m_averageResults.get(), "RedAverage", m_redAverage);
    Fetch(m_averageResults.get(), "GreenAverage", m_greenAverage);
    Fetch(m_averageResults.get(), "BlueAverage", m_blueAverage);
}

// Used for mono frames; the colour averages keep their earlier values.
void CColorPipelineResults::FetchGrayAverage()
{
    Fetch(m_averageResults.get(), "GrayAverage", m_grayAverage);
}

void CColorPipelineResults::FetchWhiteBalanceGains()
{
    Fetch(m_whiteBalanceResults.get(), "RedGain", m_redGain);
    Fetch(m_whiteBalanceResults.get(), "GreenGain", m_greenGain);
    Fetch(m_whiteBalanceResults.get(), "BlueGain", m_blueGain);
}

void CColorPipelineResults::FetchExposureProposal()
{
    Fetch(m_autoExposureResults.get(), "NewExposure", m_newExposure);
    Fetch(m_autoExposureResults.get(), "NewGain", m_newGain);
}

} // namespace ovra
