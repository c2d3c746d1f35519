// COpticoreAPI: the camera API object, the spine of the camera side, and a
// facade: the GVCP control channel (control/CGvcpChannel.h: commands,
// retries, acknowledges, heartbeat), the device directory
// (devices/CDeviceDirectory.h) and the image engines with the image wait
// (stream/CImageEngines.h) are classes of their own, each with its own lock.
//
// One worker thread runs the internal tasks strictly in queue order. Public
// operations that talk to a camera hold the operation lock and run their
// attempts on the GVCP channel; how an attempt runs, how its answer ends it,
// and the lock order are written there (control/CGvcpChannel.h).
//
// Events reach the handler through CEventDispatcher (api/CEventDispatcher.h),
// never under a lock of ours: a call's own events on the calling thread
// before it returns, the library's own on the dispatcher's thread. A camera
// call made on the worker or from inside a handler is refused at once
// (false, last error OVRA_ERROR_IN_CALLBACK, with a log event)
// instead of waiting for a thread that waits for it. ExitCameraAPIInstance
// refuses the application's calls that start once it has begun and waits for
// those in progress before it stops the object (api/CCameraCallGate.h; the
// C interface's calls pass that gate); callers in WaitForImage are woken
// first. The stop itself wakes them too and waits until they have left.
#pragma once

#include "ThreadSafety.h"

#include "CFaultHook.h"
#include "CTurnLock.h"
#include "devices/DeviceListTypes.h"
#include "ApiDiagnostics.h"
#include "CLastError.h"
#include "TFunctionRef.h"
#include "devices/CUSB3VisionAPI.h"
#include "control/IGvcpChannelOwner.h"
#include "control/IGvcpCommand.h"
#include "control/PacketInfo.h"
#include "stream/IImageEnginesOwner.h"
#include "CameraApiInstance.h"
#include "IOpticoreAPI.h"
#include "ovra_types.h"

#include <GenApi/PortImpl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

// The API parameter node map, reached through a pointer (GenApi names the
// versioned namespace by an alias, which a declaration cannot open).
namespace GenApi_3_0 {
class CNodeMapRef;
}

namespace ovra {

// The parts behind the facade, and the devices it hands out, are reached
// through pointers: their headers (asio, the control internals, the device
// with its node map) are for the sources that use them, so that a change
// there rebuilds those only.
class CDevice;
class CDeviceDirectory;
class CDiscoveryListing;
class CEventDispatcher;
class CGvcpChannel;
class CImageEngines;
class CSocketRoutes;
class CTaskWorker;
class CTimer;
class CU3VCameras;
struct SOperationOutputs;

class COpticoreAPI : public IOpticoreAPI,
                     public IGvcpCommand,
                     public GenApi::CPortImpl,
                     public CUSB3VisionAPI,
                     private IGvcpChannelOwner,
                     private IImageEnginesOwner
{
public:
    static constexpr const char* kApiVersion = "3.4.2.0";
    static constexpr const char* kApiParametersFile =
        "$(OPTICORE_GENICAM_ROOT_V3_0)/xml/NetcamApi/ApiParametersLinux.xml";

    COpticoreAPI();
    ~COpticoreAPI() override;

    // ---- IOpticoreAPI ----
    bool FindDevice(std::uint32_t ipAddress, double timeout) override;
    void FindAllDevices(double timeout, std::uint8_t flags, ovra_DEVICE_TYPE filter) override;
    void ClearSocketMap() override;
    std::vector<IDevice*> GetAllDevices() override;
    std::vector<IDevice*> GetDeviceByIp(std::uint32_t ipAddress) override;
    IDevice* GetDeviceByMac(std::uint64_t macAddress) override;
    IDevice* GetDeviceBySerialNumber(const std::string& serialNumber) override;
    void SetHeartbeatTime(double seconds) override;
    double GetHeartbeatTime() override;
    bool RegisterCallback(ICallbackEvent* handler) override;
    bool UnregisterCallback() override;
    bool IsUsingKernelDriver() override;
    std::uint16_t GetLastError(bool clear) override;
    std::string GetAPIVersion() override { return kApiVersion; }
    std::uint32_t GetFrameBufferCount() override { return m_frameBufferCount.load(); }
    std::string GetGevDriverVersion() override;
    std::string GetU3VDriverVersion() override;
    INodeInterface GetApiParametersNode(const std::string& name) override;
    INodeInterface GetApiParametersNode(const char* name) override;
    INodeInterface GetApiRootParametersNode() override;
    void DeleteU3VDevice(IDevice* device) override;

    // ---- lifecycle ----
    // Starts the worker and runs the initialisation task on it. Returns once
    // that task has finished: true when the object runs, false when the
    // initialisation failed (GetInitFailure says why; stop the object then).
    bool StartThread();
    void StopThread();
    bool IsRunning() const;
    std::string GetInitFailure() const;

    // The worker (base/CTaskWorker.h): Push queues a task with a future.
    CTaskWorker& Worker() { return *m_worker; }
    // Worker().TryPush: for producers that must never fail (socket, timer
    // and event threads); false when the task was not queued.
    bool TryPush(std::function<void()> task) noexcept override;

    // The last error and this thread's failure reason (api/CLastError.h).
    CLastError& LastError() { return m_lastError; }
    // True, with the last error and a log event saying why, when a camera
    // call must not run on this thread: the worker's, or one inside an event
    // handler (its caller would wait for the thread that waits for it, or
    // re-enter the library from an event).
    bool RefuseOnWorker(const char* operation);

    // Internal timing hook: the length of one attempt and the time-out that
    // replaces a caller's 0. Not part of the exported interface; tests use it
    // to run time-out paths in milliseconds.
    void SetCommandTiming(double retryPeriodSeconds, double defaultTimeoutSeconds);
    double GetRetryPeriod() const;
    double GetDefaultTimeout() const override;

    // ---- IGvcpCommand ----
    std::uint16_t GetNextRequestId() override;
    bool WriteCommandHeader(std::uint8_t* buffer, GVCP_FLAGS flags, std::uint16_t command, std::uint16_t length,
                            std::uint16_t requestId) override;
    bool CheckAcknowledge(const std::uint8_t* buffer, std::size_t size, std::uint16_t answer, std::uint16_t ackId,
                          std::uint32_t senderAddress, std::uint16_t senderPort) override;

    // ---- the API parameter port ----
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;
    std::uint32_t GetGenICamXmlMode() const { return m_descriptionMode.load(); }
    std::string GetCustomXmlFile() const;

    // ---- GVCP operations (queued; see the class comment) ----
    // `status` (may be null): the status of the camera's answer to the
    // claim, when one came.
    bool Connect(CDevice* device, _GEV_STATUS* status = nullptr);
    // The turn of a whole connect (CDevice::Connect): its steps take the
    // operation lock again inside it (CTurnLock lets its holder do so), so no
    // other call or discovery pass runs between them. The wait for it ends at
    // the default time-out: then the lock is not held and the last error is
    // OVRA_ERROR_TIMEOUT.
    std::unique_lock<CTurnLock> TakeConnectTurn();
    // Releases the control channel of a connected device. A GigE Vision
    // device that is not connected (lost, or never connected) holds nothing
    // to release: true at once, nothing sent. One whose address another
    // connected entry has taken is only marked disconnected: a release sent
    // there would end the other's session.
    bool Disconnect(CDevice* device);
    // FindDevice that also hands out the MAC address of the camera that
    // answered (`answeredMac`, may be null; written only on success).
    bool FindDevice(std::uint32_t ipAddress, double timeout, std::uint64_t* answeredMac);
    bool SetRegister(CDevice* device, std::uint32_t address, std::uint32_t value, _GEV_STATUS* status, double timeout,
                     GVCP_FLAGS flags);
    bool GetRegister(const CDevice* device, std::uint32_t address, std::uint32_t* value, _GEV_STATUS* status,
                     double timeout, GVCP_FLAGS flags);
    bool SetRegisterMulti(CDevice* device, std::uint16_t count, const std::uint32_t* addresses,
                          const std::uint32_t* values, std::uint16_t* written, _GEV_STATUS* status, double timeout,
                          GVCP_FLAGS flags);
    // `index` is accepted for symmetry with SetRegisterMulti and never written.
    bool GetRegisterMulti(const CDevice* device, std::uint16_t count, const std::uint32_t* addresses,
                          std::uint32_t* values, std::uint16_t* index, _GEV_STATUS* status, double timeout,
                          GVCP_FLAGS flags);
    // `refusal` (may be null) receives the status a refusing camera gave: the
    // status itself reads GEV_STATUS_ERROR for every failed READMEM.
    bool GetMemory(const CDevice* device, std::uint32_t address, std::uint16_t size, std::uint8_t* data,
                   _GEV_STATUS* status, double timeout, GVCP_FLAGS flags, std::uint16_t* refusal = nullptr);
    bool SetMemory(CDevice* device, std::uint32_t address, std::uint16_t size, const std::uint8_t* data,
                   _GEV_STATUS* status, double timeout, GVCP_FLAGS flags);
    bool SetPacketDelay(CDevice* device, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags);
    bool ForceIpAddress(CDevice* device, std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway,
                        _GEV_STATUS* status, double timeout, GVCP_FLAGS flags);

    // The release of a device's control channel (WRITEREG 0x0A00 = 0, flags 1),
    // built in a local buffer: safe from any thread, sets nothing pending.
    void SendReleaseControl(const CDevice* device, std::uint16_t requestId);
    // Sends a datagram to a camera's GVCP port. When several local interfaces
    // share the camera's subnet and the routing table would pick another one
    // than the interface that heard the camera, it leaves through that
    // interface, from its address and the GVCP set's shared port (where its
    // interface socket hears the answer); otherwise through the GVCP socket
    // set as before. The choice is kept in the camera's socket-map entry
    // (CSocketRoutes::RouteTo): no routing look-up per datagram. Safe from any thread;
    // returns the bytes sent.
    // `viaFirstSocket` (may be null): whether it left through the set's first
    // socket, which then hears the answer.
    std::size_t SendToDevice(std::uint32_t ip, const void* data, std::size_t size, bool* viaFirstSocket = nullptr);
    // Releases the control channel of every connected GigE Vision device.
    void ReleaseControlChannels();

    // ---- the USB3 Vision path (devices/CU3VCameras.h) ----
    CU3VCameras& U3V() { return *m_u3v; }

    // ---- the image engines and the image wait (stream/CImageEngines.h) ----
    CImageEngines& ImageEngines() override { return *m_imageEngines; }

    // Test seams of the heartbeat: the first is called on the heartbeat's
    // thread after each read went out (camera address, request id); the
    // second on the caller of SetHeartbeatTime right after the heartbeat
    // timer took its new period, before anything else of the call. Set both
    // before the heartbeat or the call runs.
    void SetHeartbeatSentHook(std::function<void(std::uint32_t, std::uint16_t)> hook);
    void SetHeartbeatRestartHook(std::function<void(std::uint32_t periodMs)> hook);
    // Test seam of the register and memory operations of a connected device,
    // called on the caller's thread with the operation's name (as
    // RunDeviceOperation has it) twice: before it waits for its turn
    // (`beforeTurn` true), and once its attempts have run and its turn is
    // released, before it returns. Set it before the calls it is for.
    void SetDeviceOperationHook(std::function<void(const char* operation, bool beforeTurn)> hook);
    // Test seam: see CGvcpChannel::SetSocketArrivalHook (a hook that blocks
    // parks the GVCP sockets' threads). Any time.
    void SetSocketArrivalHook(std::function<void()> hook);

    // ---- producers (only queue) ----
    void GVCPPacketRecived();
    void OperationTimeout(unsigned short requestId);
    // The heartbeat timer's tick: one heartbeat pass, sent from the timer's
    // own thread (see CGvcpChannel::HeartbeatPass).
    void Heartbeat();

    // ---- worker-side GVCP state and dispatch ----
    void OnAcknowledge(const std::uint8_t* buffer, std::size_t size, std::uint32_t senderAddress,
                       std::uint16_t senderPort);
    bool SendDiscovery(GVCP_FLAGS flags, std::uint32_t milliseconds);
    // Part of the documented interface of the pending command; the library's
    // own code keeps it in the GVCP channel, callers may rely on these. They
    // take the channel lock, so they must not be called with it held.
    std::int32_t GetPendingCommand() const;
    void SetPendingCommand(std::int32_t kind);

    static std::uint32_t GetRemainingMs(std::chrono::steady_clock::time_point start, double budgetSeconds);
    // The name of an acknowledge's status field.
    static std::string GevStatusText(const std::uint8_t* acknowledge);

    // Raises a log event for the registered handler (CEventDispatcher says
    // where and when it is delivered); false when none is registered. A log
    // raised from inside the handler's own OnLog is dropped instead of
    // feeding itself.
    bool LogMessage(IDevice* device, std::int32_t priority, std::int32_t type, std::int32_t value,
                    const std::string& message, const std::string& source);
    // The fault handler the API installs on the threads, timers and socket
    // sets it owns: a failure one of them caught becomes an error log event
    // "<origin>: <the object's text>". The event is raised on the worker,
    // like every other event: the application's handler never runs on a
    // socket or timer thread, where a queued operation it called could wait
    // for the very thread it holds up. Once the worker has stopped it is
    // raised on the reporting thread. The API must outlive every object that
    // holds the handler.
    CFaultHook::Handler MakeFaultHandler(const char* origin);

    // The local address in the device's subnet that hears it; 0 when none.
    std::uint32_t GetHostAddress(const CDevice* device);
    // Checks a proposed IP configuration for a device: 1 valid, 2 address in
    // use, 3 subnet not reachable from this host, 4 gateway outside the
    // subnet. Never throws.
    std::int32_t IsValidIpMaskGw(const CDevice* device, std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway,
                                 bool skipNetworkChecks);
    // Does a filter driver of this version work with the library ("3.X.X.X")?
    static bool IsDriverVersionCompatible(const std::string& version);
    // Per camera address, the local addresses that heard it: first the one
    // of its first answer, then every adapter address of that moment, then
    // any further one that heard it.
    std::map<std::uint32_t, std::vector<std::uint32_t>> GetSocketMap() const;

    // What discovery answers do to the device list (devices/CDiscoveryListing.h);
    // Listing().Add is where they create devices.
    CDiscoveryListing& Listing() { return *m_listing; }
    // The device list's bounds (see devices/DeviceListTypes.h).
    static constexpr std::size_t kMaxListedDevices = SDeviceListBounds::kMaxListedDevices;
    static constexpr std::size_t kMaxRetiredDevices = SDeviceListBounds::kMaxRetiredDevices;
    static constexpr std::size_t kMaxPassRetirements = SDeviceListBounds::kMaxPassRetirements;
    static constexpr std::size_t kMaxWaitingAnswers = SDeviceListBounds::kMaxWaitingAnswers;
    static constexpr std::size_t kQuietPassAnswers = SDeviceListBounds::kQuietPassAnswers;
    static constexpr std::size_t kQuietRetiredReserve = SDeviceListBounds::kQuietRetiredReserve;
    // Diagnostics for tests and tools (api/ApiDiagnostics.h). Any time for
    // the list's figures; the socket set's only while the object runs (the
    // stop closes the sockets without a lock).
    SApiDiagnostics GetDiagnostics() const;

private:
    // The USB3 Vision path runs its calls with the API's lock, channel and lists.
    friend class CU3VCameras;

    using AttemptRef = TFunctionRef<void(std::uint32_t remainingMs)>;

    // Lifecycle (COpticoreAPI.cpp).
    void ThreadInit();
    void InitSteps();
    void LoadApiNodeMap();
    void StopThreadTask();
    void FinishInit(bool ok, const std::string& failure);
    void LogFault(const std::string& text) noexcept;

    // GVCP operations (COpticoreAPIGvcp.cpp).
    using Clock = std::chrono::steady_clock;
    // Waits for the operation lock until the call's time-out (counted from
    // `callStart`) has passed; false, with OVRA_ERROR_TIMEOUT as the last
    // error, when the turn did not come by then.
    bool TakeTurn(std::unique_lock<CTurnLock>& turn, double timeout, Clock::time_point callStart);
    void ConnectTask(CDevice* device, std::uint32_t ms);
    void DisconnectTask(CDevice* device, std::uint32_t ms);
    void FindDeviceTask(std::uint32_t ipAddress, std::uint32_t ms);
    void FindAllDevicesTask(GVCP_FLAGS flags, std::uint32_t ms);
    bool CheckConnectedDevice(const CDevice* device);
    // The frame of an operation on a connected device: refused on the worker,
    // for a device that is not connected and for arguments that do not hold;
    // otherwise runs the attempts of `body` under the operation lock.
    bool RunDeviceOperation(const char* operation, const CDevice* device, bool argumentsHold, double timeout,
                            const std::shared_ptr<SOperationOutputs>& outputs, AttemptRef body);

    // What the channel's answers cause (COpticoreAPIAcknowledge.cpp).
    void LogError(IDevice* device, const std::string& text) override;
    bool OnDiscoveryAnswer(const std::uint8_t* buffer, std::size_t size, bool directed,
                           const SLocalInterface& heardOn) override;
    void UpdateSocketMap(std::uint32_t sender, std::uint32_t local) override;

    // Devices and events (COpticoreAPIDevices.cpp).
    void NotifyConnection(IDevice* device, bool connected) noexcept override;
    void EndDiscoveryPass() override;
    // SetHeartbeatTime's two steps (COpticoreAPIHeartbeat.cpp): the timer's
    // new period, and the connected cameras' time-out of four periods.
    void RestartHeartbeat(std::uint32_t periodMs);
    void WriteHeartbeatTimeouts(std::uint32_t periodMs);
    // The route kept for the camera (control/CSocketRoutes.h).
    SLocalInterface RouteTo(std::uint32_t camera) override;

    // Held by a public operation throughout; handed out in the order it was
    // asked for, so that no caller that loops starves the others.
    CTurnLock m_operationLock{ELockLevel::Operation, "COpticoreAPI::m_operationLock"};
    mutable COvraMutex m_initLock{ELockLevel::ApiInit, "COpticoreAPI::m_initLock"};
    std::unique_ptr<CTimer> m_heartbeatTimer;
    std::function<void(std::uint32_t)> m_heartbeatRestartHook;    // test seam, set before use
    std::function<void(const char*, bool)> m_deviceOperationHook; // test seam, set before use
    bool m_stopped GUARDED_BY(m_initLock) = false;
    bool m_initDone GUARDED_BY(m_initLock) = false;
    bool m_initFailed GUARDED_BY(m_initLock) = false;
    std::string m_initFailure GUARDED_BY(m_initLock);
    std::condition_variable m_initCondition;
    mutable COvraMutex m_pathLock{ELockLevel::DescriptionPath, "COpticoreAPI::m_pathLock"};
    std::string m_customDescriptionPath GUARDED_BY(m_pathLock);

    // The worker's queue lock is taken under the init lock too (the start
    // queues its task holding it); it is a leaf.
    std::unique_ptr<CTaskWorker> m_worker;

    // The device list and the discovery passes' bookkeeping, under a lock of
    // their own (devices/CDeviceDirectory.h).
    std::unique_ptr<CDeviceDirectory> m_directory;
    // The USB3 Vision path, with the enumeration that lists their nodes there.
    std::unique_ptr<CU3VCameras> m_u3v;
    // Which local addresses heard each camera and how its commands leave,
    // under a lock of its own (control/CSocketRoutes.h).
    std::unique_ptr<CSocketRoutes> m_routes;
    // Discovery answers into the list and the socket map.
    std::unique_ptr<CDiscoveryListing> m_listing;
    // The GVCP control channel, under a lock of its own (control/CGvcpChannel.h).
    std::unique_ptr<CGvcpChannel> m_channel;

    // The handler and the delivery of every event.
    std::unique_ptr<CEventDispatcher> m_events;
    std::unique_ptr<GenApi::CNodeMapRef> m_apiNodeMap;
    // The image engines (started by ThreadInit, destroyed by StopThreadTask)
    // and the image wait, whose waiters are under a lock of their own.
    std::unique_ptr<CImageEngines> m_imageEngines;

    std::atomic<std::uint32_t> m_heartbeatPeriod{1000};
    std::atomic<std::uint32_t> m_defaultPacketDelay{0};
    std::atomic<std::uint32_t> m_frameBufferCount{10};
    std::atomic<std::uint32_t> m_descriptionMode{0};
    CLastError m_lastError;
    std::atomic<bool> m_apiFlagD0B6{false};
    bool m_apiNodeMapLoaded = false; // worker only
};

} // namespace ovra
