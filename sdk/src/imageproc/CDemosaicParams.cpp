#include "CDemosaicParams.h"

namespace ovra {

namespace {
enum : uint32_t { kBorderType = 1 };
}

CDemosaicParams::CDemosaicParams()
{
    m_registers.AddInt32(kBorderType, m_borderType);
    LoadNodeMap("CDemosaicParams");
}

CDemosaicParams::~CDemosaicParams() = default;

void CDemosaicParams::Read(void* buffer, int64_t address, int64_t length)
{
    m_registers.Read(buffer, address, length);
}

void CDemosaicParams::Write(const void* buffer, int64_t address, int64_t length)
{
    m_registers.Write(buffer, address, length);
}

const CDemosaicParams* DefaultDemosaicParams()
{
    // Built on first use rather than while the library loads: a missing
    // description must fail one demosaic call, not every program before main.
    // A constructor that throws leaves the static unbuilt, so the next call
    // tries again.
    try {
        static const CDemosaicParams defaults;
        return &defaults;
    } catch (const GenICam::GenericException&) {
        return nullptr;
    }
}

} // namespace ovra
