// The levels of the library's locks, and their check at run time.
//
// Every lock of the library carries a level and a name (ThreadSafety.h's
// lock types take both). A thread may take a lock only when its level is
// below the level of every lock the thread already holds: locks are taken
// from the outermost level inwards, so two threads can never wait for each
// other's locks. Two locks of one level never nest (nor does a lock inside
// itself); a lock that may be taken again by the thread that holds it (the
// operation lock, a node map's) says so, and only that same lock may be
// taken again. A wait that is bounded (a turn waited for until a deadline)
// is checked like any other: a wrong order that ends in a time-out is still
// a wrong order. A try that never waits is not checked, but what it took
// counts as held.
//
// Builds that define OVRA_LOCK_LEVELS=1 (debug, asan and tsan: see
// CMakeLists.txt) check every take: a lock taken against the order stops the
// program with both locks' names, at the take, before any thread waits.
// Other builds keep the levels and names and check nothing; the take costs
// what a plain mutex's does.
//
// The table below is the one place the order is written; docs/ARCHITECTURE.md
// lists it with what each lock guards. Numbers have gaps so that a new lock
// finds its place without renumbering.
#pragma once

#include <cstddef>

#ifndef OVRA_LOCK_LEVELS
#define OVRA_LOCK_LEVELS 0
#endif

namespace ovra {

enum class ELockLevel : int {
    // The C interface: a callback's registration (it registers with the
    // camera API inside).
    CallbackRegistration = 1000,
    // The process-wide camera API instance: Init and Exit start and stop the
    // object under it.
    ApiInstance = 950,
    // A device's image infos (the image calls' current record): a hold
    // under it asks the device's node map and loads a chunk map.
    DeviceImageInfos = 920,
    // A GenICam node map: every node operation holds it, and a node that
    // reads or writes a register takes the operation lock inside it.
    NodeMap = 900,
    // The camera API's operation lock (CTurnLock; the holder may take it
    // again): a public operation holds it throughout its attempts.
    Operation = 800,
    // The camera API's init lock: the lifecycle, the exit's release, the
    // heartbeat timer.
    ApiInit = 750,
    // The GVCP control channel's lock: pending command, attempts, results.
    Channel = 700,
    // The image engines: the socket engine's stream table (shared), the
    // kernel engine's lock.
    ImageEngine = 600,
    // A socket-engine stream's receive lock, then its list lock.
    StreamReceive = 560,
    StreamLists = 550,
    // An image queue's mapping (kept mapped while the prefault runs).
    ImageQueueMapping = 540,
    // The image wait list: it steers the poll timer and nudges the waiters
    // under its lock.
    ImageWaitList = 500,
    // A device's image waiter: its stream, then its wait.
    ImageWaiterStream = 460,
    ImageWaiterWait = 450,
    // The leaves of the camera side: nothing but the building blocks' own
    // locks below is taken under them.
    DeviceDirectory = 400,
    DeviceDescription = 390,
    DeviceNodeMapSlot = 385,
    DeviceIdentity = 380,
    U3VDevicePath = 370,
    U3VDeviceWait = 360,
    DescriptionPath = 350,
    SocketRoutes = 340,
    SocketSet = 330,
    CommandTimerPool = 320,
    // The library log's forwarder to the camera API object (held while an
    // event is raised there, so the object cannot go while one is on its
    // way; a log may come from under any lock above).
    LogForwarder = 315,
    EventDispatch = 310,
    EventBatch = 300,
    EventSlot = 290,
    UdpSocketTake = 280,
    UdpSocketQueue = 270,
    UdpSocketSendError = 260,
    // Caches and pools of the GenICam layer and the image processing: a
    // description's compiled formulas (held while one compiles, never while
    // one is evaluated), the cache of parsed descriptions, the band pool.
    DescriptionFormulas = 240,
    DescriptionCache = 230,
    BandPool = 220,
    // The C interface's wait for callbacks in flight, and the camera calls'
    // gate that the camera API's exit waits at.
    CallbackDrain = 210,
    CameraCallGate = 200,
    // The building blocks: a worker's task queue, a thread's (or timer's)
    // own mutex, an arrival signal, the operation lock's line of waiters,
    // fault hooks, log throttles and the library log's sink.
    TaskQueue = 150,
    Thread = 140,
    ArrivalSignal = 130,
    TurnLine = 120,
    FaultHook = 110,
    LogThrottle = 100,
    LogSink = 90,
};

// Every level, outermost first (the tests take each nesting it allows).
struct SLockLevelName
{
    ELockLevel level;
    const char* name;
};
inline constexpr SLockLevelName kLockLevels[] = {
    {ELockLevel::CallbackRegistration, "CallbackRegistration"},
    {ELockLevel::ApiInstance, "ApiInstance"},
    {ELockLevel::DeviceImageInfos, "DeviceImageInfos"},
    {ELockLevel::NodeMap, "NodeMap"},
    {ELockLevel::Operation, "Operation"},
    {ELockLevel::ApiInit, "ApiInit"},
    {ELockLevel::Channel, "Channel"},
    {ELockLevel::ImageEngine, "ImageEngine"},
    {ELockLevel::StreamReceive, "StreamReceive"},
    {ELockLevel::StreamLists, "StreamLists"},
    {ELockLevel::ImageQueueMapping, "ImageQueueMapping"},
    {ELockLevel::ImageWaitList, "ImageWaitList"},
    {ELockLevel::ImageWaiterStream, "ImageWaiterStream"},
    {ELockLevel::ImageWaiterWait, "ImageWaiterWait"},
    {ELockLevel::DeviceDirectory, "DeviceDirectory"},
    {ELockLevel::DeviceDescription, "DeviceDescription"},
    {ELockLevel::DeviceNodeMapSlot, "DeviceNodeMapSlot"},
    {ELockLevel::DeviceIdentity, "DeviceIdentity"},
    {ELockLevel::U3VDevicePath, "U3VDevicePath"},
    {ELockLevel::U3VDeviceWait, "U3VDeviceWait"},
    {ELockLevel::DescriptionPath, "DescriptionPath"},
    {ELockLevel::SocketRoutes, "SocketRoutes"},
    {ELockLevel::SocketSet, "SocketSet"},
    {ELockLevel::CommandTimerPool, "CommandTimerPool"},
    {ELockLevel::LogForwarder, "LogForwarder"},
    {ELockLevel::EventDispatch, "EventDispatch"},
    {ELockLevel::EventBatch, "EventBatch"},
    {ELockLevel::EventSlot, "EventSlot"},
    {ELockLevel::UdpSocketTake, "UdpSocketTake"},
    {ELockLevel::UdpSocketQueue, "UdpSocketQueue"},
    {ELockLevel::UdpSocketSendError, "UdpSocketSendError"},
    {ELockLevel::DescriptionFormulas, "DescriptionFormulas"},
    {ELockLevel::DescriptionCache, "DescriptionCache"},
    {ELockLevel::BandPool, "BandPool"},
    {ELockLevel::CallbackDrain, "CallbackDrain"},
    {ELockLevel::CameraCallGate, "CameraCallGate"},
    {ELockLevel::TaskQueue, "TaskQueue"},
    {ELockLevel::Thread, "Thread"},
    {ELockLevel::ArrivalSignal, "ArrivalSignal"},
    {ELockLevel::TurnLine, "TurnLine"},
    {ELockLevel::FaultHook, "FaultHook"},
    {ELockLevel::LogThrottle, "LogThrottle"},
    {ELockLevel::LogSink, "LogSink"},
};

constexpr bool LevelsDescend()
{
    for (std::size_t i = 1; i < sizeof(kLockLevels) / sizeof(kLockLevels[0]); ++i) {
        if (!(kLockLevels[i].level < kLockLevels[i - 1].level))
            return false;
    }
    return true;
}
static_assert(LevelsDescend(), "kLockLevels lists the levels outermost first, each once");

namespace lock_levels {

// Whether this build checks the levels.
constexpr bool kChecked = OVRA_LOCK_LEVELS != 0;

// Before a take that may wait: stops the program when `level` is not below
// every level this thread holds (a lock already held by this thread passes
// when `reentrant`).
void CheckTake(const void* lock, ELockLevel level, const char* name, bool reentrant);
// After a take: the lock counts as held by this thread.
void NoteTaken(const void* lock, ELockLevel level, const char* name);
// After a release: the latest take of `lock` by this thread is gone.
void NoteReleased(const void* lock);
// Stops the program unless this thread holds `lock`.
void CheckHeld(const void* lock, const char* name);
// Locks this thread holds (every take of a reentrant lock counts).
std::size_t HeldCount();

} // namespace lock_levels

// The level and name a lock carries, with the checks its takes call. In a
// build without the check every call is empty.
class CLockOrder
{
public:
    constexpr CLockOrder(ELockLevel level, const char* name) : m_level(level), m_name(name) {}

    ELockLevel Level() const { return m_level; }
    const char* Name() const { return m_name; }

    void BeforeTake(const void* lock, bool reentrant = false) const
    {
        if constexpr (lock_levels::kChecked)
            lock_levels::CheckTake(lock, m_level, m_name, reentrant);
    }
    void Taken(const void* lock) const
    {
        if constexpr (lock_levels::kChecked)
            lock_levels::NoteTaken(lock, m_level, m_name);
    }
    void Released(const void* lock) const
    {
        if constexpr (lock_levels::kChecked)
            lock_levels::NoteReleased(lock);
    }
    void CheckHeld(const void* lock) const
    {
        if constexpr (lock_levels::kChecked)
            lock_levels::CheckHeld(lock, m_name);
    }

    // A lock type's take, release and try of its native mutex, with the
    // checks around them.
    template <class TMutex>
    void Take(const void* lock, TMutex& mutex, bool reentrant = false) const
    {
        BeforeTake(lock, reentrant);
        mutex.lock();
        Taken(lock);
    }
    template <class TMutex>
    void Give(const void* lock, TMutex& mutex) const
    {
        Released(lock);
        mutex.unlock();
    }
    template <class TMutex>
    bool Try(const void* lock, TMutex& mutex) const
    {
        if (!mutex.try_lock())
            return false;
        Taken(lock);
        return true;
    }

private:
    ELockLevel m_level;
    const char* m_name;
};

} // namespace ovra
