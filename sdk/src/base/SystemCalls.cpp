/*
 * Forwards open, close and ioctl through a replaceable table held in one atomic pointer. Each
 * wrapper loads that pointer afresh, passes the table's own context to its entry, and makes the
 * kernel call itself when the entry is null.
 */
#include "SystemCalls.h"

#include <atomic>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ovra {
namespace sys {
namespace {

int RealOpen(void*, const char* path, int flags)
{
    return ::open(path, flags);
}

int RealClose(void*, int fd)
{
    return ::close(fd);
}

int RealIoctl(void*, int fd, unsigned long request, void* argument)
{
    return ::ioctl(fd, request, argument);
}

const SystemCallTable kRealCalls{nullptr, &RealOpen, &RealClose, &RealIoctl};

// Never null: SetSystemCalls turns nullptr into the real table, so Installed dereferences without
// a check.
std::atomic<const SystemCallTable*> g_installed{&kRealCalls};

const SystemCallTable& Installed()
{
    return *g_installed.load(std::memory_order_acquire);
}

} // namespace

const SystemCallTable& RealSystemCalls()
{
    return kRealCalls;
}

const SystemCallTable* SetSystemCalls(const SystemCallTable* table)
{
    // The release half makes a table filled in beforehand visible to threads whose acquire load
    // sees the new pointer.
    return g_installed.exchange(table ? table : &kRealCalls, std::memory_order_acq_rel);
}

int Open(const char* path, int flags)
{
    const SystemCallTable& table = Installed();
    if (table.open)
        return table.open(table.context, path, flags);
    return RealOpen(nullptr, path, flags);
}

int Close(int fd)
{
    const SystemCallTable& table = Installed();
    if (table.close)
        return table.close(table.context, fd);
    return RealClose(nullptr, fd);
}

int Ioctl(int fd, unsigned long request, void* argument)
{
    const SystemCallTable& table = Installed();
    if (table.ioctl)
        return table.ioctl(table.context, fd, request, argument);
    return RealIoctl(nullptr, fd, request, argument);
}

CScopedSystemCalls::CScopedSystemCalls(const SystemCallTable& table) : m_previous(SetSystemCalls(&table))
{}

CScopedSystemCalls::~CScopedSystemCalls()
{
    // Nested scopes must end in reverse order, or a table already replaced comes back.
    SetSystemCalls(m_previous);
}

} // namespace sys
} // namespace ovra
