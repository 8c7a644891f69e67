#include "FaultGuard.h"

#include <setjmp.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

sigjmp_buf *gJump = nullptr;  // the innermost guarded call
struct sigaction gPrevious[kSignalCount];

void EnsureAlternateStack() {
    static bool done = false;
    if (done) return;
    constexpr std::size_t kSize = 256 * 1024;
    stack_t st;
    std::memset(&st, 0, sizeof st);
    st.ss_sp = std::malloc(kSize);  // lives for the whole process
    if (!st.ss_sp) return;
    st.ss_size = kSize;
    if (sigaltstack(&st, nullptr) == 0) done = true;
}

void OnFault(int sig) {
    if (gJump) siglongjmp(*gJump, sig);
    signal(sig, SIG_DFL);
    raise(sig);
}

void InstallHandlers() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnFault;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK | SA_NODEFER;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &sa, &gPrevious[i]);
}

void RestoreHandlers() {
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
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
    EnsureAlternateStack();
    sigjmp_buf env;
    sigjmp_buf *outer = gJump;
    if (!outer) InstallHandlers();
    // volatile: read after a siglongjmp back into this frame.
    volatile bool ok = false;
    if (sigsetjmp(env, 1) == 0) {
        gJump = &env;
        ok = CallCatchingExceptions(call, context);
    } else {
        ok = false;
    }
    gJump = outer;
    if (!outer) RestoreHandlers();
    return ok;
}

}  // namespace guard_detail
