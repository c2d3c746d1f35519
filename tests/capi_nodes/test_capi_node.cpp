// The node exports over a small hand-written node map on a memory port: the
// node handle is the map's own node pointer, every call goes through
// libOpticore's exports, and the port's bytes show what was really written.
#include "ImageProcApiFixture.h"
#include "Opticore.h"

#include "GenApi/INode.h"
#include "GenApi/NodeMapRef.h"
#include "GenApi/PortImpl.h"
#include "GenICam/GCException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using ovra::test::Texts;

// A register port over a byte array: what the node map reads and writes.
class CMemoryPort : public GenApi::CPortImpl
{
public:
    // The port itself never restricts access, so a node that reports read-only, such as Fixed,
    // gets that from its description or from an imposed mode, not from here.
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }

    // The range is checked before the copy, so a request outside the array throws and leaves the
    // caller's buffer as it was.
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        Check(address, length);
        std::memcpy(buffer, m_memory + address, static_cast<size_t>(length));
    }

    // Same order as in Read: a bad range throws before any byte of the test memory changes.
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        Check(address, length);
        std::memcpy(m_memory + address, buffer, static_cast<size_t>(length));
    }

    // Reads the bytes directly, past the node map and its cache, so a test sees what a write
    // really left on the port. Check is not run here, so the address must leave room for four
    // bytes inside the array.
    uint32_t Get32(int64_t address) const
    {
        uint32_t value = 0;
        std::memcpy(&value, m_memory + address, sizeof(value)); // little-endian host, as the registers
        return value;
    }

    // Plants a value behind the node map's back. A register node that has already cached its value
    // does not notice, so the caller has to invalidate that node before relying on the new bytes.
    // As with Get32, the range is the caller's duty.
    void Set32(int64_t address, uint32_t value) { std::memcpy(m_memory + address, &value, sizeof(value)); }

private:
    // Accepts a range that ends exactly at the end of the array and throws a GenApi access
    // exception for anything beyond. With 0x100 bytes, address 0xFC and length 4 end at 0x100 and
    // pass, while address 0xFD with length 4 ends at 0x101 and throws.
    static void Check(int64_t address, int64_t length)
    {
        if (address < 0 || length < 0 || address + length > static_cast<int64_t>(sizeof(m_memory)))
            ACCESS_EXCEPTION("outside the test memory at %lld", static_cast<long long>(address));
    }

    // Starts zeroed, so before a test writes anything Gain reads 0 and Mode reads Off. The highest
    // register in the description, Raw, covers 0x40 to 0x47, which leaves room for new registers
    // above it.
    uint8_t m_memory[0x100] = {};
};

// Little-endian registers on port "Device"; each feature's address is in its register.
const char* const kDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription xmlns="http://www.genicam.org/GenApi/Version_1_1"
  ModelName="CapiNodeTest" VendorName="Opticore" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ProductGuid="21111111-2222-3333-4444-555555555555" VersionGuid="21111111-2222-3333-4444-666666666666">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>Gain</pFeature>
    <pFeature>Exposure</pFeature>
    <pFeature>Mode</pFeature>
    <pFeature>Selector</pFeature>
  </Category>
  <Integer Name="Gain" NameSpace="Standard"><pValue>GainReg</pValue><Min>0</Min><Max>255</Max><Inc>1</Inc></Integer>
  <IntReg Name="GainReg"><Address>0x00</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntReg Name="Fixed"><Address>0x04</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntReg Name="Mask"><Address>0x08</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>
    <Representation>HexNumber</Representation></IntReg>
  <Float Name="Exposure"><pValue>ExposureReg</pValue><Min>-10</Min><Max>10</Max><Unit>ms</Unit></Float>
  <FloatReg Name="ExposureReg"><Address>0x10</Address><Length>8</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <Boolean Name="Flag"><pValue>FlagReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
  <IntReg Name="FlagReg"><Address>0x18</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <StringReg Name="Text"><Address>0x20</Address><Length>16</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort></StringReg>
  <Enumeration Name="Mode">
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <EnumEntry Name="On"><Value>1</Value></EnumEntry>
    <pValue>ModeReg</pValue>
  </Enumeration>
  <IntReg Name="ModeReg"><Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Enumeration Name="Empty">
    <pValue>EmptyReg</pValue>
  </Enumeration>
  <IntReg Name="EmptyReg"><Address>0x34</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Enumeration Name="Selector">
    <EnumEntry Name="First"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Second"><Value>1</Value></EnumEntry>
    <pValue>SelectorReg</pValue>
    <pSelected>Mask</pSelected>
  </Enumeration>
  <IntReg Name="SelectorReg"><Address>0x38</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Command Name="Go"><pValue>GoReg</pValue><CommandValue>7</CommandValue></Command>
  <IntReg Name="GoReg"><Address>0x3C</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Register Name="Raw"><Address>0x40</Address><Length>8</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort></Register>
  <Node Name="Plain">
    <ToolTip>A short tip.</ToolTip>
    <Description>A longer description.</Description>
    <DisplayName>Plain node</DisplayName>
    <Visibility>Guru</Visibility>
    <EventID>4711</EventID>
    <pAlias>Gain</pAlias>
  </Node>
  <Port Name="Device"/>
</RegisterDescription>
)";

// GoogleTest builds a new fixture object for each test, so register contents, cached values and
// imposed modes do not carry over from one test to the next. The text and list fields inside the
// library belong to the thread instead and can outlive a fixture.
class CapiNode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The description has to be loaded before connecting, because the port node that the
        // memory port is attached to comes out of it. A failed assertion in SetUp keeps the test
        // body from running on a map without a port.
        m_map._LoadXMLFromString(kDescription);
        ASSERT_TRUE(m_map._Connect(&m_port));
    }

    // The node handle of a feature: the map's node pointer itself.
    void* Node(const char* name)
    {
        // A misspelt name is recorded as a failure but does not stop the test; the null handle
        // then goes on into the export. The cast starts from INode* on purpose, since a pointer to
        // another interface of the same object may hold a different address once it is turned into
        // void*.
        GenApi::INode* node = m_map._GetNode(name);
        EXPECT_NE(node, nullptr) << name;
        return static_cast<void*>(node);
    }

    // Declared ahead of the map because members are destroyed in reverse order: the map, which
    // holds a pointer to this port, goes first.
    CMemoryPort m_port;
    GenApi::CNodeMapRef m_map{"Device"};
};

// A null node answers the node class's neutral values; lists come back
// empty even when the same export handed out a full list just before.
TEST_F(CapiNode, NullHandleAnswersNeutralValues)
{
    EXPECT_EQ(ovra_INode_GetAccessMode(nullptr), ovra_ACCESS_MODE_UNDEFINED);
    EXPECT_EQ(ovra_INode_GetVisibility(nullptr), ovra_VISIBILITY_UNDEFINED);
    EXPECT_EQ(ovra_INode_GetNodeType(nullptr), ovra_NODE_TYPE_INVALID);
    EXPECT_EQ(ovra_INode_GetCachingMode(nullptr), 3);
    EXPECT_EQ(ovra_INode_GetNameSpace(nullptr), 2);
    EXPECT_EQ(ovra_INode_GetPollingTime(nullptr), 0);
    EXPECT_EQ(ovra_INode_GetAlias(nullptr), nullptr);
    // All four calls run while the braced list is built, before the first answer is checked.
    for (bool answer : {ovra_INode_IsCachable(nullptr), ovra_INode_IsStreamable(nullptr),
                        ovra_INode_IsSelector(nullptr), ovra_INode_CommandNodeExecute(nullptr)})
        EXPECT_FALSE(answer);
    // The neutral text is an empty string and not a null pointer, so a caller can print or compare
    // it without a test of its own. The five pointers can be collected before checking because
    // each comes from a different export with its own field.
    for (const char* text :
         {ovra_INode_GetName(nullptr, true), ovra_INode_GetToolTip(nullptr), ovra_INode_GetDescription(nullptr),
          ovra_INode_GetDisplayName(nullptr), ovra_INode_GetEventID(nullptr)}) {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }

    // Typed getters fail and leave their outputs alone ...
    int64_t integer = 42;
    // The starting values here are deliberately unlike a default such as 0 or false, so a getter
    // that cleared its output on failure would be caught by the comparisons below.
    double real = 4.5;
    bool flag = true;
    uint64_t length = 9;
    ovra_REPRESENTATION representation = ovra_REPRESENTATION_MAC_ADDRESS;
    EXPECT_FALSE(ovra_INode_GetIntegerNodeValue(nullptr, &integer));
    EXPECT_FALSE(ovra_INode_GetIntegerNodeMax(nullptr, &integer));
    EXPECT_FALSE(ovra_INode_GetFloatNodeValue(nullptr, &real));
    EXPECT_FALSE(ovra_INode_GetFloatNodeRepresentation(nullptr, &representation));
    EXPECT_FALSE(ovra_INode_GetBooleanNodeValue(nullptr, &flag));
    EXPECT_FALSE(ovra_INode_CommandNodeIsDone(nullptr, &flag));
    EXPECT_FALSE(ovra_INode_GetRegisterNodeLength(nullptr, &length));
    EXPECT_FALSE(ovra_INode_GetStringNodeMaxLength(nullptr, &integer));
    // One check covers three calls, as both integer getters and the string maximum length were
    // given this same variable. In the same way flag serves the boolean getter and the command
    // query.
    EXPECT_EQ(integer, 42);
    EXPECT_EQ(real, 4.5);
    EXPECT_TRUE(flag);
    EXPECT_EQ(length, 9u);
    EXPECT_EQ(representation, ovra_REPRESENTATION_MAC_ADDRESS);
    EXPECT_FALSE(ovra_INode_SetIntegerNodeValue(nullptr, 1));
    EXPECT_FALSE(ovra_INode_SetStringNodeValue(nullptr, "1"));

    // ... except the float increment, which is 1.0 and true for any handle.
    real = 0.0;
    // The output was reset to 0.0 just above, so the 1.0 can only have come from this call.
    EXPECT_TRUE(ovra_INode_GetFloatNodeIncrement(nullptr, &real));
    EXPECT_EQ(real, 1.0);

    // Node lists and the property names: empty, not the previous answer.
    void** nodes = nullptr;
    uint32_t count = 0;
    // Fills the list from a real node first. Without this the null answers below would prove
    // nothing, as the pointer and the count would still hold their initial null and 0.
    ovra_INode_GetSubFeatures(Node("Root"), &nodes, &count);
    ASSERT_EQ(count, 4u);
    ovra_INode_GetSubFeatures(nullptr, &nodes, &count);
    EXPECT_EQ(nodes, nullptr);
    EXPECT_EQ(count, 0u);
    ovra_INode_GetSelectedFeatures(nullptr, &nodes, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(ovra_INode_GetEnumNodeEntriesList(nullptr, &nodes, &count));
    EXPECT_EQ(nodes, nullptr);
    EXPECT_EQ(count, 0u);

    const char** names = nullptr;
    // Same scheme as for the node lists: a filled answer first, then the null handle has to
    // replace both outputs.
    ovra_INode_GetPropertyNames(Node("Gain"), &names, &count);
    ASSERT_GT(count, 0u);
    ovra_INode_GetPropertyNames(nullptr, &names, &count);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(CapiNode, QueriesForwardToTheNode)
{
    struct Case
    {
        const char* name;
        ovra_NODE_TYPE type;
        ovra_ACCESS_MODE access;
    };
    // The type follows the node's interface, not its XML element: Fixed is an IntReg and counts as
    // an integer, Text is a StringReg and counts as a string. Enumeration entries are found under
    // a composed name, so entry On of Mode is EnumEntry_Mode_On.
    const Case cases[] = {
        {"Root", ovra_NODE_TYPE_CATEGORY, ovra_ACCESS_MODE_RO},
        {"Gain", ovra_NODE_TYPE_INTEGER, ovra_ACCESS_MODE_RW},
        {"Fixed", ovra_NODE_TYPE_INTEGER, ovra_ACCESS_MODE_RO},
        {"Flag", ovra_NODE_TYPE_BOOLEAN, ovra_ACCESS_MODE_RW},
        {"Exposure", ovra_NODE_TYPE_FLOAT, ovra_ACCESS_MODE_RW},
        {"Text", ovra_NODE_TYPE_STRING, ovra_ACCESS_MODE_RW},
        {"Raw", ovra_NODE_TYPE_REGISTER, ovra_ACCESS_MODE_RW},
        {"Mode", ovra_NODE_TYPE_ENUMERATION, ovra_ACCESS_MODE_RW},
        {"EnumEntry_Mode_On", ovra_NODE_TYPE_ENUM_ENTRY, ovra_ACCESS_MODE_RO},
        {"Device", ovra_NODE_TYPE_PORT, ovra_ACCESS_MODE_RW},
        {"Go", ovra_NODE_TYPE_COMMAND, ovra_ACCESS_MODE_RW},
        {"Plain", ovra_NODE_TYPE_NODE, ovra_ACCESS_MODE_RO},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ovra_INode_GetNodeType(Node(c.name)), c.type) << c.name;
        EXPECT_STREQ(ovra_INode_GetName(Node(c.name), false), c.name);
    }
    EXPECT_EQ(ovra_INode_GetAccessMode(Node("Gain")), ovra_ACCESS_MODE_RW);
    EXPECT_EQ(ovra_INode_GetAccessMode(Node("Fixed")), ovra_ACCESS_MODE_RO);

    // Asking for the qualified name adds a prefix taken from the namespace. Gain declares Standard
    // and gets Std::, while Plain declares none and falls back to Cust::. The numeric namespaces
    // checked below, 1 and 0, follow the same split.
    EXPECT_STREQ(ovra_INode_GetName(Node("Gain"), true), "Std::Gain");
    EXPECT_STREQ(ovra_INode_GetName(Node("Plain"), true), "Cust::Plain");
    EXPECT_EQ(ovra_INode_GetNameSpace(Node("Gain")), 1);
    EXPECT_EQ(ovra_INode_GetNameSpace(Node("Plain")), 0);
    EXPECT_STREQ(ovra_INode_GetToolTip(Node("Plain")), "A short tip.");
    EXPECT_STREQ(ovra_INode_GetDescription(Node("Plain")), "A longer description.");
    EXPECT_STREQ(ovra_INode_GetDisplayName(Node("Plain")), "Plain node");
    EXPECT_STREQ(ovra_INode_GetEventID(Node("Plain")), "4711");
    EXPECT_EQ(ovra_INode_GetVisibility(Node("Plain")), ovra_VISIBILITY_GURU);
    EXPECT_EQ(ovra_INode_GetVisibility(Node("Gain")), ovra_VISIBILITY_BEGINNER);
    // Plain comparison of pointers works because a handle is the node's own address and no wrapper
    // is created per call. Gain has no pAlias element, hence the null in the next check.
    EXPECT_EQ(ovra_INode_GetAlias(Node("Plain")), Node("Gain"));
    EXPECT_EQ(ovra_INode_GetAlias(Node("Gain")), nullptr);
    // GoReg is the one register declared with NoCache, so the 0 expected here is the answer for
    // that mode.
    EXPECT_EQ(ovra_INode_GetCachingMode(Node("GoReg")), 0);

    // Imposed modes reach the node and what it allows.
    ovra_INode_ImposeAccessMode(Node("Gain"), ovra_ACCESS_MODE_RO);
    // Gain is RW by its description, and the imposed mode narrows that to RO, which also makes the
    // write of 3 fail. This block has to stay at the end of the test, since the earlier checks
    // expect Gain to be RW with beginner visibility.
    EXPECT_EQ(ovra_INode_GetAccessMode(Node("Gain")), ovra_ACCESS_MODE_RO);
    EXPECT_FALSE(ovra_INode_SetIntegerNodeValue(Node("Gain"), 3));
    ovra_INode_ImposeVisibility(Node("Gain"), ovra_VISIBILITY_EXPERT);
    EXPECT_EQ(ovra_INode_GetVisibility(Node("Gain")), ovra_VISIBILITY_EXPERT);
}

// Result-form texts live in one field per export: a second call in the same
// thread reuses the storage, and the first pointer now shows the second name.
TEST_F(CapiNode, GetNameReusesItsTextField)
{
    // The longer name is fetched first, so the second one, four characters after eight, fits into
    // the storage already there. With the order reversed the text might have to grow and move, and
    // the comparison of addresses would no longer be dependable.
    const char* first = ovra_INode_GetName(Node("Exposure"), false);
    ASSERT_STREQ(first, "Exposure");
    const char* second = ovra_INode_GetName(Node("Gain"), false);
    // Compares the addresses, not the characters; the next check then looks at the text found
    // through the old pointer.
    EXPECT_EQ(second, first);
    EXPECT_STREQ(first, "Gain");
    // Another text export has its own field.
    ovra_INode_GetToolTip(Node("Plain"));
    EXPECT_STREQ(first, "Gain");
}

// Each thread has its own fields: a name fetched in another thread while
// this thread still holds its text leaves that text alone.
TEST_F(CapiNode, TextFieldsBelongToTheirThread)
{
    // Both handles are looked up here, before the threads start, so the workers touch nothing but
    // the export under test and no map lookup runs concurrently.
    void* gain = Node("Gain");
    void* exposure = Node("Exposure");
    // The two promises force one order: the first thread fetches Gain, the second fetches
    // Exposure, and only then does the first look at its pointer again. Without them the threads
    // could run one after the other and a shared field might go unnoticed.
    std::promise<void> firstFetched;
    std::promise<void> secondFetched;
    std::string seenByFirst;
    std::thread first([&] {
        const char* name = ovra_INode_GetName(gain, false);
        firstFetched.set_value();
        secondFetched.get_future().wait();
        // The text is copied while its thread is still running, because the field belongs to that
        // thread and must not be read after it has ended.
        seenByFirst = name;
    });
    std::thread second([&] {
        firstFetched.get_future().wait();
        const char* name = ovra_INode_GetName(exposure, false);
        // This must not become an ASSERT: that would leave the lambda before the promise is set,
        // and the first thread would wait forever.
        EXPECT_STREQ(name, "Exposure");
        secondFetched.set_value();
    });
    // Joining both threads makes the write to seenByFirst visible here, and a std::thread
    // destroyed while still joinable would end the whole program.
    first.join();
    second.join();
    EXPECT_EQ(seenByFirst, "Gain");
}

TEST_F(CapiNode, IntegerWritesAreClampedIntoTheLimits)
{
    void* gain = Node("Gain");
    struct Case
    {
        int64_t written;
        uint32_t stored;
    };
    // Gain allows 0 to 255. So 1000 is stored as 255, the limit 255 and the inner value 17 go
    // through unchanged, and -5 is raised to 0. Each of these writes reports success, including
    // the clamped ones.
    const Case cases[] = {{1000, 255}, {255, 255}, {17, 17}, {-5, 0}};
    for (const Case& c : cases) {
        // No case expects 99, so a write that reported success without reaching the port would
        // show up in the comparison with the memory.
        m_port.Set32(0x00, 99);
        // Set32 went around the node map, so the register's cached value from the previous pass
        // has to be dropped. The call goes to GainReg because that is the node that owns address
        // 0x00; Gain only refers to it.
        ovra_INode_InvalidateNode(Node("GainReg"));
        EXPECT_TRUE(ovra_INode_SetIntegerNodeValue(gain, c.written)) << c.written;
        EXPECT_EQ(m_port.Get32(0x00), c.stored) << c.written;
        int64_t read = -1;
        // Reads back through the node as well, so that the node's view and the bytes on the port
        // have to agree on the clamped value.
        EXPECT_TRUE(ovra_INode_GetIntegerNodeValue(gain, &read));
        EXPECT_EQ(read, static_cast<int64_t>(c.stored));
    }
    // All three start at -1, which is none of the expected answers, so an output left unwritten
    // cannot pass.
    int64_t min = -1, max = -1, inc = -1;
    EXPECT_TRUE(ovra_INode_GetIntegerNodeMin(gain, &min));
    EXPECT_TRUE(ovra_INode_GetIntegerNodeMax(gain, &max));
    EXPECT_TRUE(ovra_INode_GetIntegerNodeIncrement(gain, &inc));
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 255);
    EXPECT_EQ(inc, 1);

    // A read-only integer is never written.
    m_port.Set32(0x04, 5);
    // Compared against the 5 placed directly in memory: refusal alone is not enough, the register
    // must also keep its old content.
    EXPECT_FALSE(ovra_INode_SetIntegerNodeValue(Node("Fixed"), 6));
    EXPECT_EQ(m_port.Get32(0x04), 5u);

    // An enumeration takes the integer as its value.
    EXPECT_TRUE(ovra_INode_SetIntegerNodeValue(Node("Mode"), 1));
    // Value 1 is the entry On, and it is stored in ModeReg at 0x30.
    EXPECT_EQ(m_port.Get32(0x30), 1u);

    ovra_REPRESENTATION representation = ovra_REPRESENTATION_UNDEFINED;
    EXPECT_TRUE(ovra_INode_GetIntegerNodeRepresentation(Node("Mask"), &representation));
    EXPECT_EQ(representation, ovra_REPRESENTATION_HEX_NUMBER);
    // Exposure has a minimum, but it is a float; the integer getter does not convert and answers
    // false.
    EXPECT_FALSE(ovra_INode_GetIntegerNodeMin(Node("Exposure"), &min));
}

TEST_F(CapiNode, FloatsBooleansCommandsAndRegisters)
{
    void* exposure = Node("Exposure");
    // Floats are clamped like integers: Exposure ends at 10, so 20.0 succeeds and reads back as
    // 10.0. Comparing for equality is fine because 10.0 is exact in a double.
    EXPECT_TRUE(ovra_INode_SetFloatNodeValue(exposure, 20.0));
    double value = 0.0;
    EXPECT_TRUE(ovra_INode_GetFloatNodeValue(exposure, &value));
    EXPECT_EQ(value, 10.0);
    double min = 0.0, max = 0.0, inc = 0.0;
    EXPECT_TRUE(ovra_INode_GetFloatNodeMin(exposure, &min));
    EXPECT_TRUE(ovra_INode_GetFloatNodeMax(exposure, &max));
    EXPECT_EQ(min, -10.0);
    EXPECT_EQ(max, 10.0);
    // The increment is 1.0 for any node, an integer too.
    EXPECT_TRUE(ovra_INode_GetFloatNodeIncrement(Node("Gain"), &inc));
    EXPECT_EQ(inc, 1.0);

    EXPECT_TRUE(ovra_INode_SetBooleanNodeValue(Node("Flag"), true));
    // The stored 1 is the OnValue of Flag, written to FlagReg at 0x18.
    EXPECT_EQ(m_port.Get32(0x18), 1u);
    bool flag = false;
    EXPECT_TRUE(ovra_INode_GetBooleanNodeValue(Node("Flag"), &flag));
    EXPECT_TRUE(flag);
    // Gain is an integer node, and an integer is not accepted as a boolean even though Flag itself
    // rests on an integer register.
    EXPECT_FALSE(ovra_INode_GetBooleanNodeValue(Node("Gain"), &flag));

    EXPECT_TRUE(ovra_INode_CommandNodeExecute(Node("Go")));
    // Executing Go writes its CommandValue, 7, into GoReg at 0x3C. The memory port has no device
    // behind it to reset the register, so the value is still there to be checked.
    EXPECT_EQ(m_port.Get32(0x3C), 7u);
    bool done = false;
    // Only the success of the query is checked; what done holds afterwards is left open.
    EXPECT_TRUE(ovra_INode_CommandNodeIsDone(Node("Go"), &done));
    EXPECT_FALSE(ovra_INode_CommandNodeExecute(Node("Gain")));

    // Eight different bytes, matching the declared length of Raw, so a swapped, shifted or missing
    // byte would show in the comparison.
    const uint8_t written[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(ovra_INode_SetRegisterNodeValue(Node("Raw"), written, sizeof(written)));
    uint8_t read[8] = {};
    EXPECT_TRUE(ovra_INode_GetRegisterNodeValue(Node("Raw"), read, sizeof(read)));
    EXPECT_EQ(std::memcmp(read, written, sizeof(read)), 0);
    uint64_t length = 0, address = 0;
    EXPECT_TRUE(ovra_INode_GetRegisterNodeLength(Node("Raw"), &length));
    EXPECT_TRUE(ovra_INode_GetRegisterNodeAddress(Node("Raw"), &address));
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(address, 0x40u);
    // A null buffer is refused even though the node is readable and the length is right.
    EXPECT_FALSE(ovra_INode_GetRegisterNodeValue(Node("Raw"), nullptr, 8));
    EXPECT_FALSE(ovra_INode_SetRegisterNodeValue(Node("Gain"), written, sizeof(written)));
}

// Out-parameter texts: the field is written whatever the node answers, and
// a text stays valid until the same export is called again in this thread.
TEST_F(CapiNode, TextsComeBackThroughTheirFields)
{
    EXPECT_TRUE(ovra_INode_SetStringNodeValue(Node("Text"), "hello"));
    const char* text = nullptr;
    EXPECT_TRUE(ovra_INode_GetStringNodeValue(Node("Text"), &text));
    EXPECT_STREQ(text, "hello");

    struct Case
    {
        const char* node;
        const char* written;
        const char* read;
    };
    // Text is parsed and formatted by the node's kind. Gain takes " 0x1F " despite the blanks and
    // the hex prefix and reads back as decimal 31. Mask is declared HexNumber, so 255 comes back
    // as ff without a prefix. Exposure prints six decimals, turning 2.5 into 2.500000.
    const Case cases[] = {
        {"Gain", " 0x1F ", "31"}, {"Mask", "255", "ff"},           {"Mode", "On", "On"},
        {"Flag", "0", "0"},       {"Exposure", "2.5", "2.500000"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(ovra_INode_SetStringNodeValue(Node(c.node), c.written)) << c.node;
        // The pointer starts as null in each pass because all passes share one field; a leftover
        // pointer from the previous pass would otherwise look like an answer.
        const char* value = nullptr;
        EXPECT_TRUE(ovra_INode_GetStringNodeValue(Node(c.node), &value)) << c.node;
        EXPECT_STREQ(value, c.read) << c.node;
    }

    // A node without a text value: false, and the out-parameter shows the
    // (emptied) field rather than being left dangling.
    const char* none = nullptr;
    // Root is a category and has no value to show as text.
    EXPECT_FALSE(ovra_INode_GetStringNodeValue(Node("Root"), &none));
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none, "");

    const char* unit = nullptr;
    EXPECT_TRUE(ovra_INode_GetFloatNodeUnit(Node("Exposure"), &unit));
    EXPECT_STREQ(unit, "ms");
    // Cleared so that the non-null pointer below has to come from the failing call and not from
    // the successful one before it.
    unit = nullptr;
    EXPECT_FALSE(ovra_INode_GetFloatNodeUnit(Node("Gain"), &unit));
    ASSERT_NE(unit, nullptr);
    EXPECT_STREQ(unit, "");

    // The maximum length is never known: false, output untouched.
    int64_t maxLength = -3;
    EXPECT_FALSE(ovra_INode_GetStringNodeMaxLength(Node("Text"), &maxLength));
    EXPECT_EQ(maxLength, -3);

    // A null text is refused before anything reaches the node.
    EXPECT_FALSE(ovra_INode_SetStringNodeValue(Node("Text"), nullptr));
    // The text has to be fetched again: the calls in between reused the field, so the old pointer
    // no longer stands for "hello".
    EXPECT_TRUE(ovra_INode_GetStringNodeValue(Node("Text"), &text));
    EXPECT_STREQ(text, "hello");

    const char* value = nullptr;
    const char* attribute = nullptr;
    EXPECT_TRUE(ovra_INode_GetProperty(Node("Gain"), "Name", &value, &attribute));
    EXPECT_STREQ(value, "Gain");
    // Name has no attribute to report, and that comes back as an empty string, not as null.
    EXPECT_STREQ(attribute, "");
    EXPECT_TRUE(ovra_INode_GetProperty(Node("Gain"), "pValue", &value, &attribute));
    EXPECT_STREQ(value, "GainReg");
    const char** names = nullptr;
    uint32_t count = 0;
    ovra_INode_GetPropertyNames(Node("Gain"), &names, &count);
    // Copied into strings of its own, so the searches below do not depend on the library's list
    // staying in place. They look for two elements Gain declares and do not pin the full list or
    // its order.
    const std::vector<std::string> listed = Texts(names, count);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "pValue"), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Max"), listed.end());
}

TEST_F(CapiNode, EnumerationLists)
{
    const char** symbolics = nullptr;
    uint32_t count = 0;
    EXPECT_TRUE(ovra_INode_GetEnumNodeValuesList(Node("Mode"), &symbolics, &count));
    // The symbolics come in the order of the entries in the description.
    EXPECT_EQ(Texts(symbolics, count), (std::vector<std::string>{"Off", "On"}));

    // A failing list is empty, never the previous one nor a part.
    const char** again = nullptr;
    // The count still holds 2 from the call before, so the 0 below shows that a failing call
    // writes its outputs instead of leaving them.
    EXPECT_FALSE(ovra_INode_GetEnumNodeValuesList(Node("Gain"), &again, &count));
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(count, 0u);

    // An enumeration without entries: true, and an empty list is {null, 0}.
    EXPECT_TRUE(ovra_INode_GetEnumNodeValuesList(Node("Empty"), &symbolics, &count));
    // The pointer held the list of Mode until now, so an empty list has to overwrite it with null
    // and may not merely set the count to 0.
    EXPECT_EQ(symbolics, nullptr);
    EXPECT_EQ(count, 0u);

    void** entries = nullptr;
    EXPECT_TRUE(ovra_INode_GetEnumNodeEntriesList(Node("Mode"), &entries, &count));
    // An ASSERT because the next lines index the array; with fewer entries they would read past
    // its end.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(entries[0], Node("EnumEntry_Mode_Off"));
    EXPECT_EQ(entries[1], Node("EnumEntry_Mode_On"));
    int64_t value = -1;
    // An entry from the list is a full node handle and can be passed to other exports: as an
    // integer, the entry On answers its value 1.
    EXPECT_TRUE(ovra_INode_GetIntegerNodeValue(entries[1], &value));
    EXPECT_EQ(value, 1);
    // Same length: same storage, refilled in place.
    void** selectorEntries = nullptr;
    EXPECT_TRUE(ovra_INode_GetEnumNodeEntriesList(Node("Selector"), &selectorEntries, &count));
    // Mode and Selector have two entries each, so the refill needs no larger storage. The older
    // pointer, entries, now shows the entries of Selector too; a caller who needs both lists must
    // copy the first before asking for the second.
    EXPECT_EQ(selectorEntries, entries);
    EXPECT_EQ(selectorEntries[0], Node("EnumEntry_Selector_First"));
    EXPECT_TRUE(ovra_INode_GetEnumNodeEntriesList(Node("Empty"), &entries, &count));
    EXPECT_EQ(entries, nullptr);
    EXPECT_EQ(count, 0u);
    // A node list of a failing call is empty, never the previous one.
    EXPECT_TRUE(ovra_INode_GetEnumNodeEntriesList(Node("Mode"), &entries, &count));
    EXPECT_FALSE(ovra_INode_GetEnumNodeEntriesList(Node("Gain"), &entries, &count));
    EXPECT_EQ(entries, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(CapiNode, FeatureAndSelectorLists)
{
    void** nodes = nullptr;
    uint32_t count = 0;
    ovra_INode_GetSubFeatures(Node("Root"), &nodes, &count);
    ASSERT_EQ(count, 4u);
    // The features are expected in the order of the pFeature elements under Root.
    const char* expected[] = {"Gain", "Exposure", "Mode", "Selector"};
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(nodes[i], Node(expected[i])) << i;

    // Selector counts as one because it has a pSelected element; Gain has none.
    EXPECT_TRUE(ovra_INode_IsSelector(Node("Selector")));
    EXPECT_FALSE(ovra_INode_IsSelector(Node("Gain")));
    ovra_INode_GetSelectedFeatures(Node("Selector"), &nodes, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(nodes[0], Node("Mask"));
    // The reverse direction: Mask says nothing about being selected, and the link is derived from
    // the pSelected element of Selector.
    ovra_INode_GetSelectingFeatures(Node("Mask"), &nodes, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(nodes[0], Node("Selector"));
    // A node that is no selector selects nothing.
    ovra_INode_GetSelectedFeatures(Node("Gain"), &nodes, &count);
    // The previous call left one node in these outputs, so null and 0 have to be written by this
    // one.
    EXPECT_EQ(nodes, nullptr);
    EXPECT_EQ(count, 0u);
}

// Null output pointers are a caller error the exports survive: the call
// still runs and only the result comes back.
TEST_F(CapiNode, NullOutputPointersAreSurvived)
{
    // True although there is nowhere to put the value: the result reports on the node, not on the
    // output pointer.
    EXPECT_TRUE(ovra_INode_GetIntegerNodeValue(Node("Gain"), nullptr));
    EXPECT_TRUE(ovra_INode_GetFloatNodeIncrement(Node("Gain"), nullptr));
    EXPECT_TRUE(ovra_INode_GetFloatNodeUnit(Node("Exposure"), nullptr));
    EXPECT_TRUE(ovra_INode_GetStringNodeValue(Node("Text"), nullptr));
    EXPECT_TRUE(ovra_INode_GetProperty(Node("Gain"), "Name", nullptr, nullptr));
    // The property name is an input, so null there makes the call fail, while null for value and
    // attribute in the line before does not.
    EXPECT_FALSE(ovra_INode_GetProperty(Node("Gain"), nullptr, nullptr, nullptr));
    EXPECT_TRUE(ovra_INode_GetEnumNodeValuesList(Node("Mode"), nullptr, nullptr));
    EXPECT_TRUE(ovra_INode_GetEnumNodeEntriesList(Node("Mode"), nullptr, nullptr));
    // These two have no result to check; getting past them without a crash is the whole test.
    ovra_INode_GetSubFeatures(Node("Root"), nullptr, nullptr);
    ovra_INode_GetPropertyNames(Node("Gain"), nullptr, nullptr);
}

} // namespace
