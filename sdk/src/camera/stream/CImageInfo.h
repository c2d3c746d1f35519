// CImageInfo: presents one image record (_ImageInfo) to the application and
// reads the chunk data of its payload through the GenICam layer.
//
// The record is not owned: the image queue or the device owns it. The chunk
// node map is loaded from the camera's description and bound to the payload
// by a GigE Vision chunk adapter. No lock: the owning device serialises use.
#ifndef OVRA_CIMAGEINFO_H
#define OVRA_CIMAGEINFO_H

#include "OpticoreRecords.h"
#include "IImageInfo.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GenApi_3_0 {
class CChunkAdapterGEV;
class CNodeMapRef;
struct INode;
struct INodeMap;
} // namespace GenApi_3_0

namespace ovra {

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
    bool Resize(uint32_t pixelType, uint32_t sizeX, uint32_t sizeY, uint32_t paddingX,
                uint32_t paddingY) override;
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
    // chunk node map. GenICam exceptions reach the caller; after a failed load
    // the map is empty and chunk features read as absent.
    void LoadChunkNodeMap(const std::string& source, bool fromFile);
    // Binds the chunk data of the record's payload and, when the chunk
    // features describe an image that fits the payload, rewrites the record's
    // geometry to that image. False leaves the record as it was.
    bool AttachChunkData(_ImageInfo* record);
    // Why the latest AttachChunkData refused the image that the chunk
    // features describe (all of them were there, but no image of that
    // geometry fits the chunk's image data); empty after any other outcome.
    const std::string& GetGeometryRefusal() const { return m_geometryRefusal; }
    void ReleaseChunkData();

    uint32_t GetChunkImageSize() const { return m_chunkImageSize; }

    // Walks a GigE Vision chunk layout back from the end of the payload. True
    // when it lands exactly on the start; firstChunkLength is then the data
    // length of the payload's first chunk (the image).
    static bool WalkChunkLayout(const uint8_t* payload, uint64_t size, uint32_t& firstChunkLength);

private:
    GenApi_3_0::INode* FindChunkNode(const char* name) const;
    GenApi_3_0::INode* FindReadableChunkNode(const char* name) const;
    bool AttachAdapter(uint8_t* payload, uint64_t size);
    bool RewriteFromChunkFeatures(_ImageInfo& record);
    void RefuseGeometry(const _ImageInfo& record, const int64_t (&values)[6]);

    GenApi_3_0::INodeMap* m_chunkNodeMap = nullptr;
    GenApi_3_0::INode* m_chunkRootNode = nullptr;
    std::unique_ptr<GenApi_3_0::CChunkAdapterGEV> m_chunkAdapter;
    std::unique_ptr<GenApi_3_0::CNodeMapRef> m_chunkNodeMapRef;
    _ImageInfo* m_record = nullptr;
    uint32_t m_chunkImageSize = 0;
    std::string m_geometryRefusal;
    bool m_adapterAttached = false;
};

} // namespace ovra

#endif
