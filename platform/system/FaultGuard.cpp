#include "platform/system/FaultGuard.h"

#include <setjmp.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// The innermost guarded call of this thread, or none: a fault on another
// thread must not jump onto this thread's stack.
thread_local sigjmp_buf *gJump = nullptr;
struct sigaction gPrevious[kSignalCount];

int IndexOf(int sig) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig) return i;
    return -1;
}

// Inside a guarded call: back to the guard. Outside one: the signal gets the
// handling it had before ours (the default: the program ends), as if we had
// never been installed.
void OnFault(int sig) {
    if (gJump) siglongjmp(*gJump, sig);
    int i = IndexOf(sig);
    sigaction(sig, &gPrevious[i], nullptr);
    raise(sig);
}

// Installed once, on the first guarded call, so a call costs no system calls.
// SA_NODEFER keeps the signal mask as it was, so the jump back needs no mask
// restore; SA_ONSTACK lets a stack overflow be caught.
void InstallOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    alignas(64) static char alternateStack[256 * 1024];
    stack_t st;
    std::memset(&st, 0, sizeof st);
    st.ss_sp = alternateStack;
    st.ss_size = sizeof alternateStack;
    sigaltstack(&st, nullptr);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnFault;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK | SA_NODEFER;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &sa, &gPrevious[i]);
}

bool CallCatchingExceptions(void (*call)(void *), void *context) {
    try {
        call(context);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

namespace guard_detail {

bool RunGuardedImpl(void (*call)(void *), void *context) {
    InstallOnce();
    sigjmp_buf env;
    sigjmp_buf *outer = gJump;
    // volatile: read after a jump back into this frame.
    volatile bool ok = false;
    if (sigsetjmp(env, 0) == 0) {
        gJump = &env;
        ok = CallCatchingExceptions(call, context);
    }
    gJump = outer;
    return ok;
}

}  // namespace guard_detail
