#include "platform/system/FaultGuard.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// The innermost guarded call of this thread, or none: a fault on another
// thread must not jump onto this thread's stack.
thread_local sigjmp_buf *gJump = nullptr;
// What the handler saw, for the guard of this thread to report.
thread_local GuardFailure *gFault = nullptr;
struct sigaction gPrevious[kSignalCount];
struct sigaction gOurs;
sigset_t gGuardedSet;

int IndexOf(int sig) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig) return i;
    return -1;
}

// Inside a guarded call: back to the guard. Outside one: the signal gets the
// handling it had before ours (the default: the program ends), as if we had
// never been installed.
std::uintptr_t InstructionOf(void *context) {
    if (!context) return 0;
    const auto *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
    return std::uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return std::uintptr_t(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return std::uintptr_t(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void OnFault(int sig, siginfo_t *info, void *context) {
    if (gJump) {
        if (gFault) {
            gFault->Signal = sig;
            // si_code > 0: the kernel raised it for a fault, and si_addr is
            // the faulting address; a signal sent by kill() or raise() has none.
            gFault->HasAddress = sig != SIGABRT && info && info->si_code > 0;
            gFault->Address = gFault->HasAddress ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
            gFault->Instruction = InstructionOf(context);
            gFault->HasInstruction = gFault->Instruction != 0;
        }
        siglongjmp(*gJump, sig);
    }
    int i = IndexOf(sig);
    sigaction(sig, &gPrevious[i], nullptr);
    raise(sig);
}

// The handlers are installed on the first guarded call, keeping what was
// there before for faults outside a guarded call. SA_NODEFER keeps the signal
// mask as it was, so the jump back needs no mask restore; SA_ONSTACK lets a
// stack overflow be caught.
void InstallOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::memset(&gOurs, 0, sizeof gOurs);
        gOurs.sa_sigaction = OnFault;
        sigemptyset(&gOurs.sa_mask);
        gOurs.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&gGuardedSet);
        for (int i = 0; i < kSignalCount; ++i) {
            sigaction(kSignals[i], &gOurs, &gPrevious[i]);
            sigaddset(&gGuardedSet, kSignals[i]);
        }
    });
}

// Each thread that runs guarded code has an alternate stack of its own, so
// two threads overflowing their stacks at once do not share one.
class AlternateStack {
public:
    static constexpr std::size_t kSize = 256 * 1024;
    AlternateStack() {
        void *memory = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        memory_ = memory == MAP_FAILED ? nullptr : memory;
    }
    ~AlternateStack() {
        if (!memory_) return;
        stack_t off;
        std::memset(&off, 0, sizeof off);
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory_, kSize);
    }
    void Select() const {
        if (!memory_) return;
        stack_t st;
        std::memset(&st, 0, sizeof st);
        st.ss_sp = memory_;
        st.ss_size = kSize;
        sigaltstack(&st, nullptr);
    }

private:
    void *memory_ = nullptr;
};

// Guarded code may have changed any of it: set again what the guard needs.
// A check would cost the same system calls as the setting.
void ArmGuard(sigset_t *callerMask) {
    for (int sig : kSignals) sigaction(sig, &gOurs, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &gGuardedSet, callerMask);
    thread_local AlternateStack alternateStack;
    alternateStack.Select();
}

bool CallCatchingExceptions(void (*call)(void *), void *context, GuardFailure *failure) {
    try {
        call(context);
        return true;
    } catch (const std::exception &e) {
        if (failure) {
            failure->Threw = true;
            failure->ExceptionText = e.what();
        }
    } catch (...) {
        if (failure) failure->Threw = true;
    }
    return false;
}

}  // namespace

namespace guard_detail {

bool RunGuardedImpl(void (*call)(void *), void *context, GuardFailure *failure) {
    InstallOnce();
    sigset_t callerMask;
    ArmGuard(&callerMask);
    if (failure) *failure = GuardFailure{};
    sigjmp_buf env;
    sigjmp_buf *outerJump = gJump;
    GuardFailure *outerFault = gFault;
    // volatile: read after a jump back into this frame.
    volatile bool ok = false;
    if (sigsetjmp(env, 0) == 0) {
        gJump = &env;
        gFault = failure;
        ok = CallCatchingExceptions(call, context, failure);
    }
    gJump = outerJump;
    gFault = outerFault;
    pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
    return ok;
}

}  // namespace guard_detail

std::string SignalDescription(int sig) {
    const char *abbreviation = sigabbrev_np(sig);
    const char *text = sigdescr_np(sig);
    std::string name = abbreviation ? std::string("SIG") + abbreviation : std::to_string(sig);
    return text ? name + " (" + text + ")" : name;
}

std::string GuardFailure::Describe() const {
    if (Signal != 0) {
        std::string text = "signal " + SignalDescription(Signal);
        if (HasAddress) {
            char address[32];
            std::snprintf(address, sizeof address, "%#zx", std::size_t(Address));
            text += std::string(" at address ") + (Address == 0 ? "0x0" : address);
        }
        return text;
    }
    if (Threw)
        return ExceptionText.empty() ? "an exception that is not a std::exception"
                                     : "the exception \"" + ExceptionText + "\"";
    return "no failure";
}
