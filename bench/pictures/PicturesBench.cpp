// Opening and saving a 24-megapixel picture through the main window's buttons
// (dialog answered, slot, display image, window), next to the codec alone on
// the same file in the same run. The difference is what the handlers add:
//   OpenJpeg/Button vs OpenJpeg/Codec   (decode into a picture)
//   OpenBmp/Button  vs OpenBmp/Codec
//   SaveJpeg/Button vs SaveJpeg/Codec   (encode and safe write)
//   SaveBmp/Button  vs SaveBmp/Codec
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "core/AppState.h"
#include "platform/graphics/BmpWrite.h"
#include "platform/system/Files.h"
#include "platform/graphics/Jpeg.h"
#include "fixtures/TestProgram.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Shading with edges and a little noise, so JPEG works as on a photograph.
TColor PhotoLike(int x, int y) {
    unsigned noise = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u) >> 28;
    int edge = ((x / 700 + y / 500) & 1) ? 25 : -25;
    return RGB(90 + 80 * x / kWidth + edge + int(noise), 110 - 40 * y / kHeight + int(noise),
               140 - edge + (x + y) % 13);
}

struct Setup {
    TempDir dir;
    std::unique_ptr<TestProgram> program;
    std::unique_ptr<TBitmap> picture;
    std::string jpegPath = dir.File("in.jpg"), bmpPath = dir.File("in.bmp");

    Setup() {
        picture.reset(MakePicture(kWidth, kHeight, PhotoLike));
        TJPEGImage jpeg;
        jpeg.Assign(*picture);
        WriteFileSafely(jpegPath, jpeg.EncodeToMemory());
        WriteFileSafely(bmpPath, EncodeBmp(*picture));
        program = std::make_unique<TestProgram>(dir.Path());
        ScreenWidth = 1920;
        ScreenHeight = 1080;
    }
};

Setup &Shared() {
    static Setup setup;
    return setup;
}

void ClickOpen(Setup &s, const std::string &path) {
    s.program->responder.fileAnswers.push_back(FileDialogAnswer{path, 1});
    Form1->SpeedButton1->Click();
}

void ClickSave(Setup &s, const std::string &path) {
    s.program->responder.fileAnswers.push_back(FileDialogAnswer{path, 1});
    Form1->SpeedButton3->Click();
}

bool Failed(benchmark::State &state, Setup &s) {
    if (s.program->responder.boxes.empty()) return false;
    state.SkipWithError(s.program->responder.boxes.front().text.c_str());
    return true;
}

// Seconds a megapixel (printed with an SI prefix: "1.5m" is 1.5 ms a megapixel).
void CountPerMegapixel(benchmark::State &state) {
    state.counters["s_per_MP"] = benchmark::Counter(
        double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void OpenButton(benchmark::State &state, const std::string &(*path)(Setup &)) {
    Setup &s = Shared();
    for (auto _ : state) ClickOpen(s, path(s));
    CountPerMegapixel(state);
    if (Failed(state, s)) return;
    benchmark::DoNotOptimize(Picture1.Bitmap->Data());
}

const std::string &JpegFile(Setup &s) { return s.jpegPath; }
const std::string &BmpFile(Setup &s) { return s.bmpPath; }

void OpenJpegButton(benchmark::State &state) { OpenButton(state, JpegFile); }
void OpenBmpButton(benchmark::State &state) { OpenButton(state, BmpFile); }

void OpenJpegCodec(benchmark::State &state) {
    Setup &s = Shared();
    for (auto _ : state) {
        TBitmap target;
        TJPEGImage jpeg;
        jpeg.LoadFromFile(s.jpegPath);
        target.SetSize(jpeg.Width(), jpeg.Height());
        jpeg.DrawTo(target);
        benchmark::DoNotOptimize(target.Data());
    }
    CountPerMegapixel(state);
}

void OpenBmpCodec(benchmark::State &state) {
    Setup &s = Shared();
    for (auto _ : state) {
        TBitmap target;
        target.LoadFromFile(s.bmpPath);
        benchmark::DoNotOptimize(target.Data());
    }
    CountPerMegapixel(state);
}

// The save buttons write what window 1 shows; the picture is opened once.
void SaveButton(benchmark::State &state, const char *name) {
    Setup &s = Shared();
    ClickOpen(s, s.bmpPath);
    std::string out = s.dir.File(name);
    for (auto _ : state) ClickSave(s, out);
    Failed(state, s);
}

void SaveJpegButton(benchmark::State &state) { SaveButton(state, "out.jpg"); }
void SaveBmpButton(benchmark::State &state) { SaveButton(state, "out.bmp"); }

void SaveJpegCodec(benchmark::State &state) {
    Setup &s = Shared();
    for (auto _ : state) {
        TJPEGImage jpeg;
        jpeg.Assign(*s.picture);
        jpeg.SaveToFile(s.dir.File("codec.jpg"));
    }
}

void SaveBmpCodec(benchmark::State &state) {
    Setup &s = Shared();
    for (auto _ : state) s.picture->SaveToFile(s.dir.File("codec.bmp"));
}

BENCHMARK(OpenJpegButton)->Name("OpenJpeg/Button")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenJpegCodec)->Name("OpenJpeg/Codec")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenBmpButton)->Name("OpenBmp/Button")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenBmpCodec)->Name("OpenBmp/Codec")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveJpegButton)->Name("SaveJpeg/Button")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveJpegCodec)->Name("SaveJpeg/Codec")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveBmpButton)->Name("SaveBmp/Button")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveBmpCodec)->Name("SaveBmp/Codec")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
