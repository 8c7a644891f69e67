/*
 * filters.dll - functions that mix each pixel with its neighbours: box blur,
 * sharpen and Gaussian blur.
 *
 * The box blur and the sharpen work on box sums: the sum of the (2r+1) x (2r+1) pixels around each
 * pixel, kept up to date as running sums over rows and columns, so the cost
 * per pixel does not grow with the radius. Neighbours outside the selection
 * are read as they are; beyond the picture's edge the edge pixel repeats.
 * The rows that the sums still need are kept as copies, so a pixel is always
 * mixed from the picture as it was before the function started.
 */
#include <stdint.h>
#include <stdlib.h>

#include "kartina_module_util.h"

enum {
    BLUR_RADIUS = 2,
    BLUR_AREA = (2 * BLUR_RADIUS + 1) * (2 * BLUR_RADIUS + 1),
    SHARPEN_RADIUS = 1,
    SHARPEN_AREA = (2 * SHARPEN_RADIUS + 1) * (2 * SHARPEN_RADIUS + 1),
};

static const char *const function_names[] = {"Размытие", "Резкость", "Размытие по Гауссу"};

KARTINA_NAME_TABLE(function_names)

/*
 * The sums keep red, green and blue side by side in one 64-bit value, 21 bits
 * each, so one addition updates all three. A window sum is at most
 * 255 * area, which fits in 21 bits for radii up to 44. Taking a pixel out
 * again may borrow across the lanes for a moment, but the result is exact
 * once every lane is back in range, as it is after each full update.
 */
typedef uint64_t Lanes;
enum { LANE_BITS = 21 };
#define LANE_MASK ((Lanes)((1u << LANE_BITS) - 1u))

static Lanes spread(uint32_t c) {
    return (Lanes)kartina_red(c) | (Lanes)kartina_green(c) << LANE_BITS | (Lanes)kartina_blue(c) << (2 * LANE_BITS);
}
static int32_t red_lane(Lanes v) { return (int32_t)(v & LANE_MASK); }
static int32_t green_lane(Lanes v) { return (int32_t)(v >> LANE_BITS & LANE_MASK); }
static int32_t blue_lane(Lanes v) { return (int32_t)(v >> (2 * LANE_BITS) & LANE_MASK); }

/* Writes count pixels of one row from the window sums and the original pixels. */
typedef void (*RowFinish)(uint32_t *restrict out, const uint32_t *restrict original, const Lanes *restrict sums,
                          int32_t count);

typedef struct BoxSums {
    int32_t radius, side;  /* side = 2 * radius + 1 */
    int32_t count, padded; /* region width; the width widened by radius on both sides */
    int32_t first_x;       /* the picture column of padded position 0 (may be negative) */
    uint32_t *ring;        /* side rows of padded original pixels; row v in slot v mod side */
    Lanes *column;         /* padded: the sums over the window's rows */
    Lanes *window;         /* count: the sums over the whole window */
} BoxSums;

static int32_t clamp_index(int32_t i, int32_t size) { return i < 0 ? 0 : i >= size ? size - 1 : i; }

static uint32_t *ring_row(const BoxSums *s, int32_t v) {
    int32_t slot = v % s->side;
    if (slot < 0) slot += s->side;
    return s->ring + (size_t)slot * (size_t)s->padded;
}

static int box_sums_open(BoxSums *s, const KartinaRegion *r, int32_t radius) {
    s->radius = radius;
    s->side = 2 * radius + 1;
    s->count = kartina_region_width(r);
    s->padded = s->count + 2 * radius;
    s->first_x = r->x0 - radius;
    /* The ring starts as zeros, so entering a row into an empty slot just adds it. */
    s->ring = calloc((size_t)s->side * (size_t)s->padded, sizeof(uint32_t));
    s->column = calloc((size_t)s->padded, sizeof(Lanes));
    s->window = malloc(sizeof(Lanes) * (size_t)s->count);
    return s->ring && s->column && s->window;
}

static void box_sums_close(BoxSums *s) {
    free(s->ring);
    free(s->column);
    free(s->window);
}

static void replace_pixels(Lanes *restrict column, uint32_t *restrict slot, const uint32_t *restrict entering,
                           int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        column[k] += spread(entering[k]) - spread(slot[k]);
        slot[k] = entering[k];
    }
}

static void replace_with_edge(Lanes *restrict column, uint32_t *restrict slot, uint32_t edge, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        column[k] += spread(edge) - spread(slot[k]);
        slot[k] = edge;
    }
}

/*
 * Puts picture row `source` (edge pixels repeated) into the ring slot of
 * window row v, taking the slot's previous row out of the column sums and the
 * new one in.
 */
static void enter_row(BoxSums *s, const uint32_t *source, int32_t picture_width, int32_t v) {
    uint32_t *slot = ring_row(s, v);
    const int32_t padded = s->padded, first_x = s->first_x;
    const int32_t inside_begin = clamp_index(-first_x, padded + 1);
    const int32_t inside_end = clamp_index(picture_width - first_x, padded + 1);
    replace_with_edge(s->column, slot, source[0], inside_begin);
    replace_pixels(s->column + inside_begin, slot + inside_begin, source + first_x + inside_begin,
                   inside_end - inside_begin);
    replace_with_edge(s->column + inside_end, slot + inside_end, source[picture_width - 1], padded - inside_end);
}

static const Lanes *window_sums(BoxSums *s) {
    const Lanes *restrict column = s->column;
    Lanes *restrict window = s->window;
    const int32_t side = s->side, count = s->count;
    Lanes sum = 0;
    for (int32_t k = 0; k < side; ++k) sum += column[k];
    window[0] = sum;
    for (int32_t i = 1; i < count; ++i) {
        sum += column[i + side - 1] - column[i - 1];
        window[i] = sum;
    }
    return window;
}

static void box_filter(int32_t left, int32_t top, int32_t right, int32_t bottom, KartinaPicture **picture,
                       int32_t radius, RowFinish finish) {
    KartinaRegion r;
    if (!kartina_clip_selection(picture, left, top, right, bottom, &r)) return;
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

static uint32_t mean(int32_t sum) { return (uint32_t)(sum + BLUR_AREA / 2) / BLUR_AREA; }

static void blur_row(uint32_t *restrict out, const uint32_t *restrict original, const Lanes *restrict sums,
                     int32_t count) {
    (void)original;
    for (int32_t i = 0; i < count; ++i)
        out[i] = kartina_rgb(mean(red_lane(sums[i])), mean(green_lane(sums[i])), mean(blue_lane(sums[i])));
}

/*
 * Unsharp masking: the pixel plus its difference from the 3 x 3 mean, rounded
 * to the nearest step (a ninth is never exactly half way). The offset keeps
 * the division's operand positive, so it rounds down for either sign.
 */
static uint32_t sharpened(int32_t value, int32_t box_sum) {
    enum { OFFSET = 256 };
    int32_t difference = SHARPEN_AREA * value - box_sum;
    int32_t step = (int32_t)((uint32_t)(difference + SHARPEN_AREA / 2 + SHARPEN_AREA * OFFSET) / SHARPEN_AREA) - OFFSET;
    return kartina_clamp_channel(value + step);
}

static void sharpen_row(uint32_t *restrict out, const uint32_t *restrict original, const Lanes *restrict sums,
                        int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        uint32_t c = original[i];
        out[i] = kartina_rgb(sharpened((int32_t)kartina_red(c), red_lane(sums[i])),
                             sharpened((int32_t)kartina_green(c), green_lane(sums[i])),
                             sharpened((int32_t)kartina_blue(c), blue_lane(sums[i])));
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

/*
 * ---- Gaussian blur ----
 *
 * Binomial weights of radius 3, a close fit to a Gaussian of sigma 1.22, one
 * pass along the rows and one down the columns, on the same lanes as the box
 * sums. The weights of one pass sum to 64, so a pixel is its weighted sum over
 * 64 * 64 = 4096, rounded; a lane holds at most 255 * 4096, within 21 bits.
 *
 * The row pass of each picture row is kept in a ring of GAUSS_SIDE rows and is
 * made before the row is written, so every pixel is mixed from the picture as
 * it was. As with the box blur, neighbours outside the selection are read as
 * they are, and beyond the picture's edge the edge pixel repeats.
 */
enum { GAUSS_RADIUS = 3, GAUSS_SIDE = 2 * GAUSS_RADIUS + 1, GAUSS_SHIFT = 12 };

static const Lanes gauss_weights[GAUSS_SIDE] = {1, 6, 15, 20, 15, 6, 1};

typedef struct GaussRing {
    int32_t first, count; /* the picture row in slot 0; the region width */
    Lanes *padded;        /* one row's pixels, count + 2 * radius of them, edges repeated */
    Lanes *passes;        /* the row passes: picture row v in slot (v - first) mod GAUSS_SIDE */
} GaussRing;

static Lanes *gauss_slot(const GaussRing *ring, int32_t v) {
    return ring->passes + (size_t)((v - ring->first) % GAUSS_SIDE) * (size_t)ring->count;
}

/* The row pass of one picture row over the region's columns. */
static void gauss_row_pass(const GaussRing *ring, const uint32_t *row, int32_t width, int32_t x0, Lanes *out) {
    Lanes *restrict padded = ring->padded;
    for (int32_t i = 0; i < ring->count + 2 * GAUSS_RADIUS; ++i)
        padded[i] = spread(row[clamp_index(x0 - GAUSS_RADIUS + i, width)]);
    for (int32_t i = 0; i < ring->count; ++i) {
        Lanes sum = 0;
        for (int32_t k = 0; k < GAUSS_SIDE; ++k) sum += gauss_weights[k] * padded[i + k];
        out[i] = sum;
    }
}

/* Row y of the picture from the row passes of rows y - radius .. y + radius. */
static void gauss_column_pass(uint32_t *restrict out, const Lanes *const window[GAUSS_SIDE], int32_t count) {
    const Lanes half = spread(kartina_rgb(1, 1, 1)) << (GAUSS_SHIFT - 1);
    for (int32_t i = 0; i < count; ++i) {
        Lanes sum = half;
        for (int32_t k = 0; k < GAUSS_SIDE; ++k) sum += gauss_weights[k] * window[k][i];
        out[i] = kartina_rgb((uint32_t)red_lane(sum) >> GAUSS_SHIFT, (uint32_t)green_lane(sum) >> GAUSS_SHIFT,
                             (uint32_t)blue_lane(sum) >> GAUSS_SHIFT);
    }
}

static void gaussian_blur(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    (void)color;
    KartinaRegion reg;
    if (!kartina_clip_selection(picture, l, t, r, b, &reg)) return;
    KartinaPicture *p = *picture;
    const int32_t width = p->ops->width(p), height = p->ops->height(p);
    GaussRing ring = {reg.y0 - GAUSS_RADIUS, kartina_region_width(&reg), NULL, NULL};
    ring.padded = malloc(sizeof(Lanes) * ((size_t)ring.count + 2 * GAUSS_RADIUS));
    ring.passes = malloc(sizeof(Lanes) * GAUSS_SIDE * (size_t)ring.count);
    if (ring.padded && ring.passes) {
        for (int32_t v = ring.first; v < reg.y0 + GAUSS_RADIUS; ++v)
            gauss_row_pass(&ring, p->ops->row(p, clamp_index(v, height)), width, reg.x0, gauss_slot(&ring, v));
        for (int32_t y = reg.y0; y <= reg.y1; ++y) {
            /* The window's lowest row is still untouched: only rows above y are written. */
            const int32_t lowest = y + GAUSS_RADIUS;
            gauss_row_pass(&ring, p->ops->row(p, clamp_index(lowest, height)), width, reg.x0,
                           gauss_slot(&ring, lowest));
            const Lanes *window[GAUSS_SIDE];
            for (int32_t k = 0; k < GAUSS_SIDE; ++k) window[k] = gauss_slot(&ring, y + k - GAUSS_RADIUS);
            gauss_column_pass(p->ops->row(p, y) + reg.x0, window, ring.count);
        }
    }
    free(ring.padded);
    free(ring.passes);
}

/* In the order of function_names. */
KARTINA_PROCEDURE(1, blur)
KARTINA_PROCEDURE(2, sharpen)
KARTINA_PROCEDURE(3, gaussian_blur)
