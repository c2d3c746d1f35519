// COpticoreAPI: the port of the API parameter node map, its features and
// the plain getters.
#include "COpticoreAPI.h"
#include "devices/CDevice.h"
#include <GenApi/GenApi.h>
#include "control/CGvcpChannel.h"
#include "control/CSocket.h"
#include "devices/CDeviceDirectory.h"
#include "stream/CImageEngines.h"
#include "stream/IImageEngine.h"

#include <algorithm>
#include <cstring>

namespace ovra {

namespace {

constexpr std::int64_t kRegFrameBufferCount = 0xD001;
constexpr std::int64_t kRegDescriptionMode = 0xD100;
constexpr std::int64_t kRegCustomDescription = 0xD101;
constexpr std::int64_t kRegUseStreamPortRange = 0xD0B1;
constexpr std::int64_t kRegFirstStreamPort = 0xD0B2;
constexpr std::int64_t kRegLastStreamPort = 0xD0B3;
constexpr std::int64_t kRegStreamPort = 0xD0B4;
constexpr std::int64_t kRegApplyStreamPortRange = 0xD0B5;
constexpr std::int64_t kRegApiFlag = 0xD0B6;

// Copies at most `length` bytes of a value in host byte order; the rest of a
// longer buffer is zeroed, so a reader never sees stale bytes.
void StoreValue(void* buffer, std::int64_t length, std::uint64_t value, std::size_t width)
{
    if (buffer == nullptr || length <= 0)
        return;
    const auto size = static_cast<std::size_t>(length);
    const std::size_t copied = std::min(size, width);
    std::memcpy(buffer, &value, copied);
    if (size > copied)
        std::memset(static_cast<std::uint8_t*>(buffer) + copied, 0, size - copied);
}

// Driver parameters are addressed by the low 32 bits of the port address.
std::uint32_t LowWord(std::int64_t address)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(address) & 0xFFFFFFFFu);
}

// The first `length` bytes (at most 8) of the buffer, zero-extended.
std::uint64_t LoadValue(const void* buffer, std::int64_t length)
{
    std::uint64_t value = 0;
    if (buffer != nullptr && length > 0)
        std::memcpy(&value, buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof(value)));
    return value;
}

} // namespace

void COpticoreAPI::Read(void* buffer, int64_t address, int64_t length)
{
    const CImageEngines::SStreamPortRange& ports = m_imageEngines->StreamPortRange();
    switch (address) {
    case kRegFrameBufferCount: StoreValue(buffer, length, m_frameBufferCount.load(), 4); return;
    case kRegCustomDescription: {
        // The text and its terminating zero, cut to the caller's buffer and
        // always terminated inside it; the rest of the buffer is zeroed.
        if (buffer == nullptr || length <= 0)
            return;
        const std::string path = GetCustomXmlFile();
        const auto size = static_cast<std::size_t>(length);
        const std::size_t copied = std::min(path.size(), size - 1);
        std::memcpy(buffer, path.data(), copied);
        std::memset(static_cast<std::uint8_t*>(buffer) + copied, 0, size - copied);
        return;
    }
    case kRegUseStreamPortRange: StoreValue(buffer, length, ports.use.load() ? 1 : 0, 4); return;
    case kRegFirstStreamPort: StoreValue(buffer, length, ports.first.load(), 4); return;
    case kRegLastStreamPort: StoreValue(buffer, length, ports.last.load(), 4); return;
    case kRegStreamPort: StoreValue(buffer, length, m_imageEngines->GetStreamPort(), 4); return;
    case kRegApiFlag: StoreValue(buffer, length, m_apiFlagD0B6.load() ? 1 : 0, 4); return;
    default: {
        // The GigE image engine's driver parameter (the description mode
        // 0xD100 among them: it is stored on write only). Without an engine it
        // reads 0, as the socket engine answers every driver parameter.
        IImageEngine* engine = m_imageEngines->GetGevImageEngine();
        StoreValue(buffer, length, engine ? engine->GetApiParameter(LowWord(address)) : 0, 8);
        return;
    }
    }
}

void COpticoreAPI::Write(const void* buffer, int64_t address, int64_t length)
{
    const std::uint64_t value = LoadValue(buffer, length);
    CImageEngines::SStreamPortRange& ports = m_imageEngines->StreamPortRange();
    switch (address) {
    case kRegFrameBufferCount: m_frameBufferCount.store(static_cast<std::uint32_t>(value)); return;
    case kRegDescriptionMode: m_descriptionMode.store(static_cast<std::uint32_t>(value)); return;
    case kRegCustomDescription: {
        std::string path;
        if (buffer != nullptr && length > 0) {
            const char* text = static_cast<const char*>(buffer);
            path.assign(text, strnlen(text, static_cast<std::size_t>(length)));
        }
        CLock lock(m_pathLock);
        m_customDescriptionPath = std::move(path);
        return;
    }
    case kRegUseStreamPortRange: ports.use.store(value != 0); return;
    case kRegFirstStreamPort: ports.first.store(static_cast<std::uint16_t>(value)); return;
    case kRegLastStreamPort: ports.last.store(static_cast<std::uint16_t>(value)); return;
    case kRegApplyStreamPortRange:
        m_imageEngines->ApplyStreamPortRange(!m_directory->IsEmpty()); // the value is ignored
        return;
    case kRegApiFlag: m_apiFlagD0B6.store((value & 0xFF) != 0); return;
    default:
        // The engine's driver parameter (the read-only stream port among
        // them); the port has no result to report a refusal with.
        if (IImageEngine* engine = m_imageEngines->GetGevImageEngine())
            engine->SetApiParameter(LowWord(address), static_cast<std::uint32_t>(value));
        return;
    }
}

std::string COpticoreAPI::GetCustomXmlFile() const
{
    CLock lock(m_pathLock);
    return m_customDescriptionPath;
}

INodeInterface COpticoreAPI::GetApiParametersNode(const std::string& name)
{
    if (m_apiNodeMap->_Ptr == nullptr)
        return INodeInterface();
    GenApi::INode* node = m_apiNodeMap->_Ptr->GetNode(name.c_str());
    return INodeInterface(static_cast<void*>(node));
}

INodeInterface COpticoreAPI::GetApiParametersNode(const char* name)
{
    return GetApiParametersNode(std::string(name != nullptr ? name : ""));
}

INodeInterface COpticoreAPI::GetApiRootParametersNode()
{
    return GetApiParametersNode(std::string("Root"));
}

SApiDiagnostics COpticoreAPI::GetDiagnostics() const
{
    SApiDiagnostics figures;
    figures.gvcpLocalPort = m_channel->GetLocalPort();
    figures.gvcpQueueOverflows = m_channel->GetQueueOverflowCount();
    figures.commandTimers = m_channel->GetTimerCount();
    figures.armedCommandTimers = m_channel->GetArmedTimerCount();
    figures.listedDevices = m_directory->GetListedCount();
    figures.retiredDevices = m_directory->GetRetiredCount();
    return figures;
}

} // namespace ovra
