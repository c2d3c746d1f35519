#include "CSimpleGamma.h"

#include "CCopyImageBitmap.h"

namespace ovra {

CSimpleGamma::CSimpleGamma(IImageProcAPI* owner)
    : TAlgorithmWithSets<CSimpleGammaParams>("SimpleGamma", "SimpleGamma", 5, owner), m_lut(owner)
{}

bool CSimpleGamma::Execute(const IImageBitmap* input, IImageBitmap* output, const IParams* params, IResults*)
{
    const auto* found = dynamic_cast<const CSimpleGammaParams*>(params);
    if (!found || !input || !output)
        return false;
    if (found->IsIdentity())
        return PassThroughCopier().Execute(input, output, nullptr, nullptr);
    uint32_t pixelType = 0;
    input->GetPixelType(pixelType);
    // The tables are the set's cache, rebuilt here when a value change has
    // freed them: execution writes into the set by design.
    auto* set = const_cast<CSimpleGammaParams*>(found);
    set->BuildLUT(pixelType);
    return m_lut.Execute(input, output, &set->GetLUTTableParams(), nullptr);
}

} // namespace ovra
