/*
 * Keeps the identity and owner given at construction and supplies the do-nothing factories of an
 * algorithm without sets.
 */
#include "CAlgorithm.h"

namespace ovra {

CAlgorithm::CAlgorithm(const std::string& name, const std::string& description, int32_t classNumber,
                       IImageProcAPI* owner)
    : m_owner(owner), m_name(name), m_description(description), m_class(classNumber)
{}

bool CAlgorithm::CreateParams(IParams** params)
{
    // A null out pointer still counts as success here, whereas detail::CreateSet returns false for
    // it.
    if (params)
        *params = nullptr;
    return true;
}

bool CAlgorithm::DestroyParams(IParams*)
{
    return true;
}

bool CAlgorithm::CreateResults(IResults** results)
{
    if (results)
        *results = nullptr;
    return true;
}

bool CAlgorithm::DestroyResults(IResults*)
{
    return true;
}

} // namespace ovra
