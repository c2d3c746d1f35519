/*
 * Gives the derived demosaics their common parameter-set handling: creation is delegated to the
 * demosaic support code, destruction is a plain delete.
 */
#include "CSimpleDemosaicBase.h"

#include "DemosaicSupport.h"

namespace ovra {

CSimpleDemosaicBase::CSimpleDemosaicBase(const std::string& name) : CAlgorithm(name, name, 4, nullptr)
{}

bool CSimpleDemosaicBase::CreateParams(IParams** params)
{
    return demosaic::CreateDemosaicParams(params);
}

bool CSimpleDemosaicBase::DestroyParams(IParams* params)
{
    delete params;
    return true;
}

} // namespace ovra
