#include "CU3VEnumerator.h"
#include "CDevice.h"
#include "CDeviceDirectory.h"
#include "CU3VDevice.h"
#include "SystemHelpers.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ovra {

namespace {

constexpr const char* kDriverVersionPattern = "3.X.X.X";

// Texts read from the bootstrap registers, and where a discovery
// acknowledge carries them.
struct SBootstrapText
{
    std::uint64_t address;
    std::size_t imageOffset;
    std::size_t most;
};
constexpr SBootstrapText kBootstrapTexts[] = {
    {0x0004, 80, 31}, {0x0044, 112, 31}, {0x00C4, 144, 31}, {0x0104, 176, 47}, {0x0144, 224, 15}, {0x0184, 240, 15},
};
constexpr std::size_t kBootstrapTextRead = 64;
constexpr std::size_t kModelNameOffset = 112;
constexpr std::size_t kModelNameField = 32;
constexpr std::size_t kAnnouncementSize = 256;

} // namespace

CU3VEnumerator::CU3VEnumerator(const CDeviceDirectory& directory, ReadBootstrap read, AddEntry add)
    : m_directory(directory), m_read(std::move(read)), m_add(std::move(add))
{}

bool CU3VEnumerator::ReadDeviceInfo(int handle, std::uint8_t* image) const
{
    for (const SBootstrapText& text : kBootstrapTexts) {
        char bytes[kBootstrapTextRead] = {};
        if (!m_read(handle, text.address, bytes, sizeof(bytes)))
            return false;
        const std::size_t length = strnlen(bytes, text.most);
        std::memcpy(image + text.imageOffset, bytes, length);
        image[text.imageOffset + length] = 0;
    }
    return true;
}

CDevice* CU3VEnumerator::FindByNode(const std::string& path) const
{
    return m_directory.FindFirst([&path](const CDevice& device) {
        const CU3VDevice* part = device.GetU3VPart();
        return device.GetDeviceType() == ovra_DEVICE_TYPE_U3V && part != nullptr && part->GetNodePath() == path;
    });
}

void CU3VEnumerator::Enumerate()
{
    std::uint16_t index = 0;
    for (const U3VNodeRecord& node : ScanU3VNodes(kDriverVersionPattern)) {
        std::uint8_t image[kAnnouncementSize] = {};
        if (node.status != kU3VNodeDriverReady) {
            const std::string name = node.productText + " " + node.vendorText;
            std::memcpy(image + kModelNameOffset, name.data(), std::min(name.size(), kModelNameField - 1));
            m_add(image, sizeof(image), ovra_DEVICE_TYPE_U3V_UNUSABLE, static_cast<std::uint32_t>(node.status));
            ++index;
            continue;
        }
        if (CDevice* known = FindByNode(node.path)) {
            if (IsValidDriverHandle(node.handle)) {
                known->GetU3VPart()->ReplaceHandle(node.handle);
                IoctlNone(node.handle, OVRA_U3V_SETUP_CONTROL);
                known->GetU3VPart()->StartEventThread();
            }
            known->SetOnNetwork(true);
            continue;
        }
        if (!IsValidDriverHandle(node.handle))
            continue;
        if (!ReadDeviceInfo(node.handle, image)) {
            CloseDriverHandle(node.handle); // nobody else would ever close it
            continue;
        }
        CDevice* added = m_add(image, sizeof(image), ovra_DEVICE_TYPE_U3V, 0);
        if (added == nullptr || added->GetU3VPart() == nullptr) {
            CloseDriverHandle(node.handle);
            continue;
        }
        added->GetU3VPart()->SetNode(node.path, node.handle, index++);
        added->GetU3VPart()->StartEventThread();
    }
}

} // namespace ovra
