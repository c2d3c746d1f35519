/*
 * Maps the three results of the private namespace set-up to the caller's next step: carry on, end
 * as skipped, or end as failed, with the set-up's own reason printed for the last two.
 */
#include "BenchNamespace.h"

#include <cstdio>
#include <string>

#include "PrivateNamespaces.h"

namespace ovra::bench {

int EnterBenchNamespaces(const char* program)
{
    std::string why;
    switch (ovra::test::EnterPrivateNamespaces(true, why)) {
    case ovra::test::NamespaceSetup::kEntered: return -1;
    case ovra::test::NamespaceSetup::kNotPermitted:
        std::fprintf(stderr, "%s needs root for its own network namespace: %s\n", program, why.c_str());
        return 77;
    case ovra::test::NamespaceSetup::kFailed: break;
    }
    std::fprintf(stderr, "%s: namespace set-up failed: %s\n", program, why.c_str());
    return 1;
}

} // namespace ovra::bench
