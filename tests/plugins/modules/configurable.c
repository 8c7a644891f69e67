/* A test module whose behaviour is chosen when it is built:
   COUNT          what Function_1 returns
   NAME_PREFIX    names are NAME_PREFIX "1", NAME_PREFIX "2", ...
   NO_FUNCTION_1  leave out Function_1
   NO_FUNCTION_2  leave out Function_2
   NULL_NAME      Function_2 returns NULL for this n
   FAULT_NAME     Function_2 crashes for this n
   LONG_NAME      name 1 is 300 characters long
   CRASH_ON_LOAD  the library's start-up code crashes
   PAINTS         Procedure_1 paints pixel (0, 0) in the colour it is given */
#define _GNU_SOURCE /* program_invocation_short_name */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "kartina_module.h"

#ifndef COUNT
#define COUNT 1
#endif
#ifndef NAME_PREFIX
#define NAME_PREFIX "name"
#endif

#ifdef CRASH_ON_LOAD
__attribute__((constructor)) static void crash_while_loading(void) {
    volatile int *volatile p = NULL; /* volatile both ways: the compiler keeps the store */
    *p = 1;
}
#endif

#ifdef EXIT_ON_LOAD
__attribute__((constructor)) static void exit_while_loading(void) { exit(0); }
#endif

#ifdef EXIT_OUTSIDE_PROBE
__attribute__((constructor)) static void exit_in_the_program(void) {
    if (strcmp(program_invocation_short_name, "kartina-worker") != 0) exit(0);
}
#endif

#ifdef WRITE_FD3_ON_LOAD
#include <unistd.h>
__attribute__((constructor)) static void write_while_loading(void) {
    static const char noise[] = "a module's own words";
    if (write(3, noise, sizeof noise) < 0) return;
}
#endif

#ifdef HANG_ON_LOAD
__attribute__((constructor)) static void hang_while_loading(void) {
    for (;;) pause();
}
#endif

#ifdef UNDEFINED
extern uint32_t kartina_nowhere_defined;
#endif

#ifndef NO_FUNCTION_1
KARTINA_EXPORT uint32_t KARTINA_CALL Function_1(void) {
#ifdef UNDEFINED
    return kartina_nowhere_defined;
#else
    return COUNT;
#endif
}
#endif

#ifndef NO_FUNCTION_2
KARTINA_EXPORT const char *KARTINA_CALL Function_2(uint8_t n) {
    static char name[400];
#ifdef NULL_NAME
    if (n == NULL_NAME) return NULL;
#endif
#ifdef FAULT_NAME
    if (n == FAULT_NAME) {
        volatile char *volatile p = NULL;
        return (const char *)(size_t)*p;
    }
#endif
#ifdef LONG_NAME
    if (n == 1) {
        memset(name, 'a', 300);
        name[300] = 0;
        return name;
    }
#endif
    snprintf(name, sizeof name, "%s%u", NAME_PREFIX, (unsigned)n);
    return name;
}
#endif

#ifdef PAINTS
KARTINA_EXPORT void KARTINA_CALL Procedure_1(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color,
                                             KartinaPicture **picture) {
    (void)left, (void)top, (void)right, (void)bottom;
    (*picture)->ops->set_pixel(*picture, 0, 0, color);
}
#endif
