#include "CParams.h"

namespace ovra {

// Out of line, so the class's vtable lives in one object file.
CParams::~CParams() = default;

} // namespace ovra
