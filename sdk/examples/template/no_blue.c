/* A module in C: "Без синего (шаблон)" takes the blue out of the selection.
 * Rename the file, the function and its name, and write your own loop. */
#include "kartina_module_util.h"

static const char *const names[] = {"Без синего (шаблон)"};
KARTINA_NAME_TABLE(names)

static void no_blue(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    KartinaRegion reg;
    (void)color;
    if (!kartina_clip_selection(picture, l, t, r, b, &reg)) return;
    for (int32_t y = reg.y0; y <= reg.y1; ++y) {
        uint32_t *row = (*picture)->ops->row(*picture, y);
        for (int32_t x = reg.x0; x <= reg.x1; ++x) row[x] = kartina_rgb(kartina_red(row[x]), kartina_green(row[x]), 0);
    }
}
KARTINA_PROCEDURE(1, no_blue)
