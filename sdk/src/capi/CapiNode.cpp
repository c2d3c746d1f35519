// The node exports: typed access to one GenICam feature through its node
// handle (the node-map layer's INode pointer). Each export wraps the handle in
// a local INodeInterface for the length of the call and forwards to the method
// of the same name. The node class itself answers a null handle with its
// neutral values (access mode 5, visibility 99, node type 0, ...), so the
// handle is deliberately not tested here. A node handle may be a camera's,
// whose device an exit of the camera API destroys: every node call passes the
// camera-call gate (CameraGuard), so while the camera API exits the node calls
// answer their neutral values, an algorithm's parameter nodes included (the
// handle does not tell which map it belongs to).
#include "Opticore.h"

#include "INodeInterface.h"
#include "CapiGuard.h"
#include "ovra_node_ops.h"
#include "ReturnBuffers.h"

#include <string>
#include <utility>
#include <vector>

using namespace ovra;

namespace {

INodeInterface Node(void* node)
{
    return INodeInterface(node);
}

// A typed operation's answer, passed on with its reason: a false on a node
// of a kind the operation does not serve (an integer read of a string node)
// leaves OVRA_ERROR_WRONG_NODE_KIND, while a reason the port left below (the
// camera's status, a disconnected device) stays. Runs inside the gate; the
// camera API (behind the instance's lock) is looked up only for a false.
template <class F>
bool NoteKind(F&& operation)
{
    CLastError::StartNodeCall();
    if (std::forward<F>(operation)())
        return true;
    if (CLastError* lastError = GetCameraAPILastError())
        lastError->NoteNodeAnswer(false);
    return false;
}

// A typed operation through the camera-call gate (CameraGuard).
template <class F>
bool TypedCall(void* node, F&& body, const char* operation = __builtin_FUNCTION())
{
    return CameraGuard(
        false, [&] { return NoteKind(body); }, operation, node);
}

// Runs a getter whose output parameter may be null (a caller error): the
// method then writes into a scratch value and only its result is returned.
template <class T, class Method>
bool GetInto(void* node, T* out, Method method, const char* operation = __builtin_FUNCTION())
{
    return TypedCall(
        node,
        [&] {
            T scratch{};
            return (Node(node).*method)(out ? *out : scratch);
        },
        operation);
}

// Result form of a text: the method's text kept in the thread's field.
template <class Method>
const char* KeepText(EReturnString field, void* node, Method method, const char* operation = __builtin_FUNCTION())
{
    return CameraGuard(
        kNoText, [&] { return ReturnBuffers().Keep(field, (Node(node).*method)()); }, operation, node);
}

// Out-parameter form: the field is the method's output, and the out-parameter
// shows the field whatever the method answered.
template <class Method>
bool TextInto(EReturnString field, void* node, const char** out, Method method,
              const char* operation = __builtin_FUNCTION())
{
    return TypedCall(
        node,
        [&] {
            return ReturnBuffers().FillText(field, out, [&](std::string& text) { return (Node(node).*method)(text); });
        },
        operation);
}

// Node lists: the node pointers of the method's list, in the thread's array.
// A failing method, or a call the camera-call gate refuses, answers an empty
// list. A typed list (an enumeration's entries) leaves its reason as the other
// typed calls do; the structure's lists (sub-features, selectors) answer no
// result for a reason to explain.
template <bool kTyped = false, class Method>
bool HandNodes(EReturnNodeList field, void* node, void*** list, uint32_t* count, Method method,
               const char* operation = __builtin_FUNCTION())
{
    const CCameraCall call;
    if (!call.Admitted()) {
        HandNothing(list, count);
        return false;
    }
    const CEventScope exportEvents;
    try {
        std::vector<INodeInterface> nodes;
        const bool ok = kTyped ? NoteKind([&] { return (Node(node).*method)(nodes); }) : (Node(node).*method)(nodes);
        if (!ok)
            nodes.clear();
        TReturnArray<void*>& array = ReturnBuffers().nodeArrays[field];
        array.Refill(nodes, [](const INodeInterface& entry) { return entry.GetHandle(); });
        array.Hand(list, count);
        return ok;
    } catch (...) {
        ReportCapiFailure(operation, node);
        HandNothing(list, count);
        return false;
    }
}

// Text lists: the method fills the thread's string vector, and the text array
// of the same index is refilled from it. A method that fails without writing
// leaves the previous list there; the bool result tells.
template <class Fill>
bool HandTexts(EReturnTextList field, const char*** list, uint32_t* count, Fill fill,
               const char* operation = __builtin_FUNCTION())
{
    const CCameraCall call;
    if (!call.Admitted()) {
        HandNothing(list, count);
        return false;
    }
    const CEventScope exportEvents;
    try {
        CReturnBuffers& buffers = ReturnBuffers();
        const bool ok = fill(buffers.stringVectors[field]);
        buffers.HandTextList(field, list, count);
        return ok;
    } catch (...) {
        ReportCapiFailure(operation, nullptr);
        HandNothing(list, count);
        return false;
    }
}

} // namespace

// ---- exports of one shape, generated -----------------------------------------

// bool ovra_INode_<op>(void* node, <type>* value)
#define OVRA_NODE_GETTERS(X)           \
    OVRA_NODE_VALUE_GETTERS(X)         \
    X(GetRegisterNodeLength, uint64_t) \
    X(GetRegisterNodeAddress, uint64_t)

// bool ovra_INode_<op>(void* node, <type> value)
#define OVRA_NODE_SETTERS(X) OVRA_NODE_VALUE_SETTERS(X)

// <type> ovra_INode_<op>(void* node), with the neutral answer on an exception
#define OVRA_NODE_QUERIES(X)                                       \
    X(GetAccessMode, ovra_ACCESS_MODE, ovra_ACCESS_MODE_UNDEFINED) \
    X(GetVisibility, ovra_VISIBILITY, ovra_VISIBILITY_UNDEFINED)   \
    X(GetNodeType, ovra_NODE_TYPE, ovra_NODE_TYPE_INVALID)         \
    X(GetNameSpace, int, 2)                                        \
    X(GetCachingMode, int, 3)                                      \
    X(GetPollingTime, int64_t, 0)                                  \
    X(IsCachable, bool, false)                                     \
    X(IsStreamable, bool, false)                                   \
    X(IsSelector, bool, false)

// const char* ovra_INode_<op>(void* node)
#define OVRA_NODE_TEXTS(X)                 \
    X(GetToolTip, kStrNodeToolTip)         \
    X(GetDescription, kStrNodeDescription) \
    X(GetDisplayName, kStrNodeDisplayName) \
    X(GetEventID, kStrNodeEventId)

// void ovra_INode_<op>(void* node, void*** list, uint32_t* count)
#define OVRA_NODE_LISTS(X)                         \
    X(GetSubFeatures, kNodesSubFeatures)           \
    X(GetSelectedFeatures, kNodesSelectedFeatures) \
    X(GetSelectingFeatures, kNodesSelectingFeatures)

extern "C" {

#define OVRA_DEFINE_GETTER(op, type)                            \
    OVRA_API bool ovra_INode_##op(void* node, type* value)      \
    {                                                           \
        return GetInto<type>(node, value, &INodeInterface::op); \
    }
// Defines ovra_INode_GetIntegerNodeValue, ovra_INode_GetIntegerNodeMin, ovra_INode_GetIntegerNodeMax,
// ovra_INode_GetIntegerNodeIncrement, ovra_INode_GetIntegerNodeRepresentation, ovra_INode_GetFloatNodeValue,
// ovra_INode_GetFloatNodeMin, ovra_INode_GetFloatNodeMax, ovra_INode_GetFloatNodeIncrement,
// ovra_INode_GetFloatNodeRepresentation, ovra_INode_GetStringNodeMaxLength, ovra_INode_GetBooleanNodeValue,
// ovra_INode_CommandNodeIsDone, ovra_INode_GetRegisterNodeLength, ovra_INode_GetRegisterNodeAddress.
OVRA_NODE_GETTERS(OVRA_DEFINE_GETTER)
#undef OVRA_DEFINE_GETTER

#define OVRA_DEFINE_SETTER(op, type)                                  \
    OVRA_API bool ovra_INode_##op(void* node, type value)             \
    {                                                                 \
        return TypedCall(node, [&] { return Node(node).op(value); }); \
    }
// Defines ovra_INode_SetIntegerNodeValue, ovra_INode_SetFloatNodeValue, ovra_INode_SetBooleanNodeValue.
OVRA_NODE_SETTERS(OVRA_DEFINE_SETTER)
#undef OVRA_DEFINE_SETTER

#define OVRA_DEFINE_QUERY(op, type, neutral)                                \
    OVRA_API type ovra_INode_##op(void* node)                               \
    {                                                                       \
        return CameraGuard<type>(neutral, [&] { return Node(node).op(); }); \
    }
// Defines ovra_INode_GetAccessMode, ovra_INode_GetVisibility, ovra_INode_GetNodeType, ovra_INode_GetNameSpace,
// ovra_INode_GetCachingMode, ovra_INode_GetPollingTime, ovra_INode_IsCachable, ovra_INode_IsStreamable,
// ovra_INode_IsSelector.
OVRA_NODE_QUERIES(OVRA_DEFINE_QUERY)
#undef OVRA_DEFINE_QUERY

#define OVRA_DEFINE_TEXT(op, field)                        \
    OVRA_API const char* ovra_INode_##op(void* node)       \
    {                                                      \
        return KeepText(field, node, &INodeInterface::op); \
    }
// Defines ovra_INode_GetToolTip, ovra_INode_GetDescription, ovra_INode_GetDisplayName, ovra_INode_GetEventID.
OVRA_NODE_TEXTS(OVRA_DEFINE_TEXT)
#undef OVRA_DEFINE_TEXT

#define OVRA_DEFINE_LIST(op, field)                                          \
    OVRA_API void ovra_INode_##op(void* node, void*** list, uint32_t* count) \
    {                                                                        \
        HandNodes(field, node, list, count, &INodeInterface::op);            \
    }
// Defines ovra_INode_GetSubFeatures, ovra_INode_GetSelectedFeatures, ovra_INode_GetSelectingFeatures.
OVRA_NODE_LISTS(OVRA_DEFINE_LIST)
#undef OVRA_DEFINE_LIST

// ---- the others ------------------------------------------------------------------

OVRA_API const char* ovra_INode_GetName(void* node, bool fullQualified)
{
    return CameraGuard(kNoText, [&] { return ReturnBuffers().Keep(kStrNodeName, Node(node).GetName(fullQualified)); });
}

OVRA_API void ovra_INode_InvalidateNode(void* node)
{
    CameraGuardVoid([&] { Node(node).InvalidateNode(); });
}

OVRA_API bool ovra_INode_BeginReadSnapshot(void* node)
{
    return CameraGuard(false, [&] { return Node(node).BeginReadSnapshot(); });
}

OVRA_API void ovra_INode_EndReadSnapshot(void* node)
{
    CameraGuardVoid([&] { Node(node).EndReadSnapshot(); });
}

OVRA_API void ovra_INode_ImposeAccessMode(void* node, ovra_ACCESS_MODE mode)
{
    CameraGuardVoid([&] { Node(node).ImposeAccessMode(mode); });
}

OVRA_API void ovra_INode_ImposeVisibility(void* node, ovra_VISIBILITY visibility)
{
    CameraGuardVoid([&] { Node(node).ImposeVisibility(visibility); });
}

OVRA_API void* ovra_INode_GetAlias(void* node)
{
    return CameraGuard<void*>(nullptr, [&] { return Node(node).GetAlias(); });
}

OVRA_API void ovra_INode_GetPropertyNames(void* node, const char*** list, uint32_t* count)
{
    // No result tells a failure here, so the list starts empty: a null or
    // failing node hands out no names rather than the previous node's.
    HandTexts(kTextNodePropertyNames, list, count, [&](std::vector<std::string>& names) {
        names.clear();
        Node(node).GetPropertyNames(names);
        return true;
    });
}

OVRA_API bool ovra_INode_GetProperty(void* node, const char* name, const char** value, const char** attribute)
{
    return CameraGuard(false, [&] {
        CReturnBuffers& buffers = ReturnBuffers();
        return buffers.FillText(kStrNodePropertyValue, value, [&](std::string& valueText) {
            return buffers.FillText(kStrNodePropertyAttribute, attribute, [&](std::string& attributeText) {
                // A null name is a caller error; it is looked up as no name at all.
                return Node(node).GetProperty(name ? std::string(name) : std::string(), valueText, attributeText);
            });
        });
    });
}

OVRA_API bool ovra_INode_CommandNodeExecute(void* node)
{
    return TypedCall(node, [&] { return Node(node).CommandNodeExecute(); });
}

OVRA_API bool ovra_INode_GetFloatNodeUnit(void* node, const char** unit)
{
    return TextInto(kStrNodeFloatUnit, node, unit, &INodeInterface::GetFloatNodeUnit);
}

OVRA_API bool ovra_INode_GetStringNodeValue(void* node, const char** value)
{
    return TextInto(kStrNodeStringValue, node, value, &INodeInterface::GetStringNodeValue);
}

OVRA_API bool ovra_INode_SetStringNodeValue(void* node, const char* value)
{
    // A null text is a caller error: refused before anything is written.
    if (value == nullptr)
        return false;
    return TypedCall(node, [&] { return Node(node).SetStringNodeValue(std::string(value)); });
}

OVRA_API bool ovra_INode_GetEnumNodeValuesList(void* node, const char*** list, uint32_t* count)
{
    return HandTexts(kTextNodeEnumValues, list, count, [&](std::vector<std::string>& symbolics) {
        symbolics.clear();
        const bool whole = NoteKind([&] { return Node(node).GetEnumNodeValuesList(symbolics); });
        if (!whole)
            symbolics.clear(); // a failed list is empty
        return whole;
    });
}

OVRA_API bool ovra_INode_GetEnumNodeEntriesList(void* node, void*** list, uint32_t* count)
{
    return HandNodes<true>(kNodesEnumEntries, node, list, count, &INodeInterface::GetEnumNodeEntriesList);
}

OVRA_API bool ovra_INode_SetRegisterNodeValue(void* node, const uint8_t* data, uint64_t length)
{
    return TypedCall(node, [&] { return Node(node).SetRegisterNodeValue(data, length); });
}

OVRA_API bool ovra_INode_GetRegisterNodeValue(void* node, uint8_t* data, uint64_t length)
{
    return TypedCall(node, [&] { return Node(node).GetRegisterNodeValue(data, length); });
}

} // extern "C"
