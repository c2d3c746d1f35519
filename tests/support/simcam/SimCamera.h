#pragma once
// The simulated GigE Vision camera: a real GVCP peer on UDP port 3956 for
// the tests (and the ovra-simcam program). It speaks the protocol with its
// own encoder, keeps the control-channel privilege and heartbeat (any command
// of the holder refreshes it), serves its bootstrap registers, every register
// its GenICam description names and the description itself (plain and
// zipped), streams GVSP with PACKETRESEND from the last blocks sent, closes
// the stream when the control channel closes, keeps a transcript of every
// datagram and commits faults on request.
//
// Sockets belong to the network namespace of the thread that calls Open():
// call it on a thread inside the namespace the camera should live in.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CFaultPlan.h"
#include "CFirmwareUpdateModel.h"
#include "CStreamRegisters.h"
#include "CTranscript.h"
#include "GvcpConstants.h"
#include "IStreamChannel.h"
#include "SimStream.h"
#include "SimTypes.h"
#include "ZipWriter.h"

namespace ovra::test {

// What a description URL register names.
enum class EDescriptionUrl { LocalXml, LocalZipDeflated, LocalZipStored, FileXml, FileZip, Empty };

struct SSimCameraConfig
{
    uint64_t mac = 0x02004F565241ull; // locally administered
    uint32_t mask = 0xFFFFFF00u;
    uint32_t gateway = 0;
    std::string manufacturer = "Opticore Test Systems";
    std::string model = "OvraSimCam GV-1";
    std::string deviceVersion = "1.0.0";
    std::string manufacturerInfo = "Simulated GigE Vision camera for tests, no NUL!!"; // all 48 bytes
    std::string serial = "SIM00001";
    std::string userName = "simcam";

    // The description: 'descriptionText' wins when set, else the file is read.
    std::string descriptionPath = DefaultDescriptionPath();
    std::string descriptionText;
    std::string descriptionName = "OvraSimCam"; // file name in the URLs, without extension
    EDescriptionUrl firstUrl = EDescriptionUrl::LocalXml;
    EDescriptionUrl secondUrl = EDescriptionUrl::LocalZipDeflated;
    std::string fileUrlPath = "OvraSimCam"; // for the "file:" forms, without extension
    uint32_t descriptionAddress = 0x00100000u;
    // Registers the description names with a literal address become part of
    // the register map (unless a bootstrap register is already there).
    bool mapDescriptionRegisters = true;
    // Reads of words no register holds answer 0 instead of "invalid address",
    // as a camera that holds every register its description reaches, also
    // those at addresses the description computes.
    bool readUnmappedAsZero = false;

    uint32_t userMemoryAddress = 0x00080000u;
    uint32_t userMemorySize = 0; // 0: no user memory

    uint32_t gvcpCapability = gvcp::kCapWriteMem | gvcp::kCapPacketResend;
    uint32_t heartbeatTimeoutMs = 3000;
    // False: the camera never takes control away when its heartbeat time-out
    // passes (for a test that judges the heartbeat's pace from the library's
    // own record, whatever the system's scheduling does to it).
    bool expireControl = true;
    bool writesNeedPrivilege = true;
    bool listenForBroadcast = true; // also bind 255.255.255.255:3956
    uint32_t emulatedMtu = 1500;    // do-not-fragment packets larger than this are lost
    uint16_t testPacketBlockId = 0; // block id of test packets (fault knob: a real one is 0)
    uint32_t testPacketDelayMs = 0; // test packets leave this long after the write that fires them

    // Firmware-update registers and areas (see CFirmwareUpdateModel); 0: none.
    uint32_t firmwareAreaSize = 0;

    SStreamConfig stream; // GVSP defaults, link speed, foreign sender

    static std::string DefaultDescriptionPath();
};

class CSimCamera
{
public:
    explicit CSimCamera(SSimCameraConfig config = {});
    ~CSimCamera();
    CSimCamera(const CSimCamera&) = delete;
    CSimCamera& operator=(const CSimCamera&) = delete;

    // Binds addresses[i]:3956 for each address (the first is the camera's
    // own IP, the others answer as aliases) and starts the receive thread.
    bool Open(const std::vector<std::string>& addresses);
    bool Open(const std::string& address) { return Open(std::vector<std::string>{address}); }
    // Stops and joins the receive thread and closes every socket.
    void Close();
    bool IsOpen() const;
    std::string LastError() const;

    uint32_t CurrentIp() const; // host order; follows FORCEIP
    const SSimCameraConfig& Config() const;

    // Register map (test side: no access or privilege checks).
    bool AddRegister(uint32_t address, uint32_t value, EAccess access = EAccess::ReadWrite);
    bool SetRegister(uint32_t address, uint32_t value);
    std::optional<uint32_t> GetRegister(uint32_t address) const;
    bool AddMemory(uint32_t address, std::vector<uint8_t> bytes, EAccess access = EAccess::ReadWrite);
    std::optional<std::vector<uint8_t>> GetMemory(uint32_t address, uint32_t length) const;

    // The description as served: plain, zipped (by URL form), and URL texts.
    std::vector<uint8_t> DescriptionXml() const;
    std::vector<uint8_t> DescriptionZip(EZipMethod method) const;
    std::string Url(int index) const;
    bool SetUrl(int index, const std::string& url);

    // Faults for the next 'count' commands (see EFault).
    void InjectFault(EFault fault, unsigned count = 1, uint32_t param = 0);
    void ClearFaults();

    // Control channel: the holder and the wait for a change (deadline).
    bool IsControlChannelHeld() const;
    bool WaitForControlChannel(bool held, std::chrono::milliseconds timeout) const;

    CTranscript& Transcript();
    const CTranscript& Transcript() const;
    // The firmware-update interface (installed when firmwareAreaSize > 0).
    CFirmwareUpdateModel& FirmwareUpdate();

    // Sends raw bytes from the camera's address (port 3956 unless given),
    // for unsolicited traffic; queued to the receive thread.
    void SendRaw(uint32_t toIp, uint16_t toPort, std::vector<uint8_t> bytes, uint16_t fromPort = gvcp::kPort);

    // Replaces the hook for stream-channel register writes (default: test
    // packets). GVSP streaming is not affected by it.
    void SetStreamChannel(std::shared_ptr<IStreamChannel> channel);

    // ---- GVSP streaming on stream channel 0 ----
    // Writes of the AcquisitionStart/AcquisitionStop registers the
    // description names start and stop it too (see CGvspStreamChannel.h).
    // Starts an acquisition of 'frames' blocks (0: until stopped); false
    // when the camera is not open. Streams to 0x0D18:0x0D00.
    bool StartStreaming(uint32_t frames = 0);
    // Ends the acquisition after the block being sent.
    void StopStreaming();
    // Waits until no acquisition runs or is pending (deadline).
    bool WaitStreamIdle(std::chrono::milliseconds timeout) const;
    // Blocks per register-started acquisition; 0: as AcquisitionMode says.
    void SetStreamFrameLimit(uint32_t frames);
    // Overrides AcquisitionFrameRate: > 0 Hz, 0 as fast as the link allows,
    // < 0 back to the register.
    void SetStreamFrameRate(double hz);
    void SetNextBlockId(uint16_t blockId);
    void AddStreamFault(const SStreamFault& fault);
    void ClearStreamFaults();
    SStreamStats StreamStats() const;
    // Where the description put the features streaming reads.
    const SStreamRegisters& StreamRegisters() const;

    class CImpl;

private:
    std::unique_ptr<CImpl> m_impl;
};

} // namespace ovra::test
