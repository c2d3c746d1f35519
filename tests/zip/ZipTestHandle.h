// An archive of the test builder opened by the reader from memory, closed
// again when the handle goes out of scope.
#pragma once

#include "ZipTestBuilder.h"
#include "zip/ZipReader.h"

#include <cstdint>
#include <memory>

namespace ziptest {

struct HandleCloser
{
    void operator()(ovra::ZipHandle* handle) const
    {
        if (handle != nullptr)
            ovra::ZipClose(handle);
    }
};
using Handle = std::unique_ptr<ovra::ZipHandle, HandleCloser>;

inline Handle OpenMemory(const Archive& archive, const char* password = nullptr)
{
    return Handle(
        ovra::ZipOpenMemory(archive.bytes.data(), static_cast<std::uint32_t>(archive.bytes.size()), password));
}

} // namespace ziptest
