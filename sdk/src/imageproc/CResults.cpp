/*
 * Registers result values as float registers that can be read but not written.
 */
#include "CResults.h"

namespace ovra {

CResults::~CResults() = default;

void CResults::AddValues(uint32_t first, std::initializer_list<double*> values)
{
    Registers().AddFloats(first, values, CRegisterMap::EAccess::ReadOnly);
}

} // namespace ovra
