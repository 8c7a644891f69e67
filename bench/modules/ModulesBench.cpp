// Each shipped function on a 6000 x 4000 picture with the whole-picture
// selection, in megapixels a second. Goal: none slower than 10 ns a pixel,
// that is at least 100 Mpixel/s.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/graphics/Graphics.h"
#include "fixtures/ShippedModules.h"

namespace {

// Times image functions by calling each one directly through the procedure found under its listed
// name. One benchmark per table row is registered during static initialization, before main runs.
// Within a run the same picture goes back in at every iteration, so each call works on the
// previous call's result.
constexpr int kWidth = 6000, kHeight = 4000;

struct Shipped {
    const char *name;  // UTF-8, as the function list shows it
    // Registered as the benchmark's name, so --benchmark_filter matches this and not the UTF-8
    // name.
    const char *label;
    TColor color;
};

const Shipped kFunctions[] = {
    {"Инверсия", "invert", clNone},
    {"Оттенки серого", "greyscale", clNone},
    {"Сепия", "sepia", clNone},
    {"Ярче", "brighter", clNone},
    {"Темнее", "darker", clNone},
    {"Контрастнее", "contrast", clNone},
    {"Постеризация", "posterize", clNone},
    {"Заливка цветом", "fill", 0x00336699},
    {"Размытие", "box_blur", clNone},
    {"Резкость", "sharpen", clNone},
    {"Отражение слева направо", "mirror_left_right", clNone},
    {"Отражение сверху вниз", "mirror_top_bottom", clNone},
    {"Поворот на 90", "rotate_clockwise", clNone},
    {"Обрезка по выделению", "crop_whole_picture", clNone},
    {"Рамка", "frame", 0x00336699},
    {"Размытие по Гауссу", "gaussian_blur", clNone},
};

TBitmap *Photo() {
    auto *bitmap = new TBitmap(kWidth, kHeight);
    TColor *pixels = bitmap->Data();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) pixels[std::size_t(y) * kWidth + x] = RGB(x * 7 + y, x + y * 3, x ^ y);
    return bitmap;
}

void RunShipped(benchmark::State &state, Shipped function) {
    KartinaProcedure proc = ShippedModules::Get().Find(function.name);
    KartinaPicture *picture = Photo();
    std::int64_t pixels = 0;
    for (auto _ : state) {
        // Read afresh at each turn, because the call gets the picture's address and may replace it
        // or change its size.
        const TBitmap *b = TBitmap::FromPicture(picture);
        const int width = b->Width(), height = b->Height();
        proc(0, 0, width, height, function.color, &picture);
        benchmark::DoNotOptimize(picture);
        // Widened first: at 24,000,000 pixels a call, a 32-bit sum would overflow at the 90th.
        pixels += std::int64_t(width) * height;
    }
    state.counters["Mpixel/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
    // Deletes whatever the last call left in the pointer, which need not be the bitmap made above.
    delete TBitmap::FromPicture(picture);
}

const bool kRegistered = [] {
    for (const Shipped &f : kFunctions)
        benchmark::RegisterBenchmark(f.label, RunShipped, f)->Unit(benchmark::kMillisecond)->UseRealTime();
    return true;
}();

}  // namespace
