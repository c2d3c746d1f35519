// Result set of the colour pipeline: the two intermediate bitmaps (owned by
// the set, so they go with it whichever algorithm destroys it), the last averages,
// white-balance gains and exposure proposal, and one result set per stage
// that delivers results. Values come in only through the Fetch...
// operations, by feature name from the stage result sets; register writes
// are ignored.
#ifndef OVRA_IMAGEPROC_CCOLORPIPELINERESULTS_H
#define OVRA_IMAGEPROC_CCOLORPIPELINERESULTS_H

#include "CResults.h"

#include <memory>

namespace ovra {

class IImageBitmap;
class CImageBitmap;

class CColorPipelineResults : public CResults
{
public:
    CColorPipelineResults();
    ~CColorPipelineResults() override;

    IImageBitmap* GetFirstBitmap() const;
    IImageBitmap* GetSecondBitmap() const;

    IResults* GetAverageResults() const { return m_averageResults.get(); }
    IResults* GetAutoExposureResults() const { return m_autoExposureResults.get(); }
    IResults* GetWhiteBalanceResults() const { return m_whiteBalanceResults.get(); }

    // Each keeps the field as it was when the stage result lacks the feature.
    void FetchColourAverages();
    void FetchGrayAverage();
    void FetchWhiteBalanceGains();
    void FetchExposureProposal();

    double GetRedAverage() const { return m_redAverage; }
    double GetGreenAverage() const { return m_greenAverage; }
    double GetBlueAverage() const { return m_blueAverage; }
    double GetGrayAverage() const { return m_grayAverage; }
    double GetRedGain() const { return m_redGain; }
    double GetGreenGain() const { return m_greenGain; }
    double GetBlueGain() const { return m_blueGain; }
    double GetNewExposure() const { return m_newExposure; }
    double GetNewGain() const { return m_newGain; }

private:
    static void Fetch(IResults* from, const char* feature, double& field);

    std::unique_ptr<CImageBitmap> m_first;
    std::unique_ptr<CImageBitmap> m_second;
    double m_redAverage = 0.0;
    double m_greenAverage = 0.0;
    double m_blueAverage = 0.0;
    double m_grayAverage = 0.0;
    double m_redGain = 1.0;
    double m_greenGain = 1.0;
    double m_blueGain = 1.0;
    double m_newExposure = 20000.0;
    double m_newGain = 10.0;
    std::unique_ptr<CResults> m_averageResults;
    std::unique_ptr<CResults> m_autoExposureResults;
    std::unique_ptr<CResults> m_whiteBalanceResults;
};

} // namespace ovra

#endif
