// The mixing pass (snapshot, every column's caption and message pump, the
// redraw) and the preview move, on the whole program started offscreen.
#include <QApplication>
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "core/AppState.h"
#include "platform/forms/Forms.h"
#include "overlay/Overlay.h"
#include "fixtures/TestProgram.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include <QWidget>

namespace {

TColor Ramp1(int x, int y) { return RGB(x, y, x ^ y); }
TColor Ramp2(int x, int y) { return RGB(255 - x, y * 3, 17); }

// The program with picture 1 of w1 x h1 and an overlay of the whole of a
// w2 x h2 picture 2, window 1 shown and overlay mode on.
struct Scene {
    TempDir dir;
    TestProgram program{dir.Path()};
    Scene(int w1, int h1, int w2, int h2) {
        PutPicture(1, MakePicture(w1, h1, Ramp1));
        PutPicture(2, MakePicture(w2, h2, Ramp2));
        Form2->Show();
        Form1->CheckBox3->SetChecked(true);
        Application.ProcessMessages();
    }
};

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Fresh pages the kernel had to supply, a pass (or move): what the memory
// kept for reuse should spare.
struct FaultCounter {
    benchmark::State &state;
    long start = MinorFaults();
    ~FaultCounter() {
        state.counters["page_faults"] =
            benchmark::Counter(double(MinorFaults() - start), benchmark::Counter::kAvgIterations);
    }
};

void PassOver6000x4000(benchmark::State &state) {
    Scene scene(6000, 4000, int(state.range(0)), int(state.range(1)));
    RunOverlayPass(2500, 1500);  // the first pass also allocates the snapshot
    FaultCounter faults{state};
    for (auto _ : state) {
        RunOverlayPass(2500, 1500);
        benchmark::DoNotOptimize(std::as_const(*Picture1.Bitmap).Data());
    }
}
BENCHMARK(PassOver6000x4000)
    ->Args({2000, 1500})
    ->Args({1000, 1000})
    ->Args({100, 100})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The parts of a pass that do not depend on the overlay, measured alone.
void PassPartSnapshot6000x4000(benchmark::State &state) {
    Scene scene(6000, 4000, 10, 10);
    Unit2::SaveUndo();
    for (auto _ : state) Unit2::SaveUndo();
}
BENCHMARK(PassPartSnapshot6000x4000)->Unit(benchmark::kMillisecond);

void PassPartRedraw6000x4000(benchmark::State &state) {
    Scene scene(6000, 4000, 10, 10);
    for (auto _ : state) Form2->Image1->Canvas()->Draw(0, 0, Picture1.Bitmap);
}
BENCHMARK(PassPartRedraw6000x4000)->Unit(benchmark::kMillisecond);

void PassPart6000CaptionsAndPumps(benchmark::State &state) {
    Scene scene(6000, 4000, 10, 10);
    for (auto _ : state)
        for (int i = 0; i < 6000; ++i) {
            Form2->SetCaption(std::to_string(i * 4000 / 240000) + "%");
            Application.ProcessMessages();
        }
}
BENCHMARK(PassPart6000CaptionsAndPumps)->Unit(benchmark::kMillisecond);

// A million calls of the pixel mix, settings read at each.
void BlendPixelMillion(benchmark::State &state) {
    Scene scene(10, 10, 10, 10);
    Form1->CheckBox4->SetChecked(true);
    for (auto _ : state) {
        TColor sum = 0;
        for (int i = 0; i < 1000000; ++i) sum += BlendPixel(TColor(i * 2654435761u) & 0xFFFFFF, TColor(i) & 0xFFFFFF);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BlendPixelMillion)->Unit(benchmark::kMillisecond);

// Overlay moves through window 1's move handler (caption, then the preview)
// over a w x h picture, at x0 + 0..1499, y0 + 0..899: a move should cost
// what the overlay covers, not what the picture holds.
void PreviewMove(benchmark::State &state, int w, int h, int overlayW, int overlayH, int x0, int y0) {
    Scene scene(w, h, overlayW, overlayH);
    int step = 0;
    for (auto _ : state) {
        Form2->Image1MouseMove(nullptr, TShiftState{}, x0 + step % 1500, y0 + step % 900);
        ++step;
    }
    // Read only after the loop: a write access would count as drawing on the
    // display image and make every move redraw it whole.
    benchmark::DoNotOptimize(std::as_const(*Form2->Image1->Picture().Bitmap()).Data());
}
BENCHMARK_CAPTURE(PreviewMove, Over4000x3000, 4000, 3000, 400, 300, 1000, 800)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
// 96 megapixels with a small overlay.
BENCHMARK_CAPTURE(PreviewMove, Over12000x8000, 12000, 8000, 200, 150, 3000, 2000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The same moves with window 1 fitted to its whole 96-megapixel picture
// (about 7.5 % on a 1280x800 screen), each one shown: the move, then the
// message pump, which paints what changed. A move must cost what the
// overlay covers on screen, not what the picture holds: at least 60 a
// second is the mark.
// Window 1 as an open sizes it on a 1280x800 screen (3/4 of each side),
// fitted to its picture.
void FitWindow1() {
    Form2->SetBounds(0, 61, 960, 600);
    Application.ProcessMessages();
    Form2->ZoomToFit();
}

void PreviewMoveFitted(benchmark::State &state, int overlayW, int overlayH) {
    Scene scene(12000, 8000, overlayW, overlayH);
    FitWindow1();
    Application.ProcessMessages();
    int step = 0;
    for (auto _ : state) {
        Form2->Image1MouseMove(nullptr, TShiftState{}, 500 + (step * 37) % 11000, 300 + (step * 23) % 7500);
        Application.ProcessMessages();
        ++step;
    }
    state.counters["moves_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["zoom_percent"] = Form2->Image1->Zoom() * 100;
    benchmark::DoNotOptimize(std::as_const(*Form2->Image1->Picture().Bitmap()).Data());
}
BENCHMARK_CAPTURE(PreviewMoveFitted, Overlay200x150, 200, 150)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(PreviewMoveFitted, Overlay2000x1500, 2000, 1500)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A whole repaint of the fitted picture (an expose, a zoom change): what the
// screen shows, sampled from the 96 megapixels.
void RepaintFitted12000x8000(benchmark::State &state) {
    Scene scene(12000, 8000, 10, 10);
    FitWindow1();
    Application.ProcessMessages();
    for (auto _ : state) {
        Form2->Image1->Widget()->repaint();
    }
    state.counters["zoom_percent"] = Form2->Image1->Zoom() * 100;
}
BENCHMARK(RepaintFitted12000x8000)->Unit(benchmark::kMillisecond);

}  // namespace
