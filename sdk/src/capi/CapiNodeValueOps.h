// The typed node-value operations that the node, node-tree and device
// families all export, as X-macro lists: X(operation, value type). Getters
// report through a pointer, setters take the value.
#pragma once

#define OVRA_NODE_VALUE_GETTERS(X)                      \
    X(GetIntegerNodeValue, int64_t)                     \
    X(GetIntegerNodeMin, int64_t)                       \
    X(GetIntegerNodeMax, int64_t)                       \
    X(GetIntegerNodeIncrement, int64_t)                 \
    X(GetIntegerNodeRepresentation, ovra_REPRESENTATION) \
    X(GetFloatNodeValue, double)                        \
    X(GetFloatNodeMin, double)                          \
    X(GetFloatNodeMax, double)                          \
    X(GetFloatNodeIncrement, double)                    \
    X(GetFloatNodeRepresentation, ovra_REPRESENTATION)  \
    X(GetStringNodeMaxLength, int64_t)                  \
    X(GetBooleanNodeValue, bool)                        \
    X(CommandNodeIsDone, bool)

#define OVRA_NODE_VALUE_SETTERS(X)    \
    X(SetIntegerNodeValue, int64_t)   \
    X(SetFloatNodeValue, double)      \
    X(SetBooleanNodeValue, bool)
