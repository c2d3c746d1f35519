// CDevice::CStatisticsPort: the statistics of the image path as a register port.
//
// A statistic is a u64 when read and a u32 when written, both in host byte
// order (the statistics descriptions declare little-endian registers).
#include "CDevice.h"

#include "stream/CImageEngines.h"
#include <GenICam/GCException.h>

#include <cstring>

namespace ovra {

namespace {

constexpr std::int64_t kMaxReadBytes = 8;
constexpr std::int64_t kMaxWriteBytes = 4;

} // namespace

void CDevice::CStatisticsPort::Read(void* buffer, int64_t address, int64_t length)
{
    // A statistic holds 8 bytes: a longer register in a statistics
    // description would otherwise be filled from beyond the value, so the
    // read is refused with a RuntimeException (the node map passes it on).
    if (length < 0 || length > kMaxReadBytes)
        GenICam::ExceptionReporter<GenICam::RuntimeException>(CDevice::ExceptionSource, __LINE__)
            .Report("Statistics read of %lld bytes at %llx refused: a statistic holds %lld bytes",
                    static_cast<long long>(length), static_cast<unsigned long long>(address),
                    static_cast<long long>(kMaxReadBytes));
    if (length == 0 || buffer == nullptr)
        return;
    CImageEngines* images = m_owner != nullptr ? m_owner->GetImageEngines() : nullptr;
    const std::uint64_t value = images != nullptr ? images->GetStatistic(m_owner, static_cast<std::uint32_t>(address))
                                                  : 0;
    std::memcpy(buffer, &value, static_cast<std::size_t>(length));
}

void CDevice::CStatisticsPort::Write(const void* buffer, int64_t address, int64_t length)
{
    // A statistic takes a u32: more bytes than that cannot be carried, so the
    // write is refused with a RuntimeException instead of being cut.
    if (length < 0 || length > kMaxWriteBytes)
        GenICam::ExceptionReporter<GenICam::RuntimeException>(CDevice::ExceptionSource, __LINE__)
            .Report("Statistics write of %lld bytes at %llx refused: a statistic takes %lld bytes",
                    static_cast<long long>(length), static_cast<unsigned long long>(address),
                    static_cast<long long>(kMaxWriteBytes));
    if (buffer == nullptr && length > 0)
        return;
    std::uint32_t value = 0; // upper bytes zero when fewer than 4 are given
    if (length > 0)
        std::memcpy(&value, buffer, static_cast<std::size_t>(length));
    CImageEngines* images = m_owner != nullptr ? m_owner->GetImageEngines() : nullptr;
    if (images != nullptr)
        images->SetStatistic(m_owner, static_cast<std::uint32_t>(address), value);
}

} // namespace ovra
