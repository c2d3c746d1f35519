// Every node kind of the GenICam schemas loads and answers its principal
// interface: the kinds the layer knows and the interfaces they answer are one
// table, and this checks the table against the schemas.
#include "TestPaths.h"

#include "GenApi/GenApi.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <set>
#include <string>

using namespace GenApi;

namespace {

// One row drives two tests: its xml is loaded and its node asked for the principal interface, and
// its element name counts as covered when the schemas are compared with the table.
struct SKindCase
{
    const char* element; // as it stands in a description
    // An EnumEntry, for one, is found under a name composed from its enumeration and itself, as in
    // "EnumEntry_N_A".
    const char* node;    // the node to ask, named "N" unless nested
    const char* xml;     // the node's element
    EInterfaceType principal;
};

// This has to be a macro: the compiler joins only adjacent string literals, so a constant could
// not stand between the raw strings of a row. The port it names is declared by Description().
#define REG_ELEMENTS "<Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"

// Each xml must load on its own inside Description(), so a row may refer only to "Int", "Device"
// and what it declares itself. A new node kind needs a row here, or the schema comparison at the
// end fails. In the StructEntry row the node asked for is the entry, as the StructReg around it
// carries no name.
const SKindCase kKinds[] = {
    {"Node", "N", R"(<Node Name="N"/>)", intfIBase},
    {"Category", "N", R"(<Category Name="N"><pFeature>Int</pFeature></Category>)", intfICategory},
    {"Integer", "N", R"(<Integer Name="N"><Value>1</Value></Integer>)", intfIInteger},
    {"IntReg", "N", R"(<IntReg Name="N">)" REG_ELEMENTS R"(<Sign>Unsigned</Sign>
        <Endianess>LittleEndian</Endianess></IntReg>)",
     intfIInteger},
    {"MaskedIntReg", "N", R"(<MaskedIntReg Name="N">)" REG_ELEMENTS R"(<Bit>3</Bit>
        <Endianess>LittleEndian</Endianess></MaskedIntReg>)",
     intfIInteger},
    {"Boolean", "N", R"(<Boolean Name="N"><pValue>Int</pValue></Boolean>)", intfIBoolean},
    {"Command", "N", R"(<Command Name="N"><pValue>Int</pValue><CommandValue>1</CommandValue></Command>)", intfICommand},
    {"Enumeration", "N", R"(<Enumeration Name="N"><EnumEntry Name="A"><Value>0</Value></EnumEntry>
        <Value>0</Value></Enumeration>)",
     intfIEnumeration},
    {"EnumEntry", "EnumEntry_N_A", R"(<Enumeration Name="N"><EnumEntry Name="A"><Value>0</Value></EnumEntry>
        <Value>0</Value></Enumeration>)",
     intfIEnumEntry},
    {"Float", "N", R"(<Float Name="N"><Value>1.5</Value></Float>)", intfIFloat},
    {"FloatReg", "N", R"(<FloatReg Name="N">)" REG_ELEMENTS R"(<Endianess>LittleEndian</Endianess></FloatReg>)",
     intfIFloat},
    {"String", "N", R"(<String Name="N"><Value>text</Value></String>)", intfIString},
    {"StringReg", "N", R"(<StringReg Name="N">)" REG_ELEMENTS R"(</StringReg>)", intfIString},
    {"Register", "N", R"(<Register Name="N">)" REG_ELEMENTS R"(</Register>)", intfIRegister},
    {"StructEntry", "N", R"(<StructReg Comment="S">)" REG_ELEMENTS R"(<Endianess>LittleEndian</Endianess>
        <StructEntry Name="N"><Bit>2</Bit></StructEntry></StructReg>)",
     intfIInteger},
    {"Converter", "N", R"(<Converter Name="N"><FormulaTo>FROM*2</FormulaTo><FormulaFrom>TO/2</FormulaFrom>
        <pValue>Int</pValue></Converter>)",
     intfIFloat},
    {"IntConverter", "N", R"(<IntConverter Name="N"><FormulaTo>FROM*2</FormulaTo><FormulaFrom>TO/2</FormulaFrom>
        <pValue>Int</pValue></IntConverter>)",
     intfIInteger},
    {"SwissKnife", "N", R"(<SwissKnife Name="N"><Formula>1.5</Formula></SwissKnife>)", intfIFloat},
    {"IntSwissKnife", "N", R"(<IntSwissKnife Name="N"><Formula>2</Formula></IntSwissKnife>)", intfIInteger},
    {"Port", "N", R"(<Port Name="N"/>)", intfIPort},
    {"ConfRom", "N", R"(<ConfRom Name="N"/>)", intfIBase},
    {"TextDesc", "N", R"(<TextDesc Name="N"/>)", intfIBase},
    {"IntKey", "N", R"(<IntKey Name="N"/>)", intfIBase},
    {"AdvFeatureLock", "N", R"(<AdvFeatureLock Name="N"/>)", intfIBase},
    {"SmartFeature", "N", R"(<SmartFeature Name="N"/>)", intfIBase},
};

#undef REG_ELEMENTS

// Wraps one element in a complete description. The port "Device" and the integer "Int" stand ahead
// of it as targets for pPort, pValue and pFeature, so a case can fail only through its own
// element.
std::string Description(const char* node)
{
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Kinds" VendorName="Test" ToolTip="t" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0"
    SubMinorVersion="0" ProductGuid="00000000-0000-0000-0000-000000000000"
    VersionGuid="00000000-0000-0000-0000-000000000000" xmlns="http://www.genicam.org/GenApi/Version_1_1">
<Port Name="Device"/>
<Integer Name="Int"><Value>4</Value></Integer>
)") + node +
           "\n</RegisterDescription>\n";
}

TEST(GenApiKinds, EveryKindLoadsAndAnswersItsPrincipalInterface)
{
    for (const SKindCase& c : kKinds) {
        SCOPED_TRACE(c.element);
        // A new map for each row, since most of the rows call their node "N".
        CNodeMapRef map;
        ASSERT_NO_THROW(map._LoadXMLFromString(Description(c.xml).c_str()));
        INode* node = map._GetNode(c.node);
        // Stops the test here, because the next line dereferences the node.
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetPrincipalInterfaceType(), c.principal);
    }
}

TEST(GenApiKinds, ElementsThatAreNoNodeKindFailTheLoad)
{
    // The last two resemble real names, an interface and a piece of device information, but
    // neither is a node element. Loading must fail rather than skip what it does not know.
    for (const char* element : {"Nonsense", "IInteger", "DeviceInfo"}) {
        SCOPED_TRACE(element);
        CNodeMapRef map;
        const std::string xml = std::string("<") + element + R"( Name="N"/>)";
        EXPECT_ANY_THROW(map._LoadXMLFromString(Description(xml.c_str()).c_str()));
    }
}

// The node elements of a schema: its group "NodesTemplate".
std::set<std::string> SchemaNodeElements(const std::filesystem::path& schema)
{
    pugi::xml_document doc;
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failed
    // load the document is empty, the query finds nothing and the set comes back empty, which the
    // caller's size check reports as well.
    EXPECT_TRUE(doc.load_file(schema.c_str())) << schema;
    std::set<std::string> names;
    // Matching on local-name() leaves the schema's namespace prefix out of the query, so
    // "xs:group" and "xsd:group" are both found.
    const pugi::xpath_node group = doc.select_node("//*[local-name()='group'][@name='NodesTemplate']");
    // The leading dot keeps the search below the group; without it "//" would start again at the
    // document root. The set folds repeated names into one.
    for (const pugi::xpath_node& element : group.node().select_nodes(".//*[local-name()='element']"))
        names.insert(element.node().attribute("name").value());
    return names;
}

TEST(GenApiKinds, TheKindTableCoversEveryNodeElementOfTheSchemas)
{
    const std::filesystem::path folder = std::filesystem::path(ovra::test::SharedDir()) / "genicam-schema";
    // The schemas are optional test data, so a checkout that lacks them skips the test and does
    // not fail it.
    if (!std::filesystem::exists(folder))
        GTEST_SKIP() << "no GenICam schemas at " << folder;
    std::set<std::string> known = {"Group", "StructReg"}; // wrappers, not nodes of their own
    for (const SKindCase& c : kKinds)
        known.insert(c.element);
    // Schema 1.0 also lets an EnumEntry stand alone beside its Enumeration
    // (found through pEnumEntry); the layer takes it only inside one.
    for (const char* version : {"1_0", "1_1"}) {
        // For "1_1" this gives GenApiSchema_Version_1_1.xsd.
        const auto elements = SchemaNodeElements(folder / ("GenApiSchema_Version_" + std::string(version) + ".xsd"));
        // Guards against an empty pass: if the query matched nothing, the loop below would have
        // nothing to check and the test would succeed.
        EXPECT_GE(elements.size(), 20u) << version;
        // The check runs one way, from schema to table. A row that neither schema knows goes
        // unnoticed here.
        for (const std::string& element : elements)
            EXPECT_TRUE(known.count(element) != 0) << element << " (schema " << version << ") is not in the kinds";
    }
}

} // namespace
