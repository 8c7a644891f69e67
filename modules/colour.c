/*
 * colour.dll - functions that change each pixel of the selection on its own:
 * inversion, greyscale, sepia, brightness, contrast, posterize and filling
 * with the chosen colour.
 */
#include <stddef.h>
#include <stdint.h>

#include "kartina_module_util.h"

/* The levels lie 255 / (POSTERIZE_LEVELS - 1) apart, which is 85 for four levels; the step is
   added to or taken from channel values of 0 to 255. */
enum { BRIGHTNESS_STEP = 32, POSTERIZE_LEVELS = 4 };

static const char *const function_names[] = {
    "Инверсия", "Оттенки серого", "Сепия", "Ярче", "Темнее", "Контрастнее", "Постеризация", "Заливка цветом",
};

KARTINA_NAME_TABLE(function_names)

/* Runs map_row over the part of every row that lies in the region. */
typedef void (*RowMap)(uint32_t *pixels, int32_t count, const void *context);

/* Both y0 and y1 belong to the region, hence the <=. The row pointer is moved on by x0, so a
   RowMap sees the region's left edge as pixel 0 and must stay within count. */
static void for_each_row(KartinaPicture *p, const KartinaRegion *r, RowMap map_row, const void *context) {
    for (int32_t y = r->y0; y <= r->y1; ++y) map_row(p->ops->row(p, y) + r->x0, kartina_region_width(r), context);
}

/* The common path of every function here. When clipping returns false nothing is drawn, and
   *picture is read only after clipping has succeeded. */
static void run_on_selection(int32_t left, int32_t top, int32_t right, int32_t bottom, KartinaPicture **picture,
                             RowMap map_row, const void *context) {
    KartinaRegion r;
    if (kartina_clip_selection(picture, left, top, right, bottom, &r)) for_each_row(*picture, &r, map_row, context);
}

/* ---- per-channel functions, through a table of 256 values ---- */

static void map_row_through_table(uint32_t *pixels, int32_t count, const void *context) {
    const uint8_t *table = context;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t c = pixels[i];
        /* The same table serves all three channels, so a pixel with equal channels stays grey. */
        pixels[i] = kartina_rgb(table[kartina_red(c)], table[kartina_green(c)], table[kartina_blue(c)]);
    }
}

/* Takes a signed value so that arithmetic inside a map may go below 0 before it is clamped. */
typedef uint32_t (*ChannelMap)(int32_t value);

/* Calls map 256 times whatever the size of the selection, then only looks values up. The table may
   live on the stack because run_on_selection has finished with it before this returns. */
static void map_channels(int32_t left, int32_t top, int32_t right, int32_t bottom, KartinaPicture **picture,
                         ChannelMap map) {
    uint8_t table[256];
    /* The cast keeps only 8 bits, so a map must return 0 to 255 itself; 256 would turn into 0. */
    for (int32_t v = 0; v < 256; ++v) table[v] = (uint8_t)map(v);
    run_on_selection(left, top, right, bottom, picture, map_row_through_table, table);
}

/* 240 gives 272, which is clamped to 255. */
static uint32_t brighter(int32_t v) { return kartina_clamp_channel(v + BRIGHTNESS_STEP); }
/* 20 gives -12, which is clamped to 0. */
static uint32_t darker(int32_t v) { return kartina_clamp_channel(v - BRIGHTNESS_STEP); }
/* Half as far again from the middle grey 128; the division rounds towards 128. */
static uint32_t more_contrast(int32_t v) { return kartina_clamp_channel(128 + (v - 128) * 3 / 2); }
/* Four levels 0, 85, 170, 255: each quarter of the range takes one. */
static uint32_t posterized(int32_t v) { return (uint32_t)(v * POSTERIZE_LEVELS / 256) * 255u / (POSTERIZE_LEVELS - 1); }

static void brighten(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    (void)color;
    map_channels(l, t, r, b, picture, brighter);
}

static void darken(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    (void)color;
    map_channels(l, t, r, b, picture, darker);
}

/* A channel of 200 is 72 above the middle and becomes 128 + 108 = 236; one of 100 is 28 below and
   becomes 128 - 42 = 86. */
static void raise_contrast(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    (void)color;
    map_channels(l, t, r, b, picture, more_contrast);
}

/* A channel of 130 falls into quarter 130 * 4 / 256 = 2 and becomes 2 * 255 / 3 = 170; 63 still
   gives 0, while 64 gives 85. */
static void posterize(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    (void)color;
    map_channels(l, t, r, b, picture, posterized);
}

/* ---- functions that mix the channels ---- */

static void invert_row(uint32_t *pixels, int32_t count, const void *context) {
    (void)context;
    /* Flipping the bits turns each channel v into 255 - v; the mask clears the top byte, which the
       flip would otherwise set. 0x00102030 becomes 0x00EFDFCF. */
    for (int32_t i = 0; i < count; ++i) pixels[i] = ~pixels[i] & 0x00FFFFFFu;
}

/* Luma with the weights 0.299, 0.587, 0.114 in 1/256 steps (77 + 150 + 29 = 256). */
static void grey_row(uint32_t *pixels, int32_t count, const void *context) {
    (void)context;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t c = pixels[i];
        /* Adding 128 before the shift rounds to the nearest value. The weights sum to 256, so
           white gives 65408 >> 8 = 255 and no clamp is needed. */
        uint32_t y = (77u * kartina_red(c) + 150u * kartina_green(c) + 29u * kartina_blue(c) + 128u) >> 8;
        pixels[i] = kartina_rgb(y, y, y);
    }
}

/* The usual sepia matrix in 1/256 steps, each channel capped at 255. */
static void sepia_row(uint32_t *pixels, int32_t count, const void *context) {
    (void)context;
    for (int32_t i = 0; i < count; ++i) {
        /* All three channels are read before the pixel is overwritten, since each result depends
           on all of them. */
        int32_t r = (int32_t)kartina_red(pixels[i]), g = (int32_t)kartina_green(pixels[i]),
                b = (int32_t)kartina_blue(pixels[i]);
        /* The first two rows of weights sum to more than 256 and need the cap; the last sums to
           241, so white becomes (255, 255, 240). */
        pixels[i] = kartina_rgb(kartina_clamp_channel((101 * r + 197 * g + 48 * b + 128) >> 8),
                                kartina_clamp_channel((89 * r + 176 * g + 43 * b + 128) >> 8),
                                kartina_clamp_channel((70 * r + 137 * g + 34 * b + 128) >> 8));
    }
}

static void fill_row(uint32_t *pixels, int32_t count, const void *context) {
    /* Points at the colour parameter of fill_with_colour, which outlives the run over the rows. */
    uint32_t color = *(const uint32_t *)context;
    for (int32_t i = 0; i < count; ++i) pixels[i] = color;
}

static void invert(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    (void)color;
    run_on_selection(l, t, r, b, picture, invert_row, NULL);
}

static void greyscale(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    (void)color;
    run_on_selection(l, t, r, b, picture, grey_row, NULL);
}

static void sepia(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    (void)color;
    run_on_selection(l, t, r, b, picture, sepia_row, NULL);
}

static void fill_with_colour(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    /* Tested before the selection is clipped, so without a valid colour the picture is not touched
       at all. */
    if (!kartina_is_color(color)) return;
    run_on_selection(l, t, r, b, picture, fill_row, &color);
}

/* In the order of function_names. */
KARTINA_PROCEDURE(1, invert)
KARTINA_PROCEDURE(2, greyscale)
KARTINA_PROCEDURE(3, sepia)
KARTINA_PROCEDURE(4, brighten)
KARTINA_PROCEDURE(5, darken)
KARTINA_PROCEDURE(6, raise_contrast)
KARTINA_PROCEDURE(7, posterize)
KARTINA_PROCEDURE(8, fill_with_colour)
