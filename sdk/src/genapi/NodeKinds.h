// The node kinds of a description, in one table. The kind enumeration, the
// element names the parser takes for nodes, the class a node map makes of
// each kind, its principal interface and its formula count are all made from
// OVRA_GENAPI_NODE_KINDS: a new kind is one row here and its node class. The
// switches over EKind have no default, so a kind that one of them misses
// fails the genapi build (-Werror=switch).
#pragma once

namespace GenApi_3_0 {
namespace detail {

// X(kind, parsed, interface, nodeClass, formulas), one row per kind:
//   kind       EKind enumerator, and the kind's name (SNodeTemplate::kindName)
//   parsed     where the parser finds it: Element = an element of that name
//              where nodes stand (in the description or a Group); Nested =
//              only inside another node (EnumEntry in an Enumeration,
//              StructEntry in a StructReg); Legacy = under each name of
//              OVRA_GENAPI_LEGACY_ELEMENTS
//   interface  the principal interface (EInterfaceType)
//   nodeClass  the class CNodeMap makes for a node of the kind
//   formulas   0; 1 (<Formula>); 2 (<FormulaTo>, <FormulaFrom>)
// The element names are the node elements of the GenICam schemas 1.0 and 1.1
// (group "NodesTemplate").
// clang-format off
#define OVRA_GENAPI_NODE_KINDS(X)                                                     \
    X(Node,          Element, intfIBase,        CPlainNode,         0)               \
    X(Category,      Element, intfICategory,    CCategoryNode,      0)               \
    X(Integer,       Element, intfIInteger,     CIntegerNode,       0)               \
    X(IntReg,        Element, intfIInteger,     CIntRegNode,        0)               \
    X(MaskedIntReg,  Element, intfIInteger,     CIntRegNode,        0)               \
    X(Float,         Element, intfIFloat,       CFloatNode,         0)               \
    X(FloatReg,      Element, intfIFloat,       CFloatRegNode,      0)               \
    X(Boolean,       Element, intfIBoolean,     CBooleanNode,       0)               \
    X(Command,       Element, intfICommand,     CCommandNode,       0)               \
    X(Enumeration,   Element, intfIEnumeration, CEnumerationNode,   0)               \
    X(EnumEntry,     Nested,  intfIEnumEntry,   CEnumEntryNode,     0)               \
    X(String,        Element, intfIString,      CStringNode,        0)               \
    X(StringReg,     Element, intfIString,      CStringRegNode,     0)               \
    X(Register,      Element, intfIRegister,    CPlainRegisterNode, 0)               \
    X(StructEntry,   Nested,  intfIInteger,     CIntRegNode,        0)               \
    X(SwissKnife,    Element, intfIFloat,       CSwissKnifeNode,    1)               \
    X(IntSwissKnife, Element, intfIInteger,     CIntSwissKnifeNode, 1)               \
    X(Converter,     Element, intfIFloat,       CConverterNode,     2)               \
    X(IntConverter,  Element, intfIInteger,     CIntConverterNode,  2)               \
    X(Port,          Element, intfIPort,        CPortNode,          0)               \
    X(Legacy,        Legacy,  intfIBase,        CPlainNode,         0)

// Schema 1.0 leftovers of IIDC cameras: kept as plain nodes of kind Legacy,
// each under its own element name. DcamLock is no element of either schema
// (it names the type of AdvFeatureLock); it is still taken, as it always was.
#define OVRA_GENAPI_LEGACY_ELEMENTS(X) X(ConfRom) X(TextDesc) X(IntKey) X(AdvFeatureLock) X(SmartFeature) X(DcamLock)
// clang-format on

enum class EKind {
#define OVRA_GENAPI_KIND_ENUM(kind, parsed, interface, nodeClass, formulas) kind,
    OVRA_GENAPI_NODE_KINDS(OVRA_GENAPI_KIND_ENUM)
#undef OVRA_GENAPI_KIND_ENUM
};

// The kind's name; a Legacy node keeps its element's name instead.
constexpr const char* KindName(EKind kind)
{
    switch (kind) {
#define OVRA_GENAPI_KIND_NAME(kind, parsed, interface, nodeClass, formulas) \
    case EKind::kind: return #kind;
        OVRA_GENAPI_NODE_KINDS(OVRA_GENAPI_KIND_NAME)
#undef OVRA_GENAPI_KIND_NAME
    }
    return "";
}

// How many formulas a node of the kind has (CDescription's formula slots).
constexpr int FormulaCount(EKind kind)
{
    switch (kind) {
#define OVRA_GENAPI_KIND_FORMULAS(kind, parsed, interface, nodeClass, formulas) \
    case EKind::kind: return formulas;
        OVRA_GENAPI_NODE_KINDS(OVRA_GENAPI_KIND_FORMULAS)
#undef OVRA_GENAPI_KIND_FORMULAS
    }
    return 0;
}

} // namespace detail
} // namespace GenApi_3_0
