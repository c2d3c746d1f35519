// Failures caught at the library's exception barriers (node access, the C
// interface) become error events of the library log: the caller sees only
// false or a neutral value, the log says what failed, where, and why. One
// failure repeated in a loop raises a few events per second; the ones held
// back are counted in the next event let through.
#pragma once

#include <string>

namespace ovra {

// Reports the exception being handled; call only inside a catch block.
// `operation` names what failed, `subject` what it worked on (a node, a
// handle).
void ReportCaughtException(const char* operation, const std::string& subject) noexcept;

// Forgets every failure seen so far, as at start (for tests).
void ForgetCaughtExceptions();

} // namespace ovra
