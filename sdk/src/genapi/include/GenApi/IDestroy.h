#ifndef OVRA_GENAPI_IDESTROY_H
#define OVRA_GENAPI_IDESTROY_H

namespace GenApi_3_0 {

struct INodeMap;

struct IDestroy
{
    // Releases the object (a node map made by CNodeMapFactory).
    virtual void Destroy() = 0;
    virtual ~IDestroy() = default;
};

// The destroy interface of a node map; throws LogicalErrorException when it has none.
IDestroy* CastToIDestroy(INodeMap* pNodeMap);

} // namespace GenApi_3_0

#endif
