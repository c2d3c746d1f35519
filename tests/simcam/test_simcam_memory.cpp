// The description served from camera memory, plain and as a one-entry ZIP,
// the registers it brings along and the optional user memory.

#include <zlib.h>

#include <cstdlib>
#include <sstream>

#include "SimCamFixture.h"

namespace ovra::test {
namespace {

// Fetches the camera's description the way a host does and compares it with the known text. A
// local URL is split into name, address and length, that span is read with READMEM, and a ZIP is
// then unpacked and checked. The ZIP helpers read little-endian fields, unlike the big-endian
// words of the GVCP replies. The remaining tests cover file and custom URLs, the registers a
// description adds, user memory, and opening with a missing or default description file.
struct SLocalUrl
{
    std::string name;
    uint32_t address = 0;
    uint32_t length = 0;
};

SLocalUrl ParseLocal(const std::string& url)
{
    SLocalUrl parsed;
    EXPECT_EQ(url.rfind("local:", 0), 0u) << url;
    const size_t first = url.find(';');
    const size_t second = url.find(';', first + 1);
    // The 6 skips "local:". As an example, "local:A.zip;1F00;2A" gives the name A.zip, the address
    // 0x1F00 and, since both numbers are hexadecimal, the length 42.
    parsed.name = url.substr(6, first - 6);
    parsed.address = uint32_t(std::stoul(url.substr(first + 1, second - first - 1), nullptr, 16));
    parsed.length = uint32_t(std::stoul(url.substr(second + 1), nullptr, 16));
    return parsed;
}

// Reads like a host would: chunks of at most 536 bytes, each rounded up to
// whole words, cut to the length asked for.
TBytes ReadAll(const CGvcpTestClient& client, uint32_t ip, uint32_t address, uint32_t length)
{
    TBytes data;
    uint16_t id = 1000;
    while (data.size() < length) {
        const uint32_t want = std::min<uint32_t>(536, length - uint32_t(data.size()));
        // For a length of 541 the first round reads 536 bytes; the second wants 5, asks for 8 and
        // keeps 5. As 536 is a multiple of 4, later reads keep the alignment of the start address.
        const uint16_t rounded = uint16_t((want + 3) / 4 * 4);
        auto reply = client.Transact(ReadMem(id++, address + uint32_t(data.size()), rounded), ip);
        // A good answer repeats the address in 4 bytes before the data, hence 4 + rounded here and
        // data from offset 12 (8 header + 4 address) below.
        if (!reply || reply->Status() != 0 || reply->Length() != 4 + rounded) {
            ADD_FAILURE() << "READMEM failed at offset " << data.size();
            // The empty result makes the caller's comparison of size or text fail too.
            return {};
        }
        // Padding bytes are left out, because data.size() is also the next read offset and has to
        // end exactly at length.
        data.insert(data.end(), reply->bytes.begin() + 12, reply->bytes.begin() + 12 + want);
    }
    return data;
}

uint32_t Le32(const TBytes& b, size_t off)
{
    // The bytes are promoted to int, so the top one is cast first to keep the shift by 24 out of
    // the sign bit. The bytes 50 4b 03 04 give 0x04034b50.
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | uint32_t(b[off + 3]) << 24;
}
uint16_t Le16(const TBytes& b, size_t off)
{
    return uint16_t(b[off] | b[off + 1] << 8);
}

// Unpacks the single entry of a ZIP archive, checking its CRC and directory.
std::string Unzip(const TBytes& zip, std::string& entryName)
{
    // The smallest one-entry archive holds a 30-byte local header, a 46-byte directory entry and a
    // 22-byte end record, before any names or data.
    EXPECT_GE(zip.size(), 30u + 46 + 22);
    EXPECT_EQ(Le32(zip, 0), 0x04034b50u);
    const uint16_t method = Le16(zip, 8);
    const uint32_t crc = Le32(zip, 14);
    const uint32_t packed = Le32(zip, 18);
    const uint32_t size = Le32(zip, 22);
    const uint16_t nameLen = Le16(zip, 26);
    const uint16_t extraLen = Le16(zip, 28);
    entryName.assign(zip.begin() + 30, zip.begin() + 30 + nameLen);
    // Name and extra field have variable lengths, so the data offset has to be computed from the
    // local header.
    const size_t dataAt = 30u + nameLen + extraLen;
    // Takes the end record to be the last 22 bytes, which holds for an archive without a trailing
    // comment.
    const size_t end = zip.size() - 22;
    EXPECT_EQ(Le32(zip, end), 0x06054b50u);
    EXPECT_EQ(Le16(zip, end + 10), 1) << "exactly one entry";
    EXPECT_EQ(Le32(zip, Le32(zip, end + 16)), 0x02014b50u) << "central directory where the end record says";

    std::string out(size, '\0');
    if (method == 0) {
        EXPECT_EQ(packed, size);
        std::copy_n(zip.begin() + long(dataAt), size, out.begin());
    } else {
        EXPECT_EQ(method, 8);
        z_stream zs{};
        // Negative window bits select raw deflate. ZIP entries carry no zlib header, and inflate
        // would reject the data if it expected one.
        EXPECT_EQ(inflateInit2(&zs, -MAX_WBITS), Z_OK);
        zs.next_in = const_cast<Bytef*>(zip.data() + dataAt);
        zs.avail_in = packed;
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = size;
        // The output buffer has exactly the size the header states, so one call has to reach the
        // end of the stream. A larger entry would not return Z_STREAM_END.
        EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
        inflateEnd(&zs);
    }
    // The CRC covers the unpacked bytes, so this one check serves both the stored and the deflated
    // form.
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(out.data()), uInt(out.size())), crc);
    return out;
}

TEST_F(CSimCamTest, PlainDescriptionIsWhereTheFirstUrlSays)
{
    const SLocalUrl url = ParseLocal(camera->Url(0));
    EXPECT_EQ(url.name, "SimCamTest.xml");
    EXPECT_EQ(url.length, std::string(kSmallDescription).size());
    const TBytes data = ReadAll(client, cameraIp, url.address, url.length);
    EXPECT_EQ(std::string(data.begin(), data.end()), kSmallDescription);
}

TEST_F(CSimCamTest, ZippedDescriptionUnpacksToTheSameText)
{
    struct SCase
    {
        EDescriptionUrl form;
        uint16_t method;
    };
    // Pairs each URL form with the method number expected in the ZIP header: 8 for deflated, 0 for
    // stored.
    for (const SCase c : {SCase{EDescriptionUrl::LocalZipDeflated, 8}, SCase{EDescriptionUrl::LocalZipStored, 0}}) {
        SCOPED_TRACE(c.method);
        auto config = SmallCameraConfig();
        config.firstUrl = c.form;
        OpenCamera(config);
        const SLocalUrl url = ParseLocal(camera->Url(0));
        EXPECT_EQ(url.name, "SimCamTest.zip");
        const TBytes zip = ReadAll(client, cameraIp, url.address, url.length);
        // ReadAll returns nothing on failure, and Unzip reads at fixed offsets, so a wrong size
        // has to end the test here.
        ASSERT_EQ(zip.size(), url.length);
        EXPECT_EQ(Le16(zip, 8), c.method);
        std::string entry;
        EXPECT_EQ(Unzip(zip, entry), kSmallDescription);
        EXPECT_EQ(entry, "SimCamTest.xml");
    }
}

TEST_F(CSimCamTest, SecondUrlAndFileForms)
{
    EXPECT_EQ(ParseLocal(camera->Url(1)).name, "SimCamTest.zip");
    auto config = SmallCameraConfig();
    config.firstUrl = EDescriptionUrl::FileXml;
    config.secondUrl = EDescriptionUrl::FileZip;
    // The path has no extension; the camera adds .xml or .zip according to the form chosen for
    // each URL.
    config.fileUrlPath = "Vendor/SimCam";
    OpenCamera(config);
    EXPECT_EQ(camera->Url(0), "file:Vendor/SimCam.xml");
    EXPECT_EQ(camera->Url(1), "file:Vendor/SimCam.zip");
    ASSERT_TRUE(camera->SetUrl(0, "http://example.invalid/x.xml"));
    auto reply = client.Transact(ReadMem(1, 0x0200, 32), cameraIp);
    ASSERT_TRUE(reply);
    // The URL has 28 characters, which fill bytes 12 to 39 of the reply. The read asks for 32 to
    // stay on whole words.
    EXPECT_EQ(std::string(reply->bytes.begin() + 12, reply->bytes.begin() + 40), "http://example.invalid/x.xml");
}

TEST_F(CSimCamTest, DescriptionRegistersJoinTheRegisterMap)
{
    Claim(client);
    // Set from the camera's side, where the read-only mode does not apply. A client writing the
    // same register is refused further down.
    camera->SetRegister(0x10000, 2448);
    auto reply = client.Transact(ReadRegs(1, {0x10000, 0x10004, 0x10010}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0);
    EXPECT_EQ(U32(reply->bytes, 8), 2448u);
    reply = client.Transact(WriteRegs(2, {0x10004, 640}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0);
    EXPECT_EQ(camera->GetRegister(0x10004), 640u);
    reply = client.Transact(WriteRegs(3, {0x10000, 1}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0x8004) << "declared RO";
    reply = client.Transact(ReadRegs(4, {0x20000, 0x20004}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0x8003) << "an index of unknown range reaches its first entry only";
    // The first register is readable and the second is not, so the error acknowledge still carries
    // the one value read before the failure.
    EXPECT_EQ(reply->Length(), 4u);
    EXPECT_EQ(camera->GetRegister(0x0000), 0x00020000u) << "bootstrap registers are never replaced";
}

TEST_F(CSimCamTest, UserMemoryIsReadableAndWritable)
{
    auto config = SmallCameraConfig();
    config.userMemorySize = 1024;
    OpenCamera(config);
    Claim(client);
    // A WRITEMEM body is the target address followed by the data, here two words for offsets 512
    // to 519.
    TBytes body = Words({config.userMemoryAddress + 512, 0x01020304, 0x05060708});
    auto reply = client.Transact(Command(1, 0x0086, 5, body), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0);
    // Reads offsets 508 to 523, one word more on either side of the write, so the zeros in the
    // expected bytes show that the neighbours were left alone.
    reply = client.Transact(ReadMem(6, config.userMemoryAddress + 508, 16), cameraIp);
    ASSERT_TRUE(reply);
    const TBytes expected = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};
    EXPECT_EQ(TBytes(reply->bytes.begin() + 12, reply->bytes.end()), expected);
    // Covers offsets 1020 to 1027 of 1024 bytes. The first word exists, yet the read is refused.
    reply = client.Transact(ReadMem(7, config.userMemoryAddress + 1020, 8), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), 0x8003) << "past the end of user memory";
}

TEST(SimCamDescription, MissingFileFailsOpenWithTheReason)
{
    SSimCameraConfig config;
    config.descriptionPath = "/nonexistent/OvraSimCam.xml";
    // Construction does not report the missing file. The failure shows when Open is called, and
    // LastError then names the path.
    CSimCamera camera(config);
    EXPECT_FALSE(camera.Open("127.0.0.2"));
    EXPECT_NE(camera.LastError().find("/nonexistent/OvraSimCam.xml"), std::string::npos);
    EXPECT_FALSE(camera.IsOpen());
}

TEST(SimCamDescription, DefaultDescriptionIsTheProjectCamera)
{
    EXPECT_NE(SSimCameraConfig::DefaultDescriptionPath().find("tests/data/genicam/OvraSimCam.xml"), std::string::npos);
    CSimCamera camera;
    ASSERT_TRUE(camera.Open("127.0.0.2")) << camera.LastError();
    EXPECT_EQ(camera.Url(0).rfind("local:OvraSimCam.xml;", 0), 0u) << camera.Url(0);
    EXPECT_FALSE(camera.DescriptionXml().empty());
}

} // namespace
} // namespace ovra::test
