// Feature browser: time to build the tree of the largest real camera
// description of the corpus (Guru level) and to refresh it, alone and after
// an edit, over the real library and a simulated camera. The reference of
// the same run is the bare node reads the refresh makes (value, limits and
// access of every row) without the tree. Goal: a refresh after an edit under
// one frame at 30 frames per second for 3,000 features, projected from the
// rows this description shows.
#include "CPropertyBrowser.h"

#include "BrowserCamera.h"
#include "PrivateNamespaces.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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

void CollectRows(ovra::CPropertyBrowser& browser, const QList<QtProperty*>& properties, std::vector<ovra::INode>& nodes)
{
    for (QtProperty* property : properties) {
        nodes.push_back(browser.GetNodeFromProp(property));
        CollectRows(browser, property->subProperties(), nodes);
    }
}

// What UpdatePropNode asks of the library for one row, without the tree.
void ReadLikeARow(const ovra::INode& node)
{
    node.GetAccessMode();
    int64_t i = 0;
    double d = 0;
    ovra_REPRESENTATION representation = ovra_REPRESENTATION(0);
    switch (node.GetNodeType()) {
    case ovra_NODE_TYPE_INTEGER:
        node.GetIntegerNodeRepresentation(representation);
        node.GetIntegerNodeMin(i);
        node.GetIntegerNodeMax(i);
        node.GetIntegerNodeValue(i);
        node.GetIntegerNodeIncrement(i);
        break;
    case ovra_NODE_TYPE_FLOAT:
        node.GetFloatNodeMin(d);
        node.GetFloatNodeMax(d);
        node.GetFloatNodeValue(d);
        break;
    case ovra_NODE_TYPE_ENUMERATION: {
        node.GetIntegerNodeValue(i);
        std::vector<ovra::INode> entries;
        node.GetEnumNodeEntriesList(entries);
        for (const ovra::INode& entry : entries) {
            std::string symbol;
            entry.GetNodeType();
            entry.IsReadable();
            entry.GetStringNodeValue(symbol);
            entry.GetIntegerNodeValue(i);
        }
        break;
    }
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
    default:
        break;
    }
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

    const std::string description =
        std::string(OVRA_BENCH_SHARED_DIR) + "/genicam-corpus/basler_ace2-a2a2600-20gmbas_gige.xml";
    ovra::test::CBrowserCamera camera;
    if (!camera.Start(description, why)) {
        std::fprintf(stderr, "bench_client_features: %s\n", why.c_str());
        return 1;
    }
    const ovra::INode root = camera.Device().GetRootNode();

    ovra::CPropertyBrowser browser;
    browser.resize(600, 900);
    browser.show();
    std::vector<double> builds;
    std::vector<double> clears;
    for (int r = 0; r < runs; ++r) {
        clears.push_back(TimeMs([&] {
            browser.clear();
            browser.ForgetNodes();
        }));
        builds.push_back(TimeMs([&] { browser.CreatePropGroup(nullptr, root, ovra_VISIBILITY_GURU); }));
    }
    std::vector<ovra::INode> rows;
    CollectRows(browser, browser.properties(), rows);

    std::vector<double> refreshes;
    std::vector<double> reads;
    camera.Camera().Transcript().Clear();
    browser.OnRefreshProp();
    const size_t datagrams = camera.Camera().Transcript().Snapshot().size();
    for (int r = 0; r < runs; ++r) {
        refreshes.push_back(TimeMs([&] { browser.OnRefreshProp(); }));
        reads.push_back(TimeMs([&] {
            for (const ovra::INode& node : rows)
                ReadLikeARow(node);
        }));
    }

    // An edit: a writable boolean toggled through its manager, which writes
    // the node and re-reads the whole tree.
    QtProperty* edited = nullptr;
    for (QtProperty* property : browser.properties()) {
        std::function<QtProperty*(QtProperty*)> find = [&](QtProperty* p) -> QtProperty* {
            if (qobject_cast<QtBoolPropertyManager*>(p->propertyManager()) && p->isEnabled())
                return p;
            for (QtProperty* sub : p->subProperties())
                if (QtProperty* found = find(sub))
                    return found;
            return nullptr;
        };
        if ((edited = find(property)))
            break;
    }
    std::vector<double> edits;
    if (edited) {
        auto* bools = static_cast<QtBoolPropertyManager*>(edited->propertyManager());
        for (int r = 0; r < runs; ++r)
            edits.push_back(TimeMs([&] { bools->setValue(edited, !bools->value(edited)); }));
    }

    const double perRow = Median(edits.empty() ? refreshes : edits) / double(std::max<size_t>(rows.size(), 1));
    const double projected = perRow * kGoalFeatures;
    std::printf("bench_client_features: %s, Guru level, %zu rows, %d runs (medians)\n",
                "basler_ace2-a2a2600-20gmbas_gige.xml", rows.size(), runs);
    std::printf("  build of the tree            %9.2f ms\n", Median(builds));
    std::printf("  clear of the tree            %9.2f ms\n", Median(clears));
    std::printf("  refresh of the tree          %9.2f ms\n", Median(refreshes));
    std::printf("  edit (write + refresh)       %9.2f ms  (%s)\n", Median(edits),
                edited ? qPrintable(edited->propertyKey()) : "no writable boolean");
    std::printf("  reference: bare node reads   %9.2f ms  (the library's share of a refresh)\n", Median(reads));
    std::printf("  camera datagrams per refresh %9zu\n", datagrams);
    std::printf("  edit projected to %d rows %9.2f ms  (goal %.1f ms)\n", kGoalFeatures, projected, kGoalMs);
    std::printf("  verdict: %s\n", projected <= kGoalMs ? "PASS, a refresh after an edit fits in one frame"
                                                        : "MISS, a refresh after an edit takes longer than one frame");
    return 0;
}
