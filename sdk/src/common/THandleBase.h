// Base of the library's small handle wrappers: a value that carries one
// untyped handle and nothing else.
#ifndef OVRA_THANDLEBASE_H
#define OVRA_THANDLEBASE_H

namespace ovra {

template <typename THandle>
class THandleBase
{
public:
    THandleBase() noexcept : m_handle() {}
    explicit THandleBase(THandle handle) noexcept : m_handle(handle) {}
    THandleBase(const THandleBase&) noexcept = default;
    THandleBase& operator=(const THandleBase&) noexcept = default;

    // Stores the handle; a wrapper may be pointed at another object at any time.
    virtual void SetHandle(THandle handle) { m_handle = handle; }

    THandle GetHandle() const noexcept { return m_handle; }

protected:
    // Wrappers are values: never deleted through this base, so no virtual destructor.
    ~THandleBase() = default;

    THandle m_handle;
};

} // namespace ovra

#endif
