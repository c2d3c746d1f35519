// CSocketImageEngine: receives GigE Vision streams in user space, the road of
// every user without the GigE filter driver. Its own UDP socket set receives
// the GVSP datagrams; each registered camera has a stream record with an
// image queue into which the packets are assembled.
//
// Reception: the set's sockets run in batch mode. Each socket's thread takes
// every waiting datagram with one system call into a buffer of its own (so
// two socket threads never share a receive buffer), and OnGvspBatch parses
// the headers in place and copies each payload once, straight into the
// image buffer at its offset. A stream's receive lock is taken once per
// batch (and per change of camera within it), not per datagram.
//
// Threads: OnGvspBatch runs on the socket threads of the engine's set; the
// engine operations run on the API's threads. The engine lock guards the
// stream vector only. A device's image calls do not take it: they go
// through the stream it was bound to (BindStream). Looking a stream up (a
// registration, a batch from another camera than the socket thread's last,
// the calls by address) holds it shared, so the cameras' socket threads and
// the application's threads never wait for one another there, not even for
// one that the system stopped while it held the lock. Each stream has two locks of
// its own (see Stream): a socket thread holds the receive lock across its
// batch and takes the list lock only for the moment a block takes a record
// or becomes ready; the application's image calls take the list lock alone.
// So an application thread that takes or gives back an image never waits
// for a batch's copying: a stream lock held across every batch let the
// socket thread, back a few microseconds after each release, keep a woken
// application thread out for milliseconds while its queue filled up. The
// other operations take both and wait at most for one batch. Whoever looked
// a stream up shares its ownership, so a stream removed meanwhile (marked
// under its locks) stays valid until that thread lets it go. A socket thread
// remembers (without owning it) the stream of its last batch and takes that
// one again without the engine lock: once its receive lock is held, a stream
// not marked removed is still the engine's stream of that camera. The
// engine lock, shared by every thread that looks a stream up, is then not
// touched once per batch. Start and Stop steer the engine from one
// controlling thread.
//
// Lost packets: each filling record keeps a map of the payload packets that
// arrived. At the trailer the packets that never came are counted into the
// record's missing-packet field and their place in the buffer is zeroed, so
// no earlier image's bytes show through; the image is still delivered, and
// the application decides what a partial image is worth. There is no packet
// resend in user space. Packets are placed by the stride of the payload
// packets, which packet 1 gives; a block whose packet 1 is lost learns it
// from its other full packets (a packet is known to be full once a packet
// of the block with a higher id has come; the last one, which may be
// short, is placed by the trailer and the image's size), so every packet
// that arrived is placed.
//
// Lost trailers: a camera sends its blocks one after another, so a block
// still filling when the leader of another block is taken has lost its
// trailer. It is given up: counted per stream (the statistic of lost images)
// and logged like a refused frame. Block id 0 names no block (16-bit block
// ids run 1 … 65535 and then wrap to 1): its packets are dropped and counted.
//
// First image: AllocateBuffers faults in the buffer the next image fills,
// in one call (reception writing it page by page took that image several
// times as long); the pages of the other own buffers are faulted in on the
// engine's prefault thread once the first image after the call is in, so
// that AcquisitionStart does not wait for the system to supply them and the
// prefault does not compete with that image. A
// socket thread that completes an image signals the waiter of the device
// bound to that stream (BindStream) after its batch, with no lock held, so a
// caller waiting for an image is woken at once; then the image-ready handler.
//
// Geometry: a leader whose image does not fit (no bits per pixel, no
// pixels, more bytes than the camera's payload size or the caller's buffers)
// drops its frame; each stream counts these, and the first, second, fourth …
// of them reach the fault handler as a log event.
#ifndef OVRA_CSOCKETIMAGEENGINE_H
#define OVRA_CSOCKETIMAGEENGINE_H

#include "ThreadSafety.h"

#include "CFaultHook.h"
#include "CImageEngineBase.h"
#include "CImageQueue.h"
#include "control/CUdpSocket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace ovra {

class CImageWaiter;
class CSocket;
class CThread;
class IImageStream;
namespace gvsp {
struct SHeader;
struct SLeader;
struct SImageLayout;
} // namespace gvsp

class CSocketImageEngine : public CImageEngineBase
{
public:
    // A payload packet: its packet id and bytes.
    struct SPayload
    {
        uint32_t id = 0;
        const uint8_t* data = nullptr;
        uint64_t length = 0;
    };
    // A payload packet of a block whose stride is not known yet, kept until
    // a second packet of the block or its trailer shows where it belongs.
    struct SParkedPayload
    {
        std::vector<uint8_t> bytes;
        uint32_t blockId = 0;
        uint32_t packetId = 0;
        bool waiting = false;
        bool IsOf(uint32_t block) const { return waiting && blockId == block; }
        SPayload View() const { return {packetId, bytes.data(), bytes.size()}; }
    };

    // One per registered camera. Its two locks are taken in this order.
    // `receiveLock` guards what reception reads and writes: the filling
    // records with their buffers and packet maps, the filling list, the
    // stride and the drop counters. `lock` guards the free, ready and held
    // lists and the records handed out (imageGivenOut); it is held only for
    // moments, so the application's image calls, which take it alone, never
    // wait for a batch. A record moves between the filling list and another
    // only under both. The set-up is changed only under both locks and read
    // under the receive lock (reception, and the operations that take both):
    // those members say GUARDED_BY(receiveLock), which the analysis checks
    // for every reader; that a write holds `lock` as well is the rest of the
    // rule, which it does not check.
    struct Stream
    {
        // Holds every list: reception works on the filling list under
        // `receiveLock`, the application on the others under `lock`, and a
        // record changes lists under both; the set-up (Init, the records and
        // their buffers) changes under both. No single lock guards the
        // object, so it carries no annotation: the functions that work on it
        // say which lock they need (REQUIRES).
        CImageQueue queue;
        // Set before the stream is published and never changed: read under
        // any lock or none.
        uint32_t cameraAddress = 0;
        // The stride of the payload packets: payload bytes of packet 1 of
        // the latest block, or of a longer packet known to be full of a
        // block whose packet 1 has not come (0: not known yet).
        uint32_t firstPayloadSize GUARDED_BY(receiveLock) = 0;
        // The packet of the filling block that waits for its stride.
        SParkedPayload parked GUARDED_BY(receiveLock);
        // Smallest size of the caller's buffers.
        uint32_t userBufferSize GUARDED_BY(receiveLock) = 0;
        uint32_t userBufferCount GUARDED_BY(receiveLock) = 0;
        // Written under both locks and read under either (reception under
        // its receive lock, the application's image calls under the list
        // lock): neither lock alone guards it, so it carries no annotation.
        bool active = false;
        bool imageGivenOut GUARDED_BY(lock) = false;
        bool userBuffersComplete GUARDED_BY(receiveLock) = false;
        bool ownBuffers GUARDED_BY(receiveLock) = false;
        bool userBuffersStarted GUARDED_BY(receiveLock) = false;
        bool userBuffersPending GUARDED_BY(receiveLock) = false;
        // The records the connect set the queue up with: a start finds a
        // queue that was reset and not set up again, and sets it up as the
        // connect did.
        uint32_t connectFrameCount GUARDED_BY(receiveLock) = 0;
        // Largest image buffer a leader may ask for; a hostile or broken
        // stream cannot make the engine allocate more per record.
        uint32_t maxImageSize GUARDED_BY(receiveLock) = UINT32_MAX;
        // The camera's payload size as AllocateBuffers last gave it (0: not
        // given): no block of this acquisition is larger, so an image
        // leader asking for more is refused.
        uint32_t payloadSize GUARDED_BY(receiveLock) = 0;
        // Datagrams of this stream that were refused or fell outside any image.
        uint64_t droppedPackets GUARDED_BY(receiveLock) = 0;
        // Frames dropped because their leader's geometry does not fit, and
        // why the latest of them was.
        uint64_t refusedImages GUARDED_BY(receiveLock) = 0;
        std::string lastRefusal GUARDED_BY(receiveLock);
        // Frames given up because their trailer never came, and which block
        // was the latest frame given up for any reason.
        uint64_t lostBlocks GUARDED_BY(receiveLock) = 0;
        uint32_t lastLostBlock GUARDED_BY(receiveLock) = 0;
        // Frames given up because their leader never came, and those whose
        // leader found no free record (the application holds every one).
        uint64_t lostLeaders GUARDED_BY(receiveLock) = 0;
        uint64_t unbufferedFrames GUARDED_BY(receiveLock) = 0;
        // The block of the latest leader taken or refused, or of the latest
        // frame found without its leader (0: none yet): a packet of no
        // filling block up to it is old, one beyond it lost its leader.
        uint16_t latestBlock GUARDED_BY(receiveLock) = 0;
        // The block of the latest frame dropped at its leader, or found
        // without one (0: none): its packets go with it, uncounted.
        uint16_t droppedBlock GUARDED_BY(receiveLock) = 0;
        // Packets ignored as old, duplicate or of block id 0.
        uint64_t ignoredPackets GUARDED_BY(receiveLock) = 0;
        // Payload packets found missing at the trailer, and the images
        // delivered with any missing (the latest such block).
        uint64_t missingPackets GUARDED_BY(receiveLock) = 0;
        uint64_t incompleteImages GUARDED_BY(receiveLock) = 0;
        uint32_t lastIncompleteBlock GUARDED_BY(receiveLock) = 0;
        // A trailer made an image ready since the batch began: the batch
        // tells the image-ready handler.
        bool imageCompleted GUARDED_BY(receiveLock) = false;
        COvraMutex receiveLock{ELockLevel::StreamReceive, "CSocketImageEngine::Stream::receiveLock"};
        COvraMutex lock ACQUIRED_AFTER(receiveLock){ELockLevel::StreamLists, "CSocketImageEngine::Stream::lock"};
        // Set under both locks when the stream leaves the engine; a thread
        // that found it just before then lets it go. Read under either lock
        // (whichever the finder takes), so it carries no annotation.
        bool removed = false;
        // The bound device's image wait (BindStream; set under both locks):
        // a batch that made an image of this stream ready signals it.
        std::shared_ptr<CImageWaiter> waiter GUARDED_BY(receiveLock);
    };

    // Kernel receive buffer of each socket of the engine's set. Cameras send
    // whole frames in bursts at line rate; the kernel's default buffer holds
    // a few dozen datagrams, so a busy host would drop them. The kernel
    // charges each datagram with its whole allocation (a 9,000-byte packet
    // takes about 17 KiB), so 256 MiB hold some 100 ms of a 10 Gbit/s
    // stream (a second of a 1 Gbit/s one): enough to ride out a socket
    // thread that a loaded host leaves unscheduled for a while. Memory is
    // charged only while datagrams wait, within the system's limit for all
    // UDP sockets.
    static constexpr int StreamReceiveBufferBytes = 256 * 1024 * 1024;

    CSocketImageEngine();
    ~CSocketImageEngine() override;
    CSocketImageEngine(const CSocketImageEngine&) = delete;
    CSocketImageEngine& operator=(const CSocketImageEngine&) = delete;

    bool Start() override;
    void Stop() override;
    uint16_t GetStreamPort() override;
    bool InitDevice(uint32_t ip, uint32_t hostAddress, uint32_t frameCount) override;
    bool ExitDevice(uint32_t ip) override;
    std::shared_ptr<IImageStream> BindStream(uint32_t ip, std::shared_ptr<CImageWaiter> waiter) override;
    std::shared_ptr<IImageStream> StreamOfUnknownCamera() override;
    bool SetApiParameter(uint32_t parameter, uint32_t value) override;
    uint64_t GetApiParameter(uint32_t parameter) override;
    std::string GetDriverVersion() override;

    // A camera's image calls by its address, each with a look-up under the
    // engine lock: for checks, tests and benchmarks that drive the engine
    // alone. The library reaches a camera only through its stream
    // (BindStream), and both roads end in the same calls on the stream found.
    bool GetImageInfo(uint32_t ip, _ImageInfo*& record);
    bool PopImage(uint32_t ip, _ImageInfo* record);
    bool HoldImage(uint32_t ip, _ImageInfo* record);
    bool ClearImageBuffer(uint32_t ip);
    bool IsBufferEmpty(uint32_t ip);
    bool IsBufferFull(uint32_t ip);
    uint32_t GetPendingImagesCount(uint32_t ip);
    uint64_t GetDeviceStatistic(uint32_t ip, uint32_t statistic);
    bool SetDeviceParameter(uint32_t ip, uint32_t parameter, uint32_t value);
    bool ResetImageQueue(uint32_t ip);
    bool InitImageQueue(uint32_t ip, uint32_t frameCount, bool ownBuffers);
    bool AddToUserImageQueue(uint32_t ip, uintptr_t buffer, uint32_t bufferSize);
    bool AllocateBuffers(uint32_t ip, uint32_t bufferSize);

    // The local IPv4 address (host order) that reaches the cameras; selects
    // the socket whose port GetStreamPort reports.
    void SetHostIpAddress(uint32_t address);
    uint32_t GetHostIpAddress() const;
    // Caps the buffer size an image leader may ask for (the camera's payload
    // size is the natural cap), for every stream now and later ones.
    void SetMaxImageSize(uint32_t bytes);
    // Where the engine's socket threads report what they catch (a batch
    // that could not be taken): the texts of its socket set, unchanged. Any
    // thread, any time.
    void SetFaultHandler(CFaultHook::Handler handler) { m_faultHook.Set(std::move(handler)); }
    // Called on a socket thread after a batch (or a delivered datagram) that
    // made at least one image ready, with no lock of the engine held: it may
    // call any image operation. Set before Start.
    void SetImageReadyHandler(std::function<void()> handler) { m_imageReady = std::move(handler); }

    // One datagram from `senderIp` (host order), as the socket threads hand
    // it over: it is parsed for the stream of that camera when the stream is
    // active and has buffers, and dropped otherwise.
    void DeliverDatagram(uint32_t senderIp, const uint8_t* data, std::size_t size);
    // Parses one datagram into the stream's queue. The caller holds the
    // stream's receive lock (or owns the stream alone), never its list lock.
    static void ProcessGvspPacket(Stream& stream, const uint8_t* data, std::size_t size) REQUIRES(stream.receiveLock);
    // The application's image call on a stream found (GetImageInfo): the
    // head of the ready list, marked given out; null when none is ready. The
    // caller holds the stream's list lock.
    static _ImageInfo* HandOutReadyImage(Stream& stream) REQUIRES(stream.lock);

    // For checks and diagnostics: whether the camera's stream exists, whether
    // every record of its queue is in exactly one list, its drop counters.
    bool HasStream(uint32_t ip);
    bool IsQueueConsistent(uint32_t ip);
    uint64_t GetDroppedPackets(uint32_t ip);
    // Frames of the camera dropped for a geometry that does not fit.
    uint64_t GetRefusedImages(uint32_t ip);
    // Frames of the camera given up: their trailer or leader never came,
    // their leader found no free record, or their geometry did not fit.
    uint64_t GetLostBlocks(uint32_t ip);
    static uint64_t LostBlocksOf(const Stream& stream) REQUIRES(stream.receiveLock);
    // Counts (and logs as the engine's own) a frame of the camera that was
    // dropped after reception, such as chunk data that describe no image.
    void CountRefusedImage(uint32_t ip, const std::string& reason);
    // Datagrams the engine's sockets received, and those the system dropped
    // before the engine could take them (full socket receive buffers).
    uint64_t GetReceivedDatagrams() const;
    uint64_t GetSystemDroppedDatagrams() const;

private:
    // The stream a socket's thread received its last batch for. Not owned: a
    // stream that leaves the engine is destroyed, its buffers freed, as soon
    // as its users let it go, even when this socket receives nothing more.
    struct SLastReceived
    {
        std::weak_ptr<Stream> stream;
    };
    void OnGvspBatch(const CUdpSocket::SDatagramView* datagrams, std::size_t count, SLastReceived& last);
    // The run of datagrams from one sender that starts at datagrams[next],
    // up to the first datagram of another sender: `next` ends past it. The
    // run is delivered under one take of its stream's receive lock, the
    // stream its socket took last when it is that camera's and not removed,
    // else the one looked up. True when it made an image ready; `waiter` is
    // then the waiter to signal.
    bool DeliverRun(const CUdpSocket::SDatagramView* datagrams, std::size_t count, std::size_t& next,
                    SLastReceived& last, std::shared_ptr<CImageWaiter>& waiter);
    // The same on a stream found: takes its receive lock and delivers the
    // run unless the stream was removed (false, nothing delivered).
    bool TryDeliverRun(Stream& stream, const CUdpSocket::SDatagramView* datagrams, std::size_t count, std::size_t& next,
                       bool& imageReady, std::shared_ptr<CImageWaiter>& waiter);
    void StopSockets();
    void StopPrefault();
    // True when the datagram made an image ready.
    bool DeliverLocked(Stream& stream, const uint8_t* data, std::size_t size) REQUIRES(stream.receiveLock);
    // Places the datagram when it is the common case, a payload packet of a
    // filling block whose stride is proven, not yet placed; false, with
    // nothing done, for every other datagram, which DispatchGvspPacket takes.
    static bool PlaceFillingPayload(Stream& stream, const uint8_t* data, std::size_t size) REQUIRES(stream.receiveLock);
    // Any datagram, by its format: leaders, trailers and payload packets,
    // with every check and count.
    static void DispatchGvspPacket(Stream& stream, const uint8_t* data, std::size_t size) REQUIRES(stream.receiveLock);
    // Tells the image-ready handler, then starts the prefault that
    // AllocateBuffers left due.
    void NotifyImageReady();
    // The prefault thread's run: every own buffer of every stream, piece by
    // piece, until done or `thread` is asked to stop.
    void PrefaultOwnBuffers(const CThread& thread);

    class CBoundStream;
    std::shared_ptr<Stream> FindStream(uint32_t ip) REQUIRES_SHARED(m_lock);
    // Takes the engine lock shared for the look-up.
    std::shared_ptr<Stream> FindShared(uint32_t ip);
    // The image calls on a stream found (through its handle, or by
    // address). Each takes the stream's locks itself (the list lock alone,
    // or both), in its own scope; a null or removed stream answers as a
    // camera the engine does not know, and touches nothing of the engine,
    // which may be gone. No stream lock is held by their callers.
    bool GetImageInfoOf(std::shared_ptr<Stream> holder, _ImageInfo*& record);
    bool PopImageOf(std::shared_ptr<Stream> holder, _ImageInfo* record);
    bool HoldImageOf(std::shared_ptr<Stream> holder, _ImageInfo* record);
    static bool ClearImageBufferOf(std::shared_ptr<Stream> holder);
    static bool IsBufferEmptyOf(std::shared_ptr<Stream> holder);
    static bool IsBufferFullOf(std::shared_ptr<Stream> holder);
    static uint32_t GetPendingImagesCountOf(std::shared_ptr<Stream> holder);
    static uint64_t GetDeviceStatisticOf(std::shared_ptr<Stream> holder, uint32_t statistic);
    static bool SetDeviceParameterOf(std::shared_ptr<Stream> holder, uint32_t parameter);
    static bool ResetImageQueueOf(std::shared_ptr<Stream> holder);
    static bool InitImageQueueOf(std::shared_ptr<Stream> holder, uint32_t frameCount, bool ownBuffers);
    static bool AddToUserImageQueueOf(std::shared_ptr<Stream> holder, uintptr_t buffer, uint32_t bufferSize);
    bool AllocateBuffersOf(std::shared_ptr<Stream> holder, uint32_t bufferSize);
    void CountRefusedImageOf(std::shared_ptr<Stream> holder, const std::string& reason);
    // Signals the waiter (when there is one) and lets it go; no lock held.
    static void SignalWaiter(std::shared_ptr<CImageWaiter>& waiter);
    // Removes the stream of `ip` when it is inactive (after ExitDevice with
    // an image out): true when it was there and inactive.
    bool RemoveInactiveStream(uint32_t ip);
    // Caller holds no stream lock.
    void RemoveStreamLocked(uint32_t ip) REQUIRES(m_lock);
    static bool IsQueueRecord(Stream& stream, const _ImageInfo* record) REQUIRES(stream.lock);
    // The record filling `blockId` when it carries an image or chunk data;
    // null otherwise.
    static _ImageInfo* FillingRecord(Stream& stream, uint32_t blockId) REQUIRES(stream.receiveLock);
    static bool ProcessTrailer(Stream& stream, const gvsp::SHeader& header) REQUIRES(stream.receiveLock);
    static bool ProcessPayload(Stream& stream, const gvsp::SHeader& header, const uint8_t* data, std::size_t size)
        REQUIRES(stream.receiveLock);
    static bool ProcessLeader(Stream& stream, const gvsp::SHeader& header, const uint8_t* data, std::size_t size)
        REQUIRES(stream.receiveLock);
    static _ImageInfo* FreeRecord(Stream& stream) REQUIRES(stream.receiveLock);
    static bool ApplyImageLeader(Stream& stream, _ImageInfo& record, const gvsp::SHeader& header,
                                 const gvsp::SLeader& leader) REQUIRES(stream.receiveLock);
    static std::string GeometryRefusal(const Stream& stream, const gvsp::SImageLayout& layout)
        REQUIRES(stream.receiveLock);
    static void RefuseLeader(Stream& stream, const gvsp::SHeader& header, const gvsp::SLeader& leader,
                             const std::string& reason) REQUIRES(stream.receiveLock);
    // Gives every block still filling, other than `blockId`, up as lost.
    static void GiveUpOpenBlocks(Stream& stream, uint32_t blockId) REQUIRES(stream.receiveLock, stream.lock);
    // Placing payload packets by the stride, and learning the stride only
    // from a packet known to be full (see ProveStride).
    static bool PlacePayload(Stream& stream, _ImageInfo& record, CPacketMap* map, const SPayload& packet)
        REQUIRES(stream.receiveLock);
    static void CopyPayload(_ImageInfo& record, CPacketMap* map, const SPayload& packet, uint64_t offset);
    static bool ProveStride(Stream& stream, _ImageInfo& record, CPacketMap* map, const SPayload& packet)
        REQUIRES(stream.receiveLock);
    static void LearnStride(Stream& stream, CPacketMap* map, uint64_t length) REQUIRES(stream.receiveLock);
    static void Park(SParkedPayload& parked, uint32_t blockId, const SPayload& packet);
    static void PlaceParked(Stream& stream, _ImageInfo& record, CPacketMap* map) REQUIRES(stream.receiveLock);
    static void PlaceLastParked(Stream& stream, _ImageInfo& record, uint32_t trailerPacketId)
        REQUIRES(stream.receiveLock);
    // Counts the payload packets that never arrived and zeroes their place.
    static void SealImage(Stream& stream, _ImageInfo& record, uint32_t trailerPacketId) REQUIRES(stream.receiveLock);
    // A packet that no filling block took: of block id 0, old or a
    // duplicate (ignored), or the first one seen of a block whose leader
    // never came (the frame is lost).
    static void NoteUntakenPacket(Stream& stream, const gvsp::SHeader& header) REQUIRES(stream.receiveLock);
    // Each kind of loss a packet brought to light, logged as ReportCounted says.
    struct SLossCounts;
    void ReportLosses(const Stream& stream, const SLossCounts& before) REQUIRES(stream.receiveLock);
    void ReportRefusal(const Stream& stream) REQUIRES(stream.receiveLock);
    // The first, second, fourth … of a kind of failure reach the fault
    // handler, each with the count so far.
    void ReportCounted(const Stream& stream, uint64_t count, const std::string& what);
    static bool ApplyChunkLeader(Stream& stream, _ImageInfo& record) REQUIRES(stream.receiveLock);

    CFaultHook m_faultHook;
    std::function<void()> m_imageReady;
    std::unique_ptr<CSocket> m_socket;
    // Faults the own buffers in after AllocateBuffers; idle otherwise.
    std::unique_ptr<CThread> m_prefault;
    std::atomic<bool> m_prefaultDue{false};
    std::vector<std::shared_ptr<Stream>> m_streams GUARDED_BY(m_lock);
    // Shared by the look-ups, which the calls by address make and a socket
    // thread makes when a batch's camera is not that of its last stream;
    // taken alone to add or remove a stream.
    COvraSharedMutex m_lock{ELockLevel::ImageEngine, "CSocketImageEngine::m_lock"};
    std::atomic<uint32_t> m_hostAddress{0};
    uint32_t m_maxImageSize GUARDED_BY(m_lock) = UINT32_MAX;
};

} // namespace ovra

#endif
