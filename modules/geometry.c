/*
 * geometry.dll - functions that move pixels: mirroring within the selection,
 * and two that replace the picture with one of a new size, rotating the
 * whole picture by 90 degrees clockwise and cropping it to the selection.
 */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "kartina_module_util.h"

/* Rotation copies square tiles of TILE x TILE pixels, so that the rows read
   and the rows written for one tile all stay in the cache. */
enum { TILE = 64 };

static const char *const function_names[] = {
    "Отражение слева направо",
    "Отражение сверху вниз",
    "Поворот на 90",
    "Обрезка по выделению",
};

KARTINA_NAME_TABLE(function_names)

static void mirror_left_right(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    (void)color;
    KartinaRegion reg;
    if (!kartina_clip_selection(picture, l, t, r, b, &reg)) return;
    KartinaPicture *p = *picture;
    for (int32_t y = reg.y0; y <= reg.y1; ++y) {
        uint32_t *row = p->ops->row(p, y);
        for (int32_t a = reg.x0, z = reg.x1; a < z; ++a, --z) {
            uint32_t kept = row[a];
            row[a] = row[z];
            row[z] = kept;
        }
    }
}

static void mirror_top_bottom(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    (void)color;
    KartinaRegion reg;
    if (!kartina_clip_selection(picture, l, t, r, b, &reg)) return;
    KartinaPicture *p = *picture;
    for (int32_t a = reg.y0, z = reg.y1; a < z; ++a, --z) {
        uint32_t *upper = p->ops->row(p, a) + reg.x0, *lower = p->ops->row(p, z) + reg.x0;
        for (int32_t i = 0; i < kartina_region_width(&reg); ++i) {
            uint32_t kept = upper[i];
            upper[i] = lower[i];
            lower[i] = kept;
        }
    }
}

/* Puts fresh in the place of the old picture, which it frees. */
static void replace_picture(KartinaPicture **picture, KartinaPicture *fresh) {
    KartinaPicture *old = *picture;
    old->ops->destroy(old);
    *picture = fresh;
}

/* Copies the tile at (tx, ty) of old, turned clockwise, into rotated. */
static void rotate_tile(KartinaPicture *old, KartinaPicture *rotated, int32_t tx, int32_t ty) {
    const int32_t width = old->ops->width(old), height = old->ops->height(old);
    const int32_t tile_width = kartina_min(TILE, width - tx), tile_end = kartina_min(ty + TILE, height);
    uint32_t *target[TILE];
    for (int32_t k = 0; k < tile_width; ++k) target[k] = rotated->ops->row(rotated, tx + k);
    for (int32_t y = ty; y < tile_end; ++y) {
        const uint32_t *source = old->ops->row(old, y) + tx;
        const int32_t column = height - 1 - y;
        for (int32_t k = 0; k < tile_width; ++k) target[k][column] = source[k];
    }
}

/*
 * The whole picture turns, whatever the selection: the pixel at (x, y) of the
 * old picture goes to (height - 1 - y, x) of the new one, which is height
 * pixels wide and width pixels high.
 */
static void rotate_clockwise(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    (void)l, (void)t, (void)r, (void)b, (void)color;
    if (!picture || !*picture) return;
    KartinaPicture *old = *picture;
    const int32_t width = old->ops->width(old), height = old->ops->height(old);
    KartinaPicture *rotated = old->ops->create(height, width);
    if (!rotated) return;
    for (int32_t ty = 0; ty < height; ty += TILE)
        for (int32_t tx = 0; tx < width; tx += TILE) rotate_tile(old, rotated, tx, ty);
    replace_picture(picture, rotated);
}

/* An empty intersection of the selection and the picture keeps the picture. */
static void crop_to_selection(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    (void)color;
    KartinaRegion reg;
    if (!kartina_clip_selection(picture, l, t, r, b, &reg)) return;
    KartinaPicture *old = *picture;
    KartinaPicture *cropped = old->ops->create(kartina_region_width(&reg), kartina_region_height(&reg));
    if (!cropped) return;
    for (int32_t y = reg.y0; y <= reg.y1; ++y)
        memcpy(cropped->ops->row(cropped, y - reg.y0), old->ops->row(old, y) + reg.x0,
               sizeof(uint32_t) * (size_t)kartina_region_width(&reg));
    replace_picture(picture, cropped);
}

/* In the order of function_names. */
KARTINA_PROCEDURE(1, mirror_left_right)
KARTINA_PROCEDURE(2, mirror_top_bottom)
KARTINA_PROCEDURE(3, rotate_clockwise)
KARTINA_PROCEDURE(4, crop_to_selection)
