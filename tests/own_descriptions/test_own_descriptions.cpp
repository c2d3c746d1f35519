// The library's own GenICam descriptions load exactly as the library loads
// them (from "$(OPTICORE_GENICAM_ROOT_V3_0)/xml/..." through the factory), and
// every feature reaches its register at the right address, width, byte order
// and access mode over a memory port.
#include "INodeInterface.h"
#include "MemoryPort.h"

#include "GenApi/INode.h"
#include "GenApi/NodeMapFactory.h"
#include "GenApi/NodeMapRef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using ovra::INodeInterface;
using ovra_test::CMemoryPort;

// The kind picks the Check method that runs for a row in EveryFeatureRoundTrips. That switch has
// no default branch, so a new kind without a case there would be skipped silently.
enum Kind { kInteger, kBoolean, kString, kCommand, kEnumeration };
// The byte order also decides how msb and lsb are counted. kNoRegister marks features with no
// address at all; their checks must not touch Register or SetRegister.
enum Endian { kLE, kBE, kNoRegister };
// CheckInteger, CheckBoolean and CheckString treat anything other than kRW as read-only and expect
// writes to be refused. kWO appears on command rows alone, and CheckCommand does not look at it.
enum Access { kRO, kWO, kRW };

// One feature: its register (address, byte length, byte order), its access,
// for bit fields the bit range in the register's own numbering (-1: whole
// register), a test value, and whether every read must reach the port.
struct Feature
{
    const char* name;
    Kind kind;
    // Byte offset into the test port, or -1 together with length 0 when the endian is kNoRegister.
    int64_t address;
    int length;
    Endian endian;
    Access access;
    // In big-endian rows bit 0 is the most significant, so msb is not greater than lsb: 0 to 15 is
    // the upper half of a 4-byte register. Little-endian numbering would run the other way, with
    // msb the larger.
    int msb;
    int lsb;
    // For integers this is the value written through the node, so it must lie within the feature's
    // own limits and increment; the read test derives others from it by flipping low bits. For
    // commands it is what executing must leave in the register. Boolean and string checks ignore
    // it.
    int64_t value;
    // Consulted by the integer and boolean checks only: they change the port behind the map's back
    // and require the next read to see it.
    bool noCache;
};

// The counter value has eight different bytes, so a swapped byte order or a short read cannot pass
// by accident. The addresses are one apart while the registers are 8 bytes long, so they overlap
// in the port's flat memory; this works because each check refills the port before it looks at its
// own register.
const Feature kGevFeatures[] = {
    {"CounterMissingPackets", kInteger, 0xC001, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"CounterPacketResends", kInteger, 0xC002, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"CounterLostPackets", kInteger, 0xC003, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"CounterLostBlocks", kInteger, 0xC004, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"CounterIgnoredPackets", kInteger, 0xC005, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"CounterIncompleteImages", kInteger, 0xC006, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"PacketResendSupported", kBoolean, 0xC017, 8, kLE, kRO, -1, -1, 0, true},
    {"StatisticsReset", kCommand, 0xC666, 4, kLE, kWO, -1, -1, 1, false},
};

const Feature kU3vFeatures[] = {
    {"CounterLeadersReceived", kInteger, 0xC003, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"CounterPayloadsCompleted", kInteger, 0xC004, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"CounterFramesCompleted", kInteger, 0xC005, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"CounterStreamResyncs", kInteger, 0xC001, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"StatisticsReset", kCommand, 0xC666, 4, kLE, kWO, -1, -1, 1, false},
};

// 0xe5f60718 has its top bit set, so a 32-bit register that was sign-extended on reading would
// come back negative and fail the comparison.
const Feature kApiFeatures[] = {
    {"FrameBufferCount", kInteger, 0xD001, 4, kLE, kRW, -1, -1, 0x15, false},
    {"GenICamXMLLocation", kEnumeration, 0xD100, 4, kLE, kRW, -1, -1, 1, false},
    {"GenICamXMLFile", kString, 0xD101, 4096, kLE, kRW, -1, -1, 0, false},
    {"ApiReservedFlag", kBoolean, 0xD0B6, 4, kLE, kRW, -1, -1, 0, false},
    {"StreamPortRangeEnable", kBoolean, 0xD0B1, 4, kLE, kRW, -1, -1, 0, false},
    {"StreamPortRangeFirst", kInteger, 0xD0B2, 4, kLE, kRW, -1, -1, 0x15, false},
    {"StreamPortRangeLast", kInteger, 0xD0B3, 4, kLE, kRW, -1, -1, 0x15, false},
    {"StreamPortRangeApply", kCommand, 0xD0B5, 4, kLE, kWO, -1, -1, 1, false},
    {"StreamPort", kInteger, 0xD0B4, 4, kLE, kRO, -1, -1, 0xe5f60718, true},
    {"MaxImageSize", kInteger, 0xA001, 4, kLE, kRW, -1, -1, 0xe5f60718, true},
    {"PacketResendEnable", kBoolean, 0xB001, 4, kLE, kRW, -1, -1, 0, true},
    {"AcceptIncompleteImage", kBoolean, 0xB002, 4, kLE, kRW, -1, -1, 0, true},
    {"PacketResendResponseTimeout", kInteger, 0xB004, 4, kLE, kRW, -1, -1, 0xe5f60718, true},
    {"MaxResendPacketRetry", kInteger, 0xB005, 4, kLE, kRW, -1, -1, 0xe5f60718, true},
    {"MaxMissingPacketWaiting", kInteger, 0xB006, 4, kLE, kRW, -1, -1, 0xe5f60718, true},
    {"MaxNextPacketWaiting", kInteger, 0xB007, 4, kLE, kRW, -1, -1, 0xe5f60718, true},
    {"MaxMissingPacketsCount", kInteger, 0xB008, 4, kLE, kRW, -1, -1, 0xe5f60718, true},
    {"MaxNewImagesPending", kInteger, 0xB009, 4, kLE, kRW, -1, -1, 0x14, true},
    {"MaxNewPacketsPending", kInteger, 0xB00A, 4, kLE, kRW, -1, -1, 0xe5f60718, true},
    {"MaxIncompletePackets", kInteger, 0xB00B, 4, kLE, kRW, -1, -1, 0xe5f60718, true},
    {"DriverParametersRestoreDefaults", kCommand, 0xB777, 4, kLE, kWO, -1, -1, 1, false},
    {"CounterMissingPackets", kInteger, 0xB101, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"CounterPacketResends", kInteger, 0xB102, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"CounterLostPackets", kInteger, 0xB103, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"CounterLostBlocks", kInteger, 0xB104, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"CounterIgnoredPackets", kInteger, 0xB105, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"CounterIncompleteImages", kInteger, 0xB106, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"PacketsAllDevicesTotal", kInteger, 0xB181, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"PacketsUnknownDeviceTotal", kInteger, 0xB182, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"PacketsAllDevicesLeader", kInteger, 0xB183, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"PacketsAllDevicesPayload", kInteger, 0xB184, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"PacketsAllDevicesTrailer", kInteger, 0xB185, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"PacketsAllDevicesUnknown", kInteger, 0xB186, 8, kLE, kRO, -1, -1, 0x102030405060708, true},
    {"DriverCountersReset", kCommand, 0xB666, 4, kLE, kWO, -1, -1, 1, false},
};

// Several rows share one register, such as the seven flags at 0x0934 and the two commands at
// 0x0944, which are told apart by bit range or by written value. The packet size uses 0x5dc, which
// is 1500, because the write must respect the limits 576 to 9000 and the increment of 4. The last
// three rows have no register.
const Feature kMandatoryFeatures[] = {
    {"DeviceVendorName", kString, 0x0048, 32, kBE, kRO, -1, -1, 0, false},
    {"DeviceModelName", kString, 0x0068, 32, kBE, kRO, -1, -1, 0, false},
    {"DeviceVersion", kString, 0x0088, 32, kBE, kRO, -1, -1, 0, false},
    {"DeviceManufacturerInfo", kString, 0x00A8, 48, kBE, kRO, -1, -1, 0, false},
    {"DeviceSerialNumber", kString, 0x00D8, 16, kBE, kRO, -1, -1, 0, false},
    {"DeviceUserID", kString, 0x00E8, 16, kBE, kRW, -1, -1, 0, false},
    {"GevVersionMajor", kInteger, 0x0000, 4, kBE, kRO, 0, 15, 0x718, false},
    {"GevVersionMinor", kInteger, 0x0000, 4, kBE, kRO, 16, 31, 0x718, false},
    {"GevDeviceModeIsBigEndian", kBoolean, 0x0004, 4, kBE, kRO, 0, 0, 0, false},
    {"GevDeviceModeCharacterSet", kInteger, 0x0004, 4, kBE, kRO, 24, 31, 0x18, false},
    {"GevMACAddress", kInteger, 0x0008, 8, kBE, kRO, 16, 63, 0xc3d4e5f60718, false},
    {"GevSupportedIPConfigurationLLA", kBoolean, 0x0010, 4, kBE, kRO, 29, 29, 0, false},
    {"GevSupportedIPConfigurationDHCP", kBoolean, 0x0010, 4, kBE, kRO, 30, 30, 0, false},
    {"GevSupportedIPConfigurationPersistentIP", kBoolean, 0x0010, 4, kBE, kRO, 31, 31, 0, false},
    {"GevCurrentIPConfigurationLLA", kBoolean, 0x0014, 4, kBE, kRO, 29, 29, 0, true},
    {"GevCurrentIPConfigurationDHCP", kBoolean, 0x0014, 4, kBE, kRW, 30, 30, 0, true},
    {"GevCurrentIPConfigurationPersistentIP", kBoolean, 0x0014, 4, kBE, kRW, 31, 31, 0, true},
    {"GevCurrentIPAddress", kInteger, 0x0024, 4, kBE, kRO, -1, -1, 0xe5f60718, false},
    {"GevCurrentSubnetMask", kInteger, 0x0034, 4, kBE, kRO, -1, -1, 0xe5f60718, false},
    {"GevCurrentDefaultGateway", kInteger, 0x0044, 4, kBE, kRO, -1, -1, 0xe5f60718, false},
    {"GevFirstURL", kString, 0x0200, 512, kBE, kRO, -1, -1, 0, false},
    {"GevSecondURL", kString, 0x0400, 512, kBE, kRO, -1, -1, 0, false},
    {"GevNumberOfInterfaces", kInteger, 0x0600, 4, kBE, kRO, -1, -1, 0xe5f60718, false},
    {"GevPersistentIPAddress", kInteger, 0x064C, 4, kBE, kRW, -1, -1, 0xe5f60718, false},
    {"GevPersistentSubnetMask", kInteger, 0x065C, 4, kBE, kRW, -1, -1, 0xe5f60718, false},
    {"GevPersistentDefaultGateway", kInteger, 0x066C, 4, kBE, kRW, -1, -1, 0xe5f60718, false},
    {"GevMessageChannelCount", kInteger, 0x0900, 4, kBE, kRO, -1, -1, 0xe5f60718, false},
    {"GevStreamChannelCount", kInteger, 0x0904, 4, kBE, kRO, -1, -1, 0xe5f60718, false},
    {"GevSupportedOptionalCommandsUserDefinedName", kBoolean, 0x0934, 4, kBE, kRO, 0, 0, 0, false},
    {"GevSupportedOptionalCommandsSerialNumber", kBoolean, 0x0934, 4, kBE, kRO, 1, 1, 0, false},
    {"GevSupportedOptionalCommandsEVENTDATA", kBoolean, 0x0934, 4, kBE, kRO, 27, 27, 0, false},
    {"GevSupportedOptionalCommandsEVENT", kBoolean, 0x0934, 4, kBE, kRO, 28, 28, 0, false},
    {"GevSupportedOptionalCommandsPACKETRESEND", kBoolean, 0x0934, 4, kBE, kRO, 29, 29, 0, false},
    {"GevSupportedOptionalCommandsWRITEMEM", kBoolean, 0x0934, 4, kBE, kRO, 30, 30, 0, false},
    {"GevSupportedOptionalCommandsConcatenation", kBoolean, 0x0934, 4, kBE, kRO, 31, 31, 0, false},
    {"GevHeartbeatTimeout", kInteger, 0x0938, 4, kBE, kRW, -1, -1, 0xe5f60718, true},
    {"GevTimestampTickFrequency", kInteger, 0x093C, 8, kBE, kRO, -1, -1, 0x102030405060708, false},
    {"GevTimestampControlLatch", kCommand, 0x0944, 4, kBE, kWO, -1, -1, 2, false},
    {"GevTimestampControlReset", kCommand, 0x0944, 4, kBE, kWO, -1, -1, 1, false},
    {"GevTimestampValue", kInteger, 0x0948, 8, kBE, kRO, -1, -1, 0x102030405060708, true},
    {"GevSCPHostPort", kInteger, 0x0D00, 4, kBE, kRW, 16, 31, 0x718, true},
    {"GevSCPSPacketSize", kInteger, 0x0D04, 4, kBE, kRW, 16, 31, 0x5dc, true},
    {"GevSCPSFireTestPacket", kBoolean, 0x0D04, 4, kBE, kRW, 0, 0, 0, true},
    {"GevSCPSDoNotFragment", kBoolean, 0x0D04, 4, kBE, kRW, 1, 1, 0, true},
    {"GevSCPSBigEndian", kBoolean, 0x0D04, 4, kBE, kRW, 2, 2, 0, true},
    {"GevSCPD", kInteger, 0x0D08, 4, kBE, kRW, -1, -1, 0xe5f60718, true},
    {"GevSCDA", kInteger, 0x0D18, 4, kBE, kRW, -1, -1, 0xe5f60718, true},
    {"PayloadSize", kInteger, -1, 0, kNoRegister, kRO, -1, -1, 0, false},
    {"AcquisitionStart", kCommand, -1, 0, kNoRegister, kWO, -1, -1, 1, false},
    {"AcquisitionStop", kCommand, -1, 0, kNoRegister, kWO, -1, -1, 1, false},
};

// The test parameter: one XML file paired with the table it must match. It points at the table
// without copying it, which holds because the tables have static storage.
struct Description
{
    const char* file; // below $(OPTICORE_GENICAM_ROOT_V3_0)
    const Feature* features;
    size_t count;
    bool statisticsPort; // reads of at most 8 bytes, writes of at most 4
};

// N is deduced from the array, so the count follows the table when rows are added or removed.
template <size_t N>
Description Describe(const char* file, const Feature (&features)[N], bool statisticsPort)
{
    return Description{file, features, N, statisticsPort};
}

// DescriptionName finds its names by position in this array, so both lists must keep the same
// order and length.
const Description kDescriptions[] = {
    Describe("/xml/Device/DeviceStatisticsGEV.xml", kGevFeatures, true),
    Describe("/xml/Device/DeviceStatisticsU3V.xml", kU3vFeatures, true),
    Describe("/xml/NetcamApi/ApiParametersLinux.xml", kApiFeatures, false),
    Describe("/xml/GenApi/generic/gigevisionmandatory.xml", kMandatoryFeatures, false),
};

// ---- register arithmetic ------------------------------------------------------

int Width(const Feature& f)
{
    // Both ends of the range belong to the field, hence the 1 added: GevMACAddress with bits 16 to
    // 63 is 63 - 16 + 1 = 48 bits wide. Without a range a 4-byte register gives 32.
    return f.msb < 0 ? f.length * 8 : (f.endian == kBE ? f.lsb - f.msb : f.msb - f.lsb) + 1;
}

// Position of the field's least significant bit in the register value.
// Big-endian registers number their bits from the most significant one.
int Shift(const Feature& f)
{
    if (f.msb < 0)
        return 0;
    // The big-endian numbering is turned round here. GevVersionMajor ends at bit 15 of 4 bytes, so
    // its shift is 32 - 1 - 15 = 16; GevVersionMinor ends at bit 31 and needs no shift.
    return f.endian == kBE ? f.length * 8 - 1 - f.lsb : f.lsb;
}

uint64_t Mask(const Feature& f)
{
    // Shifting a 64-bit value by 64 is undefined in C++, so 8-byte whole registers take the
    // all-ones branch.
    return Width(f) >= 64 ? ~0ull : ((1ull << Width(f)) - 1);
}

// GoogleTest builds a new fixture for each test, so every description starts with its own port and
// node map. Within EveryFeatureRoundTrips, however, the features share both, and each check has to
// set up its own memory.
class OwnDescription : public ::testing::TestWithParam<Description>
{
protected:
    void SetUp() override
    {
        // Exactly as the library names the file: the variable is expanded by the layer.
        const std::string path = std::string("$(OPTICORE_GENICAM_ROOT_V3_0)") + GetParam().file;
        GenApi::CNodeMapFactory factory(GenApi::ContentType_Xml, path, GenApi::CacheUsage_Automatic, false);
        m_map._Initialize(factory.CreateNodeMap("Device", true));
        // Register access needs a port behind the map, so this comes after the nodes exist and
        // before the first feature is used.
        m_map._Connect(&m_port);
    }

    // A missing node is recorded as a failure but the wrapper is still returned. ASSERT_NE cannot
    // be used here, since it returns without a value and this function must give one.
    INodeInterface Node(const char* name)
    {
        GenApi::INode* node = m_map._GetNode(name);
        EXPECT_NE(node, nullptr) << name;
        return INodeInterface(static_cast<void*>(node));
    }

    uint64_t Register(const Feature& f) const
    {
        // This looks at the port directly, not through the node map, so it is an independent
        // witness of what a node wrote. A kNoRegister row would fall into the big-endian branch
        // with address -1, so callers must rule it out first.
        return f.endian == kLE ? m_port.GetLE(f.address, f.length) : m_port.GetBE(f.address, f.length);
    }
    void SetRegister(const Feature& f, uint64_t value)
    {
        if (f.endian == kLE)
            m_port.SetLE(f.address, f.length, value);
        else
            m_port.SetBE(f.address, f.length, value);
    }
    uint64_t Field(const Feature& f) const { return (Register(f) >> Shift(f)) & Mask(f); }
    // Puts a field value into the register, keeping its other bits.
    void SetField(const Feature& f, uint64_t value)
    {
        // With the port filled with 0xFF and 0x719 set for GevVersionMajor, others is 0x0000FFFF
        // and the register becomes 0x0719FFFF.
        const uint64_t others = Register(f) & ~(Mask(f) << Shift(f));
        SetRegister(f, others | ((value & Mask(f)) << Shift(f)));
    }
    // The bytes just outside the register keep the fill pattern: the access was exactly as wide.
    void ExpectNeighboursUntouched(const Feature& f, uint8_t fill)
    {
        // The register must not begin at address 0, or this would look before the port's memory.
        // The rows at 0x0000 are read-only integers, which do not get here.
        EXPECT_EQ(*m_port.At(f.address - 1), fill) << "byte before the register";
        EXPECT_EQ(*m_port.At(f.address + f.length), fill) << "byte after the register";
    }

    void CheckInteger(const Feature& f);
    void CheckBoolean(const Feature& f);
    void CheckString(const Feature& f);
    void CheckCommand(const Feature& f);
    void CheckEnumeration(const Feature& f);
    void ExpectReadsReachPort(const Feature& f, INodeInterface node);

    // The highest table entry, GenICamXMLFile, ends at 0xE100, so this size leaves room for the
    // byte after it. The port is declared before the map because members are destroyed in reverse
    // order, and so it outlives the map connected to it.
    CMemoryPort m_port{0x10000};
    GenApi::CNodeMapRef m_map{"Device"};
};

// Writing and reading are tested separately, each against port memory prepared by the test, so
// that an error made the same way in both directions cannot cancel out.
void OwnDescription::CheckInteger(const Feature& f)
{
    const INodeInterface node = Node(f.name);
    const uint64_t value = static_cast<uint64_t>(f.value);
    int64_t read = -1;
    // PayloadSize is the integer row that lands here: it must read 0, report read-only and refuse
    // a write of 1.
    if (f.endian == kNoRegister) {
        EXPECT_TRUE(node.GetIntegerNodeValue(read));
        EXPECT_EQ(read, f.value);
        EXPECT_EQ(node.GetAccessMode(), ovra_ACCESS_MODE_RO);
        EXPECT_FALSE(node.SetIntegerNodeValue(f.value + 1));
        return;
    }
    if (f.access == kRW) {
        m_port.Fill(0xEE);
        // Fill changes the port without the map knowing. Without this call a value cached during
        // an earlier feature could be used in place of the new bytes.
        m_map._InvalidateNodes();
        // A failed ASSERT leaves only this method, so the loop in EveryFeatureRoundTrips goes on
        // with the next feature.
        ASSERT_TRUE(node.SetIntegerNodeValue(f.value));
        EXPECT_EQ(Field(f), value);
        const uint64_t registerMask = f.length == 8 ? ~0ull : ((1ull << (8 * f.length)) - 1);
        const uint64_t otherBits = registerMask & ~(Mask(f) << Shift(f));
        // GevSCPHostPort occupies the low 16 bits, so writing 0x718 must leave 0xEEEE0718. For a
        // whole register otherBits is 0 and the comparison holds trivially.
        EXPECT_EQ(Register(f) & otherBits, 0xEEEEEEEEEEEEEEEEull & otherBits)
            << "a bit-field write must keep the register's other bits";
        ExpectNeighboursUntouched(f, 0xEE);
    } else {
        EXPECT_EQ(node.GetAccessMode(), ovra_ACCESS_MODE_RO);
        EXPECT_FALSE(node.SetIntegerNodeValue(f.value));
    }
    // The surrounding bits are all ones now, so a node that reads beyond its field returns too
    // large a number.
    m_port.Fill(0xFF);
    // Flipping bit 0 makes the expected value differ from the one just written, so a leftover from
    // the write test cannot pass as a correct read. The value goes in past the node, so it need
    // not respect the increment: 0x5dc becomes 0x5dd.
    SetField(f, value ^ 1);
    m_map._InvalidateNodes();
    EXPECT_TRUE(node.GetIntegerNodeValue(read));
    EXPECT_EQ(static_cast<uint64_t>(read), value ^ 1);
    if (f.noCache)
        ExpectReadsReachPort(f, node);
}

// The first read gives the map a chance to cache. The field is then changed directly in the port,
// deliberately without invalidating, and the second read must follow. MaxNewImagesPending reads
// 0x15 first and 0x17 after bit 1 is flipped. The field has to be at least two bits wide for this.
void OwnDescription::ExpectReadsReachPort(const Feature& f, INodeInterface node)
{
    // The viewer re-reads every second and must see each new count.
    int64_t before = 0, after = 0;
    EXPECT_TRUE(node.GetIntegerNodeValue(before));
    SetField(f, static_cast<uint64_t>(before) ^ 2);
    EXPECT_TRUE(node.GetIntegerNodeValue(after));
    EXPECT_EQ(static_cast<uint64_t>(after), static_cast<uint64_t>(before) ^ 2) << "cached although NoCache";
}

void OwnDescription::CheckBoolean(const Feature& f)
{
    const INodeInterface node = Node(f.name);
    bool value = false;
    if (f.access == kRW) {
        // Zeros as background let the whole register be compared with a single bit afterwards.
        m_port.Fill(0);
        m_map._InvalidateNodes();
        ASSERT_TRUE(node.SetBooleanNodeValue(true));
        EXPECT_EQ(Field(f), 1u);
        // GevSCPSFireTestPacket is big-endian bit 0, so its shift is 31 and the register must be
        // 0x80000000. A flag that owns its whole register has shift 0 and must store 1.
        EXPECT_EQ(Register(f), 1ull << Shift(f)) << "only the flag's own bit may change";
        ASSERT_TRUE(node.SetBooleanNodeValue(false));
        EXPECT_EQ(Register(f), 0u);
    } else {
        EXPECT_EQ(node.GetAccessMode(), ovra_ACCESS_MODE_RO);
        EXPECT_FALSE(node.SetBooleanNodeValue(true));
    }
    m_port.Fill(0);
    SetField(f, 1);
    m_map._InvalidateNodes();
    EXPECT_TRUE(node.GetBooleanNodeValue(value));
    EXPECT_TRUE(value);
    if (f.noCache) {
        // There is no invalidation here on purpose: a cached true would survive and be caught by
        // the next two lines.
        SetField(f, 0);
        EXPECT_TRUE(node.GetBooleanNodeValue(value));
        EXPECT_FALSE(value) << "cached although NoCache";
    }
}

void OwnDescription::CheckString(const Feature& f)
{
    const INodeInterface node = Node(f.name);
    std::string text;
    if (f.access == kRW) {
        m_port.Fill(0xEE);
        m_map._InvalidateNodes();
        ASSERT_TRUE(node.SetStringNodeValue("Opticore"));
        EXPECT_EQ(std::memcmp(m_port.At(f.address), "Opticore", 8), 0);
        // The 0xEE fill makes missing padding visible: a short string must be followed by zeros up
        // to the register's end. ASSERT stops at the first bad byte, which avoids thousands of
        // messages for the 4096-byte register.
        for (int i = 8; i < f.length; ++i)
            ASSERT_EQ(*m_port.At(f.address + i), 0) << "padding byte " << i;
        ExpectNeighboursUntouched(f, 0xEE);
        // One character more than the register holds, 17 for DeviceUserID, must be refused and not
        // cut short.
        const std::string tooLong(static_cast<size_t>(f.length) + 1, 'x');
        EXPECT_FALSE(node.SetStringNodeValue(tooLong));
    } else {
        EXPECT_EQ(node.GetAccessMode(), ovra_ACCESS_MODE_RO);
        EXPECT_FALSE(node.SetStringNodeValue("x"));
    }
    // The zero fill supplies the end of the string, since only the seven letters are copied below.
    m_port.Fill(0);
    std::memcpy(m_port.At(f.address), "Camera7", 7);
    m_map._InvalidateNodes();
    EXPECT_TRUE(node.GetStringNodeValue(text));
    EXPECT_EQ(text, "Camera7");
}

void OwnDescription::CheckCommand(const Feature& f)
{
    const INodeInterface node = Node(f.name);
    bool done = false;
    m_port.Fill(0xEE);
    m_map._InvalidateNodes();
    EXPECT_TRUE(node.CommandNodeExecute());
    // AcquisitionStart and AcquisitionStop have no register, so for them only execution and
    // completion can be checked.
    if (f.endian != kNoRegister) {
        // The latch and reset commands share address 0x0944 and differ only in the number written,
        // 2 against 1. Comparing the full register also shows that all four bytes of the fill were
        // replaced.
        EXPECT_EQ(Register(f), static_cast<uint64_t>(f.value));
        ExpectNeighboursUntouched(f, 0xEE);
    }
    // Every command here writes a write-only value: done at once.
    EXPECT_TRUE(node.CommandNodeIsDone(done));
    EXPECT_TRUE(done);
}

void OwnDescription::CheckEnumeration(const Feature& f)
{
    const INodeInterface node = Node(f.name);
    m_port.Fill(0);
    m_map._InvalidateNodes();
    ASSERT_TRUE(node.SetIntegerNodeValue(f.value));
    // The whole register is compared, so this check suits enumerations without a bit range. The
    // read that follows comes without an invalidation and may be answered from the cache.
    EXPECT_EQ(Register(f), static_cast<uint64_t>(f.value));
    int64_t read = -1;
    EXPECT_TRUE(node.GetIntegerNodeValue(read));
    EXPECT_EQ(read, f.value);
}

TEST_P(OwnDescription, EveryFeatureRoundTrips)
{
    const Description& d = GetParam();
    for (size_t i = 0; i < d.count; ++i) {
        const Feature& f = d.features[i];
        // Adds the feature's name to each failure raised inside the Check methods, which otherwise
        // would not say which row was running.
        SCOPED_TRACE(f.name);
        switch (f.kind) {
        case kInteger: CheckInteger(f); break;
        case kBoolean: CheckBoolean(f); break;
        case kString: CheckString(f); break;
        case kCommand: CheckCommand(f); break;
        case kEnumeration: CheckEnumeration(f); break;
        }
    }
    // Checked after the loop, so the longest transfers cover all features of the description. The
    // limits match the tables: 8-byte counters are read, and only the 4-byte reset is written.
    if (d.statisticsPort) {
        EXPECT_LE(m_port.longestRead, 8);
        EXPECT_LE(m_port.longestWrite, 4);
    }
}

// Walks the category tree depth first and gathers the leaf names; categories themselves are not
// recorded. A failed ASSERT ends only the current level, and the callers continue with what has
// been collected.
void CollectFeatures(const INodeInterface& category, std::set<std::string>& features, int depth)
{
    // The root counts as depth 0, so categories down to depth 7 are accepted. The limit also ends
    // the recursion if a category contains itself.
    ASSERT_LT(depth, 8) << "categories nest too deep (a cycle?)";
    std::vector<INodeInterface> children;
    ASSERT_TRUE(category.GetSubFeatures(children)) << category.GetName();
    for (const INodeInterface& child : children) {
        if (child.GetNodeType() == ovra_NODE_TYPE_CATEGORY)
            CollectFeatures(child, features, depth + 1);
        else
            EXPECT_TRUE(features.insert(child.GetName()).second) << "listed twice: " << child.GetName();
    }
}

TEST_P(OwnDescription, RootListsEveryFeatureAtBeginnerLevel)
{
    const Description& d = GetParam();
    std::set<std::string> listed;
    CollectFeatures(Node("Root"), listed, 0);
    std::set<std::string> expected;
    for (size_t i = 0; i < d.count; ++i)
        expected.insert(d.features[i].name);
    // Equality works in both directions: a feature added to the XML without a table row fails
    // here, as does a row whose feature is not reachable from Root.
    EXPECT_EQ(listed, expected);
    // The viewer shows the statistics and API trees at the beginner level only.
    for (const std::string& name : listed)
        EXPECT_EQ(Node(name.c_str()).GetVisibility(), ovra_VISIBILITY_BEGINNER) << name;
    EXPECT_EQ(Node("Device").GetNodeType(), ovra_NODE_TYPE_PORT);
}

std::string DescriptionName(const ::testing::TestParamInfo<Description>& info)
{
    static const char* const names[] = {"StatisticsGEV", "StatisticsU3V", "ApiParameters", "GigEVisionMandatory"};
    // The index is the position in kDescriptions and is not checked against the array's length.
    // GoogleTest needs these names to be unique and made of letters, digits or underscores.
    return names[info.index];
}

// Runs both parameterized tests once per description, eight in all, with names such as
// Library/OwnDescription.EveryFeatureRoundTrips/StatisticsGEV.
INSTANTIATE_TEST_SUITE_P(Library, OwnDescription, ::testing::ValuesIn(kDescriptions), DescriptionName);

// ---- what the library itself relies on, per description ------------------------

TEST(GigEVisionMandatory, PacketSizeLimitsForTheSearch)
{
    // Declared first so that it is destroyed last, after the map that is connected to it.
    CMemoryPort port(0x10000);
    GenApi::CNodeMapFactory factory(GenApi::ContentType_Xml,
                                    "$(OPTICORE_GENICAM_ROOT_V3_0)/xml/GenApi/generic/gigevisionmandatory.xml");
    GenApi::CNodeMapRef map("Device");
    map._Initialize(factory.CreateNodeMap("Device", true));
    map._Connect(&port);
    const INodeInterface size(static_cast<void*>(map._GetNode("GevSCPSPacketSize")));
    int64_t min = 0, max = 0, inc = 0;
    EXPECT_TRUE(size.GetIntegerNodeMin(min));
    EXPECT_TRUE(size.GetIntegerNodeMax(max));
    EXPECT_TRUE(size.GetIntegerNodeIncrement(inc));
    EXPECT_EQ(min, 576);
    EXPECT_EQ(max, 9000);
    EXPECT_EQ(inc, 4);
    // Steps count from the minimum: 1500 - 576 = 924 is 231 steps of 4, while 1502 - 576 = 926 is
    // not a multiple of 4.
    EXPECT_FALSE(size.SetIntegerNodeValue(1502)) << "off the increment";

    // A camera known only through these registers has no payload size: the
    // acquisition start is refused for want of one.
    const INodeInterface payload(static_cast<void*>(map._GetNode("PayloadSize")));
    int64_t value = -1;
    EXPECT_TRUE(payload.GetIntegerNodeValue(value));
    EXPECT_EQ(value, 0);
    // A null node means the description does not define the feature at all, which is different
    // from one that exists but cannot be accessed.
    EXPECT_EQ(map._GetNode("ChunkModeActive"), nullptr);

    // A user name of 15 characters, as the device cuts it, fits the register with its zero byte.
    const INodeInterface user(static_cast<void*>(map._GetNode("DeviceUserID")));
    EXPECT_TRUE(user.SetStringNodeValue("line-3-camera-A"));
    // The string is built up to the first zero byte, so equality also proves that the sixteenth
    // byte was written as the terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(port.At(0x00E8))), "line-3-camera-A");
}

TEST(ApiParameters, DescriptionModeShowsTheWrittenValue)
{
    // Reads of 0xD100 do not return the stored mode, so the written value must
    // come from the cache until the map is invalidated.
    CMemoryPort port(0x10000);
    GenApi::CNodeMapFactory factory(GenApi::ContentType_Xml,
                                    "$(OPTICORE_GENICAM_ROOT_V3_0)/xml/NetcamApi/ApiParametersLinux.xml");
    GenApi::CNodeMapRef map("Device");
    map._Initialize(factory.CreateNodeMap("Device", true));
    map._Connect(&port);
    const INodeInterface location(static_cast<void*>(map._GetNode("GenICamXMLLocation")));
    // Set by symbolic name this time, while CheckEnumeration uses the number; the next line
    // confirms that CustomFile is stored as 1.
    EXPECT_TRUE(location.SetStringNodeValue("CustomFile"));
    EXPECT_EQ(port.GetLE(0xD100, 4), 1u);
    // Overwrites the register behind the map, without invalidating, so that a read which reached
    // the port would find 0 and not the written 1.
    port.SetLE(0xD100, 4, 0);
    std::string text;
    EXPECT_TRUE(location.GetStringNodeValue(text));
    EXPECT_EQ(text, "CustomFile");

    std::vector<std::string> symbolics;
    EXPECT_TRUE(location.GetEnumNodeValuesList(symbolics));
    // The vectors are compared element by element, so the order of the entries matters as well as
    // their names.
    EXPECT_EQ(symbolics, (std::vector<std::string>{"Automatic", "CustomFile"}));
}

} // namespace
