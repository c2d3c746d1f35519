// Every formula that real cameras carry must parse, name only variables its
// node declares, and evaluate without anything but a GenICam exception.
#include "FormulaTestSupport.h"
#include "GenicamCorpus.h"

#include "GenICam/GCException.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

namespace formula_test {
namespace {

namespace fs = std::filesystem;

// The text of an element with comments and CDATA sections joined, as a
// description loader must see it: "(((<!-- A && -->USER)))" is "(((USER)))".
std::string ElementText(const pugi::xml_node& element)
{
    std::string text;
    for (const pugi::xml_node& child : element.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return text;
}

std::string LocalName(const pugi::xml_node& node)
{
    const std::string name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

bool IsFormulaNode(const std::string& kind)
{
    return kind == "SwissKnife" || kind == "IntSwissKnife" || kind == "Converter" || kind == "IntConverter";
}

// Answers 1 for every variable: enough to run every instruction of most formulas.
class COnes : public GenApi_3_0::Formula::IVariableResolver
{
public:
    int64_t GetIntVariable(size_t) override { return 1; }
    double GetFloatVariable(size_t) override { return 1.0; }
};

struct SCorpusStats
{
    size_t files = 0;
    size_t formulas = 0;
    std::set<std::string> undeclared; // "file:node:variable"
};

// Real descriptions are not always consistent: these formulas name a variable
// that their node never declares (a typo in the camera's file). The node layer
// must cope, e.g. by failing only the read that reaches such a name; `&&`
// short-circuits past it whenever its left side is 0.
const std::set<std::string> kKnownUndeclared = {
    "alliedvision_mako-u-029b_usb3.xml:DecimationHorizontalModeImpl:REGDECIMATIONHORIZONTALMODESUMIMPL",
    "alliedvision_mako-u-029b_usb3.xml:DecimationHorizontalModeAvail:REGDECIMATIONHORIZONTALMODESUMAVAIL",
    "alliedvision_mako-u-029b_usb3.xml:DecimationVerticalModeImpl:REGDECIMATIONVERTICALMODESUMIMPL",
    "alliedvision_mako-u-029b_usb3.xml:DecimationVerticalModeAvail:REGDECIMATIONVERTICALMODESUMAVAIL",
};

void CheckFormulaNode(const pugi::xml_node& node, const std::string& file, SCorpusStats& stats)
{
    const std::string kind = LocalName(node);
    CFormula::NamedTexts constants;
    CFormula::NamedTexts expressions;
    std::set<std::string> declared;
    std::vector<std::string> bound;
    for (const pugi::xml_node& child : node.children()) {
        const std::string element = LocalName(child);
        const std::string name = child.attribute("Name").value();
        if (element == "pVariable") {
            declared.insert(name);
            bound.push_back(name);
        } else if (element == "Constant") {
            constants.emplace_back(name, ElementText(child));
        } else if (element == "Expression") {
            expressions.emplace_back(name, ElementText(child));
        }
    }
    if (kind == "Converter" || kind == "IntConverter")
        declared.insert({"FROM", "TO"});
    for (const pugi::xml_node& child : node.children()) {
        const std::string element = LocalName(child);
        if (element != "Formula" && element != "FormulaTo" && element != "FormulaFrom")
            continue;
        const std::string text = ElementText(child);
        SCOPED_TRACE(file + ": " + node.attribute("Name").value() + " " + element + ": " + text);
        std::unique_ptr<CFormula> formula;
        ASSERT_NO_THROW(formula = CFormula::Parse(text, constants, expressions, bound));
        ++stats.formulas;
        for (const std::string& variable : formula->Variables())
            if (declared.count(variable) == 0)
                stats.undeclared.insert(file + ":" + node.attribute("Name").value() + ":" + variable);
        COnes ones;
        try {
            formula->EvaluateInt(ones);
            formula->EvaluateFloat(ones);
        } catch (const GenICam::RuntimeException&) {
            // Dividing by a variable that happens to be 1 - 1 is the formula's business.
        }
    }
}

// Some stored files carry a tool's banner line before the XML.
std::string ReadDescription(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string content = buffer.str();
    const size_t start = content.find('<');
    return start == std::string::npos ? std::string() : content.substr(start);
}

TEST(FormulaCorpus, EveryFormulaOfEveryRealDescriptionParses)
{
    OVRA_SKIP_WITHOUT_CORPUS();
    const fs::path corpus = ovra::test::CorpusDir();

    SCorpusStats stats;
    for (const fs::directory_entry& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".xml")
            continue;
        const std::string file = entry.path().filename().string();
        const std::string content = ReadDescription(entry.path());
        pugi::xml_document document;
        const pugi::xml_parse_result parsed = document.load_buffer(content.data(), content.size());
        ASSERT_TRUE(parsed) << file << ": " << parsed.description();
        ++stats.files;
        for (const pugi::xpath_node& found : document.select_nodes("//*"))
            if (IsFormulaNode(LocalName(found.node())))
                CheckFormulaNode(found.node(), file, stats);
    }
    RecordProperty("files", static_cast<int>(stats.files));
    RecordProperty("formulas", static_cast<int>(stats.formulas));
    std::cout << "parsed " << stats.formulas << " formulas from " << stats.files << " descriptions\n";
    EXPECT_GT(stats.files, 0u);
    EXPECT_GT(stats.formulas, 0u);
    // Only the known inconsistencies: anything else means the engine split or
    // joined a name wrongly (a suffix, a hex literal, a function name).
    for (const std::string& use : stats.undeclared)
        EXPECT_EQ(kKnownUndeclared.count(use), 1u) << "undeclared variable " << use;
}

} // namespace
} // namespace formula_test
