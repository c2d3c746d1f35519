// Result set of the channel average: red, green and blue means. The gray
// register reads the red mean, which is the gray mean of a mono image (the
// average writes it into all three fields).
#ifndef OVRA_IMAGEPROC_CSIMPLEAVERAGERESULTS_H
#define OVRA_IMAGEPROC_CSIMPLEAVERAGERESULTS_H

#include "CResults.h"
#include "RgbValues.h"

namespace ovra {

class CSimpleAverageResults : public CResults, public CRgbAverages
{
public:
    CSimpleAverageResults();
    ~CSimpleAverageResults() override;
};

} // namespace ovra

#endif
