// Node-tree sets: every register kind through the node map and back, the
// address rules, loading a description, and the users' files (also under a
// decimal-comma locale).
#include "ImageProcTestSupport.h"

#include "CColorPipelineParams.h"
#include "CFileSaveParams.h"
#include "CParams.h"
#include "ParamFiles.h"
#include "RegisterMap.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <locale>
#include <sstream>
#include <unistd.h>

namespace ovra {
namespace {

// A set with one register of every kind, over the test description.
class CTestRegisterSet : public virtual CParams
{
public:
    // Registers are bound before the description loads. LoadNodeMap throws when no description is
    // found, so a set that constructs is complete.
    CTestRegisterSet()
    {
        m_registers.AddFloat(1, m_gain);
        m_registers.AddInt32(2, m_count);
        m_registers.AddFlag(3, m_enabled);
        // The 8 counts characters without the terminator. The register is 9 bytes long, so a set
        // can store one character more than a read returns.
        m_registers.AddString(4, m_label, 8);
        m_registers.AddInt32(5, m_channel);
        m_registers.AddFloat(6, m_result);
        // Both actions capture this, so they work on this very object's fields.
        m_registers.AddTrigger(7, [this](const std::string& file) { Load(file); });
        m_registers.AddTrigger(8, [this](const std::string& file) { Save(file); });
        m_registers.AddFlag(9, m_loaded);
        // A named object, so the changed root stays in force until the constructor ends and
        // therefore covers LoadNodeMap. As an unnamed temporary it would be gone before that call.
        test::CScopedEnv root("OPTICORE_GENICAM_ROOT_V3_0", test::SourcePath("tests/imageproc/data").c_str());
        LoadNodeMap("CTestRegisterSet");
    }
    // The map's answer is dropped. A read that it does not serve leaves the buffer alone, and the
    // node layer still sees a success.
    void Read(void* buffer, int64_t address, int64_t length) override { m_registers.Read(buffer, address, length); }
    // As with Read, a refused or unknown address raises no error, so the caller's set reports
    // success and no field changes.
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        m_registers.Write(buffer, address, length);
    }

    double m_gain = 1.0;
    int32_t m_count = 3;
    uint8_t m_enabled = 0;
    std::string m_label;
    int32_t m_channel = 0;
    double m_result = 0.25;
    // Set by Load once a file has been accepted. Nothing in this class clears it again, so a later
    // failed load leaves it at 1.
    uint8_t m_loaded = 0;
    // The text given to the latest Load or Save, kept before any file work so that a test can see
    // the action ran even when the file was unusable.
    std::string m_lastTrigger;

private:
    // Runs inside a string write to register 7. A file that does not load ends it early with
    // values and flag unchanged, and the write itself still succeeds.
    void Load(const std::string& file)
    {
        m_lastTrigger = file;
        pugi::xml_document document;
        pugi::xml_node values;
        if (!LoadValuesFile(file, document, values))
            return;
        // Set before the entries are looked at, so a file with a values root but no known name
        // also counts as loaded.
        m_loaded = 1;
        for (pugi::xml_node value : values.children("value")) {
            const std::string name = value.attribute("name").value();
            if (name == "Gain")
                ReadValueAttribute(value, m_gain);
            // Read through a 64-bit local because m_count is 32 bits wide. The field changes only
            // if the attribute could be read.
            int64_t count = 0;
            if (name == "Count" && ReadValueAttribute(value, count))
                m_count = static_cast<int32_t>(count);
        }
    }
    // Writes just Gain and Count, under the names Load compares with; renaming one side alone
    // would silently drop that value from a round trip.
    void Save(const std::string& file)
    {
        m_lastTrigger = file;
        pugi::xml_document document;
        pugi::xml_node values = AppendValuesRoot(document);
        pugi::xml_node gain = values.append_child("value");
        gain.append_attribute("name").set_value("Gain");
        WriteValueAttribute(gain, m_gain);
        pugi::xml_node count = values.append_child("value");
        count.append_attribute("name").set_value("Count");
        WriteValueAttribute(count, static_cast<int64_t>(m_count));
        SaveValuesFile(document, file);
    }

    // Works on the fields above directly: a test may change a field and read it through the node
    // map, or set a node and check the field.
    CRegisterMap m_registers;
};

// GoogleTest builds a new fixture for each test, so every test starts from the field defaults:
// gain 1.0, count 3, result 0.25.
class ImageProcNodeTree : public ::testing::Test
{
protected:
    // Only builds the name. The process id keeps test processes running side by side apart, and
    // the test that writes the file removes it.
    std::string TempFile(const std::string& name)
    {
        return ::testing::TempDir() + "imageproc_" + std::to_string(getpid()) + "_" + name;
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next call opens it.
    static void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    // A file that cannot be opened gives an empty string, which then fails the caller's search for
    // expected text.
    static std::string ReadText(const std::string& path)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    CTestRegisterSet set;
};

TEST_F(ImageProcNodeTree, FloatViewRoundsToSingle)
{
    ASSERT_TRUE(set.SetFloatNodeValue("Gain", 0.1));
    // 0.1 has no exact binary form. The nearest single, widened again, is about 0.100000001490116,
    // so a comparison with the double 0.1 would fail.
    EXPECT_EQ(set.m_gain, static_cast<double>(0.1f));
    double value = 0;
    ASSERT_TRUE(set.GetFloatNodeValue("Gain", value));
    EXPECT_EQ(value, static_cast<double>(0.1f));
    // Values a single cannot hold read as infinities, never as garbage.
    set.m_gain = 1e300;
    ASSERT_TRUE(set.GetFloatNodeValue("Gain", value));
    EXPECT_TRUE(std::isinf(value));
}

TEST_F(ImageProcNodeTree, IntegerFlagAndEnumerationRegisters)
{
    // A negative number shows that the 32-bit register is sign-extended when read back as 64 bits.
    ASSERT_TRUE(set.SetIntegerNodeValue("Count", -123456));
    EXPECT_EQ(set.m_count, -123456);
    int64_t number = 0;
    ASSERT_TRUE(set.GetIntegerNodeValue("Count", number));
    EXPECT_EQ(number, -123456);

    ASSERT_TRUE(set.SetBooleanNodeValue("Enabled", true));
    EXPECT_EQ(set.m_enabled, 1);
    set.m_enabled = 0;
    // Starts as the opposite of the expected answer, so a read that wrote nothing would be
    // noticed.
    bool flag = true;
    ASSERT_TRUE(set.GetBooleanNodeValue("Enabled", flag));
    EXPECT_FALSE(flag);

    ASSERT_TRUE(set.SetStringNodeValue("Channel", "Blue"));
    // The enumeration is set by symbol but stored as its number; Blue is 2.
    EXPECT_EQ(set.m_channel, 2);
    std::vector<std::string> symbols;
    ASSERT_TRUE(set.GetEnumNodeValuesList("Channel", symbols));
    EXPECT_EQ(symbols, (std::vector<std::string>{"Red", "Green", "Blue"}));
}

TEST_F(ImageProcNodeTree, StringReadCutsTheStoredValue)
{
    ASSERT_TRUE(set.SetStringNodeValue("Label", "abcdefgh"));
    EXPECT_EQ(set.m_label, "abcdefgh");
    // Longer than the register: the set takes it, cut to the register's 9
    // bytes, and a read cuts it to 8.
    ASSERT_TRUE(set.SetStringNodeValue("Label", "abcdefghijklmnop"));
    EXPECT_EQ(set.m_label, "abcdefghi");
    std::string cut;
    ASSERT_TRUE(set.GetStringNodeValue("Label", cut));
    EXPECT_EQ(cut, "abcdefgh");
    // As long as the register, without room for the terminator: the set
    // takes the 9 characters and a read cuts them to 8.
    ASSERT_TRUE(set.SetStringNodeValue("Label", "abcdefghi"));
    EXPECT_EQ(set.m_label, "abcdefghi");
    // Stored longer by the set's owner: a read gives the first 8 characters
    // and shortens the stored text to them.
    set.m_label = "0123456789abc";
    std::string text;
    ASSERT_TRUE(set.GetStringNodeValue("Label", text));
    EXPECT_EQ(text, "01234567");
    // Reading has a side effect here: the owner's 13 characters are gone after the first read.
    EXPECT_EQ(set.m_label, "01234567");
}

// The sets' own strings of any length: a long path or name is accepted and
// cut to what its register holds, never refused with the old text left.
TEST(ImageProcSetStrings, LongTextsAreCutToTheirRegister)
{
    // One text written to one feature: length characters go in, and the first kept of them must
    // come back.
    struct SCase
    {
        const char* feature;
        size_t length;
        size_t kept;
    };
    const SCase kCases[] = {
        {"FilePath", 300, CFileSaveParams::kMaxPathLength}, {"CorrectionName", 40, 31}, {"DemosaicName", 40, 31}};
    CFileSaveParams fileSave;
    CColorPipelineParams pipeline;
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.feature);
        // The two sets are different classes, so the conditional needs both sides cast to their
        // common base to yield one reference.
        INodeTree& set = std::string(c.feature) == "FilePath" ? static_cast<INodeTree&>(fileSave)
                                                              : static_cast<INodeTree&>(pipeline);
        std::string text;
        // The alphabet repeats every 26 letters, so 31 kept characters must read a to z followed
        // by abcde. A run of one letter would hide a cut at the wrong end.
        for (size_t i = 0; i < c.length; ++i)
            text += static_cast<char>('a' + i % 26);
        ASSERT_TRUE(set.SetStringNodeValue(c.feature, text));
        std::string back;
        ASSERT_TRUE(set.GetStringNodeValue(c.feature, back));
        EXPECT_EQ(back, text.substr(0, c.kept));
        // A short text still replaces it whole.
        ASSERT_TRUE(set.SetStringNodeValue(c.feature, "short"));
        ASSERT_TRUE(set.GetStringNodeValue(c.feature, back));
        EXPECT_EQ(back, "short");
    }
}

TEST_F(ImageProcNodeTree, UnknownAndHighAddressesAreIgnored)
{
    EXPECT_TRUE(set.SetIntegerNodeValue("Stray", 77));
    // Starts at -1 so that the 0 below must come from the node map's buffer and not from this
    // variable.
    int64_t number = -1;
    ASSERT_TRUE(set.GetIntegerNodeValue("Stray", number));
    EXPECT_EQ(number, 0); // the set left the node map's buffer as it was

    // A known value in Count makes a stray write of 99 visible if the high address were taken for
    // a low one.
    set.m_count = 5;
    EXPECT_TRUE(set.SetIntegerNodeValue("HighAddress", 99));
    EXPECT_EQ(set.m_count, 5);
    ASSERT_TRUE(set.GetIntegerNodeValue("HighAddress", number));
    EXPECT_EQ(number, 0);
    EXPECT_EQ(set.m_gain, 1.0);
}

TEST_F(ImageProcNodeTree, ReadOnlyFeatureRefusesWritesInTheNodeLayer)
{
    EXPECT_FALSE(set.SetFloatNodeValue("Result", 9.0));
    // 0.25 is exact in single precision, so the comparisons here need no rounding.
    EXPECT_EQ(set.m_result, 0.25);
    double value = 0;
    ASSERT_TRUE(set.GetFloatNodeValue("Result", value));
    EXPECT_EQ(value, 0.25);
    EXPECT_TRUE(set.IsAvailable("Result"));
}

TEST_F(ImageProcNodeTree, RootAndMissingNames)
{
    INodeInterface root = set.GetRootNode();
    ASSERT_NE(root.GetHandle(), nullptr);
    EXPECT_EQ(root.GetName(), "Root");
    EXPECT_EQ(set.GetNode("NoSuchFeature").GetHandle(), nullptr);
    EXPECT_FALSE(set.IsImplemented("NoSuchFeature"));
    EXPECT_FALSE(set.IsAvailable("NoSuchFeature"));
    EXPECT_TRUE(set.IsImplemented("Gain"));
    // The outputs start at 42 to show that a failed get leaves the caller's variable alone. An
    // empty name counts as a missing one.
    double value = 42.0;
    EXPECT_FALSE(set.GetFloatNodeValue("NoSuchFeature", value));
    EXPECT_EQ(value, 42.0);
    int64_t number = 42;
    EXPECT_FALSE(set.GetIntegerNodeValue("", number));
    EXPECT_EQ(number, 42);
    // A node of another type: the node access says no.
    EXPECT_FALSE(set.SetFloatNodeValue("Label", 1.0));
}

TEST_F(ImageProcNodeTree, SecondLoadAndMissingDescriptionThrow)
{
    // The fixture's constructor has already loaded the map once. A try block is used instead of
    // EXPECT_THROW so that the message can be checked too.
    try {
        set.LoadNodeMap("CTestRegisterSet");
        FAIL() << "second load accepted";
    } catch (const GenICam::RuntimeException& e) {
        EXPECT_STREQ(e.GetDescription(), "Node map already created");
    }
    // Loads in its constructor, so the exception leaves the construction itself and no object
    // remains.
    struct CMissing : public virtual CParams
    {
        CMissing() { LoadNodeMap("CNoSuchSet"); }
        void Read(void*, int64_t, int64_t) override {}
        void Write(const void*, int64_t, int64_t) override {}
    };
    EXPECT_THROW(CMissing(), GenICam::GenericException);
}

TEST_F(ImageProcNodeTree, TriggerRunsTheActionWithTheWholeText)
{
    // With the prefix the text has 1013 characters, far beyond the Label register, so a trigger
    // that cut its text would be caught.
    const std::string longName(1000, 'x');
    ASSERT_TRUE(set.SetStringNodeValue("LoadXML", "/nonexistent/" + longName));
    EXPECT_EQ(set.m_lastTrigger, "/nonexistent/" + longName);
    EXPECT_EQ(set.m_loaded, 0);
    std::string text;
    EXPECT_FALSE(set.GetStringNodeValue("LoadXML", text)); // write only
}

TEST_F(ImageProcNodeTree, UserFileRoundTripAndLoadedFlag)
{
    const std::string path = TempFile("roundtrip.xml");
    // This value is not exact in single precision. It survives because the file is written from
    // the double field and read back into it, bypassing the float register.
    set.m_gain = -2.5e-7;
    set.m_count = -42;
    ASSERT_TRUE(set.SetStringNodeValue("SaveXML", path));
    // Cleared so that the checks after loading can pass only with values from the file. Saving
    // must not have set the loaded flag.
    set.m_gain = 0;
    set.m_count = 0;
    bool loaded = true;
    ASSERT_TRUE(set.GetBooleanNodeValue("IsXMLLoaded", loaded));
    EXPECT_FALSE(loaded);
    ASSERT_TRUE(set.SetStringNodeValue("LoadXML", path));
    EXPECT_EQ(set.m_gain, -2.5e-7);
    EXPECT_EQ(set.m_count, -42);
    ASSERT_TRUE(set.GetBooleanNodeValue("IsXMLLoaded", loaded));
    EXPECT_TRUE(loaded);
    EXPECT_NE(ReadText(path).find("\t<value"), std::string::npos); // tab indentation
    std::remove(path.c_str());
}

TEST_F(ImageProcNodeTree, FilesWithoutValuesOrMalformedChangeNothing)
{
    const std::string noValues = TempFile("novalues.xml");
    const std::string malformed = TempFile("malformed.xml");
    const std::string nested = TempFile("nested.xml");
    // Each file offers a gain of 5, so a wrongly accepted one shows as 5 instead of 1.0. The
    // faults are a different root, an unclosed root, and a values element below the root.
    WriteText(noValues, "<other><value name=\"Gain\" value=\"5\"/></other>");
    WriteText(malformed, "<values><value name=\"Gain\" value=\"5\"/>");
    WriteText(nested, "<root><values><value name=\"Gain\" value=\"5\"/></values></root>");
    for (const std::string& path : {noValues, malformed, nested, TempFile("absent.xml")}) {
        // The write succeeds for an unusable file too; only the loaded flag tells the caller that
        // nothing was read.
        ASSERT_TRUE(set.SetStringNodeValue("LoadXML", path));
        EXPECT_EQ(set.m_gain, 1.0) << path;
        EXPECT_EQ(set.m_loaded, 0) << path;
    }
    std::remove(noValues.c_str());
    std::remove(malformed.c_str());
    std::remove(nested.c_str());
}

// A restored process locale, whatever a test does with it.
class CLocaleGuard
{
public:
    // A null name only queries the current locale. The text is copied into a string because a
    // later setlocale call may overwrite the returned one.
    CLocaleGuard() : m_c(std::setlocale(LC_ALL, nullptr)), m_cpp(std::locale()) {}
    // The C and C++ locales are separate settings, so both are put back. As a destructor this also
    // runs when a test skips or an assertion returns early.
    ~CLocaleGuard()
    {
        std::setlocale(LC_ALL, m_c.c_str());
        std::locale::global(m_cpp);
    }

private:
    std::string m_c;
    std::locale m_cpp;
};

TEST_F(ImageProcNodeTree, UserFilesIgnoreADecimalCommaLocale)
{
    CLocaleGuard guard;
    // A failed setlocale changes nothing and returns null. Testing it first also keeps the
    // std::locale constructor below from throwing for a missing name.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    // Streams created from here on use the comma as well, so both printf-style and stream-based
    // formatting would betray a dependence on the locale.
    std::locale::global(std::locale("de_DE.UTF-8"));
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5"); // the locale really is decimal-comma

    const std::string path = TempFile("locale.xml");
    set.m_gain = 1.5;
    ASSERT_TRUE(set.SetStringNodeValue("SaveXML", path));
    const std::string text = ReadText(path);
    EXPECT_NE(text.find("value=\"1.5\""), std::string::npos) << text;
    EXPECT_EQ(text.find("1,5"), std::string::npos) << text;

    // Hand-written input with a point, blanks around the number and a leading plus sign, all of
    // which must be read: 0.125 and 7.
    WriteText(path, "<values><value name=\"Gain\" value=\" 0.125 \"/><value name=\"Count\" value=\"+7\"/></values>");
    ASSERT_TRUE(set.SetStringNodeValue("LoadXML", path));
    EXPECT_EQ(set.m_gain, 0.125);
    EXPECT_EQ(set.m_count, 7);
    std::remove(path.c_str());
}

TEST(ImageProcParamFiles, NumberTextsAreLocaleFree)
{
    struct SCase
    {
        const char* text;
        // Whether the text is a number as a whole. The value is compared only then, so the 0.0 of
        // the refused rows is just a filler.
        bool ok;
        double value;
    };
    const SCase cases[] = {
        {"1.5", true, 1.5},  {"-2.5e-7", true, -2.5e-7}, {"+3", true, 3.0},   {"  4  ", true, 4.0},
        {"1,5", false, 0.0}, {"", false, 0.0},           {"abc", false, 0.0}, {"1.5x", false, 0.0},
    };
    for (const SCase& c : cases) {
        double value = 0.0;
        EXPECT_EQ(ParseDouble(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_EQ(FormatDouble(2.0 / 3.0, 2), "0.67");
    EXPECT_EQ(FormatDouble(-1234.5, 0), "-1234"); // round half to even, as printf
    double back = 0;
    // Seventeen significant digits are enough to bring any double back exactly, so strict equality
    // is right here.
    ASSERT_TRUE(ParseDouble(FormatDoubleG17(0.1), back));
    EXPECT_EQ(back, 0.1);
}

// A register never touches more of the node map's buffer than the access length.
TEST(ImageProcRegisterMap, AccessesStayInsideTheGivenLength)
{
    double gain = 2.0;
    int32_t count = 7;
    std::string text = "a long stored text";
    CRegisterMap map;
    map.AddFloat(1, gain);
    map.AddInt32(2, count);
    // The capacity of 100 is far above the 3 bytes offered below, so the access length has to be
    // the limit that counts.
    map.AddString(3, text, 100);

    std::vector<uint8_t> small(3, 0xEE); // exact-size heap buffer for ASan
    // A single needs 4 bytes. With 3 the read returns true but copies nothing, and the 0xEE
    // filling stays.
    EXPECT_TRUE(map.Read(small.data(), 1, 3));
    EXPECT_EQ(small, std::vector<uint8_t>(3, 0xEE));
    // Three bytes hold two characters and the terminator: 'a', a blank and 0. The string built on
    // the next line relies on that terminator.
    EXPECT_TRUE(map.Read(small.data(), 3, 3));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(small.data())), "a ");

    const std::vector<uint8_t> unterminated = {'x', 'y', 'z'};
    // Without a terminator the access length ends the text, so exactly three characters are
    // stored.
    EXPECT_TRUE(map.Write(unterminated.data(), 3, 3));
    EXPECT_EQ(text, "xyz");
    EXPECT_TRUE(map.Write(unterminated.data(), 2, 3)); // too short for an int32: ignored
    EXPECT_EQ(count, 7);
    // The low 32 bits of this address are 2, the Count register. It must be refused as a whole and
    // not shortened to 32 bits; a negative address is refused too.
    EXPECT_FALSE(map.Write(unterminated.data(), 0x100000002LL, 3));
    EXPECT_FALSE(map.Read(small.data(), -1, 3));
}

} // namespace
} // namespace ovra
