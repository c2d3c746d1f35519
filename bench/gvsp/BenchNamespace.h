#pragma once
// A streaming benchmark runs in network and mount namespaces of its own,
// never on the host's interfaces.

namespace ovra::bench {

// Moves the process into private namespaces. Returns -1 when it is in them;
// otherwise the exit status the program ends with (77: not permitted, the
// usual "skipped"; 1: failed), after a message on stderr naming `program`.
int EnterBenchNamespaces(const char* program);

} // namespace ovra::bench
