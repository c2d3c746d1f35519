// Real camera descriptions from many makers load, and every node reads through
// the typed interfaces over a zero-filled memory port without a crash, a hang
// or an exception outside what zero registers can explain.
#include "CMemoryPort.h"
#include "CorpusSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <set>

using namespace GenApi;
using namespace ovra::test;

namespace {

// Register reads larger than this are not performed (zero memory may give odd lengths).
constexpr int64_t kMaxRegisterRead = 1 << 20;

// Loads camera descriptions and reads their nodes over memory filled with a single byte value.
// LoadAndReadEverything connects the port, walks the tree from Root and then sends every node
// twice through ExerciseNode, with the caches dropped in between. Each operation runs inside Call,
// which sorts its outcome into the shared SReadReport. Foreseen GenICam exceptions are only
// counted, while anything else is kept as text and turned into a failure by ExpectNoUnexpected.
// Another test compares loading from memory with loading from the file.
struct SReadReport
{
    size_t nodes = 0;
    size_t reachable = 0; // features reachable from Root
    size_t calls = 0;
    size_t ok = 0;
    size_t access = 0;     // node not readable (NI/NA/WO)
    size_t outOfRange = 0; // a value zero memory makes invalid
    size_t runtime = 0;    // e.g. a division by a zero register
    size_t invalidArgument = 0;
    std::map<std::string, size_t> unexpected; // "node: kind: text" -> count

    void Print(const std::string& file) const
    {
        std::cout << "[corpus] " << file << ": nodes " << nodes << ", reachable from Root " << reachable << ", calls "
                  << calls << ", ok " << ok << ", AccessException " << access << ", OutOfRangeException " << outOfRange
                  << ", RuntimeException " << runtime << ", InvalidArgumentException " << invalidArgument
                  << ", unexpected " << unexpected.size() << std::endl;
    }
};

// Runs one node operation and sorts its outcome.
void Call(SReadReport& report, INode* node, const char* what, const std::function<void()>& operation)
{
    // Counted before the operation runs, so calls equals ok plus the four exception counters plus
    // the counts in unexpected.
    ++report.calls;
    // The key joins node, operation, kind and text. The same failure in both passes therefore
    // becomes one entry with a count of 2.
    const auto unexpected = [&](const std::string& kind, const std::string& text) {
        ++report.unexpected[node->GetName() + ": " + what + ": " + kind + ": " + text];
    };
    // The handlers go from special to general. GenericException is the base of the four types
    // before it and would swallow them if it came first, and all foreseen failures would then be
    // reported as unexpected.
    try {
        operation();
        // Reached only when the whole operation has run through. An exception halfway counts as
        // one failure and skips the rest of that lambda.
        ++report.ok;
    } catch (const GenICam::AccessException&) {
        ++report.access;
    } catch (const GenICam::OutOfRangeException&) {
        ++report.outOfRange;
    } catch (const GenICam::RuntimeException&) {
        ++report.runtime;
    } catch (const GenICam::InvalidArgumentException&) {
        ++report.invalidArgument;
    } catch (const GenICam::GenericException& e) {
        unexpected("GenericException", e.what());
    } catch (const std::exception& e) {
        unexpected("std::exception", e.what());
    } catch (...) {
        unexpected("unknown", "");
    }
}

// Tries each interface by dynamic_cast. The blocks do not exclude each other, so a node that
// offers several interfaces is exercised through every one of them. Values are only read and never
// set.
void ExerciseNode(INode* node, SReadReport& report)
{
    ++report.nodes;
    Call(report, node, "INode", [&] {
        node->GetAccessMode();
        node->GetVisibility();
        node->GetCachingMode();
        node->GetPollingTime();
        node->GetToolTip();
        node->GetDisplayName();
        node->GetAlias();
        node->IsStreamable();
        node->GetNodeMap();
        NodeList_t children;
        node->GetChildren(children);
    });
    Call(report, node, "properties", [&] {
        gcstring_vector names;
        node->GetPropertyNames(names);
        // The names come from the node itself, so each GetProperty call asks for a property that
        // the node claims to have.
        for (const gcstring& name : names) {
            gcstring value, attribute;
            node->GetProperty(name, value, attribute);
        }
    });
    if (auto* selector = dynamic_cast<ISelector*>(node)) {
        Call(report, node, "ISelector", [&] {
            FeatureList_t features;
            selector->IsSelector();
            selector->GetSelectedFeatures(features);
            selector->GetSelectingFeatures(features);
        });
    }
    if (auto* category = dynamic_cast<ICategory*>(node)) {
        Call(report, node, "ICategory", [&] {
            FeatureList_t f;
            category->GetFeatures(f);
        });
    }
    if (auto* integer = dynamic_cast<IInteger*>(node)) {
        // Value, limits and representation are separate calls, so that an unreadable value does
        // not keep the others from being tried.
        Call(report, node, "IInteger::GetValue", [&] { integer->GetValue(); });
        Call(report, node, "IInteger::limits", [&] {
            integer->GetMin();
            integer->GetMax();
            integer->GetInc();
        });
        Call(report, node, "IInteger::GetRepresentation", [&] { integer->GetRepresentation(); });
    }
    if (auto* floating = dynamic_cast<IFloat*>(node)) {
        Call(report, node, "IFloat::GetValue", [&] { floating->GetValue(); });
        Call(report, node, "IFloat::limits", [&] {
            floating->GetMin();
            floating->GetMax();
        });
        Call(report, node, "IFloat::unit", [&] {
            floating->GetUnit();
            floating->GetRepresentation();
        });
    }
    if (auto* string = dynamic_cast<IString*>(node)) {
        Call(report, node, "IString::GetValue", [&] { string->GetValue(); });
    }
    if (auto* boolean = dynamic_cast<IBoolean*>(node)) {
        Call(report, node, "IBoolean::GetValue", [&] { boolean->GetValue(); });
    }
    if (auto* enumeration = dynamic_cast<IEnumeration*>(node)) {
        Call(report, node, "IEnumeration::entries", [&] {
            NodeList_t entries;
            gcstring_vector symbolics;
            enumeration->GetEntries(entries);
            enumeration->GetSymbolics(symbolics);
        });
        Call(report, node, "IEnumeration::GetIntValue", [&] { enumeration->GetIntValue(); });
        Call(report, node, "IEnumeration::ToString", [&] { enumeration->ToString(); });
    }
    if (auto* entry = dynamic_cast<IEnumEntry*>(node)) {
        Call(report, node, "IEnumEntry", [&] {
            entry->GetValue();
            entry->GetSymbolic();
        });
    }
    if (auto* command = dynamic_cast<ICommand*>(node)) {
        // The command is only polled and never executed.
        Call(report, node, "ICommand::IsDone", [&] { command->IsDone(); });
    }
    if (auto* reg = dynamic_cast<IRegister*>(node)) {
        Call(report, node, "IRegister::Get", [&] {
            const int64_t length = reg->GetLength();
            reg->GetAddress();
            // The length may be computed from the filled memory and can be zero, negative or huge.
            // The lower bound keeps a negative length from turning into an enormous size_t, and
            // the upper bound caps the buffer at 1048576 bytes.
            if (length > 0 && length <= kMaxRegisterRead) {
                std::vector<uint8_t> buffer(static_cast<size_t>(length));
                reg->Get(buffer.data(), length);
            }
        });
    }
}

// Walks the feature tree from Root as the viewer does.
size_t CountReachable(CNodeMapRef& ref, SReadReport& report)
{
    // A description without Root gives 0, which the callers rule out beforehand with an assertion.
    INode* root = ref._GetNode("Root");
    if (!root)
        return 0;
    std::vector<INode*> pending{root};
    std::set<INode*> seen{root};
    while (!pending.empty()) {
        INode* node = pending.back();
        pending.pop_back();
        auto* category = dynamic_cast<ICategory*>(node);
        if (!category)
            continue;
        FeatureList_t features;
        // If reading the features throws, Call records it and the walk goes on with the other
        // pending nodes.
        Call(report, node, "walk", [&] { category->GetFeatures(features); });
        for (IValue* feature : features) {
            INode* child = feature ? feature->GetNode() : nullptr;
            // The insertion succeeds only the first time a node turns up. A feature listed in
            // several categories is thus counted once, and categories that refer to each other
            // cannot keep the loop running.
            if (child && seen.insert(child).second)
                pending.push_back(child);
        }
    }
    // Root itself is included, so a result of 1 means that the tree has no features.
    return seen.size();
}

SReadReport LoadAndReadEverything(CNodeMapRef& ref, CMemoryPort& port)
{
    // Has to come before the walk and the reads, because register values are fetched through this
    // port.
    ref._Connect(&port);
    SReadReport report;
    report.reachable = CountReachable(ref, report);
    NodeList_t nodes;
    // Returns all nodes of the map, also those that the walk from Root does not reach.
    ref._GetNodes(nodes);
    for (INode* node : nodes)
        ExerciseNode(node, report);
    // Once more after dropping every cached value: the second pass takes the uncached paths again.
    ref._InvalidateNodes();
    for (INode* node : nodes)
        ExerciseNode(node, report);
    // ExerciseNode has counted every node once per pass, so the doubled number is replaced by the
    // real one.
    report.nodes = nodes.size();
    return report;
}

void ExpectNoUnexpected(const SReadReport& report)
{
    // ADD_FAILURE does not end the test, so all unexpected outcomes of a file are listed in one
    // run.
    for (const auto& item : report.unexpected)
        ADD_FAILURE() << item.first << " (x" << item.second << ")";
}

class CorpusFile : public ::testing::TestWithParam<std::string>
{
};

} // namespace

namespace {

// Loads one corpus file over memory whose unwritten bytes read as the fill byte.
void LoadAndReadCorpusFile(const std::string& file, uint8_t fill)
{
    const std::string path = CorpusPath(file);
    // Declared before the node map and therefore destroyed after it, since the map is given a
    // pointer to this port.
    CMemoryPort port;
    port.SetFillByte(fill);
    CNodeMapRef ref("Device");
    try {
        LoadCorpusFile(ref, path);
    } catch (const GenICam::GenericException& e) {
        // Leaves this helper at once, so the reads below do not run on a map that failed to load.
        FAIL() << "load failed: " << e.what();
    }
    ASSERT_NE(ref._GetNode("Root"), nullptr) << "every description has a Root category";
    ASSERT_NE(ref._GetNode("Device"), nullptr) << "every description has a Device port";

    const SReadReport report = LoadAndReadEverything(ref, port);
    report.Print(file + (fill ? " (memory 0xFF)" : " (memory 0x00)"));
    EXPECT_GT(report.reachable, 1u);
    // Without this a file would pass even if every single call ended in one of the tolerated
    // exceptions.
    EXPECT_GT(report.ok, 0u);
    ExpectNoUnexpected(report);
}

} // namespace

TEST_P(CorpusFile, LoadsAndEveryNodeReadsOverZeroMemory)
{
    if (GetParam() == kCorpusAbsent)
        GTEST_SKIP() << CorpusAbsentText();
    LoadAndReadCorpusFile(GetParam(), 0x00);
}

// All-ones registers take the other branch of every flag and the extreme of every
// length and formula: overflow, huge lengths and shifts must stay exceptions.
TEST_P(CorpusFile, EveryNodeReadsOverAllOnesMemory)
{
    // The placeholder stands for a missing corpus and is not a file name, so it must not reach the
    // loader.
    if (GetParam() == kCorpusAbsent)
        GTEST_SKIP() << CorpusAbsentText();
    LoadAndReadCorpusFile(GetParam(), 0xFF);
}

TEST_P(CorpusFile, LoadsFromMemoryAsReadFromTheCamera)
{
    // Descriptions read from camera memory arrive as text padded with NULs.
    if (GetParam() == kCorpusAbsent)
        GTEST_SKIP() << CorpusAbsentText();
    const std::string path = CorpusPath(GetParam());
    std::string bytes = ReadFile(path);
    // The size check comes first because size() - 4 would wrap around for a shorter name.
    const bool zipped = GetParam().size() > 4 && GetParam().compare(GetParam().size() - 4, 4, ".zip") == 0;
    if (!zipped && !StartsLikeXml(bytes)) {
        // Stored with a tool's banner in front: loading it as it is must fail cleanly.
        CNodeMapRef asStored("Device");
        // Only GenICam exceptions are absorbed here. One of another type would leave the block and
        // fail the test.
        try {
            CNodeMapFactory factory(ContentType_Xml, bytes.data(), bytes.size());
            asStored._Initialize(factory.CreateNodeMap("Device", true));
        } catch (const GenICam::GenericException&) {}
        // find returns npos when there is no XML header, and substr would throw on that. Taking
        // the smaller of npos and the size gives an empty text instead, which is then left to the
        // loader below.
        bytes = bytes.substr(std::min(bytes.find("<?xml"), bytes.size()));
    }
    // Only plain XML gets the 512 NUL bytes, zipped content is passed on unchanged.
    if (!zipped)
        bytes.append(512, '\0');
    CNodeMapRef ref("Device");
    try {
        CNodeMapFactory factory(zipped ? ContentType_ZippedXml : ContentType_Xml, bytes.data(), bytes.size());
        ref._Initialize(factory.CreateNodeMap("Device", true));
    } catch (const GenICam::GenericException& e) {
        FAIL() << "load from memory failed: " << e.what();
    }
    NodeList_t fromMemory;
    ref._GetNodes(fromMemory);

    CNodeMapRef fileRef("Device");
    // LoadCorpusFile also cuts off a banner before the XML, so both maps come from the same
    // description and their node counts can be compared.
    LoadCorpusFile(fileRef, path);
    NodeList_t fromFile;
    fileRef._GetNodes(fromFile);
    // Compares the number of nodes only, not their names or values.
    EXPECT_EQ(fromMemory.size(), fromFile.size());
}

// ParamName turns every character except letters and digits into an underscore. Two files that
// differ only in punctuation would get the same test name, which GoogleTest refuses.
INSTANTIATE_TEST_SUITE_P(Shared, CorpusFile, ::testing::ValuesIn(CorpusParams()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return ParamName(info.param); });

TEST(AravisFakeCamera, DescriptionLoadsAndEveryNodeReads)
{
    // Lives until the test ends, because both rounds load from it. Its destructor removes the file
    // on every way out, including the skip and the failures.
    CTempFile file;
    std::string reason;
    if (!ExtractAravisFakeCamera(file.Path(), reason))
        GTEST_SKIP() << reason;
    // Each fill value gets its own port and node map, so no value cached in the first round can
    // reach the second.
    for (uint8_t fill : {0x00, 0xFF}) {
        CMemoryPort port;
        port.SetFillByte(fill);
        CNodeMapRef ref("Device");
        try {
            CNodeMapFactory factory(ContentType_Xml, file.Path());
            ref._Initialize(factory.CreateNodeMap("Device", true));
        } catch (const GenICam::GenericException& e) {
            FAIL() << "load failed: " << e.what();
        }
        // An assertion, because the walk and the reachable count below mean nothing without a
        // Root.
        ASSERT_NE(ref._GetNode("Root"), nullptr);
        const SReadReport report = LoadAndReadEverything(ref, port);
        report.Print(std::string("arv-fake-camera.xml") + (fill ? " (memory 0xFF)" : " (memory 0x00)"));
        EXPECT_GT(report.reachable, 1u);
        ExpectNoUnexpected(report);
    }
}
