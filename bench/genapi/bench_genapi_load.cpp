// Cost of the GenICam layer on our largest camera description: a full load
// against the bare XML parse of the same bytes (goal: at most four times it,
// with a verdict line after the table),
// a reload through the parsed-description cache, and integer reads from the
// cache and through a memory port.
//
// Usage: bench_genapi [--description=<file.xml>] [Google Benchmark options]
// Without --description the largest XML file of $OVRA_SHARED_DIR/genicam-corpus is used.
#include "GenicamCorpus.h"
#include "GenApi/GenApi.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <sstream>
#include <string>
#include <vector>

using namespace GenApi;

namespace {

std::string g_description;
std::string g_text;
// A full load, in bare parses of the same bytes (BM_LoadUncached); 0 until it ran.
double g_loadPerParse = 0;
constexpr double kLoadGoal = 4.0;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Zero-filled register space that answers every access; the reads it serves are the uncached path.
class CZeroPort : public CPortImpl
{
public:
    EAccessMode GetAccessMode() const override { return RW; }
    void Read(void* pBuffer, int64_t, int64_t length) override
    {
        ++reads;
        std::memset(pBuffer, 0, static_cast<size_t>(length));
    }
    void Write(const void*, int64_t, int64_t) override {}

    int64_t reads = 0;
};

// Port reads per timed read: 0 for a cache hit.
void CountPortReads(benchmark::State& state, const CZeroPort& port, int64_t readsBefore)
{
    state.counters["port_reads"] = state.iterations() ? static_cast<double>(port.reads - readsBefore) /
                                                            static_cast<double>(state.iterations())
                                                      : 0;
}

// A register-backed integer feature to time reads on.
IInteger* FindIntegerFeature(CNodeMapRef& ref)
{
    for (const char* name : {"Width", "Height", "GevSCPSPacketSize", "PayloadSize"}) {
        CIntegerPtr integer = ref._GetNode(name);
        if (integer.IsValid() && integer->GetNode()->GetAccessMode() >= RO)
            return integer;
    }
    return nullptr;
}

// An integer register to time reads on without a forwarding node in front:
// the register behind the integer feature, else the first readable one.
IInteger* FindIntRegFeature(CNodeMapRef& ref)
{
    NodeList_t candidates;
    if (IInteger* integer = FindIntegerFeature(ref))
        integer->GetNode()->GetChildren(candidates, ctValueChildren);
    NodeList_t all;
    ref._Ptr->GetNodes(all);
    candidates.insert(candidates.end(), all.begin(), all.end());
    for (INode* node : candidates) {
        auto* integer = dynamic_cast<IInteger*>(node);
        if (integer && dynamic_cast<IRegister*>(node) && IsReadable(node))
            return integer;
    }
    return nullptr;
}

void LoadOnce()
{
    CNodeMapFactory factory(ContentType_Xml, g_description);
    CNodeMapRef ref("Device");
    ref._Initialize(factory.CreateNodeMap("Device", true));
    benchmark::DoNotOptimize(ref._Ptr);
}

double BareParseSeconds()
{
    pugi::xml_document doc;
    const auto start = std::chrono::steady_clock::now();
    doc.load_buffer(g_text.data(), g_text.size());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BarePugixmlParse(benchmark::State& state)
{
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_parse_result result = doc.load_buffer(g_text.data(), g_text.size());
        benchmark::DoNotOptimize(result.status);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_text.size()));
}

// Parse, build and evaluate-ready map with an empty cache every time. The
// counter load/parse is this time divided by the bare parse of the same bytes.
void BM_LoadUncached(benchmark::State& state)
{
    double parse = 0, load = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CNodeMapFactory::ClearCache();
        parse += BareParseSeconds();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        LoadOnce();
        load += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["load/parse"] = parse > 0 ? load / parse : 0;
    g_loadPerParse = parse > 0 ? load / parse : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_text.size()));
}

// The same file again: the parsed description comes from the cache, only the map is built.
void BM_LoadCached(benchmark::State& state)
{
    CNodeMapFactory::ClearCache();
    LoadOnce();
    for (auto _ : state)
        LoadOnce();
}

// The same text from memory (chunk maps are loaded this way).
void BM_LoadFromTextCached(benchmark::State& state)
{
    CNodeMapFactory::ClearCache();
    for (auto _ : state) {
        CNodeMapFactory factory(ContentType_Xml, g_text.data(), g_text.size());
        CNodeMapRef ref("Device");
        ref._Initialize(factory.CreateNodeMap("Device", true));
        benchmark::DoNotOptimize(ref._Ptr);
    }
}

void BM_IntegerReadCached(benchmark::State& state)
{
    CZeroPort port;
    CNodeMapRef ref("Device");
    ref._LoadXMLFromFile(g_description);
    ref._Connect(&port);
    IInteger* integer = FindIntegerFeature(ref);
    if (!integer) {
        state.SkipWithError("no readable integer feature");
        return;
    }
    integer->GetValue();
    const int64_t before = port.reads;
    for (auto _ : state)
        benchmark::DoNotOptimize(integer->GetValue());
    CountPortReads(state, port, before);
    state.SetLabel(integer->GetNode()->GetName());
}

// The cheapest read there is: an integer register answered from the port cache.
void BM_IntRegReadCached(benchmark::State& state)
{
    CZeroPort port;
    CNodeMapRef ref("Device");
    ref._LoadXMLFromFile(g_description);
    ref._Connect(&port);
    IInteger* integer = FindIntRegFeature(ref);
    if (!integer) {
        state.SkipWithError("no readable integer register");
        return;
    }
    integer->GetValue();
    const int64_t before = port.reads;
    for (auto _ : state)
        benchmark::DoNotOptimize(integer->GetValue());
    CountPortReads(state, port, before);
    state.SetLabel(integer->GetNode()->GetName());
}

// A cached reload by file and one from memory in turn, under the same conditions.
void BM_LoadFromTextCachedRepeat(benchmark::State& state)
{
    CNodeMapFactory::ClearCache();
    {
        CNodeMapFactory factory(ContentType_Xml, g_text.data(), g_text.size());
        CNodeMapRef ref("Device");
        ref._Initialize(factory.CreateNodeMap("Device", true));
    }
    double file = 0, text = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        LoadOnce();
        file += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        CNodeMapFactory factory(ContentType_Xml, g_text.data(), g_text.size());
        CNodeMapRef ref("Device");
        ref._Initialize(factory.CreateNodeMap("Device", true));
        text += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Reload from memory against reload by file: the hash should not make memory the slow one.
    state.counters["text/file"] = file > 0 ? text / file : 0;
}

void BM_IntegerReadUncached(benchmark::State& state)
{
    CZeroPort port;
    CNodeMapRef ref("Device");
    ref._LoadXMLFromFile(g_description);
    ref._Connect(&port);
    IInteger* integer = FindIntegerFeature(ref);
    if (!integer) {
        state.SkipWithError("no readable integer feature");
        return;
    }
    const int64_t before = port.reads;
    for (auto _ : state)
        benchmark::DoNotOptimize(integer->GetValue(false, true));
    CountPortReads(state, port, before);
    state.SetLabel(integer->GetNode()->GetName());
}

// After a write the viewer drops every cached value and re-reads; this is one such re-read.
void BM_IntegerReadAfterInvalidateAll(benchmark::State& state)
{
    CZeroPort port;
    CNodeMapRef ref("Device");
    ref._LoadXMLFromFile(g_description);
    ref._Connect(&port);
    IInteger* integer = FindIntegerFeature(ref);
    if (!integer) {
        state.SkipWithError("no readable integer feature");
        return;
    }
    const int64_t before = port.reads;
    for (auto _ : state) {
        ref._InvalidateNodes();
        benchmark::DoNotOptimize(integer->GetValue());
    }
    CountPortReads(state, port, before);
    state.SetLabel(integer->GetNode()->GetName());
}

BENCHMARK(BM_BarePugixmlParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadUncached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromTextCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromTextCachedRepeat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntegerReadCached);
BENCHMARK(BM_IntRegReadCached);
BENCHMARK(BM_IntegerReadUncached);
BENCHMARK(BM_IntegerReadAfterInvalidateAll)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--description=", 14) == 0)
            g_description = argv[i] + 14;
        else
            args.push_back(argv[i]);
    }
    if (g_description.empty())
        g_description = ovra::test::LargestCorpusDescription();
    if (g_description.empty()) {
        std::cerr << "no description: pass --description=<file.xml> or set OVRA_SHARED_DIR\n";
        return 1;
    }
    g_text = ReadFile(g_description);
    // Keep freed memory in the process: otherwise glibc hands the pages of a
    // megabyte DOM back to the kernel after every iteration and both the bare
    // parse and the load mostly measure page faults, which vary with the load
    // of the machine rather than with the code.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    benchmark::AddCustomContext("description", g_description);
    benchmark::AddCustomContext("description_bytes", std::to_string(g_text.size()));
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const GenICam::GenericException& e) {
        std::cerr << "GenICam layer failed: " << e.what() << "\n";
        return 1;
    }
    benchmark::Shutdown();
    if (g_loadPerParse > 0)
        std::cout << "verdict: " << (g_loadPerParse <= kLoadGoal ? "goal met" : "goal NOT met")
                  << ", a full load takes " << g_loadPerParse << " times the bare pugixml parse of the same file"
                  << " (goal at most " << kLoadGoal << " times)\n";
    return 0;
}
