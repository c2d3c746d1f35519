/*
 * Keeps the source of a camera description, either a file name or a copy of the bytes, and parses
 * it when first needed. The parsed form is shared, so several node maps made by one factory use
 * the same description while each has its own nodes.
 */
#include "GenApi/NodeMapFactory.h"

#include "Description.h"
#include "NodeMap.h"
#include "GenICam/GCException.h"

namespace GenApi_3_0 {

CNodeMapFactory::CNodeMapFactory() = default;

CNodeMapFactory::CNodeMapFactory(EContentType, const gcstring& FileName, ECacheUsage_t CacheUsage, bool)
    : m_fileName(FileName), m_fromFile(true), m_cacheUsage(CacheUsage)
{}

CNodeMapFactory::CNodeMapFactory(EContentType, const void* pData, size_t DataSize, ECacheUsage_t CacheUsage, bool)
    : m_cacheUsage(CacheUsage)
{
    // Null or empty input is not refused here; it leaves m_data empty, and Load throws later.
    if (pData && DataSize > 0) {
        const char* bytes = static_cast<const char*>(pData);
        m_data.assign(bytes, bytes + DataSize);
    }
}

CNodeMapFactory::CNodeMapFactory(const CNodeMapFactory&) = default;
CNodeMapFactory& CNodeMapFactory::operator=(const CNodeMapFactory&) = default;
CNodeMapFactory::~CNodeMapFactory() = default;

void CNodeMapFactory::Load()
{
    // Once parsed, the source is not looked at again, which is why the bytes may be released
    // afterwards.
    if (m_description)
        return;
    const bool useCache = m_cacheUsage != CacheUsage_Ignore;
    if (m_fromFile)
        m_description = detail::LoadDescriptionFile(m_fileName, useCache);
    else if (!m_data.empty())
        m_description = detail::LoadDescriptionData(m_data.data(), m_data.size(), useCache);
    else
        RUNTIME_EXCEPTION("Node map factory has no description");
}

bool CNodeMapFactory::IsLoaded()
{
    // Asking triggers the parse, so a factory without a source throws here instead of answering
    // false.
    Load();
    return m_description != nullptr;
}

INodeMap* CNodeMapFactory::CreateNodeMap(const gcstring& DeviceName, bool DoReleaseCameraDescriptionFileData)
{
    Load();
    auto* map = new detail::CNodeMap(m_description, DeviceName);
    if (DoReleaseCameraDescriptionFileData)
        ReleaseCameraDescriptionFileData();
    return map;
}

void CNodeMapFactory::ReleaseCameraDescriptionFileData()
{
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    // If done before the first Load of a factory made from bytes, Load has nothing left to parse
    // and throws.
    std::vector<char>().swap(m_data);
}

void CNodeMapFactory::GetSupportedSchemaVersions(gcstring_vector& SchemaVersions)
{
    SchemaVersions = {"1.0", "1.1"};
}

void CNodeMapFactory::ClearCache()
{
    detail::ClearDescriptionCache();
}

IDestroy* CastToIDestroy(INodeMap* pNodeMap)
{
    // A null map also ends in the exception, since the cast of null is null.
    auto* destroy = dynamic_cast<IDestroy*>(pNodeMap);
    if (!destroy)
        LOGICAL_ERROR_EXCEPTION("Node map cannot be destroyed (no IDestroy)");
    return destroy;
}

} // namespace GenApi_3_0
