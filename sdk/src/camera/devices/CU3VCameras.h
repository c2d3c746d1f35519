// CU3VCameras: the camera API's USB3 Vision path, beside the enumeration it
// drives (CU3VEnumerator): memory access through the driver's GenCP request,
// connect and disconnect, the device nodes' enumeration, the device-removed
// event and the deletion of an entry, and the streams' stop when the API
// stops. Every driver request here runs on the caller's thread under the
// camera API's operation lock alone, never under the GVCP channel's lock;
// the connection changes, their events and the list's changes run as tasks
// of the API's worker (control/CGvcpChannel.h gives the lock order).
//
// The camera API owns it and reaches it through COpticoreAPI::U3V(); it uses
// the API's operation lock, channel, device list, events, image wait list and
// USB3 Vision image engine, so it lives exactly as long as the API object.
#pragma once

#include "devices/CU3VEnumerator.h"
#include "control/GvcpTypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ovra {

class CDevice;
class COpticoreAPI;
class IDevice;

class CU3VCameras
{
public:
    explicit CU3VCameras(COpticoreAPI& api);
    CU3VCameras(const CU3VCameras&) = delete;
    CU3VCameras& operator=(const CU3VCameras&) = delete;

    // One GenCP read (request 7) on a driver handle; copies `copyLength`
    // bytes of the answer into `buffer`. False when the request fails or the
    // camera answered with an error status, which then goes to `status`
    // (may be null; untouched when no answer came).
    bool ReadMemory(int handle, std::uint32_t flags, std::uint32_t space, std::uint64_t address, std::uint32_t length,
                    void* buffer, std::uint32_t copyLength, _GEV_STATUS* status = nullptr);
    // One GenCP read or write; a write of more than 65,527 bytes is refused
    // unsent. Writes of the SI Control register are logged. `status` as above.
    bool Transfer(int handle, std::uint32_t command, std::uint32_t flags, std::uint32_t space, std::uint64_t address,
                  std::uint32_t length, void* buffer, std::uint32_t copyLength, _GEV_STATUS* status = nullptr);
    // Device memory access under the operation lock only, with the retries
    // of a queued operation. Refused while the device's USB3 Vision part is
    // not open. `status` (may be null): the camera's refusal of the last
    // attempt, GEV_STATUS_SUCCESS when it got no answer.
    bool GetMemory(const CDevice* device, std::uint64_t address, std::uint16_t length, std::uint8_t* data,
                   double timeout, GVCP_FLAGS flags, _GEV_STATUS* status = nullptr);
    bool SetMemory(const CDevice* device, std::uint64_t address, std::uint16_t length, const std::uint8_t* data,
                   double timeout, GVCP_FLAGS flags, _GEV_STATUS* status = nullptr);
    // The 4-byte write of the SI Control register (SIRM offset 4).
    bool WriteStreamEnable(const CDevice* device, std::uint32_t value);

    // Turns the USB3 Vision device nodes into devices (after each discovery
    // pass, on the caller's thread, under the operation lock only; see
    // devices/CU3VEnumerator.h).
    bool Enumerate();
    bool ReadDeviceInfo(int handle, std::uint8_t* image);
    CDevice* FindByNode(const std::string& path);

    // Called by a device's event thread when the driver reports the removal:
    // raises OnU3VDeviceDropped once, on the worker.
    void SignalRemoved(CDevice* device);
    // Takes a USB3 Vision entry out of the list (IOpticoreAPI::DeleteU3VDevice).
    void Delete(IDevice* device);

    // Connect and disconnect of a USB3 Vision device, under the operation
    // lock: the driver's requests run on the caller's thread, the state
    // change and its event on the worker.
    bool Connect(CDevice* device);
    bool Disconnect(CDevice* device);
    // At the API's stop (worker): every streaming camera stops, its queue goes.
    void StopStreams();

private:
    bool RunMemory(const CDevice* device, double timeout, const std::function<bool(int)>& attempt);
    bool ReadBootstrap(int handle, std::uint64_t address, void* bytes, std::uint32_t length);
    void FinishConnection(CDevice* device, bool connected, bool raise);

    COpticoreAPI& m_api;
    CU3VEnumerator m_enumerator;
};

} // namespace ovra
