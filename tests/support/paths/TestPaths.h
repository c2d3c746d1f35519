// Folders a test reads from or writes to. Each is the folder this build was
// configured with unless its environment variable names another one (ctest
// sets them all; a test program run by hand finds the build's own).
#pragma once

#include <string>

namespace ovra::test {

// The checkout ($OVRA_SOURCE_DIR).
std::string SourceDir();
// The build tree (no variable: a test writes only into its own build).
std::string BinaryDir();
// The GenICam root that holds xml/ ($OPTICORE_GENICAM_ROOT_V3_0).
std::string GenicamRoot();
// The shared folder beside the checkout ($OVRA_SHARED_DIR).
std::string SharedDir();

// A path below the checkout or the build tree, given relative to it.
std::string SourcePath(const std::string& relative);
std::string BinaryPath(const std::string& relative);

} // namespace ovra::test
