// Running code that is not ours (module functions) so that a processor fault
// or an escaping C++ exception becomes a failure result instead of ending the
// program.
#pragma once

#include <utility>

namespace guard_detail {
bool RunGuardedImpl(void (*call)(void *), void *context);
}

// Calls fn(). Returns true when it returned normally; false when it raised
// SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT (a stack overflow included: the
// handler runs on an alternate stack), or threw any C++ exception. Outside a
// guarded call the signals keep their earlier handling. What fn did before the
// fault is not undone.
template <class F>
bool RunGuarded(F &&fn) {
    auto call = [](void *ctx) { (*static_cast<std::remove_reference_t<F> *>(ctx))(); };
    return guard_detail::RunGuardedImpl(call, const_cast<void *>(static_cast<const void *>(&fn)));
}
