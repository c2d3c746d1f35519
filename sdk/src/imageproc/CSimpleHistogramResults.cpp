/*
 * Owns the three count arrays and serves single bins through registers: a reader writes selector
 * and index, then reads the value. The arrays share one length, m_binCount, which is 0 when there
 * are none.
 */
#include "CSimpleHistogramResults.h"

#include <algorithm>
#include <cstring>

namespace ovra {

namespace {
enum : uint32_t { kSelectorRegister = 1, kIndexRegister = 2, kValueRegister = 3 };
}

CSimpleHistogramResults::CSimpleHistogramResults()
{
    Registers().AddCustom(kSelectorRegister, nullptr,
                          [this](const uint8_t* b, size_t n) { CRegisterMap::TakeInt32(b, n, m_selector); });
    Registers().AddCustom(kIndexRegister, nullptr,
                          [this](const uint8_t* b, size_t n) { CRegisterMap::TakeInt32(b, n, m_itemIndex); });
    Registers().AddCustom(
        kValueRegister, [this](uint8_t* b, size_t n) { ReadItem(b, n); }, nullptr);
    LoadNodeMap("CSimpleHistogramResults");
}

CSimpleHistogramResults::~CSimpleHistogramResults() = default;

void CSimpleHistogramResults::ReadItem(uint8_t* buffer, size_t length) const
{
    // With no arrays m_binCount is 0, so every index is refused here. The index survives a resize:
    // 700 set for 1024 bins reads nothing once there are 256.
    if (m_itemIndex < 0 || m_itemIndex >= m_binCount)
        return;
    const uint32_t* counts = TableToRead(m_selector, m_red.get(), m_green.get(), m_blue.get());
    if (counts)
        CRegisterMap::PutInt32(buffer, length, static_cast<int32_t>(counts[m_itemIndex]));
}

bool CSimpleHistogramResults::SetBinCount(int32_t count)
{
    // The old counts stay in place, so a caller starting a new count must call ClearCounts.
    if (count == m_binCount)
        return false;
    m_red.reset();
    m_green.reset();
    m_blue.reset();
    // Zero until all three allocations succeed, so if one throws, reads find no bins.
    m_binCount = 0;
    if (count <= 0)
        return false;
    m_red.reset(new uint32_t[count]());
    m_green.reset(new uint32_t[count]());
    m_blue.reset(new uint32_t[count]());
    m_binCount = count;
    return true;
}

void CSimpleHistogramResults::ClearCounts(int32_t count)
{
    const int32_t n = std::min(count, m_binCount);
    // Also keeps memset away from the null arrays.
    if (n < 1)
        return;
    const size_t bytes = static_cast<size_t>(n) * sizeof(uint32_t);
    std::memset(m_red.get(), 0, bytes);
    std::memset(m_green.get(), 0, bytes);
    std::memset(m_blue.get(), 0, bytes);
}

} // namespace ovra
