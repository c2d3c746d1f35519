/*
 * Binds the new exposure and gain to registers from 1, then loads the node map.
 */
#include "CSimpleAutoExposureResults.h"

namespace ovra {

CSimpleAutoExposureResults::CSimpleAutoExposureResults()
{
    AddValues(1, {&m_newExposure, &m_newGain});
    LoadNodeMap("CSimpleAutoExposureResults");
}

CSimpleAutoExposureResults::~CSimpleAutoExposureResults() = default;

} // namespace ovra
