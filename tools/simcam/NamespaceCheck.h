#pragma once
// The simulated camera answers broadcasts and may send them: it may only run
// where every interface it can see was made by us (a test namespace).

#include <string>

namespace ovra::tools {

// True when this process runs in a network namespace other than the host's
// and sees no interfaces but loopback and veth links; 'why' says otherwise.
bool InPrivateNetworkNamespace(std::string& why);

} // namespace ovra::tools
