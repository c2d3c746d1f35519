/*
 * Receives the cameras' streams with the engine inside this process and counts which frames are
 * exact. Prepare starts the engine and registers a stream per camera; Acquire, which needs that
 * done, allocates the buffers and starts the consumers. Stop ends only the consumers, and the
 * engine runs on until the destructor, so Acquire may follow Stop. The engine's image-ready
 * handler raises m_readyCalls, and idle consumers sleep until that count moves.
 */
#include "CEngineReceiver.h"

#include "ConsumerWait.h"

namespace ovra::bench {

CEngineReceiver::CEngineReceiver(uint32_t hostIp, std::vector<uint32_t> cameraIps, uint32_t recordsPerCamera,
                                 uint32_t payloadBytes)
    : m_records(recordsPerCamera), m_payloadBytes(payloadBytes)
{
    for (uint32_t ip : cameraIps) {
        SCamera camera;
        camera.ip = ip;
        m_cameras.push_back(std::move(camera));
    }
    m_engine.SetHostIpAddress(hostIp);
    // Called on a socket thread, with no lock of the engine held.
    m_engine.SetImageReadyHandler([this] {
        {
            // A waiter tests the count under this lock, so the change and its notify cannot fall
            // between that test and the sleep.
            std::lock_guard<std::mutex> lock(m_readyLock);
            m_readyCalls.fetch_add(1);
        }
        // One condition serves the consumers of all cameras and the handler is not told which
        // camera is meant, so all are woken.
        m_readyCondition.notify_all();
    });
}

CEngineReceiver::~CEngineReceiver()
{
    // The consumers call into the engine, so they are joined before it stops.
    Stop();
    m_engine.Stop();
}

bool CEngineReceiver::Prepare()
{
    if (m_registered)
        return true;
    if (!m_engine.Start())
        return false;
    m_port = m_engine.GetStreamPort();
    if (m_port == 0)
        return false;
    for (const SCamera& camera : m_cameras) {
        if (!m_engine.InitDevice(camera.ip, m_engine.GetHostIpAddress(), m_records) || !m_engine.HasStream(camera.ip))
            return false;
    }
    // Set only once every camera has its stream, so Acquire refuses after a Prepare that failed
    // halfway.
    m_registered = true;
    return true;
}

bool CEngineReceiver::Acquire()
{
    if (!m_registered || !m_consumers.empty())
        return false;
    // Done once; an Acquire after Stop uses the same buffers. A failure here returns before any
    // consumer has started.
    if (!m_allocated) {
        for (const SCamera& camera : m_cameras) {
            if (!m_engine.AllocateBuffers(camera.ip, m_payloadBytes))
                return false;
        }
        m_allocated = true;
    }
    m_stop = false;
    for (SCamera& camera : m_cameras)
        m_consumers.emplace_back([this, &camera] { Run(camera); });
    return true;
}

void CEngineReceiver::Stop()
{
    {
        // The flag is atomic, yet it is set under the lock: a consumer that had just tested it and
        // was about to sleep would otherwise miss the notify and sleep out the 100 ms.
        std::lock_guard<std::mutex> lock(m_readyLock);
        m_stop = true;
    }
    m_readyCondition.notify_all();
    for (std::thread& consumer : m_consumers)
        consumer.join();
    m_consumers.clear();
}

SEngineCounters CEngineReceiver::Snapshot()
{
    SEngineCounters c;
    c.framesComplete = m_tally.complete;
    c.framesLost = m_tally.lost;
    c.popFailures = m_tally.popFailures;
    for (const SCamera& camera : m_cameras)
        c.engineDrops += m_engine.GetDroppedPackets(camera.ip);
    return c;
}

void CEngineReceiver::Run(SCamera& camera)
{
    // Read before each look at the queue: an image made ready after the
    // look and before the wait ends the wait at once.
    uint64_t seen = m_readyCalls.load();
    ConsumeUntilStopped(
        m_stop,
        [this, &camera, &seen] {
            seen = m_readyCalls.load();
            return TakeOne(camera);
        },
        [this, &seen] { WaitForImage(seen); });
}

void CEngineReceiver::WaitForImage(uint64_t seen)
{
    std::unique_lock<std::mutex> lock(m_readyLock);
    // With seen at 7 and the count already at 8, this returns without sleeping. The count covers
    // all cameras, so the new image may be another's; TakeOne then finds nothing and the consumer
    // waits again.
    m_readyCondition.wait_for(lock, kConsumerWaitBound, [this, seen] { return m_readyCalls.load() != seen || m_stop; });
}

bool CEngineReceiver::TakeOne(SCamera& camera)
{
    _ImageInfo* record = nullptr;
    if (!m_engine.GetImageInfo(camera.ip, record) || record == nullptr)
        return false;
    const uint16_t block = static_cast<uint16_t>(record->ImageId);
    // Checked and counted before PopImage, after which the record belongs to the engine again.
    m_tally.Take(camera.lastBlock, block, IsExact(*record, camera));
    if (!m_engine.PopImage(camera.ip, record)) {
        m_tally.popFailures.fetch_add(1, std::memory_order_relaxed);
        // Makes the loop wait before it tries again, though the frame has been counted.
        return false;
    }
    return true;
}

// The engine makes a block ready on its trailer even when payload packets
// went missing (their place is zeroed), so only the bytes tell.
bool CEngineReceiver::IsExact(const _ImageInfo& record, SCamera& camera)
{
    test::SImageGeometry geometry;
    geometry.width = record.SizeX;
    geometry.height = record.SizeY;
    geometry.offsetX = record.OffsetX;
    geometry.offsetY = record.OffsetY;
    geometry.pixelFormat = record.PixelType;
    // The record holds the address as an integer, which is turned back into a pointer here.
    const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(record.RawData));
    return camera.check.IsExact(geometry, static_cast<uint16_t>(record.ImageId), bytes, record.RawDataSize);
}

} // namespace ovra::bench
