// CU3VCameras: the camera API's USB3 Vision path (see the header).
#include "devices/CU3VCameras.h"

#include "api/COpticoreAPI.h"
#include "devices/CDevice.h"
#include "control/GvcpTypes.h"
#include "control/CGvcpChannel.h"
#include "devices/CDeviceDirectory.h"
#include "devices/CDiscoveryListing.h"
#include "api/CEventDispatcher.h"
#include "api/EventMessage.h"
#include "devices/CU3VDevice.h"
#include "stream/CImageEngines.h"
#include "stream/IU3VImageEngine.h"
#include "SystemHelpers.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace ovra {

namespace {

constexpr std::uint32_t kGenCPRead = 0;
constexpr std::uint32_t kGenCPWrite = 1;
constexpr std::uint32_t kSpaceSirm = 2;
constexpr std::uint32_t kSpaceAbsolute = 4;
constexpr std::uint64_t kSiControl = 4;
// The driver returns the acknowledge's status in the flags: bit 8 set plus
// one status bit from bit 10 up. Bits 0 and 1 are what the caller sent (a
// split transfer leaves the flags as sent), so only the bits above 9 tell
// an error status of the camera.
constexpr std::uint32_t kAckStatusBits = ~0x3FFu;
// A write's data must fit the GenCP command's 16-bit SCD length with its
// 8-byte address part: 65,535 - 8.
constexpr std::uint32_t kMaxWriteLength = 65527;

// The camera's status back from the one bit the driver set for it: the
// driver knows these and leaves no bit for another.
struct SStatusBit
{
    std::uint32_t bit;
    std::uint16_t status;
};
constexpr SStatusBit kStatusBits[] = {
    {0x400, 0x8001},    {0x800, 0x8002},     {0x8000, 0x8003},    {0x2000, 0x8004},
    {0x10000, 0x8005},  {0x4000, 0x8006},    {0x20000, 0x8007},   {0x80000, 0x800B},
    {0x1000, 0x800E},   {0x40000, 0x800F},   {0x100000, 0x80FF},  {0x400000, 0xA001},
    {0x800000, 0xA002}, {0x1000000, 0xA003}, {0x2000000, 0xA004}, {0x8000000, 0xA005},
};

// What the camera refused with; GEV_STATUS_ERROR when the driver set a
// status bit that none of the table names.
_GEV_STATUS StatusOfAcknowledge(std::uint32_t flags)
{
    for (const SStatusBit& entry : kStatusBits)
        if ((flags & entry.bit) != 0)
            return static_cast<_GEV_STATUS>(entry.status);
    return GEV_STATUS_ERROR;
}

// `status` (may be null) gets the camera's refusal; it is left alone when
// the request got no answer.
bool ExchangeSucceeded(int handle, _U3VGenCPRequest& request, _GEV_STATUS* status)
{
    if (!IoctlReadWrite(handle, OVRA_U3V_GENCP_REQUEST, &request, sizeof(request)))
        return false;
    if ((request.Flags & kAckStatusBits) == 0)
        return true;
    if (status != nullptr)
        *status = StatusOfAcknowledge(request.Flags);
    return false;
}

std::unique_ptr<_U3VGenCPRequest> MakeRequest(std::uint32_t command, std::uint32_t flags, std::uint32_t space,
                                              std::uint64_t address, std::uint32_t length)
{
    auto request = std::make_unique<_U3VGenCPRequest>();
    std::memset(request.get(), 0, sizeof(*request));
    request->Command = command;
    request->Flags = flags;
    request->AddressSpace = space;
    request->Address = address;
    request->Length = length;
    return request;
}

void SetStatusOf(_GEV_STATUS* status, _GEV_STATUS value)
{
    if (status != nullptr)
        *status = value;
}

} // namespace

CU3VCameras::CU3VCameras(COpticoreAPI& api)
    : m_api(api), m_enumerator(
                      *api.m_directory,
                      [this](int handle, std::uint64_t address, void* bytes, std::uint32_t length) {
                          return ReadBootstrap(handle, address, bytes, length);
                      },
                      [&api](const std::uint8_t* image, std::size_t size, ovra_DEVICE_TYPE type,
                             std::uint32_t errorCode) { return api.m_listing->Add(image, size, type, errorCode); })
{}

// ---- memory access ----

bool CU3VCameras::ReadMemory(int handle, std::uint32_t flags, std::uint32_t space, std::uint64_t address,
                             std::uint32_t length, void* buffer, std::uint32_t copyLength, _GEV_STATUS* status)
{
    if (length > OVRA_U3V_GENCP_DATA_SIZE)
        return false;
    return Transfer(handle, kGenCPRead, flags, space, address, length, buffer, copyLength, status);
}

bool CU3VCameras::Transfer(int handle, std::uint32_t command, std::uint32_t flags, std::uint32_t space,
                           std::uint64_t address, std::uint32_t length, void* buffer, std::uint32_t copyLength,
                           _GEV_STATUS* status)
{
    const bool write = command == kGenCPWrite;
    if ((write && copyLength > kMaxWriteLength) || copyLength > OVRA_U3V_GENCP_DATA_SIZE)
        return false;
    auto request = MakeRequest(command, flags, space, address, length);
    if (write)
        std::memcpy(request->Data, buffer, copyLength);
    const bool streamControl = write && copyLength == 4 && space == kSpaceSirm && address == kSiControl;
    const bool enable = streamControl && static_cast<const std::uint8_t*>(buffer)[0] == 1;
    if (streamControl)
        m_api.LogMessage(nullptr, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0,
                         enable ? "StreamEnable/AcqStart." : "StreamDisable/AcqStop.", kEventSource);
    const bool done = ExchangeSucceeded(handle, *request, status);
    if (streamControl)
        m_api.LogMessage(nullptr, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0,
                         enable ? "Return from StreamEnable/AcqStart." : "Return from StreamDisable/AcqStop.",
                         kEventSource);
    if (done && !write)
        std::memcpy(buffer, request->Data, copyLength);
    return done;
}

bool CU3VCameras::RunMemory(const CDevice* device, double timeout, const std::function<bool(int)>& attempt)
{
    const CEventScope callEvents;
    if (m_api.RefuseOnWorker("USB3 Vision memory access") || device == nullptr)
        return false;
    // The operation lock alone: a USB transfer, with its retries, must not
    // hold up the GigE Vision acknowledges and heartbeats of the channel.
    const auto callStart = std::chrono::steady_clock::now();
    std::unique_lock<CTurnLock> turn(m_api.m_operationLock, std::defer_lock);
    if (!m_api.TakeTurn(turn, timeout, callStart))
        return false;
    const CU3VDevice* part = device->GetU3VPart();
    if (part == nullptr || !part->IsOpen()) {
        m_api.m_lastError.Fail(OVRA_ERROR_DEVICE_LOST); // its node is gone
        return false;
    }
    const double budget = timeout == 0.0 ? m_api.m_channel->GetDefaultTimeout() : timeout;
    bool done = false;
    for (int attempts = CGvcpChannel::AttemptCount(budget, m_api.m_channel->GetRetryPeriod()); attempts > 0 && !done;
         --attempts)
        done = attempt(part->GetDeviceHandle());
    return done;
}

// Each attempt starts with no reason: the status handed out is the one of
// the last attempt, GEV_STATUS_SUCCESS when it got no answer.
bool CU3VCameras::GetMemory(const CDevice* device, std::uint64_t address, std::uint16_t length, std::uint8_t* data,
                            double timeout, GVCP_FLAGS flags, _GEV_STATUS* status)
{
    if (data == nullptr && length != 0)
        return false;
    return RunMemory(device, timeout, [&](int handle) {
        SetStatusOf(status, GEV_STATUS_SUCCESS);
        return ReadMemory(handle, flags & 1u, kSpaceAbsolute, address, length, data, length, status);
    });
}

bool CU3VCameras::SetMemory(const CDevice* device, std::uint64_t address, std::uint16_t length,
                            const std::uint8_t* data, double timeout, GVCP_FLAGS flags, _GEV_STATUS* status)
{
    if (data == nullptr && length != 0)
        return false;
    std::vector<std::uint8_t> bytes(data, data + length);
    return RunMemory(device, timeout, [&](int handle) {
        SetStatusOf(status, GEV_STATUS_SUCCESS);
        return Transfer(handle, kGenCPWrite, flags & 1u, kSpaceAbsolute, address, length, bytes.data(), length, status);
    });
}

bool CU3VCameras::WriteStreamEnable(const CDevice* device, std::uint32_t value)
{
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return RunMemory(device, 0.0, [&](int handle) {
        return Transfer(handle, kGenCPWrite, 1, kSpaceSirm, kSiControl, sizeof(bytes), bytes, sizeof(bytes));
    });
}

// ---- enumeration ----

bool CU3VCameras::ReadBootstrap(int handle, std::uint64_t address, void* bytes, std::uint32_t length)
{
    return ReadMemory(handle, 1, 0, address, length, bytes, length);
}

bool CU3VCameras::ReadDeviceInfo(int handle, std::uint8_t* image)
{
    return m_enumerator.ReadDeviceInfo(handle, image);
}

CDevice* CU3VCameras::FindByNode(const std::string& path)
{
    return m_enumerator.FindByNode(path);
}

bool CU3VCameras::Enumerate()
{
    // The driver requests here; the list changes on the worker, which alone
    // adds and removes entries.
    std::shared_ptr<CU3VEnumerator::CFound> found = m_enumerator.Scan();
    return m_api.m_channel->RunQueued(0.0, nullptr, [this, found](std::uint32_t) {
        m_api.m_channel->BodyHoldsLock();
        m_enumerator.List(*found);
        m_api.m_channel->EndAttempt(gvcp::kAttemptSuccess);
    });
}

// ---- removal ----

void CU3VCameras::SignalRemoved(CDevice* device)
{
    // Raised on the worker like every other event, and only while the device
    // is still listed: DeleteU3VDevice takes it out of the list first.
    m_api.TryPush([this, device] {
        std::string serial;
        if (!m_api.m_directory->IsListed(device))
            return;
        serial = device->GetSerialNumber();
        device->MarkHandedOut();
        m_api.m_events->RaiseDropped(device, serial);
    });
}

void CU3VCameras::Delete(IDevice* device)
{
    std::shared_ptr<CDevice> removed = m_api.m_directory->Remove(device, [](const CDevice& entry) {
        const ovra_DEVICE_TYPE type = entry.GetDeviceType();
        return type == ovra_DEVICE_TYPE_U3V || type == ovra_DEVICE_TYPE_U3V_UNUSABLE;
    });
    if (!removed)
        return;
    // The image poll must not find it either.
    m_api.ImageEngines().ForgetDevice(removed.get());
    // Out of the list now. The worker's tasks queued before may still raise
    // an event for it (the dropped camera's), which the event thread
    // delivers later: destroyed on the event thread, behind every event
    // queued there before. When the worker has stopped, here.
    if (!m_api.TryPush([this, removed]() mutable { m_api.m_events->ReleaseAfterQueued(std::move(removed)); }))
        removed.reset();
}

// ---- connect, disconnect, stop (worker) ----

bool CU3VCameras::Connect(CDevice* device)
{
    // The driver's requests block for as long as the camera takes: here, on
    // the caller's thread, so that the GVCP channel's answers and heartbeats
    // go on meanwhile.
    const CU3VDevice* part = device->GetU3VPart();
    IU3VImageEngine* engine = m_api.ImageEngines().GetU3VImageEngine();
    bool connected = false;
    if (engine != nullptr && part != nullptr && part->IsOpen()) {
        const int handle = part->GetDeviceHandle();
        _U3VDriverControl sizeCheck{OVRA_U3V_CONTROL_TRANSFER_SIZE_CHECK, 0, 1};
        // As many tries as a connect has attempts.
        for (int tries =
                 CGvcpChannel::AttemptCount(m_api.m_channel->GetDefaultTimeout(), m_api.m_channel->GetRetryPeriod());
             tries > 0 && !connected; --tries)
            connected = engine->InitializeQueue(handle, device->GetImageBufferFrameCount()) &&
                        IoctlReadWrite(handle, OVRA_U3V_DRIVER_CONTROL, &sizeCheck, sizeof(sizeCheck));
    }
    const bool changed = m_api.m_channel->RunQueued(
        0.0, nullptr, [this, device, connected](std::uint32_t) { FinishConnection(device, connected, connected); });
    return changed && connected;
}

bool CU3VCameras::Disconnect(CDevice* device)
{
    const CU3VDevice* part = device->GetU3VPart();
    IU3VImageEngine* engine = m_api.ImageEngines().GetU3VImageEngine();
    if (engine != nullptr && part != nullptr)
        engine->DeinitializeQueue(part->GetDeviceHandle());
    return m_api.m_channel->RunQueued(0.0, nullptr,
                                      [this, device](std::uint32_t) { FinishConnection(device, false, true); });
}

// On the worker, like every connection change and its event: a connect
// that failed raises none, a disconnect always one.
void CU3VCameras::FinishConnection(CDevice* device, bool connected, bool raise)
{
    m_api.m_channel->BodyHoldsLock();
    device->SetConnected(connected);
    if (raise)
        m_api.NotifyConnection(device, connected);
    m_api.m_channel->EndAttempt(gvcp::kAttemptSuccess);
}

// At API stop: every streaming USB3 Vision camera stops, its queue goes.
void CU3VCameras::StopStreams()
{
    IU3VImageEngine* engine = m_api.ImageEngines().GetU3VImageEngine();
    if (engine == nullptr)
        return;
    std::vector<CDevice*> devices;
    m_api.m_directory->ForEach([&devices](CDevice& device) {
        if (device.IsConnected() && device.GetDeviceType() == ovra_DEVICE_TYPE_U3V && device.GetU3VPart() != nullptr)
            devices.push_back(&device);
    });
    // Devices leave the list only through tasks of this worker, so these stay.
    for (CDevice* device : devices) {
        const int handle = device->GetU3VPart()->GetDeviceHandle();
        std::uint8_t control[4] = {};
        if (ReadMemory(handle, 1, kSpaceSirm, kSiControl, sizeof(control), control, sizeof(control)) &&
            (control[0] | control[1] | control[2] | control[3]) != 0) {
            std::uint8_t off[4] = {};
            Transfer(handle, kGenCPWrite, 1, kSpaceSirm, kSiControl, sizeof(off), off, sizeof(off));
        }
        engine->DeinitializeQueue(handle);
    }
    engine->ClearFrames();
}
} // namespace ovra
