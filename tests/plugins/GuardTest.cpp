// The fault guard outside module code: the result it gives, nesting, and
// that signals go back to their earlier handling afterwards.
#include <gtest/gtest.h>

#include <signal.h>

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
    bool outer = RunGuarded([&] {
        inner = RunGuarded([] { raise(SIGSEGV); });
    });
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
    EXPECT_EXIT(RunGuarded([] { std::thread([] { raise(SIGSEGV); }).join(); }),
                ::testing::KilledBySignal(SIGSEGV), "");
}
