// A test that hangs shows where it hangs: when one test runs longer than the
// limit, the watchdog prints the test's name and every thread's stack (through
// gdb, when the machine has it) and ends the process with exit code 124, well before the test
// driver's own time-out would kill it without a word.
#pragma once

namespace ovra {
namespace test {

// Registers the watchdog with GoogleTest. The limit is OVRA_TEST_HANG_SECONDS
// from the environment, else 200 s; 0 turns the watchdog off.
void InstallHangWatchdog();

} // namespace test
} // namespace ovra
