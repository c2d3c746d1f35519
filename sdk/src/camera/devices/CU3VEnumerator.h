// CU3VEnumerator: turns the USB3 Vision device nodes ("/dev/u3v[0-9]*") into
// entries of the device list. A node behind a driver of a matching version is
// opened and its bootstrap texts are read through GenCP into an announcement
// image, as a GigE Vision camera would announce itself; a node already listed
// gets its new handle; a node that cannot be used becomes an unusable entry
// that carries the scan's status.
//
// In two steps. Scan makes every driver request: they block for as long as
// the camera takes (up to the driver's 10 s each), so the camera API runs it
// on the thread of the discovery's caller, under the operation lock alone,
// never under the GVCP channel's lock (see control/CGvcpChannel.h), and a
// GigE Vision camera's heartbeat and answers go on meanwhile. List then
// changes the device list with what the scan found, on the worker, which
// alone adds and removes entries (devices/CDeviceDirectory.h): it makes no
// request that waits for a camera.
#pragma once

#include "SystemHelpers.h"
#include "ovra_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

    // What a scan found. The node handles it holds until List hands them
    // over are closed with it.
    class CFound
    {
    public:
        CFound() = default;
        ~CFound();
        CFound(const CFound&) = delete;
        CFound& operator=(const CFound&) = delete;

    private:
        friend class CU3VEnumerator;
        struct SNode
        {
            U3VNodeRecord node;
            std::array<std::uint8_t, 256> image{}; // the announcement; read for a new usable node
            bool read = false;                     // the texts were read
        };
        std::vector<SNode> m_nodes;
    };

    CU3VEnumerator(const CDeviceDirectory& directory, ReadBootstrap read, AddEntry add);

    // The driver requests of one pass over the device nodes (any thread).
    std::unique_ptr<CFound> Scan() const;
    // Lists what the scan found (the worker).
    void List(CFound& found);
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
