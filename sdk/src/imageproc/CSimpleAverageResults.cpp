#include "CSimpleAverageResults.h"

namespace ovra {

CSimpleAverageResults::CSimpleAverageResults()
{
    // Red, green, blue, and gray (the red mean) at 4.
    AddValues(1, {&m_red, &m_green, &m_blue, &m_red});
    LoadNodeMap("CSimpleAverageResults");
}

CSimpleAverageResults::~CSimpleAverageResults() = default;

} // namespace ovra
