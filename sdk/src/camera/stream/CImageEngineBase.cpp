/*
 * Lets an engine that does not override Start report success without any work.
 */
#include "CImageEngineBase.h"

namespace ovra {

bool CImageEngineBase::Start()
{
    return true;
}

} // namespace ovra
