// CDevice: node look-ups and the typed node-value family.
#include "CDevice.h"

#include "COpticoreAPI.h"

namespace ovra {

// Answers a default-constructed INodeInterface whatever the name, so an unknown name is not told
// apart from a known one and nothing is thrown here.
INodeInterface CDevice::GetNode(const std::string&) { return {}; }
INodeInterface CDevice::GetNode(const std::string&) const { return {}; }
INodeInterface CDevice::GetRootNode() { return {}; }
bool CDevice::IsImplemented(const std::string&) { return false; }
bool CDevice::IsAvailable(const std::string&) { return false; }
// On false the output reference keeps its old content: a caller that preset the value to 7 still
// reads 7. The result therefore has to be tested before the value is used, and the same holds for
// the limit, increment and representation queries.
bool CDevice::GetIntegerNodeValue(const std::string&, std::int64_t&) const { return false; }
bool CDevice::SetIntegerNodeValue(const std::string&, std::int64_t) { return false; }
bool CDevice::GetIntegerNodeMin(const std::string&, std::int64_t&) const { return false; }
bool CDevice::GetIntegerNodeMax(const std::string&, std::int64_t&) const { return false; }
bool CDevice::GetIntegerNodeIncrement(const std::string&, std::int64_t&) const { return false; }
bool CDevice::GetIntegerNodeRepresentation(const std::string&, ovra_REPRESENTATION&) const { return false; }
bool CDevice::GetFloatNodeValue(const std::string&, double&) const { return false; }
bool CDevice::SetFloatNodeValue(const std::string&, double) { return false; }
bool CDevice::GetFloatNodeMin(const std::string&, double&) const { return false; }
bool CDevice::GetFloatNodeMax(const std::string&, double&) const { return false; }
bool CDevice::GetFloatNodeIncrement(const std::string&, double&) const { return false; }
bool CDevice::GetFloatNodeUnit(const std::string&, std::string&) const { return false; }
bool CDevice::GetFloatNodeRepresentation(const std::string&, ovra_REPRESENTATION&) const { return false; }
// On false the vector is neither cleared nor filled, so a list that came in with two entries still
// has those two afterwards.
bool CDevice::GetEnumNodeValuesList(const std::string&, std::vector<std::string>&) const { return false; }
bool CDevice::GetEnumNodeEntriesList(const std::string&, std::vector<INodeInterface>&) const { return false; }
bool CDevice::GetStringNodeValue(const std::string&, std::string&) const { return false; }
bool CDevice::SetStringNodeValue(const std::string&, const std::string&) { return false; }
bool CDevice::GetStringNodeMaxLength(const std::string&, std::int64_t&) const { return false; }
bool CDevice::GetBooleanNodeValue(const std::string&, bool&) const { return false; }
bool CDevice::SetBooleanNodeValue(const std::string&, bool) { return false; }
// Two answers come back: the result says whether the query worked, the reference whether the
// command is done. With a false result the flag is not written, so a polling loop that looks at
// the flag alone would keep testing its own initial value.
bool CDevice::CommandNodeIsDone(const std::string&, bool&) const { return false; }
// Like GetNode, this hands back a default-constructed INodeInterface by value, so there is no null
// pointer to test for.
INodeInterface CDevice::GetStatisticsNode(const std::string&) { return {}; }
INodeInterface CDevice::GetStatisticsNode(const std::string&) const { return {}; }
INodeInterface CDevice::GetRootStatisticsNode() { return {}; }

} // namespace ovra
