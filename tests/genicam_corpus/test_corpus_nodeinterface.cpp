// ovra::INodeInterface over every node of every real camera description: no
// exception may leave it, whatever zero-filled registers make of the values.
#include "CMemoryPort.h"
#include "CorpusSupport.h"

#include "INodeInterface.h"

#include <gtest/gtest.h>

#include <iostream>

using namespace GenApi;
using namespace ovra::test;
using ovra::INodeInterface;

namespace {

// Upper bound, 1,048,576 bytes, on the buffer Exercise allocates. The length comes from the camera
// description or its zero-filled registers, so it could be anything; a longer register is neither
// read nor written back.
constexpr uint64_t kMaxRegisterRead = 1 << 20;

// Tallies that Exercise adds to as it goes, so a node that throws half way keeps the counts it had
// already earned.
struct SInterfaceReport
{
    size_t nodes = 0;
    size_t readable = 0;
    // Counts successful GetStringNodeValue calls only; the results of the integer, float and
    // boolean getters are not tallied.
    size_t readsOk = 0;
    // One node can add two here: a register write back and a text write back.
    size_t writesOk = 0;
    std::vector<std::string> escaped; // operations that let an exception out
};

// Every query and read, then a write of the value just read (memory only).
void Exercise(const INodeInterface& node, SInterfaceReport& report)
{
    // Counted before the first query, so a node whose query throws is still part of the total.
    ++report.nodes;
    const std::string name = node.GetName();
    EXPECT_NE(node.GetNodeType(), ovra_NODE_TYPE_INVALID) << name;
    node.GetName(true);
    node.GetToolTip();
    node.GetDescription();
    node.GetDisplayName();
    node.GetEventID();
    const ovra_ACCESS_MODE mode = node.GetAccessMode();
    node.GetVisibility();
    node.GetCachingMode();
    node.GetNameSpace();
    node.GetPollingTime();
    node.IsCachable();
    node.IsStreamable();
    node.IsSelector();
    node.GetAlias();
    std::vector<std::string> properties;
    node.GetPropertyNames(properties);
    for (const std::string& property : properties) {
        std::string value, attribute;
        node.GetProperty(property, value, attribute);
    }
    std::vector<INodeInterface> related;
    node.GetSubFeatures(related);
    node.GetSelectedFeatures(related);
    node.GetSelectingFeatures(related);

    // Used for the tally alone. The getters below run whatever the access mode is, because a
    // refused read must not throw either.
    const bool readable = mode == ovra_ACCESS_MODE_RO || mode == ovra_ACCESS_MODE_RW;
    report.readable += readable;
    // The typed getters below are called on every node whatever its type, so an integer getter
    // also meets float or command nodes. Their return values are dropped: only an escaping
    // exception counts.
    int64_t i = 0;
    double d = 0;
    bool b = false;
    uint64_t u = 0;
    ovra_REPRESENTATION representation;
    std::string text;
    std::vector<std::string> symbolics;
    node.GetIntegerNodeValue(i);
    node.GetIntegerNodeMin(i);
    node.GetIntegerNodeMax(i);
    node.GetIntegerNodeIncrement(i);
    node.GetIntegerNodeRepresentation(representation);
    node.GetFloatNodeValue(d);
    node.GetFloatNodeMin(d);
    node.GetFloatNodeMax(d);
    node.GetFloatNodeIncrement(d);
    node.GetFloatNodeRepresentation(representation);
    node.GetFloatNodeUnit(text);
    node.GetBooleanNodeValue(b);
    node.CommandNodeIsDone(b);
    node.GetEnumNodeValuesList(symbolics);
    node.GetEnumNodeEntriesList(related);
    node.GetStringNodeMaxLength(i);
    const bool hasText = node.GetStringNodeValue(text);
    report.readsOk += hasText;
    if (node.GetRegisterNodeLength(u) && u > 0 && u <= kMaxRegisterRead) {
        // The buffer takes its size from u before the next call reuses u for the register's
        // address.
        std::vector<uint8_t> buffer(u);
        node.GetRegisterNodeAddress(u);
        if (node.GetRegisterNodeValue(buffer.data(), buffer.size()))
            report.writesOk += node.SetRegisterNodeValue(buffer.data(), buffer.size());
    }
    // Write back what was read; commands are executed against memory.
    if (hasText && node.GetNodeType() != ovra_NODE_TYPE_COMMAND)
        report.writesOk += node.SetStringNodeValue(text);
    // The text write above leaves commands out, so this call is what runs them.
    if (node.GetNodeType() == ovra_NODE_TYPE_COMMAND)
        node.CommandNodeExecute();
    node.InvalidateNode();
}

// Gives each node its own try block: an exception ends the remaining operations of that node only,
// and the loop goes on to the next.
SInterfaceReport ExerciseAll(CNodeMapRef& ref)
{
    SInterfaceReport report;
    NodeList_t nodes;
    ref._GetNodes(nodes);
    for (INode* node : nodes) {
        try {
            // The wrapper is built inside the try block, so an exception from its construction is
            // recorded as well.
            Exercise(INodeInterface(node), report);
        } catch (const std::exception& e) {
            // The name is taken from the raw node, since the wrapper no longer exists in the
            // handler.
            report.escaped.push_back(node->GetName() + ": " + e.what());
        } catch (...) {
            report.escaped.push_back(node->GetName() + ": unknown exception");
        }
    }
    return report;
}

void Check(const std::string& file, const SInterfaceReport& report)
{
    std::cout << "[corpus/INodeInterface] " << file << ": nodes " << report.nodes << ", readable " << report.readable
              << ", text reads " << report.readsOk << ", writes back " << report.writesOk << ", escaped "
              << report.escaped.size() << std::endl;
    // An empty node map would otherwise pass without having tested anything.
    EXPECT_GT(report.nodes, 0u);
    // One failure for each recorded exception, so a single run names every node concerned.
    for (const std::string& escape : report.escaped)
        ADD_FAILURE() << "exception left INodeInterface: " << escape;
}

class CorpusNodeInterface : public ::testing::TestWithParam<std::string>
{
};

} // namespace

TEST_P(CorpusNodeInterface, NothingThrowsOutOfAnyOperation)
{
    if (GetParam() == kCorpusAbsent)
        GTEST_SKIP() << CorpusAbsentText();
    // Declared before the node map, which is given its address in _Connect, so it is destroyed
    // after the map.
    CMemoryPort port;
    CNodeMapRef ref("Device");
    try {
        LoadCorpusFile(ref, CorpusPath(GetParam()));
    } catch (const GenICam::GenericException& e) {
        // FAIL returns from the test, so a map that did not load is neither connected nor
        // exercised.
        FAIL() << "load failed: " << e.what();
    }
    ref._Connect(&port);
    Check(GetParam(), ExerciseAll(ref));
}

// gtest wants unique parameter names of letters, digits and underscores, so the label comes from
// ParamName instead of the raw parameter.
INSTANTIATE_TEST_SUITE_P(Shared, CorpusNodeInterface, ::testing::ValuesIn(CorpusParams()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return ParamName(info.param); });

// Runs the same pass over the description taken from Aravis' fake camera, and skips with the
// reason when it cannot be extracted.
TEST(AravisFakeCameraNodeInterface, NothingThrowsOutOfAnyOperation)
{
    CTempFile file;
    std::string reason;
    if (!ExtractAravisFakeCamera(file.Path(), reason))
        GTEST_SKIP() << reason;
    CMemoryPort port;
    CNodeMapRef ref("Device");
    try {
        CNodeMapFactory factory(ContentType_Xml, file.Path());
        ref._Initialize(factory.CreateNodeMap("Device", true));
    } catch (const GenICam::GenericException& e) {
        FAIL() << "load failed: " << e.what();
    }
    ref._Connect(&port);
    Check("arv-fake-camera.xml", ExerciseAll(ref));
}
