/*
 * kartina_module_util.h - helpers for writing Kartina modules, on top of the
 * contract in kartina_module.h: the selection clipped to the picture, the
 * exports made from a table of names and one function per procedure, and
 * packing of 0x00BBGGRR pixels. Everything here is static inline or a macro:
 * there is nothing to link.
 *
 * A whole module with these helpers:
 *
 *     static const char *const names[] = {"Без синего"};
 *     KARTINA_NAME_TABLE(names)
 *
 *     static void no_blue(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color,
 *                         KartinaPicture **picture) {
 *         KartinaRegion reg;
 *         (void)color;
 *         if (!kartina_clip_selection(picture, l, t, r, b, &reg)) return;
 *         for (int32_t y = reg.y0; y <= reg.y1; ++y) {
 *             uint32_t *row = (*picture)->ops->row(*picture, y);
 *             for (int32_t x = reg.x0; x <= reg.x1; ++x) row[x] &= 0x0000FFFFu;
 *         }
 *     }
 *     KARTINA_PROCEDURE(1, no_blue)
 */
#ifndef KARTINA_MODULE_UTIL_H
#define KARTINA_MODULE_UTIL_H

#include <stddef.h>
#include <stdint.h>

#include "kartina_module.h"

/* The pixels a procedure works on: columns x0..x1 and rows y0..y1, inclusive,
   all inside the picture. */
typedef struct KartinaRegion {
    int32_t x0, y0, x1, y1;
} KartinaRegion;

static inline int32_t kartina_region_width(const KartinaRegion *r) { return r->x1 - r->x0 + 1; }
static inline int32_t kartina_region_height(const KartinaRegion *r) { return r->y1 - r->y0 + 1; }

static inline int32_t kartina_max(int32_t a, int32_t b) { return a > b ? a : b; }
static inline int32_t kartina_min(int32_t a, int32_t b) { return a < b ? a : b; }

/*
 * The rectangle rule: the selection's edges taken as inclusive and clipped to
 * the picture. Returns 0 when nothing of it lies inside the picture (change
 * nothing then), or when there is no picture to work on.
 */
static inline int kartina_clip_selection(KartinaPicture *const *picture, int32_t left, int32_t top, int32_t right,
                                         int32_t bottom, KartinaRegion *out) {
    if (!picture || !*picture) return 0;
    const KartinaPicture *p = *picture;
    out->x0 = kartina_max(left, 0);
    out->y0 = kartina_max(top, 0);
    out->x1 = kartina_min(right, p->ops->width(p) - 1);
    out->y1 = kartina_min(bottom, p->ops->height(p) - 1);
    return out->x0 <= out->x1 && out->y0 <= out->y1;
}

/* ---- pixels, 0x00BBGGRR ---- */

static inline uint32_t kartina_red(uint32_t c) { return c & 0xFFu; }
static inline uint32_t kartina_green(uint32_t c) { return (c >> 8) & 0xFFu; }
static inline uint32_t kartina_blue(uint32_t c) { return (c >> 16) & 0xFFu; }
/* Each channel 0..255. */
static inline uint32_t kartina_rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }
static inline uint32_t kartina_clamp_channel(int32_t v) { return v < 0 ? 0u : v > 255 ? 255u : (uint32_t)v; }
/* Whether the colour handed to a procedure is one the user chose: anything
   with a non-zero top byte (KARTINA_NO_COLOR among them) is no colour. */
static inline int kartina_is_color(uint32_t color) { return color >> 24 == 0; }

/* ---- the exports ---- */

/* Procedure_<n> hands its arguments to impl, a function with the same
   parameters. n is a decimal literal without leading zeros. */
#define KARTINA_PROCEDURE(n, impl)                                                                           \
    KARTINA_EXPORT void KARTINA_CALL Procedure_##n(int32_t left, int32_t top, int32_t right, int32_t bottom, \
                                                   uint32_t color, KartinaPicture **picture) {               \
        impl(left, top, right, bottom, color, picture);                                                      \
    }

/* Function_1 and Function_2 over a module's array of names; name n belongs to
   KARTINA_PROCEDURE(n, ...). */
#define KARTINA_NAME_TABLE(names)                                                                                  \
    KARTINA_EXPORT uint32_t KARTINA_CALL Function_1(void) { return (uint32_t)(sizeof(names) / sizeof(names[0])); } \
    KARTINA_EXPORT const char *KARTINA_CALL Function_2(uint8_t n) {                                                \
        return n >= 1 && n <= sizeof(names) / sizeof(names[0]) ? names[n - 1] : NULL;                              \
    }

#endif /* KARTINA_MODULE_UTIL_H */
