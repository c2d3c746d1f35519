// Names and element texts of a loaded description: decoded, trimmed and kept
// by the layer itself, whatever encoding the text came in and whatever becomes
// of the caller's buffer after the load.
#include "Fixture.h"

#include <GenApi/GenApi.h>

#include <string>

using namespace GenApi;

namespace {

// The texts carry blanks around names and values, an entity, a comment splitting a text, and
// CDATA. Mode holds 2, so Twice, whose formula shifts Mode left by one, comes out as 4.
const char kDescription[] =
    "<?xml version=\"1.0\"?>\n"
    "<RegisterDescription ModelName=\"Texts\" VendorName=\"Opticore\">\n"
    "<Category Name=\"Root\"><pFeature> Mode </pFeature><pFeature>Twice</pFeature></Category>\n"
    "<Enumeration Name=\"Mode\">\n"
    "  <ToolTip>\n   Slow &amp; steady   \n</ToolTip>\n"
    "  <Description>Before<!-- a remark -->after</Description>\n"
    "  <EnumEntry Name=\" Slow \"><Value>1</Value></EnumEntry>\n"
    "  <EnumEntry Name=\"Fast\"><DisplayName><![CDATA[Fast <mode>]]></DisplayName><Value> 2 </Value></EnumEntry>\n"
    "  <Value>2</Value>\n"
    "</Enumeration>\n"
    "<IntSwissKnife Name=\"Twice\"><pVariable Name=\"M\">Mode</pVariable>"
    "<Formula><![CDATA[M << 1]]></Formula></IntSwissKnife>\n"
    "</RegisterDescription>\n";

// Valid for ASCII input only: each character becomes its own low byte followed by a zero high
// byte, so 'A' turns into 41 00 behind the FF FE mark.
std::string Utf16Le(const std::string& ascii)
{
    std::string text = "\xFF\xFE";
    for (char c : ascii) {
        text += c;
        // Added as a char, so the NUL counts towards size(). As a C string it would append
        // nothing.
        text += '\0';
    }
    return text;
}

struct SEncoding
{
    const char* name;
    std::string (*encode)(const std::string&);
};

// The lambdas capture nothing, which lets them convert to the plain function pointer in SEncoding.
const SEncoding kEncodings[] = {
    {"UTF-8", [](const std::string& text) { return text; }},
    {"UTF-8 with byte order mark", [](const std::string& text) { return "\xEF\xBB\xBF" + text; }},
    {"UTF-16LE", Utf16Le},
};

TEST(DescriptionTexts, DecodedTrimmedAndIndependentOfTheCallersBuffer)
{
    for (const SEncoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        CNodeMapRef map;
        {
            // The buffer and the factory both end with this block while the map lives on, so
            // whatever the checks below read must be held by the map.
            std::string text = encoding.encode(kDescription);
            // The size is passed explicitly because the UTF-16 text is full of NUL bytes and has
            // no usable terminator.
            CNodeMapFactory factory(ContentType_Xml, text.data(), text.size(), CacheUsage_Ignore);
            map._Initialize(factory.CreateNodeMap());
            // The caller reuses its buffer at once.
            text.assign(text.size(), 'x');
        }
        CEnumerationPtr mode = map._GetNode("Mode");
        ASSERT_TRUE(mode.IsValid());
        EXPECT_EQ(mode->GetNode()->GetName(), "Mode");
        EXPECT_EQ(mode->GetNode()->GetToolTip(), "Slow & steady");
        EXPECT_EQ(mode->GetNode()->GetDescription(), "Beforeafter");
        // The current value 2 has to match the entry whose value text is " 2 ", so numbers are
        // read past their blanks too.
        EXPECT_EQ(mode->ToString(), "Fast");
        ASSERT_NE(mode->GetEntryByName("Slow"), nullptr);
        // An entry's node name is composed of the prefix EnumEntry_, the enumeration's name and
        // the entry's own name.
        INode* fast = map._GetNode("EnumEntry_Mode_Fast");
        ASSERT_NE(fast, nullptr);
        EXPECT_EQ(fast->GetDisplayName(), "Fast <mode>");
        EXPECT_EQ(CIntegerPtr(map._GetNode("Twice"))->GetValue(), 4);
        FeatureList_t features;
        CCategoryPtr(map._GetNode("Root"))->GetFeatures(features);
        ASSERT_EQ(features.size(), 2u);
        EXPECT_EQ(features[0]->GetNode()->GetName(), "Mode");
        gcstring value, attribute;
        ASSERT_TRUE(map._GetNode("Twice")->GetProperty("pVariable", value, attribute));
        EXPECT_EQ(value, "Mode");
        EXPECT_EQ(attribute, "Name=M");
    }
}

// Indentation of any length and mix is trimmed (runs of spaces are skipped
// eight at a time), and blanks inside a text stay as they are.
TEST(DescriptionTexts, IndentationTrimmedInnerBlanksKept)
{
    // The cases cover leading and trailing blanks, mixed tabs and line ends, a text of blanks
    // alone, which becomes empty, and a single character with nothing to trim.
    const struct
    {
        const char* raw;
        const char* trimmed;
    } cases[] = {
        {"\n                plain\n            ", "plain"},
        {"        \t        x        ", "x"},
        {"        eight", "eight"},
        {"seven       ", "seven"},
        {"a        b", "a        b"},
        {" \r\n\t mixed \t\n\r ", "mixed"},
        {"                 ", ""},
        {"y", "y"},
    };
    std::string text = "<RegisterDescription>";
    // The raw text goes into the XML unescaped, so a new case must not contain markup characters.
    // The index names the node, S0 for the first case, and finds it again below.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        text += "<String Name='S" + std::to_string(i) + "'><Value>" + cases[i].raw + "</Value></String>";
    text += "</RegisterDescription>";
    CNodeMapRef map;
    map._LoadXMLFromString(text.c_str());
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        const CStringPtr value = map._GetNode(("S" + std::to_string(i)).c_str());
        ASSERT_TRUE(value.IsValid());
        EXPECT_EQ(value->GetValue(), cases[i].trimmed);
    }
}

} // namespace
