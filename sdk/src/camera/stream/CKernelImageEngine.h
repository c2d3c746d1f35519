// CKernelImageEngine: the GigE Vision image engine over the GigE filter
// driver ("/dev/netcamdrv"). The driver takes the GVSP packets of registered
// cameras in the kernel, asks for lost packets again, assembles the images in
// its own buffers and keeps a queue of image records per camera. The engine
// is the library's side of it: every operation is one 'K' request on the
// driver's node (records in OpticoreRecords.h), sent through the system-call
// seam (SystemCalls.h) so tests can serve the node in process.
//
// The devices reach a camera's queue only through the stream BindStream
// hands out (CAddressedImageEngine.h), which asks the calls below with the
// camera's address.
//
// Per camera the engine keeps a device record with the image records it hands
// to the application: the last one is the spare that the next GetImageInfo
// fills (the driver copies its oldest finished record into it); the ones
// before it are held images, owned here until PopImage gives them back.
//
// The stream socket only holds the UDP port that cameras stream to: the
// driver takes the datagrams before they reach it. Whatever reaches it
// anyway is read and dropped, so nothing accumulates.
//
// Threads: Start, Stop and SetStreamPortRange steer the engine from one
// controlling thread (the camera API's worker). The other operations run on
// any thread. The engine lock guards the device list and every record in it,
// and is held across the requests that read or write those records (and
// across 16/18, whose pairing the driver keeps per driver, not per caller).
// Requests 0 and 1 of InitDevice and ExitDevice are sent without it: the
// driver may wait there for its packet path.
#ifndef OVRA_CKERNELIMAGEENGINE_H
#define OVRA_CKERNELIMAGEENGINE_H

#include "ThreadSafety.h"

#include "CAddressedImageEngine.h"
#include "CFaultHook.h"
#include "control/CUdpSocket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

// True when the GigE filter driver's node opens: the camera API then streams
// through the kernel engine. The node is closed again at once.
bool IsGevDriverAvailable();

class CKernelImageEngine : public CAddressedImageEngine
{
public:
    CKernelImageEngine();
    // Exits every camera still registered and closes the driver.
    ~CKernelImageEngine() override;
    CKernelImageEngine(const CKernelImageEngine&) = delete;
    CKernelImageEngine& operator=(const CKernelImageEngine&) = delete;

    bool Start() override;
    void Stop() override;
    uint16_t GetStreamPort() override;
    bool InitDevice(uint32_t ip, uint32_t hostAddress, uint32_t frameCount) override;
    bool ExitDevice(uint32_t ip) override;
    // A camera this opener has not registered: the driver knows no queue of
    // it and answers as this stream does, so it is not asked.
    std::shared_ptr<IImageStream> StreamOfUnknownCamera() override;
    bool GetImageInfo(uint32_t ip, _ImageInfo*& record) override;
    bool PopImage(uint32_t ip, _ImageInfo* record) override;
    bool HoldImage(uint32_t ip, _ImageInfo* record) override;
    bool ClearImageBuffer(uint32_t ip) override;
    bool IsBufferEmpty(uint32_t ip) override;
    bool IsBufferFull(uint32_t ip) override;
    uint32_t GetPendingImagesCount(uint32_t ip) override;
    bool SetApiParameter(uint32_t parameter, uint32_t value) override;
    uint64_t GetApiParameter(uint32_t parameter) override;
    uint64_t GetDeviceStatistic(uint32_t ip, uint32_t statistic) override;
    bool SetDeviceParameter(uint32_t ip, uint32_t parameter, uint32_t value) override;
    std::string GetDriverVersion() override;
    // Request 14; the library sends it nowhere.
    bool InitDeviceParams(uint32_t ip, uint64_t sensorWidth, uint64_t sensorHeight, uint64_t packetSize);
    bool ResetImageQueue(uint32_t ip) override;
    bool InitImageQueue(uint32_t ip, uint32_t frameCount, bool ownBuffers) override;
    bool AddToUserImageQueue(uint32_t ip, uintptr_t buffer, uint32_t bufferSize) override;
    bool AllocateBuffers(uint32_t ip, uint32_t bufferSize) override;

    // Moves the stream socket to the first port of [first, last] that binds
    // (with useRange; else, or when none binds, to a port the system
    // chooses) and tells the driver. Nothing is done when last < first.
    // True when the driver took the new port. Only while no camera is
    // registered: a camera keeps streaming to the port it was given.
    bool SetStreamPortRange(bool useRange, uint16_t first, uint16_t last);

    // Where the stream socket's thread reports a fault it caught.
    void SetFaultHandler(CFaultHook::Handler handler) { m_faultHook.Set(std::move(handler)); }

    // For checks and diagnostics: whether the camera has a device record,
    // whether it is active and in use, and how many image records it owns
    // (the spare included); 0 without a record.
    bool HasDevice(uint32_t ip);
    bool IsDeviceActive(uint32_t ip);
    bool IsDeviceInUse(uint32_t ip);
    std::size_t GetImageRecordCount(uint32_t ip);

private:
    using TRecords = std::vector<std::unique_ptr<_ImageInfo>>;
    struct SDevice
    {
        uint32_t cameraAddress = 0;
        // The driver knows the camera (InitDevice until ExitDevice).
        bool active = true;
        // An image handed out by GetImageInfo has not come back yet.
        bool inUse = false;
        // Held records first, the spare last; never empty.
        TRecords records;
    };

    static std::unique_ptr<_ImageInfo> NewImageRecord();
    // One request on the driver's node; true when it returned 0. Fails
    // without a call while the driver is not open.
    bool Request(unsigned long code, void* record) const;
    // The answer of a queue-state request (5, 6, 8); false when it failed.
    bool QueryQueueState(unsigned long code, uint32_t ip, _GevQueueStateRequest& state);
    bool BindStreamSocket(bool useRange, uint16_t first, uint16_t last);
    bool TellStreamPort();

    // The engine lock is held by the callers of these.
    SDevice* FindDeviceLocked(uint32_t ip) REQUIRES(m_lock);
    void RemoveDeviceLocked(uint32_t ip) REQUIRES(m_lock);
    // The camera's record while it is active; an inactive one is removed
    // (removedInactive tells that it was there) and null returned.
    SDevice* ActiveDeviceLocked(uint32_t ip, bool& removedInactive) REQUIRES(m_lock);
    static TRecords::iterator FindRecord(SDevice& device, const _ImageInfo* record);

    CFaultHook m_faultHook;
    COvraMutex m_lock{ELockLevel::ImageEngine, "CKernelImageEngine::m_lock"};
    std::vector<std::unique_ptr<SDevice>> m_devices GUARDED_BY(m_lock);
    CUdpSocket m_streamSocket;
    std::atomic<int> m_driver;
};

} // namespace ovra

#endif
