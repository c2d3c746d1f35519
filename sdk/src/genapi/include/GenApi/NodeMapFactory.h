// Creates node maps from a description: a file (with $(VAR) expanded from the
// environment) or text in memory, plain or zipped XML, found out from the content.
#ifndef OVRA_GENAPI_NODEMAPFACTORY_H
#define OVRA_GENAPI_NODEMAPFACTORY_H

#include "GenApi/INodeMap.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace GenApi_3_0 {

namespace detail {
class CDescription;
}

class CNodeMapFactory
{
public:
    CNodeMapFactory();
    CNodeMapFactory(EContentType ContentType, const gcstring& FileName, ECacheUsage_t CacheUsage = CacheUsage_Automatic,
                    bool SuppressStrings = false);
    // The data is copied; trailing blanks and NULs after the document are ignored.
    CNodeMapFactory(EContentType ContentType, const void* pData, size_t DataSize,
                    ECacheUsage_t CacheUsage = CacheUsage_Automatic, bool SuppressStrings = false);
    CNodeMapFactory(const CNodeMapFactory&);
    CNodeMapFactory& operator=(const CNodeMapFactory&);
    ~CNodeMapFactory();

    // A fresh map (own values, caches and port bindings) over the parsed description,
    // which is parsed at most once per process for the same content. Throws on any fault.
    INodeMap* CreateNodeMap(const gcstring& DeviceName = "Device", bool DoReleaseCameraDescriptionFileData = true);
    // Parses now (CreateNodeMap does it on demand); true when a description is ready.
    bool IsLoaded();
    void ReleaseCameraDescriptionFileData();

    static void GetSupportedSchemaVersions(gcstring_vector& SchemaVersions);
    // Forgets every parsed description kept by the process.
    static void ClearCache();

private:
    void Load();

    gcstring m_fileName;
    std::vector<char> m_data;
    bool m_fromFile = false;
    ECacheUsage_t m_cacheUsage = CacheUsage_Automatic;
    std::shared_ptr<const detail::CDescription> m_description;
};

} // namespace GenApi_3_0

#endif
