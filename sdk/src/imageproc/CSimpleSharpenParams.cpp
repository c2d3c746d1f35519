#include "CSimpleSharpenParams.h"

namespace ovra {

CSimpleSharpenParams::CSimpleSharpenParams()
{
    // The set's register numbers, private to its constructor.
    enum : uint32_t { kSharpenFactor = 1, kBorderType = 2 };
    Registers().AddFloat(kSharpenFactor, m_sharpenFactor);
    Registers().AddInt32(kBorderType, m_borderType);
    LoadNodeMap("CSimpleSharpenParams");
    // The set starts with its defaults whatever loading the description did.
    m_sharpenFactor = kDefaultSharpenFactor;
    m_borderType = kDefaultBorderType;
}

CSimpleSharpenParams::~CSimpleSharpenParams() = default;

} // namespace ovra
