/*
 * Picks each folder from its environment variable, read anew on every call, or else from a path
 * compiled in as a macro; the build tree has only the macro.
 */
#include "TestPaths.h"

#include <cstdlib>

namespace ovra::test {

namespace {

std::string FromEnvironment(const char* variable, const char* built)
{
    const char* value = std::getenv(variable);
    // A variable set to an empty string counts as unset; otherwise SourcePath("a") would turn into
    // "/a".
    return value && *value ? value : built;
}

} // namespace

std::string SourceDir()
{
    return FromEnvironment("OVRA_SOURCE_DIR", OVRA_BUILT_SOURCE_DIR);
}

std::string BinaryDir()
{
    return OVRA_BUILT_BINARY_DIR;
}

std::string GenicamRoot()
{
    return FromEnvironment("OPTICORE_GENICAM_ROOT_V3_0", OVRA_BUILT_GENICAM_ROOT);
}

std::string SharedDir()
{
    return FromEnvironment("OVRA_SHARED_DIR", OVRA_BUILT_SHARED_DIR);
}

std::string SourcePath(const std::string& relative)
{
    return SourceDir() + "/" + relative;
}

std::string BinaryPath(const std::string& relative)
{
    return BinaryDir() + "/" + relative;
}

} // namespace ovra::test
