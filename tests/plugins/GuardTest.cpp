// The fault guard outside module code: the result it gives, nesting, and
// that signals go back to their earlier handling afterwards.
#include <gtest/gtest.h>

#include <signal.h>

#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/system/FaultGuard.h"

TEST(FaultGuard, NormalReturnAndExceptions) {
    int ran = 0;
    EXPECT_TRUE(RunGuarded([&] { ++ran; }));
    EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("x"); }));
    EXPECT_FALSE(RunGuarded([] { throw 42; }));
    EXPECT_EQ(ran, 1);
}

TEST(FaultGuard, NestedGuardsEachCatchTheirOwnFault) {
    bool inner = true;
    bool outer = RunGuarded([&] { inner = RunGuarded([] { raise(SIGSEGV); }); });
    EXPECT_FALSE(inner);
    EXPECT_TRUE(outer);
}

TEST(FaultGuardDeathTest, OutsideAGuardAFaultStillEndsTheProgram) {
    RunGuarded([] { raise(SIGFPE); });
    EXPECT_EXIT(raise(SIGSEGV), ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(std::abort(), ::testing::KilledBySignal(SIGABRT), "");
}

// The guard belongs to the thread that runs the guarded call: a fault on any
// other thread meanwhile is not caught there and ends the program as usual.
TEST(FaultGuardDeathTest, AFaultOnAnotherThreadDuringAGuardedCallEndsTheProgram) {
    EXPECT_EXIT(RunGuarded([] { std::thread([] { raise(SIGSEGV); }).join(); }), ::testing::KilledBySignal(SIGSEGV), "");
}

namespace {

__attribute__((noinline, optimize("O0"))) int Recurse(int depth) {
    volatile char pad[512];
    pad[0] = char(depth);
    if (depth < 0) return 0;  // never: the stack runs out first
    return Recurse(depth + 1) + pad[0];
}

struct FailureCase {
    const char *what;
    void (*fail)();
    const char *description;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.what; }

class GuardFailureText : public ::testing::TestWithParam<FailureCase> {};

TEST_P(GuardFailureText, SaysWhatEndedTheCall) {
    GuardFailure failure;
    EXPECT_FALSE(RunGuarded(GetParam().fail, &failure));
    EXPECT_EQ(failure.Describe(), GetParam().description);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuardFailureText,
    ::testing::Values(FailureCase{"write_at_0x10",
                                  [] {
                                      volatile int *volatile target =
                                          reinterpret_cast<volatile int *>(std::uintptr_t(0x10));
                                      *target = 1;
                                  },
                                  "signal SIGSEGV (Segmentation fault) at address 0x10"},
                      // Sent, not raised by a fault: the system gives no address.
                      FailureCase{"raised", [] { raise(SIGSEGV); }, "signal SIGSEGV (Segmentation fault)"},
                      FailureCase{"abort", [] { std::abort(); }, "signal SIGABRT (Aborted)"},
                      FailureCase{"std_exception", [] { throw std::runtime_error("bad value"); },
                                  "the exception \"bad value\""},
                      FailureCase{"other_exception", [] { throw 42; }, "an exception that is not a std::exception"}),
    [](const auto &info) { return std::string(info.param.what); });

// Each thread has its own alternate stack: two stack overflows at once are
// both caught.
TEST(FaultGuard, StackOverflowsOnTwoThreadsAtOnceAreBothCaught) {
    bool caught[2] = {false, false};
    std::thread a([&] { caught[0] = !RunGuarded([] { Recurse(0); }); });
    std::thread b([&] { caught[1] = !RunGuarded([] { Recurse(0); }); });
    a.join();
    b.join();
    EXPECT_TRUE(caught[0]);
    EXPECT_TRUE(caught[1]);
}

// A guarded call gives the caller's signal mask back, whatever the code
// blocked or unblocked.
TEST(FaultGuard, TheCallersSignalMaskComesBack) {
    sigset_t blocked, before, after;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    RunGuarded([] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
    });
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (int sig = 1; sig < 32; ++sig) EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << sig;
    pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
}

}  // namespace
