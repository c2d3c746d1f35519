// Smoke test over real camera descriptions: every file loads over a memory
// port, every node answers its access mode, every readable feature can be
// read without a crash, a hang or an exception outside the GenICam family,
// and every node can be invalidated and polled.
#include "FakePort.h"
#include "GenicamCorpus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GenApi;

namespace {

// Reads a node through its principal interface; returns false when a GenICam exception ended the read.
bool ReadNode(INode* node)
{
    try {
        if (!IsReadable(node->GetAccessMode()))
            return true;
        if (CIntegerPtr i = node) {
            i->GetValue();
            i->GetMin();
            i->GetMax();
            i->GetInc();
        } else if (CFloatPtr f = node) {
            f->GetValue();
            f->GetMin();
            f->GetMax();
        } else if (CEnumerationPtr e = node) {
            e->GetIntValue();
            gcstring_vector symbolics;
            e->GetSymbolics(symbolics);
        } else if (CBooleanPtr b = node) {
            b->GetValue();
        } else if (CStringPtr s = node) {
            s->GetValue();
        } else if (CCommandPtr c = node) {
            c->IsDone();
        } else if (CRegisterPtr r = node) {
            std::vector<uint8_t> bytes(static_cast<size_t>(r->GetLength()));
            r->Get(bytes.data(), r->GetLength());
        } else if (CCategoryPtr c = node) {
            FeatureList_t features;
            c->GetFeatures(features);
        }
        return true;
    } catch (const GenICam::GenericException&) {
        return false;
    }
}

// Asking for the mode never throws: a condition that cannot be evaluated
// (a chunk feature before the first image, a formula over a missing variable)
// counts as false.
bool AccessModeAnswers(INode* node)
{
    try {
        node->GetAccessMode();
        IsReadable(node);
        return true;
    } catch (const GenICam::GenericException&) {
        return false;
    }
}

} // namespace

TEST(GenApiCorpus, EveryDescriptionLoadsAndReads)
{
    OVRA_SKIP_WITHOUT_CORPUS();
    for (const std::string& name : ovra::test::CorpusFiles()) {
        const std::string file = ovra::test::CorpusPath(name);
        SCOPED_TRACE(file);
        CNodeMapRef map;
        try {
            CNodeMapFactory factory(ContentType_Auto, file);
            map._Initialize(factory.CreateNodeMap("Device", true));
        } catch (const GenICam::GenericException& e) {
            ADD_FAILURE() << "load failed: " << e.what();
            continue;
        }
        ovra_test::CFakePort port;
        EXPECT_TRUE(map._Connect(&port));
        ASSERT_NE(map._GetNode("Root"), nullptr);
        NodeList_t nodes;
        map._GetNodes(nodes);
        size_t read = 0;
        size_t failed = 0;
        for (INode* node : nodes) {
            EXPECT_TRUE(AccessModeAnswers(node)) << node->GetName();
            (ReadNode(node) ? read : failed)++;
        }
        // What a device does after writes and on its polling timer.
        for (INode* node : nodes)
            EXPECT_NO_THROW(node->InvalidateNode()) << node->GetName();
        EXPECT_NO_THROW(map._Poll(1000000));
        // Zero-filled memory makes some formulas fail (division by zero); most must read.
        EXPECT_GT(read, failed) << nodes.size() << " nodes";
        std::printf("%s: %zu nodes, %zu failed reads\n", file.c_str(), nodes.size(), failed);
    }
}
