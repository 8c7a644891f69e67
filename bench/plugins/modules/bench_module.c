/* A module for timing the host's part of a call. Built twice: with NAMES=64
   it lists 64 names that no benchmark asks for (a full table of them lies
   before the module that answers); without, it offers "nothing", a function
   that returns at once. */
#include <stdio.h>

#include "kartina_module.h"

#ifdef NAMES
KARTINA_EXPORT uint32_t KARTINA_CALL Function_1(void) { return NAMES; }
KARTINA_EXPORT const char *KARTINA_CALL Function_2(uint8_t n) {
    static char name[32];
    snprintf(name, sizeof name, "unused%u", (unsigned)n);
    return name;
}
#else
KARTINA_EXPORT uint32_t KARTINA_CALL Function_1(void) { return 1; }
KARTINA_EXPORT const char *KARTINA_CALL Function_2(uint8_t n) { return n == 1 ? "nothing" : 0; }
KARTINA_EXPORT void KARTINA_CALL Procedure_1(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c,
                                             KartinaPicture **p) {
    (void)l, (void)t, (void)r, (void)b, (void)c, (void)p;
}
#endif
