#pragma once
// What a GenICam description tells the simulated camera about its own
// register map: every span its registers reach at a literal address, and the
// power-on values its leading register map documents.

#include <cstdint>
#include <vector>

#include "SimTypes.h"

namespace pugi {
class xml_document;
}

namespace ovra::test {

struct SDescribedSpan
{
    uint32_t address = 0;
    uint32_t length = 0; // whole words
    EAccess access = EAccess::ReadWrite;
};

// The spans of every register node with a literal address, overlapping ones
// merged (mixed access modes merge into read-write). An indexed register
// spans every entry its index can select: the largest value of the
// enumeration or the maximum of the integer that drives the index register
// (only the first entry when neither tells). Registers whose address other
// nodes compute, and spans over 64 KiB, are left out.
std::vector<SDescribedSpan> DescribedSpans(const pugi::xml_document& description);

struct SDocumentedValue
{
    uint32_t address = 0;
    std::vector<uint8_t> bytes; // as the register holds them on the wire
};

// The register map a description may document in a comment before its root
// element, one row per register:
//
//   address  len  access  meaning                      default
//   0xA064    16  RW      gain per selector (float)    0.0, 1.5 (0x3FC00000),
//                                                      0.0, 2.25
//
// The default column starts where its heading does; a row may continue on
// the following lines. Integers ("0x0230", "1280"), floats ("1.5") and
// quoted texts are understood, parenthesised remarks ignored; a row of
// several values splits its length evenly. Rows whose default is anything
// else ("camera", "-", prose) give no value. A register the description
// declares little-endian gets its bytes in that order. The description must
// have been loaded with its comments (pugi::parse_comments).
std::vector<SDocumentedValue> DocumentedValues(const pugi::xml_document& description);

} // namespace ovra::test
