/* A second module: it offers "mark" too, and a name without an export. */
#include "kartina_module.h"

KARTINA_EXPORT uint32_t KARTINA_CALL Function_1(void) { return 2; }
KARTINA_EXPORT const char *KARTINA_CALL Function_2(uint8_t n) { return n == 1 ? "mark" : "noexport"; }

KARTINA_EXPORT void KARTINA_CALL Procedure_1(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c,
                                             KartinaPicture **p) {
    (void)l, (void)t, (void)r, (void)b, (void)c;
    (*p)->ops->set_pixel(*p, 0, 0, 100);
}
