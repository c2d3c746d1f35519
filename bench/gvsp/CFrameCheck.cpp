#include "CFrameCheck.h"

#include <cstring>

namespace ovra::bench {

bool CFrameCheck::IsExact(const test::SImageGeometry& geometry, uint16_t block, const uint8_t* bytes,
                          std::size_t size)
{
    const auto expectedSize = test::ImageSize(geometry);
    if (bytes == nullptr || !expectedSize || *expectedSize != size || !m_pattern.Prepare(geometry))
        return false;
    m_expected.resize(*expectedSize);
    m_pattern.Render(block, m_expected.data());
    return std::memcmp(bytes, m_expected.data(), m_expected.size()) == 0;
}

} // namespace ovra::bench
