#include "LockLevels.h"

#include <cstdio>
#include <cstdlib>

namespace ovra {
namespace lock_levels {

namespace {

// Deeper nesting than this is a fault of its own: more than one lock of
// every level at once (the library's longest chain is far shorter).
constexpr std::size_t kMaxHeld = 64;

struct SHeld
{
    const void* lock;
    ELockLevel level;
    const char* name;
};

struct SHeldLocks
{
    SHeld held[kMaxHeld];
    std::size_t count = 0;
};

// Plain thread-local data (no constructor, no destructor): usable from any
// thread at any time, also while the process exits.
thread_local SHeldLocks t_held;

[[noreturn]] void Stop(const char* what, const char* name, ELockLevel level, const SHeld* held)
{
    if (held != nullptr) {
        std::fprintf(stderr, "lock order: %s \"%s\" (level %d) while holding \"%s\" (level %d)\n", what, name,
                     static_cast<int>(level), held->name, static_cast<int>(held->level));
    } else {
        std::fprintf(stderr, "lock order: %s \"%s\" (level %d)\n", what, name, static_cast<int>(level));
    }
    std::fflush(stderr);
    std::abort();
}

} // namespace

void CheckTake(const void* lock, ELockLevel level, const char* name, bool reentrant)
{
    const SHeldLocks& locks = t_held;
    // The innermost lock held decides; a lock held already passes only where
    // it may be taken again (it never waits for itself then).
    const SHeld* innermost = nullptr;
    for (std::size_t i = 0; i < locks.count; ++i) {
        const SHeld& held = locks.held[i];
        if (held.lock == lock) {
            if (reentrant)
                return;
            Stop("taking again", name, level, &held);
        }
        if (innermost == nullptr || held.level < innermost->level)
            innermost = &held;
    }
    if (innermost != nullptr && !(level < innermost->level))
        Stop("taking", name, level, innermost);
}

void NoteTaken(const void* lock, ELockLevel level, const char* name)
{
    SHeldLocks& locks = t_held;
    if (locks.count == kMaxHeld)
        Stop("more locks nested than the check keeps, taking", name, level, &locks.held[kMaxHeld - 1]);
    locks.held[locks.count++] = SHeld{lock, level, name};
}

// Releases need not follow the takes' order (a scope may give a lock back
// and take another); the latest take of the lock is the one that goes.
void NoteReleased(const void* lock)
{
    SHeldLocks& locks = t_held;
    for (std::size_t i = locks.count; i-- > 0;) {
        if (locks.held[i].lock != lock)
            continue;
        for (std::size_t j = i + 1; j < locks.count; ++j)
            locks.held[j - 1] = locks.held[j];
        --locks.count;
        return;
    }
}

void CheckHeld(const void* lock, const char* name)
{
    const SHeldLocks& locks = t_held;
    for (std::size_t i = 0; i < locks.count; ++i) {
        if (locks.held[i].lock == lock)
            return;
    }
    std::fprintf(stderr, "lock order: \"%s\" is not held by this thread\n", name);
    std::fflush(stderr);
    std::abort();
}

std::size_t HeldCount()
{
    return t_held.count;
}

} // namespace lock_levels
} // namespace ovra
