/* A test module whose functions leave the process's signal state broken,
   fault, end the program or never return, one way each. */
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kartina_module.h"

static const char *const kNames[] = {"resethandlers", "ignoresignals", "blocksignals", "noaltstack",
                                     "ownhandler",    "nullwrite",     "abort",        "overflow",
                                     "exit",          "hang",          "ok"};
enum { kCount = sizeof kNames / sizeof kNames[0] };
static const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

/* The test sets this to let "hang" return. */
KARTINA_EXPORT volatile int kartina_test_release = 0;

KARTINA_EXPORT uint32_t KARTINA_CALL Function_1(void) { return kCount; }
KARTINA_EXPORT const char *KARTINA_CALL Function_2(uint8_t n) { return n >= 1 && n <= kCount ? kNames[n - 1] : NULL; }

#define PROC(n)                                                                                                  \
    KARTINA_EXPORT void KARTINA_CALL Procedure_##n(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c, \
                                                   KartinaPicture **p)
#define UNUSED (void)l, (void)t, (void)r, (void)b, (void)c, (void)p

static void SetAll(void (*handler)(int)) {
    for (unsigned i = 0; i < sizeof kFaultSignals / sizeof kFaultSignals[0]; ++i) signal(kFaultSignals[i], handler);
}

static void EndAtOnce(int sig) { _exit(100 + sig); }

static int Recurse(int depth) {
    volatile char pad[512];
    pad[0] = (char)depth;
    return Recurse(depth + 1) + pad[0];
}

PROC(1) { UNUSED; SetAll(SIG_DFL); }
PROC(2) { UNUSED; SetAll(SIG_IGN); }
PROC(3) {
    UNUSED;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGSEGV);
    sigaddset(&set, SIGABRT);
    sigprocmask(SIG_BLOCK, &set, NULL);
}
PROC(4) {
    UNUSED;
    stack_t off;
    memset(&off, 0, sizeof off);
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, NULL);
}
PROC(5) { UNUSED; SetAll(EndAtOnce); }
PROC(6) {
    UNUSED;
    volatile int *volatile target = NULL;
    *target = l;
}
PROC(7) { UNUSED; abort(); }
PROC(8) { UNUSED; Recurse(l); }
PROC(9) { UNUSED; exit(0); }
PROC(10) {
    UNUSED;
    while (!kartina_test_release) usleep(10 * 1000);
}
PROC(11) { UNUSED; (*p)->ops->set_pixel(*p, 0, 0, 11); }
