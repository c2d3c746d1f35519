// Text and list types of the GenICam layer.
#ifndef OVRA_GENICAM_GCSTRING_H
#define OVRA_GENICAM_GCSTRING_H

#include <string>
#include <vector>

namespace GenICam_3_0 {

// The layer's string type. A std::string underneath, so callers can pass and
// keep it freely; the name stays because device fields are declared with it.
using gcstring = std::string;
using gcstring_vector = std::vector<gcstring>;

} // namespace GenICam_3_0

namespace GenICam = GenICam_3_0;

#endif
