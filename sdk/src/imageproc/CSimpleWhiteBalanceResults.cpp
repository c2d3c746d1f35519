/*
 * Adds the three gains as values in red, green, blue order, then loads the node map.
 */
#include "CSimpleWhiteBalanceResults.h"

namespace ovra {

CSimpleWhiteBalanceResults::CSimpleWhiteBalanceResults()
{
    AddValues(1, {&m_red, &m_green, &m_blue});
    LoadNodeMap("CSimpleWhiteBalanceResults");
}

CSimpleWhiteBalanceResults::~CSimpleWhiteBalanceResults() = default;

} // namespace ovra
