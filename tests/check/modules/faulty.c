/* A module with one fault chosen when it is built; without a choice it is a
   correct two-function module ("Проверка 1", "Проверка 2") that inverts the
   selection.
   UNDEFINED_SYMBOL  calls a function that no library defines
   NO_PROCEDURE_2    offers two functions but exports only Procedure_1
   MISSPELLED        exports Procedure1 instead of Procedure_1
   CRASH             Procedure_1 writes through NULL
   HANG              Procedure_1 never returns
   OVERRUN           Procedure_1 takes the right edge as inclusive without
                     clipping it, so the whole-picture selection writes one
                     pixel past the end of each row
   UNDERRUN          Procedure_1 starts each row one pixel early, at left - 1,
                     without clipping it
   LEAK              Procedure_1 makes a picture and forgets it
   NOT_LIVE          Procedure_1 leaves NULL in *picture
   KEEP_OLD          Procedure_1 puts a new picture in *picture and keeps the
                     old one
   DESTROY_TWICE     Procedure_1 destroys the picture it made twice
   USE_DESTROYED     Procedure_1 asks a picture it destroyed for its width
   STALE_ROW         Procedure_1 keeps a row across a resize and writes to it
   WHOLE_PICTURE     Procedure_1 inverts the whole picture whatever the selection
   TOP_BYTE          Procedure_1 leaves the top byte of the pixels it writes set
   UTF8_NAME         name 1 is UTF-8 bytes, as without -fexec-charset=CP1251
   NAME              name 1 is this text instead */
#include <stddef.h>
#include <stdint.h>

#include "kartina_module_util.h"

#ifdef UTF8_NAME
#define NAME "\xD0\xA0\xD0\xB0\xD0\xBC\xD0\xBA\xD0\xB0" /* "Рамка" in UTF-8 */
#endif
#ifndef NAME
#define NAME "Проверка 1"
#endif

static const char *const names[] = {NAME, "Проверка 2"};
KARTINA_NAME_TABLE(names)

#ifdef UNDEFINED_SYMBOL
void kartina_helper_nobody_defines(void);
#endif

static void invert(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    (void)color;
#ifdef UNDEFINED_SYMBOL
    kartina_helper_nobody_defines();
#endif
#ifdef CRASH
    volatile uint32_t *volatile nowhere = NULL;
    *nowhere = 1;
#endif
#ifdef HANG
    for (volatile int forever = 1; forever;) {}
#endif
#ifdef LEAK
    (*picture)->ops->create(4, 4);
#endif
#ifdef KEEP_OLD
    *picture = (*picture)->ops->create(4, 4);
    return;
#endif
#ifdef DESTROY_TWICE
    KartinaPicture *scratch = (*picture)->ops->create(4, 4);
    scratch->ops->destroy(scratch);
    scratch->ops->destroy(scratch);
#endif
#ifdef USE_DESTROYED
    KartinaPicture *gone = (*picture)->ops->create(4, 4);
    gone->ops->destroy(gone);
    if (gone->ops->width(gone) != 4) return;
#endif
#ifdef STALE_ROW
    KartinaPicture *p = *picture;
    uint32_t *first = p->ops->row(p, 0);
    if (!first || !p->ops->resize(p, p->ops->width(p) + 1, p->ops->height(p))) return;
    first[0] = 0;
#endif
#ifdef UNDERRUN
    KartinaPicture *p = *picture;
    for (int32_t y = kartina_max(t, 0); y <= kartina_min(b, p->ops->height(p) - 1); ++y) {
        uint32_t *row = p->ops->row(p, y);
        for (int32_t x = l - 1; x <= kartina_min(r, p->ops->width(p) - 1); ++x)
            if (x >= -1) row[x] ^= 0x00FFFFFFu;
    }
    return;
#endif
#ifdef OVERRUN
    KartinaPicture *p = *picture;
    for (int32_t y = kartina_max(t, 0); y <= kartina_min(b, p->ops->height(p) - 1); ++y) {
        uint32_t *row = p->ops->row(p, y);
        for (int32_t x = kartina_max(l, 0); x <= r && x <= 100000; ++x) row[x] ^= 0x00FFFFFFu;
    }
    return;
#endif
#ifdef WHOLE_PICTURE
    l = t = 0;
    r = b = INT32_MAX;
#endif
#ifdef TOP_BYTE
    const uint32_t flip = 0xFFFFFFFFu;
#else
    const uint32_t flip = 0x00FFFFFFu;
#endif
    KartinaRegion reg;
    if (!kartina_clip_selection(picture, l, t, r, b, &reg)) return;
    for (int32_t y = reg.y0; y <= reg.y1; ++y) {
        uint32_t *row = (*picture)->ops->row(*picture, y);
        for (int32_t x = reg.x0; x <= reg.x1; ++x) row[x] ^= flip;
    }
#ifdef NOT_LIVE
    *picture = NULL;
#endif
}

#ifdef MISSPELLED
KARTINA_EXPORT void KARTINA_CALL Procedure1(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t c,
                                            KartinaPicture **p) {
    invert(l, t, r, b, c, p);
}
#else
KARTINA_PROCEDURE(1, invert)
#endif
#ifndef NO_PROCEDURE_2
KARTINA_PROCEDURE(2, invert)
#endif
