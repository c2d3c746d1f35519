// The bitmap, received-image and image-processing exports, called through
// libOpticore: created bitmaps and their line addresses, a received image
// (the library's image record class over a hand-made record) as its own
// bitmap, copies through ExecuteAlgorithm, and the algorithm registry.
#include "ImageProcApiFixture.h"
#include "OpticoreRecords.h"
#include "PixelFormatCodes.h"

#include "stream/CImageInfo.h"
#include "IImageBitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ovra::test::kMono12Packed;
using ovra::test::kMono1p;
using ovra::test::kMono8;
using ovra::test::kRgb8;

// As integers, addresses can be subtracted to give a byte offset, and one fits the 64-bit RawData
// field of an image record.
uintptr_t AddressOf(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

using CapiImage = ovra::test::CImageProcApiTest;

// Line addresses of packed formats: line n starts n * (bits of the pixels
// plus 8 * padding x) / 8 bytes in, rounded down, so a line of 7.5 bytes
// starts mid-way through the previous line's last byte.
TEST_F(CapiImage, CreatedBitmapGeometryAndLineAddresses)
{
    // One geometry with the sizes and line starts worked out by hand. The number of offsets has to
    // match sizeY for every line to be checked.
    struct Case
    {
        uint32_t pixelType, sizeX, sizeY, paddingX, paddingY;
        uint32_t rawSize, lineSize;
        std::vector<uint32_t> lineOffsets;
    };
    // Second row: 5 pixels of 12 bits are 60 bits, or 7.5 bytes. Lines start at 0, 7.5, 15 and
    // 22.5, rounded down to 0, 7, 15 and 22. Line size rounds up to 8, but four lines take 240
    // bits, so the raw size is 30 and not 32. Padding y adds whole bytes at the end: in the third
    // row four lines of 68 bits are 34 bytes, plus 2 makes 36.
    const Case cases[] = {
        {kMono8, 5, 3, 3, 7, 31, 8, {0, 8, 16}},
        {kMono12Packed, 5, 4, 0, 0, 30, 8, {0, 7, 15, 22}},
        {kMono12Packed, 5, 4, 1, 2, 36, 9, {0, 8, 17, 25}},
        {kMono1p, 10, 3, 0, 0, 4, 2, {0, 1, 2}},
        {kRgb8, 4, 2, 2, 0, 28, 14, {0, 14}},
    };
    // One bitmap goes through all the rows, so each resize after the first replaces an earlier
    // geometry, at times with a smaller one (36 bytes, then 4).
    void* bitmap = NewBitmap();
    EXPECT_EQ(ovra_IImageBitmap_GetRawDataSize(bitmap), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.pixelType << std::dec << " " << c.sizeX << "x" << c.sizeY);
        ASSERT_TRUE(ovra_IImageBitmap_Resize(bitmap, c.pixelType, c.sizeX, c.sizeY, c.paddingX, c.paddingY));
        EXPECT_EQ(ovra_IImageBitmap_GetRawDataSize(bitmap), c.rawSize);
        EXPECT_EQ(ovra_IImageBitmap_GetLineSize(bitmap), c.lineSize);
        uint32_t x = 0, y = 0, type = 0;
        EXPECT_TRUE(ovra_IImageBitmap_GetSize(bitmap, &x, &y));
        EXPECT_EQ(x, c.sizeX);
        EXPECT_EQ(y, c.sizeY);
        EXPECT_TRUE(ovra_IImageBitmap_GetPadding(bitmap, &x, &y));
        EXPECT_EQ(x, c.paddingX);
        EXPECT_EQ(y, c.paddingY);
        EXPECT_TRUE(ovra_IImageBitmap_GetPixelType(bitmap, &type));
        EXPECT_EQ(type, c.pixelType);
        const uint8_t* base = ovra_IImageBitmap_GetRawData(bitmap, 0);
        // Has to hold before the offsets are taken, since they are measured from this address.
        ASSERT_NE(base, nullptr);
        for (uint32_t line = 0; line < c.lineOffsets.size(); ++line)
            EXPECT_EQ(AddressOf(ovra_IImageBitmap_GetRawData(bitmap, line)) - AddressOf(base), c.lineOffsets[line])
                << "line " << line;
        // The whole buffer is ours to write.
        std::memset(ovra_IImageBitmap_GetRawData(bitmap, 0), 0xA5, c.rawSize);
    }
    ovra_IImageBitmap_Reset(bitmap);
    EXPECT_EQ(ovra_IImageBitmap_GetRawDataSize(bitmap), 0u);
    // Starts at 1 so that the zeros below can only come from the call, which still answers true
    // for an empty bitmap.
    uint32_t x = 1, y = 1;
    EXPECT_TRUE(ovra_IImageBitmap_GetSize(bitmap, &x, &y));
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
    // A geometry too large for 32 bits is refused.
    EXPECT_FALSE(ovra_IImageBitmap_Resize(bitmap, kRgb8, 0x10000, 0x10000, 0, 0));
}

TEST_F(CapiImage, CopyThroughExecuteAlgorithm)
{
    void* copier = ovra_IImageProcAPI_GetAlgorithmByName(m_api, "CopyImageBitmap");
    ASSERT_NE(copier, nullptr);
    // The output is left without a geometry: the algorithm has to give it size and pixel type
    // itself.
    void* input = NewBitmap();
    void* output = NewBitmap();
    ASSERT_TRUE(ovra_IImageBitmap_Resize(input, kMono8, 7, 5, 1, 3));
    uint8_t* bytes = ovra_IImageBitmap_GetRawData(input, 0);
    // Lines of 7 pixels and 1 byte of padding, five times, plus 3 bytes at the end: 43 bytes.
    const uint32_t size = ovra_IImageBitmap_GetRawDataSize(input);
    // The padding is filled too. Steps of 7 repeat only after 256 bytes, so the 43 values all
    // differ and a shifted line cannot pass as the right one.
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);

    ASSERT_TRUE(ovra_IImageProcAPI_ExecuteAlgorithm(m_api, copier, input, output, nullptr, nullptr));
    uint32_t x = 0, y = 0, type = 0;
    EXPECT_TRUE(ovra_IImageBitmap_GetSize(output, &x, &y));
    EXPECT_EQ(x, 7u);
    EXPECT_EQ(y, 5u);
    EXPECT_TRUE(ovra_IImageBitmap_GetPixelType(output, &type));
    EXPECT_EQ(type, kMono8);
    // Each line is found by its own address in each bitmap and only its 7 pixel bytes are
    // compared, so the output may be padded differently from the input.
    for (uint32_t line = 0; line < 5; ++line)
        EXPECT_EQ(std::memcmp(ovra_IImageBitmap_GetRawData(output, line), ovra_IImageBitmap_GetRawData(input, line), 7),
                  0)
            << "line " << line;

    // No algorithm, no run; an empty input is declined.
    EXPECT_FALSE(ovra_IImageProcAPI_ExecuteAlgorithm(m_api, nullptr, input, output, nullptr, nullptr));
    // After the reset the same handle describes an empty bitmap, so the refusal comes from the
    // missing image and not from a null handle.
    ovra_IImageBitmap_Reset(input);
    EXPECT_FALSE(ovra_IImageProcAPI_ExecuteAlgorithm(m_api, copier, input, output, nullptr, nullptr));
}

// A bitmap whose every operation throws: stands for any failure deep inside
// the library that no layer below the exports turned into a result.
class CThrowingBitmap : public ovra::IImageBitmap
{
public:
    // Both overloads throw, so it does not matter whether an export reads through the const or the
    // writable one.
    const uint8_t* GetRawData(uint32_t) const override { throw std::runtime_error("GetRawData"); }
    uint8_t* GetRawData(uint32_t) override { throw std::runtime_error("GetRawData"); }
    uint32_t GetRawDataSize() const override { throw std::runtime_error("GetRawDataSize"); }
    uint32_t GetLineSize() const override { throw std::runtime_error("GetLineSize"); }
    bool GetSize(uint32_t&, uint32_t&) const override { throw std::runtime_error("GetSize"); }
    uint32_t GetSizeX() const override { throw std::runtime_error("GetSizeX"); }
    uint32_t GetSizeY() const override { throw std::runtime_error("GetSizeY"); }
    bool GetPadding(uint32_t&, uint32_t&) const override { throw std::runtime_error("GetPadding"); }
    uint32_t GetPaddingX() const override { throw std::runtime_error("GetPaddingX"); }
    uint32_t GetPaddingY() const override { throw std::runtime_error("GetPaddingY"); }
    bool GetPixelType(uint32_t&) const override { throw std::runtime_error("GetPixelType"); }
    bool Resize(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { throw std::runtime_error("Resize"); }
    void Reset() override { throw std::runtime_error("Reset"); }
};

TEST_F(CapiImage, ExceptionsNeverCrossTheBoundary)
{
    CThrowingBitmap throwing;
    // Cast to the interface first, then to void*, as a handle must point at the IImageBitmap part.
    void* bitmap = static_cast<void*>(static_cast<ovra::IImageBitmap*>(&throwing));
    uint32_t x = 3, y = 4;
    // Each kind of result has its neutral value: null for a pointer, 0 for a size, false for a
    // bool.
    EXPECT_EQ(ovra_IImageBitmap_GetRawData(bitmap, 0), nullptr);
    EXPECT_EQ(ovra_IImageBitmap_GetRawDataSize(bitmap), 0u);
    EXPECT_EQ(ovra_IImageBitmap_GetLineSize(bitmap), 0u);
    EXPECT_FALSE(ovra_IImageBitmap_GetSize(bitmap, &x, &y));
    EXPECT_FALSE(ovra_IImageBitmap_GetPixelType(bitmap, &x));
    EXPECT_FALSE(ovra_IImageBitmap_Resize(bitmap, kMono8, 1, 1, 0, 0));
    // There is no result to check. An exception that got out would end the test as failed.
    ovra_IImageBitmap_Reset(bitmap);
    // Thrown inside an algorithm run: the run answers false.
    void* copier = ovra_IImageProcAPI_GetAlgorithmByName(m_api, "copyimagebitmap");
    // A sound output bitmap, so the throwing input is the only reason for the run to fail.
    void* output = NewBitmap();
    EXPECT_FALSE(ovra_IImageProcAPI_ExecuteAlgorithm(m_api, copier, bitmap, output, nullptr, nullptr));
}

// A received image over a record, as a device hands it out.
class CapiReceivedImage : public CapiImage
{
protected:
    void SetUp() override
    {
        // The base must run first: it fetches m_api, which the tests of this class use.
        CapiImage::SetUp();
        // The vector must keep its size from here on, because the record stores its address and a
        // reallocation would leave that address pointing at freed memory.
        m_pixels.resize(6 * 4);
        // The bytes run from 100 to 123, so each one tells its own position.
        for (size_t i = 0; i < m_pixels.size(); ++i)
            m_pixels[i] = static_cast<uint8_t>(100 + i);
        // Everything not set below stays zero, which is where the expected padding of 0 by 0 comes
        // from.
        std::memset(&m_record, 0, sizeof(m_record));
        m_record.ImageId = 77;
        m_record.RawData = static_cast<uint64_t>(AddressOf(m_pixels.data()));
        m_record.PixelType = kMono8;
        // 24 bytes, which is four lines of 6 bytes with no padding.
        m_record.RawDataSize = static_cast<uint32_t>(m_pixels.size());
        m_record.LineSize = 6;
        m_record.HostTimestamp = 123456789;
        m_record.CameraTimestamp = 987654321;
        m_record.SizeX = 6;
        m_record.SizeY = 4;
        m_record.OffsetX = 16;
        m_record.OffsetY = 8;
        m_record.Statistics[OVRA_IMAGEINFO_STAT_MISSING_PACKETS] = 3;
        m_record.PayloadType = OVRA_PAYLOAD_TYPE_IMAGE;
        // The record is complete before the image gets it. Record and pixels are declared above
        // the image, so they are destroyed after it.
        m_image.SetImageRecord(&m_record);
    }

    // Handles are made from the IImageInfo part, the type that the ovra_IImageInfo exports are
    // named after.
    void* Handle() { return static_cast<void*>(static_cast<ovra::IImageInfo*>(&m_image)); }

    std::vector<uint8_t> m_pixels;
    _ImageInfo m_record;
    ovra::CImageInfo m_image;
};

TEST_F(CapiReceivedImage, ImageIsItsOwnBitmap)
{
    // The layout contract: the bitmap part of an image sits at its address.
    ovra::IImageInfo* info = &m_image;
    // Holds only while IImageBitmap is the first base at offset zero. Reordering the bases of the
    // interface would move it and make the two handles differ.
    ASSERT_EQ(static_cast<void*>(static_cast<ovra::IImageBitmap*>(info)), static_cast<void*>(info));
    void* bitmap = nullptr;
    ovra_IImageInfo_GetImageBitmapHandle(Handle(), &bitmap);
    EXPECT_EQ(bitmap, Handle());

    uint32_t x = 0, y = 0, type = 0;
    EXPECT_TRUE(ovra_IImageInfo_GetSize(Handle(), &x, &y));
    EXPECT_EQ(x, 6u);
    EXPECT_EQ(y, 4u);
    // x and y are reused, but the expected pairs change from 6 and 4 to 16 and 8 and then to 0 and
    // 0, so a call that wrote nothing would show.
    EXPECT_TRUE(ovra_IImageInfo_GetOffset(Handle(), &x, &y));
    EXPECT_EQ(x, 16u);
    EXPECT_EQ(y, 8u);
    EXPECT_TRUE(ovra_IImageInfo_GetPadding(Handle(), &x, &y));
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
    EXPECT_TRUE(ovra_IImageInfo_GetPixelType(Handle(), &type));
    EXPECT_EQ(type, kMono8);
    EXPECT_EQ(ovra_IImageInfo_GetImageID(Handle()), 77u);
    EXPECT_EQ(ovra_IImageInfo_GetTimestamp(Handle()), 123456789u);
    EXPECT_EQ(ovra_IImageInfo_GetCameraTimestamp(Handle()), 987654321u);
    EXPECT_EQ(ovra_IImageInfo_GetMissingPackets(Handle()), 3u);
    EXPECT_EQ(ovra_IImageInfo_GetRawDataSize(Handle()), 24u);
    EXPECT_EQ(ovra_IImageInfo_GetLineSize(Handle()), 6u);
    EXPECT_EQ(ovra_IImageInfo_GetRawData(Handle(), 2), m_pixels.data() + 12);
    EXPECT_EQ(ovra_IImageBitmap_GetRawData(bitmap, 3), m_pixels.data() + 18);
    EXPECT_EQ(ovra_IImageBitmap_GetRawDataSize(bitmap), 24u);
    // Without chunk data there are no chunk features.
    EXPECT_EQ(ovra_IImageInfo_GetChunkNode(Handle(), "ChunkWidth"), nullptr);
    // The root is null too, so a caller has to check it before walking the chunk features.
    EXPECT_EQ(ovra_IImageInfo_GetChunkRootNode(Handle()), nullptr);
    EXPECT_FALSE(ovra_IImageInfo_IsReadable(Handle(), "ChunkWidth"));
    EXPECT_FALSE(ovra_IImageInfo_IsReadable(Handle(), nullptr));
}

// The buffer of a received image belongs to its queue: no resize, no reset,
// and DestroyBitmap leaves it alone (the sanitizer build would see a delete).
TEST_F(CapiReceivedImage, ReceivedImageIsNeverResizedOrDestroyed)
{
    void* bitmap = nullptr;
    ovra_IImageInfo_GetImageBitmapHandle(Handle(), &bitmap);
    // Refused although 2 by 2 pixels of 3 bytes need only 12 of the 24 bytes: the answer does not
    // depend on whether the new geometry would fit.
    EXPECT_FALSE(ovra_IImageBitmap_Resize(bitmap, kRgb8, 2, 2, 0, 0));
    ovra_IImageBitmap_Reset(bitmap);
    // Neither this call nor the reset reports a refusal, so the reads below are what shows that
    // size, type, address and pixels are unchanged.
    ovra_IImageProcAPI_DestroyBitmap(m_api, bitmap);
    uint32_t x = 0, y = 0, type = 0;
    EXPECT_TRUE(ovra_IImageBitmap_GetSize(bitmap, &x, &y));
    EXPECT_EQ(x, 6u);
    EXPECT_EQ(y, 4u);
    EXPECT_TRUE(ovra_IImageBitmap_GetPixelType(bitmap, &type));
    EXPECT_EQ(type, kMono8);
    EXPECT_EQ(ovra_IImageBitmap_GetRawData(bitmap, 0), m_pixels.data());
    // The byte at index 5 was filled as 100 + 5.
    EXPECT_EQ(m_pixels[5], 105);

    // ... and it still serves as an algorithm's input, without a copy first.
    void* copier = ovra_IImageProcAPI_GetAlgorithmByName(m_api, "copyimagebitmap");
    void* output = NewBitmap();
    ASSERT_TRUE(ovra_IImageProcAPI_ExecuteAlgorithm(m_api, copier, bitmap, output, nullptr, nullptr));
    // The output has no padding either, so its 24 bytes can be compared with the pixels in one go.
    ASSERT_EQ(ovra_IImageBitmap_GetRawDataSize(output), 24u);
    EXPECT_EQ(std::memcmp(ovra_IImageBitmap_GetRawData(output, 0), m_pixels.data(), 24), 0);
    // A received image cannot take an algorithm's output.
    EXPECT_FALSE(ovra_IImageProcAPI_ExecuteAlgorithm(m_api, copier, output, bitmap, nullptr, nullptr));
}

TEST_F(CapiImage, RegistryLookups)
{
    const uint32_t count = ovra_IImageProcAPI_GetAlgorithmCount(m_api);
    // The loop below would pass without checking anything on an empty registry.
    ASSERT_GT(count, 0u);
    void** all = nullptr;
    uint32_t listed = 0;
    ovra_IImageProcAPI_GetAllAlgorithms(m_api, &all, &listed);
    // Also keeps the loop inside the list, since it runs up to count and not up to listed.
    ASSERT_EQ(listed, count);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(all[i], ovra_IImageProcAPI_GetAlgorithmByIndex(m_api, i)) << i;
    // The first index past the end and the largest possible one both answer null.
    EXPECT_EQ(ovra_IImageProcAPI_GetAlgorithmByIndex(m_api, count), nullptr);
    EXPECT_EQ(ovra_IImageProcAPI_GetAlgorithmByIndex(m_api, UINT32_MAX), nullptr);
    // Same length: the same storage again.
    void** again = nullptr;
    ovra_IImageProcAPI_GetAllAlgorithms(m_api, &again, &listed);
    EXPECT_EQ(again, all);

    // The query is lowered and compared with the names as registered: a
    // mixed-case name is found only through its lower-case alias.
    struct Case
    {
        // The name as the caller spells it. It may be null.
        const char* query;
        // The name the algorithm itself reports, which can differ from the query; null means that
        // nothing is found.
        const char* found;
    };
    // "CopyImageBitmap" is lowered and matches the registered "copyimagebitmap" directly.
    // "SimpleDemosaicBilinear" is lowered too and no longer equals its own registered name, so its
    // alias has to answer.
    const Case cases[] = {
        {"SimpleDemosaicBilinear", "SimpleDemosaicBilinear"},
        {"SIMPLEDEMOSAICBILINEAR", "SimpleDemosaicBilinear"},
        {"demosaicbilinear", "SimpleDemosaicBilinear"},
        {"DemosaicBilinear", "SimpleDemosaicBilinear"},
        {"CopyImageBitmap", "copyimagebitmap"},
        {"FILESAVE", "filesave"},
        {"nope", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        void* algorithm = ovra_IImageProcAPI_GetAlgorithmByName(m_api, c.query);
        // Gives the failure messages a readable text for the null query as well.
        const char* shown = c.query ? c.query : "(null)";
        // A row that expects nothing ends here, because there is no algorithm whose name could be
        // compared.
        if (c.found == nullptr) {
            EXPECT_EQ(algorithm, nullptr) << shown;
            continue;
        }
        ASSERT_NE(algorithm, nullptr) << shown;
        EXPECT_STREQ(ovra_IAlgorithm_GetName(algorithm), c.found) << shown;
    }

    void* copier = ovra_IImageProcAPI_GetAlgorithmByName(m_api, "copyimagebitmap");
    // The description keeps the mixed-case spelling, while the name is all lower case.
    EXPECT_STREQ(ovra_IAlgorithm_GetDescription(copier), "CopyImageBitmap");
    EXPECT_EQ(ovra_IAlgorithm_GetClass(copier), 5);
    EXPECT_EQ(ovra_IAlgorithm_GetClass(ovra_IImageProcAPI_GetAlgorithmByName(m_api, "demosaicbilinear")), 4);
}

TEST_F(CapiImage, SseSwitchReachesEveryAlgorithm)
{
    // Algorithm 0 stands for the rest; the others are not looked at.
    void* algorithm = ovra_IImageProcAPI_GetAlgorithmByIndex(m_api, 0);
    ovra_IImageProcAPI_SetUsingSSE(m_api, false);
    EXPECT_FALSE(ovra_IImageProcAPI_IsUsingSSE(m_api));
    EXPECT_FALSE(ovra_IAlgorithm_IsUsingSSE(algorithm));
    ovra_IImageProcAPI_SetUsingSSE(m_api, true);
    EXPECT_TRUE(ovra_IImageProcAPI_IsUsingSSE(m_api));
    EXPECT_TRUE(ovra_IAlgorithm_IsUsingSSE(algorithm));
    // The switch of a single algorithm can be turned off on its own after the API has set it.
    ovra_IAlgorithm_SetUsingSSE(algorithm, false);
    EXPECT_FALSE(ovra_IAlgorithm_IsUsingSSE(algorithm));
    // The API is started once per suite, so the setting would stay for later tests. This leaves
    // algorithm 0 switched on, like the API.
    ovra_IAlgorithm_SetUsingSSE(algorithm, true);
}

// Null handles and null out-parameters: neutral answers, nothing created
// that the caller could not destroy, no crash.
TEST_F(CapiImage, NullHandlesAnswerNeutralValues)
{
    EXPECT_EQ(ovra_IImageBitmap_GetRawData(nullptr, 0), nullptr);
    EXPECT_EQ(ovra_IImageBitmap_GetRawDataSize(nullptr), 0u);
    EXPECT_FALSE(ovra_IImageBitmap_Resize(nullptr, kMono8, 1, 1, 0, 0));
    ovra_IImageBitmap_Reset(nullptr);
    EXPECT_EQ(ovra_IImageInfo_GetImageID(nullptr), 0u);
    // Its own address serves as a handy non-null value. Null afterwards proves that the export
    // cleared the pointer instead of leaving it alone.
    void* bitmap = &bitmap;
    ovra_IImageInfo_GetImageBitmapHandle(nullptr, &bitmap);
    EXPECT_EQ(bitmap, nullptr);

    EXPECT_EQ(ovra_IImageProcAPI_GetAlgorithmCount(nullptr), 0u);
    EXPECT_EQ(ovra_IImageProcAPI_GetAlgorithmByName(nullptr, "filesave"), nullptr);
    EXPECT_FALSE(ovra_IImageProcAPI_ExecuteAlgorithm(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // Set again, because the call before has just made it null.
    bitmap = &bitmap;
    ovra_IImageProcAPI_CreateBitmap(nullptr, &bitmap);
    EXPECT_EQ(bitmap, nullptr);
    // With nowhere to put the handle there is nothing to check but the return. The same goes for
    // destroying a null bitmap.
    ovra_IImageProcAPI_CreateBitmap(m_api, nullptr);
    ovra_IImageProcAPI_DestroyBitmap(m_api, nullptr);
    void** list = nullptr;
    // Starts at 9 for the same reason, so that the 0 below must have been written.
    uint32_t count = 9;
    ovra_IImageProcAPI_GetAllAlgorithms(nullptr, &list, &count);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0u);

    ASSERT_NE(ovra_IAlgorithm_GetName(nullptr), nullptr);
    EXPECT_STREQ(ovra_IAlgorithm_GetName(nullptr), "");
    void* params = &params;
    // Answers false and clears the pointer as well, so a caller that looks at only one of the two
    // still notices.
    EXPECT_FALSE(ovra_IAlgorithm_CreateParams(nullptr, &params));
    EXPECT_EQ(params, nullptr);
    // Here the algorithm is real and only the out-parameter is null, so this refusal does not come
    // from the handle.
    EXPECT_FALSE(ovra_IAlgorithm_CreateParams(ovra_IImageProcAPI_GetAlgorithmByName(m_api, "average"), nullptr));
    EXPECT_FALSE(ovra_IAlgorithm_DestroyResults(nullptr, nullptr));
}

} // namespace
