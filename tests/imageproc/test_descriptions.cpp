// Conformance of every set description the library installs
// (xml/ImageProcApi/): every feature is written and read
// through the node tree over a probe set that records each port access, so
// a wrong address, width, type or access mode in any file shows. The sets
// built here are also checked against their own fields.
#include "CCopyImageBitmapParams.h"
#include "CDemosaicParams.h"
#include "CFileSaveParams.h"
#include "CParams.h"
#include "CSimpleAutoExposureResults.h"
#include "CSimpleAverageParams.h"
#include "CSimpleAverageResults.h"
#include "CSimpleWhiteBalanceResults.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace ovra {
namespace {

// A kind picks the expected node type, the value written, the value read back and their byte form,
// so a new kind needs a case in NodeTypeOf, WriteProbeValue and CheckReadBack.
enum class EKind { Float, Int, UInt, Flag, String, Enum };
enum class EAccess { RW, RO, WO };

// One expected row for a feature, compared with both the loaded node and the port traffic that
// setting or getting it causes.
struct SFeature
{
    // A borrowed pointer: string literals live for the whole run, and composed names must come
    // from Prefixed, which keeps their text.
    const char* name;
    uint32_t address;
    EKind kind;
    EAccess access;
    uint32_t width; // register bytes
};

struct SDescription
{
    const char* className;
    std::vector<SFeature> features;
};

SFeature Float(const char* name, uint32_t address, EAccess access = EAccess::RW)
{
    return {name, address, EKind::Float, access, 4};
}
SFeature Int(const char* name, uint32_t address, EAccess access = EAccess::RW)
{
    return {name, address, EKind::Int, access, 4};
}
SFeature UInt(const char* name, uint32_t address)
{
    return {name, address, EKind::UInt, EAccess::RW, 4};
}
SFeature Flag(const char* name, uint32_t address, EAccess access = EAccess::RW)
{
    return {name, address, EKind::Flag, access, 1};
}
// The register holds one byte more than the longest text, for the terminating zero: 260 characters
// give a width of 261.
SFeature Text(const char* name, uint32_t address, uint32_t maxLength)
{
    return {name, address, EKind::String, EAccess::RW, maxLength + 1};
}
// Write-only text with a 4096-byte register. WriteProbeValue tells triggers from ordinary text by
// this width alone, so it has to stay above 1000 and the widths from Text below it.
SFeature Trigger(const char* name, uint32_t address)
{
    return {name, address, EKind::String, EAccess::WO, 4096};
}
SFeature Enum(const char* name, uint32_t address, EAccess access)
{
    return {name, address, EKind::Enum, access, 4};
}

// Appends float features at consecutive addresses, in the order of the names. The step is 1
// although each register is 4 bytes wide, because an address here identifies a register and is not
// a byte offset: four names from 5 take 5, 6, 7 and 8.
void AddNamed(std::vector<SFeature>& to, const std::vector<const char*>& names, uint32_t first,
              EAccess access = EAccess::RW)
{
    for (size_t i = 0; i < names.size(); ++i)
        to.push_back(Float(names[i], first + static_cast<uint32_t>(i), access));
}

// The order sets the addresses, since AddNamed counts up along it. Hue features that start at 65
// run from HueAll at 65 to HueMagenta at 71.
const std::vector<const char*> kRanges = {"All", "Red", "Yellow", "Green", "Cyan", "Blue", "Magenta"};

std::vector<const char*> Prefixed(const char* prefix, const std::vector<const char*>& names)
{
    // SFeature keeps only a pointer to its name, so the composed strings must outlive this call
    // and the descriptions built from them. Holding each string behind a unique_ptr keeps its
    // characters in place when the vector grows; short strings stored directly in the vector could
    // move and leave earlier pointers dangling. Entries are not removed, so each call adds its
    // names again.
    static std::vector<std::unique_ptr<std::string>> storage;
    std::vector<const char*> out;
    for (const char* name : names) {
        storage.push_back(std::make_unique<std::string>(std::string(prefix) + name));
        out.push_back(storage.back()->c_str());
    }
    return out;
}

// Builds the expected table anew on each call. The test compares the class names with the stems of
// the installed xml files and also loads each description by that name, so the spelling must match
// exactly.
std::vector<SDescription> AllDescriptions()
{
    std::vector<SDescription> all;
    all.push_back({"CDemosaicParams", {Int("BorderType", 1)}});
    all.push_back({"CSimpleAverageParams", {Int("PixelDecimation", 1)}});
    all.push_back({"CFileSaveParams", {Text("FilePath", 1, 260)}});
    SDescription average{"CSimpleAverageResults", {}};
    AddNamed(average.features, {"RedAverage", "GreenAverage", "BlueAverage", "GrayAverage"}, 1, EAccess::RO);
    all.push_back(average);
    SDescription balance{"CSimpleWhiteBalanceResults", {}};
    AddNamed(balance.features, {"RedGain", "GreenGain", "BlueGain"}, 1, EAccess::RO);
    all.push_back(balance);
    all.push_back(
        {"CSimpleAutoExposureResults", {Float("NewExposure", 1, EAccess::RO), Float("NewGain", 2, EAccess::RO)}});

    SDescription gamma{"CSimpleGammaParams", {}};
    AddNamed(gamma.features, {"RedGamma", "GreenGamma", "BlueGamma", "GrayGamma"}, 1);
    AddNamed(gamma.features, {"RedGain", "GreenGain", "BlueGain", "GrayGain"}, 5);
    AddNamed(gamma.features, {"RedOffset", "GreenOffset", "BlueOffset", "GrayOffset"}, 9);
    gamma.features.push_back(Flag("EnableInverse", 13));
    // These addresses do not follow on from EnableInverse at 13; the gap is part of the expected
    // layout.
    gamma.features.push_back(Trigger("LoadXML", 177));
    gamma.features.push_back(Trigger("SaveXML", 178));
    gamma.features.push_back(Flag("IsXMLLoaded", 179, EAccess::RO));
    all.push_back(gamma);

    SDescription matrix{"CSimpleMatrixMultRGBParams", {}};
    AddNamed(
        matrix.features,
        {"Matrix00", "Matrix01", "Matrix02", "Matrix10", "Matrix11", "Matrix12", "Matrix20", "Matrix21", "Matrix22"},
        1);
    matrix.features.push_back(Trigger("LoadXML", 10));
    matrix.features.push_back(Trigger("SaveXML", 11));
    matrix.features.push_back(Flag("IsXMLLoaded", 12, EAccess::RO));
    all.push_back(matrix);

    // The pipeline's names are the library's own choice; addresses and kinds are fixed.
    SDescription pipeline{"CColorPipelineParams", {Flag("WhiteBalanceEnable", 1), Int("AveragePixelDecimation", 2)}};
    AddNamed(pipeline.features, {"RedGamma", "GreenGamma", "BlueGamma"}, 17);
    pipeline.features.push_back(Float("SharpenFactor", 33));
    pipeline.features.push_back(Int("SharpenBorderType", 34));
    pipeline.features.push_back(Flag("SharpenEnable", 35));
    AddNamed(
        pipeline.features,
        {"Matrix00", "Matrix01", "Matrix02", "Matrix10", "Matrix11", "Matrix12", "Matrix20", "Matrix21", "Matrix22"},
        49);
    AddNamed(pipeline.features, Prefixed("Hue", kRanges), 65);
    AddNamed(pipeline.features, Prefixed("Saturation", kRanges), 81);
    // The lightness ranges are split here: All to Green take 97 to 100, Overlay sits at 113, and
    // Cyan to Magenta continue at 117 to 119. One AddNamed call over kRanges would give the last
    // three the wrong addresses.
    AddNamed(pipeline.features, Prefixed("Lightness", {"All", "Red", "Yellow", "Green"}), 97);
    pipeline.features.push_back(Float("Overlay", 113));
    AddNamed(pipeline.features, Prefixed("Lightness", {"Cyan", "Blue", "Magenta"}), 117);
    pipeline.features.push_back(Int("DemosaicBorderType", 129));
    pipeline.features.push_back(Flag("DemosaicEnable", 130));
    // A limit of 31 characters makes a 32-byte register.
    pipeline.features.push_back(Text("DemosaicName", 131, 31));
    pipeline.features.push_back(Flag("CorrectionEnable", 145));
    pipeline.features.push_back(Text("CorrectionName", 146, 31));
    AddNamed(pipeline.features, {"RedGain", "GreenGain", "BlueGain"}, 161);
    // Eight names fill 177 to 184, which leaves 185 for the enable flag below. Adding a name here
    // would collide with it.
    AddNamed(pipeline.features,
             {"OldExposure", "MinExposure", "MaxExposure", "ExposureThreshold", "DefaultGain", "MaxGainOffset",
              "OldGain", "TargetPixelAverage"},
             177);
    pipeline.features.push_back(Flag("AutoExposureEnable", 185));
    all.push_back(pipeline);

    all.push_back({"CCopyImageBitmapParams",
                   {Int("OffsetX", 1), Int("OffsetY", 2), Int("Width", 3), Int("Height", 4), Int("PaddingX", 5),
                    Int("PaddingY", 6), Int("CropMode", 7)}});
    all.push_back({"CImageFlipRotateParams", {Text("FlipType", 1, 31), Int("RotateValue", 2)}});
    all.push_back({"CChangeBitDepthParams", {Int("BitDepth", 1)}});
    // The selector and the index can only be written and the value only read, so the conformance
    // test checks writes on the first two and a read on the third.
    all.push_back({"CSimpleHistogramResults",
                   {Enum("HistogramSelector", 1, EAccess::WO), Int("ItemIndex", 2, EAccess::WO),
                    Int("ItemValue", 3, EAccess::RO)}});
    SDescription pipelineResults{"CColorPipelineResults", {}};
    AddNamed(pipelineResults.features, {"RedAverage", "GreenAverage", "BlueAverage", "GrayAverage"}, 1, EAccess::RO);
    AddNamed(pipelineResults.features, {"RedGain", "GreenGain", "BlueGain"}, 17, EAccess::RO);
    AddNamed(pipelineResults.features, {"NewExposure", "NewGain"}, 33, EAccess::RO);
    all.push_back(pipelineResults);
    // Index and value are UInt so that they are probed with 65535, the top of the unsigned 16-bit
    // range, where an Int feature gets just 16.
    all.push_back({"CSimpleLUTTableParams",
                   {Enum("LUTSelector", 1, EAccess::RW), UInt("LUTIndex", 2), UInt("LUTValue", 3),
                    Trigger("LoadXML", 4), Trigger("SaveXML", 5), Flag("IsXMLLoaded", 6, EAccess::RO)}});
    SDescription gain{"CSimpleAdjustRGBGainParams", {}};
    AddNamed(gain.features, {"RedGain", "GreenGain", "BlueGain"}, 1);
    all.push_back(gain);
    all.push_back({"CSimpleSharpenParams", {Float("SharpenFactor", 1), Int("BorderType", 2)}});
    SDescription gimp{"CKQFColorGimpParams", {}};
    AddNamed(gimp.features, Prefixed("Hue", kRanges), 1);
    AddNamed(gimp.features, Prefixed("Saturation", kRanges), 17);
    // Unlike in the pipeline set, the seven lightness ranges are contiguous here, from 33 to 39.
    AddNamed(gimp.features, Prefixed("Lightness", kRanges), 33);
    gimp.features.push_back(Float("Overlay", 49));
    gimp.features.push_back(Trigger("LoadXML", 50));
    gimp.features.push_back(Trigger("SaveXML", 51));
    gimp.features.push_back(Flag("IsXMLLoaded", 52, EAccess::RO));
    all.push_back(gimp);
    SDescription balanceParams{"CSimpleWhiteBalanceParams", {}};
    AddNamed(balanceParams.features, {"RedAverage", "GreenAverage", "BlueAverage"}, 1);
    all.push_back(balanceParams);
    SDescription exposure{"CSimpleAutoExposureParams", {}};
    // Twelve names fill 1 to 12, so the triggers start at 13. Inserting a name shifts the address
    // of every later one in the list.
    AddNamed(exposure.features,
             {"OldExposure", "MinExposure", "MaxExposure", "ExposureThreshold", "RedAverage", "GreenAverage",
              "BlueAverage", "GrayAverage", "DefaultGain", "MaxGainOffset", "OldGain", "TargetPixelAverage"},
             1);
    exposure.features.push_back(Trigger("LoadXML", 13));
    exposure.features.push_back(Trigger("SaveXML", 14));
    exposure.features.push_back(Flag("IsXMLLoaded", 15, EAccess::RO));
    all.push_back(exposure);
    return all;
}

// Loads any description and records every port access: the registers are
// plain memory, so what the node map writes is what a set would receive.
class CProbeSet : public virtual CParams
{
public:
    // Loading happens in the constructor body, when the memory and both logs already exist, so a
    // port access during loading would find them ready.
    explicit CProbeSet(const std::string& className) { LoadNodeMap(className); }

    struct SAccess
    {
        int64_t address;
        int64_t length;
    };

    void Read(void* buffer, int64_t address, int64_t length) override
    {
        // The requested length is logged, not the number of bytes copied, so a wrong register
        // width shows even when memory holds fewer bytes.
        reads.push_back({address, length});
        const std::vector<uint8_t>& bytes = memory[address];
        // Copies no more than either side holds. An address that has no bytes yet gets an empty
        // entry from the lookup above and copies nothing, which leaves the caller's buffer as it
        // was.
        std::memcpy(buffer, bytes.data(), std::min<size_t>(bytes.size(), static_cast<size_t>(length)));
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        writes.push_back({address, length});
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        // Replaces the whole entry, so its size is that of the latest write, and comparing it with
        // the expected bytes checks length as well as content.
        memory[address].assign(bytes, bytes + length);
    }

    std::map<int64_t, std::vector<uint8_t>> memory;
    std::vector<SAccess> writes;
    std::vector<SAccess> reads;
};

// Lowest byte first, built with shifts so that the result does not depend on the host's byte
// order: 65535 becomes FF FF 00 00.
std::vector<uint8_t> LE32(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

std::vector<uint8_t> FloatBytes(float value)
{
    uint32_t bits = 0;
    // Copies the bit pattern instead of converting the number: 0.75f has the bits 3F400000 and
    // gives the bytes 00 00 40 3F.
    std::memcpy(&bits, &value, 4);
    return LE32(bits);
}

ovra_NODE_TYPE NodeTypeOf(EKind kind)
{
    switch (kind) {
    case EKind::Float: return ovra_NODE_TYPE_FLOAT;
    case EKind::Int:
    // Signed and unsigned integers share one node type, so the type check cannot tell them apart;
    // only their probe values differ.
    case EKind::UInt: return ovra_NODE_TYPE_INTEGER;
    case EKind::Flag: return ovra_NODE_TYPE_BOOLEAN;
    case EKind::String: return ovra_NODE_TYPE_STRING;
    case EKind::Enum: return ovra_NODE_TYPE_ENUMERATION;
    }
    // Reached only for a value outside the enumerators; the invalid type then makes the comparison
    // in the test fail.
    return ovra_NODE_TYPE_INVALID;
}

ovra_ACCESS_MODE AccessModeOf(EAccess access)
{
    switch (access) {
    case EAccess::RW: return ovra_ACCESS_MODE_RW;
    case EAccess::RO: return ovra_ACCESS_MODE_RO;
    case EAccess::WO: return ovra_ACCESS_MODE_WO;
    }
    return ovra_ACCESS_MODE_UNDEFINED;
}

// Writes one probe value through the node tree; the bytes the register
// must then hold.
std::vector<uint8_t> WriteProbeValue(INodeTree& tree, const SFeature& f)
{
    // The checks are EXPECT, not ASSERT, because gtest's fatal assertions need a function that
    // returns void. A refused write is reported, and the caller still gets the bytes to compare.
    switch (f.kind) {
    // The value is exact in single precision, so the register bytes are fully determined: 00 00 20
    // C0.
    case EKind::Float: EXPECT_TRUE(tree.SetFloatNodeValue(f.name, -2.5)); return FloatBytes(-2.5f);
    case EKind::Int: EXPECT_TRUE(tree.SetIntegerNodeValue(f.name, 16)); return LE32(16);
    case EKind::UInt: EXPECT_TRUE(tree.SetIntegerNodeValue(f.name, 65535)); return LE32(65535);
    case EKind::Flag: EXPECT_TRUE(tree.SetBooleanNodeValue(f.name, true)); return {1};
    // Set by entry name but stored as a number, so an Enum feature probed here needs an entry Blue
    // with the value 2.
    case EKind::Enum: EXPECT_TRUE(tree.SetStringNodeValue(f.name, "Blue")); return LE32(2);
    case EKind::String: {
        // Triggers take whole file names far longer than any value text.
        const std::string text = f.width > 1000 ? std::string(300, 'p') : "abc";
        EXPECT_TRUE(tree.SetStringNodeValue(f.name, text));
        // The write is expected to cover the full register, with zeros after the text. For
        // FilePath that is the three letters followed by 258 zero bytes.
        std::vector<uint8_t> bytes(f.width, 0);
        std::memcpy(bytes.data(), text.data(), text.size());
        return bytes;
    }
    }
    return {};
}

// Puts a probe value into the register memory; reads back what the node must give.
void CheckReadBack(CProbeSet& probe, const SFeature& f)
{
    const int64_t address = f.address;
    switch (f.kind) {
    case EKind::Float: {
        // Placed straight into memory, past Write, so the node tree is not told of the change. For
        // a writable float the register held -2.5 before, and a getter that answered from a
        // remembered value would return that instead of 0.75.
        probe.memory[address] = FloatBytes(0.75f);
        double value = 0;
        EXPECT_TRUE(probe.GetFloatNodeValue(f.name, value));
        EXPECT_EQ(value, 0.75);
        break;
    }
    case EKind::Int:
    case EKind::UInt:
    case EKind::Enum: {
        probe.memory[address] = LE32(3);
        int64_t value = 0;
        EXPECT_TRUE(probe.GetIntegerNodeValue(f.name, value));
        EXPECT_EQ(value, 3);
        break;
    }
    case EKind::Flag: {
        probe.memory[address] = {1};
        bool value = false;
        EXPECT_TRUE(probe.GetBooleanNodeValue(f.name, value));
        EXPECT_TRUE(value);
        break;
    }
    case EKind::String: {
        std::vector<uint8_t> bytes(f.width, 0);
        std::memcpy(bytes.data(), "xyz", 3);
        probe.memory[address] = bytes;
        std::string value;
        EXPECT_TRUE(probe.GetStringNodeValue(f.name, value));
        EXPECT_EQ(value, "xyz");
        break;
    }
    }
    // Stops here when nothing was read, since back() on an empty vector is undefined. The last
    // read must belong to this feature, which also shows that the getter went to the port.
    ASSERT_FALSE(probe.reads.empty());
    EXPECT_EQ(probe.reads.back().address, address);
    EXPECT_EQ(probe.reads.back().length, f.width);
}

TEST(ImageProcDescriptions, EveryFeatureHasItsAddressWidthTypeAndAccess)
{
    const std::vector<SDescription> all = AllDescriptions();
    // One case per installed description: a new set's file must get its case here.
    std::set<std::string> installed;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(test::GenicamRoot()) / "xml" / "ImageProcApi"))
        if (entry.path().extension() == ".xml")
            installed.insert(entry.path().stem().string());
    std::set<std::string> described;
    for (const SDescription& description : all)
        described.insert(description.className);
    // Fails in both directions, for an installed file without a case and for a case without a
    // file. Being an EXPECT, it lets the checks below run anyway.
    EXPECT_EQ(described, installed);
    for (const SDescription& description : all) {
        SCOPED_TRACE(description.className);
        // A fresh probe for each description, so registers and logs from one set cannot reach the
        // next.
        CProbeSet probe(description.className);
        std::vector<INodeInterface> rootFeatures;
        ASSERT_TRUE(probe.GetRootNode().GetSubFeatures(rootFeatures));
        // The loop below looks features up by name and would not notice an extra one in the file;
        // comparing the counts does.
        EXPECT_EQ(rootFeatures.size(), description.features.size());
        for (const SFeature& f : description.features) {
            SCOPED_TRACE(f.name);
            const INodeInterface node = probe.GetNode(f.name);
            // Fatal, because the type and access queries that follow need a real node.
            ASSERT_NE(node.GetHandle(), nullptr);
            EXPECT_EQ(node.GetNodeType(), NodeTypeOf(f.kind));
            EXPECT_EQ(node.GetAccessMode(), AccessModeOf(f.access));
            if (f.access != EAccess::RO) {
                // Drops the writes of earlier features, so that the count below belongs to this
                // one setting alone.
                probe.writes.clear();
                const std::vector<uint8_t> expected = WriteProbeValue(probe, f);
                // One setting must reach the port as exactly one write, not split or repeated. The
                // assertion also guards the indexing that follows.
                ASSERT_EQ(probe.writes.size(), 1u);
                EXPECT_EQ(probe.writes[0].address, static_cast<int64_t>(f.address));
                EXPECT_EQ(probe.writes[0].length, static_cast<int64_t>(f.width));
                EXPECT_EQ(probe.memory[f.address], expected);
            } else {
                // The read-only features in the table are floats, integers and flags, so one of
                // these three setters matches the kind of each, and that one must be refused too.
                EXPECT_FALSE(probe.SetFloatNodeValue(f.name, 1.0));
                EXPECT_FALSE(probe.SetIntegerNodeValue(f.name, 1));
                EXPECT_FALSE(probe.SetBooleanNodeValue(f.name, true));
            }
            // Comes after the write check because it replaces the register's content. Write-only
            // features are left out, as they have no value to read.
            if (f.access != EAccess::WO)
                CheckReadBack(probe, f);
        }
    }
}

// Values the pipeline and the viewer hand over must pass the features'
// ranges unclamped.
TEST(ImageProcDescriptions, FloatRangesDoNotClampLegitimateValues)
{
    for (const SDescription& description : AllDescriptions()) {
        CProbeSet probe(description.className);
        for (const SFeature& f : description.features) {
            // Read-only floats are skipped because setting them fails by design.
            if (f.kind != EKind::Float || f.access != EAccess::RW)
                continue;
            // Each value is exact in single precision, the largest, 1e6, being well below 2 to the
            // power of 24. The round trip through a 4-byte register therefore loses nothing, and a
            // difference can only come from a changed value.
            for (double value : {-0.5, 32767.0, -32767.0, 300000.0, 1e6, -180.0, 180.0}) {
                ASSERT_TRUE(probe.SetFloatNodeValue(f.name, value));
                double back = 0;
                ASSERT_TRUE(probe.GetFloatNodeValue(f.name, back));
                EXPECT_EQ(back, value) << description.className << " " << f.name;
            }
        }
    }
}

// The sets built with the framework: the feature reaches the class's own
// field, and the field reaches the feature.
TEST(ImageProcDescriptions, OwnSetsMapFeaturesOntoTheirFields)
{
    {
        CDemosaicParams set;
        // The default is checked first, and the 3 written next differs from it, so the field can
        // match only if the write arrived.
        EXPECT_EQ(set.GetBorderType(), 0);
        ASSERT_TRUE(set.SetIntegerNodeValue("BorderType", 3));
        EXPECT_EQ(set.GetBorderType(), 3);
        int64_t back = 0;
        ASSERT_TRUE(set.GetIntegerNodeValue("BorderType", back));
        EXPECT_EQ(back, 3);
    }
    {
        CSimpleAverageParams set;
        int64_t back = 0;
        ASSERT_TRUE(set.GetIntegerNodeValue("PixelDecimation", back));
        // The default of 8 is read through the feature before anything is set, which checks the
        // way from field to feature on its own.
        EXPECT_EQ(back, 8);
        ASSERT_TRUE(set.SetIntegerNodeValue("PixelDecimation", 2));
        EXPECT_EQ(set.GetPixelDecimation(), 2);
    }
    {
        CCopyImageBitmapParams set;
        const char* names[] = {"OffsetX", "OffsetY", "Width", "Height", "PaddingX", "PaddingY", "CropMode"};
        // The getters must stand in the same order as the names, since the loop pairs them by
        // index. They capture the set by reference, so each call returns the current field.
        const std::function<int32_t()> fields[] = {[&] { return set.GetOffsetX(); },  [&] { return set.GetOffsetY(); },
                                                   [&] { return set.GetWidth(); },    [&] { return set.GetHeight(); },
                                                   [&] { return set.GetPaddingX(); }, [&] { return set.GetPaddingY(); },
                                                   [&] { return set.GetCropMode(); }};
        // Must come before the loop, which overwrites CropMode with its last value.
        EXPECT_EQ(set.GetCropMode(), 2);
        for (int i = 0; i < 7; ++i) {
            // Each feature gets its own negative number, from -100 for OffsetX to -106 for
            // CropMode, so crossed fields and a lost sign both show.
            ASSERT_TRUE(set.SetIntegerNodeValue(names[i], -100 - i)) << names[i];
            EXPECT_EQ(fields[i](), -100 - i) << names[i];
            int64_t back = 0;
            ASSERT_TRUE(set.GetIntegerNodeValue(names[i], back));
            EXPECT_EQ(back, -100 - i);
        }
    }
}

TEST(ImageProcDescriptions, FilePathReadsBackCutTo260Characters)
{
    CFileSaveParams set;
    std::string back;
    ASSERT_TRUE(set.GetStringNodeValue("FilePath", back));
    EXPECT_EQ(back, "");
    ASSERT_TRUE(set.SetStringNodeValue("FilePath", "/tmp/image.bmp"));
    EXPECT_EQ(set.GetFilePath(), "/tmp/image.bmp");
    // A path longer than the register is taken by feature, cut to it.
    const std::string longPath(300, 'q');
    ASSERT_TRUE(set.SetStringNodeValue("FilePath", longPath));
    ASSERT_TRUE(set.GetStringNodeValue("FilePath", back));
    EXPECT_EQ(back, longPath.substr(0, 260));
    // Through the port the whole text reaches the set, and a read cuts it.
    set.Write(longPath.c_str(), 1, static_cast<int64_t>(longPath.size() + 1));
    EXPECT_EQ(set.GetFilePath(), longPath);
    ASSERT_TRUE(set.GetStringNodeValue("FilePath", back));
    EXPECT_EQ(back, longPath.substr(0, 260));
    // The read through the feature also shortens the stored path, so the field now holds 260
    // characters. The check for the full 300 therefore has to stand before that read.
    EXPECT_EQ(set.GetFilePath(), longPath.substr(0, 260));
}

TEST(ImageProcDescriptions, ResultSetsReadTheirFieldsAndIgnoreWrites)
{
    {
        CSimpleAverageResults set;
        // Starts at a value the feature should not return, so the 0.0 below must come from the
        // read.
        double value = -1;
        ASSERT_TRUE(set.GetFloatNodeValue("GrayAverage", value));
        EXPECT_EQ(value, 0.0);
        set.SetRedAverage(0.1);
        set.SetGreenAverage(20.5);
        set.SetBlueAverage(30.25);
        // The register carries a 4-byte float, so 0.1 comes back rounded to single precision,
        // while 20.5 and 30.25 are exact. GrayAverage is not set here, yet it must read the same
        // as the red value for these inputs.
        const std::pair<const char*, double> expected[] = {{"RedAverage", static_cast<float>(0.1)},
                                                           {"GreenAverage", 20.5},
                                                           {"BlueAverage", 30.25},
                                                           {"GrayAverage", static_cast<float>(0.1)}};
        for (const auto& e : expected) {
            ASSERT_TRUE(set.GetFloatNodeValue(e.first, value));
            EXPECT_EQ(value, e.second) << e.first;
        }
        const uint8_t bytes[4] = {0, 0, 0x80, 0x3F}; // 1.0f
        // Address 1 is RedAverage. The port must drop the write, and the field must still be the
        // full double 0.1, not 1.0 and not the rounded float.
        set.Write(bytes, 1, 4);
        EXPECT_EQ(set.GetRedAverage(), 0.1);
    }
    {
        CSimpleWhiteBalanceResults set;
        for (const char* name : {"RedGain", "GreenGain", "BlueGain"}) {
            double value = 0;
            ASSERT_TRUE(set.GetFloatNodeValue(name, value));
            EXPECT_EQ(value, 1.0) << name;
        }
        set.SetBlueGain(2.5);
        double value = 0;
        ASSERT_TRUE(set.GetFloatNodeValue("BlueGain", value));
        EXPECT_EQ(value, 2.5);
        // Through the node tree a write to a result is refused with false, whereas the direct port
        // call above has no result to check.
        EXPECT_FALSE(set.SetFloatNodeValue("BlueGain", 1.0));
    }
    {
        CSimpleAutoExposureResults set;
        // The starting values differ from the expected defaults of 20000 and 0, so an untouched
        // variable would fail the checks.
        double exposure = 0, gain = -1;
        ASSERT_TRUE(set.GetFloatNodeValue("NewExposure", exposure));
        ASSERT_TRUE(set.GetFloatNodeValue("NewGain", gain));
        EXPECT_EQ(exposure, 20000.0);
        EXPECT_EQ(gain, 0.0);
        set.SetNewExposure(123.5);
        ASSERT_TRUE(set.GetFloatNodeValue("NewExposure", exposure));
        EXPECT_EQ(exposure, 123.5);
    }
}

} // namespace
} // namespace ovra
