// Test main for driver-node tests: the whole process runs in a private mount
// namespace, so the fake /dev and /sys/module never reach the host.
#include "PrivateNamespaces.h"

int main(int argc, char** argv)
{
    return ovra::test::RunTestsInPrivateNamespaces(argc, argv, false);
}
