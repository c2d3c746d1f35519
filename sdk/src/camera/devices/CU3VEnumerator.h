// CU3VEnumerator: turns the USB3 Vision device nodes ("/dev/u3v[0-9]*") into
// entries of the device list. A node behind a driver of a matching version is
// opened and its bootstrap texts are read through GenCP into an announcement
// image, as a GigE Vision camera would announce itself; a node already listed
// gets its new handle; a node that cannot be used becomes an unusable entry
// that carries the scan's status.
//
// Its reads block for as long as the camera takes (up to the driver's 10 s
// each): the camera API runs it on the thread of the discovery's caller,
// under the operation lock alone, never under the GVCP channel's lock (see
// control/CGvcpChannel.h), so that a GigE Vision camera's heartbeat and
// answers go on meanwhile.
#pragma once

#include "ovra_types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ovra {

class CDevice;
class CDeviceDirectory;

class CU3VEnumerator
{
public:
    // One GenCP read of `length` bytes at `address` of the bootstrap
    // registers (address space 0); false when it failed.
    using ReadBootstrap = std::function<bool(int handle, std::uint64_t address, void* bytes, std::uint32_t length)>;
    // Lists a new entry from its announcement image; null when the list is full.
    using AddEntry = std::function<CDevice*(const std::uint8_t* image, std::size_t size, ovra_DEVICE_TYPE type,
                                            std::uint32_t errorCode)>;

    CU3VEnumerator(const CDeviceDirectory& directory, ReadBootstrap read, AddEntry add);

    // One pass over the device nodes.
    void Enumerate();
    // Reads the six bootstrap texts into the announcement image; false at the
    // first read that fails.
    bool ReadDeviceInfo(int handle, std::uint8_t* image) const;
    // The USB3 Vision entry of the device node, or null.
    CDevice* FindByNode(const std::string& path) const;

private:
    const CDeviceDirectory& m_directory;
    ReadBootstrap m_read;
    AddEntry m_add;
};

} // namespace ovra
