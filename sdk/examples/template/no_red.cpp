// A module in C++: "Без красного (шаблон C++)" takes the red out of the
// selection. The entry points are extern "C" already; no exception may
// leave them.
#include "kartina_module_util.h"

namespace {

const char *const names[] = {"Без красного (шаблон C++)"};

void NoRed(int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color, KartinaPicture **picture) {
    KartinaRegion reg;
    (void)color;
    if (!kartina_clip_selection(picture, l, t, r, b, &reg)) return;
    for (int32_t y = reg.y0; y <= reg.y1; ++y) {
        uint32_t *row = (*picture)->ops->row(*picture, y);
        for (int32_t x = reg.x0; x <= reg.x1; ++x) row[x] = kartina_rgb(0, kartina_green(row[x]), kartina_blue(row[x]));
    }
}

}  // namespace

KARTINA_NAME_TABLE(names)
KARTINA_PROCEDURE(1, NoRed)
