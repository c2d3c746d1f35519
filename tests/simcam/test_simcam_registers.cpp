// The register map other clients read: the GigE Vision bootstrap registers at
// their standard addresses, every register the library's mandatory-register
// description names, and every register the camera's own description names,
// holding the value that description documents.

#include <pugixml.hpp>

#include "SimCamFixture.h"
#include "TestPaths.h"

namespace ovra::test {
namespace {

// Reads registers over the wire and compares them with what the GigE Vision layout and the XML
// descriptions promise. RegistersOf turns a description into a list of word-aligned areas,
// ReadWhole fetches each with READMEM and reports the first bad status, and Read with ExpectWords
// compares single values through READREG. The helpers share nextId, so successive commands carry
// different ids. Reading needs no claim, while tests whose writes must succeed call Claim first.
constexpr uint16_t kRegistersOk = 0x0000;
constexpr uint16_t kRegistersAccessDenied = 0x8006;

struct SDescribedRegister
{
    std::string name;
    uint32_t address = 0;
    uint32_t length = 0;
    // Such a register has to refuse the read with access denied, so it counts as served when it
    // returns that status.
    bool writeOnly = false;
};

// Registers a description names at a literal address (first entry of an
// indexed one), as whole words.
std::vector<SDescribedRegister> RegistersOf(const std::string& path)
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_file(path.c_str())) << path;
    std::vector<SDescribedRegister> out;
    // Nodes with a pAddress are left out, since their address depends on other nodes and is not a
    // plain number in the file.
    for (const auto& hit : doc.select_nodes("//*[Address and Length and not(pAddress)]")) {
        const pugi::xml_node node = hit.node();
        // Base 0 lets the text choose: a 0x prefix is read as hexadecimal, otherwise decimal
        // unless it starts with a zero.
        const uint32_t address = static_cast<uint32_t>(std::stoul(node.child_value("Address"), nullptr, 0));
        const uint32_t length = static_cast<uint32_t>(std::stoul(node.child_value("Length"), nullptr, 0));
        const uint32_t start = address & ~3u;
        // Widens the register to whole words. Address 0xA082 with length 2 starts at 0xA080, and
        // (4 + 3) & ~3 gives 4 bytes. Without this the READMEM would be unaligned.
        out.push_back({node.attribute("Name").value(), start, (address + length - start + 3) & ~3u,
                       std::string(node.child_value("AccessMode")) == "WO"});
    }
    EXPECT_FALSE(out.empty()) << path;
    return out;
}

struct SExpectedWord
{
    const char* what;
    uint32_t address;
    uint32_t value;
};

class CSimCamRegisters : public CSimCamTest
{
protected:
    // READMEM of a whole register, in pieces a READMEM may carry.
    uint16_t ReadWhole(const SDescribedRegister& r)
    {
        // Pieces of 512 bytes keep every address word-aligned and below the 536-byte limit; 1024
        // bytes take two reads. A length of zero sends nothing and counts as Ok.
        for (uint32_t at = 0; at < r.length; at += 512) {
            auto reply = client.Transact(ReadMem(nextId++, r.address + at, uint16_t(std::min(512u, r.length - at))),
                                         cameraIp);
            // 0xFFFF stands for no answer, distinct from both statuses the callers expect.
            if (!reply)
                return 0xFFFF;
            if (reply->Status() != kRegistersOk)
                return reply->Status();
        }
        return kRegistersOk;
    }

    void ExpectEveryRegisterServed(const std::string& path)
    {
        for (const auto& r : RegistersOf(path))
            EXPECT_EQ(ReadWhole(r), r.writeOnly ? kRegistersAccessDenied : kRegistersOk)
                << r.name << " at 0x" << std::hex << r.address;
    }

    uint32_t Read(uint32_t address)
    {
        auto reply = client.Transact(ReadRegs(nextId++, {address}), cameraIp);
        EXPECT_TRUE(reply && reply->Status() == kRegistersOk) << "0x" << std::hex << address;
        // A missing or short reply yields a conspicuous value instead of a read past its end, so
        // the caller's comparison normally fails as well.
        return reply && reply->bytes.size() >= 12 ? U32(reply->bytes, 8) : 0xDEADBEEFu;
    }

    // N is deduced from the braced list, so callers can pass their table in place without naming a
    // type or a size.
    template <size_t N>
    void ExpectWords(const SExpectedWord (&cases)[N])
    {
        for (const auto& c : cases)
            EXPECT_EQ(Read(c.address), c.value) << c.what;
    }
};

TEST_F(CSimCamRegisters, BootstrapRegistersSitAtTheStandardAddresses)
{
    ExpectWords({
        {"network interfaces", 0x0600, 1},
        {"message channels", 0x0900, 0},
        {"stream channels", 0x0904, 1},
        {"action signals", 0x0908, 0},
        {"tick frequency high", 0x093C, 0},
        {"tick frequency low (1 GHz)", 0x0940, 1000000000u},
        {"persistent IP", 0x064C, 0},
        {"persistent mask", 0x065C, 0},
        {"persistent gateway", 0x066C, 0},
    });

    Claim(client);
    auto reply = client.Transact(WriteRegs(nextId++, {0x064C, 0x0A000005, 0x065C, 0xFFFF0000}), cameraIp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Status(), kRegistersOk);
    EXPECT_EQ(Read(0x064C), 0x0A000005u);
    EXPECT_EQ(Read(0x065C), 0xFFFF0000u);
}

TEST_F(CSimCamRegisters, TimestampLatchCopiesTheCounter)
{
    Claim(client);
    EXPECT_EQ(Read(0x0948), 0u);
    EXPECT_EQ(Read(0x094C), 0u);
    // Writing 2 to the timestamp control register latches the counter into 0x0948 (high word) and
    // 0x094C (low word), which were both zero until now.
    auto reply = client.Transact(WriteRegs(nextId++, {0x0944, 2}), cameraIp);
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->Status(), kRegistersOk);
    // The halves come from two separate commands. They fit together because the latched value
    // stands still while the counter runs on.
    const uint64_t latched = uint64_t(Read(0x0948)) << 32 | Read(0x094C);
    EXPECT_GT(latched, 0u);
    EXPECT_EQ(uint64_t(Read(0x0948)) << 32 | Read(0x094C), latched) << "the value holds until the next latch";
}

TEST_F(CSimCamRegisters, EveryRegisterOfTheMandatoryDescriptionIsServed)
{
    ExpectEveryRegisterServed(test::SourcePath("sdk/xml/GenApi/generic/gigevisionmandatory.xml"));
}

TEST_F(CSimCamRegisters, EveryRegisterOfItsOwnDescriptionIsServedWithItsDocumentedValue)
{
    // Replaces the fixture's camera with one on the default configuration, so that the registers
    // checked below come from the default description.
    OpenCamera(SSimCameraConfig{});
    ExpectEveryRegisterServed(SSimCameraConfig::DefaultDescriptionPath());

    // Float registers are compared by bit pattern: 0x3FC00000 is 1.5 and 0x40100000 is 2.25. The
    // 2-byte temperature 0x0230 fills the upper half of its big-endian word, which gives
    // 0x02300000.
    ExpectWords({
        {"Gain, selector Red", 0xA068, 0x3FC00000u},
        {"Gain, selector Blue (last entry)", 0xA070, 0x40100000u},
        {"DeviceTemperatureRaw (2 bytes)", 0xA080, 0x02300000u},
        {"ExposureTimeBase", 0xA054, 500},
        {"SensorColor", 0xA01C, 1},
        {"ChunkEnable, last selector", 0xA108, 0},
        // 30 Hz asked, and a gigabit link carries 1280 x 1024 Mono8 at 90.
        {"AcquisitionResultingFrameRate (30.0 as float32)", 0xA044, 0x41F00000u},
    });
    // RegistersOf lists just the first entry of an indexed register, so the last table, 0xBC00 to
    // 0xBFFF, is read here separately.
    EXPECT_EQ(ReadWhole({"LUTValueAll, table 3", 0xB000 + 3 * 0x400, 1024}), kRegistersOk) << "every indexed entry";
    // The rate the camera keeps is the camera's to say: a client cannot set it.
    auto refused = client.Transact(WriteRegs(nextId++, {0xA044, 0x42C80000u}), cameraIp);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Status(), kRegistersAccessDenied);
    // 0x42C80000 would be 100.0. Reading 30.0 again shows that the refused write left the register
    // alone.
    ExpectWords({{"AcquisitionResultingFrameRate after a refused write", 0xA044, 0x41F00000u}});
}

// The look-up tables as a LUT editor moves them: the whole selected table as
// one memory area, in pieces of 536 bytes (the most a READMEM/WRITEMEM
// carries), and single entries through LUTIndex/LUTValue.
TEST_F(CSimCamRegisters, LookUpTablesStartAsTheIdentityAndMoveAsWholeAreas)
{
    OpenCamera(SSimCameraConfig{});
    // A table takes 256 entries of 4 bytes, 1024 or 0x400 in all, equal to the stride. The tables
    // therefore lie back to back, and a write that ran too far would hit the next one.
    constexpr uint32_t kTables = 0xB000, kTableStride = 0x400, kEntries = 256, kPiece = 536;
    auto readTable = [&](uint32_t table) {
        TBytes bytes;
        // The 1024 bytes go in two pieces, 536 and then 488.
        for (uint32_t at = 0; at < 4 * kEntries; at += kPiece) {
            const auto count = uint16_t(std::min(kPiece, 4 * kEntries - at));
            auto reply = client.Transact(ReadMem(nextId++, kTables + kTableStride * table + at, count), cameraIp);
            EXPECT_TRUE(reply && reply->Status() == kRegistersOk && reply->bytes.size() == 12u + count);
            // A failed piece is left out, so the result is short and the callers' size or content
            // check catches it.
            if (reply && reply->bytes.size() == 12u + count)
                bytes.insert(bytes.end(), reply->bytes.begin() + 12, reply->bytes.end());
        }
        return bytes;
    };
    for (uint32_t table = 0; table < 4; ++table) {
        const TBytes bytes = readTable(table);
        ASSERT_EQ(bytes.size(), 4u * kEntries) << "table " << table;
        // Steps of 51 sample entries 0, 51, 102, 153, 204 and 255, so both ends are included.
        // Entry 255 has to hold 4080.
        for (uint32_t i = 0; i < kEntries; i += 51)
            EXPECT_EQ(U32(bytes, 4 * i), 16 * i) << "table " << table << ", entry " << i;
    }

    // A descending table written to Green lands there alone, entry for entry.
    Claim(client);
    std::vector<uint32_t> descending(kEntries);
    // Runs from 4080 at entry 0 down to 0 at entry 255, unlike the identity table at every index,
    // so an entry that was not written shows up.
    for (uint32_t i = 0; i < kEntries; ++i)
        descending[i] = 16 * (kEntries - 1 - i);
    const TBytes written = Words(descending);
    for (uint32_t at = 0; at < written.size(); at += kPiece) {
        const TBytes piece(written.begin() + at, written.begin() + std::min<size_t>(at + kPiece, written.size()));
        // Table 2 starts at 0xB800. The piece offset is added as in reading, so the second write
        // begins 536 bytes in.
        auto reply = client.Transact(WriteMem(nextId++, kTables + 2 * kTableStride + at, piece), cameraIp);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->Status(), kRegistersOk);
    }
    EXPECT_EQ(readTable(2), written);
    // Reads one entry by its own address: entry 3 is 16 * (255 - 3) = 4032, which ties the memory
    // area to the single register view.
    EXPECT_EQ(Read(kTables + 2 * kTableStride + 4 * 3), 16u * 252) << "LUTValue at LUTIndex 3";
    EXPECT_EQ(Read(kTables + kTableStride + 4 * 3), 48u) << "the Red table is untouched";
}

} // namespace
} // namespace ovra::test
