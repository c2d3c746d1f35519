// Access modes, caching and invalidation, verification, enumerations,
// booleans, commands and converters.
#include "Fixture.h"

#include <limits>
#include <string>

using namespace GenApi;
using ovra_test::CMapFixture;

namespace {

// googletest builds a new fixture object for each test and runs SetUp on it, so a Switch value set
// in one test does not carry over to the next.
class AccessTest : public CMapFixture
{
protected:
    void SetUp() override { Load("access.xml"); }
};

TEST_F(AccessTest, ConditionsAndImposedModesRestrictAccess)
{
    struct SCase
    {
        const char* node;
        EAccessMode whenOn;
        EAccessMode whenOff;
    };
    // Each row gives the mode with Switch at 1 and then at 0. Locked, for example, is RO while the
    // switch is on and RW while it is off; rows with equal modes must not react to it.
    const SCase cases[] = {
        {"Implemented", RW, NI}, {"Available", RW, NA},   {"Locked", RO, RW},
        {"ImposedRO", RO, RO},   {"ReadOnlyReg", RO, RO}, {"WriteOnlyReg", WO, WO},
        {"UnboundReg", NA, NA},  {"Formula", RO, RO},     {"OverWriteOnly", WO, WO},
    };
    CIntegerPtr sw = Node("Switch");
    // On comes first, then off, over the same nodes. A mode remembered from the first pass would
    // fail the second one for Implemented, Available and Locked.
    for (int64_t on : {1, 0}) {
        sw->SetValue(on);
        for (const SCase& c : cases) {
            SCOPED_TRACE(std::string(c.node) + (on ? " on" : " off"));
            EXPECT_EQ(Node(c.node)->GetAccessMode(), on ? c.whenOn : c.whenOff);
        }
    }
}

TEST_F(AccessTest, ReadsAndWritesCheckTheMode)
{
    CIntegerPtr sw = Node("Switch");
    sw->SetValue(0);
    EXPECT_THROW(CIntegerPtr(Node("Available"))->GetValue(), GenICam::AccessException);
    CIntegerPtr(Node("Locked"))->SetValue(6); // not locked while the switch is off
    sw->SetValue(1);
    // Locking takes away only the write: the 6 stored before the lock must still be readable.
    EXPECT_EQ(CIntegerPtr(Node("Locked"))->GetValue(), 6);
    EXPECT_THROW(CIntegerPtr(Node("Locked"))->SetValue(6), GenICam::AccessException);
    EXPECT_THROW(CIntegerPtr(Node("WriteOnlyReg"))->GetValue(), GenICam::AccessException);
    EXPECT_THROW(CIntegerPtr(Node("ReadOnlyReg"))->SetValue(1), GenICam::AccessException);
    EXPECT_THROW(CIntegerPtr(Node("UnboundReg"))->GetValue(), GenICam::AccessException);
    EXPECT_THROW(CIntegerPtr(Node("Formula"))->SetValue(1), GenICam::AccessException);
    // The log is not cleared in this test, so the accepted writes to Switch and Locked count as
    // well: neither may show up on the port.
    EXPECT_EQ(m_port.m_log.size(), 0u) << "refused operations never reach the port";
}

// A condition that cannot be evaluated (its register sits on a chunk port with
// no chunk attached, its formula names an undefined variable) counts as false:
// asking for the mode answers, it never throws.
TEST_F(AccessTest, UnevaluableConditionsCountAsFalse)
{
    struct SCase
    {
        const char* node;
        EAccessMode mode;
    };
    const SCase cases[] = {
        {"ChunkValue", NA},   // pIsAvailable over an unattached chunk
        {"Gated", NI},        // pIsImplemented with an undefined variable
        {"BrokenLock", RW},   // an unreadable lock does not lock
        {"Unselectable", NA}, // pIndex with an undefined variable
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.node);
        INode* node = Node(c.node);
        // Starts at a value no row expects, so a call that throws cannot leave behind a mode that
        // happens to match.
        EAccessMode mode = _UndefinedAccesMode;
        EXPECT_NO_THROW(mode = node->GetAccessMode());
        EXPECT_EQ(mode, c.mode);
        // Starts at true, the wrong answer for the NA and NI rows, so a result that was not
        // assigned is noticed there.
        bool readable = true;
        EXPECT_NO_THROW(readable = IsReadable(node));
        EXPECT_EQ(readable, IsReadable(c.mode));
    }
    // Only the question about the mode stays quiet. Reading the value of a node whose mode came
    // out as NI still throws.
    EXPECT_THROW(CIntegerPtr(Node("Gated"))->GetValue(), GenICam::AccessException);
}

TEST_F(AccessTest, PortFailurePropagatesUnchanged)
{
    // The register of ReadOnlyReg lies at this address, so its read is the one that fails.
    m_port.m_failAddress = 0x10;
    try {
        CIntegerPtr(Node("ReadOnlyReg"))->GetValue();
        FAIL() << "no exception";
    } catch (const GenICam::RuntimeException& e) {
        // The port's own wording must arrive in the description. The numbers in it are hexadecimal
        // without a prefix: address 0x10, length 4.
        EXPECT_NE(std::string(e.GetDescription()).find("GetRegister(10, 4) failed"), std::string::npos);
    }
}

class CacheTest : public CMapFixture
{
protected:
    void SetUp() override { Load("cache.xml"); }
};

// The read counts add up over the whole test, so each expected number is the previous one plus the
// port reads made since.
TEST_F(CacheTest, CachedReadsStayOffThePortUntilInvalidated)
{
    CIntegerPtr plain = Node("Plain");
    plain->GetValue();
    plain->GetValue();
    EXPECT_EQ(m_port.Reads(0x60), 1u);
    // Two ways to drop the cached value, first through the whole map and then through the single
    // node. Each must cost exactly one new port read, taking the count from 1 to 2 and then to 3.
    m_map._InvalidateNodes();
    plain->GetValue();
    EXPECT_EQ(m_port.Reads(0x60), 2u);
    Node("Plain")->InvalidateNode();
    plain->GetValue();
    EXPECT_EQ(m_port.Reads(0x60), 3u);
    plain->SetValue(9); // write-through: the written value is cached
    EXPECT_EQ(plain->GetValue(), 9);
    EXPECT_EQ(m_port.Reads(0x60), 3u);
}

// The value changes on the port without the map being told and without any invalidation, so 2 can
// only come from a second port read.
TEST_F(CacheTest, NoCacheAlwaysReadsThePort)
{
    CIntegerPtr counter = Node("Counter");
    m_port.PokeLE32(0x20, 1);
    EXPECT_EQ(counter->GetValue(), 1);
    m_port.PokeLE32(0x20, 2);
    EXPECT_EQ(counter->GetValue(), 2);
    EXPECT_EQ(m_port.Reads(0x20), 2u);
}

// Gain has one register per selector value, here 0x100 and, for Red, 0x104. Reading 10 before the
// switch fills the cache, so the 20 afterwards shows that the value of the old address is not
// served again.
TEST_F(CacheTest, SelectorWriteSelectsAnotherRegister)
{
    CEnumerationPtr selector = Node("GainSelector");
    CIntegerPtr gain = Node("Gain");
    m_port.PokeLE32(0x100, 10);
    m_port.PokeLE32(0x104, 20);
    EXPECT_EQ(gain->GetValue(), 10);
    selector->FromString("Red");
    EXPECT_EQ(gain->GetValue(), 20);
    FeatureList_t selected;
    CSelectorPtr(selector)->GetSelectedFeatures(selected);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]->GetNode()->GetName(), "Gain");
    // The same relation seen from the other end: Gain must name its one selector, without being a
    // selector itself.
    FeatureList_t selecting;
    CSelectorPtr(gain)->GetSelectingFeatures(selecting);
    ASSERT_EQ(selecting.size(), 1u);
    EXPECT_TRUE(CSelectorPtr(selector)->IsSelector());
    EXPECT_FALSE(CSelectorPtr(gain)->IsSelector());
}

TEST_F(CacheTest, WritesInvalidateDependentsAndSelectedFeatures)
{
    CIntegerPtr status = Node("Status");
    CIntegerPtr selected = Node("Selected");
    // Both values are read once so that they are cached before the port changes underneath them.
    status->GetValue();
    selected->GetValue();
    // Poking the port goes past the map, so nothing is invalidated yet and Status still answers 0.
    m_port.PokeLE32(0x30, 5);
    m_port.PokeLE32(0x70, 6);
    EXPECT_EQ(status->GetValue(), 0) << "still cached";
    CIntegerPtr(Node("Trigger"))->SetValue(1); // Status names Trigger as pInvalidator
    EXPECT_EQ(status->GetValue(), 5);
    CIntegerPtr(Node("Chooser"))->SetValue(1); // Chooser selects Selected
    EXPECT_EQ(selected->GetValue(), 6);
}

// LowHalf and HighHalf are 16-bit parts of the little-endian register at 0x50: 0x00020001 gives 1
// for the low half and 2 for the high one.
TEST_F(CacheTest, MaskedRegistersSharingARegisterSeeEachOther)
{
    CIntegerPtr low = Node("LowHalf");
    CIntegerPtr high = Node("HighHalf");
    m_port.PokeLE32(0x50, 0x00020001);
    EXPECT_EQ(low->GetValue(), 1);
    EXPECT_EQ(high->GetValue(), 2);
    // Writing one half must merge with the other: low becomes 7 and high stays 2, which leaves the
    // bytes 7, 0, 2, 0 on the port.
    low->SetValue(7);
    EXPECT_EQ(high->GetValue(), 2);
    EXPECT_EQ(m_port.Peek(0x50, 4), (std::vector<uint8_t>{7, 0, 2, 0}));
    m_port.PokeLE32(0x50, 0x00090007); // device changes behind the map's back
    CIntegerPtr(Node("Plain"))->SetValue(1);
    // The port now holds 9 in the high half, so 2 can only be the cached value.
    EXPECT_EQ(high->GetValue(), 2) << "unrelated write leaves the cache";
    high->SetValue(3);
    // The poke left 7 in the low half, so this reads 7 whether it comes from the cache or from the
    // port; writing the high half must not disturb it.
    EXPECT_EQ(low->GetValue(), 7);
}

class VerifyTest : public CMapFixture
{
protected:
    void SetUp() override { Load("verify.xml"); }
};

TEST_F(VerifyTest, IntegerAndFloatVerification)
{
    CIntegerPtr stepped = Node("Stepped");
    struct SCase
    {
        int64_t value;
        bool ok;
    };
    // The cases fit a range of 10 to 100 in steps of 5. 5 and 105 lie on the step grid and fail
    // for the range alone, while 12 is inside the range and fails for the step alone.
    const SCase cases[] = {{10, true}, {15, true}, {100, true}, {5, false}, {105, false}, {12, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.value);
        if (c.ok) {
            stepped->SetValue(c.value);
            EXPECT_EQ(stepped->GetValue(), c.value);
        } else {
            EXPECT_THROW(stepped->SetValue(c.value), GenICam::OutOfRangeException);
        }
    }
    stepped->SetValue(12, false); // unverified writes pass
    EXPECT_EQ(stepped->GetValue(), 12);
    CFloatPtr bounded = Node("Bounded");
    EXPECT_THROW(bounded->SetValue(2.6), GenICam::OutOfRangeException);
    EXPECT_THROW(bounded->SetValue(0.4), GenICam::OutOfRangeException);
    // The upper limit itself is allowed. 2.5 has an exact binary form, so comparing with equality
    // is sound.
    bounded->SetValue(2.5);
    EXPECT_EQ(bounded->GetValue(), 2.5);
}

// Special takes part in GetEntries even while it is unavailable, but GetSymbolics leaves it out:
// three entries, two symbolics.
TEST_F(VerifyTest, EnumerationEntriesAndAvailability)
{
    CEnumerationPtr mode = Node("Mode");
    NodeList_t entries;
    mode->GetEntries(entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2]->GetName(), "EnumEntry_Mode_Special");
    gcstring_vector symbolics;
    mode->GetSymbolics(symbolics);
    EXPECT_EQ(symbolics, (gcstring_vector{"Off", "On"}));
    EXPECT_EQ(mode->ToString(), "Off");
    mode->SetIntValue(1);
    EXPECT_EQ(mode->ToString(), "On");
    EXPECT_EQ(mode->GetCurrentEntry()->GetSymbolic(), "On");
    // Each kind of refusal has its own exception: out of range for a value no entry has, access
    // for an entry that exists but is unavailable, invalid argument for an unknown name.
    EXPECT_THROW(mode->SetIntValue(5), GenICam::OutOfRangeException);
    EXPECT_THROW(mode->SetIntValue(7), GenICam::AccessException) << "unavailable entry";
    EXPECT_THROW(mode->FromString("Special"), GenICam::AccessException);
    EXPECT_THROW(mode->FromString("Nope"), GenICam::InvalidArgumentException);
    // Allow controls the availability of Special, so the same FromString call that was refused
    // above must now pass.
    CIntegerPtr(Node("Allow"))->SetValue(1);
    mode->FromString("Special");
    EXPECT_EQ(mode->GetIntValue(), 7);
    // Without verification the value 5 is stored although no entry has it. From then on ToString
    // throws, while GetCurrentEntry answers with a null pointer.
    mode->SetIntValue(5, false);
    EXPECT_THROW(mode->ToString(), GenICam::OutOfRangeException) << "no entry matches";
    EXPECT_EQ(mode->GetCurrentEntry(), nullptr);
}

TEST_F(VerifyTest, BooleanTreatsAnythingButOffAsTrue)
{
    CBooleanPtr flag = Node("Flag");
    flag->SetValue(true);
    EXPECT_EQ(m_port.Byte(0x10), 1);
    // 0x5A is neither the on nor the off value. The cache has to be dropped afterwards, or the
    // flag would still answer from its own write of 1.
    m_port.Poke(0x10, {0x5A});
    m_map._InvalidateNodes();
    EXPECT_TRUE(flag->GetValue());
    // The argument asks for verification, which turns the tolerated odd value into an error.
    EXPECT_THROW(flag->GetValue(true), GenICam::OutOfRangeException);
    flag->SetValue(false);
    EXPECT_EQ(m_port.Byte(0x10), 0);
    EXPECT_FALSE(flag->GetValue());
}

TEST_F(VerifyTest, CommandExecutesAndReportsDoneFromTheDevice)
{
    CCommandPtr start = Node("Start");
    start->Execute();
    EXPECT_EQ(m_port.Peek(0x20, 4), (std::vector<uint8_t>{1, 0, 0, 0}));
    // The register still holds the 1 that Execute wrote, which counts as not done.
    EXPECT_FALSE(start->IsDone());
    m_port.PokeLE32(0x20, 0); // the device clears the register when done
    EXPECT_TRUE(start->IsDone()) << "IsDone bypasses the cache";
}

// The converter multiplies by ten: writing 50.0 leaves 5 in ExposureRaw. The limits are given in
// converted units as well, so 2000.0 is refused against the maximum of 1000.0.
TEST_F(VerifyTest, ConverterMapsValueAndLimits)
{
    CFloatPtr exposure = Node("Exposure");
    EXPECT_EQ(exposure->GetValue(), 30.0);
    EXPECT_EQ(exposure->GetMin(), 10.0);
    EXPECT_EQ(exposure->GetMax(), 1000.0);
    exposure->SetValue(50.0);
    EXPECT_EQ(CIntegerPtr(Node("ExposureRaw"))->GetValue(), 5);
    EXPECT_THROW(exposure->SetValue(2000.0), GenICam::OutOfRangeException);
}

// Value, access mode and write each follow the references by themselves, so each needs its own
// guard. The base class GenericException is expected, which leaves the exact type open.
TEST(NodeMapRobustness, ReferenceCycleThrowsInsteadOfOverflowingTheStack)
{
    CNodeMapRef map;
    map._LoadXMLFromFile(ovra_test::DataPath("cycle.xml"));
    CIntegerPtr a = map._GetNode("A");
    EXPECT_THROW(a->GetValue(), GenICam::GenericException);
    EXPECT_THROW(a->GetAccessMode(), GenICam::GenericException);
    EXPECT_THROW(a->SetValue(1), GenICam::GenericException);
}

// A description may chain pValue links far deeper than any read is allowed to
// nest. Reads stop at their depth limit; invalidation, from the node itself
// or from polling, walks the whole chain without using the stack for it.
TEST(NodeMapRobustness, InvalidatingADeepChainReachesItsEndWithoutOverflow)
{
    // Nodes C0 to C99999 are integers that point to their successor, and C100000 is the register
    // at the end.
    constexpr int kLinks = 100000;
    std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Test" VendorName="Opticore" StandardNameSpace="None" SchemaMajorVersion="1" )"
                      R"(SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" )"
                      R"(SubMinorVersion="0" ProductGuid="00000000-0000-0000-0000-000000000001" )"
                      R"(VersionGuid="00000000-0000-0000-0000-000000000002" )"
                      R"(xmlns="http://www.genicam.org/GenApi/Version_1_1">
<Category Name="Root"/><Port Name="Device"/>
<Integer Name="C0"><PollingTime>10</PollingTime><pValue>C1</pValue></Integer>
)";
    // Starts at 1 because C0, the only node with a polling time, is already in the header above.
    // The last round, 99999, links to the register C100000.
    for (int i = 1; i < kLinks; ++i)
        xml += "<Integer Name=\"C" + std::to_string(i) + "\"><pValue>C" + std::to_string(i + 1) +
               "</pValue></Integer>\n";
    xml += "<IntReg Name=\"C" + std::to_string(kLinks) +
           "\"><Address>0x0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>\n"
           "</RegisterDescription>\n";

    // Declared before the map and therefore destroyed after it, so the connected port outlives the
    // map.
    ovra_test::CFakePort port;
    CNodeMapRef map;
    map._LoadXMLFromString(xml.c_str());
    ASSERT_TRUE(map._Connect(&port));
    INode* head = map._GetNode("C0");
    // The tail is read through its own pointer, because a read through the head stops at the depth
    // limit and never arrives there.
    CIntegerPtr tail = map._GetNode(("C" + std::to_string(kLinks)).c_str());
    ASSERT_TRUE(head && tail);
    EXPECT_THROW(CIntegerPtr(head)->GetValue(), GenICam::GenericException) << "reads keep their depth limit";

    tail->GetValue();
    tail->GetValue();
    ASSERT_EQ(port.Reads(0x0), 1u) << "the register is cached";
    head->InvalidateNode();
    tail->GetValue();
    EXPECT_EQ(port.Reads(0x0), 2u) << "invalidating the head drops the tail's cache";
    // 10 equals the PollingTime of C0, so this one call makes the head due.
    map._Poll(10);
    tail->GetValue();
    EXPECT_EQ(port.Reads(0x0), 3u) << "polling the head drops the tail's cache";
}

class LimitsTest : public CMapFixture
{
protected:
    void SetUp() override { Load("limits.xml"); }
};

// Limits come from wherever the value lives now: the node pValueIndexed or
// pValueDefault selects for the current index, or the node's own defaults
// when the index selects a constant.
TEST_F(LimitsTest, IndexedIntegerTakesTheSelectedNodesLimits)
{
    // A constant brings no limits of its own, so the whole int64_t range with an increment of 1 is
    // expected for it.
    constexpr int64_t kLow = std::numeric_limits<int64_t>::min();
    constexpr int64_t kHigh = std::numeric_limits<int64_t>::max();
    struct SCase
    {
        const char* node;
        int64_t index;
        int64_t value, min, max, inc;
    };
    // For Indexed, index 1 selects a node with limits 2 to 9 and step 2, while 0 and 42 both end
    // at the node with limits 0 to 7 and step 1.
    const SCase cases[] = {
        {"Indexed", 1, 6, 2, 9, 2},
        {"Indexed", 0, 5, 0, 7, 1},
        {"Indexed", 42, 5, 0, 7, 1},
        {"IndexedConstant", 1, 6, 2, 9, 2},
        {"IndexedConstant", 0, 3, kLow, kHigh, 1},
        {"IndexedConstant", -3, 4, kLow, kHigh, 1},
    };
    CIntegerPtr sel = Node("Sel");
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.node) + " index " + std::to_string(c.index));
        // Each row moves the index under the same nodes, so value and limits cached for the
        // previous index must not survive this write.
        sel->SetValue(c.index);
        CIntegerPtr node = Node(c.node);
        EXPECT_EQ(node->GetValue(), c.value);
        EXPECT_EQ(node->GetMin(), c.min);
        EXPECT_EQ(node->GetMax(), c.max);
        EXPECT_EQ(node->GetInc(), c.inc);
    }
    sel->SetValue(1);
    // 5 lies within 2 to 9 but not on the grid 2, 4, 6, 8. With index 0 it would be valid, so the
    // check must use the node selected now.
    EXPECT_THROW(CIntegerPtr(Node("Indexed"))->SetValue(5), GenICam::OutOfRangeException) << "B steps by 2 from 2";
}

TEST_F(LimitsTest, IndexedFloatTakesTheSelectedNodesLimits)
{
    struct SCase
    {
        int64_t index;
        double value, min, max;
        bool hasInc;
        double inc;
    };
    // Even the existence of an increment depends on the index: 0.25 at index 0, none at index 1,
    // and 0.25 again at index 9.
    const SCase cases[] = {{0, 0.5, 0, 1, true, 0.25}, {1, 20, 10, 30, false, 0}, {9, 0.5, 0, 1, true, 0.25}};
    CIntegerPtr sel = Node("Sel");
    CFloatPtr node = Node("FIndexed");
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.index);
        sel->SetValue(c.index);
        EXPECT_EQ(node->GetValue(), c.value);
        EXPECT_EQ(node->GetMin(), c.min);
        EXPECT_EQ(node->GetMax(), c.max);
        EXPECT_EQ(node->HasInc(), c.hasInc);
        // The increment is asked for only where one exists; the 0 in the other row is just a
        // filler.
        if (c.hasInc) {
            EXPECT_EQ(node->GetInc(), c.inc);
        }
    }
}

// A Float without an increment of its own passes on the one of its pValue, as
// it passes on Min and Max.
TEST_F(LimitsTest, FloatPassesOnTheIncrementOfItsValue)
{
    struct SCase
    {
        const char* node;
        bool hasInc;
        double inc;
    };
    const SCase cases[] = {
        {"Scaled", true, 10.0},           // an Integer's Inc
        {"OwnInc", true, 0.5},            // its own Inc comes first
        {"OverSteppedFloat", true, 0.25}, // a Float's Inc
        {"OverPlainFloat", false, 0.0},   // nothing to pass on
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.node);
        CFloatPtr node = Node(c.node);
        EXPECT_EQ(node->HasInc(), c.hasInc);
        // For OverPlainFloat the 0.0 in the table is not compared, since there is no increment to
        // ask for.
        if (c.hasInc) {
            EXPECT_EQ(node->GetInc(), c.inc);
        }
    }
    // The limits come out as floating-point values although the node behind Scaled is an Integer.
    CFloatPtr scaled = Node("Scaled");
    EXPECT_EQ(scaled->GetMin(), 10.0);
    EXPECT_EQ(scaled->GetMax(), 1000.0);
}

} // namespace
