// The node-tree exports: a parameter or result set of an algorithm, seen
// through its node-tree handle (the set's INodeTree part), with its features
// addressed by name. Each export forwards to the INodeTree operation of the
// same name. A null handle answers false or a null node.
#include "Opticore.h"

#include "CapiGuard.h"
#include "ovra_node_ops.h"
#include "ReturnBuffers.h"
#include "INodeTree.h"

#include <string>
#include <vector>

using namespace ovra;

namespace {

// Getters by name: an output parameter that is null (a caller error) is
// replaced by a scratch value, so only the result comes back.
template <class T, class Operation>
bool GetInto(void* tree, const char* name, T* out, Operation method, const char* operation = __builtin_FUNCTION())
{
    return GuardOn<INodeTree>(
        tree, false,
        [&](INodeTree& nodes) {
            T scratch{};
            return (nodes.*method)(CapiText(name), out ? *out : scratch);
        },
        operation);
}

// Out-parameter form of a text: the field is the operation's output, and the
// out-parameter shows the field whatever the operation answered.
template <class Operation>
bool TextInto(EReturnString field, void* tree, const char* name, const char** out, Operation method,
              const char* operation = __builtin_FUNCTION())
{
    return Guard(
        false,
        [&] {
            return ReturnBuffers().FillText(field, out, [&](std::string& text) {
                return tree != nullptr && (static_cast<INodeTree*>(tree)->*method)(CapiText(name), text);
            });
        },
        operation, tree);
}

} // namespace

// bool ovra_INodeTree_<op>(void* nodeTree, const char* name, <type>* value)
#define OVRA_TREE_GETTERS(X) OVRA_NODE_VALUE_GETTERS(X)

// bool ovra_INodeTree_<op>(void* nodeTree, const char* name, <type> value)
#define OVRA_TREE_SETTERS(X) OVRA_NODE_VALUE_SETTERS(X)

// bool ovra_INodeTree_<op>(void* nodeTree, const char* name)
#define OVRA_TREE_BY_NAME(X) \
    X(IsImplemented)         \
    X(IsAvailable)           \
    X(CommandNodeExecute)

extern "C" {

#define OVRA_DEFINE_GETTER(op, type)                                                 \
    OVRA_API bool ovra_INodeTree_##op(void* nodeTree, const char* name, type* value) \
    {                                                                                \
        return GetInto<type>(nodeTree, name, value, &INodeTree::op);                 \
    }
// Defines ovra_INodeTree_GetIntegerNodeValue, ovra_INodeTree_GetIntegerNodeMin, ovra_INodeTree_GetIntegerNodeMax,
// ovra_INodeTree_GetIntegerNodeIncrement, ovra_INodeTree_GetIntegerNodeRepresentation,
// ovra_INodeTree_GetFloatNodeValue, ovra_INodeTree_GetFloatNodeMin, ovra_INodeTree_GetFloatNodeMax,
// ovra_INodeTree_GetFloatNodeIncrement, ovra_INodeTree_GetFloatNodeRepresentation,
// ovra_INodeTree_GetStringNodeMaxLength, ovra_INodeTree_GetBooleanNodeValue, ovra_INodeTree_CommandNodeIsDone.
OVRA_TREE_GETTERS(OVRA_DEFINE_GETTER)
#undef OVRA_DEFINE_GETTER

#define OVRA_DEFINE_SETTER(op, type)                                                                                   \
    OVRA_API bool ovra_INodeTree_##op(void* nodeTree, const char* name, type value)                                    \
    {                                                                                                                  \
        return GuardOn<INodeTree>(nodeTree, false, [&](INodeTree& nodes) { return nodes.op(CapiText(name), value); }); \
    }
// Defines ovra_INodeTree_SetIntegerNodeValue, ovra_INodeTree_SetFloatNodeValue, ovra_INodeTree_SetBooleanNodeValue.
OVRA_TREE_SETTERS(OVRA_DEFINE_SETTER)
#undef OVRA_DEFINE_SETTER

#define OVRA_DEFINE_BY_NAME(op)                                                                                 \
    OVRA_API bool ovra_INodeTree_##op(void* nodeTree, const char* name)                                         \
    {                                                                                                           \
        return GuardOn<INodeTree>(nodeTree, false, [&](INodeTree& nodes) { return nodes.op(CapiText(name)); }); \
    }
// Defines ovra_INodeTree_IsImplemented, ovra_INodeTree_IsAvailable, ovra_INodeTree_CommandNodeExecute.
OVRA_TREE_BY_NAME(OVRA_DEFINE_BY_NAME)
#undef OVRA_DEFINE_BY_NAME

OVRA_API void* ovra_INodeTree_GetNode(void* nodeTree, const char* name)
{
    return GuardOn<INodeTree, void*>(nodeTree, nullptr,
                                     [&](INodeTree& nodes) { return nodes.GetNode(CapiText(name)).GetHandle(); });
}

OVRA_API void* ovra_INodeTree_GetRootNode(void* nodeTree)
{
    return GuardOn<INodeTree, void*>(nodeTree, nullptr,
                                     [](INodeTree& nodes) { return nodes.GetRootNode().GetHandle(); });
}

OVRA_API bool ovra_INodeTree_GetFloatNodeUnit(void* nodeTree, const char* name, const char** unit)
{
    return TextInto(kStrTreeFloatUnit, nodeTree, name, unit, &INodeTree::GetFloatNodeUnit);
}

OVRA_API bool ovra_INodeTree_GetStringNodeValue(void* nodeTree, const char* name, const char** value)
{
    return TextInto(kStrTreeStringValue, nodeTree, name, value, &INodeTree::GetStringNodeValue);
}

OVRA_API bool ovra_INodeTree_SetStringNodeValue(void* nodeTree, const char* name, const char* value)
{
    // A null text is a caller error: refused before anything is written.
    if (value == nullptr)
        return false;
    return GuardOn<INodeTree>(nodeTree, false, [&](INodeTree& nodes) {
        return nodes.SetStringNodeValue(CapiText(name), std::string(value));
    });
}

OVRA_API bool ovra_INodeTree_GetEnumNodeValuesList(void* nodeTree, const char* name, const char*** list,
                                                   uint32_t* count)
{
    // The operation fills the thread's string vector; one that fails without
    // writing leaves the previous list there, and the result tells.
    try {
        CReturnBuffers& buffers = ReturnBuffers();
        const bool ok = nodeTree && static_cast<INodeTree*>(nodeTree)->GetEnumNodeValuesList(
                                        CapiText(name), buffers.stringVectors[kTextTreeEnumValues]);
        buffers.HandTextList(kTextTreeEnumValues, list, count);
        return ok;
    } catch (...) {
        ReportCapiFailure(__func__, nodeTree);
        HandNothing(list, count);
        return false;
    }
}

OVRA_API bool ovra_INodeTree_GetEnumNodeEntriesList(void* nodeTree, const char* name, void*** list, uint32_t* count)
{
    try {
        std::vector<INodeInterface> entries;
        const bool ok = nodeTree && static_cast<INodeTree*>(nodeTree)->GetEnumNodeEntriesList(CapiText(name), entries);
        TReturnArray<void*>& array = ReturnBuffers().nodeArrays[kNodesTreeEnumEntries];
        array.Refill(entries, [](const INodeInterface& entry) { return entry.GetHandle(); });
        array.Hand(list, count);
        return ok;
    } catch (...) {
        ReportCapiFailure(__func__, nodeTree);
        HandNothing(list, count);
        return false;
    }
}

} // extern "C"
