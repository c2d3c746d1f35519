#include "CKernelImageEngine.h"

#include "IImageStream.h"
#include "SystemHelpers.h"

#include <algorithm>
#include <cstring>

namespace ovra {

namespace {

// Text of GetDriverVersion when the driver does not answer.
constexpr char kUnknownDriverVersion[] = "0.0.0.0";
// The stream socket only holds its port: a small kernel buffer bounds what
// reaches it before its thread drops it.
constexpr int kStreamSocketBufferBytes = 64 * 1024;

// A camera this opener has not registered, answered as the engine and the
// driver answer for it: the engine has no record to hand out or take back,
// and the driver has no queue (it reads as empty, its counts as 0, and a
// statistics write is taken without effect).
class CUnknownCameraStream final : public IImageStream
{
public:
    bool GetImageInfo(_ImageInfo*& record) override
    {
        record = nullptr;
        return false;
    }
    bool PopImage(_ImageInfo*) override { return false; }
    bool HoldImage(_ImageInfo*) override { return false; }
    bool ClearImageBuffer() override { return false; }
    bool IsBufferEmpty() override { return true; }
    bool IsBufferFull() override { return false; }
    std::uint32_t GetPendingImagesCount() override { return 0; }
    bool ResetImageQueue() override { return false; }
    bool InitImageQueue(std::uint32_t, bool) override { return false; }
    bool AddToUserImageQueue(std::uintptr_t, std::uint32_t) override { return false; }
    bool AllocateBuffers(std::uint32_t) override { return false; }
    std::uint64_t GetStatistic(std::uint32_t) override { return 0; }
    bool SetStatistic(std::uint32_t, std::uint32_t) override { return true; }
    void CountRefusedImage(const std::string&) override {}
    bool SignalsReady() const override { return false; }
};

} // namespace

bool IsGevDriverAvailable()
{
    const DriverHandle handle = OpenFilterDriver();
    const bool available = IsValidDriverHandle(handle);
    CloseDriverHandle(handle);
    return available;
}

CKernelImageEngine::CKernelImageEngine() : m_driver(InvalidDriverHandle())
{
    m_streamSocket.SetReceiveBufferSize(kStreamSocketBufferBytes);
    // What still reaches the stream socket is only read off it and dropped.
    m_streamSocket.SetBatchReceiver([](const CUdpSocket::SDatagramView*, std::size_t) {});
    m_streamSocket.SetFaultHandler([this](const std::string& text) { m_faultHook.Forward(text); });
}

CKernelImageEngine::~CKernelImageEngine()
{
    // A camera left registered would keep the driver's record (and its
    // buffers) until the driver unloads, and refuse the next InitDevice.
    Stop();
    m_streamSocket.Stop();
}

std::unique_ptr<_ImageInfo> CKernelImageEngine::NewImageRecord()
{
    auto record = std::make_unique<_ImageInfo>();
    std::memset(record.get(), 0, sizeof(_ImageInfo));
    return record;
}

bool CKernelImageEngine::Request(unsigned long code, void* record) const
{
    const DriverHandle driver = m_driver.load();
    if (!IsValidDriverHandle(driver))
        return false;
    return IoctlReadWrite(driver, code, record, 0);
}

// ---- lifecycle and stream port ---------------------------------------------

bool CKernelImageEngine::Start()
{
    CImageEngineBase::Start();
    m_streamSocket.Stop();
    m_streamSocket.Bind(0);
    m_streamSocket.Start();

    CloseDriverHandle(m_driver.exchange(InvalidDriverHandle()));
    const DriverHandle driver = OpenFilterDriver();
    if (!IsValidDriverHandle(driver))
        return false;
    m_driver.store(driver);
    TellStreamPort();
    return true;
}

void CKernelImageEngine::Stop()
{
    CLock lock(m_lock);
    for (const auto& device : m_devices) {
        _GevCameraRequest exit{device->cameraAddress};
        Request(OVRA_GEV_EXIT_DEVICE, &exit);
    }
    m_devices.clear();
    CloseDriverHandle(m_driver.exchange(InvalidDriverHandle()));
}

uint16_t CKernelImageEngine::GetStreamPort()
{
    return m_streamSocket.GetLocalPort();
}

bool CKernelImageEngine::TellStreamPort()
{
    _GevPortRequest port{GetStreamPort()};
    return Request(OVRA_GEV_SET_PORT, &port);
}

bool CKernelImageEngine::BindStreamSocket(bool useRange, uint16_t first, uint16_t last)
{
    if (useRange) {
        for (uint32_t port = first; port <= last; ++port) {
            if (m_streamSocket.Bind(static_cast<uint16_t>(port)))
                return true;
            m_streamSocket.Stop(); // a failed bind leaves the socket open
        }
    }
    return m_streamSocket.Bind(0);
}

bool CKernelImageEngine::SetStreamPortRange(bool useRange, uint16_t first, uint16_t last)
{
    if (last < first)
        return false;
    m_streamSocket.Stop();
    BindStreamSocket(useRange, first, last);
    m_streamSocket.Start();
    return TellStreamPort();
}

// ---- device records --------------------------------------------------------

CKernelImageEngine::SDevice* CKernelImageEngine::FindDeviceLocked(uint32_t ip)
{
    for (const auto& device : m_devices) {
        if (device->cameraAddress == ip)
            return device.get();
    }
    return nullptr;
}

void CKernelImageEngine::RemoveDeviceLocked(uint32_t ip)
{
    m_devices.erase(
        std::remove_if(m_devices.begin(), m_devices.end(),
                       [ip](const std::unique_ptr<SDevice>& device) { return device->cameraAddress == ip; }),
        m_devices.end());
}

CKernelImageEngine::SDevice* CKernelImageEngine::ActiveDeviceLocked(uint32_t ip, bool& removedInactive)
{
    removedInactive = false;
    SDevice* device = FindDeviceLocked(ip);
    if (device == nullptr || device->active)
        return device;
    // Exited while an image was out: the driver has forgotten the camera
    // already, and the engine does now.
    RemoveDeviceLocked(ip);
    removedInactive = true;
    return nullptr;
}

CKernelImageEngine::TRecords::iterator CKernelImageEngine::FindRecord(SDevice& device, const _ImageInfo* record)
{
    return std::find_if(device.records.begin(), device.records.end(),
                        [record](const std::unique_ptr<_ImageInfo>& own) { return own.get() == record; });
}

bool CKernelImageEngine::InitDevice(uint32_t ip, uint32_t hostAddress, uint32_t frameCount)
{
    {
        CLock lock(m_lock);
        if (FindDeviceLocked(ip) != nullptr)
            return true;
    }
    _GevInitDeviceRequest init{ip, hostAddress, frameCount};
    if (!Request(OVRA_GEV_INIT_DEVICE, &init))
        return false;

    auto device = std::make_unique<SDevice>();
    device->cameraAddress = ip;
    device->records.push_back(NewImageRecord());
    CLock lock(m_lock);
    // Two first registrations raced: the driver refused the second one, so
    // only one of them gets here.
    if (FindDeviceLocked(ip) == nullptr)
        m_devices.push_back(std::move(device));
    return true;
}

bool CKernelImageEngine::ExitDevice(uint32_t ip)
{
    {
        CLock lock(m_lock);
        if (FindDeviceLocked(ip) == nullptr)
            return true;
    }
    _GevCameraRequest exit{ip};
    Request(OVRA_GEV_EXIT_DEVICE, &exit);

    CLock lock(m_lock);
    SDevice* device = FindDeviceLocked(ip);
    if (device == nullptr)
        return true;
    device->active = false;
    // An image still out keeps the record until PopImage brings it back.
    if (!device->inUse)
        RemoveDeviceLocked(ip);
    return true;
}

std::shared_ptr<IImageStream> CKernelImageEngine::StreamOfUnknownCamera()
{
    static const std::shared_ptr<IImageStream> unknown = std::make_shared<CUnknownCameraStream>();
    return unknown;
}

// ---- images ----------------------------------------------------------------

bool CKernelImageEngine::GetImageInfo(uint32_t ip, _ImageInfo*& record)
{
    record = nullptr;
    CLock lock(m_lock);
    SDevice* device = FindDeviceLocked(ip);
    if (device == nullptr || !device->active)
        return false;
    _ImageInfo* spare = device->records.back().get();
    _GevGetImageInfoRequest request{};
    request.CameraAddress = ip;
    request.ImageInfoAddress = reinterpret_cast<uintptr_t>(spare);
    if (!Request(OVRA_GEV_GET_IMAGE_INFO, &request))
        return false;
    // The image comes from the driver's filled list, so the application
    // has not held it; the driver's record may still carry the mark of an
    // earlier round, which would send its give-back down the held road.
    spare->Held = 0;
    spare->GivenOut = 1;
    device->inUse = true;
    record = spare;
    return true;
}

bool CKernelImageEngine::PopImage(uint32_t ip, _ImageInfo* record)
{
    CLock lock(m_lock);
    bool removedInactive = false;
    SDevice* device = ActiveDeviceLocked(ip, removedInactive);
    if (device == nullptr)
        return removedInactive; // the image of an exited camera came back
    // Only a record of this camera names an image: anything else may be a
    // record freed already.
    auto& records = device->records;
    const auto own = FindRecord(*device, record);
    if (record == nullptr || own == records.end())
        return false;
    _GevImageIndexRequest pop{ip, record->Index};
    if (!Request(OVRA_GEV_POP_IMAGE, &pop))
        return false;
    record->GivenOut = 0;
    if (record->Held == 1 && own != records.end() - 1)
        records.erase(own);
    device->inUse = std::any_of(records.begin(), records.end(),
                                [](const std::unique_ptr<_ImageInfo>& own) { return own->GivenOut != 0; });
    return true;
}

bool CKernelImageEngine::HoldImage(uint32_t ip, _ImageInfo* record)
{
    CLock lock(m_lock);
    bool removedInactive = false;
    SDevice* device = ActiveDeviceLocked(ip, removedInactive);
    if (device == nullptr)
        return false;
    // Only the image that GetImageInfo handed out last can be held: the
    // held ones are held already.
    _ImageInfo* spare = device->records.back().get();
    if (record != spare || spare->GivenOut == 0)
        return false;
    _GevImageIndexRequest hold{ip, record->Index};
    if (!Request(OVRA_GEV_HOLD_IMAGE, &hold))
        return false;
    spare->Held = 1;
    device->records.push_back(NewImageRecord());
    return true;
}

bool CKernelImageEngine::ClearImageBuffer(uint32_t ip)
{
    _GevCameraRequest clear{ip};
    return Request(OVRA_GEV_CLEAR_IMAGE_BUFFER, &clear);
}

bool CKernelImageEngine::QueryQueueState(unsigned long code, uint32_t ip, _GevQueueStateRequest& state)
{
    state = _GevQueueStateRequest{};
    state.CameraAddress = ip;
    CLock lock(m_lock);
    return Request(code, &state);
}

bool CKernelImageEngine::IsBufferEmpty(uint32_t ip)
{
    _GevQueueStateRequest state;
    return !QueryQueueState(OVRA_GEV_IS_BUFFER_EMPTY, ip, state) || state.Empty != 0;
}

bool CKernelImageEngine::IsBufferFull(uint32_t ip)
{
    _GevQueueStateRequest state;
    return QueryQueueState(OVRA_GEV_IS_BUFFER_FULL, ip, state) && state.Full != 0;
}

uint32_t CKernelImageEngine::GetPendingImagesCount(uint32_t ip)
{
    _GevQueueStateRequest state;
    return QueryQueueState(OVRA_GEV_GET_PENDING_COUNT, ip, state) ? state.PendingCount : 0;
}

// ---- driver parameters and statistics ------------------------------------

bool CKernelImageEngine::SetApiParameter(uint32_t parameter, uint32_t value)
{
    _GevSetApiParameterRequest set{};
    set.ParameterId = parameter;
    set.Value = value;
    return Request(OVRA_GEV_SET_API_PARAMETER, &set);
}

uint64_t CKernelImageEngine::GetApiParameter(uint32_t parameter)
{
    _GevGetApiParameterRequest get{};
    get.ParameterId = parameter;
    return Request(OVRA_GEV_GET_API_PARAMETER, &get) ? get.Value : 0;
}

uint64_t CKernelImageEngine::GetDeviceStatistic(uint32_t ip, uint32_t statistic)
{
    _GevDeviceStatisticRequest get{ip, statistic, 0};
    return Request(OVRA_GEV_GET_DEVICE_STATISTIC, &get) ? get.Value : 0;
}

bool CKernelImageEngine::SetDeviceParameter(uint32_t ip, uint32_t parameter, uint32_t value)
{
    _GevSetDeviceParameterRequest set{ip, parameter, value, 0};
    return Request(OVRA_GEV_SET_DEVICE_PARAMETER, &set);
}

std::string CKernelImageEngine::GetDriverVersion()
{
    _GevDriverVersionRequest version{};
    std::memcpy(version.Version, kUnknownDriverVersion, sizeof kUnknownDriverVersion);
    Request(OVRA_GEV_GET_DRIVER_VERSION, &version);
    // The driver fills all eight bytes when its text is that long.
    const char* text = version.Version;
    return std::string(text, std::find(text, text + sizeof version.Version, '\0'));
}

bool CKernelImageEngine::InitDeviceParams(uint32_t ip, uint64_t sensorWidth, uint64_t sensorHeight, uint64_t packetSize)
{
    _GevInitDeviceParamsRequest init{ip, sensorWidth, sensorHeight, packetSize};
    return Request(OVRA_GEV_INIT_DEVICE_PARAMS, &init);
}

// ---- image queue set-up ----------------------------------------------------

bool CKernelImageEngine::ResetImageQueue(uint32_t ip)
{
    _GevCameraRequest reset{ip};
    return Request(OVRA_GEV_RESET_IMAGE_QUEUE, &reset);
}

bool CKernelImageEngine::InitImageQueue(uint32_t ip, uint32_t frameCount, bool ownBuffers)
{
    _GevInitImageQueueRequest init{ip, frameCount,
                                   ownBuffers ? OVRA_GEV_BUFFER_MODE_DRIVER : OVRA_GEV_BUFFER_MODE_CALLER};
    CLock lock(m_lock);
    return Request(OVRA_GEV_INIT_IMAGE_QUEUE, &init);
}

bool CKernelImageEngine::AddToUserImageQueue(uint32_t ip, uintptr_t buffer, uint32_t bufferSize)
{
    CLock lock(m_lock);
    bool removedInactive = false;
    if (ActiveDeviceLocked(ip, removedInactive) == nullptr)
        return false;
    // The driver attaches the buffer to the camera the record names, and
    // only when this descriptor registered it.
    _GevAddUserBufferRequest add{};
    add.CameraAddress = ip;
    add.BufferSize = bufferSize;
    add.BufferAddress = buffer;
    return Request(OVRA_GEV_ADD_USER_BUFFER, &add);
}

bool CKernelImageEngine::AllocateBuffers(uint32_t ip, uint32_t bufferSize)
{
    _GevAllocateBuffersRequest allocate{ip, bufferSize};
    CLock lock(m_lock);
    return Request(OVRA_GEV_ALLOCATE_BUFFERS, &allocate);
}

// ---- diagnostics -----------------------------------------------------------

bool CKernelImageEngine::HasDevice(uint32_t ip)
{
    CLock lock(m_lock);
    return FindDeviceLocked(ip) != nullptr;
}

bool CKernelImageEngine::IsDeviceActive(uint32_t ip)
{
    CLock lock(m_lock);
    const SDevice* device = FindDeviceLocked(ip);
    return device != nullptr && device->active;
}

bool CKernelImageEngine::IsDeviceInUse(uint32_t ip)
{
    CLock lock(m_lock);
    const SDevice* device = FindDeviceLocked(ip);
    return device != nullptr && device->inUse;
}

std::size_t CKernelImageEngine::GetImageRecordCount(uint32_t ip)
{
    CLock lock(m_lock);
    const SDevice* device = FindDeviceLocked(ip);
    return device != nullptr ? device->records.size() : 0;
}

} // namespace ovra
