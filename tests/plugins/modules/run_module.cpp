// A test module whose functions record how they were called and misbehave
// on purpose, one way each.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "kartina_module.h"

namespace {

const char *const kNames[] = {"mark",    "dup",         "grow",     "replace",     "dup",   "nullwrite",
                              "divzero", "abort",       "overflow", "tenth",       "throw", "leavenull",
                              "foreign", "destroynull", "Функция",  "replacefault"};
constexpr int kCount = sizeof kNames / sizeof kNames[0];

KartinaPicture foreignPicture = {nullptr};

void Mark(int n, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c, KartinaPicture **p);

__attribute__((noinline)) int Recurse(int depth) {
    volatile char pad[512];
    pad[0] = char(depth);
    return Recurse(depth + 1) + pad[0];
}

}  // namespace

namespace {
// What the last marking call received (left, top, right, bottom, colour, n)
// goes to the file named by KARTINA_TEST_LAST: the module runs in a process
// of its own, so the test reads it there.
void Mark(int n, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c, KartinaPicture **p) {
    int64_t values[6] = {l, t, r, b, int64_t(c), n};
    if (const char *file = std::getenv("KARTINA_TEST_LAST")) {
        if (FILE *out = std::fopen(file, "wb")) {
            std::fwrite(values, sizeof values, 1, out);
            std::fclose(out);
        }
    }
    if (*p) (*p)->ops->set_pixel(*p, 0, 0, uint32_t(n));
}
}  // namespace

KARTINA_EXPORT uint32_t KARTINA_CALL Function_1(void) { return kCount; }
KARTINA_EXPORT const char *KARTINA_CALL Function_2(uint8_t n) {
    return n >= 1 && n <= kCount ? kNames[n - 1] : nullptr;
}

#define PROC(n)                                                                                            \
    KARTINA_EXPORT void KARTINA_CALL Procedure_##n(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c, \
                                                   KartinaPicture **p)

PROC(1) { Mark(1, l, t, r, b, c, p); }
PROC(2) { Mark(2, l, t, r, b, c, p); }
PROC(3) {
    Mark(3, l, t, r, b, c, p);
    (*p)->ops->resize(*p, 800, 600);
}
PROC(4) {
    Mark(4, l, t, r, b, c, p);
    KartinaPicture *fresh = (*p)->ops->create(5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) fresh->ops->set_pixel(fresh, x, y, 0x123456);
    (*p)->ops->destroy(*p);
    *p = fresh;
}
PROC(5) { Mark(5, l, t, r, b, c, p); }
PROC(6) {
    (*p)->ops->set_pixel(*p, 0, 0, 0x00ABCDEF);  // a change before the fault
    volatile int *volatile target = nullptr;
    *target = l;
}
PROC(7) {
    volatile int zero = 0;
    volatile int result = l / zero;
    (void)result;
}
PROC(8) { std::abort(); }
PROC(9) { Recurse(l); }
PROC(10) { Mark(10, l, t, r, b, c, p); }
PROC(11) { throw std::runtime_error("thrown by a module"); }
PROC(12) { *p = nullptr; }
PROC(13) { *p = &foreignPicture; }
PROC(14) {
    (*p)->ops->destroy(*p);
    *p = nullptr;
}
PROC(15) { Mark(15, l, t, r, b, c, p); }
PROC(16) {
    KartinaPicture *fresh = (*p)->ops->create(3, 3);
    fresh->ops->set_pixel(fresh, 0, 0, 0x00654321);
    (*p)->ops->destroy(*p);
    *p = fresh;
    throw std::runtime_error("fails after replacing the picture");
}
