/*
 * drawing.dll - functions that draw in the chosen colour: a frame along the
 * edge of the selection.
 *
 * The smallest of the shipped modules, and a model for a first one: a name
 * table, one procedure, the selection clipped by the SDK helper.
 */
#include <stdint.h>

#include "kartina_module_util.h"

enum { FRAME_WIDTH = 3 };

static const char *const function_names[] = {"Рамка"};

KARTINA_NAME_TABLE(function_names)

static void fill_span(uint32_t *row, int32_t from, int32_t to, uint32_t color) {
    for (int32_t x = from; x <= to; ++x) row[x] = color;
}

/*
 * A frame FRAME_WIDTH pixels wide just inside the selection as clipped to the
 * picture, so the whole-picture selection frames the picture itself. A
 * selection narrower than two frame widths is filled. Without a chosen colour
 * nothing changes.
 */
static void frame(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    KartinaRegion reg;
    if (!kartina_is_color(color) || !kartina_clip_selection(picture, l, t, r, b, &reg)) return;
    KartinaPicture *p = *picture;
    const int32_t inner_left = reg.x0 + FRAME_WIDTH, inner_right = reg.x1 - FRAME_WIDTH;
    for (int32_t y = reg.y0; y <= reg.y1; ++y) {
        uint32_t *row = p->ops->row(p, y);
        const int is_band = y < reg.y0 + FRAME_WIDTH || y > reg.y1 - FRAME_WIDTH;
        if (is_band || inner_left > inner_right) {
            fill_span(row, reg.x0, reg.x1, color);
        } else {
            fill_span(row, reg.x0, inner_left - 1, color);
            fill_span(row, inner_right + 1, reg.x1, color);
        }
    }
}

KARTINA_PROCEDURE(1, frame)
