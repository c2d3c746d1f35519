// ovra::INodeInterface over a small node map on a memory port: type tests,
// clamping, access checks, text conversions, enumerations, registers,
// commands and the exception fence.
#include "INodeInterface.h"
#include "CaughtFailure.h"
#include "LibraryLog.h"
#include "MemoryPort.h"

#include "GenApi/NodeMapRef.h"
#include "GenApi/INode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using ovra::INodeInterface;
using ovra_test::CMemoryPort;

// Little-endian registers on port "Device"; addresses are listed next to the
// features in the fixture below.
const char* const kDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription xmlns="http://www.genicam.org/GenApi/Version_1_1"
  ModelName="NodeAccessTest" VendorName="Opticore" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ProductGuid="11111111-2222-3333-4444-555555555555" VersionGuid="11111111-2222-3333-4444-666666666666">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>IntRW</pFeature>
    <pFeature>IntSigned</pFeature>
    <pFeature>IntRO</pFeature>
    <pFeature>Selector</pFeature>
    <pFeature>Mode</pFeature>
  </Category>
  <Integer Name="IntRW"><pValue>IntRWReg</pValue><Min>0</Min><Max>255</Max></Integer>
  <IntReg Name="IntRWReg"><Address>0x00</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntReg Name="IntSigned"><Address>0x04</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntReg Name="IntRO"><Address>0x08</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntReg Name="IntHex"><Address>0x0C</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
    <Representation>HexNumber</Representation></IntReg>
  <Integer Name="IntInc"><pValue>IntIncReg</pValue><Min>0</Min><Max>100</Max><Inc>4</Inc></Integer>
  <IntReg Name="IntIncReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Float Name="FloatRW"><pValue>FloatRWReg</pValue><Min>-10</Min><Max>10</Max><Unit>ms</Unit></Float>
  <FloatReg Name="FloatRWReg"><Address>0x18</Address><Length>8</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <FloatReg Name="FloatRO"><Address>0x20</Address><Length>8</Length><AccessMode>RO</AccessMode>
    <pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Boolean Name="Flag"><pValue>FlagReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
  <IntReg Name="FlagReg"><Address>0x28</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Boolean Name="FlagRO"><pValue>FlagROReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
  <IntReg Name="FlagROReg"><Address>0x2C</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <StringReg Name="Text"><Address>0x30</Address><Length>16</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort></StringReg>
  <Enumeration Name="Mode">
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="On"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Auto"><pIsAvailable>AutoAvailable</pIsAvailable><Value>2</Value></EnumEntry>
    <pValue>ModeReg</pValue>
  </Enumeration>
  <Integer Name="AutoAvailable"><Value>0</Value></Integer>
  <IntReg Name="ModeReg"><Address>0x40</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Enumeration Name="Selector">
    <EnumEntry Name="First"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Second"><Value>1</Value></EnumEntry>
    <pValue>SelectorReg</pValue>
    <pSelected>IntInc</pSelected>
    <pSelected>IntHex</pSelected>
  </Enumeration>
  <IntReg Name="SelectorReg"><Address>0x48</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Command Name="Go"><pValue>GoReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="GoReg"><Address>0x4C</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Register Name="Raw"><Address>0x50</Address><Length>8</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort></Register>
  <IntReg Name="Failing"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <FloatReg Name="FailingFloat"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Cachable>NoCache</Cachable><Endianess>LittleEndian</Endianess></FloatReg>
  <Node Name="Plain"><ToolTip>Just a node.</ToolTip></Node>
  <Port Name="ChunkPort"><ChunkID>1234</ChunkID></Port>
  <IntReg Name="ChunkRaw"><Address>0x0</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>ChunkPort</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntSwissKnife Name="ChunkRawAvailable"><pVariable Name="V">ChunkRaw</pVariable><Formula>V &gt; 0</Formula></IntSwissKnife>
  <Integer Name="ChunkValue"><pIsAvailable>ChunkRawAvailable</pIsAvailable><pValue>ChunkRaw</pValue></Integer>
  <IntSwissKnife Name="BrokenCondition"><pVariable Name="A">IntRW</pVariable><Formula>A &amp;&amp; B</Formula></IntSwissKnife>
  <Integer Name="Gated"><pIsImplemented>BrokenCondition</pIsImplemented><Value>7</Value></Integer>
  <Port Name="Device"/>
</RegisterDescription>
)";

// Drives ovra::INodeInterface against real GenApi nodes whose registers lie in a CMemoryPort, and
// checks both what the wrapper returns and which bytes reach the port. GoogleTest builds a new
// fixture for each test, so each starts with a freshly parsed map, empty caches and zeroed
// registers. Tests get their handles from Node and plant or inspect register bytes through m_port.
// Bytes planted behind a node that was already read show only after _InvalidateNodes, because
// GenApi caches register values unless the XML says NoCache.
class NodeInterface : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The nodes exist only once the XML is loaded, so loading comes before connecting.
        // _Connect without a port name binds the port node "Device"; "ChunkPort" stays
        // unconnected, which the test of unevaluable conditions relies on.
        m_map._LoadXMLFromString(kDescription);
        m_map._Connect(&m_port);
        // Failing and FailingFloat both lie at this address and are marked NoCache, so their reads
        // cannot be answered from a cache and reach the throwing port.
        m_port.failAddress = 0x100; // "Failing" and nothing else
    }

    // The handle is passed as void*, so it must be made from a GenApi::INode pointer and not from
    // a derived interface, whose address may differ. An unknown name is reported with EXPECT,
    // since ASSERT cannot be used in a function that returns a value; the test then goes on with a
    // null handle.
    INodeInterface Node(const char* name)
    {
        GenApi::INode* node = m_map._GetNode(name);
        EXPECT_NE(node, nullptr) << name;
        return INodeInterface(static_cast<void*>(node));
    }

    // A failed read is recorded as a test failure and gives 0, so an expected value of 0 does not
    // hide it.
    int64_t Int(const char* name)
    {
        int64_t value = 0;
        EXPECT_TRUE(Node(name).GetIntegerNodeValue(value)) << name;
        return value;
    }

    // Declared before the map and therefore destroyed after it, so the port outlives the map that
    // points to it. The size of 0x200 covers the highest registers, four bytes at 0x100.
    CMemoryPort m_port{0x200};
    GenApi::CNodeMapRef m_map{"Device"};
};

// Many nodes offer several interfaces, and the expected type shows which one wins. IntRWReg is an
// integer and a register and must be reported as an integer; Text is a string and a register and
// must be a string. Only Raw, which has nothing more specific, is reported as a register.
TEST_F(NodeInterface, NodeTypeFollowsInterfaceOrder)
{
    struct Case
    {
        const char* name;
        ovra_NODE_TYPE type;
    };
    const Case cases[] = {
        {"Root", ovra_NODE_TYPE_CATEGORY},    {"IntRW", ovra_NODE_TYPE_INTEGER},
        {"IntRWReg", ovra_NODE_TYPE_INTEGER}, {"Flag", ovra_NODE_TYPE_BOOLEAN},
        {"FloatRW", ovra_NODE_TYPE_FLOAT},    {"FloatRO", ovra_NODE_TYPE_FLOAT},
        {"Text", ovra_NODE_TYPE_STRING},      {"Raw", ovra_NODE_TYPE_REGISTER},
        {"Mode", ovra_NODE_TYPE_ENUMERATION}, {"EnumEntry_Mode_On", ovra_NODE_TYPE_ENUM_ENTRY},
        {"Device", ovra_NODE_TYPE_PORT},      {"Go", ovra_NODE_TYPE_COMMAND},
        {"Plain", ovra_NODE_TYPE_NODE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Node(c.name).GetNodeType(), c.type) << c.name;
    EXPECT_EQ(INodeInterface().GetNodeType(), ovra_NODE_TYPE_INVALID);
}

// The outputs start with values that a reset would not leave, such as 7 and "kept", so the checks
// can tell an untouched output from one that was cleared.
TEST_F(NodeInterface, NullHandleGivesNeutralResults)
{
    const INodeInterface none;
    int64_t i = 7;
    double d = 7.0;
    bool b = true;
    std::string s = "kept";
    ovra_REPRESENTATION r = ovra_REPRESENTATION_LINEAR;
    EXPECT_EQ(none.GetName(), "");
    EXPECT_EQ(none.GetAccessMode(), ovra_ACCESS_MODE_UNDEFINED);
    EXPECT_EQ(none.GetVisibility(), ovra_VISIBILITY_UNDEFINED);
    // These two come back as plain numbers. They differ from what QueriesOfAnyNode gets from real
    // nodes: 0 for a caching mode, 0 and 1 for name spaces.
    EXPECT_EQ(none.GetCachingMode(), 3);
    EXPECT_EQ(none.GetNameSpace(), 2);
    EXPECT_EQ(none.GetPollingTime(), 0);
    EXPECT_EQ(none.GetAlias(), nullptr);
    EXPECT_FALSE(none.IsSelector());
    EXPECT_FALSE(none.GetIntegerNodeValue(i));
    EXPECT_FALSE(none.SetIntegerNodeValue(1));
    EXPECT_FALSE(none.GetFloatNodeValue(d));
    EXPECT_FALSE(none.GetIntegerNodeRepresentation(r));
    EXPECT_FALSE(none.GetBooleanNodeValue(b));
    EXPECT_FALSE(none.GetStringNodeValue(s));
    EXPECT_FALSE(none.GetFloatNodeUnit(s));
    EXPECT_FALSE(none.SetStringNodeValue("1"));
    EXPECT_FALSE(none.CommandNodeExecute());
    EXPECT_EQ(i, 7);
    EXPECT_EQ(d, 7.0);
    EXPECT_TRUE(b);
    EXPECT_EQ(s, "kept");
    std::vector<std::string> names{"kept"};
    none.GetPropertyNames(names);
    EXPECT_EQ(names.size(), 1u);
    // Node lists follow another rule than the names above: they are emptied even when the call
    // returns false, so three stale handles must be gone.
    std::vector<INodeInterface> list(3);
    EXPECT_FALSE(none.GetSubFeatures(list));
    EXPECT_TRUE(list.empty());

    // The float increment is hard-wired, whatever the handle.
    d = 0.0;
    EXPECT_TRUE(none.GetFloatNodeIncrement(d));
    EXPECT_EQ(d, 1.0);
}

// Text is a 16-byte string register, so a length could be given, yet callers must expect false and
// an unchanged output. GetRegisterNodeLength is the call that gives the 16.
TEST_F(NodeInterface, StringMaxLengthIsNeverAnswered)
{
    int64_t length = 42;
    EXPECT_FALSE(Node("Text").GetStringNodeMaxLength(length));
    EXPECT_EQ(length, 42);
}

// Limits and increment are treated differently: a value outside the limits is moved to the nearest
// one and written, while a value inside them but off the increment is refused. For IntInc, 6 lies
// between 0 and 100 but is not a multiple of 4, so nothing is written.
TEST_F(NodeInterface, SetIntegerClampsChecksAccessAndIncrement)
{
    struct Case
    {
        const char* name;
        int64_t value;
        bool ok;
        int64_t address;
        // Compared as the unsigned value of the four raw bytes, so a stored -1 appears as
        // 0xFFFFFFFF. For refused rows it is the 0 that Fill left there.
        uint64_t stored;
    };
    const Case cases[] = {
        {"IntRW", 1000, true, 0x00, 255}, // above the maximum: the maximum
        {"IntRW", -5, true, 0x00, 0},     // below the minimum: the minimum
        {"IntRW", 17, true, 0x00, 17},    {"IntSigned", -1, true, 0x04, 0xFFFFFFFFu},
        {"IntInc", 8, true, 0x10, 8},     {"IntInc", 6, false, 0x10, 0}, // off the increment: not rounded, refused
        {"IntRO", 5, false, 0x08, 0},                                    // read-only
        {"Mode", 1, true, 0x40, 1},                                      // enumeration: entry with that value
        {"Mode", 2, false, 0x40, 0},                                     // entry not available
        {"Mode", 1000, false, 0x40, 0},                                  // no entry
        {"Failing", 1, false, 0x100, 0},                                 // the port throws
        {"Flag", 1, false, 0x28, 0},                                     // no integer, no enumeration
    };
    for (const Case& c : cases) {
        m_port.Fill(0);
        EXPECT_EQ(Node(c.name).SetIntegerNodeValue(c.value), c.ok) << c.name << " " << c.value;
        if (c.address != 0x100) {
            EXPECT_EQ(m_port.GetLE(c.address, 4), c.stored) << c.name << " " << c.value;
        }
        // Fill changes registers without the map knowing. No node is read between this call and
        // the next Fill, so the next row starts with empty caches over zeroed bytes and is not
        // judged by a value of the row before.
        m_map._InvalidateNodes();
    }
}

// An enumeration gives the value of its current entry, here 1 from the register. An entry node
// gives its own value from the XML, so Auto reads as 2 although it is neither selected nor
// available.
TEST_F(NodeInterface, IntegerReadsEnumerationsAndEntries)
{
    m_port.SetLE(0x40, 4, 1);
    EXPECT_EQ(Int("Mode"), 1);
    EXPECT_EQ(Int("EnumEntry_Mode_Auto"), 2);

    // A register value without an entry is no current entry: false, output untouched.
    m_port.SetLE(0x40, 4, 9);
    // Mode was read above with 1 in its register. Without this call the cached 1 could still
    // answer and the entry-less 9 would never be seen.
    m_map._InvalidateNodes();
    int64_t value = -3;
    EXPECT_FALSE(Node("Mode").GetIntegerNodeValue(value));
    EXPECT_EQ(value, -3);
}

// All three outputs start at -1, so the minimum of 0 proves that it was written. The limits come
// from the Integer node, not from the width of the register behind it.
TEST_F(NodeInterface, IntegerLimits)
{
    int64_t min = -1, max = -1, inc = -1;
    const INodeInterface node = Node("IntInc");
    EXPECT_TRUE(node.GetIntegerNodeMin(min));
    EXPECT_TRUE(node.GetIntegerNodeMax(max));
    EXPECT_TRUE(node.GetIntegerNodeIncrement(inc));
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 100);
    EXPECT_EQ(inc, 4);
    ovra_REPRESENTATION r = ovra_REPRESENTATION_UNDEFINED;
    EXPECT_TRUE(Node("IntHex").GetIntegerNodeRepresentation(r));
    EXPECT_EQ(r, ovra_REPRESENTATION_HEX_NUMBER);
    // Integer queries do not convert: a float node is refused although it has a minimum of its
    // own.
    EXPECT_FALSE(Node("FloatRW").GetIntegerNodeMin(min));
}

// The kind of node decides how the text is read: a number for integers and booleans, an entry name
// for enumerations, and nothing at all for commands, which just run. A plain register takes no
// text.
TEST_F(NodeInterface, SetStringConvertsPerNodeKind)
{
    struct Case
    {
        const char* name;
        const char* text;
        bool ok;
        int64_t address;
        int length;
        uint64_t stored;
    };
    // For numbers, surrounding white space is skipped, a lower-case 0x selects hexadecimal and
    // anything else is read as decimal up to the first character that does not fit. So "0X1F" is
    // the decimal 0 followed by ignored text and stores 0, while "0x1F" stores 31. The
    // representation of the node plays no part, as "ff" on IntHex shows. For Flag every accepted
    // non-zero number stores the OnValue, so 7 ends as 1.
    const Case cases[] = {
        {"IntRW", " 0x1F ", true, 0x00, 4, 31},
        {"IntRW", "\t\n0x1F\r\n", true, 0x00, 4, 31},
        {"IntRW", "0X1F", true, 0x00, 4, 0},   // capital X: decimal conversion stops at it
        {"IntRW", "12abc", true, 0x00, 4, 12}, // longest valid prefix
        {"IntRW", "-1", true, 0x00, 4, 0},     // wraps to -1, clamped to the minimum
        {"IntSigned", "-1", true, 0x04, 4, 0xFFFFFFFFu},
        {"IntRW", "abc", false, 0x00, 4, 0x55}, // no digits: no write
        {"IntRW", "", false, 0x00, 4, 0x55},
        {"IntRW", "0x", false, 0x00, 4, 0x55},
        {"IntRW", "99999999999999999999", false, 0x00, 4, 0x55}, // above 2^64 - 1
        {"IntHex", "ff", false, 0x0C, 4, 0x55},                  // decimal: no digit before the f
        {"IntHex", "0xff", true, 0x0C, 4, 255},
        {"IntRO", "5", false, 0x08, 4, 0x55},
        {"Flag", "1", true, 0x28, 4, 1},
        {"Flag", "0", true, 0x28, 4, 0},
        {"Flag", "7", true, 0x28, 4, 1},
        {"Flag", "true", false, 0x28, 4, 0x55},
        {"FlagRO", "1", false, 0x2C, 4, 0x55},
        {"Mode", "On", true, 0x40, 4, 1},
        {"Mode", "Auto", false, 0x40, 4, 0x55}, // entry not available
        {"Mode", "Bogus", false, 0x40, 4, 0x55},
        {"Go", "ignored", true, 0x4C, 4, 1}, // executes the command
        {"Raw", "1", false, 0x50, 4, 0x55},
        {"Failing", "1", false, 0x100, 0, 0},
    };
    for (const Case& c : cases) {
        m_port.Fill(0);
        // 0x55 marks a register that was not written. It has to differ from 0, because some
        // accepted rows store 0 and would otherwise look like refusals. A length of 0, used for
        // Failing, skips both the marker and the comparison.
        if (c.length)
            m_port.SetLE(c.address, c.length, 0x55);
        m_map._InvalidateNodes();
        EXPECT_EQ(Node(c.name).SetStringNodeValue(c.text), c.ok) << c.name << " '" << c.text << "'";
        if (c.length) {
            EXPECT_EQ(m_port.GetLE(c.address, c.length), c.stored) << c.name << " '" << c.text << "'";
        }
    }
}

// Finite numbers are clamped to -10 and 10, so "-1e3" stores -10. Text that gives no finite double
// is refused instead: "1e400" overflows and "inf" is infinite, and neither is turned into the
// maximum of 10.
TEST_F(NodeInterface, SetStringOnFloatsAndStrings)
{
    struct Case
    {
        const char* text;
        bool ok;
        double stored;
    };
    const Case cases[] = {
        {"2.5", true, 2.5},    {"  -3.25xyz", true, -3.25}, {"100", true, 10.0},
        {"-1e3", true, -10.0}, {"1e400", false, 7.0},       {"nan", false, 7.0},
        {"inf", false, 7.0},   {"abc", false, 7.0},         {"", false, 7.0},
    };
    for (const Case& c : cases) {
        // 7.0 lies within the limits and no accepted row stores it, so finding it again proves
        // that nothing was written. Copying a double straight into the register works on
        // little-endian hosts, since the register is declared LittleEndian.
        const double seven = 7.0;
        std::memcpy(m_port.At(0x18), &seven, sizeof seven);
        m_map._InvalidateNodes();
        EXPECT_EQ(Node("FloatRW").SetStringNodeValue(c.text), c.ok) << c.text;
        double stored = 0;
        std::memcpy(&stored, m_port.At(0x18), sizeof stored);
        EXPECT_EQ(stored, c.stored) << c.text;
    }

    EXPECT_TRUE(Node("Text").SetStringNodeValue("hello"));
    // Building the string from a pointer needs a terminating zero; the port was zeroed at the
    // start, so one follows "hello" at 0x35.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_port.At(0x30))), "hello");
    // The text has 17 characters and the register 16 bytes. It is refused as a whole, not cut to
    // fit.
    EXPECT_FALSE(Node("Text").SetStringNodeValue("seventeen chars!!")); // longer than the register
}

// No node has been read before the registers are planted, so no invalidation is needed here.
TEST_F(NodeInterface, GetStringFormatsPerNodeKind)
{
    m_port.SetLE(0x00, 4, 42);
    m_port.SetLE(0x0C, 4, 255);
    const double value = 1.5;
    std::memcpy(m_port.At(0x18), &value, sizeof value);
    m_port.SetLE(0x28, 4, 1);
    // Seven bytes: the six letters and the terminating zero.
    std::memcpy(m_port.At(0x30), "camera", 7);
    m_port.SetLE(0x40, 4, 1);

    struct Case
    {
        const char* name;
        bool ok;
        const char* text;
    };
    // IntHex gives "ff" without a prefix, while SetStringNodeValue accepts hexadecimal only with
    // 0x, so this text cannot be passed back as it is. Floats are written with six decimals. An
    // entry node gives its symbolic name, Auto, not its node name.
    const Case cases[] = {
        {"IntRW", true, "42"},    {"IntHex", true, "ff"}, {"FloatRW", true, "1.500000"},         {"Flag", true, "1"},
        {"Text", true, "camera"}, {"Mode", true, "On"},   {"EnumEntry_Mode_Auto", true, "Auto"}, {"Raw", false, ""},
        {"Root", false, ""},      {"Failing", false, ""},
    };
    for (const Case& c : cases) {
        std::string text = "stale";
        EXPECT_EQ(Node(c.name).GetStringNodeValue(text), c.ok) << c.name;
        EXPECT_EQ(text, c.text) << c.name; // emptied first, also on failure
    }
}

TEST_F(NodeInterface, NumberTextIgnoresProcessLocale)
{
    // The returned pointer may refer to storage that a later setlocale call overwrites, so the
    // name is copied before the locale changes.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // The French locale is tried only if the German one is missing. A failed setlocale changes
    // nothing, so the skip leaves the process as it was.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    // Under a decimal comma, conversions that follow the locale would stop at the point and read
    // 2, or write "2,500000". The results are kept and checked after the old locale is back,
    // because the setting holds for the whole process.
    const bool set = Node("FloatRW").SetStringNodeValue("2.5");
    std::string text;
    Node("FloatRW").GetStringNodeValue(text);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_TRUE(set);
    EXPECT_EQ(text, "2.500000");
}

TEST_F(NodeInterface, FloatSetterClampsAndRefusesNaN)
{
    const INodeInterface node = Node("FloatRW");
    double value = 0;
    EXPECT_TRUE(node.SetFloatNodeValue(99.0));
    EXPECT_TRUE(node.GetFloatNodeValue(value));
    EXPECT_EQ(value, 10.0);
    EXPECT_TRUE(node.SetFloatNodeValue(-99.0));
    EXPECT_TRUE(node.GetFloatNodeValue(value));
    EXPECT_EQ(value, -10.0);
    // NaN compares false with both limits, so clamping alone would let it through; it needs a
    // refusal of its own.
    EXPECT_FALSE(node.SetFloatNodeValue(std::numeric_limits<double>::quiet_NaN()));
    // Two other ways to fail: the first node is read-only, the second is writable but its port
    // throws.
    EXPECT_FALSE(Node("FloatRO").SetFloatNodeValue(1.0));
    EXPECT_FALSE(Node("FailingFloat").SetFloatNodeValue(1.0));

    std::string unit = "stale";
    EXPECT_TRUE(node.GetFloatNodeUnit(unit));
    EXPECT_EQ(unit, "ms");
    unit = "stale";
    EXPECT_FALSE(Node("IntRW").GetFloatNodeUnit(unit));
    EXPECT_EQ(unit, ""); // emptied whenever the handle is a node
    double min = 0, max = 0;
    EXPECT_TRUE(node.GetFloatNodeMin(min));
    EXPECT_TRUE(node.GetFloatNodeMax(max));
    EXPECT_EQ(min, -10.0);
    EXPECT_EQ(max, 10.0);
}

TEST_F(NodeInterface, BooleansAndCommands)
{
    // Starts as false so that the true read back must come from the node.
    bool value = false;
    EXPECT_TRUE(Node("Flag").SetBooleanNodeValue(true));
    EXPECT_EQ(m_port.GetLE(0x28, 4), 1u);
    EXPECT_TRUE(Node("Flag").GetBooleanNodeValue(value));
    EXPECT_TRUE(value);
    EXPECT_FALSE(Node("FlagRO").SetBooleanNodeValue(true));
    // IntRW could hold a 1, but a boolean write is accepted only by a boolean node.
    EXPECT_FALSE(Node("IntRW").SetBooleanNodeValue(true));

    const INodeInterface go = Node("Go");
    bool done = true;
    EXPECT_TRUE(go.CommandNodeExecute());
    EXPECT_EQ(m_port.GetLE(0x4C, 4), 1u);
    // The return value says whether the question could be answered, and done carries the answer.
    // It starts as true, so the false below proves that it was written.
    EXPECT_TRUE(go.CommandNodeIsDone(done));
    EXPECT_FALSE(done);       // the register still holds the command value
    // No invalidation is needed after this change, because GoReg is marked NoCache and the next
    // question reads the port again.
    m_port.SetLE(0x4C, 4, 0); // the camera clears it
    EXPECT_TRUE(go.CommandNodeIsDone(done));
    EXPECT_TRUE(done);
    EXPECT_FALSE(Node("Flag").CommandNodeExecute());
}

// Auto depends on the node AutoAvailable, which the XML fixes at 0. The list of symbolic names
// therefore leaves it out, while the list of entry nodes keeps it, with access mode NA. Code that
// pairs the two lists by index would go wrong as soon as an entry is unavailable.
TEST_F(NodeInterface, EnumerationLists)
{
    std::vector<std::string> symbolics{"stale"};
    EXPECT_TRUE(Node("Mode").GetEnumNodeValuesList(symbolics));
    EXPECT_EQ(symbolics, (std::vector<std::string>{"Off", "On"})); // available entries only

    std::vector<INodeInterface> entries;
    EXPECT_TRUE(Node("Mode").GetEnumNodeEntriesList(entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].GetName(), "EnumEntry_Mode_Auto");
    EXPECT_EQ(entries[2].GetAccessMode(), ovra_ACCESS_MODE_NA);
    EXPECT_FALSE(Node("IntRW").GetEnumNodeValuesList(symbolics));
}

// A register is transferred whole or not at all: for the 8-byte Raw, a length of 4 is refused just
// like 16.
TEST_F(NodeInterface, RegistersNeedTheirExactLength)
{
    const INodeInterface raw = Node("Raw");
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t back[8] = {};
    uint64_t length = 0, address = 0;
    EXPECT_TRUE(raw.GetRegisterNodeLength(length));
    EXPECT_TRUE(raw.GetRegisterNodeAddress(address));
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(address, 0x50u);
    EXPECT_TRUE(raw.SetRegisterNodeValue(bytes, 8));
    EXPECT_EQ(std::memcmp(m_port.At(0x50), bytes, 8), 0);
    EXPECT_TRUE(raw.GetRegisterNodeValue(back, 8));
    EXPECT_EQ(std::memcmp(back, bytes, 8), 0);
    EXPECT_FALSE(raw.GetRegisterNodeValue(back, 4));
    // The source array holds only 8 bytes, so the length has to be refused before anything is read
    // from it.
    EXPECT_FALSE(raw.SetRegisterNodeValue(bytes, 16));
    EXPECT_FALSE(raw.GetRegisterNodeValue(nullptr, 8));
    // This length has all bits set and would be -1 as a signed number. It must be refused and not
    // pass a signed comparison as a small one.
    EXPECT_FALSE(raw.GetRegisterNodeValue(back, ~0ull));
    EXPECT_TRUE(Node("Text").GetRegisterNodeLength(length)); // string registers are registers too
    EXPECT_EQ(length, 16u);
}

// Here the node itself would allow access, and the exception arises in the port. The wrapper has
// to turn it into false on every route: as integer, as text and as raw register. The integer
// output keeps its 11.
TEST_F(NodeInterface, FailingPortGivesFalseNeverThrows)
{
    const INodeInterface failing = Node("Failing");
    int64_t value = 11;
    std::string text = "x";
    EXPECT_FALSE(failing.GetIntegerNodeValue(value));
    EXPECT_EQ(value, 11);
    EXPECT_FALSE(failing.SetIntegerNodeValue(1));
    EXPECT_FALSE(failing.GetStringNodeValue(text));
    uint8_t buffer[4];
    EXPECT_FALSE(failing.GetRegisterNodeValue(buffer, 4));
    // There is no result to check here; the call just must not let an exception out.
    EXPECT_NO_THROW(failing.InvalidateNode());
}

// A failure caught inside node access is not silent: each one raises an
// error event of the library log naming the operation, the node and the
// reason, and one failure repeated in a loop raises only a few.
TEST_F(NodeInterface, CaughtFailuresAreLoggedWithOperationNodeAndReason)
{
    // Guards both vectors, which the sink fills. The test lets go of it before each node call: a
    // sink running on the calling thread would otherwise lock a mutex that this thread already
    // holds.
    std::mutex lock;
    std::vector<std::string> texts;
    std::vector<std::string> sources;
    // The lambda refers to the locals above, so it must not stay installed once they are gone; the
    // sink it replaces is kept for that reason.
    const ovra::LibraryLogSink previous = ovra::SetLibraryLogSink(
        [&](std::int32_t, const std::string& source, const std::string& text) {
            std::lock_guard<std::mutex> guard(lock);
            sources.push_back(source);
            texts.push_back(text);
        });
    struct SCase
    {
        const char* operation;
        std::function<bool()> call;
        const char* node;
    };
    int64_t value = 0;
    double real = 0.0;
    std::string text;
    const SCase cases[] = {
        {"GetIntegerNodeValue", [&] { return Node("Failing").GetIntegerNodeValue(value); }, "Failing"},
        {"SetIntegerNodeValue", [&] { return Node("Failing").SetIntegerNodeValue(1); }, "Failing"},
        {"GetStringNodeValue", [&] { return Node("Failing").GetStringNodeValue(text); }, "Failing"},
        {"SetStringNodeValue", [&] { return Node("Failing").SetStringNodeValue("5"); }, "Failing"},
        {"GetFloatNodeValue", [&] { return Node("FailingFloat").GetFloatNodeValue(real); }, "FailingFloat"},
    };
    ovra::ForgetCaughtExceptions(); // earlier tests' failures of the same nodes
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.operation);
        {
            std::lock_guard<std::mutex> guard(lock);
            texts.clear();
        }
        EXPECT_FALSE(c.call());
        std::lock_guard<std::mutex> guard(lock);
        // Exactly one event, and already there when the call returns: the test does not wait for
        // it.
        ASSERT_EQ(texts.size(), 1u);
        // The reason is the text from CMemoryPort::Check, where 100 is the address 0x100 printed
        // in hexadecimal and 4 the length. Check uses the same words for reads and writes, so the
        // setter rows expect GetRegister too.
        EXPECT_EQ(texts[0], std::string(c.operation) + " failed on node " + c.node + ": GetRegister(100, 4) failed.");
        // Only texts is cleared between the rows. Sources keep adding up, so the last one belongs
        // to this call.
        EXPECT_EQ(sources.back(), "OpticoreAPI");
    }

    // One failure repeated: a few events a second, however many failures.
    ovra::ForgetCaughtExceptions();
    {
        std::lock_guard<std::mutex> guard(lock);
        texts.clear();
    }
    const auto start = std::chrono::steady_clock::now();
    constexpr int kRepeats = 2000;
    for (int i = 0; i < kRepeats; ++i)
        EXPECT_FALSE(Node("Failing").GetIntegerNodeValue(value));
    // The cast drops the fraction of a second, so a short run counts as 0.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_GE(texts.size(), 1u);
    // The bound grows with the run time, so a slow machine does not fail the test. A run of 0.4
    // seconds counts as 0 and allows 3 * (0 + 2) = 6 events for 2000 failures; adding 2 makes up
    // for the dropped fraction and leaves some room.
    EXPECT_LE(texts.size(), 3u * static_cast<size_t>(seconds.count() + 2)) << "the repeats must not flood the log";
    ovra::SetLibraryLogSink(previous);
}

// Conditions that cannot be evaluated (a chunk before the first image, a
// formula with an undefined variable) make the feature NA or NI; the user
// never meets "undefined" for them.
TEST_F(NodeInterface, UnevaluableConditionsGiveNotAvailableOrNotImplemented)
{
    struct Case
    {
        const char* name;
        ovra_ACCESS_MODE mode;
    };
    // ChunkValue is available only if ChunkRaw > 0, but ChunkRaw lies on the port that was never
    // connected, so the condition cannot be read and counts as not available. Gated is implemented
    // only if "A && B" holds, but B is not declared, so it counts as not implemented.
    const Case cases[] = {{"ChunkValue", ovra_ACCESS_MODE_NA}, {"Gated", ovra_ACCESS_MODE_NI}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const INodeInterface node = Node(c.name);
        EXPECT_EQ(node.GetAccessMode(), c.mode);
        int64_t value = 11;
        // Gated has the constant value 7 and needs no register for it. The output still keeps its
        // 11, so the access mode must be decided before the value is fetched.
        EXPECT_FALSE(node.GetIntegerNodeValue(value));
        EXPECT_EQ(value, 11);
        EXPECT_FALSE(node.SetIntegerNodeValue(1));
    }
}

TEST_F(NodeInterface, QueriesOfAnyNode)
{
    const INodeInterface node = Node("IntRW");
    EXPECT_EQ(node.GetName(), "IntRW");
    EXPECT_EQ(node.GetAccessMode(), ovra_ACCESS_MODE_RW);
    EXPECT_EQ(Node("IntRO").GetAccessMode(), ovra_ACCESS_MODE_RO);
    // The XML gives no visibility for IntRW, so this is the default of GenApi.
    EXPECT_EQ(node.GetVisibility(), ovra_VISIBILITY_BEGINNER);
    // Root is declared with NameSpace="Standard" and gives 1; IntRW names no name space and gives
    // 0.
    EXPECT_EQ(Node("Root").GetNameSpace(), 1);
    EXPECT_EQ(node.GetNameSpace(), 0);
    EXPECT_EQ(Node("GoReg").GetCachingMode(), 0);
    EXPECT_EQ(Node("Plain").GetToolTip(), "Just a node.");

    // Changes the node behind the handle, which is why it works on a const object. The register
    // itself stays writable, so the refusal below comes from the imposed mode alone. The map
    // belongs to this test, so the change ends with it.
    node.ImposeAccessMode(ovra_ACCESS_MODE_RO);
    EXPECT_EQ(node.GetAccessMode(), ovra_ACCESS_MODE_RO);
    EXPECT_FALSE(node.SetIntegerNodeValue(1));

    std::vector<std::string> names;
    Node("IntInc").GetPropertyNames(names);
    EXPECT_NE(std::find(names.begin(), names.end(), "pValue"), names.end());
    std::string value = "stale", attribute;
    EXPECT_TRUE(Node("IntInc").GetProperty("pValue", value, attribute));
    // A property that refers to another node gives the name of that node, not its value.
    EXPECT_EQ(value, "IntIncReg");
}

// All of these lists follow links in the XML: pFeature for categories, pValue for other nodes and
// pSelected for selectors. Features keep the order in which the XML lists them.
TEST_F(NodeInterface, CategoriesChildrenAndSelectors)
{
    std::vector<INodeInterface> list;
    ASSERT_TRUE(Node("Root").GetSubFeatures(list));
    std::vector<std::string> names;
    for (const INodeInterface& n : list)
        names.push_back(n.GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"IntRW", "IntSigned", "IntRO", "Selector", "Mode"}));

    ASSERT_TRUE(Node("IntRW").GetSubFeatures(list)); // reading children of a non-category
    // ASSERT instead of EXPECT, because the next line indexes the list and must not run if it is
    // empty.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].GetName(), "IntRWReg");

    EXPECT_TRUE(Node("Selector").IsSelector());
    // Being an enumeration is not enough: Mode has no pSelected and is therefore no selector.
    EXPECT_FALSE(Node("Mode").IsSelector());
    ASSERT_TRUE(Node("Selector").GetSelectedFeatures(list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].GetName(), "IntInc");
    EXPECT_EQ(list[1].GetName(), "IntHex");
    // The XML states the link only on Selector; the way back from IntHex has to be found from
    // that.
    ASSERT_TRUE(Node("IntHex").GetSelectingFeatures(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].GetName(), "Selector");

    // Filled with four empty handles first, so an empty list afterwards proves that the call
    // cleared it. The null handle below must clear it as well, although it returns false.
    list.resize(4);
    Node("Mode").GetSelectedFeatures(list); // an enumeration that selects nothing
    EXPECT_TRUE(list.empty());
    list.resize(4);
    EXPECT_FALSE(INodeInterface().GetSelectingFeatures(list));
    EXPECT_TRUE(list.empty());
}

} // namespace
