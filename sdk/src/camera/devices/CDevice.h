// CDevice: the library's object for one camera. The camera API creates it
// from the camera's discovery acknowledge (or a USB3 Vision announcement in
// the same 256-byte layout) and owns it for the rest of its life.
//
// The device is also the register port of its camera's node map and carries
// a second port, CStatisticsPort, for the statistics node map of the image
// path.
//
// Sources, by concern:
//   CDevice.cpp            construction, identity, IP configuration, forwarding
//   CDeviceMemory.cpp      register queries, memory path and the node-map port
//   CDeviceNodes.cpp       node look-ups and the typed node-value family
//   CDeviceStatistics.cpp  CStatisticsPort
//   CDeviceXml.cpp         locating and loading the camera's description
//   CDeviceConnect.cpp     connect, disconnect, packet-size search, statistics step
//   CDeviceImages.cpp      image hand-over and the acquisition hook
//   CDeviceQueue.cpp       image-queue operations forwarded to the camera API
//
// Threads: the identity fields are written on the camera API's worker thread
// (creation, discovery updates, FORCEIP) and guarded by the device's own lock,
// because callers read them concurrently; the state flags are atomics, since
// the worker, event threads and callers all change or read them.
#pragma once

#include "ThreadSafety.h"

#include "IDevice.h"
#include "devices/DeviceImageState.h"

#include "GenApi/NodeMapRef.h"
#include "GenApi/PortImpl.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct _ImageInfo; // OpticoreRecords.h

namespace ovra {

class COpticoreAPI;
class CImageEngines;
class CImageInfo;
class CNodeMapHold;
class CU3VDevice;
class CUdpSocket;

class CDevice : public IDevice, public GenApi::CPortImpl, public GenApi::IPortReadBatch
{
public:
    // Name the device's port exceptions carry as their source.
    static constexpr const char* ExceptionSource = "CDevice";

    // The statistics of the image path as a register port: reads give up to
    // 8 bytes of a statistic, writes take up to 4.
    class CStatisticsPort : public GenApi::CPortImpl
    {
    public:
        explicit CStatisticsPort(CDevice* owner) : m_owner(owner) {}
        GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
        ~CStatisticsPort() override = default;
        void Read(void* buffer, int64_t address, int64_t length) override;
        void Write(const void* buffer, int64_t address, int64_t length) override;

    private:
        CDevice* m_owner;
    };

    // The announcement is the 256-byte DISCOVERY_ACK image (big-endian numeric
    // fields, raw text from offset 80). A shorter image leaves the missing
    // fields zero.
    CDevice(COpticoreAPI* owner, const std::uint8_t* announcement, std::size_t size);
    ~CDevice() override;

    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // IDevice: state and identity.
    ovra_DEVICE_TYPE GetDeviceType() const override { return m_deviceType.load(); }
    bool IsU3VDevice() const override;
    std::uint32_t GetIpAddress() const override;
    std::uint32_t GetSubnetMask() const override;
    std::uint32_t GetGateway() const override;
    std::uint64_t GetMacAddress() const override;
    std::uint32_t GetVersion() const override;
    bool IsBigEndianDevice() const override;
    std::uint32_t GetCharacterSet() const override;
    std::uint32_t GetSupportedIpConfiguration() const override;
    std::uint32_t GetEnabledIpConfiguration() const override;
    bool SetIpConfiguration(std::uint8_t bits) override;
    std::string GetManufacturerName() const override;
    std::string GetModelName() const override;
    std::string GetDeviceVersion() const override;
    std::string GetManufacturerSpecificInfo() const override;
    std::string GetSerialNumber() const override;
    std::string GetUserDefinedName() const override;
    bool SetUserDefinedName(const std::string& name) override;
    bool ForceIpAddress(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway, _GEV_STATUS* status,
                        double timeout, GVCP_FLAGS flags) override;

    // IDevice: connection (CDeviceConnect.cpp, except the flags).
    bool Connect() override;
    void Disconnect() override;
    bool IsConnected() const override { return m_connected.load(); }
    bool IsSameSubnet() const override;
    std::int32_t IsValidIpMaskGw(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway,
                                 bool checkOwnSubnet) override;
    bool IsOnNetwork() const override { return m_onNetwork.load(); }

    // A feature's register or memory access through the node map's port
    // failed: the camera's status becomes the camera API's last error, or
    // OVRA_ERROR_NO_ANSWER when the camera sent none; a call that already
    // set its reason (a missed turn, a refusal inside a handler, a device
    // not connected: CLastError::ReasonSet) keeps it.
    void NoteAccessFailure(_GEV_STATUS status);
    // True, with OVRA_ERROR_DISCONNECTED as the reason of the call, when the
    // device is not connected: a register, memory or feature call sends
    // nothing then.
    bool RefuseUnconnected();
    // A by-name node operation found no node of that name: the reason
    // (OVRA_ERROR_NO_SUCH_NODE) for the caller.
    void NoteMissingNode() const;
    // The node a by-name call acts on, with a share of its map that keeps the
    // map alive for the call's length (a connect on another thread may put a
    // newly loaded map in the device's place meanwhile): no node, with the
    // reason for the caller (OVRA_ERROR_DISCONNECTED, OVRA_ERROR_NO_SUCH_NODE),
    // when the device is not connected or has no node of that name. Starts
    // the call with no reason set.
    struct SCallNode
    {
        GenApi::CNodeMapRef map{"Device"};
        INodeInterface node;
    };
    SCallNode NodeForCall(const std::string& name) const;
    // GetNode for an application's call: a missing node leaves
    // OVRA_ERROR_NO_SUCH_NODE, and a device that has no description because
    // it was never connected OVRA_ERROR_DISCONNECTED.
    INodeInterface GetNodeForCaller(const std::string& name);
    // Passes a by-name call's answer on; a false of a call the node's kind
    // does not serve leaves OVRA_ERROR_WRONG_NODE_KIND unless a reason is set.
    bool NoteNodeAnswer(bool answer) const;

    // GetMemory of a GigE Vision camera that also tells why it failed:
    // `reason` receives the status a refusing camera gave, GEV_STATUS_ERROR
    // for an answer that did not hold what was asked, and GEV_STATUS_SUCCESS
    // when no answer came (or the device is not connected).
    bool GetMemoryWithReason(std::uint32_t address, std::uint16_t length, std::uint8_t* data, double timeout,
                             GVCP_FLAGS flags, _GEV_STATUS& reason);

    // IDevice: registers and memory.
    bool SetRegister(std::uint32_t address, std::uint32_t value, _GEV_STATUS* status, double timeout,
                     GVCP_FLAGS flags) override;
    bool SetRegisterMulti(std::uint16_t count, const std::uint32_t* addresses, const std::uint32_t* values,
                          std::uint16_t* index, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags) override;
    bool GetRegister(std::uint32_t address, std::uint32_t* value, _GEV_STATUS* status, double timeout,
                     GVCP_FLAGS flags) override;
    bool GetRegisterMulti(std::uint16_t count, const std::uint32_t* addresses, std::uint32_t* values,
                          std::uint16_t* index, _GEV_STATUS* status, double timeout, GVCP_FLAGS flags) override;
    bool GetMemory(std::uint32_t address, std::uint16_t length, std::uint8_t* data, _GEV_STATUS* status, double timeout,
                   GVCP_FLAGS flags) override;
    bool SetMemory(std::uint32_t address, std::uint16_t length, const std::uint8_t* data, _GEV_STATUS* status,
                   double timeout, GVCP_FLAGS flags) override;
    bool GetMemoryU3V(std::uint64_t address, std::uint16_t length, std::uint8_t* data, _GEV_STATUS* status,
                      double timeout, GVCP_FLAGS flags) override;
    bool SetMemoryU3V(std::uint64_t address, std::uint16_t length, const std::uint8_t* data, _GEV_STATUS* status,
                      double timeout, GVCP_FLAGS flags) override;

    // IDevice: images (CDeviceImages.cpp, except the plain forwards).
    bool WaitForImage(double timeoutSeconds) override;
    bool GetImageInfo(IImageInfo** info) override;
    bool PopImage(IImageInfo* info) override;
    bool HoldImage(IImageInfo* info) override;
    bool ClearImageBuffer() override;
    bool IsBufferEmpty() override;
    bool IsBufferFull() override;
    bool SetImageBufferFrameCount(std::uint32_t count) override;
    std::uint32_t GetPendingImagesCount() override;

    // IDevice: features (CDeviceNodes.cpp).
    INodeInterface GetNode(const std::string& name) override;
    INodeInterface GetNode(const std::string& name) const override;
    INodeInterface GetRootNode() override;
    bool IsImplemented(const std::string& name) override;
    bool IsAvailable(const std::string& name) override;
    bool GetIntegerNodeValue(const std::string& name, std::int64_t& value) const override;
    bool SetIntegerNodeValue(const std::string& name, std::int64_t value) override;
    bool GetIntegerNodeMin(const std::string& name, std::int64_t& value) const override;
    bool GetIntegerNodeMax(const std::string& name, std::int64_t& value) const override;
    bool GetIntegerNodeIncrement(const std::string& name, std::int64_t& value) const override;
    bool GetIntegerNodeRepresentation(const std::string& name, ovra_REPRESENTATION& value) const override;
    bool GetFloatNodeValue(const std::string& name, double& value) const override;
    bool SetFloatNodeValue(const std::string& name, double value) override;
    bool GetFloatNodeMin(const std::string& name, double& value) const override;
    bool GetFloatNodeMax(const std::string& name, double& value) const override;
    bool GetFloatNodeIncrement(const std::string& name, double& value) const override;
    bool GetFloatNodeUnit(const std::string& name, std::string& unit) const override;
    bool GetFloatNodeRepresentation(const std::string& name, ovra_REPRESENTATION& value) const override;
    bool GetEnumNodeValuesList(const std::string& name, std::vector<std::string>& symbolics) const override;
    bool GetEnumNodeEntriesList(const std::string& name, std::vector<INodeInterface>& entries) const override;
    bool GetStringNodeValue(const std::string& name, std::string& value) const override;
    bool SetStringNodeValue(const std::string& name, const std::string& value) override;
    bool GetStringNodeMaxLength(const std::string& name, std::int64_t& value) const override;
    bool GetBooleanNodeValue(const std::string& name, bool& value) const override;
    bool SetBooleanNodeValue(const std::string& name, bool value) override;
    bool CommandNodeExecute(const std::string& name) override; // CDeviceImages.cpp: acquisition hook
    bool CommandNodeIsDone(const std::string& name, bool& done) const override;
    INodeInterface GetStatisticsNode(const std::string& name) override;
    INodeInterface GetStatisticsNode(const std::string& name) const override;
    INodeInterface GetRootStatisticsNode() override;

    // IDevice: image queue set-up.
    bool ResetImageQueue() override;
    bool InitKernelImageQueue(std::uint32_t count) override;
    bool InitUserImageQueue(std::uint32_t count) override;
    bool AddToUserImageQueue(void* buffer, std::uint32_t size) override;

    // The camera's node map reads and writes the camera through these
    // (CDeviceMemory.cpp).
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;
    // Registers of up to 4 bytes that Read would fetch with READREG travel
    // together, up to 135 in one READREG.
    bool CanReadInBatch(int64_t address, int64_t length) override;
    void ReadBatch(SRead* reads, size_t count) override;

    // Register queries read straight from the camera; a failed read answers
    // as if the register held 0.
    bool IsRegisterBitSet(std::uint32_t address, std::uint32_t bit);
    bool IsPacketResendSupported();
    bool IsWriteMemSupported();
    bool IsLittleEndianDevice();
    // What Connect last read from the GVCP Capability register.
    bool GetWriteMemSupportedFlag() const { return m_writeMemSupported.load(); }
    bool GetPacketResendSupportedFlag() const { return m_packetResendSupported.load(); }
    void SetGvcpCapability(std::uint32_t capability);

    // Called by the owner.
    // Takes the identity of a newer announcement of the same camera, marks it
    // on the network and applies the device-type rule.
    void UpdateDeviceInfo(const std::uint8_t* announcement, std::size_t size);
    void SetIpAddresses(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway);
    std::uint32_t GetImageBufferFrameCount() const { return m_images.frameCount.load(); }
    int GetHeartbeatRetries() const { return m_heartbeatRetries.load(); }
    void SetHeartbeatRetries(int retries) { m_heartbeatRetries.store(retries); }
    // The camera answered (a heartbeat read, the claim, any proof it is
    // alive): its retries are whole again, and the time of the answer is
    // what a heartbeat that finds them spent judges by.
    void NoteHeartbeatAnswer(int retries)
    {
        m_lastHeartbeatAnswer.store(std::chrono::steady_clock::now().time_since_epoch().count());
        m_heartbeatRetries.store(retries);
    }
    std::chrono::steady_clock::duration SinceHeartbeatAnswer() const
    {
        return std::chrono::steady_clock::now().time_since_epoch() -
               std::chrono::steady_clock::duration(m_lastHeartbeatAnswer.load());
    }
    // The heartbeat reads on their way to the camera, by request id: the
    // latest kHeartbeatReadsKept. An answer that comes after the next read
    // went out (a receiving thread the system ran late) still answers a read
    // of ours.
    void NoteHeartbeatRead(std::uint16_t requestId)
    {
        m_heartbeatReads[m_nextHeartbeatRead.fetch_add(1) % kHeartbeatReadsKept].store(requestId);
    }
    bool AwaitsHeartbeatAnswer(std::uint16_t requestId) const
    {
        for (const auto& read : m_heartbeatReads)
            if (requestId != 0 && read.load() == requestId)
                return true;
        return false;
    }
    // True, once, for a read still on its way.
    bool TakeHeartbeatRead(std::uint16_t requestId)
    {
        for (auto& read : m_heartbeatReads) {
            std::uint16_t expected = requestId;
            if (requestId != 0 && read.compare_exchange_strong(expected, 0))
                return true;
        }
        return false;
    }
    // An answer to a read of an earlier connection decides nothing about
    // this one, nor one to a lost camera.
    void ForgetHeartbeatReads()
    {
        for (auto& read : m_heartbeatReads)
            read.store(0);
    }
    // A connect clears the reason of the last connection's end; the end of
    // a connection records a disconnect unless it was lost.
    void SetConnected(bool connected)
    {
        if (connected) {
            m_connectionEnd.store(0);
            m_addressClaimReported.store(false);
        } else if (m_connected.load() && m_connectionEnd.load() == 0)
            m_connectionEnd.store(OVRA_ERROR_DISCONNECTED);
        m_connected.store(connected);
    }
    // The camera stopped answering or was removed: the connection ends, and
    // a caller that waits for its images learns why.
    void MarkLost()
    {
        m_connectionEnd.store(OVRA_ERROR_DEVICE_LOST);
        m_connected.store(false);
    }
    // Why the last connection ended (an ovra_LAST_ERROR); 0 while connected
    // or never connected.
    std::uint16_t GetConnectionEnd() const { return m_connectionEnd.load(); }
    // True once per connection: the first announcement of this entry's MAC
    // from another address while it is connected is reported, no later one.
    bool ClaimAddressClaimReport() { return !m_addressClaimReported.exchange(true); }
    void SetOnNetwork(bool onNetwork) { m_onNetwork.store(onNetwork); }
    void SetDeviceType(ovra_DEVICE_TYPE type) { m_deviceType.store(type); }
    std::uint32_t GetErrorCode() const { return m_errorCode.load(); }
    void SetErrorCode(std::uint32_t code) { m_errorCode.store(code); }
    COpticoreAPI* GetOwner() const { return m_owner; }
    // The owner's image part, which this device's image calls go to; null
    // without an owner.
    CImageEngines* GetImageEngines() const { return m_imageEngines; }
    // The discovery pass this camera answered last (the camera API's worker
    // only: it alone counts passes).
    void SetAnsweredPass(std::uint64_t pass) { m_answeredPass = pass; }
    std::uint64_t GetAnsweredPass() const { return m_answeredPass; }
    // Set once the entry's pointer has left the camera API for a caller (a
    // look-up, an event): from then on a caller may hold it, and the object
    // lives until the API stops even when the entry leaves the list.
    void MarkHandedOut() { m_handedOut.store(true, std::memory_order_relaxed); }
    bool WasHandedOut() const { return m_handedOut.load(std::memory_order_relaxed); }
    CU3VDevice* GetU3VPart() const { return m_u3vPart.get(); }
    std::int32_t GetByteOrderIndicator() const { return m_byteOrderIndicator.load(); }
    std::uint16_t GetSchemaVersionField() const { return m_schemaVersion.load(); }

    // The device's image state alone (devices/DeviceImageState.h): the image
    // wait and the engine stream the images come from, shared with that
    // stream (stream/CImageWaiter.h), and the records handed out.
    SDeviceImageState& Images() { return m_images; }

    // Locating and loading the camera's description (CDeviceXml.cpp).
    bool LoadXml();
    bool LoadXmlFromDevice();
    bool LoadXmlFromUrl(const std::string& url);
    // The user's custom description file, checked to be a regular file of
    // bounded size before a byte is read.
    bool LoadUserFile(const std::string& path);
    // Loads a description text from `source` (for the log) into the holder.
    bool LoadText(std::string text, const std::string& source);
    bool LoadMandatoryXml();
    bool LoadCustomXml();
    std::uint16_t GetSchemaVersion() const;
    void CheckGenICamCache();
    bool ReadDeviceFile(const std::string& name, std::uint32_t address, std::uint32_t length, std::string& text);
    bool IsDescriptionLoaded() const { return m_descriptionLoaded.load(); }
    std::string GetDescriptionSource() const;

    // The largest GVSP packet size that reaches the host (CDeviceConnect.cpp).
    std::uint32_t DetectOptimalGvspPacketSize();
    // The packet sizes that search tries, ascending and without repeats, from
    // the packet-size feature's minimum, maximum and increment.
    static std::vector<std::uint32_t> PacketSizeCandidates(std::int64_t minimum, std::int64_t maximum,
                                                           std::int64_t increment);

private:
    // GetMemory of a GigE Vision camera; `refusal` as COpticoreAPI::GetMemory.
    bool GetGevMemory(std::uint32_t address, std::uint16_t length, std::uint8_t* data, _GEV_STATUS* status,
                      double timeout, GVCP_FLAGS flags, std::uint16_t* refusal);
    void TakeAnnouncement(const std::uint8_t* announcement, std::size_t size);
    void ApplyDeviceTypeRule();
    // One of the identity's text fields (a member of this object).
    template <std::size_t N>
    std::string Text(const std::array<char, N> CDevice::*field) const EXCLUDES(m_identityLock);

    // CDeviceConnect.cpp
    // How a connect's steps ended: refused before anything was claimed,
    // failed after (the claim is undone), or done.
    enum class EConnectSteps { Refused, Failed, Done };
    // The steps with the camera, all in the connect's one turn.
    EConnectSteps ConnectU3V();
    EConnectSteps ConnectGev();
    // Sets the last error, logs "Connect failed: <reason>." and answers
    // false.
    bool RefuseConnect(int code, const std::string& reason);
    bool ConnectSucceeded();
    bool ConnectFailed();
    void StatisticsStep();
    bool ReceiveTestPacket(CUdpSocket& socket, std::uint32_t candidateSize);
    // CDeviceImages.cpp: USB3 Vision stream enable (1) or disable (0).
    bool WriteStreamEnable(std::uint32_t value);
    void LoadChunkNodeMapInto(CImageInfo& info);
    bool PopCurrentLocked(CImageInfo& current) REQUIRES(m_images.infosLock);
    // The record of the next image, and its give-back or hold: through the
    // bound stream (GigE Vision) or the camera API (USB3 Vision).
    bool TakeImageRecord(_ImageInfo*& record);
    bool GiveImageRecordBack(_ImageInfo* record, bool hold);

    // CDeviceXml.cpp: replaces the device node map by a new, empty holder.
    void ResetDeviceNodeMap();
    // Puts `map` in the device node map's place; the map it replaces goes
    // once the last call that holds a share of it has ended.
    void PutDeviceNodeMap(std::unique_ptr<GenApi::CNodeMapRef> map);
    // A share of the device node map, for a thread other than the connect
    // that may replace it.
    GenApi::CNodeMapRef DeviceNodeMapShare() const;

    // Description source and the loaded texts (the texts sit below): loads
    // run on callers' threads inside Connect, readers may be anywhere.
    mutable COvraMutex m_descriptionLock{ELockLevel::DeviceDescription, "CDevice::m_descriptionLock"};
    std::string m_descriptionSource GUARDED_BY(m_descriptionLock);

    // Identity.
    mutable COvraMutex m_identityLock{ELockLevel::DeviceIdentity, "CDevice::m_identityLock"};
    std::uint16_t m_specVersionMajor GUARDED_BY(m_identityLock) = 0;
    std::uint16_t m_specVersionMinor GUARDED_BY(m_identityLock) = 0;
    std::uint32_t m_deviceMode GUARDED_BY(m_identityLock) = 0;
    std::uint16_t m_macAddressHigh GUARDED_BY(m_identityLock) = 0;
    std::uint32_t m_macAddressLow GUARDED_BY(m_identityLock) = 0;
    std::uint32_t m_supportedIpConfiguration GUARDED_BY(m_identityLock) = 0;
    std::uint32_t m_enabledIpConfiguration GUARDED_BY(m_identityLock) = 0;
    // Written under the lock with the rest, read without it: every command
    // and every answer looks the address up.
    std::atomic<std::uint32_t> m_ipAddress{0};
    std::uint32_t m_subnetMask GUARDED_BY(m_identityLock) = 0;
    std::uint32_t m_defaultGateway GUARDED_BY(m_identityLock) = 0;
    std::array<char, 32> m_manufacturerName GUARDED_BY(m_identityLock){};
    std::array<char, 32> m_modelName GUARDED_BY(m_identityLock){};
    std::array<char, 32> m_deviceVersion GUARDED_BY(m_identityLock){};
    std::array<char, 48> m_manufacturerSpecificInfo GUARDED_BY(m_identityLock){};
    std::array<char, 16> m_serialNumber GUARDED_BY(m_identityLock){};
    std::array<char, 16> m_userDefinedName GUARDED_BY(m_identityLock){};

    CStatisticsPort m_statisticsPort;
    GenICam::gcstring m_descriptionFilePath GUARDED_BY(m_descriptionLock);
    GenICam::gcstring m_descriptionText GUARDED_BY(m_descriptionLock);
    // The image wait, the records handed out and the queue's frame count
    // (devices/DeviceImageState.h).
    SDeviceImageState m_images;
    std::unique_ptr<CU3VDevice> m_u3vPart;
    // The device node map. Only a connect (on its own thread, under its
    // turn) puts a new one in its place, under the slot lock; other threads
    // take a share of it under the same lock (DeviceNodeMapShare).
    mutable COvraMutex m_nodeMapSlotLock{ELockLevel::DeviceNodeMapSlot, "CDevice::m_nodeMapSlotLock"};
    std::unique_ptr<GenApi::CNodeMapRef> m_deviceNodeMap;
    std::unique_ptr<GenApi::CNodeMapRef> m_statisticsNodeMap;
    // The hold on the device map of the connect that runs now (set and read
    // by that connect's thread, under its turn); null otherwise.
    CNodeMapHold* m_connectMapHold = nullptr;
    COpticoreAPI* m_owner;
    CImageEngines* m_imageEngines;
    std::atomic<int> m_heartbeatRetries{0};
    static constexpr std::size_t kHeartbeatReadsKept = 8;
    std::array<std::atomic<std::uint16_t>, kHeartbeatReadsKept> m_heartbeatReads{};
    std::atomic<std::size_t> m_nextHeartbeatRead{0};
    std::atomic<std::chrono::steady_clock::rep> m_lastHeartbeatAnswer{0};
    std::atomic<ovra_DEVICE_TYPE> m_deviceType{ovra_DEVICE_TYPE_UNKNOWN};
    std::atomic<std::uint32_t> m_errorCode{0};
    std::atomic<std::int32_t> m_byteOrderIndicator{2};
    std::atomic<std::uint16_t> m_schemaVersion{10};
    std::atomic<bool> m_connected{false};
    std::atomic<std::uint16_t> m_connectionEnd{0};
    std::atomic<bool> m_addressClaimReported{false};
    std::atomic<bool> m_onNetwork{false};
    std::atomic<bool> m_descriptionLoaded{false};
    std::atomic<bool> m_customDescription{false};
    std::atomic<bool> m_writeMemSupported{false};
    // Set when the camera refused READREGs of several addresses that it
    // answered one by one: its registers are then read alone.
    std::atomic<bool> m_multiReadRefused{false};
    std::atomic<bool> m_statisticsMapLoaded{false};
    std::atomic<bool> m_packetResendSupported{false};
    std::uint64_t m_answeredPass = 0;
    std::atomic<bool> m_handedOut{false};
};

} // namespace ovra
