#include "CColorPipelineResults.h"

#include "CSimpleAutoExposureResults.h"
#include "CSimpleAverageResults.h"
#include "CSimpleWhiteBalanceResults.h"

namespace ovra {

CColorPipelineResults::CColorPipelineResults()
{
    const struct
    {
        uint32_t address;
        double* field;
    } registers[] = {{1, &m_redAverage}, {2, &m_greenAverage}, {3, &m_blueAverage}, {4, &m_grayAverage},
                     {17, &m_redGain},   {18, &m_greenGain},   {19, &m_blueGain},   {33, &m_newExposure},
                     {34, &m_newGain}};
    for (const auto& r : registers) {
        double* field = r.field;
        m_registers.AddCustom(r.address, [field](uint8_t* b, size_t n) { CRegisterMap::PutFloat(b, n, *field); },
                              nullptr);
    }
    LoadNodeMap("CColorPipelineResults");
    m_averageResults = std::make_unique<CSimpleAverageResults>();
    m_autoExposureResults = std::make_unique<CSimpleAutoExposureResults>();
    m_whiteBalanceResults = std::make_unique<CSimpleWhiteBalanceResults>();
}

CColorPipelineResults::~CColorPipelineResults() = default;

void CColorPipelineResults::Read(void* buffer, int64_t address, int64_t length)
{
    m_registers.Read(buffer, address, length);
}

void CColorPipelineResults::Write(const void*, int64_t, int64_t) {}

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
