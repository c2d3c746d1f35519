// COpticoreAPI: what the acknowledges the GVCP channel dispatches cause
// beyond ending their attempts, and the channel's producers.
#include "api/COpticoreAPI.h"
#include "control/GvcpTypes.h"
#include "control/CGvcpChannel.h"
#include "control/CSocketRoutes.h"
#include "devices/CDiscoveryListing.h"
#include "stream/CImageEngines.h"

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

bool COpticoreAPI::OnDiscoveryAnswer(const std::uint8_t* buffer, std::size_t size, bool directed,
                                     const SLocalInterface& heardOn)
{
    // An acknowledge without the full 256-byte image cannot describe a camera.
    if (size < kDiscoveryAckSize)
        return false;
    // Behind a filter driver the library cannot work with, every answer is
    // listed as unusable (error code 1), each as a new entry: the next pass
    // removes them again. Only the kernel engine talks to the driver.
    if (m_imageEngines->IsUsingKernelDriver() && m_imageEngines->GetGevImageEngine() != nullptr &&
        !IsDriverVersionCompatible(m_imageEngines->GetGevDriverVersion())) {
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
