/*
 * Stands in for a kernel driver behind a table of open, close and ioctl functions, turning driver
 * requests into bulk transfers on a simulated USB device. Open ties a real file descriptor to a
 * registered device, Ioctl looks that descriptor up, counts the request, may hold it, and passes
 * it to Dispatch. Descriptors and paths it does not know go on to the real system calls. Three
 * locks split the state: m_mutex for the registry and the hold, and per device io for control and
 * frames, and events for removal waits. Images are read from the device only when a request asks
 * for one; no thread runs here.
 */
#include "CFakeU3VDriver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ovra::test {

namespace {

// Endpoint addresses: in USB the top bit marks the direction towards the host, so 0x81 and 0x83
// are read and 0x01 is written.
constexpr uint8_t kControlOut = 0x01;
constexpr uint8_t kControlIn = 0x81;
constexpr uint8_t kStreamIn = 0x83;
constexpr unsigned kTimeoutMs = 1000;
// Both the upper limit and the default for the number of frames in a queue.
constexpr uint32_t kMaxFrames = 10;

// Reads a little-endian number whatever the host's byte order: bytes 34 12 with width 2 give
// 0x1234. The width must not exceed 8, or the shift would pass the end of the 64-bit value.
uint64_t Load(const uint8_t* bytes, size_t width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

// The reverse of Load; bits above the width are dropped, so 0x12345 stored with width 2 becomes 45
// 23.
void Store(uint8_t* bytes, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

// The driver hands an acknowledge's status back as one flag bit per status
// it knows; these are the common ones, any other error reads as "bad
// alignment".
uint32_t StatusFlag(uint16_t status)
{
    switch (status) {
    // Success adds no bit, so the combined flags stay exactly 0x100, the value Read and the
    // manifest request compare with.
    case 0x0000: return 0;
    case 0x8001: return 0x400;
    case 0x8002: return 0x800;
    case 0x8003: return 0x8000;
    case 0x8004: return 0x2000;
    case 0x8006: return 0x4000;
    case 0x8007: return 0x20000;
    default: return 0x10000;
    }
}

} // namespace

struct CFakeU3VDriver::SDevice
{
    ovra::host::IUsbDeviceModel* usb = nullptr;
    // Guarded by the driver's m_mutex, not by io: Open and Close change it together with m_open.
    bool opened = false;

    // Control channel (guarded by io).
    std::mutex io;
    bool initialized = false;
    // Number of the next command; Transaction accepts an answer only if it carries the same
    // number.
    uint16_t requestId = 0;
    uint64_t sbrm = 0;
    // Stays 0 when the capability bit is not set; allocating buffers is then refused and Write
    // does not watch for stream control.
    uint64_t sirm = 0;
    uint32_t maxCommand = 0;
    uint32_t maxAck = 0;

    // Frame queue (guarded by io).
    bool queueSetUp = false;
    bool allocated = false;
    // Follows what the host writes to the register at sirm + 4; Capture reads nothing while it is
    // false.
    bool streaming = false;
    uint32_t payloadSize = 0;
    std::vector<SFrame> frames;
    // Once the queue is set up, each frame index sits in exactly one of these three queues. A
    // frame goes from free to ready when captured, may go on to held, and returns to free when put
    // back.
    std::deque<uint32_t> freeFrames;
    std::deque<uint32_t> readyFrames;
    std::deque<uint32_t> heldFrames;
    _U3VStreamStatistics statistics{};

    // Event waits (guarded by events).
    std::mutex events;
    std::condition_variable eventChanged;
    // Set once by Unplugged and not cleared, so a wait begun after the removal returns at once.
    bool removed = false;
    bool removalWaiting = false;
    bool finishRemoval = false;

    // Sends one command and collects its answer. The caller fills in bytes 4 to 9 and the payload;
    // the prefix and the request number are added here. False means the transfer itself failed,
    // while an error reported by the device returns true with its bit in flags.
    bool Transaction(std::vector<uint8_t> command, uint32_t readLength, std::vector<uint8_t>& answer, uint32_t& flags)
    {
        command.resize(std::max<size_t>(command.size(), 12));
        Store(&command[0], 0x43563355, 4);
        Store(&command[10], requestId, 2);
        const int sent = usb->BulkOut(kControlOut, command.data(), command.size(), kTimeoutMs);
        if (sent != static_cast<int>(command.size()))
            return false;
        const uint16_t id = requestId;
        // The number wraps from 0xFFFF to 1, so 0 is used only for the first command.
        requestId = requestId == 0xFFFF ? 1 : uint16_t(requestId + 1);
        // The caller asked for no acknowledge, so waiting for one would only run into the timeout.
        // The command counts as done and answer is left as it was.
        if ((Load(&command[4], 2) & 0x4000) == 0) {
            flags = 0x100;
            return true;
        }
        for (;;) {
            // At least four payload bytes of room, even for a Write, which passes a read length of
            // 0.
            std::vector<uint8_t> ack(12 + std::max<uint32_t>(readLength, 4));
            const int got = usb->BulkIn(kControlIn, ack.data(), ack.size(), kTimeoutMs);
            if (got < 12 || Load(ack.data(), 4) != 0x43563355 || Load(&ack[10], 2) != id)
                return false;
            if (Load(&ack[6], 2) == 0x0805)
                continue; // pending: the answer follows
            flags = 0x100 | StatusFlag(uint16_t(Load(&ack[4], 2)));
            answer.assign(ack.begin() + 12, ack.begin() + got);
            return true;
        }
    }

    // Reads a range in as many commands as the device's acknowledge size requires. True does not
    // yet mean the data is there: the caller must also find flags equal to 0x100.
    bool Read(uint64_t address, uint32_t length, uint8_t* out, uint32_t& flags)
    {
        // Each acknowledge spends 12 bytes on its header. With maxAck 64 a part is 52 bytes, so
        // 100 bytes are read as 52 and then 48. Until the limit is known, the whole length goes
        // out as one command.
        const uint32_t part = initialized && maxAck > 12 ? maxAck - 12 : length;
        // A length of 0 still sends one command, so the device gets to answer it; the break below
        // then ends the loop.
        for (uint32_t done = 0; done < length || length == 0;) {
            const uint32_t now = std::min(part, length - done);
            std::vector<uint8_t> command(24, 0);
            Store(&command[4], 0x4000, 2);
            Store(&command[6], 0x0800, 2);
            Store(&command[8], 12, 2);
            Store(&command[12], address + done, 8);
            Store(&command[22], now, 2);
            std::vector<uint8_t> answer;
            if (!Transaction(command, now, answer, flags))
                return false;
            // The device refused this part, so the remaining ones are not asked for and the flags
            // say why.
            if (flags != 0x100)
                return true;
            std::memcpy(out + done, answer.data(), std::min<size_t>(answer.size(), now));
            done += now;
            if (length == 0)
                break;
        }
        return true;
    }

    // Sends the data as one command, without splitting. Bit 0 of requestFlags asks for an
    // acknowledge.
    bool Write(uint64_t address, uint32_t length, const uint8_t* data, uint32_t requestFlags, uint32_t& flags)
    {
        std::vector<uint8_t> command(20 + length, 0);
        Store(&command[4], (requestFlags & 1) ? 0x4000 : 0, 2);
        Store(&command[6], 0x0802, 2);
        Store(&command[8], length + 8, 2);
        Store(&command[12], address, 8);
        std::memcpy(&command[20], data, length);
        // Catches any write that covers the byte at sirm + 4, wherever it starts: four bytes
        // written at sirm + 4 give data[0], eight written at sirm give data[4]. Streaming is on
        // only if that byte is 1.
        if (sirm != 0 && address <= sirm + 4 && address + length > sirm + 4)
            streaming = data[sirm + 4 - address] == 1;
        std::vector<uint8_t> answer;
        return Transaction(command, 0, answer, flags);
    }

    // Reads a register of at most 8 bytes. Failure is not reported; bytes that were not read count
    // as zero, which Initialize relies on to notice a missing sbrm.
    uint64_t ReadNumber(uint64_t address, uint32_t width)
    {
        uint8_t bytes[8] = {};
        uint32_t flags = 0;
        Read(address, width, bytes, flags);
        return Load(bytes, width);
    }

    // Finds the register blocks and limits. sbrm has to come first, because the other addresses
    // are counted from it.
    bool Initialize()
    {
        sbrm = ReadNumber(0x01D8, 8);
        const uint64_t capability = ReadNumber(sbrm + 0x04, 8);
        sirm = (capability & 1) ? ReadNumber(sbrm + 0x20, 8) : 0;
        maxCommand = uint32_t(ReadNumber(sbrm + 0x14, 4));
        maxAck = uint32_t(ReadNumber(sbrm + 0x18, 4));
        // Read subtracts the 12-byte header from maxAck, so a limit of 12 or less would leave no
        // room for data.
        initialized = sbrm != 0 && maxAck > 12;
        return initialized;
    }

    // Carries out a register request from the host, with the address counted from the chosen
    // block. Command 0 reads and any other value writes. A device error still returns true and is
    // passed on in the request's flags.
    bool GenCP(_U3VGenCPRequest& request)
    {
        if (!initialized)
            Initialize();
        uint64_t base = 0;
        if (request.AddressSpace == 1)
            base = sbrm;
        else if (request.AddressSpace == 2)
            base = sirm;
        else if (request.AddressSpace != 0 && request.AddressSpace != 4)
            return false;
        // The length comes from the caller and must fit the record's own buffer, which is read or
        // written directly.
        if (request.Length > sizeof(request.Data))
            return false;
        uint32_t flags = 0;
        const bool done = request.Command == 0
                              ? Read(base + request.Address, request.Length, request.Data, flags)
                              : Write(base + request.Address, request.Length, request.Data, request.Flags, flags);
        if (!done)
            return false;
        // As the driver: a split transfer leaves command and flags as sent.
        const bool split = request.Command == 0 && request.Length + 12 > maxAck;
        // With maxAck 64, a read of 52 bytes fits exactly and is marked as answered, while one of
        // 53 counts as split.
        if (!split) {
            request.Command = request.Command == 0 ? 3 : 4;
            request.Flags = flags;
        }
        return true;
    }

    // Programs the camera's SIRM for the payload, in 64 KiB blocks.
    void ProgramSirm(uint32_t payload)
    {
        // The payload must not be 0, or the divisions below would divide by zero; the allocate
        // request refuses it beforehand. A payload of 200000 gives blocks of 65536, three of them,
        // and a remainder of 3392.
        const uint32_t transfer = std::min<uint32_t>(payload, 65536);
        const uint32_t sizes[6] = {64, transfer, payload / transfer, payload % transfer, 0, 64};
        for (int i = 0; i < 6; ++i) {
            uint8_t bytes[4];
            Store(bytes, sizes[i], 4);
            uint32_t flags = 0;
            Write(sirm + 0x18 + 4 * i, 4, bytes, 1, flags);
        }
    }

    // Reads one whole frame from the camera into a free frame.
    bool Capture()
    {
        // The index stays at the front of freeFrames until the trailer has arrived, so a capture
        // that fails halfway leaves the frame free for the next attempt.
        if (!streaming || !allocated || freeFrames.empty())
            return false;
        SFrame& frame = frames[freeFrames.front()];
        uint8_t leader[64] = {};
        if (usb->BulkIn(kStreamIn, leader, sizeof(leader), kTimeoutMs) < 52 || Load(leader, 4) != 0x4C563355)
            return false;
        ++statistics.LeadersReceived;
        frame.data.assign(payloadSize, 0);
        size_t received = 0;
        const uint32_t transfer = std::min<uint32_t>(payloadSize, 65536);
        // Must match the blocks ProgramSirm set up: 200000 bytes take four reads, three full and
        // one for the rest, while 131072 take exactly two.
        const uint32_t blocks = payloadSize / transfer + (payloadSize % transfer ? 1 : 0);
        for (uint32_t i = 0; i < blocks; ++i) {
            const int got = usb->BulkIn(kStreamIn, frame.data.data() + received, payloadSize - received, kTimeoutMs);
            if (got < 0)
                return false;
            received += size_t(got);
        }
        ++statistics.PayloadsCompleted;
        uint8_t trailer[64] = {};
        if (usb->BulkIn(kStreamIn, trailer, sizeof(trailer), kTimeoutMs) < 32 || Load(trailer, 4) != 0x54563355)
            return false;
        ++statistics.TrailersReceived;
        _U3VFrameInfo& info = frame.info;
        info.BlockId = uint32_t(Load(leader + 8, 8));
        // Points into the frame's own buffer, whose contents last until the frame is captured into
        // again or the queue is torn down.
        info.DataAddress = reinterpret_cast<uintptr_t>(frame.data.data());
        info.ValidPayloadSize = uint32_t(Load(trailer + 20, 8));
        info.PixelFormat = uint32_t(Load(leader + 28, 4));
        info.SizeX = uint32_t(Load(leader + 32, 4));
        info.SizeY = uint32_t(Load(leader + 36, 4));
        // Bits 16 to 23 of the pixel format hold the bits per pixel: with 16 there and a width of
        // 640, a line takes 1280 bytes.
        info.BytesPerLine = info.SizeX * ((info.PixelFormat >> 16 & 0xFF) / 8);
        info.CameraTimestamp = Load(leader + 20, 8);
        info.PayloadType = uint16_t(Load(leader + 18, 2));
        readyFrames.push_back(freeFrames.front());
        freeFrames.pop_front();
        return true;
    }

    // False means the id is not in the first queue, which lets the put request try ready and then
    // held. Appending at the back makes free frames take turns.
    bool MoveFrame(std::deque<uint32_t>& from, std::deque<uint32_t>& to, uint32_t id)
    {
        auto it = std::find(from.begin(), from.end(), id);
        if (it == from.end())
            return false;
        from.erase(it);
        to.push_back(id);
        return true;
    }

    // Blocks the calling thread until the device is unplugged (result 1) or FinishEvent ends the
    // wait (result 3); removal wins if both hold. Only event type 0 is accepted.
    bool WaitEvent(_U3VEventWait& wait)
    {
        if (wait.Request != 0)
            return false;
        std::unique_lock<std::mutex> lock(events);
        removalWaiting = true;
        finishRemoval = false;
        eventChanged.wait(lock, [this] { return removed || finishRemoval; });
        wait.Result = removed ? 1 : 3;
        removalWaiting = false;
        finishRemoval = false;
        return true;
    }

    void FinishEvent()
    {
        std::lock_guard<std::mutex> lock(events);
        if (removalWaiting) // a finish while nobody waits is not kept
            finishRemoval = true;
        eventChanged.notify_all();
    }

    void Unplugged()
    {
        std::lock_guard<std::mutex> lock(events);
        removed = true;
        eventChanged.notify_all();
    }
};

CFakeU3VDriver::CFakeU3VDriver()
{
    // The table's functions are static and get this object back through context, so the table must
    // not be used once the driver is gone.
    m_table.context = this;
    m_table.open = &CFakeU3VDriver::Open;
    m_table.close = &CFakeU3VDriver::Close;
    m_table.ioctl = &CFakeU3VDriver::Ioctl;
}

CFakeU3VDriver::~CFakeU3VDriver()
{
    // The handlers hold plain pointers to the SDevice objects that go away with this driver. The
    // device models must therefore outlive it.
    for (auto& entry : m_devices)
        entry.second->usb->SetUnplugHandler(nullptr);
}

void CFakeU3VDriver::AddDevice(const std::string& path, ovra::host::IUsbDeviceModel& usb)
{
    auto device = std::make_shared<SDevice>();
    device->usb = &usb;
    SDevice* raw = device.get();
    usb.SetUnplugHandler([raw] { raw->Unplugged(); });
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices[path] = std::move(device);
}

unsigned CFakeU3VDriver::RequestCount(unsigned long request) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_requests.find(request);
    return it == m_requests.end() ? 0 : it->second;
}

unsigned CFakeU3VDriver::OpenHandles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<unsigned>(m_open.size());
}

// Makes later ioctls with this request number wait before they are dispatched. One number is held
// at a time, and threads already waiting stay until ReleaseRequests.
void CFakeU3VDriver::HoldRequests(unsigned long request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_holding = true;
    m_heldRequest = request;
}

void CFakeU3VDriver::ReleaseRequests()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holding = false;
    }
    m_holdChanged.notify_all();
}

unsigned CFakeU3VDriver::HeldRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_held;
}

int CFakeU3VDriver::Open(void* context, const char* path, int flags)
{
    auto* self = static_cast<CFakeU3VDriver*>(context);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    // A registered path is opened for real as well, so it must exist on the machine; that yields a
    // descriptor no other open file shares.
    auto it = self->m_devices.find(path);
    if (it == self->m_devices.end())
        return ovra::sys::RealSystemCalls().open(nullptr, path, flags);
    if (it->second->opened) {
        errno = EBUSY; // one opener per device node
        return -1;
    }
    const int fd = ovra::sys::RealSystemCalls().open(nullptr, path, flags);
    if (fd < 0)
        return fd;
    it->second->opened = true;
    self->m_open[fd] = it->second;
    return fd;
}

int CFakeU3VDriver::Close(void* context, int fd)
{
    auto* self = static_cast<CFakeU3VDriver*>(context);
    {
        // The entry goes before the real close: once closed, the number may be given out again,
        // and erasing afterwards could remove the new opener's entry.
        std::lock_guard<std::mutex> lock(self->m_mutex);
        auto it = self->m_open.find(fd);
        if (it != self->m_open.end()) {
            it->second->opened = false;
            self->m_open.erase(it);
        }
    }
    return ovra::sys::RealSystemCalls().close(nullptr, fd);
}

int CFakeU3VDriver::Ioctl(void* context, int fd, unsigned long request, void* argument)
{
    auto* self = static_cast<CFakeU3VDriver*>(context);
    std::shared_ptr<SDevice> device;
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        auto it = self->m_open.find(fd);
        if (it == self->m_open.end())
            return ovra::sys::RealSystemCalls().ioctl(nullptr, fd, request, argument);
        // The shared pointer keeps the device alive for this call even if another thread closes
        // the descriptor meanwhile.
        device = it->second;
        // Counted before the hold and before the outcome is known, so held and failed requests are
        // included.
        ++self->m_requests[request];
    }
    {
        std::unique_lock<std::mutex> lock(self->m_mutex);
        if (self->m_holding && self->m_heldRequest == request) {
            ++self->m_held;
            // Waiting releases m_mutex, so other requests, Close and HeldRequests go on working
            // meanwhile.
            self->m_holdChanged.wait(lock, [self] { return !self->m_holding; });
            --self->m_held;
        }
    }
    const int result = self->Dispatch(*device, request, argument);
    if (result != 0)
        errno = result == -ENOTTY ? ENOTTY : EINVAL;
    return result == 0 ? 0 : -1;
}

int CFakeU3VDriver::Dispatch(SDevice& device, unsigned long request, void* argument)
{
    // Both event requests are handled before io is taken. A waiting thread would otherwise block
    // every other request on the device, and the attach check would refuse a wait that should
    // report the removal.
    if (request == OVRA_U3V_WAIT_EVENT)
        return device.WaitEvent(*static_cast<_U3VEventWait*>(argument)) ? 0 : -EINVAL;
    if (request == OVRA_U3V_END_EVENT_WAIT) {
        device.FinishEvent();
        return -EINVAL; // the driver reports failure even when it ended the waits
    }
    std::lock_guard<std::mutex> lock(device.io);
    if (!device.usb->IsAttached())
        return -EINVAL;
    switch (request) {
    case OVRA_U3V_SETUP_CONTROL: return device.Initialize() ? 0 : -EINVAL;
    case OVRA_U3V_GENCP_REQUEST: return device.GenCP(*static_cast<_U3VGenCPRequest*>(argument)) ? 0 : -EINVAL;
    case OVRA_U3V_DRIVER_CONTROL: {
        auto& control = *static_cast<_U3VDriverControl*>(argument);
        if (control.Operation == OVRA_U3V_CONTROL_CLEAR_STATISTICS)
            device.statistics = {};
        // Operations up to this one are accepted, though only clearing the statistics has an
        // effect here.
        return control.Operation <= OVRA_U3V_CONTROL_READ_PARAMETER ? 0 : -EINVAL;
    }
    case OVRA_U3V_MANIFEST: {
        auto& record = *static_cast<_U3VManifestRecord*>(argument);
        if (!device.initialized)
            return -EINVAL;
        // The first call, with a zero address, only fills in the table's address and entry count.
        // Later calls read the entry at EntryIndex, which the caller advances.
        if (record.TableAddress == 0) {
            record.TableAddress = device.ReadNumber(0x01D0, 8);
            record.EntryCount = device.ReadNumber(record.TableAddress, 8);
            record.EntryIndex = 0;
            return 0;
        }
        if (record.EntryIndex >= record.EntryCount)
            return -EINVAL;
        uint8_t entry[64] = {};
        uint32_t flags = 0;
        // The entries follow the 8-byte count, 64 bytes each, so entry 2 starts at 136. Flags are
        // checked too, because Read returns true when the device refuses.
        if (!device.Read(record.TableAddress + 8 + 64 * record.EntryIndex, 64, entry, flags) || flags != 0x100)
            return -EINVAL;
        record.FileVersion = uint32_t(Load(entry, 4));
        record.FileTypeSchema = uint32_t(Load(entry + 4, 4));
        record.RegisterAddress = Load(entry + 8, 8);
        record.FileSize = Load(entry + 16, 8);
        std::memcpy(record.Sha1, entry + 24, sizeof(record.Sha1));
        return 0;
    }
    case OVRA_U3V_INIT_QUEUE: {
        // A second setup keeps the existing frames and ignores the new count; only a deinit makes
        // room for another size.
        if (device.queueSetUp)
            return 0;
        if (!device.initialized)
            return -EINVAL;
        uint32_t count = static_cast<_U3VValue32*>(argument)->Value;
        // A count of 4 is kept, while 0 and 25 both become 10.
        count = count == 0 || count > kMaxFrames ? kMaxFrames : count;
        device.frames.assign(count, SFrame{});
        device.freeFrames.clear();
        for (uint32_t i = 0; i < count; ++i) {
            device.frames[i].info.FrameId = i;
            device.freeFrames.push_back(i);
        }
        device.queueSetUp = true;
        return 0;
    }
    case OVRA_U3V_DEINIT_QUEUE:
        device.queueSetUp = false;
        device.frames.clear();
        device.freeFrames.clear();
        device.readyFrames.clear();
        device.heldFrames.clear();
        return 0;
    case OVRA_U3V_REINIT_QUEUE:
        if (!device.allocated || device.streaming)
            return -EINVAL;
        // Unread and held frames go back behind those already free, so nothing captured earlier is
        // handed out after a restart.
        for (auto* queue : {&device.readyFrames, &device.heldFrames}) {
            device.freeFrames.insert(device.freeFrames.end(), queue->begin(), queue->end());
            queue->clear();
        }
        return 0;
    case OVRA_U3V_ALLOCATE_BUFFERS: {
        const uint32_t size = static_cast<_U3VValue32*>(argument)->Value;
        if (size == 0 || !device.queueSetUp || device.sirm == 0)
            return -EINVAL;
        device.payloadSize = size;
        device.ProgramSirm(size);
        device.allocated = true;
        return 0;
    }
    case OVRA_U3V_FREE_BUFFERS:
        if (!device.allocated || device.streaming)
            return -EINVAL;
        device.allocated = false;
        return 0;
    case OVRA_U3V_GET_FRAME: {
        if (device.readyFrames.empty())
            device.Capture();
        if (device.readyFrames.empty())
            return -EINVAL;
        // The frame stays at the front of the ready queue, so asking again returns the same one
        // until it is held or put back.
        SFrame& frame = device.frames[device.readyFrames.front()];
        frame.info.Mapped = 1;
        frame.info.Held = 0;
        *static_cast<_U3VFrameInfo*>(argument) = frame.info;
        return 0;
    }
    case OVRA_U3V_PUT_FRAME: {
        const uint32_t id = static_cast<_U3VFrameInfo*>(argument)->FrameId;
        if (!device.allocated || (device.readyFrames.empty() && device.heldFrames.empty()))
            return -EINVAL;
        if (!device.MoveFrame(device.readyFrames, device.freeFrames, id) &&
            !device.MoveFrame(device.heldFrames, device.freeFrames, id))
            return -EINVAL;
        device.frames[id].info.Mapped = 0;
        device.frames[id].info.Held = 0;
        return 0;
    }
    case OVRA_U3V_HOLD_FRAME: {
        auto& record = *static_cast<_U3VFrameInfo*>(argument);
        if (!device.allocated || device.readyFrames.empty())
            return -EINVAL;
        // An id that is not ready leaves the record unchanged, and the request still succeeds.
        if (device.MoveFrame(device.readyFrames, device.heldFrames, record.FrameId)) {
            device.frames[record.FrameId].info.Held = 1;
            device.frames[record.FrameId].info.Mapped = 1;
            record = device.frames[record.FrameId].info;
        }
        return 0;
    }
    case OVRA_U3V_QUEUE_INFO: {
        auto& info = *static_cast<_U3VQueueInfo*>(argument);
        if (!device.allocated)
            return -EINVAL;
        // Captures here too, so that a caller polling the queue sees a new frame without asking
        // for it first.
        if (device.readyFrames.empty())
            device.Capture();
        // Checked first: with no free frame left, the total number of frames is reported, whether
        // they are ready or held.
        if (device.freeFrames.empty())
            info = {0, 1, static_cast<uint32_t>(device.frames.size())};
        else if (device.readyFrames.empty())
            info = {1, 0, 0};
        else
            info = {0, 0, static_cast<uint32_t>(device.readyFrames.size())};
        return 0;
    }
    case OVRA_U3V_STREAM_STATISTICS: *static_cast<_U3VStreamStatistics*>(argument) = device.statistics; return 0;
    default: return -ENOTTY;
    }
}

} // namespace ovra::test
