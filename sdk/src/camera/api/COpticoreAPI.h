// COpticoreAPI: the camera API object, the spine of the camera side.
//
// One worker thread runs the internal tasks strictly in queue order. Public
// operations that talk to a camera hold the operation lock and run one attempt
// after the other, up to int(time-out / retry period + 0.5) attempts (at least
// one), each waited for until its own completion. Connect, disconnect,
// discovery and IP configuration queue each attempt as a task of the worker;
// the register and memory operations of a connected device send theirs from
// the caller's thread (a register read is a round trip an application makes
// thousands of times; each thread it passes adds a wake-up to it).
//
// One GVCP command is pending at a time. Its state (the pending command, the
// send buffer, its timer and attempt) is guarded by the pending lock, which
// every task and attempt that touches it holds throughout; a caller's attempt
// builds its command under it and sends it after releasing it. The caller
// then takes the datagrams of the socket that hears the answer itself (the
// socket's thread stands aside meanwhile, see CUdpSocket::TakeHere), so the
// system wakes the caller directly, from the receive it waits in.
// Whichever thread receives the well-formed, successful acknowledge of a
// pending register or memory command completes the attempt there
// (ClaimAnswer); every other datagram goes through the queue to the worker
// as before, and so does every path that raises an event. An attempt ended
// on another thread (its timer, the heartbeat's loss handling) is seen by
// the caller when its receive's wait slice (a millisecond or a clock tick)
// ends. Timers and the command timer pool only queue tasks, through TryPush,
// which never throws.
//
// Results never land in a returned caller's frame: every operation owns its
// output storage (a shared record captured by its tasks), and the worker writes
// into it only while the attempt is still open, under the result lock, at the
// moment it completes the attempt. The caller copies the outputs to its
// pointers after its last attempt.
//
// Lock order, outer to inner: operation lock -> taker lock -> pending lock ->
// result lock -> pool lock; operation lock -> init lock; the request-id lock,
// the device directory's list lock (devices/CDeviceDirectory.h), the socket-map
// lock and the command timer pool's lock are innermost. The image wait list
// (stream/CImageWaitList.h) has a lock of its own, inner to a device's image
// wait mutex, under which no API lock is taken.
// Nothing waits for a socket thread while it holds the pending lock (the
// socket set is stopped without it).
//
// Event handlers called on the worker thread must not call a queued operation:
// such a call is refused at once (false, with a log event) instead of waiting
// for a task that could only run after the handler returns. Calling
// ExitCameraAPIInstance while operations are in flight is misuse: the waiting
// calls end with false, and the object is gone when they return.
#pragma once

#include "CFaultHook.h"
#include "control/CCommandTimerPool.h"
#include "devices/CDevice.h"
#include "devices/DeviceListTypes.h"
#include "CTimer.h"
#include "TFunctionRef.h"
#include "devices/CUSB3VisionAPI.h"
#include "control/GvcpTypes.h"
#include "control/DatagramView.h"
#include "control/IGvcpCommand.h"
#include "control/PacketInfo.h"
#include "control/PendingCommand.h"
#include "stream/IImageEngine.h"
#include "stream/IU3VImageEngine.h"
#include "IOpticoreAPI.h"

#include <GenApi/GenApi.h>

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

namespace ovra {

// The control sockets are reached through pointers: their header brings asio,
// which the users of this one do not need.
class CSocket;
class CUdpSocket;
class CDeviceDirectory;
class CImageWaitList;

class COpticoreAPI : public IOpticoreAPI, public IGvcpCommand, public GenApi::CPortImpl, public CUSB3VisionAPI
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
    bool IsUsingKernelDriver() override { return m_kernelEngineInUse.load(); }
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

    // Queues a callable with its arguments; throws std::runtime_error
    // "enqueue on stopped ThreadPool" once the worker has stopped.
    template <class F, class... Args>
    auto Push(F&& callable, Args&&... args) -> std::future<std::invoke_result_t<F, Args...>>;
    // The non-throwing form for producers that must never fail (socket,
    // timer and event threads): false when the task was not queued.
    bool TryPush(std::function<void()> task) noexcept;

    void SetLastError(int code);

    // Internal timing hook: the length of one attempt and the time-out that
    // replaces a caller's 0. Not part of the exported interface; tests use it
    // to run time-out paths in milliseconds.
    void SetCommandTiming(double retryPeriodSeconds, double defaultTimeoutSeconds);
    double GetRetryPeriod() const { return m_retryPeriod.load(); }
    double GetDefaultTimeout() const { return m_defaultTimeout.load(); }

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
    // (RouteTo): no routing look-up per datagram. Safe from any thread;
    // returns the bytes sent.
    // `viaFirstSocket` (may be null): whether it left through the set's first
    // socket, which then hears the answer.
    std::size_t SendToDevice(std::uint32_t ip, const void* data, std::size_t size, bool* viaFirstSocket = nullptr);
    // Releases the control channel of every connected GigE Vision device.
    void ReleaseControlChannels();

    // ---- the USB3 Vision path (devices/COpticoreAPIU3V.cpp) ----
    // One GenCP read (request 7) on a driver handle; copies `copyLength`
    // bytes of the answer into `buffer`. False when the request fails or the
    // camera answered with an error status.
    bool ReadMemoryU3V(int handle, std::uint32_t flags, std::uint32_t space, std::uint64_t address,
                       std::uint32_t length, void* buffer, std::uint32_t copyLength);
    // One GenCP read or write; a write of more than 65,527 bytes is refused
    // unsent. Writes of the SI Control register are logged.
    bool TransferU3V(int handle, std::uint32_t command, std::uint32_t flags, std::uint32_t space, std::uint64_t address,
                     std::uint32_t length, void* buffer, std::uint32_t copyLength);
    // Device memory access under the operation and result locks, with the
    // retries of a queued operation. Refused while the device's USB3 Vision
    // part is not open.
    bool GetMemoryU3V(const CDevice* device, std::uint64_t address, std::uint16_t length, std::uint8_t* data,
                      double timeout, GVCP_FLAGS flags);
    bool SetMemoryU3V(const CDevice* device, std::uint64_t address, std::uint16_t length, const std::uint8_t* data,
                      double timeout, GVCP_FLAGS flags);
    // The 4-byte write of the SI Control register (SIRM offset 4).
    bool WriteStreamEnableU3V(const CDevice* device, std::uint32_t value);
    // Turns the USB3 Vision device nodes into devices (run by each discovery pass).
    bool EnumerateU3VDevices();
    bool ReadU3VDeviceInfo(int handle, std::uint8_t* image);
    CDevice* FindU3VDeviceByNode(const std::string& path);
    // Called by a device's event thread when the driver reports the removal:
    // raises OnU3VDeviceDropped once, on the worker.
    void SignalDeviceRemoved(CDevice* device);
    // The USB3 Vision image engine; null before ThreadInit and after StopThreadTask.
    IU3VImageEngine* GetU3VImageEngine() const;

    // ---- image-queue forwarding and the image wait (COpticoreAPIImages.cpp) ----
    // Each dispatches on the device's type: USB3 Vision devices go to the
    // USB3 Vision engine, every other type to the GigE image engine under the
    // device's IPv4 address.
    bool GetImageInfo(CDevice* device, _ImageInfo*& record);
    bool PopImage(CDevice* device, _ImageInfo* record);
    bool HoldImage(CDevice* device, _ImageInfo* record);
    void ClearImageBuffer(CDevice* device);
    bool IsBufferEmpty(CDevice* device);
    bool IsBufferFull(CDevice* device);
    std::uint32_t GetPendingImagesCount(CDevice* device);
    bool ResetImageQueue(CDevice* device);
    bool InitImageQueue(CDevice* device, std::uint32_t frameCount, bool ownBuffers);
    bool AddToUserImageQueue(CDevice* device, std::uintptr_t buffer, std::uint32_t size);
    bool AllocateImageBuffers(CDevice* device);
    std::uint64_t GetStatistic(CDevice* device, std::uint32_t address);
    bool SetStatistic(CDevice* device, std::uint32_t address, std::uint32_t value);
    bool WaitForImage(CDevice* device, double timeoutSeconds);
    void AddWaitingDevice(CDevice* device);
    void RemoveWaitingDevice(CDevice* device);
    void ControlPollTimer();
    void ApplyStreamPortRange();
    std::uint16_t GetStreamPort();
    void SetStreamHostAddress(std::uint32_t hostAddress);
    // A received image the device dropped because its geometry fits no
    // buffer: the socket engine counts and logs it with those it dropped.
    void CountRefusedImage(CDevice* device, const std::string& reason);
    // The GigE image engine; null before ThreadInit and after StopThreadTask.
    IImageEngine* GetGevImageEngine() const { return m_gevImageEngine.get(); }
    // Test seam: on the worker thread, stops and destroys the GigE image
    // engine and puts this one (started) in its place. False when the worker
    // no longer runs. Only while no image call is in flight.
    bool ReplaceGevImageEngine(std::unique_ptr<IImageEngine> engine);
    // Diagnostics of the image wait: callers waiting now, and how often the
    // poll timer has been started since construction.
    std::size_t GetWaitingCount() const;
    std::uint64_t GetPollTimerStartCount() const;

    // ---- producers (only queue) ----
    void GVCPPacketRecived();
    void OperationTimeout(unsigned short requestId);
    void Heartbeat();
    void PollImageBuffer();

    // ---- worker-side GVCP state and dispatch ----
    void OnAcknowledge(const std::uint8_t* buffer, std::size_t size, std::uint32_t senderAddress,
                       std::uint16_t senderPort);
    bool SendDiscovery(GVCP_FLAGS flags, std::uint32_t milliseconds);
    // Part of the documented interface of the pending command; the library's
    // own code uses m_pending.kind directly, callers may rely on these. They
    // take the pending lock, so they must not be called with it held.
    std::int32_t GetPendingCommand() const
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        return m_pending.kind;
    }
    void SetPendingCommand(std::int32_t kind)
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        m_pending.kind = kind;
    }

    static std::uint32_t GetRemainingMs(std::chrono::steady_clock::time_point start, double budgetSeconds);
    // The name of an acknowledge's status field.
    static std::string GevStatusText(const std::uint8_t* acknowledge);

    // Delivers a log event to the registered handler; false when none is
    // registered. A log raised from inside the handler's own OnLog on the same
    // thread is dropped instead of recursing.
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

    // Where discovery acknowledges create devices; returns the new device,
    // or null when the list already holds kMaxListedDevices (logged once per
    // discovery pass).
    CDevice* AddDevice(const std::uint8_t* announcement, std::size_t size, ovra_DEVICE_TYPE type,
                       std::uint32_t errorCode);
    // The device list's bounds (see devices/DeviceListTypes.h).
    static constexpr std::size_t kMaxListedDevices = SDeviceListBounds::kMaxListedDevices;
    static constexpr std::size_t kMaxRetiredDevices = SDeviceListBounds::kMaxRetiredDevices;
    static constexpr std::size_t kMaxPassRetirements = SDeviceListBounds::kMaxPassRetirements;
    static constexpr std::size_t kMaxWaitingAnswers = SDeviceListBounds::kMaxWaitingAnswers;
    static constexpr std::size_t kQuietPassAnswers = SDeviceListBounds::kQuietPassAnswers;
    static constexpr std::size_t kQuietRetiredReserve = SDeviceListBounds::kQuietRetiredReserve;
    // Entries that gave way and are kept alive.
    std::size_t GetRetiredDeviceCount() const;
    // Entries listed now; unlike GetAllDevices, hands none of them out.
    std::size_t GetListedDeviceCount() const;

    // Diagnostics: the GVCP socket set's directed port and its receive
    // queues' drops, and how many command timers exist and are armed right
    // now.
    std::uint16_t GetGvcpLocalPort() const;
    // Datagrams the GVCP sockets dropped on arrival at a full receive queue.
    std::uint64_t GetGvcpQueueOverflowCount() const;
    std::size_t GetCommandTimerCount() const { return m_commandTimers->GetTimerCount(); }
    std::size_t GetArmedCommandTimerCount() const { return m_commandTimers->GetArmedCount(); }

private:
    // What an operation hands back to its caller, written by the worker only
    // while an attempt of the operation is open.
    struct SOperationOutputs
    {
        bool statusWritten = false;
        std::uint32_t status = GEV_STATUS_SUCCESS;
        bool valuesWritten = false;
        std::vector<std::uint32_t> values;
        bool bytesWritten = false;
        std::vector<std::uint8_t> bytes;
        bool countWritten = false;
        std::uint16_t count = 0;
        std::uint16_t refusal = 0;     // the status field of a refusing acknowledge
        std::uint64_t answeredMac = 0; // DISCOVERY to one address: who answered

        // Back to a new operation's start; the lists keep their room.
        void Reset()
        {
            statusWritten = false;
            status = GEV_STATUS_SUCCESS;
            valuesWritten = false;
            values.clear();
            bytesWritten = false;
            bytes.clear();
            countWritten = false;
            count = 0;
            refusal = 0;
            answeredMac = 0;
        }
    };
    // One attempt; guarded by the result lock.
    struct SAttempt
    {
        std::shared_ptr<SOperationOutputs> outputs;
        int result = gvcp::kAttemptFailure;
        bool done = false;
        // Set with `done`, for a caller that watches for it without the lock.
        std::atomic<bool> settled{false};
    };
    // How commands reach a camera. `host`: the local address in its subnet
    // that heard it (0 when none); `through`: the interface they leave
    // through when the routing table would choose another one (index 0: the
    // routing table's choice). Recorded with each discovery answer.
    struct SCameraRoute
    {
        bool resolved = false;
        std::uint32_t host = 0;
        SLocalInterface through;
    };
    struct SSocketMapEntry
    {
        std::vector<std::uint32_t> locals; // see GetSocketMap
        SCameraRoute route;
    };
    // The entries an acknowledge belongs to, at most two: every use asks only
    // "none, one, or several?", and a camera that floods answers does not
    // make each one copy the device list.
    // A command built under the pending lock and sent by the caller's own
    // thread after releasing it.
    struct SHeldCommand
    {
        std::array<std::uint8_t, gvcp::kMaxMessageSize> bytes;
        std::size_t size = 0;
        std::uint32_t destination = 0;
        bool viaFirstSocket = false; // sent, through the socket that hears the answer
    };
    // A queued attempt's body, kept by its task; an attempt run on the
    // caller's thread only refers to its body (nothing to copy or allocate).
    using AttemptBody = std::function<void(std::uint32_t remainingMs)>;
    using AttemptRef = TFunctionRef<void(std::uint32_t remainingMs)>;
    using StoreOutputs = TFunctionRef<void(SOperationOutputs&)>;

    // Lifecycle (COpticoreAPI.cpp).
    void RunThread();
    void TaskLoop();
    void ThreadInit();
    void InitSteps();
    void LoadApiNodeMap();
    void StopThreadTask();
    void FinishInit(bool ok, const std::string& failure);
    bool IsWorkerThread() const;
    void LogFault(const std::string& text) noexcept;

    // Public-operation pattern (COpticoreAPIOperation.cpp).
    bool RefuseOnWorker(const char* operation);
    bool RunQueued(double timeout, const std::shared_ptr<SOperationOutputs>& outputs, const AttemptBody& body);
    bool RunOnCaller(double timeout, const std::shared_ptr<SOperationOutputs>& outputs, AttemptRef body);
    // `queued`: the body to queue as the worker's task; null runs `body` on
    // the caller's thread.
    bool RunAttempts(double timeout, const std::shared_ptr<SOperationOutputs>& outputs, AttemptRef body,
                     const AttemptBody* queued);
    // An operation's output record, and an attempt's: each calling thread
    // reuses its own record once nothing else holds it, so that a register
    // read or write allocates none.
    static std::shared_ptr<SOperationOutputs> NewOutputs();
    static std::shared_ptr<SAttempt> NewAttempt(const std::shared_ptr<SOperationOutputs>& outputs);
    // Queues the attempt, or runs it here (with the result lock released
    // meanwhile). False when the worker has stopped.
    bool StartAttempt(const std::shared_ptr<SAttempt>& attempt, AttemptRef body, const AttemptBody* queued,
                      double retryPeriod, std::chrono::steady_clock::time_point until,
                      std::unique_lock<std::mutex>& resultLock);
    // Runs the body under the pending lock; false (and nothing run) once the
    // commands are closed by the stop.
    // `held` (a caller's attempt; null on the worker): the command is kept
    // there and sent after the pending lock is released.
    bool RunAttempt(const std::shared_ptr<SAttempt>& attempt, AttemptRef body, double retryPeriod, SHeldCommand* held);
    // The caller's wait for the answer to its own command: it takes the
    // datagrams of the socket that hears the answer itself until the attempt
    // has ended or `until` has come. False when it could not wait there.
    bool TakeOwnAnswer(const SAttempt& attempt, std::chrono::steady_clock::time_point until, CUdpSocket& socket);
    void CompleteOperation(int result, StoreOutputs store = {});
    void CompleteOpenAttempts(int result);
    static int AttemptCount(double timeoutSeconds, double retryPeriodSeconds);
    static void CopyStatus(const SOperationOutputs& outputs, _GEV_STATUS* status);

    // GVCP commands (COpticoreAPIGvcp.cpp).
    // Records a new pending command of `sender` (null: no entry sends it)
    // under a fresh request id and arms its timer.
    std::uint16_t BeginCommand(std::int32_t kind, const CDevice* sender, std::uint32_t milliseconds);
    // Where a command task writes its payload, behind the header.
    std::uint8_t* CommandPayload();
    // One attempt of the command whose payload (`length` bytes) sits in the
    // send buffer: arms the command timer and records the pending request,
    // writes the header and sends to `destination`, whose acknowledge alone
    // is accepted; the answer belongs to `sender`. False when no timer could
    // be armed: the attempt has then already completed as a failure and
    // nothing was sent.
    bool SendCommandAttempt(std::int32_t kind, const CDevice* sender, std::uint32_t milliseconds,
                            std::uint32_t destination, GVCP_FLAGS flags, std::uint16_t command, std::uint16_t length);
    void CompleteUnacknowledged(GVCP_FLAGS flags, bool storeStatus);
    void RefuseOversize(bool storeStatus);
    void ConnectTask(CDevice* device, std::uint32_t ms);
    void DisconnectTask(CDevice* device, std::uint32_t ms);
    void SetRegisterTask(const CDevice* device, std::uint32_t address, std::uint32_t value, GVCP_FLAGS flags,
                         std::uint32_t ms);
    void GetRegisterTask(const CDevice* device, std::uint32_t address, GVCP_FLAGS flags, std::uint32_t ms);
    // The caller's arrays and bytes are read by its own attempts, on its own
    // thread, before the operation returns: never copied. A count or size
    // beyond one message is refused before anything is read.
    void SetRegisterMultiTask(const CDevice* device, std::uint16_t count, const std::uint32_t* addresses,
                              const std::uint32_t* values, GVCP_FLAGS flags, std::uint32_t ms);
    void GetRegisterMultiTask(const CDevice* device, std::uint16_t count, const std::uint32_t* addresses,
                              GVCP_FLAGS flags, std::uint32_t ms);
    void GetMemoryTask(const CDevice* device, std::uint32_t address, std::uint16_t size, GVCP_FLAGS flags,
                       std::uint32_t ms);
    void SetMemoryTask(const CDevice* device, std::uint32_t address, std::uint16_t size, const std::uint8_t* data,
                       GVCP_FLAGS flags, std::uint32_t ms);
    void FindDeviceTask(std::uint32_t ipAddress, std::uint32_t ms);
    void FindAllDevicesTask(GVCP_FLAGS flags, std::uint32_t ms);
    void ForceIpAddressTask(const CDevice* device, std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway,
                            GVCP_FLAGS flags, std::uint32_t ms);
    bool CheckConnectedDevice(const CDevice* device);
    // The frame of an operation on a connected device: refused on the worker,
    // for a device that is not connected and for arguments that do not hold;
    // otherwise runs the attempts of `body` under the operation lock.
    bool RunDeviceOperation(const char* operation, const CDevice* device, bool argumentsHold, double timeout,
                            const std::shared_ptr<SOperationOutputs>& outputs, AttemptRef body);

    // Receive and dispatch (COpticoreAPIAcknowledge.cpp).
    void GVCPPacketRecivedTask();
    // On a socket's thread, before the datagram is queued: takes and
    // dispatches it when it is the answer that completes the pending
    // register or memory command without an event (see the class comment).
    bool ClaimAnswer(const SDatagramView& datagram, const SLocalInterface& heardOn);
    bool AnswersPendingQuietly(const std::uint8_t* buffer, std::size_t size, std::uint32_t sender, std::uint16_t port);
    void OperationTimeoutTask(std::uint16_t requestId);
    // Acts on the acknowledge of the pending command; what it reports and
    // changes belongs to the device that sent the command.
    void DispatchPending(const std::uint8_t* buffer, std::size_t size, std::uint32_t sender, std::uint16_t port);
    void OnClaimAck(const std::uint8_t* buffer, CDevice* device);
    void OnReleaseAck(CDevice* device);
    void OnStatusAck(const std::uint8_t* buffer, CDevice* reported, const char* failureText);
    void OnReadRegistersAck(const std::uint8_t* buffer, std::size_t size, CDevice* reported);
    void OnWriteRegistersAck(const std::uint8_t* buffer, std::size_t size, CDevice* reported);
    void OnReadMemoryAck(const std::uint8_t* buffer, std::size_t size, CDevice* reported);
    void Report(CDevice* device, const char* text, const std::uint8_t* acknowledge);
    // Logs why an acknowledge does not hold what its command asked for.
    // Whether a READMEM acknowledge answers the address asked; one that
    // answers another is logged.
    bool AnswersAddressAsked(const std::uint8_t* buffer, std::size_t size, CDevice* reported);
    // Whether a FORCEIP acknowledge comes from the camera's old or new address;
    // one from elsewhere is logged.
    bool ComesFromForcedCamera(std::uint32_t sender);
    void ReportMalformed(CDevice* device, const char* acknowledge, const std::string& reason);
    bool OnDiscoveryAck(const std::uint8_t* buffer, std::size_t size);
    void UpdateSocketMap(std::uint32_t sender, std::uint32_t local);

    // Devices and events (COpticoreAPIDevices.cpp).
    void NotifyConnection(IDevice* device, bool connected) noexcept;
    // The entries at the address, in list order; at most `most` of them.
    std::vector<CDevice*> DevicesAt(std::uint32_t ipAddress, std::size_t most = SIZE_MAX) const;
    // The entries an acknowledge from the address belongs to: those at the
    // address that answered the latest discovery, or every entry there when
    // none did; at most two of them.
    SAnsweringDevices DevicesAnsweringAt(std::uint32_t ipAddress) const;
    CDevice* DeviceWithMac(std::uint64_t macAddress) const;
    bool ListAnnouncedDevice(const std::uint8_t* buffer, std::size_t size);
    // Says once per pass that an answer was not listed.
    void LogListFull();
    void EndDiscoveryPass();
    // The connected entries (their handles are the application's, so they
    // stay alive), for the library's own rounds over its cameras.
    std::vector<CDevice*> ConnectedDevices() const;
    // FindAllDevices' start: every entry not connected is off the network
    // until it answers.
    void MarkUnconnectedOffNetwork();
    // At the start of each broadcast pass: entries that gave way are
    // destroyed, flagged entries go, the pass is counted, and the full list
    // may be reported again.
    void BeginDiscoveryPass();
    void ApplyTypeFilter(ovra_DEVICE_TYPE filter);
    void MoveSocketMapEntry(std::uint32_t from, std::uint32_t to);
    // Records how commands reach the camera that has just answered a
    // discovery through `heardOn` (a routing look-up, once per answer).
    void RecordRoute(std::uint32_t camera, std::uint32_t mask, const SLocalInterface& heardOn);
    // The route kept for the camera; a camera with an entry but no route yet
    // gets one the way the commands always chose it, kept from then on.
    SLocalInterface RouteTo(std::uint32_t camera);
    SCameraRoute ResolveRoute(std::uint32_t camera, std::uint32_t host, const SLocalInterface& heardOn) const;
    void PollImageBufferTask();
    void WakeImageWaiters(); // the socket engine made an image ready

    // USB3 Vision (devices/COpticoreAPIU3V.cpp).
    bool RunMemoryU3V(const CDevice* device, double timeout, const std::function<bool(int)>& attempt);
    void ConnectU3VTask(CDevice* device);
    void DisconnectU3VTask(CDevice* device);
    void StopU3VStreams();

    // Heartbeat (COpticoreAPIHeartbeat.cpp).
    bool IsHeartbeatDue();
    void HeartbeatTask();
    void SendHeartbeat(CDevice* device);
    // True when the datagram answers the heartbeat read of a connected entry
    // at the sender's address, found by the read's request id (then handled
    // here: control held, or lost); false for any other datagram.
    bool OnHeartbeatAnswer(const std::uint8_t* buffer, std::size_t size, std::uint32_t sender,
                           std::uint16_t senderPort);
    // The entry at the address whose heartbeat read went out with this id.
    CDevice* DeviceAwaitingHeartbeat(std::uint32_t ipAddress, std::uint16_t requestId) const;
    // Another connected GigE Vision entry at the device's address.
    bool AddressTakenByAnother(const CDevice* device) const;
    void OnHeartbeatLost(CDevice* device, const char* reason);

    std::unique_ptr<CCommandTimerPool> m_commandTimers;
    std::mutex m_operationLock;
    std::mutex m_resultLock;
    std::unique_ptr<CSocket> m_socket;
    mutable std::mutex m_initLock;
    std::unique_ptr<CTimer> m_heartbeatTimer;
    std::mutex m_requestIdLock;
    std::condition_variable m_resultCondition;
    bool m_stopped = false;    // guarded by m_initLock
    bool m_initDone = false;   // guarded by m_initLock
    bool m_initFailed = false; // guarded by m_initLock
    std::string m_initFailure; // guarded by m_initLock
    std::condition_variable m_initCondition;
    mutable std::mutex m_pathLock;
    std::string m_customDescriptionPath; // guarded by m_pathLock

    std::mutex m_poolLock;
    std::condition_variable m_poolCondition;
    std::deque<std::function<void()>> m_tasks; // guarded by m_poolLock
    std::thread m_worker;
    std::atomic<std::thread::id> m_workerId{};
    CFaultHook m_workerFaults; // what a task of TryPush throws
    bool m_poolStop = false;   // guarded by m_poolLock

    // The device list and the discovery passes' bookkeeping, under a lock of
    // their own (devices/CDeviceDirectory.h).
    std::unique_ptr<CDeviceDirectory> m_directory;
    mutable std::mutex m_socketMapLock;
    std::map<std::uint32_t, SSocketMapEntry> m_socketMap; // guarded by m_socketMapLock

    std::atomic<ICallbackEvent*> m_callback{nullptr};
    std::unique_ptr<GenApi::CNodeMapRef> m_apiNodeMap;
    std::unique_ptr<IImageEngine> m_gevImageEngine;    // created by ThreadInit, destroyed by StopThreadTask
    std::unique_ptr<IU3VImageEngine> m_u3vImageEngine; // the same
    // The interface that received the datagram being dispatched (worker only).
    SLocalInterface m_heardOn;

    // The image wait: devices with a caller in WaitForImage and the poll
    // timer, under a lock of their own (stream/CImageWaitList.h).
    std::unique_ptr<CImageWaitList> m_imageWaits;

    // The pending command; guarded by m_pendingLock (see the class comment).
    mutable std::mutex m_pendingLock;
    bool m_commandsClosed = false; // set by the stop: no attempt runs any more
    std::array<std::uint8_t, gvcp::kMaxMessageSize> m_sendBuffer{};
    SPendingCommand m_pending; // which device's command is in flight, and what its answer must hold
    CCommandTimerPool::TimerHandle m_pendingTimer;
    std::shared_ptr<SAttempt> m_currentAttempt; // the attempt being run
    SHeldCommand* m_heldCommand = nullptr;      // where a caller's attempt keeps its command
    // A caller that takes its answer off the socket itself holds the taker
    // lock meanwhile, so the stop waits for it to leave the socket set
    // (m_takingEnds tells it to, seen within one wait slice) before the set
    // goes.
    std::mutex m_takerLock;
    bool m_takingClosed = false; // guarded by m_takerLock
    std::atomic<bool> m_takingEnds{false};
    // Worker only.
    std::array<std::uint8_t, gvcp::kMaxMessageSize> m_receiveBuffer{};
    std::shared_ptr<SAttempt> m_waitingAttempt; // the attempt a caller waits for; guarded by m_resultLock
    std::atomic<bool> m_receiveQueued{false};
    std::chrono::steady_clock::time_point m_lastHeartbeatPass{}; // worker only
    bool m_firstHeartbeatPass = true;                            // worker only

    std::atomic<double> m_defaultTimeout{3.0};
    std::atomic<double> m_retryPeriod{1.0};
    std::atomic<std::uint32_t> m_heartbeatPeriod{1000};
    std::atomic<std::uint32_t> m_defaultPacketDelay{0};
    std::atomic<std::uint32_t> m_frameBufferCount{10};
    std::atomic<std::uint32_t> m_descriptionMode{0};
    std::atomic<std::uint16_t> m_lastError{0};
    std::uint16_t m_requestIdCounter = 0; // guarded by m_requestIdLock
    std::atomic<std::uint16_t> m_firstStreamPort{50000};
    std::atomic<std::uint16_t> m_lastStreamPort{65000};
    std::atomic<bool> m_apiFlagD0B6{false};
    std::atomic<bool> m_kernelEngineInUse{false};
    bool m_apiNodeMapLoaded = false; // worker only
    std::atomic<bool> m_useStreamPortRange{false};
};

template <class F, class... Args>
auto COpticoreAPI::Push(F&& callable, Args&&... args) -> std::future<std::invoke_result_t<F, Args...>>
{
    using Result = std::invoke_result_t<F, Args...>;
    auto task = std::make_shared<std::packaged_task<Result()>>(
        std::bind(std::forward<F>(callable), std::forward<Args>(args)...));
    std::future<Result> future = task->get_future();
    {
        std::lock_guard<std::mutex> lock(m_poolLock);
        if (m_poolStop)
            throw std::runtime_error("enqueue on stopped ThreadPool");
        m_tasks.emplace_back([task] { (*task)(); });
    }
    m_poolCondition.notify_one();
    return future;
}

// Process-wide instance. Init returns false (and leaves no instance) when the
// new object could not be initialised; the reason is kept for the caller.
bool InitCameraAPIInstance();
void ExitCameraAPIInstance();
COpticoreAPI* GetCameraAPIInstance();
std::string GetCameraAPIInitFailure();

} // namespace ovra
