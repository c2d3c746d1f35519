/*
 * Carries driver node records into the device list in two steps that share one CFound. Scan fills
 * it, reading the bootstrap texts of nodes that are not listed yet; List consumes it and moves
 * each handle it uses into the device's CU3VDevice part. Until that move the handle belongs to
 * CFound, whose destructor closes the leftovers. Both steps ask FindByNode, because an entry can
 * come or go between them.
 */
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
    // `address` is the register to read, `imageOffset` the place in the image, and `most` the
    // longest text kept, without its terminating zero.
    std::uint64_t address;
    std::size_t imageOffset;
    std::size_t most;
};
// Each text has room for its zero before the next one starts: the first ends at 80 + 31 = 111,
// where the zero goes, and the second begins at 112. The last zero lands on 240 + 15 = 255, the
// final byte of the 256-byte image.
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
        // A register text may fill its field without a zero, so the search stops at `most`.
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

CU3VEnumerator::CFound::~CFound()
{
    for (const SNode& found : m_nodes) {
        // List leaves kInvalidDriverHandle behind for a handle it passed on, so that one is not
        // closed twice.
        if (IsValidDriverHandle(found.node.handle))
            CloseDriverHandle(found.node.handle); // nobody else would ever close it
    }
}

std::unique_ptr<CU3VEnumerator::CFound> CU3VEnumerator::Scan() const
{
    auto found = std::make_unique<CFound>();
    for (U3VNodeRecord& node : ScanU3VNodes(kDriverVersionPattern)) {
        CFound::SNode entry;
        entry.node = std::move(node);
        const bool usable = entry.node.status == kU3VNodeDriverReady && IsValidDriverHandle(entry.node.handle);
        if (usable && FindByNode(entry.node.path) != nullptr) {
            // Listed already: its new handle gets the control channel set up
            // here, before the entry takes it over.
            IoctlNone(entry.node.handle, OVRA_U3V_SETUP_CONTROL);
        } else if (usable) {
            // A failed read may leave some texts in the image; `read` stays false and List then
            // skips the node.
            entry.read = ReadDeviceInfo(entry.node.handle, entry.image.data());
        }
        found->m_nodes.push_back(std::move(entry));
    }
    return found;
}

void CU3VEnumerator::List(CFound& found)
{
    std::uint16_t index = 0;
    for (CFound::SNode& entry : found.m_nodes) {
        U3VNodeRecord& node = entry.node;
        if (node.status != kU3VNodeDriverReady) {
            std::uint8_t image[kAnnouncementSize] = {};
            const std::string name = node.productText + " " + node.vendorText;
            // At most 31 of the 32 bytes are copied; the zeroed image supplies the terminator.
            std::memcpy(image + kModelNameOffset, name.data(), std::min(name.size(), kModelNameField - 1));
            m_add(image, sizeof(image), ovra_DEVICE_TYPE_U3V_UNUSABLE, static_cast<std::uint32_t>(node.status));
            // An unusable node uses up an index too: if it comes first, the next new camera gets
            // 1.
            ++index;
            continue;
        }
        if (CDevice* known = FindByNode(node.path)) {
            if (IsValidDriverHandle(node.handle)) {
                known->GetU3VPart()->ReplaceHandle(std::exchange(node.handle, kInvalidDriverHandle));
                known->GetU3VPart()->StartEventThread();
            }
            known->SetOnNetwork(true);
            continue;
        }
        // A node whose texts were not read (unreadable, or listed at the scan
        // and gone since) waits for the next pass; its handle goes with the
        // scan's findings.
        if (!IsValidDriverHandle(node.handle) || !entry.read)
            continue;
        CDevice* added = m_add(entry.image.data(), entry.image.size(), ovra_DEVICE_TYPE_U3V, 0);
        // The handle has not been moved yet, so CFound still closes it.
        if (added == nullptr || added->GetU3VPart() == nullptr)
            continue;
        // The node must be set first, since the event thread starts only on a valid handle.
        added->GetU3VPart()->SetNode(node.path, std::exchange(node.handle, kInvalidDriverHandle), index++);
        added->GetU3VPart()->StartEventThread();
    }
}

} // namespace ovra
