// CDevice: locating and loading the camera's GenICam description.
//
// The search: the user's custom description file (when the API settings ask
// for it), then the camera's own description (the two URL registers of a
// GigE Vision camera, the manifest of a USB3 Vision camera), then the
// library's description of the GigE Vision mandatory registers. Loading the
// source that is already loaded only invalidates the node map's caches.
//
// Everything a camera supplies is hostile: URL texts are parsed strictly,
// file paths may not leave the GenICam folder, lengths are capped before they
// size anything, and a ZIP archive that does not unpack cleanly fails its
// source. Each refused source only ends that source; the search goes on.
#include "devices/CDevice.h"

#include "api/CEventDispatcher.h"
#include "api/COpticoreAPI.h"
#include "control/GvcpTypes.h"
#include "devices/CNodeMapHold.h"
#include "devices/CU3VDevice.h"
#include "DescriptionUrl.h"
#include "SystemHelpers.h"
#include "UserFile.h"

#include "GenICam/GCException.h"
#include "OpticoreRecords.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace ovra {

namespace {

constexpr const char* kGenApiFolder = "$(OPTICORE_GENICAM_ROOT_V3_0)/xml/GenApi/";
constexpr const char* kRootVariable = "OPTICORE_GENICAM_ROOT_V3_0";
constexpr const char* kCacheVariable = "OPTICORE_GENICAM_CACHE_V3_0";
constexpr const char* kMandatoryUrl = "file:Generic/GigEVisionMandatory.xml";
constexpr const char* kManifestSource = "genicamCamera";

constexpr const char* kCustomFailedText = "Unable to load custom GenICam XML file. Loading default XML.";
constexpr const char* kMandatoryText = "Unable to locate GenICam xml file. Loading mandatory registers";
constexpr const char* kCacheUnsetText =
    "OPTICORE_GENICAM_CACHE_V3_0 not set, you can set optionaly GENICAM_CACHE_V3_0 environment variable.";

constexpr std::uint32_t kFirstUrlRegister = 0x0200;
constexpr std::uint32_t kSecondUrlRegister = 0x0400;
constexpr std::uint16_t kUrlRegisterSize = 512;
constexpr GVCP_FLAGS kAcknowledge = 1;
constexpr std::size_t kMaxZipDirectoryLength = 1024;
constexpr std::size_t kCustomPathMinimum = 8;
// The manifest request is repeated once per announced entry; a hostile entry
// count must not keep the caller busy for long.
constexpr std::int64_t kMaxManifestAttempts = 32;

// Descriptions load on the caller's thread and outside every lock of ours: a
// line raised outside a call (a load of its own) is delivered at once, one
// raised inside a connect with the connect's events.
void Log(COpticoreAPI* owner, CDevice* device, std::int32_t priority, std::int32_t type, const std::string& text)
{
    const CEventScope lineEvents;
    if (owner != nullptr)
        owner->LogMessage(device, priority, type, 0, text, kEventSource);
}

std::string ToHex(std::uint32_t value)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Loads into a new holder, connects it to the device's port (a failed
// connect is not looked at) and only then puts it in the device's place
// (`put`): no other thread reaches the map before it is whole. Under a connect (`hold`
// not null) the connect takes the new map's lock first, while it still is
// out of every other thread's reach (so it never waits: the connect holds
// the turn, and a node map's lock comes before it). Any failure leaves a new,
// empty holder: never a half-loaded one. The reason (for malformed XML the
// parser's error and its offset) goes out as a log event of its own, naming
// the source.
template <class Put, class Load>
bool LoadIntoHolder(const Put& put, CNodeMapHold* hold, GenApi::IPort* port, const Load& load, COpticoreAPI* owner,
                    CDevice* device, const std::string& source)
{
    std::string reason;
    try {
        auto loaded = std::make_unique<GenApi::CNodeMapRef>("Device");
        load(*loaded);
        // Taken before the port is connected, which takes the map's lock as
        // well: free, as no other thread can reach the map yet, so the take
        // never waits, whatever the caller holds (a connect, its turn).
        CNodeMapHold local;
        (hold != nullptr ? *hold : local).TryTake(*loaded);
        loaded->_Connect(port);
        put(std::move(loaded));
        return true;
    } catch (const GenICam::GenericException& e) {
        reason = e.GetDescription();
    } catch (const std::exception& e) {
        reason = e.what();
    }
    put(std::make_unique<GenApi::CNodeMapRef>("Device"));
    Log(owner, device, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR,
        "GenICam description " + source + " does not load: " + reason + ".");
    return false;
}

bool RefreshHolder(GenApi::CNodeMapRef& holder)
{
    try {
        holder._InvalidateNodes();
        return true;
    } catch (const GenICam::GenericException&) {
    } catch (const std::exception&) {}
    return false;
}

// Why a memory read failed, as GetMemoryWithReason tells it.
std::string ReadFailureReason(_GEV_STATUS reason)
{
    if (reason == GEV_STATUS_SUCCESS)
        return "no valid answer came (the camera was silent, or its answers were not for this read)";
    if (reason == GEV_STATUS_ERROR)
        return "the answer did not hold the bytes asked";
    return std::string("the camera answered ") + GevStatusName(reason);
}

// Reads camera memory for the description search. The search goes on after a
// failed read, so its reason is logged here: which read, where, and why.
bool ReadSearchMemory(CDevice& device, COpticoreAPI* owner, const std::string& what, std::uint32_t address,
                      std::uint16_t length, std::uint8_t* data)
{
    _GEV_STATUS reason = GEV_STATUS_SUCCESS;
    if (device.GetMemoryWithReason(address, length, data, 0.0, kAcknowledge, reason))
        return true;
    Log(owner, &device, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR,
        "Description download: reading " + what + " (" + std::to_string(length) + " bytes at 0x" + ToHex(address) +
            ") failed: " + ReadFailureReason(reason) + ".");
    return false;
}

// The URL text of a URL register: up to its first zero byte.
bool ReadUrlRegister(CDevice& device, COpticoreAPI* owner, const char* which, std::uint32_t address, std::string& url)
{
    char buffer[kUrlRegisterSize] = {};
    if (!ReadSearchMemory(device, owner, std::string("the ") + which + " URL register", address, kUrlRegisterSize,
                          reinterpret_cast<std::uint8_t*>(buffer)))
        return false;
    std::size_t length = 0;
    while (length < sizeof(buffer) && buffer[length] != '\0')
        ++length;
    url.assign(buffer, length);
    return true;
}

// Reads one manifest file from camera memory in pieces the USB3 Vision
// memory read can carry, and unpacks it when it is zipped.
bool ReadManifestFile(CDevice& device, COpticoreAPI* owner, const _U3VManifestRecord& entry, std::string& text,
                      DownloadDeadline deadline)
{
    std::string problem;
    const bool read = ReadDescriptionFile(
        entry.RegisterAddress, static_cast<std::uint32_t>(entry.FileSize),
        ManifestFileFormat(entry.FileTypeSchema) == kManifestFormatZip, kU3VMemoryChunk,
        [&](std::uint64_t address, std::uint16_t length, std::uint8_t* data) {
            return device.GetMemoryU3V(address, length, data, nullptr, 0.0, kAcknowledge);
        },
        text, problem, deadline);
    if (!problem.empty())
        Log(owner, &device, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR,
            "GenICam description in the USB3 Vision manifest: " + problem + ".");
    return read;
}

// Asks the driver for the manifest table, then once per announced entry (at
// most kMaxManifestAttempts) for entry 0 again, reads that file and hands its
// text to `load`; true as soon as a load succeeds.
bool LoadFromManifest(CDevice& device, COpticoreAPI* owner, const std::function<bool(std::string&)>& load)
{
    const CU3VDevice* part = device.GetU3VPart();
    const DriverHandle handle = part != nullptr ? part->GetDeviceHandle() : kInvalidDriverHandle;
    _U3VManifestRecord record = {};
    if (!IoctlReadWrite(handle, OVRA_U3V_MANIFEST, &record, sizeof(record))) {
        Log(owner, &device, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR,
            "Unable to read the GenICam description manifest of the USB3 Vision device.");
        return false;
    }
    const auto count = static_cast<std::int64_t>(record.EntryCount);
    // One budget for all attempts: they are one download to the caller.
    const DownloadDeadline deadline = DescriptionDownloadDeadline();
    for (std::int64_t attempt = 1; attempt <= std::min(count, kMaxManifestAttempts); ++attempt) {
        // The count field carries the attempt; the index stays as the driver
        // returned it, so every attempt reads entry 0.
        record.EntryCount = static_cast<std::uint64_t>(attempt);
        std::string text;
        if (IoctlReadWrite(handle, OVRA_U3V_MANIFEST, &record, sizeof(record)) &&
            ReadManifestFile(device, owner, record, text, deadline) && load(text))
            return true;
    }
    return false;
}

} // namespace

bool CDevice::LoadXml()
{
    if (LoadCustomXml())
        return true;
    if (LoadXmlFromDevice()) {
        m_descriptionLoaded.store(true);
        return true;
    }
    const bool loaded = LoadMandatoryXml();
    m_descriptionLoaded.store(loaded);
    return loaded;
}

bool CDevice::LoadCustomXml()
{
    if (m_owner == nullptr || m_owner->GetGenICamXmlMode() != 1)
        return false;
    // The user's own path, used exactly as given: Linux file names are case
    // sensitive.
    const std::string path = m_owner->GetCustomXmlFile();
    if (path.size() < kCustomPathMinimum || path.compare(path.size() - 4, 4, ".xml") != 0)
        return false;

    if (m_descriptionLoaded.load()) {
        if (path == GetDescriptionSource() && RefreshHolder(*m_deviceNodeMap)) {
            m_descriptionLoaded.store(true);
            return true;
        }
        ResetDeviceNodeMap();
        m_descriptionLoaded.store(false);
    }

    m_customDescription.store(true);
    if (!LoadXmlFromUrl("file:" + path)) {
        m_customDescription.store(false);
        Log(m_owner, this, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, kCustomFailedText);
        return false;
    }
    {
        CLock lock(m_descriptionLock);
        m_descriptionSource = path;
    }
    m_descriptionLoaded.store(true);
    return true;
}

bool CDevice::LoadXmlFromDevice()
{
    // From here on the camera's own description is wanted: its URLs must be
    // resolved as camera URLs, never as the user's custom path.
    m_customDescription.store(false);

    if (GetDeviceType() == ovra_DEVICE_TYPE_U3V) {
        if (GetDescriptionSource() == kManifestSource && RefreshHolder(*m_deviceNodeMap))
            return true;
        if (m_descriptionLoaded.load()) {
            ResetDeviceNodeMap();
            m_descriptionLoaded.store(false);
        }
        return LoadFromManifest(*this, m_owner, [this](std::string& text) {
            if (!LoadIntoHolder([this](auto map) { PutDeviceNodeMap(std::move(map)); }, m_connectMapHold, this,
                                [&](GenApi::CNodeMapRef& map) { map._LoadXMLFromString(text); }, m_owner, this,
                                kManifestSource))
                return false;
            CLock lock(m_descriptionLock);
            m_descriptionText = std::move(text);
            m_descriptionSource = kManifestSource;
            return true;
        });
    }

    std::string first;
    const bool firstRead = ReadUrlRegister(*this, m_owner, "first", kFirstUrlRegister, first);
    if (m_descriptionLoaded.load()) {
        if (firstRead && first == GetDescriptionSource() && RefreshHolder(*m_deviceNodeMap))
            return true;
        ResetDeviceNodeMap();
        m_descriptionLoaded.store(false);
    }
    const auto loadCameraUrl = [this](const std::string& url) {
        if (!LoadXmlFromUrl(url))
            return false;
        CLock lock(m_descriptionLock);
        m_descriptionSource = url;
        return true;
    };
    if (firstRead && loadCameraUrl(first))
        return true;
    std::string second;
    return ReadUrlRegister(*this, m_owner, "second", kSecondUrlRegister, second) && loadCameraUrl(second);
}

bool CDevice::LoadXmlFromUrl(const std::string& url)
{
    const std::string lower = ToLowerAscii(url);
    CheckGenICamCache();
    if (url.empty())
        return false; // an empty URL register names no source: nothing to refuse
    const auto refuse = [&](const std::string& reason) {
        Log(m_owner, this, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR,
            "GenICam description URL refused, " + reason + ": " + url);
        return false;
    };

    if (StartsWith(lower, "local:")) {
        std::string name;
        std::uint32_t address = 0;
        std::uint32_t length = 0;
        std::string text;
        if (!ParseLocalUrl(lower, name, address, length))
            return refuse(
                "it is no valid local URL (name;address;length, the address within 32 bits, the length not 0)");
        if (!ReadDeviceFile(name, address, length, text))
            return false;
        return LoadText(std::move(text), url);
    }
    if (!StartsWith(lower, "file:"))
        return refuse("only local: and file: URLs are supported"); // "http://" and every other scheme

    const bool custom = m_customDescription.load();
    // Camera URLs are lower-cased as a whole, so their files are found under
    // their lower-case names; the user's custom path is kept as written.
    const std::string path = custom ? url.substr(5) : lower.substr(5);
    std::string extension;
    if (!GetExtension(lower.substr(5), extension))
        return refuse("the file name has no extension");
    if (!custom && !IsContainedDescriptionPath(path))
        return refuse("it leaves the GenICam folder");

    if (extension == "xml" && custom)
        return LoadUserFile(path);
    if (extension == "xml") {
        const std::string file = kGenApiFolder + path;
        if (!LoadIntoHolder([this](auto map) { PutDeviceNodeMap(std::move(map)); }, m_connectMapHold, this,
                            [&](GenApi::CNodeMapRef& map) { map._LoadXMLFromFile(file); }, m_owner, this, url))
            return false;
        CLock lock(m_descriptionLock);
        m_descriptionFilePath = file;
        // The text of an earlier load no longer describes this camera: the
        // chunk-data set-up and the schema version must not take it.
        m_descriptionText.clear();
        return true;
    }
    if (extension == "zip") {
        const std::string root = GetEnvString(kRootVariable);
        // Without the GenICam root there is no folder to look in.
        if (root.empty())
            return false;
        const std::string directory = root + "/xml/GenApi/";
        if (directory.size() > kMaxZipDirectoryLength)
            return false;
        std::string text;
        const EUnzipResult unzipped = UnzipSingleEntryFile(directory + path, text);
        if (unzipped != EUnzipResult::Ok && unzipped != EUnzipResult::NotAnArchive)
            Log(m_owner, this, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR,
                "GenICam description " + url + ": " + UnzipResultText(unzipped) + ".");
        if (unzipped != EUnzipResult::Ok)
            return false;
        return LoadText(std::move(text), url);
    }
    return refuse("the file is neither .xml nor .zip");
}

bool CDevice::LoadUserFile(const std::string& path)
{
    // The user's path may name anything: a FIFO would block the open for
    // ever, a directory or a device has no end to read to.
    std::string text;
    std::string problem;
    if (ReadUserFile(path, kMaxDescriptionSize, text, problem) != EUserFileResult::Ok) {
        Log(m_owner, this, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR,
            "Custom GenICam description not loaded: " + problem + ".");
        return false;
    }
    return LoadText(std::move(text), path);
}

bool CDevice::LoadText(std::string text, const std::string& source)
{
    if (!LoadIntoHolder([this](auto map) { PutDeviceNodeMap(std::move(map)); }, m_connectMapHold, this,
                        [&](GenApi::CNodeMapRef& map) { map._LoadXMLFromString(text); }, m_owner, this, source))
        return false;
    CLock lock(m_descriptionLock);
    m_descriptionText = std::move(text);
    m_descriptionFilePath.clear();
    return true;
}

bool CDevice::LoadMandatoryXml()
{
    // The fallback always lives in the GenICam folder, whatever was loaded or
    // attempted before.
    m_customDescription.store(false);
    {
        CLock lock(m_descriptionLock);
        m_descriptionSource.clear();
    }
    if (m_deviceNodeMap->_Ptr != nullptr) {
        ResetDeviceNodeMap();
        m_descriptionLoaded.store(false);
    }
    Log(m_owner, this, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_WARNING, std::string(kMandatoryText) + "...");
    const bool loaded = LoadXmlFromUrl(kMandatoryUrl);
    if (loaded) {
        CLock lock(m_descriptionLock);
        m_descriptionSource = kMandatoryUrl;
    }
    Log(m_owner, this, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_WARNING,
        std::string(kMandatoryText) + (loaded ? " SUCCEED!" : " FAILED!"));
    return loaded;
}

std::uint16_t CDevice::GetSchemaVersion() const
{
    std::string path;
    {
        CLock lock(m_descriptionLock);
        if (!m_descriptionText.empty() || m_descriptionFilePath.empty())
            return SchemaVersionOfText(m_descriptionText);
        path = m_descriptionFilePath;
    }
    // Loaded from a file: the version is in the file's root element.
    static const std::string kRootReference = std::string("$(") + kRootVariable + ")";
    if (StartsWith(path, kRootReference.c_str()))
        path = GetEnvString(kRootVariable) + path.substr(kRootReference.size());
    return SchemaVersionOfText(ReadFileHead(path));
}

void CDevice::CheckGenICamCache()
{
    const std::string directory = GetEnvString(kCacheVariable);
    if (directory.empty()) {
        Log(m_owner, this, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_INFO, kCacheUnsetText);
        return;
    }
    if (!IsDirectory(directory) && !MakeDirectory(directory))
        Log(m_owner, this, ovra_LOG_PRIORITY_HIGH, ovra_LOG_TYPE_ERROR,
            std::string(kCacheVariable) + " directory: " + directory + " can not be created.");
}

bool CDevice::ReadDeviceFile(const std::string& name, std::uint32_t address, std::uint32_t length, std::string& text)
{
    const auto refuse = [&](const std::string& reason) {
        Log(m_owner, this, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR,
            "GenICam description " + name + " refused: " + reason + ".");
        return false;
    };
    std::string extension;
    if (!GetExtension(name, extension) || (extension != "xml" && extension != "zip"))
        return refuse("the file is neither .xml nor .zip");
    // The file must lie inside the 32-bit memory space (a length over the cap
    // is refused with its log line below).
    if (length <= kMaxDescriptionSize && static_cast<std::uint64_t>(address) + length > (std::uint64_t{1} << 32))
        return refuse("it ends beyond the 32-bit memory space (address 0x" + ToHex(address) + ", length 0x" +
                      ToHex(length) + ")");
    std::string problem;
    const std::string what = "the file " + name; // once, not once per piece
    const bool read = ReadDescriptionFile(
        address, length, extension == "zip", kGevMemoryChunk,
        [this, &what](std::uint64_t from, std::uint16_t size, std::uint8_t* data) {
            return ReadSearchMemory(*this, m_owner, what, static_cast<std::uint32_t>(from), size, data);
        },
        text, problem, DescriptionDownloadDeadline());
    if (!problem.empty())
        Log(m_owner, this, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR,
            "GenICam description " + name + ": " + problem + ".");
    return read;
}

std::string CDevice::GetDescriptionSource() const
{
    CLock lock(m_descriptionLock);
    return m_descriptionSource;
}

void CDevice::ResetDeviceNodeMap()
{
    PutDeviceNodeMap(std::make_unique<GenApi::CNodeMapRef>("Device"));
}

void CDevice::PutDeviceNodeMap(std::unique_ptr<GenApi::CNodeMapRef> map)
{
    {
        CLock lock(m_nodeMapSlotLock);
        m_deviceNodeMap.swap(map);
    }
    // The holder replaced goes here, outside the lock: with it the map may
    // go, when no call holds a share of it.
}

GenApi::CNodeMapRef CDevice::DeviceNodeMapShare() const
{
    CLock lock(m_nodeMapSlotLock);
    return *m_deviceNodeMap;
}

} // namespace ovra
