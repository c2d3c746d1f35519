// TFunctionRef: a call to a callable that lives elsewhere, for code that
// calls it only while the callable surely exists (before the function that
// received it returns). Unlike std::function it never copies the callable and
// never allocates, so a lambda with many captures costs nothing to pass on.
// It must not be kept beyond that call: it holds the callable's address.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace ovra {

template <typename Signature>
class TFunctionRef;

template <typename R, typename... Args>
class TFunctionRef<R(Args...)>
{
public:
    TFunctionRef() = default;

    template <typename F, typename = std::enable_if_t<!std::is_same<std::decay_t<F>, TFunctionRef>::value &&
                                                      std::is_invocable_r<R, F&, Args...>::value>>
    TFunctionRef(F&& callable) noexcept // NOLINT: converts like std::function
        : m_callable(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          m_call([](void* target, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(target))(std::forward<Args>(args)...);
          })
    {}

    explicit operator bool() const noexcept { return m_call != nullptr; }

    R operator()(Args... args) const { return m_call(m_callable, std::forward<Args>(args)...); }

private:
    void* m_callable = nullptr;
    R (*m_call)(void*, Args...) = nullptr;
};

} // namespace ovra
