#include "CResults.h"

namespace ovra {

CResults::~CResults() = default;

} // namespace ovra
