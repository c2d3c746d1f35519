// CImageEngines: the engines' life, the image-queue calls of the devices
// dispatched to them by type, the image wait and the image-poll timer, and
// the stream port.
#include "CImageEngines.h"

#include "CImageWaitList.h"

#include "CImageWaiter.h"
#include "CKernelImageEngine.h"
#include "CSocketImageEngine.h"
#include "CTimer.h"
#include "CU3VKernelImageEngine.h"
#include "IImageEnginesOwner.h"
#include "IImageStream.h"
#include "CTaskWorker.h"
#include "api/CCameraCallGate.h"
#include "api/CLastError.h"
#include "control/CSocketRoutes.h"
#include "devices/CDevice.h"
#include "devices/CU3VDevice.h"

#include <GenApi/GenApi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace ovra {

namespace {

// Statistics addresses the API answers itself or maps for USB3 Vision.
constexpr std::uint32_t kStatPacketResendSupported = 0xC017;
constexpr std::uint32_t kStatU3VClear = 0xC666;
constexpr std::uint32_t kStatU3VResyncs = 0xC001;
constexpr std::uint32_t kStatU3VLeaders = 0xC003;
constexpr std::uint32_t kStatU3VPayloads = 0xC004;
constexpr std::uint32_t kStatU3VTrailers = 0xC005;
// A time-out beyond this is waited as this: about 31 years, far from any
// overflow of the clock's nanosecond count.
constexpr double kLongestWaitMs = 1e12;

bool IsU3V(const CDevice* device)
{
    return device->GetDeviceType() == ovra_DEVICE_TYPE_U3V;
}

// The driver handle of a USB3 Vision device; -1 when it has none.
int U3VHandle(const CDevice* device)
{
    const CU3VDevice* part = device->GetU3VPart();
    return part != nullptr ? part->GetDeviceHandle() : -1;
}

// The frame record a USB3 Vision image record stands for: only its id.
_U3VFrameInfo FrameRecordOf(const _ImageInfo& image)
{
    _U3VFrameInfo frame{};
    frame.FrameId = image.Index;
    return frame;
}

// The stream a device's GigE image calls go to: the one it was bound to at
// its claim (still bound once released: that stream answers as one that has
// left its engine), else the engine's answers for a camera it does not know
// (never claimed, or no GigE camera); null only without an engine.
std::shared_ptr<IImageStream> StreamOf(CDevice& device, IImageEngine* engine)
{
    std::shared_ptr<IImageStream> stream = device.Images().waiter->Stream();
    if (!stream && engine != nullptr)
        stream = engine->StreamOfUnknownCamera();
    return stream;
}

// Gives an image back (or holds it): a USB3 Vision device's through the
// USB3 Vision engine, a GigE device's through its stream.
bool ReturnImage(CDevice* device, _ImageInfo* record, IU3VImageEngine* u3v, IImageEngine* gev,
                 bool (IU3VImageEngine::*u3vCall)(int, const _U3VFrameInfo*),
                 bool (IImageStream::*gevCall)(_ImageInfo*))
{
    if (device == nullptr)
        return false;
    if (IsU3V(device)) {
        if (record == nullptr || u3v == nullptr)
            return false;
        const _U3VFrameInfo frame = FrameRecordOf(*record);
        return (u3v->*u3vCall)(U3VHandle(device), &frame);
    }
    const std::shared_ptr<IImageStream> stream = StreamOf(*device, gev);
    return stream && (stream.get()->*gevCall)(record);
}

// The device's payload-size node while it is available, else null. As
// CDevice::IsAvailable answers it: silently, a missing description or a
// failing port included (an unavailable size is no fault of its read). One
// look-up serves the check and the read.
GenApi::INode* AvailablePayloadSize(CDevice& device)
{
    try {
        auto* node = static_cast<GenApi::INode*>(device.GetNode("PayloadSize").GetHandle());
        return node != nullptr && GenApi::IsAvailable(node->GetAccessMode()) ? node : nullptr;
    } catch (const GenICam::GenericException&) {
        return nullptr;
    }
}

} // namespace

CImageEngines::CImageEngines(IImageEnginesOwner& owner, CTaskWorker& worker, CLastError& lastError,
                             const CSocketRoutes& routes)
    : m_owner(owner), m_worker(worker), m_lastError(lastError), m_routes(routes),
      m_waits(std::make_unique<CImageWaitList>())
{}

CImageEngines::~CImageEngines() = default;

void CImageEngines::EndWaitsOfUnconnected()
{
    m_waits->EndWaitsOfUnconnected();
}

std::size_t CImageEngines::GetWaitingCount() const
{
    return m_waits->GetWaitingCount();
}

std::uint64_t CImageEngines::GetPollTimerStartCount() const
{
    return m_waits->GetPollTimerStartCount();
}

// ---- lifecycle ----

void CImageEngines::Start(CFaultHook::Handler engineFaults, CFaultHook::Handler pollTimerFaults)
{
    if (m_gevEngine)
        m_gevEngine->Stop();
    m_gevEngine.reset();
    if (IsGevDriverAvailable()) {
        auto kernelEngine = std::make_unique<CKernelImageEngine>();
        kernelEngine->SetFaultHandler(std::move(engineFaults));
        m_gevEngine = std::move(kernelEngine);
        m_kernelEngineInUse.store(true);
    } else {
        auto socketEngine = std::make_unique<CSocketImageEngine>();
        socketEngine->SetFaultHandler(std::move(engineFaults));
        m_gevEngine = std::move(socketEngine);
        m_kernelEngineInUse.store(false);
    }
    m_gevEngine->Start();
    m_u3vEngine = std::make_unique<CU3VKernelImageEngine>();
    m_u3vEngine->Start();

    // Waiters steer the poll timer under the wait list's lock; its tick only
    // queues the poll on the worker.
    auto pollTimer = std::make_unique<CTimer>();
    pollTimer->TimeoutSignal().connect([this] { m_worker.TryPush([this] { m_waits->Poll(); }); });
    pollTimer->SetFaultHandler(std::move(pollTimerFaults));
    m_waits->InstallPollTimer(std::move(pollTimer));
}

void CImageEngines::StopReceiving()
{
    if (m_gevEngine)
        m_gevEngine->Stop();
}

void CImageEngines::EndWaits()
{
    m_waits->CloseAndDrain();
}

void CImageEngines::DestroyEngines()
{
    // The image-queue calls read the engine pointers without a lock: none may
    // be under way here. The exit's wait for the camera calls makes that so
    // (api/CCameraCallGate.h); builds with checks stop here when it did not.
#if !defined(NDEBUG) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    if (CCameraCallGate::IsClosed() && CCameraCallGate::CallsInProgress() != 0) {
        std::fprintf(stderr, "CImageEngines::DestroyEngines: %d camera calls still in progress\n",
                     CCameraCallGate::CallsInProgress());
        std::abort();
    }
#endif
    // The timer is stopped outside the wait list's lock.
    std::unique_ptr<CTimer> pollTimer = m_waits->TakePollTimer();
    if (pollTimer)
        pollTimer->Stop();
    m_gevEngine.reset();
    m_u3vEngine.reset();
}

std::string CImageEngines::GetGevDriverVersion() const
{
    return m_gevEngine ? m_gevEngine->GetDriverVersion() : std::string();
}

std::string CImageEngines::GetU3VDriverVersion() const
{
    return m_u3vEngine ? m_u3vEngine->GetDriverVersion() : std::string();
}

// ---- a GigE camera's stream ----

bool CImageEngines::OpenStream(CDevice& device)
{
    const std::uint32_t ip = device.GetIpAddress();
    const std::uint32_t host = m_routes.HostAddress(ip, device.GetSubnetMask());
    SDeviceImageState& images = device.Images();
    if (!m_gevEngine || !m_gevEngine->InitDevice(ip, host, images.frameCount.load()))
        return false;
    // Null when the engine could not give the camera a queue after all:
    // the device is then answered as a camera the engine does not know.
    images.waiter->Bind(m_gevEngine->BindStream(ip, images.waiter));
    return true;
}

void CImageEngines::CloseStream(const CDevice& device)
{
    // The device keeps its stream bound: once the engine has let the camera
    // go, that stream answers as one that has left it.
    if (m_gevEngine)
        m_gevEngine->ExitDevice(device.GetIpAddress());
    // No image comes from a lost camera: its waiters leave now.
    EndWaitsOfUnconnected();
}

void CImageEngines::ForgetDevice(const CDevice* device)
{
    m_waits->RemoveAll(device);
}

// ---- a device's image queue ----

bool CImageEngines::GetImageInfo(CDevice* device, _ImageInfo*& record)
{
    record = nullptr;
    if (device == nullptr)
        return false;
    if (IsU3V(device)) {
        CU3VDevice* part = device->GetU3VPart();
        _U3VFrameInfo* frame = nullptr;
        if (!m_u3vEngine || part == nullptr || part->GetFirstImageRecord() == nullptr ||
            !m_u3vEngine->GetFrame(part->GetDeviceHandle(), frame) || frame == nullptr)
            return false;
        record = part->GetFirstImageRecord();
        U3VFrameToImageInfo(*frame, *record);
        return true;
    }
    const std::shared_ptr<IImageStream> stream = StreamOf(*device, m_gevEngine.get());
    return stream && stream->GetImageInfo(record);
}

bool CImageEngines::PopImage(CDevice* device, _ImageInfo* record)
{
    return ReturnImage(device, record, m_u3vEngine.get(), m_gevEngine.get(), &IU3VImageEngine::PutFrame,
                       &IImageStream::PopImage);
}

bool CImageEngines::HoldImage(CDevice* device, _ImageInfo* record)
{
    return ReturnImage(device, record, m_u3vEngine.get(), m_gevEngine.get(), &IU3VImageEngine::HoldFrame,
                       &IImageStream::HoldImage);
}

void CImageEngines::ClearImageBuffer(CDevice* device)
{
    if (device == nullptr || IsU3V(device) || !m_gevEngine)
        return;
    StreamOf(*device, m_gevEngine.get())->ClearImageBuffer();
}

bool CImageEngines::IsBufferEmpty(CDevice* device)
{
    // Without an engine there is no image: the queue counts as empty.
    if (device != nullptr && IsU3V(device))
        return !m_u3vEngine || m_u3vEngine->IsBufferEmpty(U3VHandle(device));
    if (device == nullptr)
        return true;
    const std::shared_ptr<IImageStream> stream = StreamOf(*device, m_gevEngine.get());
    return !stream || stream->IsBufferEmpty();
}

bool CImageEngines::IsBufferFull(CDevice* device)
{
    if (device != nullptr && IsU3V(device))
        return m_u3vEngine && m_u3vEngine->IsBufferFull(U3VHandle(device));
    if (device == nullptr || !m_gevEngine)
        return false;
    return StreamOf(*device, m_gevEngine.get())->IsBufferFull();
}

std::uint32_t CImageEngines::GetPendingImagesCount(CDevice* device)
{
    if (device != nullptr && IsU3V(device))
        return m_u3vEngine ? m_u3vEngine->GetPendingImagesCount(U3VHandle(device)) : 0;
    if (device == nullptr || !m_gevEngine)
        return 0;
    return StreamOf(*device, m_gevEngine.get())->GetPendingImagesCount();
}

bool CImageEngines::ResetImageQueue(CDevice* device)
{
    if (device != nullptr && IsU3V(device))
        return m_u3vEngine && m_u3vEngine->ReinitializeQueue(U3VHandle(device));
    if (device == nullptr || !m_gevEngine)
        return false;
    return StreamOf(*device, m_gevEngine.get())->ResetImageQueue();
}

bool CImageEngines::InitImageQueue(CDevice* device, std::uint32_t frameCount, bool ownBuffers)
{
    if (device == nullptr)
        return false;
    if (IsU3V(device))
        return true; // the USB3 Vision driver sets its frame queue up at connect
    if (!m_gevEngine)
        return false;
    return StreamOf(*device, m_gevEngine.get())->InitImageQueue(frameCount, ownBuffers);
}

bool CImageEngines::AddToUserImageQueue(CDevice* device, std::uintptr_t buffer, std::uint32_t size)
{
    // Every type goes to the GigE image engine; a USB3 Vision device has no
    // stream there and is answered as a camera the engine does not know:
    // refused by the kernel engine, taken as nothing to do by the socket
    // engine (which refuses only a buffer of a queue that waits for one).
    if (device == nullptr || !m_gevEngine)
        return false;
    return StreamOf(*device, m_gevEngine.get())->AddToUserImageQueue(buffer, size);
}

bool CImageEngines::AllocateImageBuffers(CDevice* device)
{
    GenApi::INode* node = device != nullptr ? AvailablePayloadSize(*device) : nullptr;
    // A payload size that cannot be read left the read's reason (the
    // camera's status, no answer); any other failure is the buffers' own.
    std::int64_t payloadSize = 0;
    if (node != nullptr && !INodeInterface(static_cast<void*>(node)).GetIntegerNodeValue(payloadSize))
        return false;
    if (node == nullptr || !AllocateImageBuffersOf(device, payloadSize)) {
        m_lastError.Fail(OVRA_ERROR_NO_IMAGE_BUFFERS);
        return false;
    }
    return true;
}

bool CImageEngines::AllocateImageBuffersOf(CDevice* device, std::int64_t payloadSize)
{
    // 0 is no size to allocate for: the call fails without reaching the
    // engine, which would otherwise cut the records of a user queue to
    // nothing.
    if (payloadSize <= 0 || payloadSize > static_cast<std::int64_t>(UINT32_MAX))
        return false;
    if (IsU3V(device))
        return m_u3vEngine && m_u3vEngine->AllocateBuffers(U3VHandle(device), static_cast<std::uint32_t>(payloadSize));
    if (device->GetDeviceType() != ovra_DEVICE_TYPE_GEV || !m_gevEngine)
        return false; // other types have no stream
    return StreamOf(*device, m_gevEngine.get())->AllocateBuffers(static_cast<std::uint32_t>(payloadSize));
}

void CImageEngines::PrepareImageBuffers(CDevice* device)
{
    if (device == nullptr || device->GetDeviceType() != ovra_DEVICE_TYPE_GEV || m_kernelEngineInUse.load())
        return;
    // A size that cannot be read yet is no fault of the connect: the start
    // reads it again and reports what fails then. So this read leaves no log
    // event and no last error behind.
    auto* payload = dynamic_cast<GenApi::IInteger*>(AvailablePayloadSize(*device));
    if (payload == nullptr)
        return;
    const std::uint16_t lastError = m_lastError.Get(false);
    std::int64_t payloadSize = 0;
    try {
        payloadSize = payload->GetValue();
    } catch (...) {
        m_lastError.Restore(lastError);
        return;
    }
    // Nothing is lost when this fails (user buffers still to come): the
    // start sizes the buffers itself.
    AllocateImageBuffersOf(device, payloadSize);
}

std::uint64_t CImageEngines::GetStatistic(CDevice* device, std::uint32_t address)
{
    if (device == nullptr)
        return 0;
    if (IsU3V(device)) {
        _U3VStreamStatistics statistics{};
        if (!m_u3vEngine || !m_u3vEngine->GetStreamStatistics(U3VHandle(device), statistics))
            return 0;
        switch (address) {
        case kStatU3VLeaders: return statistics.LeadersReceived;
        case kStatU3VPayloads: return statistics.PayloadsCompleted;
        case kStatU3VTrailers: return statistics.TrailersReceived;
        case kStatU3VResyncs: return statistics.Resynchronisations;
        default: return 0;
        }
    }
    // Whether the camera can resend packets is known from its capability
    // register at connect; the device keeps it.
    if (address == kStatPacketResendSupported)
        return device->GetPacketResendSupportedFlag() ? 1 : 0;
    if (!m_gevEngine)
        return 0;
    return StreamOf(*device, m_gevEngine.get())->GetStatistic(address);
}

bool CImageEngines::SetStatistic(CDevice* device, std::uint32_t address, std::uint32_t value)
{
    if (device == nullptr)
        return false;
    if (IsU3V(device)) {
        // Only the clear reaches the USB3 Vision driver; every other
        // statistic is not settable and its write is accepted as done.
        if (address != kStatU3VClear)
            return true;
        return m_u3vEngine && m_u3vEngine->DriverControl(U3VHandle(device), OVRA_U3V_CONTROL_CLEAR_STATISTICS);
    }
    if (!m_gevEngine)
        return false;
    return StreamOf(*device, m_gevEngine.get())->SetStatistic(address, value);
}

void CImageEngines::CountRefusedImage(CDevice* device, const std::string& reason)
{
    if (device == nullptr)
        return;
    if (IsU3V(device)) {
        // The driver has no word on the chunk data: the device counts them,
        // and the log thins out as they repeat (1, 2, 4, 8, ...).
        CU3VDevice* part = device->GetU3VPart();
        const std::uint64_t refused = part ? part->CountRefusedImage() : 0;
        if (refused != 0 && (refused & (refused - 1)) == 0)
            m_owner.LogError(device, reason + "; the image is given back (" + std::to_string(refused) + " so far)");
        return;
    }
    // The engine counts it where it counts its own drops (the socket
    // engine; the kernel engine's driver keeps counts of its own).
    if (m_gevEngine)
        StreamOf(*device, m_gevEngine.get())->CountRefusedImage(reason);
}

// ---- the image wait ----

bool CImageEngines::WaitForImage(CDevice* device, double timeoutSeconds)
{
    if (device == nullptr)
        return false;
    // The stop of the API waits for every caller past this gate to leave
    // before a device goes away.
    if (!m_waits->Enter()) {
        m_lastError.Set(OVRA_ERROR_API_EXITING);
        return false;
    }
    struct SLeave
    {
        CImageWaitList& waits;
        ~SLeave() { waits.Leave(); }
    } leave{*m_waits};
    return WaitInside(device, timeoutSeconds);
}

bool CImageEngines::WaitInside(CDevice* device, double timeoutSeconds)
{
    using Clock = std::chrono::steady_clock;
    if (!device->IsConnected()) {
        // A device that was never connected has no end of a connection to
        // tell; it is not connected all the same.
        const std::uint16_t end = device->GetConnectionEnd();
        m_lastError.Set(end != 0 ? end : std::uint16_t{OVRA_ERROR_DISCONNECTED});
        return false;
    }
    // The budget counts from the wait's start, in whole milliseconds; the
    // monotonic clock keeps a wall-clock step from shortening or stretching it.
    const double timeout = timeoutSeconds == 0.0 ? m_owner.GetDefaultTimeout() : timeoutSeconds;
    double remainingMs = timeout * 1000.0;
    if (!(remainingMs > 0.0))
        remainingMs = 0.0; // also a NaN time-out
    remainingMs = std::min(remainingMs, kLongestWaitMs);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(remainingMs));

    // A disconnect, a lost camera and the stop of the API end the wait at
    // once: nothing can come any more.
    if (m_waits->Wait(*device, device->Images(), deadline, [this, device] { return !IsBufferEmpty(device); }))
        return true;
    if (m_waits->IsClosed())
        m_lastError.Set(OVRA_ERROR_API_EXITING);
    else if (!device->IsConnected())
        m_lastError.Set(device->GetConnectionEnd());
    return false;
}

// ---- the stream port ----

void CImageEngines::ApplyStreamPortRange(bool deviceListed)
{
    // Only the kernel engine's stream socket moves.
    if (!m_kernelEngineInUse.load() || deviceListed)
        return;
    if (auto* engine = dynamic_cast<CKernelImageEngine*>(m_gevEngine.get()))
        engine->SetStreamPortRange(m_portRange.use.load(), m_portRange.first.load(), m_portRange.last.load());
}

std::uint16_t CImageEngines::GetStreamPort()
{
    return m_gevEngine ? m_gevEngine->GetStreamPort() : 0;
}

void CImageEngines::SetStreamHostAddress(std::uint32_t hostAddress)
{
    // The kernel engine receives on every interface; only the socket engine
    // needs to know which local address the cameras stream to.
    if (m_kernelEngineInUse.load() || !m_gevEngine)
        return;
    if (auto* engine = dynamic_cast<CSocketImageEngine*>(m_gevEngine.get()))
        engine->SetHostIpAddress(hostAddress);
}

} // namespace ovra
