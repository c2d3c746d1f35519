// The narrow door through which the system helpers reach the kernel's open,
// close and ioctl on driver device nodes.
//
// Production code always goes through the real calls. Tests install their own
// table to answer for device nodes that only exist in process (for example a
// "/dev/u3v0" whose ioctls are served by the driver logic linked into the
// test). Nothing here is exported from libOpticore.
#pragma once

namespace ovra {
namespace sys {

// One set of replacement calls. Each entry behaves like the kernel call it
// stands for: it returns what the kernel would return and reports failures
// through errno (-1 with errno set). `context` is handed back unchanged to
// every entry so a handler can reach its own state.
struct SystemCallTable
{
    void* context = nullptr;
    int (*open)(void* context, const char* path, int flags) = nullptr;
    int (*close)(void* context, int fd) = nullptr;
    int (*ioctl)(void* context, int fd, unsigned long request, void* argument) = nullptr;
};

// The table that calls straight into the kernel; handlers use it to pass
// through whatever they do not serve themselves.
const SystemCallTable& RealSystemCalls();

// Installs `table` (nullptr restores the real calls) and returns the table that
// was installed before. The table is read without locking while calls are in
// flight, so install it before the code under test starts and keep it alive
// until it has been replaced again. Entries left null fall back to the real call.
const SystemCallTable* SetSystemCalls(const SystemCallTable* table);

// The calls the helpers use.
int Open(const char* path, int flags);
int Close(int fd);
int Ioctl(int fd, unsigned long request, void* argument);

// Installs a table for the lifetime of the object and puts the previous one
// back afterwards.
class CScopedSystemCalls
{
public:
    explicit CScopedSystemCalls(const SystemCallTable& table);
    ~CScopedSystemCalls();
    CScopedSystemCalls(const CScopedSystemCalls&) = delete;
    CScopedSystemCalls& operator=(const CScopedSystemCalls&) = delete;

private:
    const SystemCallTable* m_previous;
};

} // namespace sys
} // namespace ovra
