#include "CSimpleSharpenParams.h"

namespace ovra {

namespace {
enum : uint32_t { kSharpenFactor = 1, kBorderType = 2 };
}

CSimpleSharpenParams::CSimpleSharpenParams()
{
    Registers().AddFloat(kSharpenFactor, m_sharpenFactor);
    Registers().AddInt32(kBorderType, m_borderType);
    LoadNodeMap("CSimpleSharpenParams");
    // The set starts with its defaults whatever loading the description did.
    m_sharpenFactor = kDefaultSharpenFactor;
    m_borderType = kDefaultBorderType;
}

CSimpleSharpenParams::~CSimpleSharpenParams() = default;

} // namespace ovra
