// Every export that hands out a text, called with texts of 40 characters (far
// beyond any short-string buffer): a pointer the caller still holds keeps
// reading a live text. Calls of other exports leave it alone; the next call of
// the same export refills the same storage, so the old pointer shows the new
// text (the sanitizer run turns a freed buffer into a failure here). Texts of
// 40, 300 and 5,000 characters in turn, each length after each other one:
// the previous pointer still reads a whole text. A null handle or a throwing
// object answers "" and never a null pointer.
#include "Opticore.h"

#include "RecordingFakes.h"
#include "IAlgorithm.h"
#include "INodeTree.h"

#include "GenApi/INode.h"
#include "GenApi/NodeMapRef.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace capitest;

namespace {

// The length of each call's texts: calls 0 and 1 are of equal length; from
// kFirstLengthCall on, every length follows every other one once.
const std::size_t kCallLengths[] = {40, 40, 40, 300, 5000, 40, 5000, 300, 40};
// Calls 2 to 8 are 40, 300, 5000, 40, 5000, 300 and 40 characters long, so the six steps between
// them take each ordered pair of the three lengths once. A length put in the middle of the table
// breaks that walk.
constexpr int kFirstLengthCall = 2;
// Counted from the table, so a length added there also gets its own nodes in NodeDescription and
// its own step in the length test.
constexpr int kCallCount = static_cast<int>(sizeof(kCallLengths) / sizeof(kCallLengths[0]));

// A text of the call's length made of the export's name and the call's
// number, only letters and digits so that it also serves as a node name.
std::string Long(const std::string& exportName, int which)
{
    // For "ovra_INode_GetName" and call 0 the underscores drop out, leaving "ovraINodeGetName" (16
    // characters). "Call0" makes it 21, and the 19 letters a to s fill it up to 40.
    std::string text;
    // The cast to unsigned char is needed because std::isalnum is undefined for negative values,
    // which a plain char can hold.
    for (char c : exportName)
        if (std::isalnum(static_cast<unsigned char>(c)))
            text += c;
    text += "Call" + std::to_string(which);
    // The index is not checked: which must lie in 0 to kCallCount - 1.
    const std::size_t length = kCallLengths[which];
    // The filler counts from its own zero, so it starts with 'a' whatever the length of the name,
    // and starts over after 'z'.
    for (std::size_t i = 0; text.size() < length; ++i)
        text += static_cast<char>('a' + i % 26);
    // The loop only lengthens the text. This cut makes the length exact when the name and number
    // alone are already longer than asked for.
    text.resize(length);
    return text;
}

// The objects behind the handles answer the text of the call in progress.
struct SCall
{
    // Set by a test before it calls an export. The four fakes hold a reference to this one object,
    // so a single assignment changes what all of them answer next.
    int which = 0;
};

// Builds each answer afresh from the current call number, so a text that outlives the call must be
// stored by the export and not by this object. The name passed to Long is that of the export under
// test, which lets Expected compute the same text on its own.
class CTextDevice : public CRecordingDevice
{
public:
    explicit CTextDevice(const SCall& call) : m_call(call) {}
    std::string GetManufacturerName() const override { return Long("ovra_IDevice_GetManufacturerName", m_call.which); }
    std::string GetModelName() const override { return Long("ovra_IDevice_GetModelName", m_call.which); }
    std::string GetDeviceVersion() const override { return Long("ovra_IDevice_GetDeviceVersion", m_call.which); }
    std::string GetManufacturerSpecificInfo() const override
    {
        return Long("ovra_IDevice_GetManufacturerSpecificInfo", m_call.which);
    }
    std::string GetSerialNumber() const override { return Long("ovra_IDevice_GetSerialNumber", m_call.which); }
    std::string GetUserDefinedName() const override { return Long("ovra_IDevice_GetUserDefinedName", m_call.which); }
    // The feature name is ignored and the answer is true for whatever is asked, so the rows can
    // pass any name, such as "Feature".
    bool GetFloatNodeUnit(const std::string&, std::string& unit) const override
    {
        unit = Long("ovra_IDevice_GetFloatNodeUnit", m_call.which);
        return true;
    }
    bool GetStringNodeValue(const std::string&, std::string& value) const override
    {
        value = Long("ovra_IDevice_GetStringNodeValue", m_call.which);
        return true;
    }

private:
    // A reference, not a copy: a copy would freeze the number at construction and each later call
    // would answer the text of call 0.
    const SCall& m_call;
};

// Only the three version texts are replaced; everything else stays as the recording base class has
// it. These texts too follow the shared call number.
class CTextApi : public CRecordingApi
{
public:
    explicit CTextApi(const SCall& call) : m_call(call) {}
    std::string GetAPIVersion() override { return Long("ovra_ICameraAPI_GetAPIVersion", m_call.which); }
    std::string GetGevDriverVersion() override { return Long("ovra_ICameraAPI_GetGevDriverVersion", m_call.which); }
    std::string GetU3VDriverVersion() override { return Long("ovra_ICameraAPI_GetU3VDriverVersion", m_call.which); }

private:
    const SCall& m_call;
};

// Implements the interface directly, with no recording base. Only the name and the description
// carry texts.
class CTextAlgorithm : public IAlgorithm
{
public:
    explicit CTextAlgorithm(const SCall& call) : m_call(call) {}
    std::string GetName() const override { return Long("ovra_IAlgorithm_GetName", m_call.which); }
    std::string GetDescription() const override { return Long("ovra_IAlgorithm_GetDescription", m_call.which); }
    // From here on the answers are neutral: zero, false or nothing done. The tests in this file
    // call none of them through the algorithm handle.
    int32_t GetClass() const override { return 0; }
    bool CreateParams(IParams**) override { return false; }
    bool DestroyParams(IParams*) override { return false; }
    bool CreateResults(IResults**) override { return false; }
    bool DestroyResults(IResults*) override { return false; }
    bool IsUsingSSE() const override { return false; }
    void SetUsingSSE(bool) override {}
    bool Execute(const IImageBitmap*, IImageBitmap*, const IParams*, IResults*) override { return false; }

private:
    const SCall& m_call;
};

// A node tree whose only features are a unit and a string; everything else
// is absent.
class CTextTree : public INodeTree
{
public:
    explicit CTextTree(const SCall& call) : m_call(call) {}
    // Not const here, unlike the operation of the same name on the device, so the two signatures
    // cannot be swapped. It ignores the feature name and answers true as well.
    bool GetFloatNodeUnit(const std::string&, std::string& unit) override
    {
        unit = Long("ovra_INodeTree_GetFloatNodeUnit", m_call.which);
        return true;
    }
    bool GetStringNodeValue(const std::string&, std::string& value) override
    {
        value = Long("ovra_INodeTree_GetStringNodeValue", m_call.which);
        return true;
    }

    // Empty node interfaces and false stand for a missing feature, and the out-parameters are left
    // as they were.
    INodeInterface GetNode(const std::string&) override { return INodeInterface(); }
    INodeInterface GetNode(const std::string&) const override { return INodeInterface(); }
    INodeInterface GetRootNode() override { return INodeInterface(); }
    bool IsImplemented(const std::string&) override { return false; }
    bool IsAvailable(const std::string&) override { return false; }
    bool GetIntegerNodeValue(const std::string&, int64_t&) override { return false; }
    bool SetIntegerNodeValue(const std::string&, int64_t) override { return false; }
    bool GetIntegerNodeMin(const std::string&, int64_t&) override { return false; }
    bool GetIntegerNodeMax(const std::string&, int64_t&) override { return false; }
    bool GetIntegerNodeIncrement(const std::string&, int64_t&) override { return false; }
    bool GetIntegerNodeRepresentation(const std::string&, ovra_REPRESENTATION&) override { return false; }
    bool GetFloatNodeValue(const std::string&, double&) override { return false; }
    bool SetFloatNodeValue(const std::string&, double) override { return false; }
    bool GetFloatNodeMin(const std::string&, double&) override { return false; }
    bool GetFloatNodeMax(const std::string&, double&) override { return false; }
    bool GetFloatNodeIncrement(const std::string&, double&) override { return false; }
    bool GetFloatNodeRepresentation(const std::string&, ovra_REPRESENTATION&) override { return false; }
    bool GetEnumNodeValuesList(const std::string&, std::vector<std::string>&) override { return false; }
    bool GetEnumNodeEntriesList(const std::string&, std::vector<INodeInterface>&) override { return false; }
    bool SetStringNodeValue(const std::string&, const std::string&) override { return false; }
    bool GetStringNodeMaxLength(const std::string&, int64_t&) override { return false; }
    bool GetBooleanNodeValue(const std::string&, bool&) override { return false; }
    bool SetBooleanNodeValue(const std::string&, bool) override { return false; }
    bool CommandNodeExecute(const std::string&) override { return false; }
    bool CommandNodeIsDone(const std::string&, bool&) override { return false; }

private:
    const SCall& m_call;
};

// One node per call, whose texts, unit and string value are the call's.
std::string NodeDescription()
{
    // The texts of a node map are fixed once it is loaded, so the shared call number cannot change
    // them. Each call therefore gets nodes of its own, and a row picks its text by picking the
    // node.
    std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription xmlns="http://www.genicam.org/GenApi/Version_1_1"
  ModelName="CapiTextTest" VendorName="Opticore" StandardNameSpace="None"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
  MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ProductGuid="31111111-2222-3333-4444-555555555555" VersionGuid="31111111-2222-3333-4444-666666666666">
)";
    // Nine calls give 27 features: a Node, a Float and a String for each.
    for (int which = 0; which < kCallCount; ++which) {
        const std::string n = std::to_string(which);
        // The texts go into the XML unescaped, which works because Long yields only letters and
        // digits. The node names stay distinct because "Call0" to "Call8" end at character 21,
        // well before the cut at 40.
        xml += "<Node Name=\"" + Long("ovra_INode_GetName", which) + "\">" + "<ToolTip>" +
               Long("ovra_INode_GetToolTip", which) + "</ToolTip>" + "<Description>" +
               Long("ovra_INode_GetDescription", which) + "</Description>" + "<DisplayName>" +
               Long("ovra_INode_GetDisplayName", which) + "</DisplayName>" + "<EventID>" +
               Long("ovra_INode_GetEventID", which) + "</EventID></Node>\n";
        // Unit and string value sit on nodes with short names, "Real0" or "Text0", because only
        // these node types carry them. The names must match those that Exports looks up.
        xml += "<Float Name=\"Real" + n + "\"><Value>1.5</Value><Unit>" + Long("ovra_INode_GetFloatNodeUnit", which) +
               "</Unit></Float>\n";
        xml += "<String Name=\"Text" + n + "\"><Value>" + Long("ovra_INode_GetStringNodeValue", which) +
               "</Value></String>\n";
    }
    return xml + "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
}

// One row of the table that the first two tests walk: an export, a way to call it and the text to
// expect.
struct STextExport
{
    const char* name;
    // The argument selects a node for the ovra_INode rows; the other rows ignore it and answer by
    // m_call.which. A caller has to set both to the same number, or the two kinds of row disagree
    // about the call.
    std::function<const char*(int which)> call;
    // Holds an export name, not a finished text: Expected turns it into the text of the call.
    // Empty means the row's own name.
    std::string expected; // text of the call's own name, unless given here
};

// Holds the fakes, the loaded node map and the table of exports over them. GoogleTest makes a new
// fixture for each test, so the call number and the map start afresh, while the storage inside the
// exports is not part of it.
class CapiTexts : public ::testing::Test
{
protected:
    void SetUp() override { m_map._LoadXMLFromString(NodeDescription().c_str()); }

    // Looks a node up in the loaded map and answers it as a handle. The node belongs to the map,
    // so the handle is good only as long as the fixture lives.
    void* Node(const std::string& name)
    {
        GenApi::INode* node = m_map._GetNode(name.c_str());
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one. A missing node is reported by name and null goes on to the
        // export.
        EXPECT_NE(node, nullptr) << name;
        return static_cast<void*>(node);
    }

    // Builds the table of 23 exports. The rows capture handles into this fixture and, through the
    // node lookups, this itself, so they must not outlive it.
    std::vector<STextExport> Exports()
    {
        // Each object is cast to its interface before it becomes void*. Going straight from the
        // concrete class would keep the address of the whole object, which need not be that of the
        // interface part.
        void* api = static_cast<IOpticoreAPI*>(&m_api);
        void* device = static_cast<IDevice*>(&m_device);
        void* algorithm = static_cast<IAlgorithm*>(&m_algorithm);
        void* tree = static_cast<INodeTree*>(&m_tree);
        const auto named = [this](int which) { return Node(Long("ovra_INode_GetName", which)); };
        const auto real = [this](int which) { return Node("Real" + std::to_string(which)); };
        const auto text = [this](int which) { return Node("Text" + std::to_string(which)); };
        // Makes a row out of an export that hands its text out through a pointer and answers bool.
        // The four tree and device exports of this shape differ only in function and handle.
        const auto out = [](bool (*get)(void*, const char*, const char**), void* handle) {
            return [get, handle](int) {
                // Starts as null, so an export that answers true without setting it is caught by
                // the caller's null check.
                const char* value = nullptr;
                EXPECT_TRUE(get(handle, "Feature", &value));
                return value;
            };
        };
        return {
            {"ovra_INode_GetName", [=](int w) { return ovra_INode_GetName(named(w), false); }, ""},
            {"ovra_INode_GetToolTip", [=](int w) { return ovra_INode_GetToolTip(named(w)); }, ""},
            {"ovra_INode_GetDescription", [=](int w) { return ovra_INode_GetDescription(named(w)); }, ""},
            {"ovra_INode_GetDisplayName", [=](int w) { return ovra_INode_GetDisplayName(named(w)); }, ""},
            {"ovra_INode_GetEventID", [=](int w) { return ovra_INode_GetEventID(named(w)); }, ""},
            {"ovra_INode_GetProperty",
             [=](int w) {
                 // The property asked for is "Name", whose value is the node's name. That is why
                 // this row expects the text of ovra_INode_GetName and not one of its own.
                 const char* value = nullptr;
                 const char* attribute = nullptr;
                 EXPECT_TRUE(ovra_INode_GetProperty(named(w), "Name", &value, &attribute));
                 return value;
             },
             "ovra_INode_GetName"},
            {"ovra_INode_GetFloatNodeUnit",
             [=](int w) {
                 const char* unit = nullptr;
                 EXPECT_TRUE(ovra_INode_GetFloatNodeUnit(real(w), &unit));
                 return unit;
             },
             ""},
            {"ovra_INode_GetStringNodeValue",
             [=](int w) {
                 const char* value = nullptr;
                 EXPECT_TRUE(ovra_INode_GetStringNodeValue(text(w), &value));
                 return value;
             },
             ""},
            {"ovra_INodeTree_GetFloatNodeUnit", out(ovra_INodeTree_GetFloatNodeUnit, tree), ""},
            {"ovra_INodeTree_GetStringNodeValue", out(ovra_INodeTree_GetStringNodeValue, tree), ""},
            {"ovra_IAlgorithm_GetName", [=](int) { return ovra_IAlgorithm_GetName(algorithm); }, ""},
            {"ovra_IAlgorithm_GetDescription", [=](int) { return ovra_IAlgorithm_GetDescription(algorithm); }, ""},
            {"ovra_IDevice_GetManufacturerName", [=](int) { return ovra_IDevice_GetManufacturerName(device); }, ""},
            {"ovra_IDevice_GetModelName", [=](int) { return ovra_IDevice_GetModelName(device); }, ""},
            {"ovra_IDevice_GetDeviceVersion", [=](int) { return ovra_IDevice_GetDeviceVersion(device); }, ""},
            {"ovra_IDevice_GetManufacturerSpecificInfo",
             [=](int) { return ovra_IDevice_GetManufacturerSpecificInfo(device); }, ""},
            {"ovra_IDevice_GetSerialNumber", [=](int) { return ovra_IDevice_GetSerialNumber(device); }, ""},
            {"ovra_IDevice_GetUserDefinedName", [=](int) { return ovra_IDevice_GetUserDefinedName(device); }, ""},
            {"ovra_IDevice_GetFloatNodeUnit", out(ovra_IDevice_GetFloatNodeUnit, device), ""},
            {"ovra_IDevice_GetStringNodeValue", out(ovra_IDevice_GetStringNodeValue, device), ""},
            {"ovra_ICameraAPI_GetAPIVersion", [=](int) { return ovra_ICameraAPI_GetAPIVersion(api); }, ""},
            {"ovra_ICameraAPI_GetGevDriverVersion", [=](int) { return ovra_ICameraAPI_GetGevDriverVersion(api); }, ""},
            {"ovra_ICameraAPI_GetU3VDriverVersion", [=](int) { return ovra_ICameraAPI_GetU3VDriverVersion(api); }, ""},
        };
    }

    // The two driver versions share one field; every other export has its own.
    static bool SharesField(const STextExport& a, const STextExport& b)
    {
        // Matches the GEV and U3V driver versions only; "GetDeviceVersion" and "GetAPIVersion" do
        // not contain the word.
        const auto driver = [](const STextExport& e) {
            return std::string(e.name).find("DriverVersion") != std::string::npos;
        };
        // A row also shares with itself, so the caller can skip both cases with one test. The
        // names are compared as strings, since the pointers of equal literals need not be equal.
        return std::string(a.name) == b.name || (driver(a) && driver(b));
    }

    static std::string Expected(const STextExport& row, int which)
    {
        // For ovra_INode_GetProperty and call 1 this is Long("ovra_INode_GetName", 1); a row with
        // an empty field uses its own name.
        return Long(row.expected.empty() ? row.name : row.expected, which);
    }

    // Has to stay above the four fakes: members are built in order of declaration and destroyed in
    // reverse, so the number they refer to outlives them.
    SCall m_call;
    CTextApi m_api{m_call};
    CTextDevice m_device{m_call};
    CTextAlgorithm m_algorithm{m_call};
    CTextTree m_tree{m_call};
    GenApi::CNodeMapRef m_map{"Device"};
};

TEST_F(CapiTexts, AnEarlierPointerReadsALiveTextAfterOtherAndRepeatedCalls)
{
    // Kept in a variable because the inner loop walks the same table again for each row.
    const std::vector<STextExport> exports = Exports();
    for (const STextExport& row : exports) {
        SCOPED_TRACE(row.name);
        m_call.which = 0;
        const char* first = row.call(0);
        // Checked before the text is read, because building a std::string from null is undefined.
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(std::string(first), Expected(row, 0));

        // Every other export, each with a text of its own.
        m_call.which = 1;
        // Rows that share the field are skipped: calling the U3V version while holding the GEV
        // text would rightly change it. The results are dropped, as only the effect on first
        // matters.
        for (const STextExport& other : exports)
            if (!SharesField(other, row))
                other.call(1);
        EXPECT_EQ(std::string(first), Expected(row, 0)) << "another export changed this text";

        // The same export again: the same storage, now with the new text.
        const char* second = row.call(1);
        // Compares addresses, not contents, as EXPECT_EQ does for char pointers. Calls 0 and 1 are
        // both 40 characters long, so the refill is expected to stay in place.
        EXPECT_EQ(second, first);
        EXPECT_EQ(std::string(first), Expected(row, 1));
    }
}

TEST_F(CapiTexts, AnEarlierPointerStaysReadableWhateverTheNextTextsLength)
{
    for (const STextExport& row : Exports()) {
        SCOPED_TRACE(row.name);
        // The first text has no predecessor to check, so it is fetched before the loop, which then
        // makes the six steps.
        m_call.which = kFirstLengthCall;
        const char* previous = row.call(m_call.which);
        ASSERT_NE(previous, nullptr);
        // The expected text is kept as a copy of its own, so the check does not depend on the
        // storage it examines.
        std::string previousText = Expected(row, m_call.which);
        ASSERT_EQ(std::string(previous), previousText);
        for (int which = kFirstLengthCall + 1; which < kCallCount; ++which) {
            SCOPED_TRACE(std::to_string(kCallLengths[which - 1]) + " then " + std::to_string(kCallLengths[which]) +
                         " characters");
            m_call.which = which;
            const char* current = row.call(which);
            ASSERT_NE(current, nullptr);
            const std::string text = Expected(row, which);
            ASSERT_EQ(std::string(current), text);
            // The previous pointer reads its own text, or the new one where
            // the new text took the same storage.
            EXPECT_EQ(std::string(previous), previous == current ? text : previousText);
            // Only the latest pointer is carried on. Each pointer is thus checked across one
            // further call, not across several.
            previous = current;
            previousText = text;
        }
    }
}

TEST_F(CapiTexts, NullHandlesAndFailuresAnswerTheEmptyText)
{
    using TText = const char* (*)(void*);
    // Exports that take a handle and nothing else, so one loop covers them. ovra_INode_GetName has
    // a second parameter and is called on its own below.
    const TText results[] = {
        ovra_INode_GetToolTip,
        ovra_INode_GetDescription,
        ovra_INode_GetDisplayName,
        ovra_INode_GetEventID,
        ovra_IAlgorithm_GetName,
        ovra_IAlgorithm_GetDescription,
        ovra_IDevice_GetManufacturerName,
        ovra_IDevice_GetModelName,
        ovra_IDevice_GetDeviceVersion,
        ovra_IDevice_GetManufacturerSpecificInfo,
        ovra_IDevice_GetSerialNumber,
        ovra_IDevice_GetUserDefinedName,
        ovra_ICameraAPI_GetAPIVersion,
        ovra_ICameraAPI_GetGevDriverVersion,
        ovra_ICameraAPI_GetU3VDriverVersion,
    };
    for (TText text : results) {
        const char* answer = text(nullptr);
        ASSERT_NE(answer, nullptr);
        EXPECT_STREQ(answer, "");
    }
    const char* name = ovra_INode_GetName(nullptr, true);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "");

    // Objects that throw from every operation.
    CRecordingDevice device;
    // The plain recording fakes are used on purpose: the overrides in CTextDevice and CTextApi
    // answer a text without looking at failWith.
    CRecordingApi api;
    device.failWith = true;
    api.failWith = true;
    // Each export is paired with an object cast to the interface it expects. The table holds three
    // device texts and two API texts.
    const std::vector<std::pair<TText, void*>> throwing = {
        {ovra_IDevice_GetManufacturerName, static_cast<IDevice*>(&device)},
        {ovra_IDevice_GetSerialNumber, static_cast<IDevice*>(&device)},
        {ovra_IDevice_GetUserDefinedName, static_cast<IDevice*>(&device)},
        {ovra_ICameraAPI_GetAPIVersion, static_cast<IOpticoreAPI*>(&api)},
        {ovra_ICameraAPI_GetGevDriverVersion, static_cast<IOpticoreAPI*>(&api)},
    };
    for (const auto& [text, handle] : throwing) {
        const char* answer = text(handle);
        ASSERT_NE(answer, nullptr);
        EXPECT_STREQ(answer, "");
    }

    // Out-parameter texts point at a text even on a null handle or a throw.
    using TOut = bool (*)(void*, const char*, const char**);
    for (TOut get : {ovra_IDevice_GetFloatNodeUnit, ovra_IDevice_GetStringNodeValue, ovra_INodeTree_GetFloatNodeUnit,
                     ovra_INodeTree_GetStringNodeValue}) {
        // Null again for each export, so a non-null value afterwards shows that this very call set
        // it. What the text says is not checked here.
        const char* value = nullptr;
        EXPECT_FALSE(get(nullptr, "Feature", &value));
        EXPECT_NE(value, nullptr);
    }
    // The same promise when the handle is valid but the object throws: false, with the pointer set
    // all the same.
    const char* value = nullptr;
    EXPECT_FALSE(ovra_IDevice_GetStringNodeValue(static_cast<IDevice*>(&device), "Feature", &value));
    EXPECT_NE(value, nullptr);
}

} // namespace
