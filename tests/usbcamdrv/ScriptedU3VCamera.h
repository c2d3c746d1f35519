// A small scripted USB3 Vision camera for the driver's own tests: bootstrap
// registers, a GenCP responder with fault directives, a manifest, and a
// stream generator that honours the sizes the host programmed into its SIRM.
// Everything is encoded here with its own offsets, never with the driver's
// code. The full simulated camera of the library tests lives elsewhere.
#pragma once

#include "UsbDeviceModel.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace ovra {
namespace test {

struct SU3VCameraOptions
{
    bool eventInterface = true;
    bool streamInterface = true;
    bool association = true;
    int streamProtocol = 2;
    bool controlExtraInterrupt = false;  // an interrupt endpoint beside the two bulk ones
    bool streamExtraInterrupt = false;
    uint16_t streamMaxPacket = 1024;
    uint64_t capability = 3;             // SBRM bit 0 SIRM, bit 1 EIRM
    uint32_t maxCommand = 1024;
    uint32_t maxAck = 1024;
    uint32_t responseTime = 200;
    uint32_t alignmentExp = 0;
    uint32_t width = 64;
    uint32_t height = 48;
    uint16_t payloadType = 0x0001;
    uint32_t chunkBytes = 0;             // extended chunk data after the image
    // Every frame carries the payload of block 1, made once: the camera's own
    // cost per frame is then one copy of the bytes (benchmarks).
    bool repeatPayload = false;
};

class CScriptedU3VCamera : public host::IUsbDeviceModel
{
public:
    // Register map layout.
    static constexpr uint64_t kSbrm = 0x10000;
    static constexpr uint64_t kSirm = 0x20000;
    static constexpr uint64_t kEirm = 0x28000;
    static constexpr uint64_t kManifest = 0x30000;
    static constexpr uint64_t kManifestFile = 0x40000;
    static constexpr uint32_t kMono8 = 0x01080001;

    using SOptions = SU3VCameraOptions;

    // One directive per GenCP command, taken in order (kNone: answer well).
    enum class EControlFault {
        kNone,
        kDrop,            // no acknowledge
        kWrongPrefix,
        kWrongId,
        kWrongCommandId,
        kShortStatusZero, // acknowledge cut short, status 0
        kShortError,      // acknowledge cut short, status `status`
        kStatus,          // complete acknowledge with status `status`
        kPending,         // `count` pending acknowledges of `delayMs`, then the answer
        kSendError,       // the command transfer fails with -EPIPE
    };
    struct SControlFault
    {
        EControlFault kind = EControlFault::kNone;
        uint16_t status = 0;
        int count = 0;
        uint16_t delayMs = 0;
    };

    // One directive per streamed frame, taken in order.
    enum class EStreamFault {
        kNone,
        kBadLeaderMagic,
        kTrailerBlockMismatch,
        kTrailerStatus,   // trailer status `value`
        kSizeY,           // this and later frames have `value` lines
        kSilence,         // the frame is never sent
        kUnplugAfterLeader,
        kShortLeader,     // a zero-length leader transfer
    };
    struct SStreamFault
    {
        EStreamFault kind = EStreamFault::kNone;
        uint32_t value = 0;
    };

    explicit CScriptedU3VCamera(const SOptions& options = SOptions());
    ~CScriptedU3VCamera() override;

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

    // Scripting.
    void PushControlFault(const SControlFault& fault);
    void PushStreamFault(const SStreamFault& fault);
    void Unplug();
    // Commands received, as sent (after a send error nothing is recorded).
    std::vector<std::vector<uint8_t>> Commands() const;
    void ClearCommands();
    // Register access from the test side.
    uint32_t Read32(uint64_t address) const;
    uint64_t Read64(uint64_t address) const;
    void Write32(uint64_t address, uint32_t value);
    // The pattern byte of payload offset `i` of block `block`.
    static uint8_t Pattern(uint64_t block, uint32_t i) { return static_cast<uint8_t>(block * 31 + i * 7 + (i >> 8)); }
    uint64_t FramesSent() const;
    bool Halted(uint8_t endpoint) const;

private:
    void Answer(const uint8_t* cmd, size_t length);
    void QueueFrame();
    std::vector<uint8_t> Leader(uint64_t block, uint32_t height) const;
    std::vector<uint8_t> Trailer(uint64_t block, uint32_t height, uint64_t valid, uint16_t status) const;

    SOptions m_options;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint8_t> m_memory;
    std::deque<SControlFault> m_controlFaults;
    std::deque<std::vector<uint8_t>> m_acks;
    std::deque<SStreamFault> m_streamFaults;
    std::deque<std::vector<uint8_t>> m_stream;
    std::size_t m_ackRead = 0;           // bytes of the first unit already read
    std::size_t m_streamRead = 0;
    std::vector<std::vector<uint8_t>> m_commands;
    std::function<void()> m_unplug;
    bool m_attached = true;
    bool m_unplugAfterLeader = false;
    uint64_t m_block = 1;
    uint64_t m_framesSent = 0;
    uint32_t m_height = 0;
    uint8_t m_haltedMask = 0;
    std::vector<uint8_t> m_repeated;     // the payload every frame repeats
};

} // namespace test
} // namespace ovra
