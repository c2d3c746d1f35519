// Fuzz target: load a camera description from memory, connect a memory port
// and read every feature through its interface, as the library does when it
// fills the viewer's feature tree; then invalidate every node and poll the
// map, as a device does after writes and on its polling timer. Only GenICam
// exceptions may come out.
#include "GenApi/GenApi.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace GenApi;

// Readable everywhere; its bytes are a function of the address, so every
// register has some content without a memory map to grow.
class CPatternPort : public CPortImpl
{
public:
    EAccessMode GetAccessMode() const override { return RW; }

    void Read(void* buffer, int64_t address, int64_t length) override
    {
        if (length < 0 || length > kMaxAccess)
            RUNTIME_EXCEPTION("access of %lld bytes refused by the fuzz port", static_cast<long long>(length));
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64_t i = 0; i < length; ++i)
            out[i] = static_cast<uint8_t>((static_cast<uint64_t>(address + i) * 0x9E3779B1u) >> 13);
    }

    void Write(const void*, int64_t, int64_t length) override
    {
        if (length < 0 || length > kMaxAccess)
            RUNTIME_EXCEPTION("access of %lld bytes refused by the fuzz port", static_cast<long long>(length));
    }

    static constexpr int64_t kMaxAccess = 1 << 20;
};

constexpr int64_t kPollStepMs = 100;

void ReadNumbers(INode* node)
{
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
        NodeList_t entries;
        e->GetEntries(entries);
    } else if (CBooleanPtr b = node) {
        b->GetValue();
    }
}

void ReadOthers(INode* node)
{
    if (CStringPtr s = node) {
        s->GetValue();
    } else if (CCommandPtr c = node) {
        c->IsDone();
    } else if (CRegisterPtr r = node) {
        const int64_t length = r->GetLength();
        if (length <= 0 || length > CPatternPort::kMaxAccess)
            return;
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        r->Get(bytes.data(), length);
    } else if (CCategoryPtr c = node) {
        FeatureList_t features;
        c->GetFeatures(features);
    }
}

void ReadNode(INode* node)
{
    try {
        if (!IsReadable(node->GetAccessMode()))
            return;
        ReadNumbers(node);
        ReadOthers(node);
    } catch (const GenICam::GenericException&) {
        // A hostile description may make any single read fail; it must not crash.
    }
}

// Invalidation walks every value link below a node, whatever the depth of
// the chain; polling reaches the same walk from each node's timer.
void InvalidateAndPoll(CNodeMapRef& map, const NodeList_t& nodes)
{
    for (INode* node : nodes) {
        try {
            node->InvalidateNode();
        } catch (const GenICam::GenericException&) {}
    }
    try {
        map._Poll(kPollStepMs);
        map._Poll(std::numeric_limits<int32_t>::max());
        map._InvalidateNodes();
    } catch (const GenICam::GenericException&) {}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CNodeMapRef map;
    try {
        map._LoadXMLFromString(gcstring(reinterpret_cast<const char*>(data), size));
    } catch (const GenICam::GenericException&) {
        return 0;
    }
    CPatternPort port;
    try {
        map._Connect(&port);
    } catch (const GenICam::GenericException&) {
        return 0;
    }
    NodeList_t nodes;
    map._GetNodes(nodes);
    for (INode* node : nodes)
        ReadNode(node);
    InvalidateAndPoll(map, nodes);
    return 0;
}
