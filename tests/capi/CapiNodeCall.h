// A node-handle export made on the node of one feature: a row of the C
// interface tests' tables (test_capi_reasons.cpp, test_capi_camera.cpp).
#pragma once

#include <functional>

namespace ovra::test {

struct SNodeCall
{
    const char* what;
    const char* feature;
    std::function<bool(void* node)> call;
};

} // namespace ovra::test
