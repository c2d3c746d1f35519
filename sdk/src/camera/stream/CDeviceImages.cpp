// CDevice: image hand-over and the acquisition hook around the command features.
//
// Image infos: the last entry of the list is the current one, which
// GetImageInfo fills and hands out; HoldImage keeps it and appends a new
// current entry. An entry carries a record only while the application has
// the image: after a successful give-back the record belongs to the engine
// again (which may free it when the camera goes away), so the entry keeps no
// pointer to it, and every operation refuses an entry without a record.
#include "devices/CDevice.h"

#include "api/CEventDispatcher.h"
#include "api/COpticoreAPI.h"
#include "devices/CU3VCameras.h"
#include "CImageEngines.h"
#include "CImageInfo.h"
#include "CImageWaiter.h"
#include "IImageStream.h"
#include "devices/CU3VDevice.h"

#include <GenApi/GenApi.h>

#include <algorithm>

namespace ovra {

// A GigE device's images come from the engine stream it was bound to at
// its claim, with no look-up by address; a USB3 Vision device's through the
// camera API's USB3 Vision engine (stream/CImageEngines.h).
bool CDevice::TakeImageRecord(_ImageInfo*& record)
{
    if (GetDeviceType() == ovra_DEVICE_TYPE_U3V)
        return m_imageEngines->GetImageInfo(this, record);
    const std::shared_ptr<IImageStream> stream = m_images.waiter->Stream();
    return stream && stream->GetImageInfo(record);
}

bool CDevice::GiveImageRecordBack(_ImageInfo* record, bool hold)
{
    if (GetDeviceType() == ovra_DEVICE_TYPE_U3V)
        return hold ? m_imageEngines->HoldImage(this, record) : m_imageEngines->PopImage(this, record);
    const std::shared_ptr<IImageStream> stream = m_images.waiter->Stream();
    return stream && (hold ? stream->HoldImage(record) : stream->PopImage(record));
}

void CDevice::LoadChunkNodeMapInto(CImageInfo& info)
{
    std::string text;
    std::string path;
    {
        CLock lock(m_descriptionLock);
        text = m_descriptionText.c_str();
        path = m_descriptionFilePath.c_str();
    }
    const EChunkLayout layout = GetDeviceType() == ovra_DEVICE_TYPE_U3V ? EChunkLayout::USB3Vision
                                                                        : EChunkLayout::GigEVision;
    if (!text.empty())
        info.LoadChunkNodeMap(text, false, layout);
    else
        info.LoadChunkNodeMap(path, true, layout);
}

bool CDevice::GetImageInfo(IImageInfo** info)
{
    if (info == nullptr)
        return false;
    *info = nullptr;
    if (!IsConnected() || m_owner == nullptr)
        return false;
    _ImageInfo* record = nullptr;
    if (!TakeImageRecord(record) || record == nullptr)
        return false;

    CLock lock(m_images.infosLock);
    CImageInfo& current = *m_images.infos.back();
    if (CImageInfo::IsChunkPayload(record->PayloadType) &&
        !(IsAvailable("ChunkModeActive") && current.AttachChunkData(record))) {
        // Chunk data nobody can read: the image goes straight back. One
        // whose chunk trailers are broken, or whose chunk data describe no
        // image that fits, is counted and logged with the frames the
        // engine dropped.
        current.SetImageRecord(record);
        PopCurrentLocked(current);
        if (!current.GetChunkRefusal().empty())
            m_imageEngines->CountRefusedImage(this, current.GetChunkRefusal());
        return false;
    }
    current.SetImageRecord(record);
    *info = &current;
    return true;
}

// Gives the current entry's record back to its queue; the entry keeps no
// record afterwards, whatever the owner answers.
bool CDevice::PopCurrentLocked(CImageInfo& current)
{
    _ImageInfo* record = current.GetImageRecord();
    current.ClearImageRecord();
    return GiveImageRecordBack(record, false);
}

bool CDevice::PopImage(IImageInfo* image)
{
    if (!IsConnected() || image == nullptr || m_owner == nullptr)
        return false;
    auto* info = dynamic_cast<CImageInfo*>(image);
    if (info == nullptr)
        return false;

    CLock lock(m_images.infosLock);
    // Only entries of this device: a foreign entry with a held record of the
    // same queue index must not give one of ours back.
    auto entry = std::find_if(m_images.infos.begin(), m_images.infos.end(),
                              [info](const std::unique_ptr<CImageInfo>& e) { return e.get() == info; });
    if (entry == m_images.infos.end())
        return false;
    _ImageInfo* record = info->GetImageRecord();
    if (record == nullptr)
        return false;

    if (record->Held == 0) {
        if (info != m_images.infos.back().get())
            return false;
        return PopCurrentLocked(*info);
    }

    const bool chunks = IsAvailable("ChunkModeActive");
    if (chunks)
        info->ReleaseChunkData();
    info->ClearImageRecord();
    if (!GiveImageRecordBack(record, false)) {
        info->SetImageRecord(record);
        if (chunks)
            LoadChunkNodeMapInto(*info);
        return false;
    }
    if (m_images.infos.size() > 1)
        m_images.infos.erase(entry);
    return true;
}

bool CDevice::HoldImage(IImageInfo* image)
{
    if (!IsConnected() || m_owner == nullptr)
        return false;
    if (IsBufferEmpty())
        return false;

    CLock lock(m_images.infosLock);
    CImageInfo* current = m_images.infos.back().get();
    if (image == nullptr || image != static_cast<IImageInfo*>(current))
        return false;
    _ImageInfo* record = current->GetImageRecord();
    if (record == nullptr)
        return false;
    record->Held = 1;
    if (!GiveImageRecordBack(record, true)) {
        // A refused hold leaves the image an ordinary current one; a stale
        // mark would send its give-back down the held road and remove the
        // current entry.
        record->Held = 0;
        return false;
    }
    m_images.infos.push_back(std::make_unique<CImageInfo>());
    if (IsAvailable("ChunkModeActive"))
        LoadChunkNodeMapInto(*m_images.infos.back());
    return true;
}

// The USB3 Vision stream-enable register (SI Control) is reached through the
// camera API's USB3 Vision transfer on the device's driver handle.
bool CDevice::WriteStreamEnable(std::uint32_t value)
{
    const CU3VDevice* part = GetU3VPart();
    if (part == nullptr || part->GetDeviceHandle() < 0 || m_owner == nullptr)
        return false;
    return m_owner->U3V().WriteStreamEnable(this, value);
}

bool CDevice::CommandNodeExecute(const std::string& name)
{
    const CEventScope commandEvents;
    SCallNode call; // its share keeps the node's map for the call's length
    try {
        call = NodeForCall(name);
    } catch (const GenICam::GenericException&) {
        return false; // no description loaded: there is no such command
    }
    const INodeInterface& node = call.node;
    if (node.GetHandle() == nullptr)
        return false;
    const std::string nodeName = node.GetName();
    const bool u3v = GetDeviceType() == ovra_DEVICE_TYPE_U3V;

    if (nodeName == "AcquisitionStart") {
        if (!m_imageEngines->AllocateImageBuffers(this)) {
            m_owner->LogMessage(this, ovra_LOG_PRIORITY_NORMAL, ovra_LOG_TYPE_ERROR, 0,
                                "Unable to allocate image buffers.", kEventSource);
            return false;
        }
        const bool started = u3v ? WriteStreamEnable(1) && node.CommandNodeExecute() : node.CommandNodeExecute();
        CLock lock(m_images.infosLock);
        m_images.infos.back()->ResetChunkAttachment();
        return NoteNodeAnswer(started);
    }
    if (nodeName == "AcquisitionStop" && u3v) {
        node.CommandNodeExecute();
        return WriteStreamEnable(0);
    }
    return NoteNodeAnswer(node.CommandNodeExecute());
}

} // namespace ovra
