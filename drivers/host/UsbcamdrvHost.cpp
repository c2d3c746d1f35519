// The fake USB core and the node seam around the USB3 Vision driver logic.
#include "UsbcamdrvHost.h"

#include "UsbHostKernel.h"
#include "UsbHostLayer.h"

extern "C" {
#include "u3v_layer.h"
}

#include "OpticoreRecords.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include <sys/eventfd.h>
#include <unistd.h>

namespace ovra {
namespace host {
namespace {

// Plays the USB core and the device node for the USB3 Vision driver, so its probe, open, ioctl,
// mmap and disconnect run in one user-space process. Plug parses a model's configuration
// descriptor and probes the interfaces; the driver calls back through the node hooks to register
// nodes and claim interfaces. Open, Close and Ioctl are offered as a system call table, and paths
// or descriptors that aren't the node's go to the real calls. Disconnects are queued to one hub
// thread. A single mutex guards the shared lists and is released before driver code runs, since
// the hooks take it themselves.
constexpr const char* kNodePrefix = "/dev/u3v";
constexpr const char* kDriverVersion = "3.0.0.0"; // the library accepts "3.X.X.X"

// Node hooks, log and counters belong to the process, not to a host object, so a second live host
// would overwrite those of the first. The constructor sets this flag and the destructor clears it
// as its last step.
std::atomic<bool> g_hostAlive{false};

// Tokens the driver gets for its USB driver and class driver tables.
int g_usbDriverToken;
int g_classDriverToken;

// Descriptor walk of a configuration: interfaces (alternate setting 0),
// their endpoints and the interface associations.
void ParseConfiguration(u3v_usbdev& dev, const std::vector<uint8_t>& config)
{
    // The interface that following endpoint descriptors belong to. It is null after an association
    // or an alternate setting other than 0, so the endpoints of those settings are skipped.
    u3v_interface* current = nullptr;
    std::size_t pos = 0;
    while (pos + 2 <= config.size()) {
        const uint8_t length = config[pos];
        const uint8_t type = config[pos + 1];
        // A length below 2 couldn't cover its own header, and 0 would keep the loop in place
        // forever. A descriptor that runs past the end stops the walk too; what was parsed before
        // it is kept.
        if (length < 2 || pos + length > config.size())
            break;
        const uint8_t* d = &config[pos];
        if (type == 0x0B && length >= 4) {
            auto iad = std::make_unique<u3v_association>();
            iad->firstInterface = d[2];
            iad->count = d[3];
            dev.associations.push_back(std::move(iad));
            current = nullptr;
        } else if (type == 0x04 && length >= 9) {
            current = nullptr;
            if (d[3] == 0) {
                auto intf = std::make_unique<u3v_interface>();
                intf->device = &dev;
                intf->number = d[2];
                intf->protocol = d[7];
                // Only associations already read are seen, so one must come before its interfaces
                // in the descriptor. With firstInterface 0 and count 3, interfaces 0, 1 and 2
                // match and 3 does not. If ranges overlap, the later association wins.
                for (auto& iad : dev.associations)
                    if (intf->number >= iad->firstInterface && intf->number < iad->firstInterface + iad->count)
                        intf->association = iad.get();
                // Taken before the move below: moving the unique_ptr hands over ownership but
                // leaves the interface at the same address.
                current = intf.get();
                dev.interfaces.push_back(std::move(intf));
            }
        } else if (type == 0x05 && length >= 7 && current) {
            u3v_endpoint ep;
            ep.address = d[2];
            ep.attributes = d[3];
            // Little-endian: bytes 0x00, 0x04 give 0x0400, that is 1024.
            ep.maxPacket = static_cast<uint16_t>(d[4] | (d[5] << 8));
            current->endpoints.push_back(ep);
        }
        pos += length;
    }
}

// Returns the node number in a path, or -1 for a path that isn't a node's, which Open then passes
// to the real system call. "/dev/u3v12" gives 12; "/dev/u3v" and "/dev/u3v1a" give -1.
int ParseMinor(const char* path)
{
    const std::size_t prefix = std::strlen(kNodePrefix);
    if (!path || std::strncmp(path, kNodePrefix, prefix) != 0 || path[prefix] == '\0')
        return -1;
    int minor = 0;
    for (const char* p = path + prefix; *p; ++p) {
        // The bound is tested before the next digit is added: 100000 may still grow to at most
        // 1000009, well inside an int, and one more digit is refused.
        if (*p < '0' || *p > '9' || minor > 100000)
            return -1;
        minor = minor * 10 + (*p - '0');
    }
    return minor;
}

// The record size a request carries; request 7 carries a pointer-sized
// argument that addresses the whole GenCP record.
std::size_t ArgumentSize(unsigned long request)
{
    if ((request & 0xFFu) == 7u)
        return sizeof(_U3VGenCPRequest);
    // The size sits in the 14 bits from bit 16 up, as in Linux ioctl codes: 0x40180001 gives
    // 0x4018 & 0x3FFF = 0x18, so 24 bytes.
    return (request >> 16) & 0x3FFFu;
}

// One open file of a node. The release runs when the last user lets go,
// as the kernel's runs at the last fput: a close during a request waits,
// and a mapping of the file keeps it open. The release gets no memory map:
// the last fput may come at process exit.
struct SFile
{
    // Its holder is a weak reference to this same SFile, set by Open. A strong one would keep the
    // object alive through itself, and the release would never run.
    u3v_file file;
    u3v_inode inode;
    ~SFile()
    {
        kernel::RunWithoutMm([this] { u3v_release(&inode, &file, kernel::OpenMutex()); });
    }
};

} // namespace

// State behind the host, kept at a fixed address because the hooks, the hub thread and the unplug
// handlers hold a raw pointer to it.
struct CUsbcamdrvHost::SImpl
{
    // One plugged device. Records stay in the list until the host is destroyed, even after the
    // disconnect, so raw SDevice and u3v_usbdev pointers remain usable once the mutex is released.
    struct SDevice
    {
        std::unique_ptr<u3v_usbdev> usb;
        // The bound interfaces in configuration order. Bind rebuilds the list, Unbind removes from
        // it, and the hub thread disconnects what it holds.
        std::vector<u3v_interface*> probed;
        int minor = -1;
        // Set once when the disconnect is queued, while disconnected follows only after the hub
        // thread has finished it. Waiting threads look at the second.
        bool disconnectQueued = false;
        bool disconnected = false;
    };

    // Guards devices, nodes, files, observer, hubQueue and hubStop. It isn't recursive, so nothing
    // that locks it may be called with it held: Bind, Unbind, the node hooks, Notify.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::unique_ptr<SDevice>> devices;
    std::map<int, u3v_interface*> nodes;
    // Open files by descriptor. The entry is one reference among several: a running request holds
    // another, so removing the entry doesn't necessarily run the release.
    std::map<int, std::shared_ptr<SFile>> files;
    std::function<void(const std::string&, bool)> observer;
    std::deque<SDevice*> hubQueue;
    bool hubStop = false;
    std::atomic<bool> failRegister{false};
    std::thread hub;
    kernel::NodeHooks hooks;
    sys::SystemCallTable table;

    // As usb_probe_interface: a failed probe leaves no interface data.
    // A bound interface (probed, or claimed by the driver) is not probed.
    bool Probe(SDevice* device, u3v_interface* intf)
    {
        if (intf->bound)
            return false;
        intf->probing = true;
        // Called without the mutex, because the driver may register its node or claim further
        // interfaces from inside the probe, and those hooks lock it.
        const int ret = u3v_probe(intf, nullptr, &g_classDriverToken);
        intf->probing = false;
        if (ret != 0) {
            intf->data = nullptr;
            // an interface the driver claimed stays bound: its data must not
            // point at a device the failed probe let go of
            for (auto& each : device->usb->interfaces)
                if (each->data && !kernel::IsLiveAllocation(each->data)) {
                    std::fprintf(stderr, "CUsbcamdrvHost: a failed probe left interface data of freed memory\n");
                    std::abort();
                }
            return false;
        }
        Bind(device, intf);
        return true;
    }

    // Marks an interface as bound, after a successful probe or through the claim hook. The list is
    // rebuilt from the flags instead of appended to, so its order doesn't depend on the order of
    // probing.
    void Bind(SDevice* device, u3v_interface* intf)
    {
        std::lock_guard<std::mutex> lock(mutex);
        intf->bound = true;
        device->probed.clear();
        // in the order of the configuration, as the USB core unbinds them
        for (auto& each : device->usb->interfaces)
            if (each->bound)
                device->probed.push_back(each.get());
    }

    // As usb_unbind_interface: the disconnect runs, then the interface data
    // is cleared.
    void Unbind(u3v_interface* intf)
    {
        u3v_disconnect(intf, &g_classDriverToken);
        intf->data = nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        intf->bound = false;
        for (auto& device : devices)
            device->probed.erase(std::remove(device->probed.begin(), device->probed.end(), intf), device->probed.end());
    }

    // Takes the mutex itself, unlike DeviceOfMinor, so it must be called without it.
    SDevice* DeviceOfInterface(const u3v_interface* intf)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& device : devices)
            if (device->usb.get() == intf->device)
                return device.get();
        return nullptr;
    }

    std::shared_ptr<SFile> FindFile(int fd) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = files.find(fd);
        return it == files.end() ? nullptr : it->second;
    }

    // The caller must hold the mutex, and must keep it while reading the device's fields that the
    // mutex guards.
    SDevice* DeviceOfMinor(int minor) const
    {
        for (const auto& device : devices)
            if (device->minor == minor)
                return device.get();
        return nullptr;
    }

    // Can be called more than once for a device, from Unplug, the model's unplug handler and the
    // destructor: only the first call has an effect. The device counts as gone at once, before the
    // hub thread gets to its disconnect.
    void QueueDisconnect(SDevice* device)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (device->disconnectQueued)
            return;
        device->disconnectQueued = true;
        device->usb->gone = true;
        hubQueue.push_back(device);
        changed.notify_all();
    }

    // The hub thread: disconnects run here, as in the kernel's hub worker.
    void HubLoop()
    {
        kernel::RegisterThread();
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return hubStop || !hubQueue.empty(); });
            // Stopping is honoured only with an empty queue, so disconnects queued before hubStop
            // still run.
            if (hubQueue.empty())
                return;
            SDevice* device = hubQueue.front();
            hubQueue.pop_front();
            // A copy, because Unbind erases each interface from device->probed while the loop goes
            // through them.
            const std::vector<u3v_interface*> bound = device->probed;
            lock.unlock();
            for (u3v_interface* intf : bound)
                Unbind(intf);
            // The USB core's reference goes only after the last interface is unbound, since the
            // driver may still use the device in its disconnect. Only then is the device reported
            // as disconnected.
            kernel::UsbCorePut(device->usb.get());
            lock.lock();
            device->disconnected = true;
            changed.notify_all();
        }
    }

    // The observer is copied under the mutex and called without it, so it may call back into the
    // host, for instance NodeNames.
    void Notify(const std::string& name, bool present)
    {
        std::function<void(const std::string&, bool)> copy;
        {
            std::lock_guard<std::mutex> lock(mutex);
            copy = observer;
        }
        if (copy)
            copy(name, present);
    }
};

CUsbcamdrvHost::CUsbcamdrvHost() : m_impl(std::make_unique<SImpl>())
{
    if (g_hostAlive.exchange(true)) {
        std::fprintf(stderr, "CUsbcamdrvHost: only one may exist at a time\n");
        std::abort();
    }
    SImpl* impl = m_impl.get();
    impl->hooks.registerNode = [impl](u3v_interface* intf) {
        // One-shot: the exchange clears the flag while testing it, so only the next registration
        // fails.
        if (impl->failRegister.exchange(false))
            return -ENOMEM;
        int minor = 0;
        {
            std::lock_guard<std::mutex> lock(impl->mutex);
            // Takes the lowest free number: with nodes 0 and 2 present, the new one is 1.
            while (impl->nodes.count(minor))
                ++minor;
            impl->nodes[minor] = intf;
            intf->minor = minor;
        }
        impl->Notify(NodeName(minor), true);
        return 0;
    };
    impl->hooks.deregisterNode = [impl](u3v_interface* intf) {
        int minor = -1;
        {
            std::lock_guard<std::mutex> lock(impl->mutex);
            auto it = impl->nodes.find(intf->minor);
            if (it == impl->nodes.end() || it->second != intf) {
                std::fprintf(stderr, "CUsbcamdrvHost: deregistering a node never registered\n");
                std::abort();
            }
            minor = intf->minor;
            impl->nodes.erase(it);
        }
        impl->Notify(NodeName(minor), false);
    };
    impl->hooks.findInterface = [impl](int minor) -> u3v_interface* {
        std::lock_guard<std::mutex> lock(impl->mutex);
        auto it = impl->nodes.find(minor);
        return it == impl->nodes.end() ? nullptr : it->second;
    };
    impl->hooks.unbind = [impl](u3v_interface* intf) { impl->Unbind(intf); };
    impl->hooks.claim = [impl](u3v_interface* intf) {
        SImpl::SDevice* device = impl->DeviceOfInterface(intf);
        if (!device)
            return -ENODEV;
        impl->Bind(device, intf);
        return 0;
    };
    impl->hooks.rebind = [impl](u3v_interface* intf) {
        SImpl::SDevice* device = impl->DeviceOfInterface(intf);
        if (device)
            impl->Probe(device, intf);
    };
    // The hooks must be in place before anything can be plugged, as a probe registers its node
    // through them.
    kernel::SetNodeHooks(&impl->hooks);
    kernel::ClearLog();
    kernel::ResetCounters();
    impl->hub = std::thread([impl] { impl->HubLoop(); });

    impl->table.context = this;
    impl->table.open = [](void* context, const char* path, int flags) {
        return static_cast<CUsbcamdrvHost*>(context)->Open(path, flags);
    };
    impl->table.close = [](void* context, int fd) { return static_cast<CUsbcamdrvHost*>(context)->Close(fd); };
    impl->table.ioctl = [](void* context, int fd, unsigned long request, void* argument) {
        return static_cast<CUsbcamdrvHost*>(context)->Ioctl(fd, request, argument);
    };
}

CUsbcamdrvHost::~CUsbcamdrvHost()
{
    std::vector<SImpl::SDevice*> devices;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        for (auto& device : m_impl->devices)
            devices.push_back(device.get());
    }
    // Queued from a copy of the list, because QueueDisconnect locks the mutex itself. The wait
    // below then lasts until the hub thread has finished every device.
    for (SImpl::SDevice* device : devices)
        m_impl->QueueDisconnect(device);
    {
        std::unique_lock<std::mutex> lock(m_impl->mutex);
        m_impl->changed.wait(lock, [this] {
            for (auto& device : m_impl->devices)
                if (!device->disconnected)
                    return false;
            return true;
        });
    }
    // The process exits: its memory map goes first, then its files (their
    // last references, so their releases run).
    layer::UnmapAllMappings();
    // The map is emptied under the mutex, but its references are dropped outside it, since
    // dropping the last one runs the driver's release.
    std::map<int, std::shared_ptr<SFile>> files;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        files.swap(m_impl->files);
    }
    for (auto& file : files)
        ::close(file.first);
    files.clear();
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->hubStop = true;
        m_impl->changed.notify_all();
    }
    m_impl->hub.join();
    // The handlers hold pointers into this host, and a model may outlive it. A handler that fires
    // before this does nothing, as each device is already queued.
    for (auto& device : m_impl->devices)
        device->usb->model->SetUnplugHandler(nullptr);
    kernel::SetNodeHooks(nullptr);
    // Comes after the disconnects and releases, because it aborts on allocations, mappings or
    // threads the driver still has.
    kernel::CheckLedgers();
    g_hostAlive = false;
}

int CUsbcamdrvHost::Plug(std::shared_ptr<IUsbDeviceModel> model, const std::vector<int>& probeOrder)
{
    auto device = std::make_unique<SImpl::SDevice>();
    device->usb = std::make_unique<u3v_usbdev>();
    device->usb->model = model;
    ParseConfiguration(*device->usb, model->ConfigurationDescriptor());

    // The interfaces of the first association, or every interface when the
    // device has none.
    std::vector<u3v_interface*> members;
    const u3v_association* iad = device->usb->associations.empty() ? nullptr : device->usb->associations.front().get();
    for (auto& intf : device->usb->interfaces)
        if (!iad || intf->association == iad)
            members.push_back(intf.get());
    std::vector<u3v_interface*> order;
    if (probeOrder.empty()) {
        order = members;
    } else {
        // The entries are positions in members, not interface numbers: {2, 0} probes the third
        // member, then the first. Positions out of range are ignored, and members left out aren't
        // probed directly, though the driver may still claim them.
        for (int position : probeOrder)
            if (position >= 0 && static_cast<std::size_t>(position) < members.size())
                order.push_back(members[static_cast<std::size_t>(position)]);
    }

    SImpl::SDevice* raw = device.get();
    {
        // The device must be listed before the first probe: the claim hook looks it up through
        // DeviceOfInterface and would otherwise answer -ENODEV.
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->devices.push_back(std::move(device));
    }
    SImpl* impl = m_impl.get();
    model->SetUnplugHandler([impl, raw] { impl->QueueDisconnect(raw); });

    // An interface whose probe succeeded is bound and gets its disconnect.
    for (u3v_interface* intf : order)
        m_impl->Probe(raw, intf);
    // Stays -1 when no member registered a node. The number is stored in the device only after the
    // probes, so lookups by minor don't find it earlier.
    int minor = -1;
    for (u3v_interface* intf : members)
        if (intf->minor >= 0)
            minor = intf->minor;
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    raw->minor = minor;
    return minor;
}

void CUsbcamdrvHost::Unplug(int minor)
{
    SImpl::SDevice* device = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        device = m_impl->DeviceOfMinor(minor);
    }
    if (!device)
        return;
    m_impl->QueueDisconnect(device);
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    // Blocks until the hub thread is done, so a call from that thread, for instance from a node
    // observer during a disconnect, would wait for itself.
    m_impl->changed.wait(lock, [device] { return device->disconnected; });
}

void CUsbcamdrvHost::FailNextRegistration()
{
    m_impl->failRegister = true;
}

int CUsbcamdrvHost::ResetPort(int minor)
{
    u3v_usbdev* udev = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        SImpl::SDevice* device = m_impl->DeviceOfMinor(minor);
        if (!device || device->usb->interfaces.empty())
            return -ENODEV;
        udev = device->usb.get();
    }
    // The reset must run under the device lock. The host's mutex is already released here, because
    // a reset may unbind and probe interfaces again, which locks it.
    int ret = usb_lock_device_for_reset_wrapper(udev, udev->interfaces.front().get());
    if (ret != 0)
        return ret;
    ret = usb_reset_device_wrapper(udev);
    usb_unlock_device_wrapper(udev);
    return ret;
}

namespace {

u3v_interface* InterfaceOfProtocol(u3v_usbdev* udev, int protocol)
{
    for (auto& intf : udev->interfaces)
        if (intf->protocol == protocol)
            return intf.get();
    return nullptr;
}

} // namespace

bool CUsbcamdrvHost::UnbindInterface(int minor, int protocol)
{
    u3v_interface* intf = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        SImpl::SDevice* device = m_impl->DeviceOfMinor(minor);
        intf = device ? InterfaceOfProtocol(device->usb.get(), protocol) : nullptr;
    }
    if (!intf || !intf->bound.load())
        return false;
    // The disconnect runs in the calling thread, not in the hub thread, and the device itself
    // stays plugged.
    m_impl->Unbind(intf);
    return true;
}

bool CUsbcamdrvHost::BindInterface(int minor, int protocol)
{
    SImpl::SDevice* device = nullptr;
    u3v_interface* intf = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        device = m_impl->DeviceOfMinor(minor);
        intf = device ? InterfaceOfProtocol(device->usb.get(), protocol) : nullptr;
    }
    // False also when the interface is already bound, as Probe refuses it then.
    return intf && m_impl->Probe(device, intf);
}

std::size_t CUsbcamdrvHost::TransfersInFlight(int minor) const
{
    u3v_usbdev* udev = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        SImpl::SDevice* device = m_impl->DeviceOfMinor(minor);
        udev = device ? device->usb.get() : nullptr;
    }
    return udev ? kernel::TransfersInFlight(udev, nullptr) : 0;
}

// Remains true while a disconnect is queued or running, and turns false once the hub thread has
// completed it.
bool CUsbcamdrvHost::IsPlugged(int minor) const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    SImpl::SDevice* device = m_impl->DeviceOfMinor(minor);
    return device && !device->disconnected;
}

std::thread::id CUsbcamdrvHost::HubThread() const
{
    return m_impl->hub.get_id();
}

bool CUsbcamdrvHost::WaitUnplugged(int minor, unsigned timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    SImpl::SDevice* device = m_impl->DeviceOfMinor(minor);
    // An unknown minor counts as unplugged. Otherwise the result is the state at the end of the
    // wait, so false means the time ran out first.
    if (!device)
        return true;
    return m_impl->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [device] { return device->disconnected; });
}

std::string CUsbcamdrvHost::NodeName(int minor)
{
    return "u3v" + std::to_string(minor);
}

std::string CUsbcamdrvHost::NodePath(int minor)
{
    return "/dev/" + NodeName(minor);
}

std::vector<std::string> CUsbcamdrvHost::NodeNames() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    std::vector<std::string> names;
    for (const auto& node : m_impl->nodes)
        names.push_back(NodeName(node.first));
    return names;
}

void CUsbcamdrvHost::SetNodeObserver(std::function<void(const std::string& name, bool present)> observer)
{
    std::vector<std::string> present;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->observer = observer;
        for (const auto& node : m_impl->nodes)
            present.push_back(NodeName(node.first));
    }
    // Nodes that already exist are reported to the new observer as present, outside the mutex so
    // that it may call the host.
    if (observer)
        for (const std::string& name : present)
            observer(name, true);
}

std::string CUsbcamdrvHost::DriverVersion()
{
    return kDriverVersion;
}

const sys::SystemCallTable& CUsbcamdrvHost::SystemCalls() const
{
    return m_impl->table;
}

int CUsbcamdrvHost::Open(const char* path, int flags)
{
    const int minor = ParseMinor(path);
    if (minor < 0)
        return sys::RealSystemCalls().open(sys::RealSystemCalls().context, path, flags);
    // a node never registered (or removed) is no file at all
    if (!m_impl->hooks.findInterface(minor)) {
        errno = ENOENT;
        return -1;
    }
    auto file = std::make_shared<SFile>();
    file->inode.minor = minor;
    file->file.holder = file;
    const int ret = u3v_open(&file->inode, &file->file, kernel::OpenMutex(), &g_usbDriverToken);
    if (ret != 0) {
        errno = -ret;
        return -1;
    }
    // The eventfd is never read or written; it reserves a real descriptor number, so a node's
    // descriptor can't coincide with another open file of the process.
    const int fd = eventfd(0, EFD_CLOEXEC);
    if (fd < 0) {
        // Dropping the file runs the driver's release, which may change errno, so errno is set
        // afterwards.
        file.reset();
        errno = EMFILE;
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->files[fd] = file;
    return fd;
}

int CUsbcamdrvHost::Close(int fd)
{
    std::shared_ptr<SFile> file;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        auto it = m_impl->files.find(fd);
        if (it != m_impl->files.end()) {
            file = it->second;
            m_impl->files.erase(it);
        }
    }
    if (!file)
        return sys::RealSystemCalls().close(sys::RealSystemCalls().context, fd);
    // The map entry is gone before the number is given back below. The other way round, a
    // concurrent Open could receive the same number and lose its new entry to this close. The
    // release runs here unless a request or a mapping still holds the file.
    file.reset();
    return ::close(fd);
}

int CUsbcamdrvHost::Ioctl(int fd, unsigned long request, void* argument)
{
    // This reference keeps the file open for the whole request, even if another thread closes the
    // descriptor meanwhile.
    std::shared_ptr<SFile> file = m_impl->FindFile(fd);
    if (!file)
        return sys::RealSystemCalls().ioctl(sys::RealSystemCalls().context, fd, request, argument);
    // The kernel hands the driver the request code as an unsigned int; the
    // driver knows its requests by their whole codes.
    kernel::SetThreadUserRange(argument, argument ? ArgumentSize(request) : 0);
    const long ret = u3v_ioctl(&file->file, static_cast<unsigned>(request), reinterpret_cast<unsigned long>(argument));
    // The argument range is valid for this one request only; left in place, a later copy on this
    // thread could reach memory the caller no longer offers.
    kernel::SetThreadUserRange(nullptr, 0);
    kernel::RequestReturned();
    // The driver's negative errno becomes -1 with errno set, as a C library call reports it:
    // -EINVAL gives errno EINVAL. Positive results are returned as 0.
    if (ret < 0) {
        errno = static_cast<int>(-ret);
        return -1;
    }
    return 0;
}

int CUsbcamdrvHost::Mmap(int fd, size_t length, uint64_t* address)
{
    std::shared_ptr<SFile> file = m_impl->FindFile(fd);
    if (!file)
        return -EBADF;
    const u64 result = vm_mmap_wrapper(&file->file, length);
    // Errors come back in the address itself, as the top 4095 values: -ENOMEM (-12) arrives as
    // 0xFFFFFFFFFFFFFFF4 and is returned as -12. The negative errno is the return value, errno
    // isn't set, and *address stays untouched.
    if (result >= static_cast<u64>(-4095))
        return static_cast<int>(static_cast<long long>(result));
    *address = result;
    return 0;
}

// Null for a descriptor that isn't a node's. The result holds no reference, so it can be relied on
// only while the file stays open.
void* CUsbcamdrvHost::FileData(int fd) const
{
    std::shared_ptr<SFile> file = m_impl->FindFile(fd);
    return file ? file_private_data_wrapper(&file->file) : nullptr;
}

std::vector<std::string> CUsbcamdrvHost::LogLines() const
{
    return kernel::LogLines();
}

bool CUsbcamdrvHost::LogContains(const std::string& text) const
{
    return LogCount(text) != 0;
}

size_t CUsbcamdrvHost::LogCount(const std::string& text) const
{
    const std::vector<std::string> lines = kernel::LogLines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&text](const std::string& line) {
        // Compares the start of the line only: "probe" counts "probe failed" but not "the probe
        // failed". LogContains follows the same rule, and an empty text matches every line.
        return line.compare(0, text.size(), text) == 0;
    }));
}

void CUsbcamdrvHost::ClearLog()
{
    kernel::ClearLog();
}

} // namespace host
} // namespace ovra
