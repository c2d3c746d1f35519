// CDevice: connect, disconnect, the packet-size search and the statistics step.
#include "CDevice.h"

#include "control/BootstrapRegisters.h"

#include "api/CEventDispatcher.h"
#include "api/COpticoreAPI.h"
#include "stream/CImageInfo.h"
#include "stream/CImageEngines.h"
#include "control/CSocket.h"
#include "control/CUdpSocket.h"
#include "control/GvcpTypes.h"
#include "SystemHelpers.h"
#include "CArrivalSignal.h"
#include "devices/CNodeMapHold.h"

#include <GenApi/GenApi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ovra {

namespace {

// Last-error codes of a refused connect.
constexpr int kErrorNotFound = OVRA_ERROR_NOT_FOUND;
constexpr int kErrorClaimFailed = OVRA_ERROR_CLAIM_FAILED;
// The camera refused the claim: another application holds its control channel.
constexpr int kErrorAccessDenied = OVRA_ERROR_ACCESS_DENIED;
// The camera at the address is not this entry's: another MAC answers there.
constexpr int kErrorOtherDevice = OVRA_ERROR_OTHER_DEVICE;
// The camera granted control but did not acknowledge the set-up of its
// heartbeat and stream channel.
constexpr int kErrorSetupFailed = OVRA_ERROR_SETUP_FAILED;
// No description could be loaded, not even the mandatory registers'.
constexpr int kErrorNoDescription = OVRA_ERROR_NO_DESCRIPTION;

using gvcp::kRegHeartbeatTimeout;

// The statistic under which the image engine learns whether the camera
// resends packets.
constexpr std::uint32_t kStatisticPacketResend = 0xC017;

// The camera is looked for at its address before anything is claimed, within
// the default time-out of every command (0 stands for it): a discovery or its
// answer lost on the way is sent again each retry period, as every other
// command is, instead of failing the connect with "not found".
constexpr double kFindTimeoutSeconds = 0.0;
// The wait for a test packet after the write that fires it.
constexpr std::chrono::milliseconds kTestPacketWait(20);
// A size whose test packet missed that wait gets one longer look before it
// counts as lost: on a busy host the test socket's thread (or the camera)
// may simply be late, and taking that for a loss would settle on a smaller
// packet size for the whole session. The look lasts at least this long, and
// longer when the write's own round trip shows a slow host (up to a bound: a
// write that waited out its time-out says nothing about the host). A size
// that is lost for good costs it once per search, which ends there.
constexpr std::chrono::milliseconds kLateTestPacketWait(250);
constexpr std::chrono::milliseconds kLongestLateTestPacketWait(1000);
constexpr int kLateWaitRoundTrips = 4;
// A test packet carries the whole candidate size less the IP and UDP headers.
constexpr std::uint64_t kIpUdpHeaders = 28;
constexpr std::size_t kMaxCandidates = 10000;
constexpr int kMaxSteps = 9999;

constexpr const char* kStatisticsGev = "$(OPTICORE_GENICAM_ROOT_V3_0)/xml/Device/DeviceStatisticsGEV.xml";
constexpr const char* kStatisticsU3V = "$(OPTICORE_GENICAM_ROOT_V3_0)/xml/Device/DeviceStatisticsU3V.xml";

// As cameras print it: six hexadecimal bytes.
std::string MacText(std::uint64_t mac)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", unsigned(mac >> 40) & 0xFFu,
                  unsigned(mac >> 32) & 0xFFu, unsigned(mac >> 24) & 0xFFu, unsigned(mac >> 16) & 0xFFu,
                  unsigned(mac >> 8) & 0xFFu, unsigned(mac) & 0xFFu);
    return text;
}

} // namespace

bool CDevice::Connect()
{
    // Declared first: the connect's events (the connect before its log
    // lines) are delivered on this thread once it holds no lock of ours.
    const CEventScope connectEvents;
    if (m_owner == nullptr || m_owner->RefuseOnWorker("Connect"))
        return false;
    const std::uint32_t errorCode = GetErrorCode();
    if (errorCode != 0) {
        m_owner->LastError().Set(static_cast<int>(errorCode));
        return false;
    }
    EConnectSteps steps = EConnectSteps::Refused;
    {
        // A node map's lock comes before the turn (control/CGvcpChannel.h):
        // a feature access holds its map's lock while it waits for its turn,
        // so the connect takes its device's map (one loaded by an earlier
        // connect) before its turn, and its steps (the description's refresh,
        // the packet-size range, the payload size) re-enter it. A feature
        // access in progress on this camera ends first, within its own
        // time-out; the map's other callers wait for the connect.
        CNodeMapHold mapHold;
        mapHold.Take(DeviceNodeMapShare());
        // Every step takes its turn as a call of its own would, within this
        // one: no other call or discovery pass runs between the steps, so
        // the connect lasts as long as its own steps, whatever else the
        // application runs beside it. Only the wait for this turn is shared
        // with other callers, and it ends at the default time-out.
        const std::unique_lock<CTurnLock> turn = m_owner->TakeConnectTurn();
        if (!turn.owns_lock())
            return RefuseConnect(OVRA_ERROR_TIMEOUT,
                                 "other calls held the camera API past the time-out before its turn came");
        // A map the description load makes anew joins the hold before it is
        // published (description/CDeviceXml.cpp, LoadIntoHolder).
        m_connectMapHold = &mapHold;
        steps = GetDeviceType() == ovra_DEVICE_TYPE_U3V ? ConnectU3V() : ConnectGev();
        m_connectMapHold = nullptr;
    }
    // The chunk and statistics maps are the device's own, set up with the
    // turn and the device's map released: they take their own maps' locks,
    // never under the turn.
    switch (steps) {
    case EConnectSteps::Done: return ConnectSucceeded();
    case EConnectSteps::Failed: return ConnectFailed();
    default: return false;
    }
}

CDevice::EConnectSteps CDevice::ConnectU3V()
{
    if (!IsOnNetwork()) {
        m_owner->Disconnect(this);
        m_owner->LastError().Set(kErrorNotFound);
        return EConnectSteps::Refused;
    }
    m_owner->LogMessage(this, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_INFO, 0, "Connected to device.", kEventSource);
    if (!m_owner->Connect(this) || !LoadXml())
        return EConnectSteps::Failed;
    return EConnectSteps::Done;
}

bool CDevice::RefuseConnect(int code, const std::string& reason)
{
    m_owner->LastError().Set(code);
    m_owner->LogMessage(this, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0, "Connect failed: " + reason + ".",
                        kEventSource);
    return false;
}

CDevice::EConnectSteps CDevice::ConnectGev()
{
    const auto refuse = [this](int code, const std::string& reason) {
        RefuseConnect(code, reason);
        return EConnectSteps::Refused;
    };
    std::uint64_t answeredMac = 0;
    if (!m_owner->FindDevice(GetIpAddress(), kFindTimeoutSeconds, &answeredMac))
        return refuse(kErrorNotFound, "the camera did not answer a discovery at its address");
    // This entry's camera has gone and another one took its address: the
    // claim and everything after it would act on that camera, which is
    // another entry's. Nothing is sent to it.
    if (answeredMac != GetMacAddress())
        return refuse(kErrorOtherDevice, "the camera at its address is another device (MAC " + MacText(answeredMac) +
                                             ", this device is " + MacText(GetMacAddress()) + ")");
    // No local address lies in the camera's subnet: nothing could reach it,
    // so nothing more is sent. The camera is as unreachable as a silent one.
    const std::uint32_t host = m_owner->GetHostAddress(this);
    if (host == 0)
        return refuse(kErrorNotFound, "no local interface lies in the camera's subnet");
    m_imageEngines->SetStreamHostAddress(host);
    _GEV_STATUS claimStatus = GEV_STATUS_SUCCESS;
    if (!m_owner->Connect(this, &claimStatus)) {
        if (claimStatus == GEV_STATUS_ACCESS_DENIED)
            RefuseConnect(kErrorAccessDenied, "another application holds the camera (it refused the claim of the "
                                              "control channel with GEV_STATUS_ACCESS_DENIED)");
        else
            RefuseConnect(kErrorClaimFailed, "the camera did not grant the control channel (no valid acknowledge "
                                             "to the claim of the control channel privilege)");
        return EConnectSteps::Failed;
    }

    const auto write = [this](std::uint32_t address, std::uint32_t value) {
        return m_owner->SetRegister(this, address, value, nullptr, 0.0, kGvcpFlagAcknowledge);
    };
    const auto heartbeatMs = static_cast<std::uint64_t>(m_owner->GetHeartbeatTime() * 1000.0);
    // The first step the camera does not acknowledge names the failure.
    const char* failedStep = nullptr;
    if (!write(kRegHeartbeatTimeout, static_cast<std::uint32_t>(4 * heartbeatMs)))
        failedStep = "the heartbeat time-out";
    else if (!m_owner->SetPacketDelay(this, nullptr, 0.0, kGvcpFlagAcknowledge))
        failedStep = "the packet delay";
    else if (!write(bootstrap::kRegStreamDestination, host))
        failedStep = "the stream destination address";
    else if (!write(bootstrap::kRegStreamPort, m_imageEngines->GetStreamPort()))
        failedStep = "the stream destination port";
    const bool streamReady = failedStep == nullptr;

    m_owner->LogMessage(this, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_INFO, 0, "Connected to device.", kEventSource);

    // A failed read counts as a register holding 0.
    std::uint32_t deviceMode = 0;
    GetRegister(bootstrap::kRegDeviceMode, &deviceMode, nullptr, 0.0, kGvcpFlagAcknowledge);
    m_byteOrderIndicator.store((deviceMode & bootstrap::kDeviceModeBigEndian) != 0 ? 0 : 1);
    std::uint32_t capability = 0;
    GetRegister(bootstrap::kRegGvcpCapability, &capability, nullptr, 0.0, kGvcpFlagAcknowledge);
    m_writeMemSupported.store((capability & bootstrap::kCapabilityWriteMem) != 0);
    capability = 0;
    GetRegister(bootstrap::kRegGvcpCapability, &capability, nullptr, 0.0, kGvcpFlagAcknowledge);
    const bool packetResend = (capability & bootstrap::kCapabilityPacketResend) != 0;
    m_packetResendSupported.store(packetResend);
    m_imageEngines->SetStatistic(this, kStatisticPacketResend, packetResend ? 1 : 0);

    if (!streamReady) {
        RefuseConnect(kErrorSetupFailed, std::string("the camera did not acknowledge the write of ") + failedStep);
        m_schemaVersion.store(GetSchemaVersion());
        return EConnectSteps::Failed;
    }
    if (!LoadXml()) {
        RefuseConnect(kErrorNoDescription, "no GenICam description could be loaded");
        m_schemaVersion.store(GetSchemaVersion());
        return EConnectSteps::Failed;
    }
    m_schemaVersion.store(GetSchemaVersion());

    // The search leaves the stream channel at its own socket; the results of
    // these writes are not looked at (a camera that refuses keeps its values).
    // A search that found nothing (no usable range in the description) says
    // 0; 0 is no packet size, so the camera keeps the one it has.
    const std::uint32_t packetSize = DetectOptimalGvspPacketSize();
    if (packetSize != 0)
        write(bootstrap::kRegPacketSize, packetSize);
    write(bootstrap::kRegStreamDestination, host);
    write(bootstrap::kRegStreamPort, m_imageEngines->GetStreamPort());
    m_imageEngines->PrepareImageBuffers(this);
    return EConnectSteps::Done;
}

bool CDevice::ConnectSucceeded()
{
    if (IsAvailable("ChunkModeActive")) {
        CLock lock(m_images.infosLock);
        LoadChunkNodeMapInto(*m_images.infos.back());
    }
    StatisticsStep();
    return true;
}

bool CDevice::ConnectFailed()
{
    m_owner->Disconnect(this);
    StatisticsStep();
    return false;
}

// The statistics map is loaded once and kept for the life of the device;
// later connects only make its cached values stale. A missing or broken file
// raises the GenICam exception to Connect's caller.
void CDevice::StatisticsStep()
{
    if (m_statisticsMapLoaded.load()) {
        m_statisticsNodeMap->_InvalidateNodes();
        return;
    }
    const bool u3v = GetDeviceType() == ovra_DEVICE_TYPE_U3V;
    m_statisticsNodeMap->_LoadXMLFromFile(u3v ? kStatisticsU3V : kStatisticsGev);
    m_statisticsNodeMap->_Connect(&m_statisticsPort);
    m_statisticsMapLoaded.store(true);
}

void CDevice::Disconnect()
{
    const CEventScope disconnectEvents;
    // A refused disconnect changes nothing and says nothing of a disconnect.
    if (m_owner != nullptr && m_owner->RefuseOnWorker("Disconnect"))
        return;
    if (m_customDescription.load()) {
        CLock lock(m_descriptionLock);
        m_descriptionText = "";
    }
    if (GetDeviceType() == ovra_DEVICE_TYPE_U3V) {
        CommandNodeExecute("AcquisitionStop");
        WriteStreamEnable(0);
    }
    m_customDescription.store(false);
    if (m_owner != nullptr)
        m_owner->Disconnect(this);

    bool haveText = false;
    {
        CLock lock(m_descriptionLock);
        haveText = !m_descriptionText.empty();
    }
    if (IsAvailable("ChunkModeActive") && haveText) {
        CLock lock(m_images.infosLock);
        m_images.infos.back()->ReleaseChunkData();
    }
    if (m_owner != nullptr)
        m_owner->LogMessage(this, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_INFO, 0, "Disconnected from device.",
                            kEventSource);
}

// The candidates step from the minimum by D, the largest multiple of the
// increment below a tenth of the maximum (at most 9,999 increments), and end
// with the maximum. Sums are 32-bit, as the packet-size register is. A step
// of 0 (an increment not below a tenth of the maximum) would repeat the
// minimum 10,000 times; every repeat would cost a test write and a wait for
// the same answer, so each size is listed once.
std::vector<std::uint32_t> CDevice::PacketSizeCandidates(std::int64_t minimum, std::int64_t maximum,
                                                         std::int64_t increment)
{
    const std::int64_t tenth = maximum / 10;
    std::int64_t next = increment;
    std::int64_t step = 0;
    for (int i = 0; i < kMaxSteps && next < tenth; ++i) {
        step = next;
        next += increment;
    }

    std::vector<std::uint32_t> candidates;
    std::set<std::uint32_t> listed;
    const auto add = [&](std::uint32_t size) {
        if (listed.insert(size).second)
            candidates.push_back(size);
    };
    const auto base = static_cast<std::uint32_t>(minimum);
    const auto delta = static_cast<std::uint32_t>(step);
    for (std::size_t k = 0; k < kMaxCandidates; ++k) {
        const std::uint32_t size = base + static_cast<std::uint32_t>(k) * delta;
        if (static_cast<std::int64_t>(size) >= maximum) {
            add(static_cast<std::uint32_t>(maximum));
            break;
        }
        add(size);
    }
    return candidates;
}

std::uint32_t CDevice::DetectOptimalGvspPacketSize()
{
    std::int64_t increment = 0;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    try {
        const INodeInterface node = GetNode("GevSCPSPacketSize");
        node.GetIntegerNodeIncrement(increment);
        node.GetIntegerNodeMin(minimum);
        node.GetIntegerNodeMax(maximum);
    } catch (const GenICam::GenericException&) {
        // No description: the node is absent, the range stays 0.
    }
    std::vector<std::uint32_t> candidates = PacketSizeCandidates(minimum, maximum, increment);
    const auto result = static_cast<std::uint32_t>(minimum);
    if (m_owner == nullptr)
        return result;
    const std::uint32_t host = m_owner->GetHostAddress(this);
    // A test packet may not be fragmented: one larger than the MTU of the
    // interface that hears the camera can never arrive, and asking for it
    // would only cost the full wait for a lost test packet on every connect.
    // The candidates rise, and the first one is the minimum, never tested.
    const unsigned mtu = GetInterfaceMtuOf(host);
    if (mtu != 0) {
        const auto beyond = std::find_if(candidates.begin() + std::min<std::ptrdiff_t>(1, candidates.size()),
                                         candidates.end(), [mtu](std::uint32_t size) { return size > mtu; });
        candidates.erase(beyond, candidates.end());
    }

    // The socket's thread notes arrivals; the signal is declared first so
    // that it outlives the socket and its thread.
    CArrivalSignal arrival;
    auto socket = std::make_unique<CUdpSocket>();
    if (!socket->Open(asio::ip::address_v4(host), 0))
        return result;
    // Connected before the socket runs: the signal has no lock of its own.
    socket->DataReady.connect([&arrival] { arrival.Note(); });
    socket->Start();

    const auto write = [this](std::uint32_t address, std::uint32_t value) {
        return m_owner->SetRegister(this, address, value, nullptr, 0.0, kGvcpFlagAcknowledge);
    };
    write(bootstrap::kRegStreamDestination, m_owner->GetHostAddress(this));
    write(bootstrap::kRegStreamPort, socket->GetLocalPort());
    socket->SendTo(CSocket::FirewallPacketText, CSocket::FirewallPacketSize, asio::ip::address_v4::broadcast(),
                   CSocket::FirewallPacketPort);

    // A description without a usable minimum makes 0 the answer when the
    // first test packet is lost. The test writes have changed the camera's
    // packet size by then, so the size it had is read first and given back
    // as the answer instead of 0.
    std::uint32_t original = 0;
    if (result == 0 && candidates.size() > 1) {
        std::uint32_t value = 0;
        if (m_owner->GetRegister(this, bootstrap::kRegPacketSize, &value, nullptr, 0.0, kGvcpFlagAcknowledge))
            original = value & bootstrap::kPacketSizeMask;
    }

    const auto awaitArrival = [&arrival](std::chrono::steady_clock::duration wait) {
        return arrival.WaitFor(wait) != CArrivalSignal::EWait::None;
    };
    std::uint32_t best = result;
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const std::uint32_t size = candidates[i];
        const auto sent = std::chrono::steady_clock::now();
        write(bootstrap::kRegPacketSize, size | bootstrap::kPacketSizeFireTest | bootstrap::kPacketSizeDoNotFragment);
        const auto roundTrip = std::chrono::steady_clock::now() - sent;
        if (!awaitArrival(kTestPacketWait))
            awaitArrival(std::clamp<std::chrono::steady_clock::duration>(
                kLateWaitRoundTrips * roundTrip, kLateTestPacketWait, kLongestLateTestPacketWait));
        if (!ReceiveTestPacket(*socket, size))
            break;
        arrival.Clear();
        best = size;
    }
    socket->Stop();
    socket.reset();
    return best != 0 ? best : original;
}

bool CDevice::ReceiveTestPacket(CUdpSocket& socket, std::uint32_t candidateSize)
{
    if (!socket.IsDataAvailable())
        return false;
    const std::uint64_t pending = socket.GetPendingSize();
    std::vector<std::uint8_t> datagram(pending > 0 ? pending : 1);
    asio::ip::address sender;
    std::uint16_t senderPort = 0;
    const std::size_t length = socket.Receive(datagram.data(), datagram.size(), sender, senderPort);
    // Bytes 2 and 3 are the GVSP block id; a test packet carries 0 there.
    return length >= 4 && length + kIpUdpHeaders == candidateSize && datagram[2] == 0 && datagram[3] == 0;
}

} // namespace ovra
