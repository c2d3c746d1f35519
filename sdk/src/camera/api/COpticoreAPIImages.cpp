// COpticoreAPI: forwarding of the image-queue calls of the device objects to
// the image engines, the image wait and the image-poll timer.
//
// Dispatch is by device type: USB3 Vision devices go to the USB3 Vision
// image engine with their driver handle; a GigE device's images come from the
// engine stream it was bound to when its claim was answered (OpenStream), the
// rest of its queue calls go to the GigE image engine under its IPv4
// address: the kernel engine over the GigE filter driver, or the socket
// engine.
//
// Nothing here takes a lock of the API object: the image wait keeps its
// waiters in CImageWaitList under that list's own lock, and the engines
// guard their own queues. The engine pointer
// is set up by ThreadInit and cleared by StopThreadTask; calls before or
// after answer like a device without an engine.
#include "api/COpticoreAPI.h"
#include "devices/CDevice.h"
#include "devices/CDeviceDirectory.h"
#include "api/EventMessage.h"

#include "stream/CKernelImageEngine.h"
#include "stream/CSocketImageEngine.h"
#include "stream/CImageWaitList.h"
#include "stream/CImageWaiter.h"
#include "stream/IImageStream.h"
#include "stream/CU3VKernelImageEngine.h"
#include "devices/CU3VDevice.h"

#include <GenApi/GenApi.h>

#include <algorithm>
#include <atomic>
#include <cmath>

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

// Gives an image back (or holds it): a USB3 Vision device's through the
// USB3 Vision engine, a GigE device's through its bound stream.
bool ReturnImage(CDevice* device, _ImageInfo* record, IU3VImageEngine* u3v,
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
    const std::shared_ptr<IImageStream> stream = device->GetImageWaiter().Stream();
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

// ---- image-queue forwarding ----

bool COpticoreAPI::GetImageInfo(CDevice* device, _ImageInfo*& record)
{
    record = nullptr;
    if (device == nullptr)
        return false;
    if (IsU3V(device)) {
        CU3VDevice* part = device->GetU3VPart();
        _U3VFrameInfo* frame = nullptr;
        if (!m_u3vImageEngine || part == nullptr || part->GetFirstImageRecord() == nullptr ||
            !m_u3vImageEngine->GetFrame(part->GetDeviceHandle(), frame) || frame == nullptr)
            return false;
        record = part->GetFirstImageRecord();
        U3VFrameToImageInfo(*frame, *record);
        return true;
    }
    const std::shared_ptr<IImageStream> stream = device->GetImageWaiter().Stream();
    return stream && stream->GetImageInfo(record);
}

bool COpticoreAPI::PopImage(CDevice* device, _ImageInfo* record)
{
    return ReturnImage(device, record, m_u3vImageEngine.get(), &IU3VImageEngine::PutFrame, &IImageStream::PopImage);
}

bool COpticoreAPI::HoldImage(CDevice* device, _ImageInfo* record)
{
    return ReturnImage(device, record, m_u3vImageEngine.get(), &IU3VImageEngine::HoldFrame, &IImageStream::HoldImage);
}

void COpticoreAPI::ClearImageBuffer(CDevice* device)
{
    if (device == nullptr || IsU3V(device) || !m_gevImageEngine)
        return;
    m_gevImageEngine->ClearImageBuffer(device->GetIpAddress());
}

bool COpticoreAPI::IsBufferEmpty(CDevice* device)
{
    // Without an engine there is no image: the queue counts as empty.
    if (device != nullptr && IsU3V(device))
        return !m_u3vImageEngine || m_u3vImageEngine->IsBufferEmpty(U3VHandle(device));
    if (device == nullptr)
        return true;
    const std::shared_ptr<IImageStream> stream = device->GetImageWaiter().Stream();
    return !stream || stream->IsBufferEmpty();
}

bool COpticoreAPI::IsBufferFull(CDevice* device)
{
    if (device != nullptr && IsU3V(device))
        return m_u3vImageEngine && m_u3vImageEngine->IsBufferFull(U3VHandle(device));
    if (device == nullptr || !m_gevImageEngine)
        return false;
    return m_gevImageEngine->IsBufferFull(device->GetIpAddress());
}

std::uint32_t COpticoreAPI::GetPendingImagesCount(CDevice* device)
{
    if (device != nullptr && IsU3V(device))
        return m_u3vImageEngine ? m_u3vImageEngine->GetPendingImagesCount(U3VHandle(device)) : 0;
    if (device == nullptr || !m_gevImageEngine)
        return 0;
    return m_gevImageEngine->GetPendingImagesCount(device->GetIpAddress());
}

bool COpticoreAPI::ResetImageQueue(CDevice* device)
{
    if (device != nullptr && IsU3V(device))
        return m_u3vImageEngine && m_u3vImageEngine->ReinitializeQueue(U3VHandle(device));
    if (device == nullptr || !m_gevImageEngine)
        return false;
    return m_gevImageEngine->ResetImageQueue(device->GetIpAddress());
}

bool COpticoreAPI::InitImageQueue(CDevice* device, std::uint32_t frameCount, bool ownBuffers)
{
    if (device == nullptr)
        return false;
    if (IsU3V(device))
        return true; // the USB3 Vision driver sets its frame queue up at connect
    if (!m_gevImageEngine)
        return false;
    return m_gevImageEngine->InitImageQueue(device->GetIpAddress(), frameCount, ownBuffers);
}

bool COpticoreAPI::AddToUserImageQueue(CDevice* device, std::uintptr_t buffer, std::uint32_t size)
{
    // Every type goes to the GigE image engine under its address; a USB3
    // Vision device has none there (its address is 0), so the engine refuses.
    if (device == nullptr || !m_gevImageEngine)
        return false;
    return m_gevImageEngine->AddToUserImageQueue(device->GetIpAddress(), buffer, size);
}

bool COpticoreAPI::AllocateImageBuffers(CDevice* device)
{
    GenApi::INode* node = device != nullptr ? AvailablePayloadSize(*device) : nullptr;
    if (node == nullptr)
        return false;
    // A payload size that cannot be read counts as 0 (refused below).
    std::int64_t payloadSize = 0;
    if (!INodeInterface(static_cast<void*>(node)).GetIntegerNodeValue(payloadSize))
        return false;
    return AllocateImageBuffersOf(device, payloadSize);
}

bool COpticoreAPI::AllocateImageBuffersOf(CDevice* device, std::int64_t payloadSize)
{
    // 0 is no size to allocate for: the call fails without reaching the
    // engine, which would otherwise cut the records of a user queue to
    // nothing.
    if (payloadSize <= 0 || payloadSize > static_cast<std::int64_t>(UINT32_MAX))
        return false;
    if (IsU3V(device))
        return m_u3vImageEngine &&
               m_u3vImageEngine->AllocateBuffers(U3VHandle(device), static_cast<std::uint32_t>(payloadSize));
    if (device->GetDeviceType() != ovra_DEVICE_TYPE_GEV || !m_gevImageEngine)
        return false; // other types have no stream
    return m_gevImageEngine->AllocateBuffers(device->GetIpAddress(), static_cast<std::uint32_t>(payloadSize));
}

void COpticoreAPI::PrepareImageBuffers(CDevice* device)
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

std::uint64_t COpticoreAPI::GetStatistic(CDevice* device, std::uint32_t address)
{
    if (device == nullptr)
        return 0;
    if (IsU3V(device)) {
        _U3VStreamStatistics statistics{};
        if (!m_u3vImageEngine || !m_u3vImageEngine->GetStreamStatistics(U3VHandle(device), statistics))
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
    if (!m_gevImageEngine)
        return 0;
    return m_gevImageEngine->GetDeviceStatistic(device->GetIpAddress(), address);
}

bool COpticoreAPI::SetStatistic(CDevice* device, std::uint32_t address, std::uint32_t value)
{
    if (device == nullptr)
        return false;
    if (IsU3V(device)) {
        // Only the clear reaches the USB3 Vision driver; every other
        // statistic is not settable and its write is accepted as done.
        if (address != kStatU3VClear)
            return true;
        return m_u3vImageEngine &&
               m_u3vImageEngine->DriverControl(U3VHandle(device), OVRA_U3V_CONTROL_CLEAR_STATISTICS);
    }
    if (!m_gevImageEngine)
        return false;
    return m_gevImageEngine->SetDeviceParameter(device->GetIpAddress(), address, value);
}

// ---- stream port ----

void COpticoreAPI::ApplyStreamPortRange()
{
    // Only the kernel engine's stream socket moves, and only while no device
    // is listed yet: a listed camera may already stream to the old port.
    if (!m_kernelEngineInUse.load())
        return;
    if (!m_directory->IsEmpty())
        return;
    if (auto* engine = dynamic_cast<CKernelImageEngine*>(m_gevImageEngine.get()))
        engine->SetStreamPortRange(m_useStreamPortRange.load(), m_firstStreamPort.load(), m_lastStreamPort.load());
}

std::uint16_t COpticoreAPI::GetStreamPort()
{
    return m_gevImageEngine ? m_gevImageEngine->GetStreamPort() : 0;
}

void COpticoreAPI::SetStreamHostAddress(std::uint32_t hostAddress)
{
    // The kernel engine receives on every interface; only the socket engine
    // needs to know which local address the cameras stream to.
    if (m_kernelEngineInUse.load() || !m_gevImageEngine)
        return;
    if (auto* engine = dynamic_cast<CSocketImageEngine*>(m_gevImageEngine.get()))
        engine->SetHostIpAddress(hostAddress);
}

void COpticoreAPI::CountRefusedImage(CDevice* device, const std::string& reason)
{
    if (device == nullptr)
        return;
    if (IsU3V(device)) {
        // The driver has no word on the chunk data: the device counts them,
        // and the log thins out as they repeat (1, 2, 4, 8, ...).
        CU3VDevice* part = device->GetU3VPart();
        const std::uint64_t refused = part ? part->CountRefusedImage() : 0;
        if (refused != 0 && (refused & (refused - 1)) == 0)
            LogMessage(device, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0,
                       reason + "; the image is given back (" + std::to_string(refused) + " so far)", kEventSource);
        return;
    }
    if (m_kernelEngineInUse.load() || !m_gevImageEngine)
        return;
    if (auto* engine = dynamic_cast<CSocketImageEngine*>(m_gevImageEngine.get()))
        engine->CountRefusedImage(device->GetIpAddress(), reason);
}

// ---- the image wait ----

bool COpticoreAPI::WaitForImage(CDevice* device, double timeoutSeconds)
{
    if (device == nullptr)
        return false;
    // The stop of the API waits for every caller past this gate to leave
    // before a device goes away.
    if (!m_imageWaits->Enter()) {
        m_lastError.Set(OVRA_ERROR_API_EXITING);
        return false;
    }
    struct SLeave
    {
        CImageWaitList& waits;
        ~SLeave() { waits.Leave(); }
    } leave{*m_imageWaits};
    return WaitForImageInside(device, timeoutSeconds);
}

bool COpticoreAPI::WaitForImageInside(CDevice* device, double timeoutSeconds)
{
    using Clock = std::chrono::steady_clock;
    if (!device->IsConnected()) {
        m_lastError.Set(device->GetConnectionEnd());
        return false;
    }
    // The budget counts from the wait's start, in whole milliseconds; the
    // monotonic clock keeps a wall-clock step from shortening or stretching it.
    const double timeout = timeoutSeconds == 0.0 ? GetDefaultTimeout() : timeoutSeconds;
    double remainingMs = timeout * 1000.0;
    if (!(remainingMs > 0.0))
        remainingMs = 0.0; // also a NaN time-out
    remainingMs = std::min(remainingMs, kLongestWaitMs);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(remainingMs));

    // A disconnect, a lost camera and the stop of the API end the wait at
    // once: nothing can come any more.
    if (m_imageWaits->Wait(*device, deadline, [this, device] { return !IsBufferEmpty(device); }))
        return true;
    if (m_imageWaits->IsClosed())
        m_lastError.Set(OVRA_ERROR_API_EXITING);
    else if (!device->IsConnected())
        m_lastError.Set(device->GetConnectionEnd());
    return false;
}

void COpticoreAPI::EndWaitsOfUnconnectedDevices()
{
    m_imageWaits->EndWaitsOfUnconnected();
}

void COpticoreAPI::ControlPollTimer()
{
    m_imageWaits->ControlPollTimer();
}

std::size_t COpticoreAPI::GetWaitingCount() const
{
    return m_imageWaits->GetWaitingCount();
}

std::uint64_t COpticoreAPI::GetPollTimerStartCount() const
{
    return m_imageWaits->GetPollTimerStartCount();
}

// ---- image poll ----

void COpticoreAPI::PollImageBuffer()
{
    TryPush([this] { PollImageBufferTask(); });
}

void COpticoreAPI::PollImageBufferTask()
{
    m_imageWaits->Poll([this](CDevice* device) { return !IsBufferEmpty(device); });
}

} // namespace ovra
