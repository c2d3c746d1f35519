// COpticoreAPI: what the acknowledges the GVCP channel dispatches cause
// beyond ending their attempts, and the channel's producers.
#include "api/COpticoreAPI.h"
#include "devices/CDevice.h"
#include "control/GvcpTypes.h"
#include "control/CGvcpChannel.h"
#include "control/CSocketRoutes.h"
#include "devices/CDiscoveryListing.h"
#include "stream/CImageWaiter.h"
#include "stream/IImageStream.h"

#include "SystemHelpers.h"

#include <algorithm>

namespace ovra {

using namespace gvcp;

const char* GevStatusName(std::uint32_t status)
{
    switch (status) {
    case GEV_STATUS_SUCCESS: return "GEV_STATUS_SUCCESS";
    case GEV_STATUS_NOT_IMPLEMENTED: return "GEV_STATUS_NOT_IMPLEMENTED";
    case GEV_STATUS_INVALID_PARAMETER: return "GEV_STATUS_INVALID_PARAMETER";
    case GEV_STATUS_INVALID_ADDRESS: return "GEV_STATUS_INVALID_ADDRESS";
    case GEV_STATUS_WRITE_PROTECT: return "GEV_STATUS_WRITE_PROTECT";
    case GEV_STATUS_BAD_ALIGNMENT: return "GEV_STATUS_BAD_ALIGNMENT";
    case GEV_STATUS_ACCESS_DENIED: return "GEV_STATUS_ACCESS_DENIED";
    case GEV_STATUS_BUSY: return "GEV_STATUS_BUSY";
    case GEV_STATUS_LOCAL_PROBLEM: return "GEV_STATUS_LOCAL_PROBLEM";
    case GEV_STATUS_MSG_MISMATCH: return "GEV_STATUS_MSG_MISMATCH";
    case GEV_STATUS_INVALID_PROTOCOL: return "GEV_STATUS_INVALID_PROTOCOL";
    case GEV_STATUS_NO_MSG: return "GEV_STATUS_NO_MSG";
    case GEV_STATUS_PACKET_UNAVAILABLE: return "GEV_STATUS_PACKET_UNAVAILABLE";
    case GEV_STATUS_DATA_OVERRUN: return "GEV_STATUS_DATA_OVERRUN";
    case GEV_STATUS_INVALID_HEADER: return "GEV_STATUS_INVALID_HEADER";
    case GEV_STATUS_ERROR: return "GEV_STATUS_ERROR";
    default: return "GEV_STATUS_UNKNOWN";
    }
}

std::string COpticoreAPI::GevStatusText(const std::uint8_t* acknowledge)
{
    return acknowledge == nullptr ? "GEV_STATUS_UNKNOWN" : GevStatusName(gvcp::GetU16(acknowledge));
}

// ---- producers: only queue ----

void COpticoreAPI::GVCPPacketRecived()
{
    m_channel->OnDataReady();
}

void COpticoreAPI::OperationTimeout(unsigned short requestId)
{
    m_channel->OnTimerExpired(requestId);
}

void COpticoreAPI::OnAcknowledge(const std::uint8_t* buffer, std::size_t size, std::uint32_t senderAddress,
                                 std::uint16_t senderPort)
{
    m_channel->Acknowledge(buffer, size, senderAddress, senderPort);
}

// ---- what the channel's answers cause ----

void COpticoreAPI::LogError(IDevice* device, const std::string& text)
{
    LogMessage(device, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0, text, kEventSource);
}

// The device is bound to its stream here, once per claim: its image calls
// then go to that stream with no look-up by address.
bool COpticoreAPI::OpenStream(CDevice& device)
{
    const std::uint32_t ip = device.GetIpAddress();
    if (!m_gevImageEngine ||
        !m_gevImageEngine->InitDevice(ip, GetHostAddress(&device), device.GetImageBufferFrameCount()))
        return false;
    std::shared_ptr<IImageStream> stream = m_gevImageEngine->BindStream(ip, device.ShareImageWaiter());
    if (!stream)
        stream = MakeAddressedImageStream(m_gevImageEngine, ip);
    device.GetImageWaiter().Bind(std::move(stream));
    return true;
}

void COpticoreAPI::CloseStream(const CDevice& device)
{
    if (m_gevImageEngine)
        m_gevImageEngine->ExitDevice(device.GetIpAddress());
    // No image comes from a lost camera: its waiters leave now.
    EndWaitsOfUnconnectedDevices();
}

bool COpticoreAPI::OnDiscoveryAnswer(const std::uint8_t* buffer, std::size_t size, bool directed,
                                     const SLocalInterface& heardOn)
{
    // An acknowledge without the full 256-byte image cannot describe a camera.
    if (size < kDiscoveryAckSize)
        return false;
    // Behind a filter driver the library cannot work with, every answer is
    // listed as unusable (error code 1), each as a new entry: the next pass
    // removes them again. Only the kernel engine talks to the driver.
    if (m_kernelEngineInUse.load() && m_gevImageEngine &&
        !IsDriverVersionCompatible(m_gevImageEngine->GetDriverVersion())) {
        m_listing->Add(buffer, size, ovra_DEVICE_TYPE_GEV_UNUSABLE, OVRA_ERROR_GEV_DRIVER_VERSION);
        return true;
    }
    return m_listing->ListAnswer(buffer, size, directed, heardOn);
}

void COpticoreAPI::UpdateSocketMap(std::uint32_t sender, std::uint32_t local)
{
    m_routes->NoteHeard(sender, local);
}

} // namespace ovra
