/* A test module that works on a picture through row(): one function that
   writes every pixel as it should, and some that write one row past the end
   of a picture, the common bug the host's guard page must catch. */
#include "kartina_module.h"

static const char *const kNames[] = {"rowfill", "pastend", "pastendsmall", "pastendmade", "rowfillresized"};
#define COUNT ((uint32_t)(sizeof kNames / sizeof kNames[0]))

KARTINA_EXPORT uint32_t KARTINA_CALL Function_1(void) { return COUNT; }
KARTINA_EXPORT const char *KARTINA_CALL Function_2(uint8_t n) { return n >= 1 && n <= COUNT ? kNames[n - 1] : 0; }

static void FillRows(KartinaPicture *p, uint32_t colour) {
    int32_t w = p->ops->width(p), h = p->ops->height(p);
    for (int32_t y = 0; y < h; ++y) {
        uint32_t *row = p->ops->row(p, y);
        for (int32_t x = 0; x < w; ++x) row[x] = colour;
    }
}

/* Takes the last row's pointer and writes the row after it, as a loop that
   runs to y <= height would. */
static void WriteRowAfterLast(KartinaPicture *p) {
    int32_t w = p->ops->width(p), h = p->ops->height(p);
    volatile uint32_t *past = p->ops->row(p, h - 1) + w;
    for (int32_t x = 0; x < w; ++x) past[x] = 0x00010203;
}

#define PROC(n)                                                                                            \
    KARTINA_EXPORT void KARTINA_CALL Procedure_##n(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c, \
                                                   KartinaPicture **p)

PROC(1) {
    (void)l, (void)t, (void)r, (void)b, (void)c;
    FillRows(*p, 0x00112233);
}
PROC(2) {
    (void)l, (void)t, (void)r, (void)b, (void)c;
    WriteRowAfterLast(*p);
}
/* A picture of one pixel: the overrun is a single pixel. */
PROC(3) {
    (void)l, (void)t, (void)r, (void)b, (void)c;
    (*p)->ops->resize(*p, 1, 1);
    WriteRowAfterLast(*p);
}
/* A picture the module makes itself, put in place of the old one (so the
   host takes it when the run fails and nothing is left behind). */
PROC(4) {
    (void)l, (void)t, (void)r, (void)b, (void)c;
    KartinaPicture *made = (*p)->ops->create(37, 5);
    FillRows(made, 0x00FF00FF);
    (*p)->ops->destroy(*p);
    *p = made;
    WriteRowAfterLast(made);
}
PROC(5) {
    (void)l, (void)t, (void)r, (void)b, (void)c;
    (*p)->ops->resize(*p, 3000, 2000);
    FillRows(*p, 0x00112233);
}
