// The realistic description loads by every route the library uses, exposes each
// feature with the interfaces its node kind promises, lists categories in
// description order and reads the camera's power-on values.
#include "OvraSimCamFixture.h"

#include <cmath>
#include <fstream>
#include <sstream>

using namespace GenApi;
using namespace ovra::test;

namespace {

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened raises no error
// here: nothing is streamed and the result is an empty string, so the caller has to check for
// that.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(OvraSimCamLoad, LoadsThroughFactoryFromFileAndFromPaddedText)
{
    CNodeMapFactory fromFile(ContentType_Xml, OvraSimCamPath(), CacheUsage_Automatic, false);
    CNodeMapRef fileRef("Device");
    fileRef._Initialize(fromFile.CreateNodeMap("Device", true));
    EXPECT_NE(fileRef._GetNode("Root"), nullptr);

    // Descriptions read from camera memory come in buffers padded with blanks and NULs.
    std::string text = ReadFile(OvraSimCamPath());
    // Must come before the padding is added. A failed read gives an empty string, and after the
    // two appends it would hold 128 characters and look like real input.
    ASSERT_FALSE(text.empty());
    text.append(64, ' ');
    text.append(64, '\0');
    // The explicit size carries the 64 blanks and 64 NULs into the parser. Passing a C string
    // instead would stop at the first NUL and leave the NUL padding untested.
    CNodeMapFactory fromText(ContentType_Xml, text.data(), text.size());
    CNodeMapRef textRef("Device");
    textRef._Initialize(fromText.CreateNodeMap("Device", true));
    EXPECT_NE(textRef._GetNode("PayloadSize"), nullptr);

    NodeList_t a, b;
    fileRef._GetNodes(a);
    textRef._GetNodes(b);
    // Compares only the node counts of the two routes, not the names. The lower bound that follows
    // keeps two equally empty maps from passing.
    EXPECT_EQ(a.size(), b.size());
    EXPECT_GT(a.size(), 100u);
}

TEST(OvraSimCamLoad, SecondLoadIntoTheSameHolderIsRefused)
{
    CNodeMapRef ref("Device");
    ref._LoadXMLFromFile(OvraSimCamPath());
    try {
        ref._LoadXMLFromFile(OvraSimCamPath());
        // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
        // An exception of another type escapes the handler and gtest reports it as a failure too.
        FAIL() << "second load accepted";
    } catch (const GenICam::RuntimeException& e) {
        // Compares the characters, not the pointers, so the wording of the message is part of what
        // callers can rely on.
        EXPECT_STREQ(e.GetDescription(), "Node map already created");
    }
}

TEST(OvraSimCamLoad, MapsAreIndependentAlthoughTheDescriptionIsParsedOnce)
{
    // The chunk map is a second map over the same description; it must not share values.
    CMemoryPort portA, portB;
    FillOvraSimCamDefaults(portA);
    FillOvraSimCamDefaults(portB);
    // Has to follow the default fill, which would otherwise put the power-on width of 1280 back.
    // The two ports now differ in this register, so a value shared between the maps would show.
    portB.SetU32BE(reg::kWidth, 640);
    CNodeMapRef a("Device"), b("Device");
    a._LoadXMLFromFile(OvraSimCamPath());
    b._LoadXMLFromFile(OvraSimCamPath());
    a._Connect(&portA);
    b._Connect(&portB);
    CIntegerPtr widthA = a._GetNode("Width");
    CIntegerPtr widthB = b._GetNode("Width");
    EXPECT_EQ(widthA->GetValue(), 1280);
    EXPECT_EQ(widthB->GetValue(), 640);
    // Writes through map a only. The 800 must arrive in portA's register while portB keeps 640.
    // The last read through b also catches a cached value leaking from one map to the other, which
    // the register checks alone would miss.
    widthA->SetValue(800);
    EXPECT_EQ(portA.GetU32BE(reg::kWidth), 800u);
    EXPECT_EQ(portB.GetU32BE(reg::kWidth), 640u);
    EXPECT_EQ(widthB->GetValue(), 640);
}

// The name lists are compared as whole vectors, so a missing, extra or reordered feature fails.
// Adding a feature to one of these categories in the description means updating its row here, at
// the same position.
TEST_F(OvraSimCam, CategoriesListFeaturesInDescriptionOrder)
{
    struct Case
    {
        const char* category;
        std::vector<std::string> features;
    };
    const Case cases[] = {
        {"Root",
         {"DeviceControl", "ImageFormatControl", "AcquisitionControl", "AnalogControl", "LUTControl", "UserSetControl",
          "ChunkDataControl", "TransportLayerControl"}},
        // selector before the feature it selects
        {"AnalogControl", {"GainSelector", "Gain"}},
        // selector after the features it selects
        {"LUTControl", {"LUTEnable", "LUTIndex", "LUTValue", "LUTValueAll", "LUTSelector"}},
        {"UserSetControl", {"UserSetSelector", "UserSetLoad", "UserSetSave"}},
        {"AcquisitionControl",
         {"AcquisitionMode", "AcquisitionStart", "AcquisitionStop", "AcquisitionFrameCount", "AcquisitionFrameRate",
          "AcquisitionResultingFrameRate", "ExposureTime"}},
    };
    for (const Case& c : cases) {
        FeatureList_t features;
        As<ICategory>(c.category).GetFeatures(features);
        EXPECT_EQ(Names(features), c.features) << c.category;
    }
}

TEST_F(OvraSimCam, CategoriesAreReadOnly)
{
    for (const char* name : {"Root", "ChunkDataControl", "TransportLayerControl"})
        EXPECT_EQ(Mode(name), RO) << name;
}

TEST_F(OvraSimCam, EveryNodeKindOffersItsInterfaces)
{
    // Interface sets the library's type test relies on.
    struct Case
    {
        const char* name;
        // Rows are initialised by position, so these flags must stay in the order of the table's
        // columns. A new flag needs a value in each row; one left out at the end would silently
        // become false.
        bool integer, floating, string, boolean, enumeration, command, reg, category, port, chunkPort;
    };
    // Pairs of rows separate the value interface from the register interface: SensorWidth is an
    // integer that is itself a register, while Width is an integer without IRegister. Gain and
    // GainReg differ in the same way for floats, and LUTValueAll is a register with no value
    // interface beside it.
    const Case cases[] = {
        //  name                               int    float  str    bool   enum   cmd    reg    cat    port   chunk
        {"Root", false, false, false, false, false, false, false, true, false, false},
        {"Width", true, false, false, false, false, false, false, false, false, false},
        {"WidthMax", true, false, false, false, false, false, false, false, false, false},
        {"SensorWidth", true, false, false, false, false, false, true, false, false, false},
        {"GevSCPSPacketSize", true, false, false, false, false, false, true, false, false, false},
        {"GevCurrentIPConfigurationLLA", true, false, false, false, false, false, true, false, false, false},
        {"ExposureTime", false, true, false, false, false, false, false, false, false, false},
        {"DeviceTemperature", false, true, false, false, false, false, false, false, false, false},
        {"Gain", false, true, false, false, false, false, false, false, false, false},
        {"GainReg", false, true, false, false, false, false, true, false, false, false},
        {"DeviceVendorName", false, false, true, false, false, false, true, false, false, false},
        {"DeviceFamilyName", false, false, true, false, false, false, false, false, false, false},
        {"ChunkModeActive", false, false, false, true, false, false, false, false, false, false},
        {"PixelFormat", false, false, false, false, true, false, false, false, false, false},
        {"UserSetLoad", false, false, false, false, false, true, false, false, false, false},
        {"LUTValueAll", false, false, false, false, false, false, true, false, false, false},
        {"Device", false, false, false, false, false, false, false, false, true, false},
        {"ChunkPortImageInfo", false, false, false, false, false, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        INode* node = Node(c.name);
        // dynamic_cast gives null for an interface the node lacks, so comparing with the flag
        // checks absence as strictly as presence. Each row has at least one true flag, so a null
        // node could not pass either.
        EXPECT_EQ(dynamic_cast<IInteger*>(node) != nullptr, c.integer) << c.name;
        EXPECT_EQ(dynamic_cast<IFloat*>(node) != nullptr, c.floating) << c.name;
        EXPECT_EQ(dynamic_cast<IString*>(node) != nullptr, c.string) << c.name;
        EXPECT_EQ(dynamic_cast<IBoolean*>(node) != nullptr, c.boolean) << c.name;
        EXPECT_EQ(dynamic_cast<IEnumeration*>(node) != nullptr, c.enumeration) << c.name;
        EXPECT_EQ(dynamic_cast<ICommand*>(node) != nullptr, c.command) << c.name;
        EXPECT_EQ(dynamic_cast<IRegister*>(node) != nullptr, c.reg) << c.name;
        EXPECT_EQ(dynamic_cast<ICategory*>(node) != nullptr, c.category) << c.name;
        EXPECT_EQ(dynamic_cast<IPort*>(node) != nullptr, c.port) << c.name;
        EXPECT_EQ(dynamic_cast<IChunkPort*>(node) != nullptr, c.chunkPort) << c.name;
    }
    // Enumeration entries are nodes of their own, found under a name built from the prefix, the
    // feature and the entry. They are checked apart because the table has no column for
    // IEnumEntry.
    EXPECT_NE(dynamic_cast<IEnumEntry*>(Node("EnumEntry_PixelFormat_Mono8")), nullptr);
}

TEST_F(OvraSimCam, NodeAttributesComeFromTheDescription)
{
    INode* width = Node("Width");
    EXPECT_EQ(width->GetName(), "Width");
    EXPECT_EQ(width->GetNameSpace(), Standard);
    EXPECT_EQ(width->GetVisibility(), Beginner);
    EXPECT_EQ(width->GetToolTip(), "Width of the image in pixels.");
    EXPECT_EQ(width->GetDisplayName(), "Width");
    EXPECT_EQ(Node("WidthReg")->GetNameSpace(), Custom);
    EXPECT_EQ(Node("TLParamsLocked")->GetVisibility(), Invisible);
    EXPECT_EQ(Node("GevSCPSPacketSize")->GetVisibility(), Expert);
    EXPECT_EQ(Node("TestPattern")->GetVisibility(), Guru);
    // Uncached, with a polling time of 1000 milliseconds: the value can change without a write
    // through the map, so a cached copy could go stale. WidthReg, by contrast, may keep what was
    // written to it.
    EXPECT_EQ(Node("DeviceTemperatureRaw")->GetCachingMode(), NoCache);
    EXPECT_EQ(Node("WidthReg")->GetCachingMode(), WriteThrough);
    EXPECT_EQ(Node("DeviceTemperatureRaw")->GetPollingTime(), 1000);
    EXPECT_EQ(Node("Width")->GetNodeMap(), m_ref._Ptr);

    EXPECT_EQ(Int("GevCurrentIPAddress").GetRepresentation(), IPV4Address);
    EXPECT_EQ(Int("GevMACAddress").GetRepresentation(), MACAddress);
    EXPECT_EQ(Float("ExposureTime").GetUnit(), "us");
    EXPECT_EQ(Float("Gain").GetUnit(), "dB");
    EXPECT_EQ(Float("ExposureTime").GetRepresentation(), Logarithmic);

    gcstring_vector properties;
    Node("Width")->GetPropertyNames(properties);
    EXPECT_NE(std::find(properties.begin(), properties.end(), "pValue"), properties.end());
    gcstring value, attribute;
    // The value returned for a reference property is the name of the node it points to, here the
    // register behind Width. The attribute argument is only an output the call requires and is not
    // checked.
    EXPECT_TRUE(Node("Width")->GetProperty("pValue", value, attribute));
    EXPECT_EQ(value, "WidthReg");
}

TEST_F(OvraSimCam, PowerOnValuesReadAsTheRegisterMapSays)
{
    struct IntCase
    {
        const char* name;
        int64_t value;
    };
    // PayloadSize is 1280 * 1024 = 1310720 because the power-on format, Mono8, takes one byte per
    // pixel. GevCurrentIPAddress has its top bit set, so a register wrongly read as signed 32-bit
    // would come out negative. GevMACAddress needs more than 32 bits, hence the int64_t column.
    const IntCase ints[] = {
        {"SensorWidth", 1280},
        {"SensorHeight", 1024},
        {"Width", 1280},
        {"Height", 1024},
        {"OffsetX", 0},
        {"OffsetY", 0},
        {"WidthMax", 1280},
        {"HeightMax", 1024},
        {"BinningHorizontal", 1},
        {"BinningVertical", 1},
        {"PayloadSize", 1280 * 1024},
        {"GevVersionMajor", 2},
        {"GevVersionMinor", 0},
        {"GevMACAddress", 0x02504F560001LL},
        {"GevCurrentIPAddress", 0xC0A80A02LL},
        {"GevCurrentIPConfigurationLLA", 1},
        {"GevCurrentIPConfigurationDHCP", 1},
        {"GevCurrentIPConfigurationPersistentIP", 0},
        {"GevStreamChannelCount", 1},
        {"GevHeartbeatTimeout", 3000},
        {"GevTimestampTickFrequency", 1000000000},
        {"GevSCPSPacketSize", 1500},
        {"ExposureTimeRaw", 20000},
        {"AcquisitionFrameCount", 1},
        {"TLParamsLocked", 0},
        {"LUTIndex", 0},
        {"LUTValue", 0},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(Int(c.name).GetValue(), c.value) << c.name;

    struct FloatCase
    {
        const char* name;
        double value;
    };
    // ExposureTime reads 10000.0 where ExposureTimeRaw above reads 20000, so one raw step is half
    // a microsecond. This checks the conversion as well as the register.
    const FloatCase floats[] = {
        {"ExposureTime", 10000.0},
        {"Gain", 0.0},
        {"AcquisitionFrameRate", 30.0},
        {"DeviceTemperature", 35.0},
    };
    for (const FloatCase& c : floats)
        EXPECT_DOUBLE_EQ(Float(c.name).GetValue(), c.value) << c.name;

    struct StringCase
    {
        const char* name;
        const char* value;
    };
    const StringCase strings[] = {
        {"DeviceVendorName", "Opticore"},
        {"DeviceModelName", "OvraSimCam"},
        {"DeviceVersion", "1.0.0"},
        {"DeviceSerialNumber", "OVS00000001"},
        {"DeviceUserID", ""},
        {"DeviceFamilyName", "OvraSim"},
    };
    for (const StringCase& c : strings)
        EXPECT_EQ(Str(c.name).GetValue(), c.value) << c.name;

    struct EnumCase
    {
        const char* name;
        const char* symbolic;
    };
    const EnumCase enums[] = {
        {"PixelFormat", "Mono8"},     {"AcquisitionMode", "Continuous"}, {"GainSelector", "All"},
        {"LUTSelector", "Luminance"}, {"UserSetSelector", "Default"},    {"ChunkSelector", "ImageInfo"},
        {"TestPattern", "Off"},       {"GevCCP", "OpenAccess"},
    };
    for (const EnumCase& c : enums)
        EXPECT_EQ(Enum(c.name).ToString(), c.symbolic) << c.name;

    EXPECT_TRUE(Bool("GevSCPSDoNotFragment").GetValue());
    EXPECT_FALSE(Bool("GevSCPSBigEndian").GetValue());
    EXPECT_FALSE(Bool("GevSCPSFireTestPacket").GetValue());
    EXPECT_FALSE(Bool("ChunkModeActive").GetValue());
    EXPECT_FALSE(Bool("ReverseX").GetValue());
}

TEST_F(OvraSimCam, SignedShortRegisterIsSignExtended)
{
    // 0xFFF0 is 65520 unsigned, or 65520 - 65536 = -16 as a signed 16-bit value, and -16 / 16 =
    // -1.0. Without sign extension the feature would read 4095.0. The write goes straight to the
    // port, behind the node map's back, and is seen because the raw node is not cached.
    m_port.SetU16BE(reg::kTemperature, 0xFFF0); // -16 sixteenths
    EXPECT_DOUBLE_EQ(Float("DeviceTemperature").GetValue(), -1.0);
    EXPECT_EQ(Int("DeviceTemperatureRaw").GetValue(), -16);
    // The limits are those of a signed 16-bit register, so signedness must shape the reported
    // range as well as the value.
    EXPECT_EQ(Int("DeviceTemperatureRaw").GetMin(), -32768);
    EXPECT_EQ(Int("DeviceTemperatureRaw").GetMax(), 32767);
}

TEST_F(OvraSimCam, EveryFeatureUnderRootReadsWithoutError)
{
    // Walk the tree as the viewer does. Chunk data is not readable without an image.
    std::vector<INode*> pending{Node("Root")};
    size_t visited = 0;
    while (!pending.empty()) {
        INode* node = pending.back();
        pending.pop_back();
        ++visited;
        const std::string name = node->GetName();
        // rfind with position 0 is a prefix test. The four names excluded are controls that can be
        // read without an image; a new chunk control with this prefix has to be added here or it
        // will be expected to be NA.
        const bool chunkData = name.rfind("Chunk", 0) == 0 && name != "ChunkModeActive" && name != "ChunkSelector" &&
                               name != "ChunkEnable" && name != "ChunkDataControl";
        if (chunkData) {
            EXPECT_EQ(node->GetAccessMode(), NA) << name;
            continue;
        }
        // The try block sits inside the loop so that one unreadable feature is reported by name
        // and the walk goes on with the rest.
        try {
            // Categories and commands are IValue too, so the general IValue branch must come last.
            // Tested first, it would catch the categories and their features would never be
            // pushed.
            if (auto* category = dynamic_cast<ICategory*>(node)) {
                FeatureList_t features;
                category->GetFeatures(features);
                for (IValue* feature : features)
                    pending.push_back(feature->GetNode());
            } else if (auto* command = dynamic_cast<ICommand*>(node)) {
                if (name != "UserSetSave") { // not available for the Default set
                    EXPECT_TRUE(command->IsDone()) << name;
                }
            } else if (auto* value = dynamic_cast<IValue*>(node)) {
                // ToString performs the read and may throw. An empty result is accepted only from
                // string nodes; a number, boolean or enumeration must produce some text.
                EXPECT_FALSE(value->ToString().empty() && !dynamic_cast<IString*>(node)) << name;
            }
        } catch (const GenICam::GenericException& e) {
            ADD_FAILURE() << name << ": " << e.what();
        }
    }
    // Guards against a walk that ends early without an error: if Root returned no features,
    // visited would be 1 and nothing above would fail. The count includes categories and the
    // skipped chunk data.
    EXPECT_GT(visited, 80u);
}
