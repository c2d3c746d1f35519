/*
 * Exposes the three averages as float registers in red, green, blue order, then loads the node
 * map.
 */
#include "CSimpleWhiteBalanceParams.h"

namespace ovra {

CSimpleWhiteBalanceParams::CSimpleWhiteBalanceParams()
{
    Registers().AddFloats(1, {&m_red, &m_green, &m_blue});
    LoadNodeMap("CSimpleWhiteBalanceParams");
}

CSimpleWhiteBalanceParams::~CSimpleWhiteBalanceParams() = default;

} // namespace ovra
