#include "CSimpleWhiteBalanceParams.h"

namespace ovra {

namespace {
enum : uint32_t { kRedAverage = 1, kGreenAverage = 2, kBlueAverage = 3 };
}

CSimpleWhiteBalanceParams::CSimpleWhiteBalanceParams()
{
    m_registers.AddFloat(kRedAverage, m_red);
    m_registers.AddFloat(kGreenAverage, m_green);
    m_registers.AddFloat(kBlueAverage, m_blue);
    LoadNodeMap("CSimpleWhiteBalanceParams");
}

CSimpleWhiteBalanceParams::~CSimpleWhiteBalanceParams() = default;

void CSimpleWhiteBalanceParams::Read(void* buffer, int64_t address, int64_t length)
{
    m_registers.Read(buffer, address, length);
}

void CSimpleWhiteBalanceParams::Write(const void* buffer, int64_t address, int64_t length)
{
    m_registers.Write(buffer, address, length);
}

} // namespace ovra
