#include "CDemosaicParams.h"

namespace ovra {

CDemosaicParams::CDemosaicParams()
{
    // The set's register numbers, private to its constructor.
    enum : uint32_t { kBorderType = 1 };
    Registers().AddInt32(kBorderType, m_borderType);
    LoadNodeMap("CDemosaicParams");
}

CDemosaicParams::~CDemosaicParams() = default;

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
