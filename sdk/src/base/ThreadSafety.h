// Lock annotations that clang's thread-safety analysis checks
// (-Wthread-safety), on a small annotated mutex, since the standard
// library's mutexes carry none.
//
// A member that says GUARDED_BY(m_lock) can be touched only with m_lock held;
// a function marked REQUIRES(m_lock) only by a caller that holds it;
// ACQUIRED_AFTER(a) on a lock says it is taken only inside `a`, never the
// other way round, so the lock order written in the headers is checked
// where it is written. Under gcc, or clang without the analysis, every
// macro is empty and COvraMutex is a std::mutex with the same cost.
//
// Condition variables wait on the lock's std::unique_lock (CLock::Native):
// the analysis treats the lock as held across the wait, which is what the
// code under it may assume.
#pragma once

#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define OVRA_TSA(x) __attribute__((x))
#else
#define OVRA_TSA(x)
#endif

#define CAPABILITY(x) OVRA_TSA(capability(x))
#define SCOPED_CAPABILITY OVRA_TSA(scoped_lockable)
#define GUARDED_BY(x) OVRA_TSA(guarded_by(x))
#define PT_GUARDED_BY(x) OVRA_TSA(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) OVRA_TSA(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) OVRA_TSA(acquired_after(__VA_ARGS__))
#define REQUIRES(...) OVRA_TSA(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) OVRA_TSA(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) OVRA_TSA(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) OVRA_TSA(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) OVRA_TSA(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) OVRA_TSA(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) OVRA_TSA(release_generic_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) OVRA_TSA(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) OVRA_TSA(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) OVRA_TSA(lock_returned(x))
#define ASSERT_CAPABILITY(x) OVRA_TSA(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS OVRA_TSA(no_thread_safety_analysis)

namespace ovra {

// A std::mutex the analysis knows as a lock.
class CAPABILITY("mutex") COvraMutex
{
public:
    COvraMutex() = default;
    COvraMutex(const COvraMutex&) = delete;
    COvraMutex& operator=(const COvraMutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }
    // For std::unique_lock and condition variables; the analysis does not
    // see through it, so take it only through CLock.
    std::mutex& Native() { return m_mutex; }

private:
    std::mutex m_mutex;
};

// A std::shared_mutex the analysis knows as a lock.
class CAPABILITY("shared mutex") COvraSharedMutex
{
public:
    COvraSharedMutex() = default;
    COvraSharedMutex(const COvraSharedMutex&) = delete;
    COvraSharedMutex& operator=(const COvraSharedMutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    void lock_shared() ACQUIRE_SHARED() { m_mutex.lock_shared(); }
    void unlock_shared() RELEASE_SHARED() { m_mutex.unlock_shared(); }

private:
    std::shared_mutex m_mutex;
};

// Holds a COvraMutex for its scope (std::lock_guard's place); Unlock and
// Lock within the scope, and Native() for a condition variable's wait.
class SCOPED_CAPABILITY CLock
{
public:
    explicit CLock(COvraMutex& mutex) ACQUIRE(mutex) : m_lock(mutex.Native()) {}
    ~CLock() RELEASE() {}
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    void Unlock() RELEASE() { m_lock.unlock(); }
    void Lock() ACQUIRE() { m_lock.lock(); }
    std::unique_lock<std::mutex>& Native() { return m_lock; }

private:
    std::unique_lock<std::mutex> m_lock;
};

// Holds a COvraSharedMutex exclusively, or shared, for its scope.
class SCOPED_CAPABILITY CWriteLock
{
public:
    explicit CWriteLock(COvraSharedMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~CWriteLock() RELEASE() { m_mutex.unlock(); }
    CWriteLock(const CWriteLock&) = delete;
    CWriteLock& operator=(const CWriteLock&) = delete;

private:
    COvraSharedMutex& m_mutex;
};

class SCOPED_CAPABILITY CReadLock
{
public:
    explicit CReadLock(COvraSharedMutex& mutex) ACQUIRE_SHARED(mutex) : m_mutex(mutex) { m_mutex.lock_shared(); }
    ~CReadLock() RELEASE() { m_mutex.unlock_shared(); }
    CReadLock(const CReadLock&) = delete;
    CReadLock& operator=(const CReadLock&) = delete;

private:
    COvraSharedMutex& m_mutex;
};

} // namespace ovra
