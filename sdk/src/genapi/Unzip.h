// Just enough ZIP to read a zipped camera description: the central directory,
// stored or deflated entries, every offset and size checked against the buffer.
#ifndef OVRA_GENAPI_UNZIP_H
#define OVRA_GENAPI_UNZIP_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace GenApi_3_0 {
namespace detail {

bool LooksLikeZip(const char* data, size_t size);
// The description inside: the first entry whose name ends in ".xml" and is no
// resource fork ("__MACOSX/", "._"), or the only entry. Throws RuntimeException
// on a malformed archive, an unsupported method or an entry above the size limit.
std::string ExtractDescriptionFromZip(const char* data, size_t size);

} // namespace detail
} // namespace GenApi_3_0

#endif
