#include "CImageInfo.h"

#include "GenApi/ChunkLayout.h"
#include "GenApi/GenApi.h"
#include "GenApi/IEnumeration.h"
#include "GenApi/IInteger.h"
#include "GenApi/INode.h"

#include <cstddef>
#include <cstring>

namespace ovra {

namespace {

using GenApi_3_0::INode;

GenApi_3_0::EEndianess TrailerEndianess(EChunkLayout layout)
{
    return layout == EChunkLayout::USB3Vision ? GenApi_3_0::LittleEndian : GenApi_3_0::BigEndian;
}

bool IsReadableNode(const INode* node)
{
    try {
        return node != nullptr && GenApi_3_0::IsReadable(node->GetAccessMode());
    } catch (...) {
        return false;
    }
}

} // namespace

CImageInfo::CImageInfo() = default;

CImageInfo::~CImageInfo()
{
    // The adapter holds the map's ports and lock: it goes before the map.
    ReleaseChunkData();
}

// ---- IImageBitmap ----------------------------------------------------------

uint8_t* CImageInfo::GetRawData(uint32_t line)
{
    if (m_record == nullptr || m_record->RawData == 0)
        return nullptr;
    // 64-bit: a line offset of a large image does not fit 32 bits.
    const uint64_t bitsPerLine = uint64_t(BitsPerPixel(m_record->PixelType)) * m_record->SizeX +
                                 8ull * m_record->PaddingX;
    const uint64_t offset = (uint64_t(line) * bitsPerLine) / 8;
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(m_record->RawData)) + offset;
}

const uint8_t* CImageInfo::GetRawData(uint32_t line) const
{
    return const_cast<CImageInfo*>(this)->GetRawData(line);
}

uint32_t CImageInfo::GetRawDataSize() const
{
    if (m_record == nullptr)
        return 0;
    return m_record->PayloadType == OVRA_PAYLOAD_TYPE_IMAGE ? m_record->RawDataSize : m_chunkImageSize;
}

uint32_t CImageInfo::GetLineSize() const
{
    return m_record ? m_record->LineSize : 0;
}

bool CImageInfo::GetSize(uint32_t& x, uint32_t& y) const
{
    x = GetSizeX();
    y = GetSizeY();
    return true;
}

uint32_t CImageInfo::GetSizeX() const
{
    return m_record ? m_record->SizeX : 0;
}

uint32_t CImageInfo::GetSizeY() const
{
    return m_record ? m_record->SizeY : 0;
}

bool CImageInfo::GetPadding(uint32_t& x, uint32_t& y) const
{
    x = GetPaddingX();
    y = GetPaddingY();
    return true;
}

uint32_t CImageInfo::GetPaddingX() const
{
    return m_record ? m_record->PaddingX : 0;
}

uint32_t CImageInfo::GetPaddingY() const
{
    return m_record ? m_record->PaddingY : 0;
}

bool CImageInfo::GetPixelType(uint32_t& pixelType) const
{
    pixelType = m_record ? m_record->PixelType : 0;
    return true;
}

bool CImageInfo::Resize(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return false;
}

void CImageInfo::Reset()
{}

// ---- IImageInfo --------------------------------------------------------------

bool CImageInfo::GetOffset(uint32_t& x, uint32_t& y) const
{
    x = m_record ? m_record->OffsetX : 0;
    y = m_record ? m_record->OffsetY : 0;
    return true;
}

uint64_t CImageInfo::GetTimestamp() const
{
    return m_record ? m_record->HostTimestamp : 0;
}

uint64_t CImageInfo::GetCameraTimestamp() const
{
    return m_record ? m_record->CameraTimestamp : 0;
}

uint32_t CImageInfo::GetImageID() const
{
    return m_record ? m_record->ImageId : 0;
}

uint32_t CImageInfo::GetMissingPackets() const
{
    if (m_record == nullptr)
        return 0;
    return static_cast<uint32_t>(m_record->Statistics[OVRA_IMAGEINFO_STAT_MISSING_PACKETS] & 0xFFFFFFFFu);
}

const void* CImageInfo::GetImageStatistics() const
{
    return m_record ? reinterpret_cast<const uint8_t*>(m_record) + offsetof(_ImageInfo, Statistics) : nullptr;
}

INodeInterface CImageInfo::GetChunkNode(const std::string& featureName)
{
    return INodeInterface(static_cast<void*>(FindChunkNode(featureName.c_str())));
}

INodeInterface CImageInfo::GetChunkNode(const std::string& featureName) const
{
    return INodeInterface(static_cast<void*>(FindChunkNode(featureName.c_str())));
}

INodeInterface CImageInfo::GetChunkRootNode() const
{
    return INodeInterface(static_cast<void*>(m_chunkRootNode));
}

bool CImageInfo::IsReadable(const std::string& featureName) const
{
    return IsReadableNode(FindChunkNode(featureName.c_str()));
}

// ---- used by the device --------------------------------------------------------

void CImageInfo::SetImageRecord(_ImageInfo* record)
{
    m_record = record;
    if (record == nullptr || !IsChunkPayload(record->PayloadType))
        m_chunkNodeMap = nullptr;
}

void CImageInfo::LoadChunkNodeMap(const std::string& source, bool fromFile, EChunkLayout layout)
{
    // The old adapter is bound to the old map's ports: both go together.
    ReleaseChunkData();
    m_chunkNodeMapRef = std::make_unique<GenApi_3_0::CNodeMapRef>("Device");
    if (fromFile)
        m_chunkNodeMapRef->_LoadXMLFromFile(source.c_str());
    else
        m_chunkNodeMapRef->_LoadXMLFromString(GenICam_3_0::gcstring(source.data(), source.size()));

    INode* root = FindChunkNode("ChunkDataControl");
    if (!IsReadableNode(root))
        root = FindChunkNode("ChunkData");
    m_chunkRootNode = root;
    m_layout = layout;
    if (!IsReadableNode(m_chunkRootNode))
        return;
    if (layout == EChunkLayout::USB3Vision)
        m_chunkAdapter = std::make_unique<GenApi_3_0::CChunkAdapterU3V>(nullptr, -1);
    else
        m_chunkAdapter = std::make_unique<GenApi_3_0::CChunkAdapterGEV>(nullptr, -1);
}

bool CImageInfo::IsChunkPayload(uint16_t payloadType)
{
    return payloadType == OVRA_PAYLOAD_TYPE_CHUNK || payloadType == OVRA_PAYLOAD_TYPE_U3V_CHUNK ||
           payloadType == OVRA_PAYLOAD_TYPE_U3V_IMAGE_EXT_CHUNK;
}

// The image is the payload's first chunk, which the walk reaches last. Only
// the first chunk's length is kept: a payload of zeroed (lost) packets walks
// as a long run of empty chunks, and none of them needs to be stored.
bool CImageInfo::FindImageChunk(const uint8_t* payload, uint64_t size, uint32_t& imageLength) const
{
    GenApi_3_0::CChunkLayoutWalk walk(payload, static_cast<int64_t>(size), TrailerEndianess(m_layout));
    GenApi_3_0::ChunkSpan_t chunk;
    int64_t length = 0;
    while (walk.Next(chunk))
        length = chunk.Length;
    // A layout that ends on an empty first chunk carries no image: it is
    // refused like trailers that miss the start, so the image is counted and
    // logged with the other refused ones rather than dropped unseen.
    if (!walk.ReachedStart() || length == 0)
        return false;
    imageLength = static_cast<uint32_t>(length);
    return true;
}

bool CImageInfo::AttachChunkData(_ImageInfo* record)
{
    m_chunkImageSize = 0;
    m_chunkRefusal.clear();
    if (!m_chunkAdapter || record == nullptr || record->RawData == 0)
        return false;
    auto* payload = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(record->RawData));
    const uint64_t size = record->RawDataSize;
    uint32_t imageSize = 0;
    if (!FindImageChunk(payload, size, imageSize)) {
        m_chunkRefusal = "block " + std::to_string(record->ImageId) + ": the chunk trailers of its " +
                         std::to_string(size) + " bytes of payload do not lead back to the payload's start";
        return false;
    }
    m_chunkImageSize = imageSize;
    if (!AttachAdapter(payload, size))
        return false;
    if (record->PayloadType == OVRA_PAYLOAD_TYPE_U3V_IMAGE_EXT_CHUNK)
        return LeaderGeometryFits(*record);
    return RewriteFromChunkFeatures(*record);
}

// An image with extended chunk data was described by its leader; the image
// itself is the payload's first chunk, and consumers read line size × size y
// bytes of it.
bool CImageInfo::LeaderGeometryFits(const _ImageInfo& record)
{
    const uint64_t lines = uint64_t(record.LineSize) * record.SizeY;
    if (lines != 0 && lines <= m_chunkImageSize)
        return true;
    m_chunkRefusal = "block " + std::to_string(record.ImageId) + ": an image of " + std::to_string(record.SizeY) +
                     " lines of " + std::to_string(record.LineSize) + " bytes does not fit its " +
                     std::to_string(m_chunkImageSize) + " bytes of image data";
    return false;
}

// The buffer is walked again for every image rather than only moved to the
// new address: another image may carry another chunk layout, and ports bound
// to the old offsets would then read outside the new payload.
bool CImageInfo::AttachAdapter(uint8_t* payload, uint64_t size)
{
    try {
        if (!m_adapterAttached) {
            m_chunkAdapter->DetachBuffer();
            m_chunkAdapter->DetachNodeMap();
            m_chunkNodeMap = m_chunkRootNode ? m_chunkRootNode->GetNodeMap() : nullptr;
            if (m_chunkNodeMap == nullptr)
                return false;
            m_chunkAdapter->AttachNodeMap(m_chunkNodeMap);
            m_adapterAttached = true;
        }
        m_chunkAdapter->AttachBuffer(payload, static_cast<int64_t>(size), nullptr);
        return true;
    } catch (...) {
        m_adapterAttached = false;
        return false;
    }
}

bool CImageInfo::RewriteFromChunkFeatures(_ImageInfo& record)
{
    INode* width = FindReadableChunkNode("ChunkWidth");
    INode* height = FindReadableChunkNode("ChunkHeight");
    INode* offsetX = FindReadableChunkNode("ChunkOffsetX");
    INode* offsetY = FindReadableChunkNode("ChunkOffsetY");
    INode* pixelFormat = FindReadableChunkNode("ChunkPixelFormat");
    INode* linePitch = FindReadableChunkNode("ChunkLinePitch");
    if (linePitch == nullptr)
        linePitch = FindReadableChunkNode("ChunkStrideValue");
    if (!width || !height || !offsetX || !offsetY || !pixelFormat || !linePitch)
        return false;

    int64_t values[6] = {};
    try {
        INode* integers[5] = {width, height, offsetX, offsetY, linePitch};
        for (int i = 0; i < 5; ++i) {
            auto* integer = dynamic_cast<GenApi_3_0::IInteger*>(integers[i]);
            if (integer == nullptr)
                return false;
            values[i] = integer->GetValue();
        }
        auto* enumeration = dynamic_cast<GenApi_3_0::IEnumeration*>(pixelFormat);
        if (enumeration == nullptr)
            return false;
        values[5] = enumeration->GetIntValue();
    } catch (...) {
        return false;
    }
    for (int64_t value : values) {
        if (value < 0 || value > int64_t(UINT32_MAX)) {
            RefuseGeometry(record, values);
            return false;
        }
    }

    // The values come from the camera: they may only describe an image that
    // lies inside the chunk's image data, or consumers would read past it.
    const uint64_t sizeX = uint64_t(values[0]);
    const uint64_t sizeY = uint64_t(values[1]);
    const uint64_t pitch = uint64_t(values[4]);
    const uint32_t pixelType = uint32_t(values[5]);
    const uint64_t bitsPerPixel = BitsPerPixel(pixelType);
    // No bits per pixel, no columns or no lines is no image, whatever pitch
    // and padding come with it.
    if (bitsPerPixel == 0 || sizeX == 0 || sizeY == 0 || pitch * sizeY > m_chunkImageSize ||
        sizeX * bitsPerPixel > 8 * pitch) {
        RefuseGeometry(record, values);
        return false;
    }
    const uint64_t paddingX = (pitch * 8 - sizeX * bitsPerPixel + 7) / 8;
    const uint64_t imageBytes = (sizeX * bitsPerPixel * sizeY + 7) / 8;
    const uint64_t used = imageBytes + paddingX * sizeY;
    // Rounding of a line's partial byte can make the sum exceed the data.
    if (used > m_chunkImageSize) {
        RefuseGeometry(record, values);
        return false;
    }

    record.SizeX = uint32_t(sizeX);
    record.SizeY = uint32_t(sizeY);
    record.OffsetX = uint32_t(values[2]);
    record.OffsetY = uint32_t(values[3]);
    record.PixelType = pixelType;
    record.LineSize = uint32_t(pitch);
    record.PaddingX = uint32_t(paddingX);
    record.PaddingY = uint32_t(m_chunkImageSize - used);
    return true;
}

// values: width, height, offset x, offset y, line pitch, pixel format.
void CImageInfo::RefuseGeometry(const _ImageInfo& record, const int64_t (&values)[6])
{
    m_chunkRefusal = "block " + std::to_string(record.ImageId) + ": chunk data of " + std::to_string(values[0]) +
                     " x " + std::to_string(values[1]) + " pixels at " +
                     std::to_string(BitsPerPixel(uint32_t(values[5]))) + " bits per pixel with a line pitch of " +
                     std::to_string(values[4]) + " describe no image inside its " + std::to_string(m_chunkImageSize) +
                     " bytes of image data";
}

void CImageInfo::ReleaseChunkData()
{
    if (m_chunkAdapter) {
        try {
            if (m_adapterAttached) {
                m_chunkAdapter->DetachBuffer();
                m_chunkAdapter->DetachNodeMap();
            }
        } catch (...) {
            // Nothing to undo: the adapter and the map go next.
        }
        m_adapterAttached = false;
        m_chunkAdapter.reset();
    }
    m_chunkNodeMapRef.reset();
    // Both pointed into the map that is gone now.
    m_chunkNodeMap = nullptr;
    m_chunkRootNode = nullptr;
}

GenApi_3_0::INode* CImageInfo::FindChunkNode(const char* name) const
{
    if (!m_chunkNodeMapRef || m_chunkNodeMapRef->_Ptr == nullptr)
        return nullptr;
    try {
        return m_chunkNodeMapRef->_GetNode(name);
    } catch (...) {
        return nullptr;
    }
}

GenApi_3_0::INode* CImageInfo::FindReadableChunkNode(const char* name) const
{
    INode* node = FindChunkNode(name);
    return IsReadableNode(node) ? node : nullptr;
}

} // namespace ovra
