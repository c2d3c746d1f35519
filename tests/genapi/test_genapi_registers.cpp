// Register nodes: byte order, sign, lengths, bit fields with read-modify-write,
// float and string registers, address composition.
#include "Fixture.h"

#include <cstring>

using namespace GenApi;
using ovra_test::CMapFixture;

namespace {

// The bytes stand in address order, as they lie in the port's memory, so the same value has a
// different list for each byte order.
struct SIntCase
{
    const char* node;
    int64_t address;
    std::vector<uint8_t> bytes;
    int64_t value;
};

class RegisterTest : public CMapFixture
{
protected:
    void SetUp() override { Load("registers.xml"); }
};

TEST_F(RegisterTest, IntRegDecodesAndEncodesByteOrderAndSign)
{
    // A case is checked in both directions. For S16BE the bytes FF FE read as 0xFFFE, which is -2
    // in 16 signed bits; U16LE with FF FF stays 65535, as it has no sign.
    const SIntCase cases[] = {
        {"U16LE", 0x100, {0x34, 0x12}, 0x1234},
        {"U16LE", 0x100, {0xFF, 0xFF}, 0xFFFF},
        {"S16BE", 0x110, {0xFF, 0xFE}, -2},
        {"S16BE", 0x110, {0x7F, 0xFF}, 32767},
        {"U32BE", 0x120, {0x12, 0x34, 0x56, 0x78}, 0x12345678},
        {"S64LE", 0x130, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -2},
        {"U8", 0x140, {0xAB}, 0xAB},
    };
    for (const SIntCase& c : cases) {
        SCOPED_TRACE(c.node);
        CIntegerPtr node = Node(c.node);
        m_port.Poke(c.address, c.bytes);
        // The poke bypasses the map, and two nodes appear twice in the table, so without this the
        // second case could get the first one's cached value.
        m_map._InvalidateNodes();
        EXPECT_EQ(node->GetValue(), c.value);
        // Zeroed first, so the bytes compared below can only come from SetValue.
        m_port.Poke(c.address, std::vector<uint8_t>(c.bytes.size(), 0));
        node->SetValue(c.value);
        EXPECT_EQ(m_port.Peek(c.address, c.bytes.size()), c.bytes);
    }
}

TEST_F(RegisterTest, IntRegLimitsFollowLengthAndSign)
{
    CIntegerPtr u16 = Node("U16LE");
    CIntegerPtr s16 = Node("S16BE");
    EXPECT_EQ(u16->GetMin(), 0);
    EXPECT_EQ(u16->GetMax(), 65535);
    EXPECT_EQ(s16->GetMin(), -32768);
    EXPECT_EQ(s16->GetMax(), 32767);
    // One past each limit: 65536 needs a 17th bit, and -32769 lies just below the signed 16-bit
    // range. The write must throw rather than cut the value down.
    EXPECT_THROW(u16->SetValue(65536), GenICam::OutOfRangeException);
    EXPECT_THROW(s16->SetValue(-32769), GenICam::OutOfRangeException);
}

TEST_F(RegisterTest, MaskedFieldsKeepTheOtherBits)
{
    CIntegerPtr fieldBE = Node("FieldBE");
    CIntegerPtr flagBE = Node("FlagBE");
    CIntegerPtr fieldLE = Node("FieldLE");
    // BigEndian LSB 31 / MSB 16 is the low half-word; Bit 0 is the top bit.
    m_port.PokeBE32(0x200, 0x8000ABCD);
    EXPECT_EQ(fieldBE->GetValue(), 0xABCD);
    EXPECT_EQ(flagBE->GetValue(), 1);
    // Only the low half-word may change: 0x8000ABCD becomes 0x80001234, with the flag in the top
    // bit kept.
    fieldBE->SetValue(0x1234);
    EXPECT_EQ(m_port.Peek(0x200, 4), (std::vector<uint8_t>{0x80, 0x00, 0x12, 0x34}));
    flagBE->SetValue(0);
    EXPECT_EQ(m_port.Peek(0x200, 4), (std::vector<uint8_t>{0x00, 0x00, 0x12, 0x34}));
    EXPECT_EQ(fieldBE->GetValue(), 0x1234) << "a write through one field is seen by the other";
    EXPECT_EQ(fieldBE->GetMax(), 0xFFFF);

    // LittleEndian bits 4..11, signed.
    m_port.PokeLE32(0x210, 0xF00F0F8F);
    EXPECT_EQ(fieldLE->GetValue(), -8); // 0xF8 as 8-bit signed
    EXPECT_EQ(fieldLE->GetMin(), -128);
    // 0x12 shifted to bit 4 is 0x120. With bits 4 to 11 cleared, 0xF00F0F8F is 0xF00F000F, and
    // together they make 0xF00F012F, stored low byte first.
    fieldLE->SetValue(0x12);
    EXPECT_EQ(m_port.Peek(0x210, 4), (std::vector<uint8_t>{0x2F, 0x01, 0x0F, 0xF0}));
}

TEST_F(RegisterTest, StructEntriesShareTheirRegister)
{
    CIntegerPtr low = Node("StructLow");
    CIntegerPtr high = Node("StructHigh");
    m_port.PokeLE32(0x220, 0xAA0000BB);
    EXPECT_EQ(low->GetValue(), 0xBB);
    EXPECT_EQ(high->GetValue(), 0xAA);
    // Writes the top byte alone: 0xAA0000BB becomes 0x110000BB, so the low entry still reads 0xBB.
    high->SetValue(0x11);
    EXPECT_EQ(low->GetValue(), 0xBB);
    EXPECT_EQ(m_port.Peek(0x220, 4), (std::vector<uint8_t>{0xBB, 0x00, 0x00, 0x11}));
    // An entry also answers as a register, and its address is that of the struct it belongs to.
    CRegisterPtr reg = Node("StructLow");
    EXPECT_EQ(reg->GetAddress(), 0x220);
}

TEST_F(RegisterTest, FloatRegistersSingleAndDouble)
{
    CFloatPtr f32 = Node("F32LE");
    CFloatPtr f64 = Node("F64BE");
    f32->SetValue(0.1);
    // Exact comparison works here, since widening a float to double loses nothing. The nearest
    // float to 0.1 is 0x3DCCCCCD, which gives the bytes below in little-endian order.
    EXPECT_EQ(f32->GetValue(), static_cast<double>(0.1f)) << "a float32 register rounds to single precision";
    EXPECT_EQ(m_port.Peek(0x300, 4), (std::vector<uint8_t>{0xCD, 0xCC, 0xCC, 0x3D}));
    f64->SetValue(-2.5);
    EXPECT_EQ(m_port.Peek(0x310, 8), (std::vector<uint8_t>{0xC0, 0x04, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(f64->GetValue(), -2.5);
}

TEST_F(RegisterTest, StringRegisterPadsAndStopsAtNul)
{
    CStringPtr text = Node("Text");
    text->SetValue("abc");
    // The rest of the register is filled with zeros, so nothing of a longer earlier text would
    // remain.
    EXPECT_EQ(m_port.Peek(0x400, 8), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 0, 0, 0}));
    EXPECT_EQ(text->GetValue(), "abc");
    text->SetValue("12345678"); // exactly the length: no terminator needed
    EXPECT_EQ(text->GetValue(), "12345678");
    EXPECT_THROW(text->SetValue("123456789"), GenICam::OutOfRangeException);
    EXPECT_EQ(text->GetMaxLength(), 8);
}

TEST_F(RegisterTest, RawRegisterRefusesOtherLengths)
{
    CRegisterPtr block = Node("Block");
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    block->Set(bytes, 6);
    uint8_t back[6] = {};
    block->Get(back, 6);
    EXPECT_EQ(0, std::memcmp(bytes, back, 6));
    // A shorter length is refused like a longer one, even though the buffer has room.
    EXPECT_THROW(block->Get(back, 4), GenICam::OutOfRangeException);
    // The length must be checked before the data is touched, as the array holds only six bytes.
    EXPECT_THROW(block->Set(bytes, 7), GenICam::OutOfRangeException);
}

TEST_F(RegisterTest, AddressSumsConstantFormulaAndIndex)
{
    CRegisterPtr indexed = Node("Indexed");
    CIntegerPtr index = Node("Index");
    EXPECT_EQ(indexed->GetAddress(), 0x610);
    index->SetValue(3);
    // Moving the index to 3 shifts the address by 12 bytes, from 0x610 to 0x61C. The address
    // therefore has to follow the index and cannot be fixed at load.
    EXPECT_EQ(indexed->GetAddress(), 0x61C);
    m_port.PokeLE32(0x61C, 77);
    EXPECT_EQ(CIntegerPtr(indexed)->GetValue(), 77);
}

TEST(RegisterLoad, LengthsTheKindCannotHoldAreRefusedAtLoad)
{
    // In order: nine bytes exceed a 64-bit integer, a float is four or eight bytes, a register
    // cannot be empty, a masked register needs its bits named, and a register needs a port. The
    // last two have a valid length and fail for what they leave out.
    const char* bad[] = {
        "<IntReg "
        "Name='X'><Address>0</Address><Length>9</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>",
        "<FloatReg "
        "Name='X'><Address>0</Address><Length>2</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>",
        "<Register "
        "Name='X'><Address>0</Address><Length>0</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>",
        "<MaskedIntReg "
        "Name='X'><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></"
        "MaskedIntReg>",
        "<IntReg Name='X'><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode></IntReg>",
    };
    for (const char* node : bad) {
        SCOPED_TRACE(node);
        const std::string xml = std::string("<RegisterDescription><Category Name='Root'/><Port Name='Device'/>") +
                                node + "</RegisterDescription>";
        CNodeMapRef map;
        EXPECT_THROW(map._LoadXMLFromString(xml), GenICam::GenericException);
        // A failed load must leave the reference empty, not holding a half-built map.
        EXPECT_EQ(map._Ptr, nullptr);
    }
}

} // namespace
