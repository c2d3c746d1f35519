// COpticoreAPI: construction, the worker's start and stop (its queue is a
// CTaskWorker), initialisation and stop.
#include "COpticoreAPI.h"
#include "CEventDispatcher.h"
#include "devices/CDevice.h"
#include "control/GvcpTypes.h"
#include <GenApi/GenApi.h>
#include "CTaskWorker.h"
#include "CTimer.h"
#include "devices/CDeviceDirectory.h"
#include "devices/CU3VCameras.h"
#include "devices/CDiscoveryListing.h"
#include "control/CGvcpChannel.h"
#include "control/CSocketRoutes.h"
#include "stream/CImageEngines.h"

#include <exception>

namespace ovra {

namespace {

// Initialisation never takes this long; a bound only so that a task that
// hangs can never hang the initialising caller with it.
constexpr auto kInitDeadline = std::chrono::seconds(30);

} // namespace

COpticoreAPI::COpticoreAPI()
    : m_worker(std::make_unique<CTaskWorker>()), m_directory(std::make_unique<CDeviceDirectory>(this)),
      m_u3v(std::make_unique<CU3VCameras>(*this)), m_routes(std::make_unique<CSocketRoutes>()),
      m_listing(std::make_unique<CDiscoveryListing>(
          *m_directory, *m_routes,
          [this](CDevice* device, std::int32_t type, const std::string& text) {
              LogMessage(device, ovra_LOG_PRIORITY_NORMAL, type, 0, text, kEventSource);
          })),
      m_channel(std::make_unique<CGvcpChannel>(static_cast<IGvcpChannelOwner&>(*this), *m_directory)),
      m_events(std::make_unique<CEventDispatcher>()), m_apiNodeMap(std::make_unique<GenApi::CNodeMapRef>("Device")),
      m_imageEngines(
          std::make_unique<CImageEngines>(static_cast<IImageEnginesOwner&>(*this), *m_worker, m_lastError, *m_routes))
{
    ForgetExitedCameraAPIAt(this);
    m_channel->SetTimerFaultHandler(MakeFaultHandler("command timer pool"));
    // The worker is the one thread that may raise the event itself.
    m_worker->SetFaultHandler([this](const std::string& text) { LogFault("camera API worker: " + text); });
}

COpticoreAPI::~COpticoreAPI()
{
    StopThread();
    // The channel (with its timer pool) goes before the task queue: a late
    // expiry must never reach a queue that is already gone.
    m_channel.reset();
}

bool COpticoreAPI::StartThread()
{
    CLock lock(m_initLock);
    if (m_initDone || m_initFailed)
        return m_initDone;
    m_events->Start();
    m_worker->Start([] { CEventDispatcher::MarkLibraryThread(); });
    if (!TryPush([this] { ThreadInit(); })) {
        m_initFailed = true;
        m_initFailure = "the task queue refused the initialisation";
        return false;
    }
    if (!m_initCondition.wait_for(lock.Native(), kInitDeadline,
                                  [this]() REQUIRES(m_initLock) { return m_initDone || m_initFailed; })) {
        m_initFailed = true;
        m_initFailure = "initialisation did not finish in time";
    }
    return m_initDone && !m_initFailed;
}

bool COpticoreAPI::IsRunning() const
{
    CLock lock(m_initLock);
    return m_initDone && !m_initFailed && !m_stopped;
}

std::string COpticoreAPI::GetInitFailure() const
{
    CLock lock(m_initLock);
    return m_initFailure;
}

bool COpticoreAPI::TryPush(std::function<void()> task) noexcept
{
    return m_worker->TryPush(std::move(task));
}

CFaultHook::Handler COpticoreAPI::MakeFaultHandler(const char* origin)
{
    return [this, origin = std::string(origin)](const std::string& text) {
        std::string message = origin + ": " + text;
        // Queued: the worker raises it after what it is doing now. A worker
        // that has stopped takes no tasks, and no caller can wait for one, so
        // the reporting thread may raise it then.
        if (!TryPush([this, message] { LogFault(message); }))
            LogFault(message);
    };
}

void COpticoreAPI::LogFault(const std::string& text) noexcept
{
    try {
        LogMessage(nullptr, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0, text, kEventSource);
    } catch (...) {
        // No memory for the event record: this report is lost.
    }
}

void COpticoreAPI::ThreadInit()
{
    try {
        InitSteps();
        FinishInit(true, {});
    } catch (const GenICam::GenericException& e) {
        FinishInit(false, e.what());
    } catch (const std::exception& e) {
        FinishInit(false, e.what());
    } catch (...) {
        FinishInit(false, "unknown failure");
    }
}

void COpticoreAPI::FinishInit(bool ok, const std::string& failure)
{
    {
        CLock lock(m_initLock);
        // A caller that gave up waiting has already declared the failure; a
        // late finish must not turn it into success.
        if (m_initFailed)
            return;
        m_initDone = ok;
        m_initFailed = !ok;
        m_initFailure = failure;
    }
    m_initCondition.notify_all();
}

void COpticoreAPI::InitSteps()
{
    m_channel->OpenSockets(MakeFaultHandler("GVCP socket set"));

    // The GigE image engine: the kernel engine when the GigE filter driver's
    // node opens, else the socket engine that receives GVSP in user space.
    // Either keeps up with a camera sending at its full link rate, so connect
    // asks for no inter-packet delay: a delay there would throttle the camera
    // (300,000 ticks of a 1 GHz clock leave 4 % of a 1 Gbit/s link) and the
    // camera would keep it for the next application. GevSCPD stays writable
    // for whoever wants to pace a camera.
    m_imageEngines->Start(MakeFaultHandler("GigE image engine"), MakeFaultHandler("image poll timer"));
    m_defaultPacketDelay.store(0);

    LoadApiNodeMap();

    m_heartbeatTimer = std::make_unique<CTimer>();
    m_heartbeatTimer->SetSingleShot(false);
    m_heartbeatTimer->TimeoutSignal().connect([this] { Heartbeat(); });
    m_heartbeatTimer->SetFaultHandler(MakeFaultHandler("heartbeat timer"));
    m_heartbeatTimer->StartTimer(m_heartbeatPeriod.load());
}

void COpticoreAPI::LoadApiNodeMap()
{
    if (m_apiNodeMapLoaded) {
        m_apiNodeMap->_InvalidateNodes();
        return;
    }
    m_apiNodeMapLoaded = true;
    GenApi::CNodeMapFactory factory(GenApi::ContentType_Xml, kApiParametersFile, GenApi::CacheUsage_Automatic, false);
    m_apiNodeMap->_Initialize(factory.CreateNodeMap("Device", true));
    m_apiNodeMap->_Connect(this);
}

void COpticoreAPI::StopThread()
{
    if (!m_worker->IsStarted())
        return;
    if (m_worker->IsOwnThread())
        return; // misuse (destroyed from its own task): a thread cannot join itself
    // Callers in WaitForImage sleep on their devices' conditions: they are
    // woken and gone before the stop destroys a device.
    m_imageEngines->EndWaits();
    bool queued = false;
    try {
        m_worker->Push([this] { StopThreadTask(); });
        queued = true;
    } catch (const std::exception&) {
        // Already stopped: nothing left to wait for.
    }
    if (queued) {
        CLock lock(m_initLock);
        m_initCondition.wait(lock.Native(), [this]() REQUIRES(m_initLock) { return m_stopped; });
    }
    m_worker->Join();
}

void COpticoreAPI::StopThreadTask()
{
    // From here no attempt sends and no socket claims an answer, and no
    // caller takes answers off the socket set, which goes away below.
    m_channel->CloseCommands();
    m_u3v->StopStreams();
    m_imageEngines->StopReceiving();

    // Events still queued name devices that go below: delivered first. The
    // stop then waits for every handler call in progress on any thread, so
    // that no handler still reads a device or an image queue (the engines
    // go next); an event raised after this point reaches no handler.
    m_events->Stop();

    {
        // Under the init lock: the exit caller's release and SetHeartbeatTime
        // use the socket set and the heartbeat timer under it too. Their
        // threads never take it (the heartbeat's sends from its own thread,
        // the poll timer only queues), so joining them cannot wait for it;
        // the heartbeat's sends end before the socket set goes.
        CLock lock(m_initLock);
        if (m_heartbeatTimer)
            m_heartbeatTimer->Stop();
        m_channel->CloseSockets();
        m_imageEngines->DestroyEngines();
        m_heartbeatTimer.reset();
    }

    // No expiry of any command may arrive after this point.
    m_channel->StopTimers();

    m_directory->Clear();
    m_apiNodeMap->_Destroy();

    m_worker->Close();
    // Callers waiting now would wait for tasks that will never run.
    m_channel->CompleteOpenAttempts(gvcp::kAttemptFailure);
    {
        CLock lock(m_initLock);
        m_stopped = true;
    }
    m_initCondition.notify_all();
}

std::uint16_t COpticoreAPI::GetLastError(bool clear)
{
    return m_lastError.Get(clear);
}

void COpticoreAPI::SetCommandTiming(double retryPeriodSeconds, double defaultTimeoutSeconds)
{
    m_channel->SetCommandTiming(retryPeriodSeconds, defaultTimeoutSeconds);
}

double COpticoreAPI::GetRetryPeriod() const
{
    return m_channel->GetRetryPeriod();
}

double COpticoreAPI::GetDefaultTimeout() const
{
    return m_channel->GetDefaultTimeout();
}

std::string COpticoreAPI::GetGevDriverVersion()
{
    return m_imageEngines->GetGevDriverVersion();
}

std::string COpticoreAPI::GetU3VDriverVersion()
{
    return m_imageEngines->GetU3VDriverVersion();
}

bool COpticoreAPI::IsUsingKernelDriver()
{
    return m_imageEngines->IsUsingKernelDriver();
}

} // namespace ovra
