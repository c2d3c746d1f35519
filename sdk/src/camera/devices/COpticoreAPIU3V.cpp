// The camera API's USB3 Vision path: memory access through the driver's GenCP
// request, the enumeration of USB3 Vision device nodes and the device-removed
// event.
#include "api/COpticoreAPI.h"
#include "control/CGvcpChannel.h"
#include "devices/CDeviceDirectory.h"
#include "api/EventMessage.h"
#include "api/CEventHandlerScope.h"
#include "CU3VDevice.h"
#include "stream/CImageWaitList.h"
#include "stream/CU3VKernelImageEngine.h"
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
constexpr const char* kDriverVersionPattern = "3.X.X.X";

// Texts read from the bootstrap registers, and where a discovery
// acknowledge carries them.
struct SBootstrapText
{
    std::uint64_t address;
    std::size_t imageOffset;
    std::size_t most;
};
constexpr SBootstrapText kBootstrapTexts[] = {
    {0x0004, 80, 31}, {0x0044, 112, 31}, {0x00C4, 144, 31}, {0x0104, 176, 47}, {0x0144, 224, 15}, {0x0184, 240, 15},
};
constexpr std::size_t kBootstrapTextRead = 64;
constexpr std::size_t kModelNameOffset = 112;
constexpr std::size_t kModelNameField = 32;
constexpr std::size_t kAnnouncementSize = 256;

bool ExchangeSucceeded(int handle, _U3VGenCPRequest& request)
{
    if (!IoctlReadWrite(handle, OVRA_U3V_GENCP_REQUEST, &request, sizeof(request)))
        return false;
    return (request.Flags & kAckStatusBits) == 0;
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

} // namespace

// ---- memory access ----

bool COpticoreAPI::ReadMemoryU3V(int handle, std::uint32_t flags, std::uint32_t space, std::uint64_t address,
                                 std::uint32_t length, void* buffer, std::uint32_t copyLength)
{
    if (length > OVRA_U3V_GENCP_DATA_SIZE)
        return false;
    return TransferU3V(handle, kGenCPRead, flags, space, address, length, buffer, copyLength);
}

bool COpticoreAPI::TransferU3V(int handle, std::uint32_t command, std::uint32_t flags, std::uint32_t space,
                               std::uint64_t address, std::uint32_t length, void* buffer, std::uint32_t copyLength)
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
        LogMessage(nullptr, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0,
                   enable ? "StreamEnable/AcqStart." : "StreamDisable/AcqStop.", kEventSource);
    const bool done = ExchangeSucceeded(handle, *request);
    if (streamControl)
        LogMessage(nullptr, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0,
                   enable ? "Return from StreamEnable/AcqStart." : "Return from StreamDisable/AcqStop.", kEventSource);
    if (done && !write)
        std::memcpy(buffer, request->Data, copyLength);
    return done;
}

bool COpticoreAPI::RunMemoryU3V(const CDevice* device, double timeout, const std::function<bool(int)>& attempt)
{
    if (RefuseOnWorker("USB3 Vision memory access") || device == nullptr)
        return false;
    // The operation lock alone: a USB transfer, with its retries, must not
    // hold up the GigE Vision acknowledges and heartbeats of the channel.
    std::lock_guard<std::mutex> operationLock(m_operationLock);
    const CU3VDevice* part = device->GetU3VPart();
    if (part == nullptr || !part->IsOpen())
        return false;
    const double budget = timeout == 0.0 ? m_channel->GetDefaultTimeout() : timeout;
    bool done = false;
    for (int attempts = CGvcpChannel::AttemptCount(budget, m_channel->GetRetryPeriod()); attempts > 0 && !done;
         --attempts)
        done = attempt(part->GetDeviceHandle());
    return done;
}

bool COpticoreAPI::GetMemoryU3V(const CDevice* device, std::uint64_t address, std::uint16_t length, std::uint8_t* data,
                                double timeout, GVCP_FLAGS flags)
{
    if (data == nullptr && length != 0)
        return false;
    return RunMemoryU3V(device, timeout, [&](int handle) {
        return ReadMemoryU3V(handle, flags & 1u, kSpaceAbsolute, address, length, data, length);
    });
}

bool COpticoreAPI::SetMemoryU3V(const CDevice* device, std::uint64_t address, std::uint16_t length,
                                const std::uint8_t* data, double timeout, GVCP_FLAGS flags)
{
    if (data == nullptr && length != 0)
        return false;
    std::vector<std::uint8_t> bytes(data, data + length);
    return RunMemoryU3V(device, timeout, [&](int handle) {
        return TransferU3V(handle, kGenCPWrite, flags & 1u, kSpaceAbsolute, address, length, bytes.data(), length);
    });
}

bool COpticoreAPI::WriteStreamEnableU3V(const CDevice* device, std::uint32_t value)
{
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return RunMemoryU3V(device, 0.0, [&](int handle) {
        return TransferU3V(handle, kGenCPWrite, 1, kSpaceSirm, kSiControl, sizeof(bytes), bytes, sizeof(bytes));
    });
}

// ---- enumeration ----

bool COpticoreAPI::ReadU3VDeviceInfo(int handle, std::uint8_t* image)
{
    for (const SBootstrapText& text : kBootstrapTexts) {
        char bytes[kBootstrapTextRead] = {};
        if (!ReadMemoryU3V(handle, 1, 0, text.address, sizeof(bytes), bytes, sizeof(bytes)))
            return false;
        const std::size_t length = strnlen(bytes, text.most);
        std::memcpy(image + text.imageOffset, bytes, length);
        image[text.imageOffset + length] = 0;
    }
    return true;
}

CDevice* COpticoreAPI::FindU3VDeviceByNode(const std::string& path)
{
    return m_directory->FindFirst([&path](const CDevice& device) {
        const CU3VDevice* part = device.GetU3VPart();
        return device.GetDeviceType() == ovra_DEVICE_TYPE_U3V && part != nullptr && part->GetNodePath() == path;
    });
}

bool COpticoreAPI::EnumerateU3VDevices()
{
    std::uint16_t index = 0;
    for (const U3VNodeRecord& node : ScanU3VNodes(kDriverVersionPattern)) {
        std::uint8_t image[kAnnouncementSize] = {};
        if (node.status != kU3VNodeDriverReady) {
            const std::string name = node.productText + " " + node.vendorText;
            std::memcpy(image + kModelNameOffset, name.data(), std::min(name.size(), kModelNameField - 1));
            AddDevice(image, sizeof(image), ovra_DEVICE_TYPE_U3V_UNUSABLE, static_cast<std::uint32_t>(node.status));
            ++index;
            continue;
        }
        if (CDevice* known = FindU3VDeviceByNode(node.path)) {
            if (IsValidDriverHandle(node.handle)) {
                known->GetU3VPart()->ReplaceHandle(node.handle);
                IoctlNone(node.handle, OVRA_U3V_SETUP_CONTROL);
                known->GetU3VPart()->StartEventThread();
            }
            known->SetOnNetwork(true);
            continue;
        }
        if (!IsValidDriverHandle(node.handle))
            continue;
        if (!ReadU3VDeviceInfo(node.handle, image)) {
            CloseDriverHandle(node.handle); // nobody else would ever close it
            continue;
        }
        CDevice* added = AddDevice(image, sizeof(image), ovra_DEVICE_TYPE_U3V, 0);
        if (added == nullptr || added->GetU3VPart() == nullptr) {
            CloseDriverHandle(node.handle);
            continue;
        }
        added->GetU3VPart()->SetNode(node.path, node.handle, index++);
        added->GetU3VPart()->StartEventThread();
    }
    return true;
}

// ---- removal ----

void COpticoreAPI::SignalDeviceRemoved(CDevice* device)
{
    // Raised on the worker like every other event, and only while the device
    // is still listed: DeleteU3VDevice takes it out of the list first.
    TryPush([this, device] {
        std::string serial;
        if (!m_directory->IsListed(device))
            return;
        serial = device->GetSerialNumber();
        if (ICallbackEvent* handler = m_callback.load()) {
            const CEventHandlerScope scope;
            handler->OnU3VDeviceDropped(device, serial);
        }
    });
}

void COpticoreAPI::DeleteU3VDevice(IDevice* device)
{
    std::shared_ptr<CDevice> removed = m_directory->Remove(device, [](const CDevice& entry) {
        const ovra_DEVICE_TYPE type = entry.GetDeviceType();
        return type == ovra_DEVICE_TYPE_U3V || type == ovra_DEVICE_TYPE_U3V_UNUSABLE;
    });
    if (!removed)
        return;
    // The image poll must not find it either.
    m_imageWaits->RemoveAll(removed.get());
    // Out of the list now; destroyed on the worker once every task queued
    // before (an event for it among them) has run. When the worker has
    // stopped, here.
    if (!TryPush([removed]() mutable { removed.reset(); }))
        removed.reset();
}

// ---- connect, disconnect, stop (worker) ----

void COpticoreAPI::ConnectU3VTask(CDevice* device)
{
    const CU3VDevice* part = device->GetU3VPart();
    bool connected = false;
    if (m_u3vImageEngine && part != nullptr && part->IsOpen()) {
        const int handle = part->GetDeviceHandle();
        _U3VDriverControl sizeCheck{OVRA_U3V_CONTROL_TRANSFER_SIZE_CHECK, 0, 1};
        connected = m_u3vImageEngine->InitializeQueue(handle, device->GetImageBufferFrameCount()) &&
                    IoctlReadWrite(handle, OVRA_U3V_DRIVER_CONTROL, &sizeCheck, sizeof(sizeCheck));
    }
    device->SetConnected(connected);
    if (connected)
        NotifyConnection(device, true);
    m_channel->EndAttempt(connected ? gvcp::kAttemptSuccess : gvcp::kAttemptFailure);
}

void COpticoreAPI::DisconnectU3VTask(CDevice* device)
{
    const CU3VDevice* part = device->GetU3VPart();
    if (m_u3vImageEngine && part != nullptr)
        m_u3vImageEngine->DeinitializeQueue(part->GetDeviceHandle());
    device->SetConnected(false);
    NotifyConnection(device, false);
    m_channel->EndAttempt(gvcp::kAttemptSuccess);
}

// At API stop: every streaming USB3 Vision camera stops, its queue goes.
void COpticoreAPI::StopU3VStreams()
{
    if (!m_u3vImageEngine)
        return;
    std::vector<CDevice*> devices;
    m_directory->ForEach([&devices](CDevice& device) {
        if (device.IsConnected() && device.GetDeviceType() == ovra_DEVICE_TYPE_U3V && device.GetU3VPart() != nullptr)
            devices.push_back(&device);
    });
    // Devices leave the list only through tasks of this worker, so these stay.
    for (CDevice* device : devices) {
        const int handle = device->GetU3VPart()->GetDeviceHandle();
        std::uint8_t control[4] = {};
        if (ReadMemoryU3V(handle, 1, kSpaceSirm, kSiControl, sizeof(control), control, sizeof(control)) &&
            (control[0] | control[1] | control[2] | control[3]) != 0) {
            std::uint8_t off[4] = {};
            TransferU3V(handle, kGenCPWrite, 1, kSpaceSirm, kSiControl, sizeof(off), off, sizeof(off));
        }
        m_u3vImageEngine->DeinitializeQueue(handle);
    }
    m_u3vImageEngine->ClearFrames();
}

IU3VImageEngine* COpticoreAPI::GetU3VImageEngine() const
{
    return m_u3vImageEngine.get();
}

} // namespace ovra
