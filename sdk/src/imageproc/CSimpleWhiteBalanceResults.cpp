#include "CSimpleWhiteBalanceResults.h"

namespace ovra {

namespace {
enum : uint32_t { kRedGain = 1, kGreenGain = 2, kBlueGain = 3 };
}

CSimpleWhiteBalanceResults::CSimpleWhiteBalanceResults()
{
    m_registers.AddFloat(kRedGain, m_red);
    m_registers.AddFloat(kGreenGain, m_green);
    m_registers.AddFloat(kBlueGain, m_blue);
    LoadNodeMap("CSimpleWhiteBalanceResults");
}

CSimpleWhiteBalanceResults::~CSimpleWhiteBalanceResults() = default;

void CSimpleWhiteBalanceResults::Read(void* buffer, int64_t address, int64_t length)
{
    m_registers.Read(buffer, address, length);
}

} // namespace ovra
