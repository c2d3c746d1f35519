// Test main for network tests: the whole process runs in a private network
// and mount namespace and never sees the host's interfaces.
#include "PrivateNamespaces.h"

int main(int argc, char** argv)
{
    return ovra::test::RunTestsInPrivateNamespaces(argc, argv, true);
}
