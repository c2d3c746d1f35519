// The seams of ApiSeams.h: one call each on the concrete API or device.
#include "ApiSeams.h"

#include "CTaskWorker.h"
#include "api/CCameraCallGate.h"
#include "api/COpticoreAPI.h"
#include "stream/CImageEngines.h"
#include "stream/IImageEngine.h"
#include "devices/CDevice.h"
#include "devices/CDiscoveryListing.h"

#include <future>

namespace ovra {

// The image engines' test seam (a friend of CImageEngines that only the
// tests define): stops and destroys the GigE image engine on the camera
// API's worker and puts a stand-in (started) in its place. False when the
// worker no longer runs. Only while no image call is in flight.
class CImageEnginesTestAccess
{
public:
    static bool ReplaceGevEngine(CImageEngines& engines, std::unique_ptr<IImageEngine> engine)
    {
        // A null engine is refused here because the task calls Start on it. On the worker's own
        // thread the wait below would block the very thread that has to run the task, and neither
        // would ever go on.
        if (!engine || engines.m_worker.IsOwnThread())
            return false;
        // Declared outside the try so that a refused push and a failed task are told apart by
        // place, though both end in false.
        std::future<void> done;
        try {
            // Capturing by reference holds only because this frame waits on the future: both
            // objects stay alive until the task has run or been dropped. Without that wait the
            // task could move from a parameter that is gone.
            done = engines.m_worker.Push([&engines, &engine] {
                if (engines.m_gevEngine)
                    engines.m_gevEngine->Stop();
                // The order matters: the old engine is stopped first, then released by this
                // assignment, and only then does the new one start, so the two do not run side by
                // side.
                engines.m_gevEngine = std::move(engine);
                engines.m_gevEngine->Start();
            });
        } catch (const std::exception&) {
            return false; // the worker has stopped
        }
        // A stop that overtakes the task drops it unrun: its future then breaks.
        try {
            // A dropped task shows up here as std::future_error, which derives from std::exception
            // and so lands in the same handler as an exception thrown by the task.
            done.get();
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }
};

namespace test {

CDevice* Concrete(IDevice* device)
{
    // The cast is unchecked: a null pointer stays null, but an IDevice that is not a CDevice, such
    // as a test's own mock, gives undefined behaviour. Pass only devices the API itself made.
    return static_cast<CDevice*>(device);
}

void SetCommandTiming(const CTestApi& api, double retryPeriodSeconds, double defaultTimeoutSeconds)
{
    api.Facade().SetCommandTiming(retryPeriodSeconds, defaultTimeoutSeconds);
}

std::unique_lock<CTurnLock> TakeConnectTurn(const CTestApi& api)
{
    // The lock moves out to the caller, who holds the turn until the lock is unlocked or
    // destroyed. If the result is not kept in a variable, the turn is given back at the end of the
    // statement.
    return api.Facade().TakeConnectTurn();
}

bool ApiConnect(const CTestApi& api, IDevice* device, _GEV_STATUS* status)
{
    return api.Facade().Connect(Concrete(device), status);
}

bool ApiDisconnect(const CTestApi& api, IDevice* device)
{
    return api.Facade().Disconnect(Concrete(device));
}

bool ApiGetRegister(const CTestApi& api, IDevice* device, std::uint32_t address, std::uint32_t* value,
                    _GEV_STATUS* status, double timeout, GVCP_FLAGS flags)
{
    return api.Facade().GetRegister(Concrete(device), address, value, status, timeout, flags);
}

std::uint32_t GetHostAddress(const CTestApi& api, IDevice* device)
{
    return api.Facade().GetHostAddress(Concrete(device));
}

std::uint16_t GetStreamPort(const CTestApi& api)
{
    return api.Facade().ImageEngines().GetStreamPort();
}

void SetStreamHostAddress(const CTestApi& api, std::uint32_t hostAddress)
{
    api.Facade().ImageEngines().SetStreamHostAddress(hostAddress);
}

bool ReplaceGevImageEngine(const CTestApi& api, std::unique_ptr<IImageEngine> engine)
{
    return CImageEnginesTestAccess::ReplaceGevEngine(api.Facade().ImageEngines(), std::move(engine));
}

IImageEngine* GetGevImageEngine(const CTestApi& api)
{
    return api.Facade().ImageEngines().GetGevImageEngine();
}

// The record is a reference to the caller's pointer, so the call can set it; the same pointer is
// what PopImage takes to return the image.
bool GetImageInfo(const CTestApi& api, IDevice* device, _ImageInfo*& record)
{
    return api.Facade().ImageEngines().GetImageInfo(Concrete(device), record);
}

bool PopImage(const CTestApi& api, IDevice* device, _ImageInfo* record)
{
    return api.Facade().ImageEngines().PopImage(Concrete(device), record);
}

std::size_t GetWaitingCount(const CTestApi& api)
{
    return api.Facade().ImageEngines().GetWaitingCount();
}

std::uint64_t GetPollTimerStartCount(const CTestApi& api)
{
    return api.Facade().ImageEngines().GetPollTimerStartCount();
}

std::size_t GetProcessApiWaitingCount()
{
    // Asks the process-wide instance, not an object held by a CTestApi, so waits on a fixture's
    // own API have to be read through GetWaitingCount.
    return GetCameraAPIInstance()->ImageEngines().GetWaitingCount();
}

// Nothing here takes the hook out again. Whatever it captures by reference must live as long as
// operations on the process-wide API can still run it, which may be longer than one test.
void SetProcessApiDeviceOperationHook(std::function<void(const char* operation, bool beforeTurn)> hook)
{
    GetCameraAPIInstance()->SetDeviceOperationHook(std::move(hook));
}

void SetDeviceOperationHook(const CTestApi& api, std::function<void(const char* operation, bool beforeTurn)> hook)
{
    api.Facade().SetDeviceOperationHook(std::move(hook));
}

bool CameraCallsClosed()
{
    // A static call without an API object: the gate is asked directly, whichever API a test holds.
    return CCameraCallGate::IsClosed();
}

int CameraCallsInProgress()
{
    return CCameraCallGate::CallsInProgress();
}

void ReadApiPort(const CTestApi& api, void* buffer, std::int64_t address, std::int64_t length)
{
    // The buffer must have room for length bytes; its size is not passed, so nothing here can
    // check it.
    api.Facade().Read(buffer, address, length);
}

void WriteApiPort(const CTestApi& api, const void* buffer, std::int64_t address, std::int64_t length)
{
    api.Facade().Write(buffer, address, length);
}

std::uint32_t GetGenICamXmlMode(const CTestApi& api)
{
    return api.Facade().GetGenICamXmlMode();
}

std::string GetCustomXmlFile(const CTestApi& api)
{
    return api.Facade().GetCustomXmlFile();
}

std::uint64_t GetStatistic(const CTestApi& api, IDevice* device, std::uint32_t address)
{
    return api.Facade().ImageEngines().GetStatistic(Concrete(device), address);
}

// The value written is 32 bits wide while GetStatistic returns 64, so a count above 0xFFFFFFFF can
// be read but not set through this call.
bool SetStatistic(const CTestApi& api, IDevice* device, std::uint32_t address, std::uint32_t value)
{
    return api.Facade().ImageEngines().SetStatistic(Concrete(device), address, value);
}

IDevice* AddDevice(const CTestApi& api, const std::uint8_t* announcement, std::size_t size, ovra_DEVICE_TYPE type,
                   std::uint32_t errorCode)
{
    // Feeds the bytes straight to the listing, so a test can list a device without a search or a
    // camera on the network.
    return api.Facade().Listing().Add(announcement, size, type, errorCode);
}

std::size_t GetRetiredDeviceCount(const CTestApi& api)
{
    // Each count is a separate diagnostics call. A test that compares retired with listed devices
    // must keep the list still between the two, or a device may change sides in between.
    return api.Facade().GetDiagnostics().retiredDevices;
}

std::size_t GetListedDeviceCount(const CTestApi& api)
{
    return api.Facade().GetDiagnostics().listedDevices;
}

CU3VCameras& U3V(const CTestApi& api)
{
    // The reference comes from the facade held at this moment; do not keep it across
    // CTestApi::Start or reset, which destroy that facade.
    return api.Facade().U3V();
}

std::uint64_t GetGvcpQueueOverflowCount(const CTestApi& api)
{
    return api.Facade().GetDiagnostics().gvcpQueueOverflows;
}

void ReadDevicePort(IDevice* device, void* buffer, std::int64_t address, std::int64_t length)
{
    // This and the seams below call a member on the device itself, so the device must not be null:
    // Concrete passes a null on unchanged.
    Concrete(device)->Read(buffer, address, length);
}

int GetHeartbeatRetries(IDevice* device)
{
    return Concrete(device)->GetHeartbeatRetries();
}

void SetHeartbeatRetries(IDevice* device, int retries)
{
    Concrete(device)->SetHeartbeatRetries(retries);
}

void NoteHeartbeatRead(IDevice* device, std::uint16_t requestId)
{
    Concrete(device)->NoteHeartbeatRead(requestId);
}

bool GetWriteMemSupportedFlag(IDevice* device)
{
    return Concrete(device)->GetWriteMemSupportedFlag();
}

bool GetPacketResendSupportedFlag(IDevice* device)
{
    return Concrete(device)->GetPacketResendSupportedFlag();
}

std::int32_t GetByteOrderIndicator(IDevice* device)
{
    return Concrete(device)->GetByteOrderIndicator();
}

std::uint32_t GetImageBufferFrameCount(IDevice* device)
{
    return Concrete(device)->GetImageBufferFrameCount();
}

std::uint32_t GetErrorCode(IDevice* device)
{
    return Concrete(device)->GetErrorCode();
}

CU3VDevice* GetU3VPart(IDevice* device)
{
    return Concrete(device)->GetU3VPart();
}

std::uint16_t GetSchemaVersion(IDevice* device)
{
    return Concrete(device)->GetSchemaVersion();
}

std::string GetDescriptionSource(IDevice* device)
{
    return Concrete(device)->GetDescriptionSource();
}

bool LoadXml(IDevice* device)
{
    return Concrete(device)->LoadXml();
}

} // namespace test
} // namespace ovra
