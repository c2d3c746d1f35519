// The holder and the factory: loading from files and text, the parse cache,
// empty-holder errors, $(VAR) expansion, zipped content and bad descriptions.
#include "Fixture.h"
#include "TestPaths.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace GenApi;

namespace {

// Loads descriptions in two ways, through the holder's own load calls and through a factory whose
// new map is handed to a holder, and judges the result by node values and exceptions. ReadText and
// Zip prepare the content that is passed from memory. A factory is constructed without complaint
// even for bad input; the error is expected from CreateNodeMap. The last test turns to lifetimes:
// whichever of port and map goes first must release the other.
std::string ReadText(const std::string& path)
{
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
    // string, not an error, so the failure shows up later in the caller.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(NodeMapRef, EmptyHolderRefusesUse)
{
    CNodeMapRef map;
    ovra_test::CFakePort port;
    for (auto call : std::vector<std::function<void()>>{[&] { map._GetNode("Root"); }, [&] { map._Connect(&port); },
                                                        [&] { map._InvalidateNodes(); }}) {
        // Written out instead of EXPECT_THROW because the message is checked too. Any other
        // exception type escapes and fails the test.
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const GenICam::AccessException& e) {
            EXPECT_STREQ(e.GetDescription(), "Feature not present (reference not valid)");
        }
    }
}

TEST(NodeMapRef, SecondLoadIsRefused)
{
    CNodeMapRef map;
    map._LoadXMLFromFile(ovra_test::DataPath("verify.xml"));
    try {
        map._LoadXMLFromFile(ovra_test::DataPath("verify.xml"));
        FAIL() << "no exception";
    } catch (const GenICam::RuntimeException& e) {
        EXPECT_STREQ(e.GetDescription(), "Node map already created");
    }
    // The refused load leaves the first map in place. In a loaded map an unknown name gives null,
    // whereas an empty holder throws.
    EXPECT_NE(map._GetNode("Mode"), nullptr);
    EXPECT_EQ(map._GetNode("NoSuchNode"), nullptr);
}

TEST(NodeMapFactory, FileWithEnvironmentVariableAndFreshMapsFromTheCache)
{
    ::setenv("OVRA_GENAPI_TEST_DIR", ::ovra::test::SourcePath("tests/genapi/data").c_str(), 1);
    CNodeMapFactory first(ContentType_Xml, "$(OVRA_GENAPI_TEST_DIR)/verify.xml");
    CNodeMapRef a(first.CreateNodeMap("Device", true));
    // The same path again, so the parsed description may come from the cache, but the map must be
    // a new one.
    CNodeMapFactory second(ContentType_Xml, "$(OVRA_GENAPI_TEST_DIR)/verify.xml");
    CNodeMapRef b(second.CreateNodeMap("Device", true));
    // Same parsed description, separate values.
    CIntegerPtr(a._GetNode("Stepped"))->SetValue(20);
    // 10 is the value in the file; the 20 written through the first map must not show here.
    EXPECT_EQ(CIntegerPtr(b._GetNode("Stepped"))->GetValue(), 10);
    EXPECT_EQ(CastToIDestroy(a._Ptr) != nullptr, true);
    // The constructor accepts the unknown variable; only CreateNodeMap reports it. The test relies
    // on this name not being set in the environment.
    CNodeMapFactory unset(ContentType_Xml, "$(OVRA_GENAPI_NO_SUCH_VARIABLE)/verify.xml");
    EXPECT_THROW(unset.CreateNodeMap(), GenICam::GenericException);
}

TEST(NodeMapFactory, TextPaddedWithBlanksAndNuls)
{
    std::string text = ReadText(ovra_test::DataPath("verify.xml"));
    text.append(64, ' ');
    text.append(64, '\0');
    // The size is passed along, so the NULs are part of the input and the loader has to cope with
    // them itself.
    CNodeMapFactory factory(ContentType_Xml, text.data(), text.size());
    CNodeMapRef map(factory.CreateNodeMap());
    EXPECT_NE(map._GetNode("Root"), nullptr);
    EXPECT_EQ(map._GetNode("Stepped")->GetNodeMap(), map._Ptr);
}

// The memory cache is keyed by a hash of the bytes: texts of equal size that
// differ in one byte, wherever it lies (whole words or the tail), must each
// get their own description, and the same text again must come back the same.
TEST(NodeMapFactory, TextsDifferingInOneByteAreNotConfused)
{
    const std::string original = ReadText(ovra_test::DataPath("verify.xml"));
    const std::string marker = "<Value>10</Value>";
    const size_t at = original.find(marker);
    // Stops here with a clear failure; replace would otherwise throw on npos.
    ASSERT_NE(at, std::string::npos);
    // The paddings move the end of the text, so its tail has different lengths when hashed in
    // whole words.
    for (size_t padding : {0u, 1u, 5u, 7u, 8u, 13u}) {
        // Each value has two digits, so all texts of one padding are equally long, and neighbours
        // such as 10 and 15 differ in a single byte.
        for (int value = 10; value <= 95; value += 5) {
            std::string text = original;
            text.replace(at, marker.size(), "<Value>" + std::to_string(value) + "</Value>");
            text.append(padding, ' ');
            // The second round passes the same bytes again, which the cache may answer; it must
            // still give this text's value.
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE("padding " + std::to_string(padding) + ", value " + std::to_string(value));
                CNodeMapFactory factory(ContentType_Xml, text.data(), text.size());
                CNodeMapRef map(factory.CreateNodeMap());
                EXPECT_EQ(CIntegerPtr(map._GetNode("Stepped"))->GetValue(), value);
            }
        }
    }
}

// A one-entry ZIP with a deflated member, built here with zlib.
std::string Zip(const std::string& name, const std::string& content)
{
    // Large enough for the worst case, so one deflate call with Z_FINISH completes the stream.
    std::string deflated(compressBound(content.size()) + 64, '\0');
    z_stream s{};
    // Negative window bits make raw deflate data without the zlib header and checksum, which is
    // the form a ZIP member holds.
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    s.avail_in = static_cast<uInt>(content.size());
    s.next_out = reinterpret_cast<Bytef*>(&deflated[0]);
    s.avail_out = static_cast<uInt>(deflated.size());
    deflate(&s, Z_FINISH);
    deflated.resize(s.total_out);
    deflateEnd(&s);
    // Taken over the uncompressed content, as a reader compares it with what it has unpacked.
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
    // ZIP fields are little-endian: 0x04034b50 goes out as 50 4b 03 04, which starts with the
    // letters PK.
    auto u16 = [](std::string& o, uint32_t v) {
        o += char(v & 0xFF);
        o += char((v >> 8) & 0xFF);
    };
    auto u32 = [&](std::string& o, uint32_t v) {
        u16(o, v & 0xFFFF);
        u16(o, v >> 16);
    };
    std::string zip;
    // The local header. The flags are 0, so the checksum and both sizes must be right here and not
    // follow the data.
    u32(zip, 0x04034b50);
    u16(zip, 20);
    u16(zip, 0);
    u16(zip, 8);
    u32(zip, 0);
    u32(zip, crc);
    u32(zip, uint32_t(deflated.size()));
    u32(zip, uint32_t(content.size()));
    u16(zip, uint16_t(name.size()));
    u16(zip, 0);
    zip += name + deflated;
    // Must be taken before the directory is appended, since the end record needs the directory's
    // offset.
    const uint32_t directory = uint32_t(zip.size());
    u32(zip, 0x02014b50);
    u16(zip, 20);
    u16(zip, 20);
    u16(zip, 0);
    u16(zip, 8);
    u32(zip, 0);
    u32(zip, crc);
    u32(zip, uint32_t(deflated.size()));
    u32(zip, uint32_t(content.size()));
    u16(zip, uint16_t(name.size()));
    u16(zip, 0);
    u16(zip, 0);
    u16(zip, 0);
    u16(zip, 0);
    u32(zip, 0);
    // The offset of the member's local header: 0, as it opens the archive.
    u32(zip, 0);
    zip += name;
    const uint32_t directorySize = uint32_t(zip.size()) - directory;
    // The end record: one entry, counted twice, then the directory's size and offset in that
    // order. A reader starts from here.
    u32(zip, 0x06054b50);
    u16(zip, 0);
    u16(zip, 0);
    u16(zip, 1);
    u16(zip, 1);
    u32(zip, directorySize);
    u32(zip, directory);
    u16(zip, 0);
    return zip;
}

TEST(NodeMapFactory, ZippedContentIsDetected)
{
    const std::string zip = Zip("camera.xml", ReadText(ovra_test::DataPath("verify.xml")));
    // Declared as plain XML on purpose: the loader has to recognise the ZIP from its bytes.
    CNodeMapFactory factory(ContentType_Xml, zip.data(), zip.size());
    CNodeMapRef map(factory.CreateNodeMap());
    EXPECT_NE(map._GetNode("Mode"), nullptr);
    // Half the archive lacks the end record, so the member cannot be found through the directory.
    std::string truncated = zip.substr(0, zip.size() / 2);
    CNodeMapFactory broken(ContentType_ZippedXml, truncated.data(), truncated.size());
    EXPECT_THROW(broken.CreateNodeMap(), GenICam::GenericException);
}

TEST(NodeMapFactory, BadDescriptionsFailTheLoad)
{
    // In order: a reference to a missing node, a duplicate name, an unknown element, unclosed
    // elements, a wrong root, a knife without a formula, and a converter that has only FormulaTo.
    const char* bad[] = {
        "<RegisterDescription><Integer Name='A'><pValue>Missing</pValue></Integer></RegisterDescription>",
        "<RegisterDescription><Integer Name='A'/><Integer Name='A'/></RegisterDescription>",
        "<RegisterDescription><Gadget Name='A'/></RegisterDescription>",
        "<RegisterDescription><Integer Name='A'>",
        "<NotADescription/>",
        "<RegisterDescription><IntSwissKnife Name='A'/></RegisterDescription>",
        "<RegisterDescription><IntConverter Name='A'><FormulaTo>FROM</FormulaTo></IntConverter></RegisterDescription>",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        CNodeMapRef map;
        EXPECT_THROW(map._LoadXMLFromString(text), GenICam::GenericException);
        // A failed load must leave the holder empty, not with a half-built map.
        EXPECT_EQ(map._Ptr, nullptr);
    }
    // A DTD is skipped and its entities are never expanded.
    CNodeMapRef entity;
    entity._LoadXMLFromString("<!DOCTYPE x [<!ENTITY e 'boom'>]><RegisterDescription><String Name='S'>"
                              "<Value>&e;</Value></String></RegisterDescription>");
    // The reference comes back as its three literal characters.
    EXPECT_EQ(CStringPtr(entity._GetNode("S"))->GetValue(), "&e;");
    CNodeMapRef dangling;
    EXPECT_THROW(dangling._LoadXMLFromFile(ovra_test::DataPath("dangling.xml")), GenICam::RuntimeException);
}

// Formulas are compiled when first evaluated: a malformed one leaves the rest
// of the description usable, and every use of its node fails the same way.
TEST(NodeMapFactory, MalformedFormulaFailsAtEveryUse)
{
    CNodeMapRef map;
    // The load itself must succeed although four of the formulas are malformed.
    map._LoadXMLFromString(
        "<RegisterDescription><Integer Name='A'><Value>3</Value></Integer>"
        "<IntSwissKnife Name='Good'><pVariable Name='X'>A</pVariable><Formula>X * 2</Formula></IntSwissKnife>"
        "<IntSwissKnife Name='Bad'><Formula>1 +</Formula></IntSwissKnife>"
        "<SwissKnife Name='BadFloat'><Formula>(2.5</Formula></SwissKnife>"
        "<IntConverter Name='BadFrom'><FormulaTo>FROM</FormulaTo><FormulaFrom>TO )</FormulaFrom>"
        "<pValue>A</pValue></IntConverter>"
        "<Converter Name='BadTo'><FormulaTo>FROM ?</FormulaTo><FormulaFrom>TO</FormulaFrom>"
        "<pValue>A</pValue></Converter></RegisterDescription>");
    // A is 3, so X * 2 gives 6.
    EXPECT_EQ(CIntegerPtr(map._GetNode("Good"))->GetValue(), 6);
    // The second pass shows that a failed compilation is not remembered as a usable formula or
    // value.
    for (int use = 0; use < 2; ++use) {
        SCOPED_TRACE(use);
        EXPECT_THROW(CIntegerPtr(map._GetNode("Bad"))->GetValue(), GenICam::InvalidArgumentException);
        EXPECT_THROW(CFloatPtr(map._GetNode("BadFloat"))->GetValue(), GenICam::InvalidArgumentException);
        EXPECT_THROW(CIntegerPtr(map._GetNode("BadFrom"))->GetValue(), GenICam::InvalidArgumentException);
        // Reading a converter uses FormulaFrom and writing uses FormulaTo, so this node has to be
        // written to reach its malformed formula.
        EXPECT_THROW(CFloatPtr(map._GetNode("BadTo"))->SetValue(1.0, false), GenICam::InvalidArgumentException);
    }
    // Still 3: the failed write stopped before it reached A.
    EXPECT_EQ(CIntegerPtr(map._GetNode("A"))->GetValue(), 3);
    EXPECT_EQ(CIntegerPtr(map._GetNode("Good"))->GetValue(), 6);
}

TEST(NodeMapFactory, SchemaVersions)
{
    gcstring_vector versions;
    CNodeMapFactory::GetSupportedSchemaVersions(versions);
    EXPECT_EQ(versions, (gcstring_vector{"1.0", "1.1"}));
}

TEST(PortImpl, PortGoingAwayUnbindsItsNode)
{
    CNodeMapRef map;
    map._LoadXMLFromFile(ovra_test::DataPath("cache.xml"));
    {
        // The inner scope destroys the port while the map lives on. The nodes must then turn
        // unavailable instead of calling a dead object.
        ovra_test::CFakePort port;
        map._Connect(&port);
        EXPECT_TRUE(port.IsBound());
        EXPECT_EQ(map._GetNode("Plain")->GetAccessMode(), RW);
    }
    EXPECT_EQ(map._GetNode("Plain")->GetAccessMode(), NA);
    ovra_test::CFakePort survivor;
    map._Connect(&survivor);
    // Destroyed by hand because the port, declared after the map, would otherwise be the first to
    // go.
    map._Destroy();
    EXPECT_FALSE(survivor.IsBound()) << "a map going away unbinds its port";
}

} // namespace
