/*
 * Derives two lists from a parsed XML description: the address ranges its registers cover and the
 * bytes they hold at power-on. The ranges come from the register nodes, each sized on its own,
 * then sorted and merged. The values come from text: the comments ahead of the root element are
 * joined, cut into table rows, split into tokens and encoded in the byte order the nodes declare
 * for that address. An entry that cannot be understood is skipped without an error, so either list
 * may be short or empty.
 */
#include "DescriptionRegisters.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <regex>
#include <sstream>
#include <string>

namespace ovra::test {

namespace {

constexpr uint64_t kMaxSpan = 0x10000; // larger description registers are not mapped

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Succeeds only when the whole text is a number, so "12ab" gives nothing. A leading sign is
// refused because stoull would accept "-1" and wrap it to a huge value. Without the 0x prefix the
// base is 10, so "010" is ten. Values beyond 64 bits throw and end as nullopt.
std::optional<uint64_t> ParseNumber(const std::string& text)
{
    const std::string s = Trimmed(text);
    if (s.empty() || s[0] == '-' || s[0] == '+')
        return std::nullopt;
    try {
        size_t used = 0;
        const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
        const uint64_t value = std::stoull(hex ? s.substr(2) : s, &used, hex ? 16 : 10);
        if (used != (hex ? s.size() - 2 : s.size()))
            return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A missing or unknown mode counts as read-write.
EAccess AccessOf(const pugi::xml_node& node)
{
    const std::string mode = Trimmed(node.child_value("AccessMode"));
    if (mode == "RO")
        return EAccess::ReadOnly;
    if (mode == "WO")
        return EAccess::WriteOnly;
    return EAccess::ReadWrite;
}

// The largest value of the index register 'name': the entries of the
// enumeration or the maximum of the integer that writes it (or of the
// node itself); 0 when nothing tells.
uint64_t LargestIndex(const pugi::xml_document& doc, const std::string& name)
{
    uint64_t largest = 0;
    for (const pugi::xpath_node& hit : doc.select_nodes("//*[@Name]")) {
        const pugi::xml_node node = hit.node();
        // A node counts if its pValue points at the register or if it is the register itself.
        // Several nodes can match, so the maximum is kept across all hits.
        if (Trimmed(node.child_value("pValue")) != name && node.attribute("Name").value() != name)
            continue;
        if (std::strcmp(node.name(), "Enumeration") == 0) {
            for (auto entry = node.child("EnumEntry"); entry; entry = entry.next_sibling("EnumEntry"))
                largest = std::max(largest, ParseNumber(entry.child_value("Value")).value_or(0));
        } else if (const auto max = ParseNumber(node.child_value("Max"))) {
            largest = std::max(largest, *max);
        }
    }
    return largest;
}

std::optional<SDescribedSpan> SpanOf(const pugi::xml_document& doc, const pugi::xml_node& node)
{
    // In pugixml a missing child is a null node whose sibling is null too, so the last test is
    // true only for a second Address element.
    if (node.child("pAddress") || node.child("IntSwissKnife") || node.child("Address").next_sibling("Address"))
        return std::nullopt;
    const auto address = ParseNumber(node.child_value("Address"));
    const auto length = ParseNumber(node.child_value("Length"));
    if (!address || !length || *length == 0 || *length > kMaxSpan)
        return std::nullopt;
    uint64_t reach = *length;
    for (auto index = node.child("pIndex"); index; index = index.next_sibling("pIndex")) {
        // Without an Offset attribute the entries lie one register length apart. With length 4 and
        // a largest index of 3, the reach is 4 + 4 * 3 = 16 bytes.
        const auto offset = index.attribute("Offset") ? ParseNumber(index.attribute("Offset").value()) : length;
        if (!offset)
            continue; // an offset another node computes: the first entry only
        reach += *offset * LargestIndex(doc, Trimmed(index.child_value()));
        if (reach > kMaxSpan)
            return std::nullopt;
    }
    // Widens the range to whole 32-bit words: address 0x1002 with a reach of 4 runs from 0x1000 to
    // 0x1008, so its length becomes 8.
    const uint64_t start = *address & ~uint64_t(3);
    const uint64_t end = (*address + reach + 3) & ~uint64_t(3);
    // An end of exactly 2^32 is allowed, as the last word of the 32-bit address space ends there.
    if (end > 0x100000000ull)
        return std::nullopt;
    return SDescribedSpan{static_cast<uint32_t>(start), static_cast<uint32_t>(end - start), AccessOf(node)};
}

// ---- the documented register map -------------------------------------------

struct SRow
{
    uint32_t address = 0;
    uint32_t length = 0;
    std::string value;
};

std::vector<SRow> MapRows(const std::string& comment)
{
    // A row needs a hex address, a decimal length and an access mode followed by white space. The
    // address is captured without its 0x, which is put back for ParseNumber.
    static const std::regex kRow(R"(^\s*0x([0-9A-Fa-f]+)\s+([0-9]+)\s+(RO|RW|WO)\s)");
    std::vector<SRow> rows;
    size_t column = std::string::npos;
    bool inRow = false;
    std::istringstream lines(comment);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        // The heading fixes the column where defaults start. Rows ahead of the first heading are
        // ignored, and a later heading sets a new column.
        if (line.find("address") != std::string::npos && line.find("default") != std::string::npos) {
            column = line.find("default");
            inRow = false;
        } else if (column != std::string::npos && std::regex_search(line, match, kRow)) {
            const auto address = ParseNumber("0x" + match[1].str());
            const auto length = ParseNumber(match[2].str());
            // A row out of range also clears inRow, so its continuation lines are not added to the
            // row before it.
            inRow = address && length && *address <= 0xFFFFFFFFull && *length <= kMaxSpan;
            if (inRow)
                rows.push_back(SRow{static_cast<uint32_t>(*address), static_cast<uint32_t>(*length),
                                    line.size() > column ? line.substr(column) : std::string()});
        } else if (Trimmed(line).empty()) {
            // A blank line closes the row, which keeps later prose out of its value.
            inRow = false;
        } else if (inRow && line.size() > column) {
            rows.back().value += " " + line.substr(column);
        }
    }
    return rows;
}

// Splits "0.0, 1.5 (0x3FC00000)," into its values, remarks dropped.
std::vector<std::string> ValueTokens(const std::string& text)
{
    // One empty token is there from the start so that back() is valid. Empty tokens are removed at
    // the end, so a trailing comma adds no value.
    std::vector<std::string> tokens(1);
    int depth = 0;
    bool quoted = false;
    for (char c : text) {
        // Between quotes, commas and parentheses are plain text.
        if (quoted) {
            tokens.back() += c;
            quoted = c != '"';
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            depth = std::max(0, depth - 1);
        } else if (depth == 0 && c == ',') {
            tokens.emplace_back();
        } else if (depth == 0) {
            tokens.back() += c;
            quoted = c == '"';
        }
    }
    for (auto& token : tokens)
        token = Trimmed(token);
    tokens.erase(std::remove(tokens.begin(), tokens.end(), std::string()), tokens.end());
    return tokens;
}

// Appends the low 'width' bytes of value: 0x1234 in two bytes gives 12 34, or 34 12 when
// little-endian.
void PutNumber(std::vector<uint8_t>& out, uint64_t value, size_t width, bool littleEndian)
{
    for (size_t i = 0; i < width; ++i) {
        const size_t shift = 8 * (littleEndian ? i : width - 1 - i);
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// One value in 'width' bytes; false when the token is none of the forms.
bool Encode(const std::string& token, size_t width, bool littleEndian, std::vector<uint8_t>& out)
{
    // Text is padded with NUL bytes or cut to the width, and byte order does not affect it.
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"') {
        std::string text = token.substr(1, token.size() - 2);
        text.resize(width, '\0');
        out.insert(out.end(), text.begin(), text.end());
        return true;
    }
    if (width == 0 || width > 8)
        return false;
    // Integers are tried first, so the decimal point decides: in four bytes "1" becomes 0x00000001
    // and "1.0" becomes 0x3F800000.
    if (const auto number = ParseNumber(token)) {
        // The width test comes first because shifting a 64-bit value by 64 is undefined.
        if (width < 8 && *number >> (8 * width) != 0)
            return false;
        PutNumber(out, *number, width, littleEndian);
        return true;
    }
    if (token.find('.') == std::string::npos)
        return false;
    std::istringstream in(token);
    // The classic locale keeps '.' as the decimal point whatever the global locale is.
    in.imbue(std::locale::classic());
    double real = 0;
    if (!(in >> real) || !in.eof())
        return false;
    if (width == 4) {
        const float single = static_cast<float>(real);
        uint32_t bits = 0;
        std::memcpy(&bits, &single, sizeof(bits));
        PutNumber(out, bits, 4, littleEndian);
        return true;
    }
    if (width == 8) {
        uint64_t bits = 0;
        std::memcpy(&bits, &real, sizeof(bits));
        PutNumber(out, bits, 8, littleEndian);
        return true;
    }
    return false;
}

// Maps a literal address to whether its node declares little-endian. Addresses absent from the map
// are treated as big-endian by DocumentedValues.
std::map<uint32_t, bool> LittleEndianAddresses(const pugi::xml_document& doc)
{
    std::map<uint32_t, bool> little;
    for (const pugi::xpath_node& hit : doc.select_nodes("//*[Address and Endianess]")) {
        const auto address = ParseNumber(hit.node().child_value("Address"));
        if (address && *address <= 0xFFFFFFFFull)
            little[static_cast<uint32_t>(*address)] = Trimmed(hit.node().child_value("Endianess")) == "LittleEndian";
    }
    return little;
}

} // namespace

std::vector<SDescribedSpan> DescribedSpans(const pugi::xml_document& description)
{
    std::vector<SDescribedSpan> spans;
    for (const pugi::xpath_node& hit : description.select_nodes("//*[Address and Length]")) {
        if (auto span = SpanOf(description, hit.node()))
            spans.push_back(*span);
    }
    std::sort(spans.begin(), spans.end(),
              [](const SDescribedSpan& a, const SDescribedSpan& b) { return a.address < b.address; });
    std::vector<SDescribedSpan> merged;
    for (const SDescribedSpan& span : spans) {
        // Sorting by address means only the last merged span can overlap the next. The end is
        // computed in 64 bits because it may be 2^32. Spans 0x100+8 and 0x104+8 become 0x100+12,
        // while spans that merely touch stay separate and keep their own access modes.
        if (!merged.empty() && span.address < uint64_t(merged.back().address) + merged.back().length) {
            SDescribedSpan& last = merged.back();
            const uint64_t end = std::max(uint64_t(last.address) + last.length, uint64_t(span.address) + span.length);
            last.length = static_cast<uint32_t>(end - last.address);
            if (last.access != span.access)
                last.access = EAccess::ReadWrite;
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

std::vector<SDocumentedValue> DocumentedValues(const pugi::xml_document& description)
{
    std::string comments;
    // The loop stops at the root element. Comments are joined, so a table may be spread over
    // several of them.
    for (pugi::xml_node node = description.first_child(); node && node.type() != pugi::node_element;
         node = node.next_sibling()) {
        if (node.type() == pugi::node_comment)
            comments += std::string(node.value()) + "\n";
    }
    const auto little = LittleEndianAddresses(description);
    std::vector<SDocumentedValue> values;
    for (const SRow& row : MapRows(comments)) {
        const auto tokens = ValueTokens(row.value);
        // A length of 16 with four tokens gives 4 bytes each; with three tokens it cannot be split
        // evenly and the row is dropped.
        if (tokens.empty() || row.length % tokens.size() != 0)
            continue;
        const size_t width = row.length / tokens.size();
        const auto endian = little.find(row.address);
        const bool littleEndian = endian != little.end() && endian->second;
        SDocumentedValue value{row.address, {}};
        // Encode appends straight to value.bytes. If one token fails, the partly filled value is
        // discarded with the whole row.
        const bool all = std::all_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
            return Encode(token, width, littleEndian, value.bytes);
        });
        if (all)
            values.push_back(std::move(value));
    }
    return values;
}

} // namespace ovra::test
