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
//
// Every lock carries its level and name (LockLevels.h): the analysis checks
// the order of the locks of one class (ACQUIRED_AFTER), the levels check the
// order between all of them at run time in the debug and sanitizer builds.
// Take the locks only through these types (CLock, CLockPair, CWriteLock,
// CReadLock, CRecursiveLock), which both the analysis and the levels see.
#pragma once

#include "LockLevels.h"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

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

// A std::mutex the analysis knows as a lock, with its level.
class CAPABILITY("mutex") COvraMutex
{
public:
    COvraMutex(ELockLevel level, const char* name) : m_order(level, name) {}
    COvraMutex(const COvraMutex&) = delete;
    COvraMutex& operator=(const COvraMutex&) = delete;

    void lock() ACQUIRE() { m_order.Take(this, m_mutex); }
    void unlock() RELEASE() { m_order.Give(this, m_mutex); }
    bool try_lock() TRY_ACQUIRE(true) { return m_order.Try(this, m_mutex); }
    // For CLock's condition-variable waits; the analysis and the levels do
    // not see through it, so take the lock only through CLock.
    std::mutex& Native() { return m_mutex; }
    const CLockOrder& Order() const { return m_order; }

private:
    std::mutex m_mutex;
    const CLockOrder m_order;
};

// A std::shared_mutex the analysis knows as a lock, with its level (shared
// or exclusive, a take is checked the same way).
class CAPABILITY("shared mutex") COvraSharedMutex
{
public:
    COvraSharedMutex(ELockLevel level, const char* name) : m_order(level, name) {}
    COvraSharedMutex(const COvraSharedMutex&) = delete;
    COvraSharedMutex& operator=(const COvraSharedMutex&) = delete;

    void lock() ACQUIRE() { m_order.Take(this, m_mutex); }
    void unlock() RELEASE() { m_order.Give(this, m_mutex); }
    void lock_shared() ACQUIRE_SHARED()
    {
        m_order.BeforeTake(this);
        m_mutex.lock_shared();
        m_order.Taken(this);
    }
    void unlock_shared() RELEASE_SHARED()
    {
        m_order.Released(this);
        m_mutex.unlock_shared();
    }
    const CLockOrder& Order() const { return m_order; }

private:
    std::shared_mutex m_mutex;
    const CLockOrder m_order;
};

// A std::recursive_mutex the analysis knows as a lock, with its level: the
// thread that holds it may take it again (and only it; a take of any other
// lock of its level or above is refused as for every lock).
class CAPABILITY("mutex") COvraRecursiveMutex
{
public:
    COvraRecursiveMutex(ELockLevel level, const char* name) : m_order(level, name) {}
    COvraRecursiveMutex(const COvraRecursiveMutex&) = delete;
    COvraRecursiveMutex& operator=(const COvraRecursiveMutex&) = delete;

    void lock() ACQUIRE() { m_order.Take(this, m_mutex, true); }
    void unlock() RELEASE() { m_order.Give(this, m_mutex); }
    bool try_lock() TRY_ACQUIRE(true) { return m_order.Try(this, m_mutex); }
    const CLockOrder& Order() const { return m_order; }

private:
    std::recursive_mutex m_mutex;
    const CLockOrder m_order;
};

// A std::shared_ptr that PT_GUARDED_BY can name, so that what it points to is
// checked as well as the pointer. Clang 14 refuses the annotation on a
// std::shared_ptr itself: it looks for operator* and operator-> only in the
// pointer's class and its direct bases, and libstdc++ declares them further
// up. A copy taken out of it (Shared, Take) is no longer checked.
template <class T>
class TSharedPtr
{
public:
    TSharedPtr() = default;
    TSharedPtr& operator=(std::shared_ptr<T> pointer)
    {
        m_pointer = std::move(pointer);
        return *this;
    }
    T& operator*() const { return *m_pointer; }
    T* operator->() const { return m_pointer.get(); }
    explicit operator bool() const { return static_cast<bool>(m_pointer); }
    const std::shared_ptr<T>& Shared() const { return m_pointer; }
    // Leaves it empty.
    std::shared_ptr<T> Take() { return std::move(m_pointer); }
    void reset() { m_pointer.reset(); }

private:
    std::shared_ptr<T> m_pointer;
};

// Holds a COvraMutex for its scope (std::lock_guard's place); Unlock and
// Lock within the scope, and Native() for a condition variable's wait.
class SCOPED_CAPABILITY CLock
{
public:
    explicit CLock(COvraMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex), m_lock(mutex.Native(), std::defer_lock)
    {
        Take();
    }
    ~CLock() RELEASE()
    {
        if (m_lock.owns_lock())
            m_mutex.Order().Released(&m_mutex);
    }
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    void Unlock() RELEASE()
    {
        m_mutex.Order().Released(&m_mutex);
        m_lock.unlock();
    }
    void Lock() ACQUIRE() { Take(); }
    // Gives the lock back for a while and takes it again where the analysis
    // is to see it held throughout (nothing in between touches what it
    // guards); the levels see the release and the take.
    void UnlockUnseen()
    {
        m_mutex.Order().Released(&m_mutex);
        m_lock.unlock();
    }
    void LockUnseen() { Take(); }
    std::unique_lock<std::mutex>& Native() { return m_lock; }

private:
    void Take()
    {
        m_mutex.Order().BeforeTake(&m_mutex);
        m_lock.lock();
        m_mutex.Order().Taken(&m_mutex);
    }

    COvraMutex& m_mutex;
    std::unique_lock<std::mutex> m_lock;
};

// Holds two COvraMutex for its scope, taken in the order given (the outer
// first) and given back the other way round: std::scoped_lock's place for a
// pair whose order is fixed.
class SCOPED_CAPABILITY CLockPair
{
public:
    CLockPair(COvraMutex& outer, COvraMutex& inner) ACQUIRE(outer, inner) : m_outer(outer), m_inner(inner)
    {
        m_outer.lock();
        m_inner.lock();
    }
    ~CLockPair() RELEASE()
    {
        m_inner.unlock();
        m_outer.unlock();
    }
    CLockPair(const CLockPair&) = delete;
    CLockPair& operator=(const CLockPair&) = delete;

private:
    COvraMutex& m_outer;
    COvraMutex& m_inner;
};

// Holds a COvraRecursiveMutex for its scope.
class SCOPED_CAPABILITY CRecursiveLock
{
public:
    explicit CRecursiveLock(COvraRecursiveMutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~CRecursiveLock() RELEASE() { m_mutex.unlock(); }
    CRecursiveLock(const CRecursiveLock&) = delete;
    CRecursiveLock& operator=(const CRecursiveLock&) = delete;

private:
    COvraRecursiveMutex& m_mutex;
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
