// The table of the registered algorithms, in registry order: index, names,
// class number, whether the API is the owner, and how to build the object.
//
// Every row has its factory. Adding an algorithm means a new row in
// AlgorithmRegistry.cpp (Make<CTheAlgorithm>, with its header included), the
// count below, and its parameter descriptions under sdk/xml/ImageProcApi/.
#ifndef OVRA_IMAGEPROC_ALGORITHMREGISTRY_H
#define OVRA_IMAGEPROC_ALGORITHMREGISTRY_H

#include "IAlgorithm.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ovra {

class IImageProcAPI;

using AlgorithmFactory = std::unique_ptr<IAlgorithm> (*)(IImageProcAPI* owner);

struct SAlgorithmRow
{
    uint32_t index;
    const char* name;        // what GetName returns
    const char* description; // what GetDescription returns
    const char* alias;       // the lower-case look-up name, or null
    int32_t classNumber;
    bool owned; // built with the API as its owner
    AlgorithmFactory create;
};

constexpr size_t kRegistrySize = 24;

// The kRegistrySize rows in index order.
const SAlgorithmRow* AlgorithmRegistryRows();

} // namespace ovra

#endif
