// The first Apply of a function on a freshly opened photo against the later
// Applies of the same function, through the strip's button as a user meets
// it. Each round is a new session in a process of its own (apply_round):
// the file opened with the open button, a pause while the user looks at the
// picture (the program's event loop runs), Apply, a pause, Apply again, six
// times. The time is the first Apply's; the counters give the medians of the
// first and of the later ones (each round's median of the fourth to sixth),
// the median of their ratio round by round and its spread.
//   apply_bench --benchmark_filter=Inversion24
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/TempDir.h"
#include "fixtures/TestProgram.h"
#include "platform/graphics/Jpeg.h"
#include "platform/system/Files.h"

namespace {

// Shading with edges and a little noise, so JPEG works as on a photograph.
TColor PhotoLike(int x, int y, int width, int height) {
    unsigned noise = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u) >> 28;
    int edge = ((x / 700 + y / 500) & 1) ? 25 : -25;
    return RGB(90 + 80 * x / width + edge + int(noise), 110 - 40 * y / height + int(noise), 140 - edge + (x + y) % 13);
}

struct Files {
    TempDir dir;
    Files() { CopyShippedModules(dir.Path()); }
    // A photo of width x height as a JPEG file (made once).
    std::string Photo(int width, int height) {
        const std::string path = dir.File("photo-" + std::to_string(width) + ".jpg");
        if (std::filesystem::exists(path)) return path;
        std::unique_ptr<TBitmap> picture(
            MakePicture(width, height, [&](int x, int y) { return PhotoLike(x, y, width, height); }));
        TJPEGImage jpeg;
        jpeg.Assign(*picture);
        WriteFileSafely(path, jpeg.EncodeToMemory());
        return path;
    }
};

Files &TheFiles() {
    static Files files;
    return files;
}

std::string Quoted(const std::string &word) { return "'" + word + "'"; }

// The Applies' milliseconds of one round, or none when it failed.
std::vector<double> Round(const std::string &photo, const char *function, int lookMs, int applies) {
    const std::string command = Quoted(KARTINA_BENCH_DIR "/apply_round") + " " + Quoted(TheFiles().dir.Path()) + " " +
                                Quoted(photo) + " " + Quoted(function) + " " + std::to_string(lookMs) + " " +
                                std::to_string(applies) + " 2>/dev/null";
    std::vector<double> times;
    FILE *out = popen(command.c_str(), "r");
    if (!out) return times;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    if (pclose(out) != 0 || !read) return {};
    std::istringstream words(line);
    for (double t; words >> t;) times.push_back(t);
    return times;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_FirstApply(benchmark::State &state, const char *function, int width, int height, int lookMs) {
    const std::string photo = TheFiles().Photo(width, height);
    std::vector<double> first, later, ratio;
    for (auto _ : state) {
        const std::vector<double> t = Round(photo, function, lookMs, 6);
        if (t.size() != 6) {
            state.SkipWithError("a round failed");
            return;
        }
        const double steady = Median({t[3], t[4], t[5]});
        first.push_back(t[0]);
        later.push_back(steady);
        ratio.push_back(t[0] / steady);
        state.SetIterationTime(t[0] / 1000);
        if (std::getenv("APPLY_BENCH_ROUNDS"))
            std::fprintf(stderr, "%.1f %.1f %.1f %.1f %.1f %.1f\n", t[0], t[1], t[2], t[3], t[4], t[5]);
    }
    state.counters["first_ms"] = Median(first);
    state.counters["later_ms"] = Median(later);
    state.counters["ratio"] = Median(ratio);
    state.counters["ratio_min"] = *std::min_element(ratio.begin(), ratio.end());
    state.counters["ratio_max"] = *std::max_element(ratio.begin(), ratio.end());
}

constexpr const char *kInversion = "Инверсия";
constexpr const char *kGaussian = "Размытие по Гауссу";

void Rounds(benchmark::internal::Benchmark *b) { b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9); }

BENCHMARK_CAPTURE(BM_FirstApply, Inversion24, kInversion, 6000, 4000, 1000)->Apply(Rounds);
BENCHMARK_CAPTURE(BM_FirstApply, Inversion96, kInversion, 12000, 8000, 2000)->Apply(Rounds);
BENCHMARK_CAPTURE(BM_FirstApply, Gaussian24, kGaussian, 6000, 4000, 1000)->Apply(Rounds);
BENCHMARK_CAPTURE(BM_FirstApply, Gaussian96, kGaussian, 12000, 8000, 2000)->Apply(Rounds);

}  // namespace
