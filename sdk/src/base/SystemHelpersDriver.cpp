// Device nodes of the GigE filter driver and the USB3 Vision driver, the ioctl
// calls on them and the USB3 Vision driver's presence and version.
#include "SystemCalls.h"
#include "SystemHelpers.h"

#include <cerrno>
#include <fstream>

#include <fcntl.h>

namespace ovra {
namespace {

const char* const kFilterDriverNode = "/dev/netcamdrv";
const char* const kDeviceDirectory = "/dev";
const char* const kU3VModuleDirectory = "/sys/module/usbcamdrv";
const char* const kU3VVersionFile = "/sys/module/usbcamdrv/version";
const char* const kU3VNumberedNodes = "u3v[0-9]*";
const char* const kU3VNamedNodes = "u3v_*";
const char* const kUnknownVersion = "0.0.0.0";
const char* const kUnknownNamePart = "unknown";

// The version file holds one short line; anything longer is not a version.
constexpr std::size_t kMaxVersionLength = 256;

// Driver handles must not leak into programs the application starts: the
// USB3 Vision driver allows one opener per node.
constexpr int kNodeOpenFlags = O_RDWR | O_CLOEXEC;

bool IoctlSucceeded(DriverHandle handle, unsigned long request, void* argument)
{
    return sys::Ioctl(handle, request, argument) == 0;
}

// Cuts `text` at its first three dots into four parts; missing parts stay
// empty and the fourth part runs to the end of the text.
void SplitVersion(const std::string& text, std::string (&parts)[4])
{
    std::size_t start = 0;
    for (int index = 0; index < 3; ++index) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string::npos) {
            parts[index] = text.substr(start);
            start = text.size();
            for (int rest = index + 1; rest < 4; ++rest)
                parts[rest].clear();
            return;
        }
        parts[index] = text.substr(start, dot - start);
        start = dot + 1;
    }
    parts[3] = text.substr(start);
}

} // namespace

DriverHandle OpenFilterDriver()
{
    const int fd = sys::Open(kFilterDriverNode, kNodeOpenFlags);
    return fd >= 0 ? fd : kInvalidDriverHandle;
}

void CloseDriverHandle(DriverHandle handle)
{
    if (handle != kInvalidDriverHandle)
        sys::Close(handle);
}

bool IsValidDriverHandle(DriverHandle handle)
{
    return handle != kInvalidDriverHandle;
}

DriverHandle InvalidDriverHandle()
{
    return kInvalidDriverHandle;
}

bool IoctlReadWrite(DriverHandle handle, unsigned long request, void* record, std::size_t)
{
    return IoctlSucceeded(handle, request, record);
}

bool IoctlWrite(DriverHandle handle, unsigned long request, void* record, std::size_t)
{
    return IoctlSucceeded(handle, request, record);
}

bool IoctlRead(DriverHandle handle, unsigned long request, void* record, std::size_t)
{
    return IoctlSucceeded(handle, request, record);
}

bool IoctlNone(DriverHandle handle, unsigned long request)
{
    return IoctlSucceeded(handle, request, nullptr);
}

bool IoctlReadWriteEither(DriverHandle handle, unsigned long request, void* first, std::size_t, void* second,
                          std::size_t)
{
    return IoctlSucceeded(handle, request, first ? first : second);
}

bool IoctlEither(DriverHandle handle, unsigned long request, void* first, std::size_t firstSize, void* second,
                 std::size_t secondSize)
{
    return IoctlReadWriteEither(handle, request, first, firstSize, second, secondSize);
}

bool IsU3VDriverLoaded()
{
    return IsDirectory(kU3VModuleDirectory);
}

std::string GetU3VDriverVersion()
{
    std::ifstream file(kU3VVersionFile);
    if (!file.is_open())
        return kUnknownVersion;
    std::string line;
    char c = 0;
    while (line.size() < kMaxVersionLength && file.get(c) && c != '\n')
        line.push_back(c);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

bool VersionMatches(const std::string& version, const std::string& pattern)
{
    std::string versionParts[4];
    std::string patternParts[4];
    SplitVersion(version, versionParts);
    SplitVersion(pattern, patternParts);
    for (int index = 0; index < 4; ++index) {
        if (patternParts[index] != "X" && patternParts[index] != versionParts[index])
            return false;
    }
    return true;
}

std::string GetNodeNamePart(const std::string& path, int index)
{
    std::string rest = path;
    const std::vector<std::string> parts = SplitString(rest, "_");
    if (parts.size() != 4 || index < 0 || index >= 4)
        return kUnknownNamePart;
    return parts[static_cast<std::size_t>(index)];
}

std::string GetNodePidPart(const std::string& path)
{
    return GetNodeNamePart(path, 1);
}

std::string GetNodeVidPart(const std::string& path)
{
    return GetNodeNamePart(path, 2);
}

std::vector<U3VNodeRecord> ListU3VNamedNodes(int status)
{
    std::vector<U3VNodeRecord> nodes;
    for (const std::string& path : ListDirectory(kDeviceDirectory, kU3VNamedNodes)) {
        U3VNodeRecord node;
        node.path = path;
        node.vendorText = "VID_" + GetNodeVidPart(path);
        node.productText = "PID_" + GetNodePidPart(path);
        node.handle = kInvalidDriverHandle;
        node.status = status;
        nodes.push_back(node);
    }
    return nodes;
}

std::vector<U3VNodeRecord> OpenU3VNodes()
{
    std::vector<U3VNodeRecord> nodes;
    for (const std::string& path : ListDirectory(kDeviceDirectory, kU3VNumberedNodes)) {
        const int fd = sys::Open(path.c_str(), kNodeOpenFlags);
        // A node that vanished since the listing is no device any more; one
        // that exists but cannot be opened (already held, no permission) is
        // still reported, without a handle.
        if (fd < 0 && errno == ENOENT)
            continue;
        U3VNodeRecord node;
        node.path = path;
        node.handle = fd >= 0 ? fd : kInvalidDriverHandle;
        node.status = kU3VNodeDriverReady;
        nodes.push_back(node);
    }
    return nodes;
}

std::vector<U3VNodeRecord> ScanU3VNodes(const std::string& pattern)
{
    const std::string version = GetU3VDriverVersion();
    if (!IsDirectory(kU3VModuleDirectory))
        return ListU3VNamedNodes(kU3VNodeDriverNotLoaded);
    if (VersionMatches(version, pattern))
        return OpenU3VNodes();
    return ListU3VNamedNodes(kU3VNodeDriverVersionMismatch);
}

} // namespace ovra
