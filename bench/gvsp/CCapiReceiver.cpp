/*
 * Streams from cameras through a loaded library's C exports and counts which frames arrive exact.
 * Prepare starts the API and connects the cameras, Acquire starts each stream together with its
 * consumer thread, and Stop takes both down again. The consumers share the atomic tally and the
 * stop flag, while each works on an SCamera of its own. The CCapiLibrary is held by reference, so
 * it must be loaded before Prepare and outlive this object.
 */
#include "CCapiReceiver.h"
#include "ConsumerWait.h"

#include <cstdio>

namespace ovra::bench {

namespace {

constexpr double kFindSeconds = 1.0;

} // namespace

CCapiReceiver::CCapiReceiver(const CCapiLibrary& library, std::vector<uint32_t> cameraIps, uint32_t framesPerCamera)
    : m_capi(library), m_cameras(cameraIps.size()), m_frames(framesPerCamera)
{
    // The vector got its full size above and does not grow later, so the SCamera references that
    // the consumer threads hold stay valid.
    for (std::size_t i = 0; i < cameraIps.size(); ++i)
        m_cameras[i].ip = cameraIps[i];
}

CCapiReceiver::~CCapiReceiver()
{
    // Also joins the consumers: destroying a std::thread that is still joinable ends the program.
    Stop();
}

bool CCapiReceiver::Prepare()
{
    m_capi.InitCameraAPI();
    // Set before the first step that can fail, so that Stop also cleans up after a Prepare that
    // got only part of the way.
    m_started = true;
    void* api = m_capi.GetCameraAPI();
    if (api == nullptr)
        return Refuse("the camera API did not start", 0);
    for (const SCamera& camera : m_cameras) {
        if (!m_capi.ICameraAPI_FindGevDevice(api, camera.ip, kFindSeconds))
            return Refuse("no camera answered at", camera.ip);
    }
    // Listed once every camera was found: the library tells devices apart by
    // their MAC address, and a camera found later with the MAC of one found
    // before moves that device to its own address. Two cameras sharing a MAC
    // would leave one device, connected and consumed as two.
    for (SCamera& camera : m_cameras) {
        void** list = nullptr;
        uint32_t count = 0;
        m_capi.ICameraAPI_GetDeviceByIp(api, camera.ip, &list, &count);
        // Zero devices and several are both refused, and list[0] is read only past this test.
        if (count != 1)
            return Refuse("not one device listed at", camera.ip);
        camera.device = list[0];
        m_capi.IDevice_SetImageBufferFrameCount(camera.device, m_frames);
        if (!m_capi.IDevice_Connect(camera.device))
            return Refuse("connect failed at", camera.ip);
    }
    return true;
}

bool CCapiReceiver::Acquire()
{
    // Refused while consumers exist: a second thread on the same camera would change lastBlock and
    // check along with the first.
    if (!m_started || !m_consumers.empty())
        return false;
    m_stop = false;
    // When a later camera refuses, the consumers already started run on until Stop.
    for (SCamera& camera : m_cameras) {
        if (!m_capi.IDevice_CommandNodeExecute(camera.device, "AcquisitionStart"))
            return Refuse("AcquisitionStart failed at", camera.ip);
        m_consumers.emplace_back([this, &camera] { Run(camera); });
    }
    return true;
}

bool CCapiReceiver::Refuse(const char* what, uint32_t ip) const
{
    // The first octet sits in the top byte of the number, hence the shift by 24 for the first
    // figure.
    std::fprintf(stderr, "bench_gvsp: C interface: %s %u.%u.%u.%u (last error %u)\n", what, ip >> 24, (ip >> 16) & 0xFF,
                 (ip >> 8) & 0xFF, ip & 0xFF, unsigned(m_capi.ICameraAPI_GetLastError(m_capi.GetCameraAPI(), false)));
    return false;
}

void CCapiReceiver::Stop()
{
    if (!m_started)
        return;
    for (SCamera& camera : m_cameras) {
        if (camera.device != nullptr)
            m_capi.IDevice_CommandNodeExecute(camera.device, "AcquisitionStop");
    }
    // The consumers have to end before the disconnect below, since each may still be reading an
    // image of its device. One inside WaitForImage looks at the flag once that call returns, for
    // which it was given a bound of 0.1 s.
    m_stop = true;
    for (std::thread& consumer : m_consumers)
        consumer.join();
    m_consumers.clear();
    for (SCamera& camera : m_cameras) {
        if (camera.device != nullptr)
            m_capi.IDevice_Disconnect(camera.device);
        // Cleared so that a Stop after a later, partly failed Prepare does not use the old
        // pointer.
        camera.device = nullptr;
    }
    m_capi.ExitCameraAPI();
    m_started = false;
}

// The counters are read one by one while consumers may be running, so a frame can show in one and
// not yet in another. engineDrops stays 0 on this side.
SEngineCounters CCapiReceiver::Snapshot() const
{
    SEngineCounters c;
    c.framesComplete = m_tally.complete;
    c.framesLost = m_tally.lost;
    c.popFailures = m_tally.popFailures;
    return c;
}

void CCapiReceiver::Run(SCamera& camera)
{
    const double waitSeconds = std::chrono::duration<double>(kConsumerWaitBound).count();
    ConsumeUntilStopped(
        m_stop, [this, &camera] { return TakeOne(camera); },
        [this, &camera, waitSeconds] { m_capi.IDevice_WaitForImage(camera.device, waitSeconds); });
}

// GetImageInfo answers false at once when no image is ready; the consumer
// then waits in WaitForImage, as an application does.
bool CCapiReceiver::TakeOne(SCamera& camera)
{
    void* image = nullptr;
    if (!m_capi.IDevice_GetImageInfo(camera.device, &image) || image == nullptr)
        return false;
    const auto block = static_cast<uint16_t>(m_capi.IImageInfo_GetImageID(image));
    // The check reads the image's own bytes, so it comes before PopImage gives them back.
    m_tally.Take(camera.lastBlock, block, IsExact(image, camera));
    if (!m_capi.IDevice_PopImage(camera.device, image)) {
        m_tally.popFailures.fetch_add(1, std::memory_order_relaxed);
        // False although a frame was counted: the loop then waits before the next look instead of
        // spinning on a failing pop.
        return false;
    }
    return true;
}

// Read through the image's own exports, as an application reads it.
bool CCapiReceiver::IsExact(void* image, SCamera& camera) const
{
    test::SImageGeometry geometry;
    m_capi.IImageInfo_GetSize(image, &geometry.width, &geometry.height);
    m_capi.IImageInfo_GetOffset(image, &geometry.offsetX, &geometry.offsetY);
    m_capi.IImageInfo_GetPixelType(image, &geometry.pixelFormat);
    return camera.check.IsExact(geometry, static_cast<uint16_t>(m_capi.IImageInfo_GetImageID(image)),
                                m_capi.IImageInfo_GetRawData(image, 0), m_capi.IImageInfo_GetRawDataSize(image));
}

} // namespace ovra::bench
