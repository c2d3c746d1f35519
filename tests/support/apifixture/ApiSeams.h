#pragma once
// The narrow seams into the camera API's and the device's internals that the
// API-level tests share, so that a test needs neither the facade's header nor
// the device's. Each is one call on the concrete object (ApiSeams.cpp); a
// test that is about the facade itself includes "api/COpticoreAPI.h" and
// goes through CTestApi::Facade() instead.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "CTestApi.h"
#include "CTurnLock.h"
#include "OpticoreRecords.h"
#include "control/GvcpTypes.h"

namespace ovra {
class CDevice;
class CU3VCameras;
class CU3VDevice;
class IDevice;
class IImageEngine;
} // namespace ovra

namespace ovra::test {

// The concrete device behind an interface pointer the API handed out, for a
// facade call that takes one (the include of "devices/CDevice.h" is only
// needed to call the device's own members).
CDevice* Concrete(IDevice* device);

// The GVCP attempt period and the default time-out of every command.
void SetCommandTiming(const CTestApi& api, double retryPeriodSeconds, double defaultTimeoutSeconds);

// The turn every camera call and connect step takes, held by the test to
// keep the others waiting.
std::unique_lock<CTurnLock> TakeConnectTurn(const CTestApi& api);

// The API's own connect and disconnect of a device: the GVCP claim and the
// stream's set-up, with no description loaded and none of the connect's
// register writes (IDevice::Connect adds them). A state no application
// reaches: only for the tests of the claim and its routing themselves; every
// other test connects as the application does (CApiTest::ConnectCamera).
bool ApiConnect(const CTestApi& api, IDevice* device, _GEV_STATUS* status = nullptr);
bool ApiDisconnect(const CTestApi& api, IDevice* device);

// The API's own register read, which a device's GetRegister forwards to once
// the device is connected: here also for a device that is not (or no
// longer) connected.
bool ApiGetRegister(const CTestApi& api, IDevice* device, std::uint32_t address, std::uint32_t* value,
                    _GEV_STATUS* status, double timeout, GVCP_FLAGS flags);

// The local address the API reaches the device from.
std::uint32_t GetHostAddress(const CTestApi& api, IDevice* device);

// The socket image engine: its port, the host address it tells cameras, and
// a stand-in in its place.
std::uint16_t GetStreamPort(const CTestApi& api);
void SetStreamHostAddress(const CTestApi& api, std::uint32_t hostAddress);
bool ReplaceGevImageEngine(const CTestApi& api, std::unique_ptr<IImageEngine> engine);
IImageEngine* GetGevImageEngine(const CTestApi& api);

// The API's own image-record calls for a device: the next finished image's
// record and its return.
bool GetImageInfo(const CTestApi& api, IDevice* device, _ImageInfo*& record);
bool PopImage(const CTestApi& api, IDevice* device, _ImageInfo* record);

// The image wait: callers inside WaitForImage and how often the poll timer started.
std::size_t GetWaitingCount(const CTestApi& api);
std::uint64_t GetPollTimerStartCount(const CTestApi& api);
// The same count of the process-wide camera API (the C interface's).
std::size_t GetProcessApiWaitingCount();
// The seam of the register and memory operations of a device
// (COpticoreAPI::SetDeviceOperationHook): runs on the caller's thread before
// the operation waits for its turn (`beforeTurn`), and once its attempts have
// run, before it returns. Of the process-wide camera API, or of `api`.
void SetProcessApiDeviceOperationHook(std::function<void(const char* operation, bool beforeTurn)> hook);
void SetDeviceOperationHook(const CTestApi& api, std::function<void(const char* operation, bool beforeTurn)> hook);
// Whether an exit of the camera API has closed the door of the camera calls
// (api/CCameraCallGate.h), and the calls it admitted that are still inside.
bool CameraCallsClosed();
int CameraCallsInProgress();

// The API parameters' register port (GenApi's Read and Write) and what the
// description registers behind it hold.
void ReadApiPort(const CTestApi& api, void* buffer, std::int64_t address, std::int64_t length);
void WriteApiPort(const CTestApi& api, const void* buffer, std::int64_t address, std::int64_t length);
std::uint32_t GetGenICamXmlMode(const CTestApi& api);
std::string GetCustomXmlFile(const CTestApi& api);

// The device's statistics registers, as the statistics port reads them.
std::uint64_t GetStatistic(const CTestApi& api, IDevice* device, std::uint32_t address);
bool SetStatistic(const CTestApi& api, IDevice* device, std::uint32_t address, std::uint32_t value);

// A device list entry made from a discovery answer's image, as discovery
// makes it (null when the list is full), and the list's bookkeeping.
IDevice* AddDevice(const CTestApi& api, const std::uint8_t* announcement, std::size_t size, ovra_DEVICE_TYPE type,
                   std::uint32_t errorCode);
std::size_t GetRetiredDeviceCount(const CTestApi& api);
std::size_t GetListedDeviceCount(const CTestApi& api);

// The USB3 Vision path behind the API.
CU3VCameras& U3V(const CTestApi& api);

// GVCP datagrams dropped on a full receive queue.
std::uint64_t GetGvcpQueueOverflowCount(const CTestApi& api);

// A read of the device's register port (GenApi's Read), which its features
// read through; it throws on failure as the port does.
void ReadDevicePort(IDevice* device, void* buffer, std::int64_t address, std::int64_t length);

// What the device knows of itself beyond IDevice, read as the library's own
// parts read it (the device's members of the same names).
int GetHeartbeatRetries(IDevice* device);
void SetHeartbeatRetries(IDevice* device, int retries);
// Records a heartbeat read with this request id as on its way.
void NoteHeartbeatRead(IDevice* device, std::uint16_t requestId);
bool GetWriteMemSupportedFlag(IDevice* device);
bool GetPacketResendSupportedFlag(IDevice* device);
std::int32_t GetByteOrderIndicator(IDevice* device);
std::uint32_t GetImageBufferFrameCount(IDevice* device);
std::uint32_t GetErrorCode(IDevice* device);
CU3VDevice* GetU3VPart(IDevice* device);
std::uint16_t GetSchemaVersion(IDevice* device);
std::string GetDescriptionSource(IDevice* device);
// Loads the device's description as its connect does.
bool LoadXml(IDevice* device);

} // namespace ovra::test
