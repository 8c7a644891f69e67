/*
 * filters.dll - functions that mix each pixel with its neighbours: box blur
 * and sharpen.
 *
 * Both work on box sums: the sum of the (2r+1) x (2r+1) pixels around each
 * pixel, kept up to date as running sums over rows and columns, so the cost
 * per pixel does not grow with the radius. Neighbours outside the selection
 * are read as they are; beyond the picture's edge the edge pixel repeats.
 * The rows that the sums still need are kept as copies, so a pixel is always
 * mixed from the picture as it was before the function started.
 */
#include <stdint.h>
#include <stdlib.h>

#include "kartina_module.h"
#include "region.h"

enum {
    BLUR_RADIUS = 2,
    BLUR_AREA = (2 * BLUR_RADIUS + 1) * (2 * BLUR_RADIUS + 1),
    SHARPEN_RADIUS = 1,
    SHARPEN_AREA = (2 * SHARPEN_RADIUS + 1) * (2 * SHARPEN_RADIUS + 1),
};

static const char *const function_names[] = {"Размытие", "Резкость"};

KARTINA_NAME_TABLE(function_names)

/* Per-channel box sums of one row of the region, red, green and blue apart. */
typedef struct BoxRow {
    const int32_t *red, *green, *blue;
} BoxRow;

/* Writes count pixels of one row from the box sums and the original pixels. */
typedef void (*RowFinish)(uint32_t *out, const uint32_t *original, BoxRow sums, int32_t count);

typedef struct BoxSums {
    int32_t radius, side;    /* side = 2 * radius + 1 */
    int32_t count, padded;   /* region width; the width widened by radius on both sides */
    int32_t first_x;         /* the picture column of padded position 0 (may be negative) */
    uint32_t *ring;          /* side rows of padded original pixels; row v in slot v mod side */
    int32_t *column;         /* 3 * padded: per channel, the sum over the window's rows */
    int32_t *window;         /* 3 * count: per channel, the sum over the whole window */
} BoxSums;

static int32_t clamp_index(int32_t i, int32_t size) { return i < 0 ? 0 : i >= size ? size - 1 : i; }

static uint32_t *ring_row(const BoxSums *s, int32_t v) {
    int32_t slot = v % s->side;
    if (slot < 0) slot += s->side;
    return s->ring + (size_t)slot * (size_t)s->padded;
}

static int box_sums_open(BoxSums *s, const Region *r, int32_t radius) {
    s->radius = radius;
    s->side = 2 * radius + 1;
    s->count = region_width(r);
    s->padded = s->count + 2 * radius;
    s->first_x = r->x0 - radius;
    /* The ring starts as zeros, so entering a row into an empty slot just adds it. */
    s->ring = calloc((size_t)s->side * (size_t)s->padded, sizeof(uint32_t));
    s->column = calloc(3 * (size_t)s->padded, sizeof(int32_t));
    s->window = malloc(sizeof(int32_t) * 3 * (size_t)s->count);
    return s->ring && s->column && s->window;
}

static void box_sums_close(BoxSums *s) {
    free(s->ring);
    free(s->column);
    free(s->window);
}

/*
 * Puts picture row `source` (edges repeated) into the ring slot of window row
 * v, taking the slot's previous row out of the column sums and the new one in.
 */
static void enter_row(BoxSums *s, const uint32_t *source, int32_t picture_width, int32_t v) {
    uint32_t *slot = ring_row(s, v);
    int32_t *red = s->column, *green = red + s->padded, *blue = green + s->padded;
    for (int32_t k = 0; k < s->padded; ++k) {
        uint32_t leaving = slot[k];
        uint32_t entering = source[clamp_index(s->first_x + k, picture_width)];
        red[k] += (int32_t)red_of(entering) - (int32_t)red_of(leaving);
        green[k] += (int32_t)green_of(entering) - (int32_t)green_of(leaving);
        blue[k] += (int32_t)blue_of(entering) - (int32_t)blue_of(leaving);
        slot[k] = entering;
    }
}

static void slide_window(const int32_t *column, int32_t *window, int32_t count, int32_t side) {
    int32_t sum = 0;
    for (int32_t k = 0; k < side; ++k) sum += column[k];
    window[0] = sum;
    for (int32_t i = 1; i < count; ++i) {
        sum += column[i + side - 1] - column[i - 1];
        window[i] = sum;
    }
}

static BoxRow window_sums(BoxSums *s) {
    for (int c = 0; c < 3; ++c)
        slide_window(s->column + (size_t)c * s->padded, s->window + (size_t)c * s->count, s->count, s->side);
    BoxRow row = {s->window, s->window + s->count, s->window + 2 * (size_t)s->count};
    return row;
}

static void box_filter(int32_t left, int32_t top, int32_t right, int32_t bottom, KartinaPicture **picture,
                       int32_t radius, RowFinish finish) {
    Region r;
    if (!clip_selection(picture, left, top, right, bottom, &r)) return;
    KartinaPicture *p = *picture;
    const int32_t width = p->ops->width(p), height = p->ops->height(p);
    BoxSums s;
    if (box_sums_open(&s, &r, radius)) {
        for (int32_t v = r.y0 - radius; v <= r.y0 + radius; ++v)
            enter_row(&s, p->ops->row(p, clamp_index(v, height)), width, v);
        for (int32_t y = r.y0; y <= r.y1; ++y) {
            /* Rows below y are still untouched; rows above live on in the ring. */
            if (y > r.y0) enter_row(&s, p->ops->row(p, clamp_index(y + radius, height)), width, y + radius);
            finish(p->ops->row(p, y) + r.x0, ring_row(&s, y) + radius, window_sums(&s), s.count);
        }
    }
    box_sums_close(&s);
}

static void blur_row(uint32_t *out, const uint32_t *original, BoxRow sums, int32_t count) {
    (void)original;
    for (int32_t i = 0; i < count; ++i)
        out[i] = pack_rgb((uint32_t)(sums.red[i] + BLUR_AREA / 2) / BLUR_AREA,
                          (uint32_t)(sums.green[i] + BLUR_AREA / 2) / BLUR_AREA,
                          (uint32_t)(sums.blue[i] + BLUR_AREA / 2) / BLUR_AREA);
}

/* Unsharp masking: the pixel plus its difference from the 3 x 3 mean, the
   difference rounded half away from zero. */
static uint32_t sharpened(int32_t value, int32_t box_sum) {
    int32_t difference = SHARPEN_AREA * value - box_sum;
    int32_t step = difference >= 0 ? (difference + SHARPEN_AREA / 2) / SHARPEN_AREA
                                   : -((-difference + SHARPEN_AREA / 2) / SHARPEN_AREA);
    return clamp_channel(value + step);
}

static void sharpen_row(uint32_t *out, const uint32_t *original, BoxRow sums, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        uint32_t c = original[i];
        out[i] = pack_rgb(sharpened((int32_t)red_of(c), sums.red[i]), sharpened((int32_t)green_of(c), sums.green[i]),
                          sharpened((int32_t)blue_of(c), sums.blue[i]));
    }
}

static void blur(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    (void)color;
    box_filter(l, t, r, b, picture, BLUR_RADIUS, blur_row);
}

static void sharpen(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    (void)color;
    box_filter(l, t, r, b, picture, SHARPEN_RADIUS, sharpen_row);
}

/* In the order of function_names. */
KARTINA_PROCEDURE(1, blur)
KARTINA_PROCEDURE(2, sharpen)
