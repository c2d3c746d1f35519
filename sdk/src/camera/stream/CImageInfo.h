// CImageInfo: presents one image record (_ImageInfo) to the application and
// reads the chunk data of its payload through the GenICam layer.
//
// The record is not owned: the image queue or the device owns it. The chunk
// node map is loaded from the camera's description and bound to the payload
// by the chunk adapter of the camera's transport (GigE Vision trailers are
// big-endian, USB3 Vision trailers little-endian). No lock: the owning
// device serialises use.
#ifndef OVRA_CIMAGEINFO_H
#define OVRA_CIMAGEINFO_H

#include "OpticoreRecords.h"
#include "IImageInfo.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GenApi_3_0 {
class CChunkAdapter;
class CNodeMapRef;
struct INode;
struct INodeMap;
} // namespace GenApi_3_0

namespace ovra {

// Byte order of the chunk trailers: the camera's transport decides it.
enum class EChunkLayout { GigEVision, USB3Vision };

class CImageInfo : public IImageInfo
{
public:
    CImageInfo();
    ~CImageInfo() override;
    CImageInfo(const CImageInfo&) = delete;
    CImageInfo& operator=(const CImageInfo&) = delete;

    // ---- IImageBitmap ------------------------------------------------------
    const uint8_t* GetRawData(uint32_t line) const override;
    uint8_t* GetRawData(uint32_t line) override;
    uint32_t GetRawDataSize() const override;
    uint32_t GetLineSize() const override;
    bool GetSize(uint32_t& x, uint32_t& y) const override;
    uint32_t GetSizeX() const override;
    uint32_t GetSizeY() const override;
    bool GetPadding(uint32_t& x, uint32_t& y) const override;
    uint32_t GetPaddingX() const override;
    uint32_t GetPaddingY() const override;
    bool GetPixelType(uint32_t& pixelType) const override;
    // An image's buffer belongs to its queue: never resized or reset here.
    bool Resize(uint32_t pixelType, uint32_t sizeX, uint32_t sizeY, uint32_t paddingX, uint32_t paddingY) override;
    void Reset() override;

    // ---- IImageInfo ----------------------------------------------------------
    bool GetOffset(uint32_t& x, uint32_t& y) const override;
    uint64_t GetTimestamp() const override;
    uint64_t GetCameraTimestamp() const override;
    uint32_t GetImageID() const override;
    uint32_t GetMissingPackets() const override;
    const void* GetImageStatistics() const override;
    INodeInterface GetChunkNode(const std::string& featureName) override;
    INodeInterface GetChunkNode(const std::string& featureName) const override;
    INodeInterface GetChunkRootNode() const override;
    bool IsReadable(const std::string& featureName) const override;

    // ---- used by the device --------------------------------------------------
    void SetImageRecord(_ImageInfo* record);
    _ImageInfo* GetImageRecord() const { return m_record; }
    void ClearImageRecord() { m_record = nullptr; }
    // Forces a full attach for the next image (acquisition starts).
    void ResetChunkAttachment() { m_adapterAttached = false; }
    // Loads the camera's description (a file name, or the XML text) as the
    // chunk node map, read through the adapter for the given trailer layout.
    // GenICam exceptions reach the caller; after a failed load the map is
    // empty and chunk features read as absent.
    void LoadChunkNodeMap(const std::string& source, bool fromFile, EChunkLayout layout = EChunkLayout::GigEVision);
    // Binds the chunk data of the record's payload. A chunk-only payload
    // (GigE Vision 4, USB3 Vision 0x4000) carries its image in the first
    // chunk: when the chunk features describe an image that fits it, the
    // record's geometry is rewritten to that image. An image with extended
    // chunk data (USB3 Vision 0x4001) keeps its leader's geometry, which must
    // fit the first chunk. False leaves the record as it was.
    bool AttachChunkData(_ImageInfo* record);
    // Why the latest AttachChunkData refused the image: its chunk trailers do
    // not walk back to the payload's start, or no image of the geometry the
    // chunk features (or the leader) describe fits the chunk's image data.
    // Empty after any other outcome.
    const std::string& GetChunkRefusal() const { return m_chunkRefusal; }
    void ReleaseChunkData();

    uint32_t GetChunkImageSize() const { return m_chunkImageSize; }

    // Payload types whose payload is a chunk layout.
    static bool IsChunkPayload(uint16_t payloadType);

private:
    // True when the payload is a chunk layout in this camera's trailer byte
    // order whose first chunk (the image data) is not empty; imageLength is
    // then that chunk's length.
    bool FindImageChunk(const uint8_t* payload, uint64_t size, uint32_t& imageLength) const;
    GenApi_3_0::INode* FindChunkNode(const char* name) const;
    GenApi_3_0::INode* FindReadableChunkNode(const char* name) const;
    bool AttachAdapter(uint8_t* payload, uint64_t size);
    bool RewriteFromChunkFeatures(_ImageInfo& record);
    bool LeaderGeometryFits(const _ImageInfo& record);
    void RefuseGeometry(const _ImageInfo& record, const int64_t (&values)[6]);

    GenApi_3_0::INodeMap* m_chunkNodeMap = nullptr;
    GenApi_3_0::INode* m_chunkRootNode = nullptr;
    std::unique_ptr<GenApi_3_0::CChunkAdapter> m_chunkAdapter;
    std::unique_ptr<GenApi_3_0::CNodeMapRef> m_chunkNodeMapRef;
    _ImageInfo* m_record = nullptr;
    uint32_t m_chunkImageSize = 0;
    std::string m_chunkRefusal;
    EChunkLayout m_layout = EChunkLayout::GigEVision;
    bool m_adapterAttached = false;
};

} // namespace ovra

#endif
