// Lists of nodes and features handed out by nodes and node maps.
#ifndef OVRA_GENAPI_CONTAINER_H
#define OVRA_GENAPI_CONTAINER_H

#include <vector>

namespace GenApi_3_0 {

struct INode;
struct IValue;

using node_vector = std::vector<INode*>;
using value_vector = std::vector<IValue*>;
using NodeList_t = node_vector;
using FeatureList_t = value_vector;

} // namespace GenApi_3_0

#endif
