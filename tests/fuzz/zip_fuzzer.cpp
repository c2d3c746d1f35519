// Fuzz target: open any bytes as a ZIP archive from memory and walk it the
// way the description loaders do, plus the reader's other read paths:
// entry information, search by name, extraction in small and large chunks,
// and the zipped-description unpacking of the GenICam layer. Results are
// ignored; only crashes, overruns and hangs count.
#include "zip/ZipReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kMaxEntries = 16;
constexpr std::uint32_t kMaxExtract = 1u << 20;

void ExtractInChunks(ovra::ZipHandle* handle, std::int32_t index, std::uint32_t size, std::uint32_t chunk)
{
    std::vector<std::uint8_t> buffer(chunk);
    std::uint32_t total = 0;
    for (;;) {
        const ovra::ZipResult result = ovra::ZipExtractEntry(handle, index, buffer.data(), chunk);
        if (result != ovra::ZR_MORE)
            break;
        total += chunk;
        if (total > size)
            __builtin_trap(); // more data than the entry declares
        if (total >= kMaxExtract)
            break;
    }
}

void WalkArchive(ovra::ZipHandle* handle)
{
    ovra::ZipEntryInfo info;
    if (ovra::ZipGetEntry(handle, -1, &info) != ovra::ZR_OK)
        return;
    const std::int32_t count = info.index < kMaxEntries ? info.index : kMaxEntries;
    for (std::int32_t i = 0; i < count; ++i) {
        if (ovra::ZipGetEntry(handle, i, &info) != ovra::ZR_OK)
            continue;
        const std::uint32_t size = info.uncompressedSize < kMaxExtract ? info.uncompressedSize : kMaxExtract;
        std::vector<std::uint8_t> whole(size);
        ovra::ZipExtractEntry(handle, i, whole.data(), size);
        ExtractInChunks(handle, i, info.uncompressedSize, 7);
        std::int32_t found = 0;
        ovra::ZipFindEntry(handle, info.name, true, &found, &info);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    // The first byte chooses whether a password is given, so that both
    // decryption paths are reached.
    const char* password = (size > 0 && (data[0] & 1)) ? "secret" : nullptr;
    ovra::ZipHandle* handle = ovra::ZipOpenMemory(data, static_cast<std::uint32_t>(size), password);
    if (handle == nullptr)
        return 0;
    WalkArchive(handle);
    ovra::ZipClose(handle);
    // The GenICam layer's road: choose the description entry, unpack it whole.
    std::string description;
    if (ovra::ZipExtractDescription(data, size, kMaxExtract, &description) == ovra::ZR_OK &&
        description.size() > kMaxExtract)
        __builtin_trap(); // more than the cap allows
    char text[64];
    ovra::ZipResultText(ovra::ZR_RECENT, text, sizeof text);
    return 0;
}
