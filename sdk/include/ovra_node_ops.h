/*
 * ovra_node_ops.h: the typed node-value operations that the node, node-tree
 * and device families all have, as X-macro lists X(operation, value type).
 * The C interface's exports and the C++ wrapper classes (OpticoreInterfaces.h)
 * are both made from these lists, so an operation is added in one place.
 * Getters report through a pointer (a reference in the wrappers), setters
 * take the value.
 */
#ifndef OVRA_NODE_OPS_H
#define OVRA_NODE_OPS_H

#define OVRA_NODE_VALUE_GETTERS(X)                       \
    X(GetIntegerNodeValue, int64_t)                      \
    X(GetIntegerNodeMin, int64_t)                        \
    X(GetIntegerNodeMax, int64_t)                        \
    X(GetIntegerNodeIncrement, int64_t)                  \
    X(GetIntegerNodeRepresentation, ovra_REPRESENTATION) \
    X(GetFloatNodeValue, double)                         \
    X(GetFloatNodeMin, double)                           \
    X(GetFloatNodeMax, double)                           \
    X(GetFloatNodeIncrement, double)                     \
    X(GetFloatNodeRepresentation, ovra_REPRESENTATION)   \
    X(GetStringNodeMaxLength, int64_t)                   \
    X(GetBooleanNodeValue, bool)                         \
    X(CommandNodeIsDone, bool)

#define OVRA_NODE_VALUE_SETTERS(X)  \
    X(SetIntegerNodeValue, int64_t) \
    X(SetFloatNodeValue, double)    \
    X(SetBooleanNodeValue, bool)

#endif /* OVRA_NODE_OPS_H */
