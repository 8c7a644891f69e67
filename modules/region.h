/*
 * region.h - what every shipped module needs besides the contract: the
 * selection clipped to the picture, and packing of 0x00BBGGRR pixels.
 */
#ifndef KARTINA_MODULES_REGION_H
#define KARTINA_MODULES_REGION_H

#include <stdint.h>

#include "kartina_module.h"

/* The pixels a procedure works on: columns x0..x1 and rows y0..y1, inclusive,
   all inside the picture. */
typedef struct Region {
    int32_t x0, y0, x1, y1;
} Region;

static inline int32_t region_width(const Region *r) { return r->x1 - r->x0 + 1; }
static inline int32_t region_height(const Region *r) { return r->y1 - r->y0 + 1; }

static inline int32_t max_i32(int32_t a, int32_t b) { return a > b ? a : b; }
static inline int32_t min_i32(int32_t a, int32_t b) { return a < b ? a : b; }

/*
 * Clips the selection (edges inclusive) to the picture. Returns 0 when nothing
 * of it lies inside the picture, or when there is no picture to work on.
 */
static inline int clip_selection(KartinaPicture *const *picture, int32_t left, int32_t top, int32_t right,
                                 int32_t bottom, Region *out) {
    if (!picture || !*picture) return 0;
    const KartinaPicture *p = *picture;
    out->x0 = max_i32(left, 0);
    out->y0 = max_i32(top, 0);
    out->x1 = min_i32(right, p->ops->width(p) - 1);
    out->y1 = min_i32(bottom, p->ops->height(p) - 1);
    return out->x0 <= out->x1 && out->y0 <= out->y1;
}

static inline uint32_t red_of(uint32_t c) { return c & 0xFFu; }
static inline uint32_t green_of(uint32_t c) { return (c >> 8) & 0xFFu; }
static inline uint32_t blue_of(uint32_t c) { return (c >> 16) & 0xFFu; }
static inline uint32_t pack_rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }
static inline uint32_t clamp_channel(int32_t v) { return v < 0 ? 0u : v > 255 ? 255u : (uint32_t)v; }

/* The exports of one function: Procedure_<n> hands its arguments to impl. */
#define KARTINA_PROCEDURE(n, impl)                                                                         \
    KARTINA_EXPORT void KARTINA_CALL Procedure_##n(int32_t left, int32_t top, int32_t right, int32_t bottom, \
                                                   uint32_t color, KartinaPicture **picture) {             \
        impl(left, top, right, bottom, color, picture);                                                    \
    }

/* Function_1 and Function_2 over a module's table of names. */
#define KARTINA_NAME_TABLE(names)                                                     \
    KARTINA_EXPORT uint32_t KARTINA_CALL Function_1(void) {                          \
        return (uint32_t)(sizeof(names) / sizeof(names[0]));                          \
    }                                                                                 \
    KARTINA_EXPORT const char *KARTINA_CALL Function_2(uint8_t n) {                  \
        return n >= 1 && n <= sizeof(names) / sizeof(names[0]) ? names[n - 1] : NULL; \
    }

#endif /* KARTINA_MODULES_REGION_H */
