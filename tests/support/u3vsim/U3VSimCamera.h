#pragma once
// A simulated USB3 Vision camera, as a USB device model for the user-space
// USB core (drivers/host) and for tests that speak to it directly.
//
// It holds the USB descriptors (interface association, control, event and
// stream interfaces), the bootstrap registers (ABRM, SBRM, SIRM), a manifest
// table whose single entry is a zipped GenICam description, and the feature
// registers that description documents. On its control interface it answers
// GenCP read and write commands strictly: it checks prefix, flags, command id,
// SCD length and the request-id sequence, records every command and every
// violation, and can be told to misbehave. On its stream interface it sends
// leader, payload blocks cut by the sizes the host programmed into the SIRM,
// and trailer while SI Control is 1; the payload is the known pattern of
// simcam's GvspImage, so a receiver can check every byte.
//
// Tests of a driver shape it further through SU3VSimConfig (interface
// variants, register-map limits, image size, scratch memory) and script it
// through the fault queues: one GenCP fault per answered command, one stream
// fault per frame, each kind None for a command or frame that goes well.
//
// The camera produces the next frame when the host reads the stream endpoint
// and the previous one is used up: a real camera waits for the host just as
// well, and no generator thread has to be owned and stopped.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "UsbDeviceModel.h"

namespace ovra::test {

// Endpoint addresses the camera's interfaces use.
constexpr uint8_t kU3VControlOut = 0x01;
constexpr uint8_t kU3VControlIn = 0x81;
constexpr uint8_t kU3VEventIn = 0x82;
constexpr uint8_t kU3VStreamIn = 0x83;

// Where the camera keeps its register maps (absolute addresses).
constexpr uint64_t kU3VSbrmAddress = 0x10000;
constexpr uint64_t kU3VSirmAddress = 0x10100;
constexpr uint64_t kU3VEirmAddress = 0x10200;
constexpr uint64_t kU3VManifestTable = 0x30000;
constexpr uint64_t kU3VManifestFile = 0x31000;
constexpr uint64_t kU3VScratchAddress = 0x12000; // SU3VSimConfig::scratchBytes

// GenCP status codes the camera answers with.
constexpr uint16_t kGenCPSuccess = 0x0000;
constexpr uint16_t kGenCPNotImplemented = 0x8001;
constexpr uint16_t kGenCPInvalidParameter = 0x8002;
constexpr uint16_t kGenCPInvalidAddress = 0x8003;
constexpr uint16_t kGenCPWriteProtect = 0x8004;
constexpr uint16_t kGenCPInvalidHeader = 0x800E;

// The USB interfaces and endpoints the camera declares (U3VSimDescriptors.cpp),
// with the variants a driver has to refuse or tolerate.
struct SU3VSimInterfaces
{
    bool association = true;         // an interface association over all interfaces
    bool event = true;               // the event interface (and the EIRM)
    bool stream = true;              // the stream interface
    uint8_t streamProtocol = 2;      // bInterfaceProtocol of the stream interface
    uint16_t streamMaxPacket = 1024; // wMaxPacketSize of the stream endpoint
    bool controlInterrupt = false;   // an interrupt endpoint beside the control interface's bulk pair
    bool streamInterrupt = false;    // an interrupt endpoint beside the stream endpoint
};

struct SU3VSimConfig
{
    uint16_t vendorId = 0x1234;
    uint16_t productId = 0x5678;
    std::string manufacturer = "Opticore";
    std::string model = "OvraU3VSimCam";
    std::string serialNumber = "OVU00000001";
    std::string deviceVersion = "1.0.0";
    // The GenICam description the manifest carries (empty: the built-in one).
    std::string descriptionPath;
    bool zipDescription = true;
    // Register-map limits and the stream layout the camera asks for.
    uint32_t maxCommandLength = 1024;
    uint32_t maxAckLength = 1024;
    uint32_t responseTimeMs = 200;
    uint8_t alignmentExponent = 3; // SI Info: payload blocks are multiples of 8 bytes
    bool withSirm = true;
    SU3VSimInterfaces interfaces;
    // Image size at power-up (0: the description's default).
    uint32_t width = 0;
    uint32_t height = 0;
    // Bytes of plain writable memory at kU3VScratchAddress (at most 0xE000,
    // below the feature registers), for tests of the control channel that
    // write and read back anything.
    uint32_t scratchBytes = 0;
    // Every frame carries the payload of block 1, made once, so the camera's
    // own cost per frame is one copy of the bytes (benchmarks).
    bool repeatPayload = false;
};

// One-shot misbehaviour of the control channel, applied to the next command.
enum class EGenCPFault {
    None,            // answer well: lets a later fault meet a later command
    DropAcknowledge, // take the command, answer nothing
    WrongPrefix,
    WrongRequestId,
    WrongCommandId,
    ShortAcknowledge,      // header only, status 0
    ShortErrorAcknowledge, // header only, the status given as value
    Pending,               // `value` pending acknowledges, `delayMs` apart, before the answer
    Status,                // a full answer with status `value`
    SendError,             // the bulk OUT transfer fails with -EPIPE
};

struct SGenCPFault
{
    EGenCPFault kind = EGenCPFault::None;
    uint32_t value = 0;
    uint32_t delayMs = 0;
    // Pending: the camera names `delayMs` but has every acknowledge ready at
    // once (only the driver's own waits take the named time).
    bool readyAtOnce = false;
};

// Misbehaviour of the stream, applied to the next frame (Silence and Stall
// last until cleared).
enum class EU3VStreamFault {
    None, // a good frame: lets a later fault meet a later frame
    BadLeaderMagic,
    TrailerBlockId,   // trailer carries another block id
    TrailerStatus,    // trailer status `value` (0xA100, 0xA101)
    TrailerSizeY,     // trailer size y = leader size y + `value`
    ZeroLengthLeader, // the leader transfer carries no bytes
    UnplugMidFrame,   // unplug after `value` units of the frame were read
    Silence,          // no more data; reads time out
    Stall,            // the stream endpoint halts (-EPIPE)
    ChunkLength,      // the last chunk's length field says `value`
    LostFrame,        // the frame's block id is used up but nothing is sent: this read times out
    NewHeight,        // the Height register becomes `value` lines for this and later frames
};

struct SU3VStreamFault
{
    EU3VStreamFault kind = EU3VStreamFault::None;
    uint32_t value = 0;
};

// One command as the camera received it.
struct SGenCPCommand
{
    uint16_t flags = 0;
    uint16_t commandId = 0;
    uint16_t scdLength = 0;
    uint16_t requestId = 0;
    uint64_t address = 0;
    uint32_t length = 0;        // read length or written byte count
    std::vector<uint8_t> bytes; // the whole command
};

class CU3VSimCamera : public ovra::host::IUsbDeviceModel
{
public:
    explicit CU3VSimCamera(SU3VSimConfig config = {});
    ~CU3VSimCamera() override;
    CU3VSimCamera(const CU3VSimCamera&) = delete;
    CU3VSimCamera& operator=(const CU3VSimCamera&) = delete;

    // IUsbDeviceModel
    std::vector<uint8_t> DeviceDescriptor() const override;
    std::vector<uint8_t> ConfigurationDescriptor() const override;
    int StringDescriptor(uint8_t index, char* buffer, size_t size) const override;
    int BulkOut(uint8_t endpoint, const uint8_t* data, size_t length, unsigned timeoutMs) override;
    int BulkIn(uint8_t endpoint, uint8_t* data, size_t length, unsigned timeoutMs) override;
    int SetHalt(uint8_t endpoint) override;
    int ClearHalt(uint8_t endpoint) override;
    uint16_t EndpointStatus(uint8_t endpoint) const override;
    int Reset() override;
    bool IsAttached() const override;
    void SetUnplugHandler(std::function<void()> handler) override;

    // Takes the camera off the bus: every waiting and later transfer fails
    // with -ENODEV, and the unplug handler runs once, on this thread.
    void Unplug();

    // Faults.
    void InjectGenCPFault(SGenCPFault fault);
    // Every command from now on is refused with `status` and not carried
    // out, until this is called with 0.
    void RefuseEveryCommand(uint16_t status);
    void InjectStreamFault(SU3VStreamFault fault);
    void ClearStreamFaults();
    void SetResetResult(int result);
    // Payload type of the frames to come: 0x0001 image (0x4001 while the
    // description's ChunkModeActive is on), 0x4000 chunk, 0x4001 image with
    // extended chunk. Chunk payloads carry the image as their first chunk and
    // the enabled chunks after it.
    void SetPayloadType(uint16_t payloadType);
    // The exposure time the timestamp chunk of a block reports.
    static double ExposureUs(uint64_t blockId) { return 1000.0 + double(blockId); }

    // The firmware-update interface as plain memory: the mode and command
    // registers 0xA15C..0xA170, the 4,096-byte header area at 0xD0000000 and
    // a firmware area of 'firmwareSize' bytes at 0xD8000000, all writable.
    // (U3VSimFirmware.cpp)
    void AddFirmwareUpdateAreas(uint32_t firmwareSize);

    // Test-side register access (little-endian values, no access checks).
    uint32_t PeekU32(uint64_t address) const;
    void PokeU32(uint64_t address, uint32_t value);
    std::vector<uint8_t> Peek(uint64_t address, uint32_t length) const;

    // What the camera saw.
    std::vector<SGenCPCommand> Commands() const;
    void ClearCommands();
    std::vector<std::string> Violations() const;
    uint64_t FramesSent() const;
    // The image bytes of the frame with that block id, as the camera sends them.
    std::vector<uint8_t> ExpectedPayload(uint64_t blockId) const;
    // The description file the manifest serves (zipped when configured).
    std::vector<uint8_t> ManifestFile() const;
    // Addresses of features the description documents.
    static constexpr uint64_t kWidthRegister = 0x20008;
    static constexpr uint64_t kHeightRegister = 0x2000C;
    static constexpr uint64_t kPixelFormatRegister = 0x20018;
    static constexpr uint64_t kPayloadSizeRegister = 0x20020;
    static constexpr uint64_t kChunkModeRegister = 0x20060;
    static constexpr uint64_t kChunkEnableImageInfoRegister = 0x20068;
    static constexpr uint64_t kChunkEnableTimestampRegister = 0x2006C;

private:
    struct SRegion
    {
        std::vector<uint8_t> bytes;
        bool writable = false;
    };
    struct SUnit
    {
        std::vector<uint8_t> bytes;
        size_t position = 0;
        std::chrono::steady_clock::time_point readyAt{};
    };

    void BuildRegisters();
    void AddRegion(uint64_t base, std::vector<uint8_t> bytes, bool writable);
    const SRegion* FindRegion(uint64_t address, uint64_t length, uint64_t& offset) const;
    uint16_t ReadMemory(uint64_t address, uint32_t length, std::vector<uint8_t>& out) const;
    uint16_t WriteMemory(uint64_t address, const uint8_t* data, uint32_t length);
    void AfterWrite(uint64_t address, uint32_t length);
    void UpdatePayloadSize();

    void Answer(const SGenCPCommand& command, uint16_t status, const std::vector<uint8_t>& scd);
    void HandleCommand(const uint8_t* data, size_t length);
    bool CheckCommand(const uint8_t* data, size_t length, SGenCPCommand& command);
    std::vector<uint8_t> Acknowledge(uint32_t prefix, uint16_t status, uint16_t ackId, uint16_t requestId,
                                     const std::vector<uint8_t>& scd) const;

    bool QueueFrame();
    uint16_t CurrentPayloadType() const;
    uint32_t ReadFeature(uint64_t address) const;
    std::vector<uint8_t> Payload(uint64_t blockId, uint16_t payloadType) const;
    const std::vector<uint8_t>& FramePayload(uint64_t blockId, uint16_t payloadType);
    std::vector<uint8_t> Leader(uint64_t blockId, uint16_t payloadType) const;
    std::vector<uint8_t> Trailer(uint64_t blockId, uint16_t status, uint64_t validSize, uint32_t sizeY) const;
    bool Streaming() const;
    int ReadUnit(std::deque<SUnit>& units, uint8_t* data, size_t length, unsigned timeoutMs,
                 std::unique_lock<std::mutex>& lock, bool stream);

    const SU3VSimConfig m_config;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<uint64_t, SRegion> m_memory;
    std::vector<uint8_t> m_manifestFile;
    std::deque<SUnit> m_controlUnits;
    std::deque<SUnit> m_streamUnits;
    std::deque<SGenCPFault> m_genCPFaults;
    uint16_t m_refusal = 0;
    std::deque<SU3VStreamFault> m_streamFaults;
    std::vector<SGenCPCommand> m_commands;
    std::vector<std::string> m_violations;
    std::map<uint8_t, bool> m_halted;
    std::function<void()> m_unplugHandler;
    bool m_attached = true;
    bool m_silent = false;
    bool m_firstCommand = true;
    uint16_t m_lastRequestId = 0;
    uint16_t m_payloadType = 1;
    uint64_t m_nextBlockId = 1;
    uint64_t m_framesSent = 0;
    int m_unplugAfterUnits = -1; // counts down the units of a frame under UnplugMidFrame
    int m_resetResult = 0;
    std::vector<uint8_t> m_framePayload;    // the frame being queued
    std::vector<uint8_t> m_repeatedPayload; // under repeatPayload; emptied when the image changes
};

// The description the camera serves when none is configured.
std::string DefaultU3VDescriptionPath();

} // namespace ovra::test
