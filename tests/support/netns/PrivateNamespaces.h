// Puts a test process into private namespaces before any test runs, and
// answers whether the calling thread is in them. Network and driver tests
// must never act on the host's interfaces or its /dev and /sys.
#pragma once

#include <string>

namespace ovra {
namespace test {

enum class NamespaceSetup {
    kEntered,      // the process now runs in its own namespaces
    kNotPermitted, // no privilege (not root): tests must skip
    kFailed,       // privileged but the set-up broke: the run must fail
};

// Must run while the process is still single-threaded (a private mount
// namespace only covers the thread that creates it and the threads it starts
// afterwards). Always creates a private mount namespace with private
// propagation; with `network` also a private network namespace with `lo` up
// and a sysfs of its own, so /sys/class/net shows this namespace's interfaces.
// `why` explains a result other than kEntered.
NamespaceSetup EnterPrivateNamespaces(bool network, std::string& why);

// Whether the calling thread is in the private network / mount namespace
// that EnterPrivateNamespaces created.
bool InPrivateNetworkNamespace();
bool InPrivateMountNamespace();

// Runs GoogleTest inside fresh private namespaces: the body of the test mains.
// Listing the tests needs no privilege and enters nothing; without privilege
// every test is skipped with the reason.
int RunTestsInPrivateNamespaces(int argc, char** argv, bool network);

} // namespace test
} // namespace ovra
