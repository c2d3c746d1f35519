// CImageEngines: the camera API's image engines and the wait for images.
//
// Owns the GigE image engine (the kernel engine over the GigE filter driver
// when its node opens, else the socket engine that receives GVSP in user
// space), the USB3 Vision image engine, the callers in WaitForImage with the
// image-poll timer (stream/CImageWaitList.h), and the stream port settings
// of the API parameters. A device's image calls come here straight from the
// device (devices/CDevice.h), the claim's stream from the GVCP channel.
//
// Dispatch is by device type: USB3 Vision devices go to the USB3 Vision
// engine with their driver handle; every image call of a GigE device goes to
// the engine stream it was bound to when its claim was answered
// (OpenStream), or, without one, to the engine's answers for a camera it
// does not know (IImageEngine::StreamOfUnknownCamera). The GigE engine is
// given a camera's address only to register it (OpenStream) and forget it
// (CloseStream); its stream port and driver version are its own.
//
// Threads: Start and DestroyEngines run on the camera API's worker (its
// initialisation, its stop), and so does the tests' replacement of the GigE
// engine (CImageEnginesTestAccess, defined by the tests alone); the engine
// pointers are read without a lock by every caller, so a call before Start
// or after DestroyEngines answers like a device without an engine, and an
// engine is replaced only while no image call is in flight. Nothing here
// takes a lock of the camera API: the waiters are kept under the wait list's
// own lock, and the engines guard their own queues.
#pragma once

#include "CFaultHook.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct _ImageInfo; // OpticoreRecords.h

namespace ovra {

class CDevice;
class CImageWaitList;
class CLastError;
class CSocketRoutes;
class CTaskWorker;
class IImageEngine;
class IImageEnginesOwner;
class IU3VImageEngine;

class CImageEngines
{
    // The tests' seam: puts a stand-in in the GigE engine's place.
    friend class CImageEnginesTestAccess;

public:
    // The stream port range of the API parameters, kept here until
    // ApplyStreamPortRange hands it to the kernel engine.
    struct SStreamPortRange
    {
        std::atomic<bool> use{false};
        std::atomic<std::uint16_t> first{50000};
        std::atomic<std::uint16_t> last{65000};
    };

    // The poll's tick runs on `worker`, and so do the engines' replacement;
    // a wait that ends early leaves its reason in `lastError`. `routes` tells
    // a claimed camera's host address (the local address in its subnet),
    // which its stream is registered with.
    CImageEngines(IImageEnginesOwner& owner, CTaskWorker& worker, CLastError& lastError, const CSocketRoutes& routes);
    ~CImageEngines();
    CImageEngines(const CImageEngines&) = delete;
    CImageEngines& operator=(const CImageEngines&) = delete;

    // ---- lifecycle (the worker, but EndWaits) ----
    // Creates and starts the engines and installs the poll timer; the
    // handlers report what the engine's and the timer's threads catch.
    void Start(CFaultHook::Handler engineFaults, CFaultHook::Handler pollTimerFaults);
    // The stop's first step: the GigE engine receives no more.
    void StopReceiving();
    // Before the stop: wakes every caller in WaitForImage and returns once
    // they have left; a later wait fails at once (OVRA_ERROR_API_EXITING).
    void EndWaits();
    // The stop's last step: the poll timer stops, the engines go.
    void DestroyEngines();
    // The engines; null before Start and after DestroyEngines.
    IImageEngine* GetGevImageEngine() const { return m_gevEngine.get(); }
    IU3VImageEngine* GetU3VImageEngine() const { return m_u3vEngine.get(); }
    bool IsUsingKernelDriver() const { return m_kernelEngineInUse.load(); }
    std::string GetGevDriverVersion() const;
    std::string GetU3VDriverVersion() const;

    // ---- a GigE camera's stream (the GVCP channel) ----
    // The claim's answer: the engine takes the camera's stream (false: it
    // cannot), and the device is bound to it once, so that its image calls
    // go to that stream with no look-up by address.
    bool OpenStream(CDevice& device);
    // A release or a lost camera: the engine forgets it, and the waits of
    // cameras no longer connected end now.
    void CloseStream(const CDevice& device);
    // A device that leaves the API: the poll must not find it.
    void ForgetDevice(const CDevice* device);

    // ---- a device's image queue ----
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
    // Sizes a connected GigE camera's own buffers ahead of its start, from
    // the payload size it has now; AcquisitionStart then finds them made (and
    // the size's inputs cached) unless the size changed in between. Only the
    // socket engine's buffers: theirs are mappings the system fills when they
    // are first written, so a camera that never streams holds address space,
    // not memory; the kernel engine's would hold driver memory.
    void PrepareImageBuffers(CDevice* device);
    std::uint64_t GetStatistic(CDevice* device, std::uint32_t address);
    bool SetStatistic(CDevice* device, std::uint32_t address, std::uint32_t value);
    // A received image the device dropped because its geometry fits no
    // buffer: the socket engine counts and logs it with those it dropped.
    void CountRefusedImage(CDevice* device, const std::string& reason);

    // ---- the image wait ----
    // False at its deadline, and at once, with the reason in the last error,
    // when the device's connection ends (OVRA_ERROR_DISCONNECTED,
    // OVRA_ERROR_DEVICE_LOST) or the API stops (OVRA_ERROR_API_EXITING).
    bool WaitForImage(CDevice* device, double timeoutSeconds);
    // Wakes the callers waiting for images of cameras no longer connected:
    // their waits end now, not at their deadlines.
    void EndWaitsOfUnconnected();
    // Diagnostics: callers waiting now, and how often the poll timer has
    // been started since construction.
    std::size_t GetWaitingCount() const;
    std::uint64_t GetPollTimerStartCount() const;

    // ---- the stream port ----
    SStreamPortRange& StreamPortRange() { return m_portRange; }
    // Hands the range to the kernel engine's stream socket; only while no
    // device is listed (`deviceListed` false): a listed camera may already
    // stream to the old port.
    void ApplyStreamPortRange(bool deviceListed);
    std::uint16_t GetStreamPort();
    void SetStreamHostAddress(std::uint32_t hostAddress);

private:
    // The engine's part of AllocateImageBuffers, for a size already read.
    bool AllocateImageBuffersOf(CDevice* device, std::int64_t payloadSize);
    bool WaitInside(CDevice* device, double timeoutSeconds);

    IImageEnginesOwner& m_owner;
    CTaskWorker& m_worker;
    CLastError& m_lastError;
    const CSocketRoutes& m_routes;
    // Shared with the devices' streams of an engine reached by address,
    // which hold it weakly.
    std::shared_ptr<IImageEngine> m_gevEngine;
    std::unique_ptr<IU3VImageEngine> m_u3vEngine; // created and destroyed with it
    std::atomic<bool> m_kernelEngineInUse{false};
    // The devices with a caller in WaitForImage and the poll timer, under a
    // lock of their own.
    // Behind a pointer, so that the many sources that see the engines do not
    // see the wait list too.
    const std::unique_ptr<CImageWaitList> m_waits;
    SStreamPortRange m_portRange;
};

} // namespace ovra
