// A reference to something callable, for parameters that only call it while the callee runs:
// a function pointer and the callable's address, so it needs neither the heap nor exceptions
// and compiles for the host and for 16-bit DOS alike. It must not outlive what it refers to.
// It takes a lambda or other function object, not a bare function.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace quillbox::platform {

template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && !std::is_function_v<std::remove_reference_t<F>> &&
             std::is_invocable_r_v<R, F&, Args...>)
  FunctionRef(F&& f)  // NOLINT(google-explicit-constructor): stands in for the callable itself
      : callable_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* c, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(c))(std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(callable_, std::forward<Args>(args)...); }

 private:
  void* callable_;
  R (*call_)(void*, Args...);
};

}  // namespace quillbox::platform
