// Feature browser: time to build the tree of camera descriptions and to
// refresh it, alone and after an edit, over the real library and simulated
// cameras. Two cases:
//   - the largest real camera description of the corpus, at Guru level;
//   - every plain XML description of the corpus (GigE Vision, USB3 Vision and
//     CoaXPress cameras alike) that a simulated GigE Vision camera can serve,
//     one camera each and the largest on a second camera, all in one browser
//     at Guru level: a tree of more than 3,000 rows, the size the goal names.
// The reference of the same run is the bare node reads a refresh makes (value,
// limits and access of every row) without the tree, in one read snapshot as
// the browser makes them; the same reads without a snapshot show what reading
// each uncached register by itself would cost. Goal: a refresh after an edit
// of a 3,000-feature tree within one frame at 30 frames per second.
#include "CPropertyBrowser.h"

#include "BrowserCamera.h"
#include "GenicamCorpus.h"
#include "PrivateNamespaces.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kGoalMs = 1000.0 / 30.0;
constexpr int kGoalFeatures = 3000;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double TimeMs(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The plain XML descriptions of the corpus, the largest first and last.
std::vector<std::string> CorpusDescriptions(const std::string& largest)
{
    std::vector<std::string> paths{largest};
    for (const std::string& name : ovra::test::CorpusFiles()) {
        const std::string path = ovra::test::CorpusPath(name);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0 && path != largest)
            paths.push_back(path);
    }
    // Once more on a camera of its own, for a tree above 3,000 rows.
    paths.push_back(largest);
    return paths;
}

void CollectRows(ovra::CPropertyBrowser& browser, const QList<QtProperty*>& properties, std::vector<ovra::INode>& nodes)
{
    for (QtProperty* property : properties) {
        nodes.push_back(browser.GetNodeFromProp(property));
        CollectRows(browser, property->subProperties(), nodes);
    }
}

// A row's node with what the browser looks up once per row: its kind,
// whether an integer is shown in hexadecimal, an enumeration's entries.
struct SRowNode
{
    ovra::INode node;
    ovra_NODE_TYPE type = ovra_NODE_TYPE_INVALID;
    bool hex = false;
    std::vector<ovra::INode> entries;
};

SRowNode DescribeRow(const ovra::INode& node)
{
    SRowNode row{node, node.GetNodeType(), false, {}};
    ovra_REPRESENTATION representation = ovra_REPRESENTATION(0);
    row.hex = row.type == ovra_NODE_TYPE_INTEGER && node.GetIntegerNodeRepresentation(representation) &&
              representation == ovra_REPRESENTATION_HEX_NUMBER;
    if (row.type == ovra_NODE_TYPE_ENUMERATION)
        node.GetEnumNodeEntriesList(row.entries);
    return row;
}

// What a refresh asks of the library for one row, without the tree.
void ReadLikeARow(const SRowNode& row)
{
    const ovra::INode& node = row.node;
    const ovra_ACCESS_MODE mode = node.GetAccessMode();
    if (mode != ovra_ACCESS_MODE_RO && mode != ovra_ACCESS_MODE_RW)
        return;
    int64_t i = 0;
    double d = 0;
    switch (row.type) {
    case ovra_NODE_TYPE_INTEGER:
        if (!row.hex && !(node.GetIntegerNodeMin(i) && node.GetIntegerNodeMax(i)))
            break;
        node.GetIntegerNodeValue(i);
        if (!row.hex)
            node.GetIntegerNodeIncrement(i);
        break;
    case ovra_NODE_TYPE_FLOAT:
        if (node.GetFloatNodeMin(d) && node.GetFloatNodeMax(d))
            node.GetFloatNodeValue(d);
        break;
    case ovra_NODE_TYPE_ENUMERATION:
        if (node.GetIntegerNodeValue(i)) {
            for (const ovra::INode& entry : row.entries)
                entry.IsReadable();
        }
        break;
    case ovra_NODE_TYPE_STRING: {
        std::string text;
        node.GetStringNodeValue(text);
        break;
    }
    case ovra_NODE_TYPE_BOOLEAN: {
        bool b = false;
        node.GetBooleanNodeValue(b);
        break;
    }
    default: break;
    }
}

// Register reads the cameras received while `work` ran: commands, and the
// distinct register addresses they asked for.
struct SCameraReads
{
    size_t commands = 0;
    size_t addresses = 0;
};

SCameraReads CountReads(ovra::test::CBrowserCamera& cameras, const std::function<void()>& work)
{
    for (size_t c = 0; c < cameras.Count(); ++c)
        cameras.Camera(c).Transcript().Clear();
    work();
    SCameraReads reads;
    for (size_t c = 0; c < cameras.Count(); ++c) {
        std::set<uint64_t> addresses;
        for (const ovra::test::SDatagram& datagram : cameras.Camera(c).Transcript().Snapshot()) {
            const std::vector<uint32_t> asked = datagram.ReadAddresses();
            if (asked.empty())
                continue;
            ++reads.commands;
            for (uint32_t address : asked)
                addresses.insert((uint64_t(c) << 32) | address);
        }
        reads.addresses += addresses.size();
    }
    return reads;
}

// The first enabled boolean row: toggling it writes the node and re-reads the
// whole tree.
QtProperty* WritableBoolean(const QList<QtProperty*>& properties)
{
    for (QtProperty* property : properties) {
        if (qobject_cast<QtBoolPropertyManager*>(property->propertyManager()) && property->isEnabled())
            return property;
        if (QtProperty* found = WritableBoolean(property->subProperties()))
            return found;
    }
    return nullptr;
}

struct SFigures
{
    size_t rows = 0;
    size_t uncacheableRows = 0;
    double build = 0, clear = 0, refresh = 0, edit = 0, reads = 0, readsAlone = 0;
    SCameraReads cameraReads;
    QString editedKey;
};

SFigures Measure(ovra::test::CBrowserCamera& cameras, size_t count, int runs)
{
    SFigures figures;
    ovra::CPropertyBrowser browser;
    browser.resize(600, 900);
    browser.show();
    std::vector<double> builds, clears, refreshes, reads, readsAlone, edits;
    for (int r = 0; r < runs; ++r) {
        clears.push_back(TimeMs([&] {
            browser.clear();
            browser.ForgetNodes();
        }));
        builds.push_back(TimeMs([&] {
            for (size_t c = 0; c < count; ++c)
                browser.CreatePropGroup(nullptr, cameras.Device(c).GetRootNode(), ovra_VISIBILITY_GURU);
        }));
    }
    std::vector<ovra::INode> nodes;
    CollectRows(browser, browser.properties(), nodes);
    std::vector<SRowNode> rows;
    for (const ovra::INode& node : nodes) {
        rows.push_back(DescribeRow(node));
        if (rows.back().type != ovra_NODE_TYPE_CATEGORY && !node.IsCachable())
            ++figures.uncacheableRows;
    }
    figures.rows = rows.size();
    std::vector<ovra::INode> tops;
    for (QtProperty* property : browser.properties())
        tops.push_back(browser.GetNodeFromProp(property));

    browser.OnRefreshProp();
    figures.cameraReads = CountReads(cameras, [&] { browser.OnRefreshProp(); });
    for (int r = 0; r < runs; ++r) {
        refreshes.push_back(TimeMs([&] { browser.OnRefreshProp(); }));
        reads.push_back(TimeMs([&] {
            const ovra::CNodeReadSnapshot snapshot(tops);
            for (const SRowNode& row : rows)
                ReadLikeARow(row);
        }));
        readsAlone.push_back(TimeMs([&] {
            for (const SRowNode& row : rows)
                ReadLikeARow(row);
        }));
    }
    if (QtProperty* edited = WritableBoolean(browser.properties())) {
        figures.editedKey = edited->propertyKey();
        auto* bools = static_cast<QtBoolPropertyManager*>(edited->propertyManager());
        for (int r = 0; r < runs; ++r)
            edits.push_back(TimeMs([&] { bools->setValue(edited, !bools->value(edited)); }));
    }
    figures.build = Median(builds);
    figures.clear = Median(clears);
    figures.refresh = Median(refreshes);
    figures.reads = Median(reads);
    figures.readsAlone = Median(readsAlone);
    figures.edit = Median(edits);
    return figures;
}

void Print(const char* title, const SFigures& f)
{
    std::printf("%s: %zu rows (%zu of them not cacheable)\n", title, f.rows, f.uncacheableRows);
    std::printf("  build of the tree            %9.2f ms\n", f.build);
    std::printf("  clear of the tree            %9.2f ms\n", f.clear);
    std::printf("  refresh of the tree          %9.2f ms\n", f.refresh);
    std::printf("  edit (write + refresh)       %9.2f ms  (%s)\n", f.edit,
                f.editedKey.isEmpty() ? "no writable boolean" : qPrintable(f.editedKey));
    std::printf("  reference: bare node reads   %9.2f ms  (the library's share of a refresh, in one read snapshot)\n",
                f.reads);
    std::printf("  (extra: the same reads alone %9.2f ms, no snapshot: each uncached register asked by itself)\n",
                f.readsAlone);
    std::printf("  register reads per refresh   %9zu  (%zu distinct registers)\n", f.cameraReads.commands,
                f.cameraReads.addresses);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    std::string why;
    const auto entered = ovra::test::EnterPrivateNamespaces(true, why);
    if (entered == ovra::test::NamespaceSetup::kNotPermitted) {
        std::printf("bench_client_features: skipped, no private network namespace: %s\n", why.c_str());
        return 0;
    }
    if (entered != ovra::test::NamespaceSetup::kEntered) {
        std::fprintf(stderr, "bench_client_features: namespace set-up failed: %s\n", why.c_str());
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    if (!ovra::test::HasCorpus()) {
        std::printf("bench_client_features: %s\n", ovra::test::CorpusAbsentText().c_str());
        return 0;
    }
    const std::string largest = ovra::test::CorpusPath("basler_ace2-a2a2600-20gmbas_gige.xml");
    const std::vector<std::string> descriptions = CorpusDescriptions(largest);
    ovra::test::CBrowserCamera cameras;
    // A real camera answers every register its description reaches. The
    // simulated one holds those at literal addresses; the others (addresses
    // the description computes, the 64-bit addresses of USB3 Vision and
    // CoaXPress descriptions) read as 0 instead of being refused, so a
    // refresh is not measured on refusals and their retries.
    const auto holdEveryRegister = [](ovra::test::SSimCameraConfig& config) { config.readUnmappedAsZero = true; };
    if (!cameras.Start(descriptions, why, holdEveryRegister))
        std::printf("bench_client_features: not every camera is up: %s\n", why.c_str());
    if (cameras.Count() == 0) {
        std::fprintf(stderr, "bench_client_features: no camera\n");
        return 1;
    }

    std::printf("bench_client_features: Guru level, %d runs (medians)\n", runs);
    const SFigures one = Measure(cameras, 1, runs);
    Print("basler_ace2-a2a2600-20gmbas_gige.xml", one);
    const SFigures all = Measure(cameras, cameras.Count(), runs);
    char title[96];
    std::snprintf(title, sizeof title, "%zu cameras, every description of the corpus, the largest twice",
                  cameras.Count());
    Print(title, all);

    const double perRow = one.edit / double(std::max<size_t>(one.rows, 1));
    std::printf("  (extra: the single description's edit projected to %d rows: %.2f ms)\n", kGoalFeatures,
                perRow * kGoalFeatures);
    const bool enough = all.rows >= size_t(kGoalFeatures);
    std::printf("  goal: an edit of a %d-row tree within %.1f ms\n", kGoalFeatures, kGoalMs);
    std::printf("  verdict: %s\n", !enough ? "NOT MEASURED, the corpus gives fewer rows than the goal names"
                                   : all.edit <= kGoalMs ? "PASS, a refresh after an edit fits in one frame"
                                                         : "MISS, a refresh after an edit takes longer than one frame");
    return 0;
}
