// Running code that is not ours (module functions) so that a processor fault
// or an escaping C++ exception becomes a failure result instead of ending the
// program.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

// Why a guarded call failed.
struct GuardFailure {
    int Signal = 0;           // the signal that ended the call, or 0
    bool HasAddress = false;  // the system gave the faulting address
    std::uintptr_t Address = 0;
    bool HasInstruction = false;  // the instruction that faulted is known
    std::uintptr_t Instruction = 0;
    bool Threw = false;         // a C++ exception escaped
    std::string ExceptionText;  // its what(), when it was a std::exception

    // "signal SIGSEGV (segmentation fault) at address 0x10", "the exception
    // "bad value"", ...
    std::string Describe() const;
};

namespace guard_detail {
bool RunGuardedImpl(void (*call)(void *), void *context, GuardFailure *failure);
}

// Calls fn(). Returns true when it returned normally; false when it raised
// SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT (a stack overflow included: the
// handler runs on an alternate stack), or threw any C++ exception; failure,
// when given, then says which.
//
// The guard holds whatever earlier guarded code did to the signal state:
// before every call the handlers of those signals, their unblocking in this
// thread's signal mask and this thread's alternate stack are set again, and
// afterwards the thread's signal mask is put back as the caller had it.
// Outside a guarded call the signals keep their earlier handling. What fn did
// before the fault is not undone.
template <class F>
bool RunGuarded(F &&fn, GuardFailure *failure = nullptr) {
    auto call = [](void *ctx) { (*static_cast<std::remove_reference_t<F> *>(ctx))(); };
    return guard_detail::RunGuardedImpl(call, const_cast<void *>(static_cast<const void *>(&fn)), failure);
}

// "SIGSEGV (segmentation fault)" for a signal number.
std::string SignalDescription(int sig);
