/* A test module whose functions misbehave, one way each: they fault, break
   the process's signal state, corrupt their heap, end their process, leave
   threads behind, keep handles, or never return. "ok" marks pixel (0, 0) with
   11 and is the function that must still work afterwards. Each function that
   touches the picture first writes 77 at (1, 0), to show that what it did
   before failing stays in the picture. */
#define _GNU_SOURCE
#include <locale.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "kartina_module.h"

/* Position is the contract: the name at index n - 1 belongs to Procedure_n, so "hang" at index 12
   runs PROC(13). Inserting a name anywhere but at the end shifts every later pairing. */
static const char *const kNames[] = {
    "ok",           "resethandlers", "ignoresignals", "blocksignals", "noaltstack", "ownhandler",    "nullwrite",
    "abort",        "overflow",      "exit",          "_exit",        "quick_exit", "hang",          "doublefree",
    "heapoverflow", "useafterfree",  "abortlocked",   "threadfault",  "faultlater", "writeslater",   "fork",
    "closestd",     "chdir",         "setlocale",     "setjump",      "longjump",   "keephandle",    "destroykept",
    "alloc20g",     "deadlock",      "killself",      "closechannel", "rowoverrun", "markthenfault", "sigterm",
    "stopself",     "sleepforever",  "slow"};
enum { kCount = sizeof kNames / sizeof kNames[0] };
static const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

KARTINA_EXPORT uint32_t KARTINA_CALL Function_1(void) { return kCount; }
/* Positions start at 1; 0 and anything above kCount give NULL. */
KARTINA_EXPORT const char *KARTINA_CALL Function_2(uint8_t n) { return n >= 1 && n <= kCount ? kNames[n - 1] : NULL; }

#define PROC(n)                                                                                            \
    KARTINA_EXPORT void KARTINA_CALL Procedure_##n(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c, \
                                                   KartinaPicture **p)
#define UNUSED (void)l, (void)t, (void)r, (void)b, (void)c, (void)p
#define MARK_BEFORE() (*p)->ops->set_pixel(*p, 1, 0, 77)

/* Signal dispositions belong to the whole process, so what is set here outlasts the call that set
   it. */
static void SetAll(void (*handler)(int)) {
    for (unsigned i = 0; i < sizeof kFaultSignals / sizeof kFaultSignals[0]; ++i) signal(kFaultSignals[i], handler);
}

/* The exit status names the signal: SIGSEGV, 11, gives 111. No atexit handlers run. */
static void EndAtOnce(int sig) { _exit(100 + sig); }

/* No depth ends this. The volatile pad, read after the inner call returns, keeps the compiler from
   turning the recursion into a loop, so each level uses stack. */
static int Recurse(int depth) {
    volatile char pad[512];
    pad[0] = (char)depth;
    return Recurse(depth + 1) + pad[0];
}

static void *FaultNow(void *arg) {
    (void)arg;
    volatile int *volatile target = NULL;
    *target = 1;
    return NULL;
}

static void *FaultSoon(void *arg) {
    (void)arg;
    /* The delay lets the procedure that started this thread return first, so the fault comes
       outside any call. */
    usleep(20 * 1000);
    return FaultNow(NULL);
}

/* Set by PROC(20) before it starts the thread, which goes on using them after the call has
   returned. */
static uint32_t *gRow;
static int32_t gRowWidth;
static void *WriteOn(void *arg) {
    (void)arg;
    for (;;) {
        for (int32_t x = 0; x < gRowWidth; ++x) gRow[x] = 0x00FF00FF;
        usleep(1000);
    }
    return NULL;
}

static void *Idle(void *arg) {
    (void)arg;
    for (;;) pause();
    return NULL;
}

/* Filled by PROC(25) and jumped to by PROC(26), so it must outlive a single call. */
static jmp_buf gJump;
static KartinaPicture *gKept;

PROC(1) {
    UNUSED;
    (*p)->ops->set_pixel(*p, 0, 0, 11);
}
PROC(2) {
    UNUSED;
    SetAll(SIG_DFL);
}
PROC(3) {
    UNUSED;
    SetAll(SIG_IGN);
}
PROC(4) {
    UNUSED;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGSEGV);
    sigaddset(&set, SIGABRT);
    /* The mask stays changed after the return. On Linux a fault whose signal is blocked ends the
       process without running its handler. */
    sigprocmask(SIG_BLOCK, &set, NULL);
}
PROC(5) {
    UNUSED;
    stack_t off;
    memset(&off, 0, sizeof off);
    /* Without an alternate stack, a handler has nowhere to run once the normal stack is exhausted. */
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, NULL);
}
PROC(6) {
    UNUSED;
    SetAll(EndAtOnce);
}
PROC(7) {
    UNUSED;
    MARK_BEFORE();
    FaultNow(NULL);
}
PROC(8) {
    UNUSED;
    MARK_BEFORE();
    abort();
}
PROC(9) {
    UNUSED;
    MARK_BEFORE();
    Recurse(l);
}
PROC(10) {
    UNUSED;
    MARK_BEFORE();
    /* exit runs the atexit handlers, _exit in PROC(11) skips them, and quick_exit in PROC(12) runs
       only those of at_quick_exit. All three report status 0, the same as a normal end. */
    exit(0);
}
PROC(11) {
    UNUSED;
    MARK_BEFORE();
    _exit(0);
}
PROC(12) {
    UNUSED;
    MARK_BEFORE();
    quick_exit(0);
}
PROC(13) {
    UNUSED;
    MARK_BEFORE();
    for (;;) {}
}
PROC(14) {
    UNUSED;
    MARK_BEFORE();
    char *volatile block = malloc(64);
    free(block);
    free(block);
}
PROC(15) {
    UNUSED;
    MARK_BEFORE();
    char *volatile block = malloc(24);
    /* Writes 4096 bytes into a block of 24, over the heap's own records; the calls after it give
       the allocator a chance to notice. */
    memset(block, 0x41, 4096);
    free(block);
    free(malloc(100));
}
PROC(16) {
    UNUSED;
    MARK_BEFORE();
    /* Large enough to be a mapping of its own: freeing it unmaps it. */
    size_t size = 1 << 22;
    char *volatile block = malloc(size);
    memset(block, 1, size);
    free(block);
    block[size / 2] = 2;
}
PROC(17) {
    UNUSED;
    MARK_BEFORE();
    /* A second thread makes the heap take its lock; with the cache of small
       blocks full, a double free is found while the lock is held. */
    pthread_t thread;
    pthread_create(&thread, NULL, Idle, NULL);
    void *blocks[8];
    for (int i = 0; i < 8; ++i) blocks[i] = malloc(0x200);
    /* Keeps the eighth block from bordering the free top of the heap and merging into it when
       freed. */
    void *volatile guard = malloc(0x200);
    /* glibc's per-thread cache holds seven blocks of a size by default, so these fill it and the
       eighth goes to the shared heap. */
    for (int i = 0; i < 7; ++i) free(blocks[i]);
    free(blocks[7]);
    free(blocks[7]);
    (void)guard;
}
PROC(18) {
    UNUSED;
    MARK_BEFORE();
    pthread_t thread;
    pthread_create(&thread, NULL, FaultNow, NULL);
    /* Waiting keeps this call open while the fault strikes on a thread other than the caller's. */
    pthread_join(thread, NULL);
}
PROC(19) {
    UNUSED;
    pthread_t thread;
    pthread_create(&thread, NULL, FaultSoon, NULL);
    pthread_detach(thread);
    (*p)->ops->set_pixel(*p, 0, 0, 19);
}
PROC(20) {
    UNUSED;
    gRow = (*p)->ops->row(*p, 0);
    gRowWidth = (*p)->ops->width(*p);
    pthread_t thread;
    pthread_create(&thread, NULL, WriteOn, NULL);
    pthread_detach(thread);
    /* Time for the writer to make some passes before the call returns. */
    usleep(5000);
}
PROC(21) {
    UNUSED;
    (*p)->ops->set_pixel(*p, 0, 0, 21);
    if (fork() == 0) usleep(20 * 1000); /* the child returns too, a little later */
}
PROC(22) {
    UNUSED;
    close(0);
    close(1);
    close(2);
    (*p)->ops->set_pixel(*p, 0, 0, 22);
}
PROC(23) {
    UNUSED;
    if (chdir("/") != 0) abort();
    (*p)->ops->set_pixel(*p, 0, 0, 23);
}
PROC(24) {
    UNUSED;
    setlocale(LC_ALL, "C.UTF-8");
    setlocale(LC_NUMERIC, "C");
    (*p)->ops->set_pixel(*p, 0, 0, 24);
}
PROC(25) {
    UNUSED;
    /* The first pass gets 0 and marks the picture. A later longjmp arrives here with 1, when the
       frame that called setjmp has already returned. */
    if (setjmp(gJump) != 0) return;
    (*p)->ops->set_pixel(*p, 0, 0, 25);
}
PROC(26) {
    UNUSED;
    MARK_BEFORE();
    longjmp(gJump, 1);
}
PROC(27) {
    UNUSED;
    gKept = *p;
    (*p)->ops->set_pixel(*p, 0, 0, 27);
}
PROC(28) {
    UNUSED;
    /* The handle of an earlier call: every operation refuses it. */
    (*p)->ops->destroy(gKept);
    (*p)->ops->set_pixel(gKept, 0, 0, 99);
    (*p)->ops->set_pixel(*p, 0, 0, 28);
}
PROC(29) {
    UNUSED;
    MARK_BEFORE();
    size_t size = (size_t)20 << 30;
    char *block = malloc(size);
    if (!block) abort();
    /* One byte per 4096-byte page makes the system supply real memory; malloc alone may only
       reserve addresses. */
    for (size_t i = 0; i < size; i += 4096) block[i] = 1;
    free(block);
}
PROC(30) {
    UNUSED;
    MARK_BEFORE();
    static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&lock);
    /* A default mutex does not recognise its owner, so the thread waits for itself. */
    pthread_mutex_lock(&lock);
}
PROC(31) {
    UNUSED;
    MARK_BEFORE();
    kill(getpid(), SIGKILL);
}
PROC(32) {
    UNUSED;
    MARK_BEFORE();
    close(3);
}
PROC(33) {
    UNUSED;
    MARK_BEFORE();
    int32_t w = (*p)->ops->width(*p), h = (*p)->ops->height(*p);
    uint32_t *last = (*p)->ops->row(*p, h - 1);
    /* Runs 4096 pixels, or 16 KiB, beyond the width of the last row. */
    for (int32_t x = 0; x < w + 4096; ++x) last[x] = 0;
}
PROC(34) {
    UNUSED;
    (*p)->ops->set_pixel(*p, 0, 0, 0x00ABCDEF);
    FaultNow(NULL);
}
PROC(35) {
    UNUSED;
    MARK_BEFORE();
    raise(SIGTERM);
}
PROC(36) {
    UNUSED;
    MARK_BEFORE();
    /* SIGSTOP cannot be caught or ignored: the process neither ends nor proceeds until it is
       continued. */
    raise(SIGSTOP);
}
PROC(37) {
    UNUSED;
    MARK_BEFORE();
    /* Waits without using the processor, unlike PROC(13); the loop resumes the wait after a
       handled signal. */
    for (;;) pause();
}
PROC(38) {
    UNUSED;
    /* Slow but successful: the mark appears after 2.6 seconds. */
    usleep(2600 * 1000);
    (*p)->ops->set_pixel(*p, 0, 0, 38);
}
